#pragma once
#include <string>
#include <vector>

namespace kivra::cli {

// `kivra serve <project-folder> [--port N]`: serves the folder on 127.0.0.1 until
// interrupted. The first line of standard output is the base URL.
int runServe(const std::vector<std::string>& args);

} // namespace kivra::cli
