#pragma once
// The fonts the application brings in its resources (assets/fonts): Inter in
// four weights and the Material Icons font, with their licences.
#include <QStringList>

namespace kivra::ui::theme {

// Registers the bundled fonts (:/kivra/fonts/), so the look never depends on
// what the machine has installed. Loads once; returns the families they provide.
QStringList loadBundledFonts();

} // namespace kivra::ui::theme
