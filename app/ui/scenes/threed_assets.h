#pragma once
#include <QObject>
#include <QString>
#include <QUrl>

namespace kivra {

// The 3D scene editor page ("assets/threed/editor.html") inside the binary, with
// the scripts it loads beside it under qrc:/threed/.
QUrl threeDEditorPageUrl();

// The Origin that the page's requests carry ("qrc:"). The project's local
// server lets only this origin read its answers from the page.
QString threeDEditorPageOrigin();

// The page sends its events to the object published under this name on the web
// view's QWebChannel.
inline constexpr char kThreeDBridgeName[] = "jsBridge";

// What the page talks to: it calls postMessage with the JSON text of
// {"event": name, "payload": object}. Publish one on the page's QWebChannel
// under kThreeDBridgeName before the page loads.
class ThreeDEditorBridge : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  Q_INVOKABLE void postMessage(const QString& text) { emit messageReceived(text); }

signals:
  void messageReceived(const QString& text);
};

}  // namespace kivra
