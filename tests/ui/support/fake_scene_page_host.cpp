/*
 * Plays the 3D editor page for tests. runJavaScript keeps every script in scripts and completes it
 * on a later event-loop turn. commands() turns the kept window.handleHostMessage scripts back into
 * a command name and payload through hostMessageText. post and postText emit messageReceived as
 * the page's bridge would, and FakeHostFactory hands out hosts while keeping a guarded pointer to
 * the newest one.
 */
#include "ui/support/fake_scene_page_host.h"

#include <QTimer>
#include <QWidget>

namespace kivra::test {

std::optional<std::string> hostMessageText(const QString& script)
{
    const QString prefix = QStringLiteral("window.handleHostMessage('");
    const QString suffix = QStringLiteral("');");
    if (!script.startsWith(prefix) || !script.endsWith(suffix))
        return std::nullopt;
    const QString literal = script.mid(prefix.size(), script.size() - prefix.size() - suffix.size());
    QString text;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        const QChar c = literal[i];
        if (c == QLatin1Char('\'')) // an unescaped quote would have ended the literal
            return std::nullopt;
        if (c != QLatin1Char('\\')) {
            text += c;
            continue;
        }
        // A backslash at the very end of the literal has nothing left to escape, so the literal
        // cannot be read.
        if (++i >= literal.size())
            return std::nullopt;
        const QChar next = literal[i];
        // The escapes JavaScript gives a meaning to would change the text.
        if (QStringLiteral("nrtbfv0xu").contains(next))
            return std::nullopt;
        // Any other escaped character stands for itself: an escaped quote gives the quote, and a
        // doubled backslash gives one backslash.
        text += next;
    }
    return text.toStdString();
}

FakeScenePageHost::FakeScenePageHost(QWidget* parent)
    : ui::Scene3DPageHost(parent), m_view(new QWidget(parent))
{
    m_view->setObjectName(QStringLiteral("fakeScenePage"));
}

void FakeScenePageHost::runJavaScript(const QString& script, std::function<void()> done)
{
    scripts << script;
    // The QPointer skips done when the host is destroyed before the zero-delay timer fires; the
    // callback only runs after control returns to the event loop, never inside this call.
    QPointer<FakeScenePageHost> self(this);
    QTimer::singleShot(0, this, [self, done = std::move(done)] {
        if (self && done)
            done();
    });
}

void FakeScenePageHost::post(const std::string& event, const Json& payload)
{
    Json message = Json::object();
    message["event"] = event;
    message["payload"] = payload;
    emit messageReceived(QString::fromStdString(message.dump()));
}

std::vector<HostCommand> FakeScenePageHost::commands() const
{
    std::vector<HostCommand> result;
    for (const QString& script : scripts) {
        const std::optional<std::string> text = hostMessageText(script);
        if (!text)
            continue;
        const Json message = Json::parse(*text);
        result.push_back({message.at("cmd").get<std::string>(), message.at("payload")});
    }
    return result;
}

QStringList FakeScenePageHost::commandNames() const
{
    QStringList names;
    for (const HostCommand& command : commands())
        names << QString::fromStdString(command.cmd);
    return names;
}

std::optional<HostCommand> FakeScenePageHost::lastCommand(const std::string& cmd) const
{
    std::optional<HostCommand> found;
    // Keeps the last match, so for a command sent twice the later payload is returned; nothing is
    // returned when no command has that name.
    for (HostCommand& command : commands()) {
        if (command.cmd == cmd)
            found = std::move(command);
    }
    return found;
}

ui::Scene3DPageHostFactory FakeHostFactory::factory()
{
    // The lambda holds this, so the FakeHostFactory must outlive the factory it returns; last is a
    // QPointer and becomes null once that host is deleted.
    return [this](QWidget* parent) -> ui::Scene3DPageHost* {
        auto* host = new FakeScenePageHost(parent);
        last = host;
        return host;
    };
}

} // namespace kivra::test
