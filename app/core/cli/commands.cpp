#include "core/cli/commands.h"

#include "core/cli/new_command.h"

namespace kivra::cli {

const std::vector<Command>& commands()
{
    static const std::vector<Command> all = {
        {"new", "new <parent-folder> <name>", "create a tour project from the template and print its folder",
         runNewCommand},
    };
    return all;
}

} // namespace kivra::cli
