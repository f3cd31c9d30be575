#include "ui/scenes/threed_assets.h"

namespace kivra {

QUrl threeDEditorPageUrl() { return QUrl(QStringLiteral("qrc:/threed/editor.html")); }

}  // namespace kivra
