#include "core/cli/commands.h"

namespace kivra::cli {

const std::vector<Command>& commands()
{
    static const std::vector<Command> all = {
    };
    return all;
}

} // namespace kivra::cli
