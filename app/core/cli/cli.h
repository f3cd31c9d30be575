#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivra::cli {

// What the arguments ask for: either the command line handles them and the
// process ends with `exitCode`, or the window opens, on `project` when a
// project folder was named.
struct Launch {
    std::optional<int> exitCode;
    std::optional<std::filesystem::path> project;
};

// The command line: `kivra --version`, `kivra --help`, `kivra <command> …`,
// `kivra [<project-folder>]` with the window toolkit's own options (-platform,
// -style, …) anywhere. Commands print to standard output and errors to standard
// error; an unknown option or argument prints the help and gives exit code 2.
Launch launch(const std::vector<std::string>& args);

// The exit code when the arguments name a command-line action, or nothing when
// the window should start.
std::optional<int> run(const std::vector<std::string>& args);

std::string helpText();

} // namespace kivra::cli
