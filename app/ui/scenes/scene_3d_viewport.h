#pragma once
// The 3D view of the scene editor: the 3D editor page in a web view, and the
// message protocol between it and the application.
//
// Commands go to the page as one script each,
//     window.handleHostMessage('<JSON text of {"cmd", "payload"}>');
// with backslashes and single quotes of the JSON text escaped. Events come back
// as the JSON text of {"event", "payload"} through the page's "jsBridge".
#include "core/models/scene_3d.h"
#include "core/util/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kivra::ui {

// Where the editor page runs. The application uses Qt WebEngine; tests put a
// stand-in here that records the scripts and plays the page's part.
class Scene3DPageHost : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~Scene3DPageHost() override = default;

    // The widget that shows the page (its parent is the viewport).
    virtual QWidget* view() = 0;
    // Starts loading the editor page; loadFinished follows.
    virtual void loadEditorPage() = 0;
    // Evaluates `script` in the page; `done` runs once it has been evaluated
    // (never after the host is gone).
    virtual void runJavaScript(const QString& script, std::function<void()> done) = 0;

  signals:
    void loadFinished(bool ok);
    // The text the page posted through "jsBridge".
    void messageReceived(const QString& text);
    // The page's web process ended or never started: what happened, in words.
    void pageFailed(const QString& reason);
};

using Scene3DPageHostFactory = std::function<Scene3DPageHost*(QWidget* parent)>;

// The editor page in a QWebEngineView, with the bridge published on its web
// channel before the page loads.
Scene3DPageHost* createWebEnginePageHost(QWidget* parent);

// The script that delivers one command to the page.
QString hostMessageScript(const std::string& cmd, const Json& payload);

class Scene3DViewport;

// The page's handle on its viewport. Commands are dropped while no viewport is
// attached; `done` runs once the web view has evaluated the command.
class Scene3DController : public QObject {
    Q_OBJECT
  public:
    using Done = std::function<void()>;
    using QObject::QObject;

    void attach(Scene3DViewport* viewport) { m_viewport = viewport; }
    bool isAttached() const { return !m_viewport.isNull(); }

    void updateObject(const Scene3DObject& object, Done done = {});
    void removeObject(const std::string& id, Done done = {});
    void selectObject(const std::optional<std::string>& id, Done done = {});
    void resetCamera(Done done = {});
    void updateEnvironment(const Scene3DEnvironment& environment, Done done = {});

  private:
    QPointer<Scene3DViewport> m_viewport;
};

class Scene3DViewport : public QWidget {
    Q_OBJECT
  public:
    struct Callbacks {
        // An object was selected in the page (id and object), or the selection
        // was cleared (both nothing).
        std::function<void(const std::optional<std::string>&, const std::optional<Scene3DObject>&)>
            objectSelected;
        std::function<void(const std::string&)> deleteRequested;
        // The page changed or duplicated an object.
        std::function<void(const Scene3DObject&)> objectChanged;
    };

    Scene3DViewport(const Scene3D& scene, const QString& baseUrl, Callbacks callbacks,
                    Scene3DController* controller, const Scene3DPageHostFactory& makeHost,
                    QWidget* parent = nullptr);

    // The page shows another scene or serves media from another address:
    // "loadScene" goes out again (once the page has loaded). The same scene id
    // and base URL send nothing; the scene kept for later loads is updated.
    void setScene(const Scene3D& scene, const QString& baseUrl);

    bool pageLoaded() const { return m_pageLoaded; }
    Scene3DPageHost* host() const { return m_host; }

    // Sends one command; dropped while there is no web view.
    void send(const std::string& cmd, const Json& payload, std::function<void()> done = {});

    void updateObject(const Scene3DObject& object, std::function<void()> done = {});
    void removeObject(const std::string& id, std::function<void()> done = {});
    void selectObject(const std::optional<std::string>& id, std::function<void()> done = {});
    void resetCamera(std::function<void()> done = {});
    void updateEnvironment(const Scene3DEnvironment& environment, std::function<void()> done = {});

    // Takes one event from the page (the JSON text posted through "jsBridge").
    void handleMessage(const QString& text);

  private:
    void sendLoadScene();

    Scene3D m_scene;
    QString m_baseUrl;
    Callbacks m_callbacks;
    QPointer<Scene3DController> m_controller;
    Scene3DPageHost* m_host = nullptr;
    bool m_pageLoaded = false;
};

} // namespace kivra::ui
