/*
 * Registers the bundled Inter and Material Icons font files from resources with Qt's font
 * database, once per process.
 */
#include "ui/theme/fonts.h"

#include <QFontDatabase>
#include <QtGlobal>

namespace kivra::ui::theme {

QStringList loadBundledFonts()
{
    // The static local runs the lambda only on the first call, so fonts are never registered
    // twice. A file that fails to load is warned about and skipped. A family provided by several
    // files is listed once.
    static const QStringList families = [] {
        QStringList loaded;
        for (const char* file : {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf", "Inter-Bold.otf",
                                 "MaterialIcons-Regular.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/kivra/fonts/") + QLatin1String(file));
            if (id < 0) {
                qWarning("Kivra: the bundled font %s could not be loaded", file);
                continue;
            }
            for (const QString& family : QFontDatabase::applicationFontFamilies(id))
                if (!loaded.contains(family))
                    loaded << family;
        }
        return loaded;
    }();
    return families;
}

} // namespace kivra::ui::theme
