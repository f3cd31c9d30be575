#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kivra::cli {

// The command line: `kivra --version`, `kivra --help`, `kivra <command> …`.
// Returns the exit code when the arguments name a command-line action, or
// nothing when the GUI should start (no arguments, or only toolkit options).
std::optional<int> run(const std::vector<std::string>& args);

std::string helpText();

} // namespace kivra::cli
