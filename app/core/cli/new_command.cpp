/*
 * Runs the new command. It makes the parent folder absolute, lets ProjectCreator create the
 * project named by the second argument and prints the new folder. A ProjectRefused is printed as
 * it stands, and any other core Error gets a prefix; both give exit code 1.
 */
#include "core/cli/new_command.h"

#include "core/project/project_creator.h"
#include "core/util/file_io.h"

#include <filesystem>
#include <iostream>

namespace kivra::cli {

int runNewCommand(const std::vector<std::string>& args)
{
    if (args.size() != 2) {
        std::cerr << "usage: kivra new <parent-folder> <name>\n";
        return 2;
    }
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::absolute(std::filesystem::path(args[0]), ec);
    if (ec)
        parent = args[0];
    try {
        const CreatedProject project = ProjectCreator::create(parent.lexically_normal(), args[1]);
        std::cout << pathText(project.folder) << "\n";
        return 0;
    } catch (const ProjectRefused& refused) {
        std::cerr << refused.what() << "\n";
        return 1;
    } catch (const Error& e) {
        std::cerr << "Failed to create project: " << e.what() << "\n";
        return 1;
    }
}

} // namespace kivra::cli
