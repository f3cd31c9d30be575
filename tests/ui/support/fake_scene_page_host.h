#pragma once
// A stand-in for the 3D editor web page: it records every command the
// application sends, answers each as evaluated on the next turn of the event
// loop, and lets a test play the page's events.
#include "core/util/json.h"
#include "ui/scenes/scene_3d_viewport.h"

#include <QPointer>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace kivra::test {

// One command as the page's handleHostMessage would receive it.
struct HostCommand {
    std::string cmd;
    Json payload;
};

// The JSON text inside window.handleHostMessage('…'); read back the way a
// JavaScript engine reads a single-quoted string literal. Nothing when the
// script has another form.
std::optional<std::string> hostMessageText(const QString& script);

class FakeScenePageHost : public ui::Scene3DPageHost {
    Q_OBJECT
  public:
    explicit FakeScenePageHost(QWidget* parent);

    QWidget* view() override { return m_view; }
    void loadEditorPage() override { ++loadRequests; }
    void runJavaScript(const QString& script, std::function<void()> done) override;

    // The page finished loading.
    void finishLoading() { emit loadFinished(true); }
    // The page posts {"event": name, "payload": payload} through the bridge.
    void post(const std::string& event, const Json& payload);
    void postText(const QString& text) { emit messageReceived(text); }

    // Every command received so far, decoded; names only.
    std::vector<HostCommand> commands() const;
    QStringList commandNames() const;
    std::optional<HostCommand> lastCommand(const std::string& cmd) const;
    void clear() { scripts.clear(); }

    QStringList scripts;
    int loadRequests = 0;

  private:
    QWidget* m_view;
};

// A factory for Scene3DEditorPage::Options that remembers the last host made.
struct FakeHostFactory {
    QPointer<FakeScenePageHost> last;
    ui::Scene3DPageHostFactory factory();
};

} // namespace kivra::test
