#pragma once
#include <string>
#include <vector>

namespace kivra::cli {

// `kivra new <parent-folder> <name>`: creates a project as the welcome screen's
// create card does and prints its folder.
int runNewCommand(const std::vector<std::string>& args);

} // namespace kivra::cli
