/*
 * Hosts the 3D editor page in a web view and carries the message protocol in both directions. A
 * page host loads the page and evaluates scripts: the Qt WebEngine one, unless a factory supplies
 * another. The viewport turns each command into one script through hostMessageScript, and it sends
 * "loadScene" whenever the page finishes loading. Events posted by the page arrive in
 * handleMessage, which checks their shape and turns them into the Callbacks. Scene3DController
 * forwards commands to whichever viewport is attached, and drops them without running `done` when
 * none is.
 */
#include "ui/scenes/scene_3d_viewport.h"

#include "core/util/debug_log.h"
#include "ui/platform/web_engine.h"
#include "ui/scenes/threed_assets.h"
#include "ui/widgets/notice_bar.h"

#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace kivra::ui {

namespace {

// Passed to Scene3DObject::fromJson with every object read from an event, as the name of where
// that object came from.
constexpr std::string_view kEventSource = "the 3D editor page";

// Every editor message goes to the debug log under the same prefix.
void logEditor(const std::string& message)
{
    debugLog("[3D Editor] " + message);
}

class WebEnginePageHost : public Scene3DPageHost {
  public:
    // The view is parented to the widget passed in, so the viewport's layout holds it; the channel
    // and the bridge are children of the host itself.
    explicit WebEnginePageHost(QWidget* parent) : Scene3DPageHost(parent)
    {
        m_view = new QWebEngineView(parent);
        m_view->setObjectName(QStringLiteral("scene3DWebView"));
        m_channel = new QWebChannel(this);
        m_bridge = new ThreeDEditorBridge(this);
        // The page looks for the bridge as soon as it starts: publish it first.
        m_channel->registerObject(QString::fromLatin1(kThreeDBridgeName), m_bridge);
        m_view->page()->setWebChannel(m_channel);
        QWebEngineSettings* settings = m_view->settings();
        // Lets the locally loaded page reach file URLs and remote addresses, and start media
        // playback without a user click.
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        // Bridge messages and load results pass through unchanged. An ended render process becomes
        // pageFailed, with a reason put into words.
        connect(m_bridge, &ThreeDEditorBridge::messageReceived, this, &Scene3DPageHost::messageReceived);
        connect(m_view, &QWebEngineView::loadFinished, this, &Scene3DPageHost::loadFinished);
        connect(m_view->page(), &QWebEnginePage::renderProcessTerminated, this,
                [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                    emit pageFailed(platform::webPageEndedText(status, exitCode));
                });
    }

    QWidget* view() override { return m_view; }
    void loadEditorPage() override { m_view->load(threeDEditorPageUrl()); }
    void runJavaScript(const QString& script, std::function<void()> done) override
    {
        // The result callback can arrive after the host is destroyed; the guarded pointer lets
        // `done` run only while the host still exists. The script's result value is ignored.
        QPointer<WebEnginePageHost> self(this);
        m_view->page()->runJavaScript(script, [self, done = std::move(done)](const QVariant&) {
            if (self && done)
                done();
        });
    }

  private:
    QWebEngineView* m_view;
    QWebChannel* m_channel;
    ThreeDEditorBridge* m_bridge;
};

} // namespace

Scene3DPageHost* createWebEnginePageHost(QWidget* parent)
{
    return new WebEnginePageHost(parent);
}

QString hostMessageScript(const std::string& cmd, const Json& payload)
{
    Json message = Json::object();
    message["cmd"] = cmd;
    message["payload"] = payload;
    // Compact JSON with non-ASCII text kept as is. Invalid UTF-8 in a string is replaced instead
    // of making dump throw.
    std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string escaped;
    escaped.reserve(text.size() + 16);
    // Backslashes are doubled before quotes are escaped, so the backslash added before a quote is
    // not doubled again. The characters x\"y'z become x\\"y'z, then x\\"y\'z, which the
    // single-quoted JavaScript literal reads back as x\"y'z.
    for (char c : text) {
        if (c == '\\')
            escaped += "\\\\";
        else
            escaped += c;
    }
    std::string quoted;
    quoted.reserve(escaped.size() + 16);
    for (char c : escaped) {
        if (c == '\'')
            quoted += "\\'";
        else
            quoted += c;
    }
    return QStringLiteral("window.handleHostMessage('") + QString::fromStdString(quoted) +
           QStringLiteral("');");
}

