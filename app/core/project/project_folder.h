#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace kivra {

// The title under which a folder opens as a project, or nothing when it holds no
// usable project file (missing, blank, not JSON, not an object, a "title" that is
// not text, unreadable). A missing or blank title gives the folder's name.
std::optional<std::string> validateProjectFolder(const std::filesystem::path& folder);

} // namespace kivra
