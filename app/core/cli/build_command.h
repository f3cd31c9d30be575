#pragma once
#include <string>
#include <vector>

namespace kivra::cli {

// kivra build <project-folder>: brings index.html up to the current template when
// it is outdated, regenerates the tour from the project file and says what it did.
int runBuildCommand(const std::vector<std::string>& args);

} // namespace kivra::cli