// --- controller -----------------------------------------------------------------

void Scene3DController::updateObject(const Scene3DObject& object, Done done)
{
    // Each forwarding method does nothing while no viewport is attached or once the attached one
    // is destroyed, because the guarded pointer is then null; `done` is never called in that case.
    if (m_viewport)
        m_viewport->updateObject(object, std::move(done));
}

void Scene3DController::removeObject(const std::string& id, Done done)
{
    if (m_viewport)
        m_viewport->removeObject(id, std::move(done));
}

void Scene3DController::selectObject(const std::optional<std::string>& id, Done done)
{
    if (m_viewport)
        m_viewport->selectObject(id, std::move(done));
}

void Scene3DController::resetCamera(Done done)
{
    if (m_viewport)
        m_viewport->resetCamera(std::move(done));
}

void Scene3DController::updateEnvironment(const Scene3DEnvironment& environment, Done done)
{
    if (m_viewport)
        m_viewport->updateEnvironment(environment, std::move(done));
}

// --- viewport -------------------------------------------------------------------

Scene3DViewport::Scene3DViewport(const Scene3D& scene, const QString& baseUrl, Callbacks callbacks,
                                 Scene3DController* controller, const Scene3DPageHostFactory& makeHost,
                                 QWidget* parent)
    : QWidget(parent), m_scene(scene), m_baseUrl(baseUrl), m_callbacks(std::move(callbacks)),
      m_controller(controller)
{
    setObjectName(QStringLiteral("scene3DViewport"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a factory the WebEngine host is used. A factory that returns null leaves the
    // viewport with no view, and every later send is dropped.
    m_host = makeHost ? makeHost(this) : createWebEnginePageHost(this);
    if (m_host) {
        layout->addWidget(m_host->view());
        // The flag is set whatever `ok` says. Every finished load, including a reload of the page,
        // sends the current scene again.
        connect(m_host, &Scene3DPageHost::loadFinished, this, [this](bool) {
            m_pageLoaded = true;
            sendLoadScene();
        });
        connect(m_host, &Scene3DPageHost::messageReceived, this, &Scene3DViewport::handleMessage);
        connect(m_host, &Scene3DPageHost::pageFailed, this, [this](const QString& reason) {
            logEditor("page failed: " + reason.toStdString());
            showNotice(this, QStringLiteral("The 3D scene editor could not be shown:\n") + reason, NoticeKind::error, 8);
        });
        // Loading starts only after the signals are connected, so the first loadFinished cannot be
        // missed.
        m_host->loadEditorPage();
    }
    // Attached last, so commands arriving through the controller find the host already set.
    if (m_controller)
        m_controller->attach(this);
}

void Scene3DViewport::setScene(const Scene3D& scene, const QString& baseUrl)
{
    // Only the id and the base URL decide whether the page loads again; other changes to the scene
    // are stored for the next load but not sent. Before the page has loaded nothing is sent,
    // because loadFinished will send the stored scene.
    const bool changed = scene.id != m_scene.id || baseUrl != m_baseUrl;
    m_scene = scene;
    m_baseUrl = baseUrl;
    if (changed && m_pageLoaded)
        sendLoadScene();
}

void Scene3DViewport::sendLoadScene()
{
    Json payload = m_scene.toJson();
    // The base URL is added as one more member of the scene's JSON object.
    payload["baseUrl"] = m_baseUrl.toStdString();
    send("loadScene", payload);
}

void Scene3DViewport::send(const std::string& cmd, const Json& payload, std::function<void()> done)
{
    if (!m_host)
        return;
    m_host->runJavaScript(hostMessageScript(cmd, payload), std::move(done));
}

void Scene3DViewport::updateObject(const Scene3DObject& object, std::function<void()> done)
{
    send("updateObject", object.toJson(), std::move(done));
}

void Scene3DViewport::removeObject(const std::string& id, std::function<void()> done)
{
    send("removeObject", Json{{"id", id}}, std::move(done));
}

void Scene3DViewport::selectObject(const std::optional<std::string>& id, std::function<void()> done)
{
    Json payload = Json::object();
    // A missing id is sent as JSON null rather than leaving the member out.
    payload["id"] = id ? Json(*id) : Json(nullptr);
    send("selectObject", payload, std::move(done));
}

void Scene3DViewport::resetCamera(std::function<void()> done)
{
    send("resetCamera", Json::object(), std::move(done));
}

void Scene3DViewport::updateEnvironment(const Scene3DEnvironment& environment, std::function<void()> done)
{
    send("updateEnvironment", environment.toJson(), std::move(done));
}

void Scene3DViewport::handleMessage(const QString& text)
{
    // Every failure ends in the catch below: parse errors, the checks that throw further down, and
    // errors from Scene3DObject::fromJson. Each is logged, the event is dropped, and no exception
    // leaves the slot.
    try {
        const QByteArray utf8 = text.toUtf8();
        const Json message = Json::parse(utf8.constData(), utf8.constData() + utf8.size());
        if (!message.is_object()) {
            logEditor("an event that is not an object was ignored");
            return;
        }
        const auto eventIt = message.find("event");
        if (eventIt == message.end() || !eventIt->is_string()) {
            logEditor("an event without a name was ignored");
            return;
        }
        const std::string event = eventIt->get<std::string>();
        Json payload = Json::object();
        // A missing or null payload counts as an empty object; any other payload that is not an
        // object drops the event.
        if (const auto it = message.find("payload"); it != message.end() && !it->is_null())
            payload = *it;
        if (!payload.is_object()) {
            logEditor("the payload of \"" + event + "\" is not an object");
            return;
        }
        // Looks up one payload member and treats an explicit null the same as a missing key.
        auto member = [&payload](const char* key) -> const Json* {
            const auto it = payload.find(key);
            return it == payload.end() || it->is_null() ? nullptr : &*it;
        };

        if (event == "objectSelected") {
            // A null or missing data member means the selection was cleared, so both callback
            // arguments are nothing.
            const Json* data = member("data");
            if (!data) {
                if (m_callbacks.objectSelected)
                    m_callbacks.objectSelected(std::nullopt, std::nullopt);
                return;
            }
            if (!data->is_object())
                throw std::runtime_error("\"data\" of objectSelected is not an object");
            const Scene3DObject object = Scene3DObject::fromJson(*data, kEventSource);
            if (m_callbacks.objectSelected)
                m_callbacks.objectSelected(object.id, object);
        } else if (event == "objectDeselected") {
            if (m_callbacks.objectSelected)
                m_callbacks.objectSelected(std::nullopt, std::nullopt);
        } else if (event == "deleteRequest") {
            const Json* id = member("id");
            // A delete request without an id is ignored without logging; an id that is not text
            // counts as an error.
            if (!id)
                return;
            if (!id->is_string())
                throw std::runtime_error("\"id\" of deleteRequest is not text");
            if (m_callbacks.deleteRequested)
                m_callbacks.deleteRequested(id->get<std::string>());
        } else if (event == "objectChanged" || event == "objectDuplicated") {
            // Changes and duplicates reach the same callback. Such an event without data is
            // dropped without a log line.
            const Json* data = member("data");
            if (!data)
                return;
            if (!data->is_object())
                throw std::runtime_error("\"data\" of " + event + " is not an object");
            const Scene3DObject object = Scene3DObject::fromJson(*data, kEventSource);
            if (m_callbacks.objectChanged)
                m_callbacks.objectChanged(object);
        } else if (event == "error") {
            const Json* text = member("message");
            // The page's message is logged as text if it is a string, as dumped JSON if it is
            // another type, or as an empty line if absent. Events with any other name are ignored
            // without logging.
            logEditor(!text ? std::string() : text->is_string() ? text->get<std::string>() : text->dump());
        }
    } catch (const std::exception& error) {
        logEditor(std::string("an event could not be read: ") + error.what());
    }
}

} // namespace kivra::ui
