#pragma once
#include <functional>
#include <string>
#include <vector>

namespace kivra::cli {

struct Command {
    std::string name;
    std::string usage;   // "build <project-folder>"
    std::string summary; // one line for --help
    std::function<int(const std::vector<std::string>& args)> run;
};

// Every command of the command line, in the order --help lists them.
const std::vector<Command>& commands();

} // namespace kivra::cli
