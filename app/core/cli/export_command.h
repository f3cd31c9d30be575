#pragma once
#include <string>
#include <vector>

namespace kivra::cli {

// kivra export <project-folder> <target> [--force]
int runExportCommand(const std::vector<std::string>& args);

// kivra check <project-folder>: lists the files the tour refers to that are
// missing; exit code 1 when there is one.
int runCheckCommand(const std::vector<std::string>& args);

} // namespace kivra::cli
