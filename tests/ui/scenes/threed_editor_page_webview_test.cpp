// The 3D editor page as the application ships it: loaded from the binary's
// resources into Qt WebEngine, driven through window.handleHostMessage and
// answering through the "jsBridge" object of a QWebChannel.
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "ui/scenes/threed_assets.h"

using namespace kivra;

namespace {

// Serves one PNG at /images/red.png the way the project's local server does
// (any origin may read it); anything else is a 404.
class TinyImageServer : public QObject {
public:
  // The 8×8 red PNG is encoded once into m_png. Listening on port 0 lets the system choose a free
  // port, which baseUrl reads back.
  TinyImageServer() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    QBuffer buffer(&m_png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // A request can arrive in several readyRead chunks, so each socket's bytes are gathered in
    // m_pending.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
  }
  QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
  // Each requested path is recorded, and the texture check prints the list when it fails.
  QStringList requested;

private:
  void answer(QTcpSocket* socket) {
    m_pending[socket] += socket->readAll();
    // Nothing is answered until the blank line that ends the headers has arrived.
    if (!m_pending[socket].contains("\r\n\r\n")) return;
    const QByteArray head = m_pending.take(socket);
    // The request line "GET /images/red.png HTTP/1.1", split on spaces, gives the path at index 1.
    // value(1) yields empty if it is missing.
    const QByteArray path = head.split(' ').value(1);
    requested << QString::fromUtf8(path);
    const bool found = path == "/images/red.png";
    const QByteArray body = found ? m_png : QByteArray("404 Not Found");
    QByteArray response = found ? "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                                : "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n";
    // Allowing any origin lets the page, which is not served from this server, read the image.
    // Closing after each reply means one request per connection.
    response += "Access-Control-Allow-Origin: *\r\nCache-Control: no-cache\r\nConnection: close\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->write(response);
    socket->disconnectFromHost();
  }
  QTcpServer m_server;
  QByteArray m_png;
  QHash<QTcpSocket*, QByteArray> m_pending;
};

// The command as the application sends it: JSON text with backslashes and
// single quotes escaped, inside a single-quoted string literal.
QString commandScript(const QString& cmd, const QJsonObject& payload) {
  // The compact JSON is escaped for a single-quoted JS literal. Backslashes must be escaped first:
  // escaping quotes first would double the backslash just added. For example, "Bob's" becomes
  // "Bob\'s" and a "\" becomes "\\".
  QString text = QString::fromUtf8(
      QJsonDocument(QJsonObject{{"cmd", cmd}, {"payload", payload}}).toJson(QJsonDocument::Compact));
  text.replace(QLatin1String("\\"), QLatin1String("\\\\"));
  text.replace(QLatin1String("'"), QLatin1String("\\'"));
  return QStringLiteral("window.handleHostMessage('") + text + QStringLiteral("');");
}

// The floor is a color plane turned -90° on X. The cube uses the texture "red.png" and has one
// action, so the duplicate can be checked for both. The test expects the page to fetch that
// texture as /images/red.png from `baseUrl`.
QJsonObject defaultScene(const QString& name, const QString& baseUrl) {
  QJsonObject floor{{"id", "obj_1_plane"}, {"type", "plane"},       {"name", "Floor"},   {"posX", 0.0},
                    {"posY", 0.0},         {"posZ", 0.0},           {"rotX", -90.0},     {"rotY", 0.0},
                    {"rotZ", 0.0},         {"scaleX", 1.0},         {"scaleY", 1.0},     {"scaleZ", 1.0},
                    {"materialType", "color"}, {"color", 0xFFFFFF}, {"opacity", 1.0},    {"width", 50.0},
                    {"height", 50.0},      {"actions", QJsonArray{}}};
  QJsonObject cube{{"id", "obj_1_cube"},  {"type", "cube"},          {"name", "Cube"},   {"posX", 0.0},
                   {"posY", 0.5},         {"posZ", 0.0},             {"rotX", 0.0},      {"rotY", 0.0},
                   {"rotZ", 0.0},         {"scaleX", 1.0},           {"scaleY", 1.0},    {"scaleZ", 1.0},
                   {"materialType", "texture"}, {"color", 0x00FF00}, {"texture", "red.png"},
                   {"opacity", 1.0},      {"width", 1.0},            {"height", 1.0},    {"depth", 1.0},
                   {"actions", QJsonArray{QJsonObject{{"type", 6}, {"target", "https://example.org/"}}}}};
  return QJsonObject{{"id", "3dscene_abcdefgh"},
                     {"name", name},
                     {"cameraPos", QJsonObject{{"x", 0.0}, {"y", 1.6}, {"z", 5.0}}},
                     {"cameraYaw", 0.0},
                     {"cameraPitch", 0.0},
                     {"objects", QJsonArray{floor, cube}},
                     {"environment", QJsonObject{{"skyboxType", "none"},
                                                 {"lights", QJsonObject{{"ambient", true},
                                                                        {"hemisphere", true},
                                                                        {"directional", true}}}}},
                     {"baseUrl", baseUrl}};
}

}  // namespace

