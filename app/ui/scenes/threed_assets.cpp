#include "ui/scenes/threed_assets.h"

namespace kivra {

QUrl threeDEditorPageUrl() { return QUrl(QStringLiteral("qrc:/threed/editor.html")); }

// Qt WebEngine gives pages of its qrc scheme (no host part) the origin "qrc:".
QString threeDEditorPageOrigin() { return threeDEditorPageUrl().scheme() + QLatin1Char(':'); }

}  // namespace kivra
