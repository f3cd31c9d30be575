/*
 * Lists the command-line commands in a function-local static built on the first call, so the same
 * vector is returned from then on. Each entry pairs a name with its usage, its one-line summary
 * and the function that runs it. launch matches the first argument against the names, and helpText
 * prints usage and summary in this order.
 */
#include "core/cli/commands.h"

#include "core/cli/build_command.h"
#include "core/cli/export_command.h"
#include "core/cli/new_command.h"
#include "core/cli/serve_command.h"

namespace kivra::cli {

const std::vector<Command>& commands()
{
    // check is run by runCheckCommand, which is declared in the export command's header next to
    // runExportCommand.
    static const std::vector<Command> all = {
        {"new", "new <parent-folder> <name>", "create a tour project from the template and print its folder",
         runNewCommand},
        {"serve", "serve <project-folder> [--port N]",
         "serve the folder on http://127.0.0.1 until Ctrl+C (the port is picked unless given)", runServe},
        {"build", "build <project-folder>",
         "upgrade an outdated index.html and rebuild the tour from KVRProject.kvr", runBuildCommand},
        {"export", "export <project-folder> <target> [--force] [--verbose]",
         "build the tour and write exactly its files into the folder <target>, or a ZIP archive when it "
         "ends in .zip, and sum up what it wrote, left out and found missing; --verbose lists every file; "
         "--force replaces a non-empty folder or an existing archive",
         runExportCommand},
        {"check", "check <project-folder>",
         "list the files the tour refers to that are missing (exit code 1 when there are any)", runCheckCommand},
    };
    return all;
}

} // namespace kivra::cli
