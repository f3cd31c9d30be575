#pragma once
#include <string_view>

// The application's asset bundle, compiled into the binaries.
namespace kivra::embedded {
std::string_view template_archive();
std::string_view icon_png();
}

namespace kivra::assets {
// "assets/panotemplate.zip": the tour player that every project starts from.
inline std::string_view templateArchive() { return embedded::template_archive(); }
// "assets/icon.png": the application's logo.
inline std::string_view iconPng() { return embedded::icon_png(); }
}