class ThreeDEditorPageWebViewTest : public QObject {
  Q_OBJECT

  QVariant evaluate(QWebEngineView& view, const QString& script) {
    // Waits up to 10 s for the script's callback. On timeout it warns and returns an empty
    // QVariant, which toBool() reads as false.
    QVariant result;
    bool done = false;
    view.page()->runJavaScript(script, [&](const QVariant& value) {
      result = value;
      done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000)) qWarning("script did not finish: %s", qPrintable(script));
    return result;
  }

  bool waitForTrue(QWebEngineView& view, const QString& expression, int timeoutMs = 20000) {
    // Each poll runs evaluate, which can itself wait up to 10 s.
    return QTest::qWaitFor([&] { return evaluate(view, expression).toBool(); }, timeoutMs);
  }

private slots:
  void loadsFromResourcesAndTalksThroughTheWebChannel() {
    TinyImageServer server;
    QWebEngineView view;
    view.resize(900, 600);
    QWebChannel channel;
    ThreeDEditorBridge bridge;
    // The bridge is registered and the channel is set before load, so the page can find "jsBridge"
    // when it starts.
    channel.registerObject(QString::fromLatin1(kThreeDBridgeName), &bridge);
    view.page()->setWebChannel(&channel);
    QWebEngineSettings* settings = view.settings();
    // These settings let the locally loaded page fetch from the HTTP server and play media without
    // a user gesture.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    QStringList events;
    connect(&bridge, &ThreeDEditorBridge::messageReceived, this, [&](const QString& text) { events << text; });

    // The spy is attached before load() so loadFinished can't be missed. Its first argument must
    // be true.
    QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
    view.load(threeDEditorPageUrl());
    view.show();
    QVERIFY(loaded.wait(20000));
    QCOMPARE(loaded.first().first().toBool(), true);
    // The page's editor object appears only after its module scripts have run.
    QVERIFY2(waitForTrue(view, "typeof window.__kivraEditor === 'object'"),
             "the page's module scripts did not start from the resources");

    const QString name = QStringLiteral("Bob's \\ \"hall\"");
    view.page()->runJavaScript(commandScript("loadScene", defaultScene(name, server.baseUrl())));
    QVERIFY(waitForTrue(view, "window.__kivraEditor.objects().length === 2"));
    QCOMPARE(evaluate(view, "window.__kivraEditor.state.sceneName").toString(), name);

    // The texture comes from the project's server across origins.
    QVERIFY2(waitForTrue(view, "window.__kivraEditor.textureStatus('red.png') === 'loaded'"),
             qPrintable(server.requested.join(", ")));
    QVERIFY(server.requested.contains("/images/red.png"));

    // Select the cube from the application, then duplicate it with Ctrl+D:
    // the application hears of the copy through the web channel.
    view.page()->runJavaScript(commandScript("selectObject", QJsonObject{{"id", "obj_1_cube"}}));
    QVERIFY(waitForTrue(view, "window.__kivraEditor.state.selectedId === 'obj_1_cube'"));
    // A synthetic Ctrl+D keydown dispatched on window.
    view.page()->runJavaScript(
        "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'd', code: 'KeyD', ctrlKey: true}));");
    QVERIFY(QTest::qWaitFor([&] { return !events.isEmpty(); }, 10000));

    // Messages arrive as JSON text of the form {event, payload: {data}}.
    const QJsonObject message = QJsonDocument::fromJson(events.first().toUtf8()).object();
    QCOMPARE(message.value("event").toString(), QStringLiteral("objectDuplicated"));
    const QJsonObject copy = message.value("payload").toObject().value("data").toObject();
    // The copy gets a new id but keeps the texture, the one action and the depth.
    QVERIFY(copy.value("id").toString() != QStringLiteral("obj_1_cube"));
    QCOMPARE(copy.value("texture").toString(), QStringLiteral("red.png"));
    QCOMPARE(copy.value("actions").toArray().size(), 1);
    QCOMPARE(copy.value("depth").toDouble(), 1.0);
  }
};

// Same entry point and moc include as the other tests.
QTEST_MAIN(ThreeDEditorPageWebViewTest)
#include "threed_editor_page_webview_test.moc"
