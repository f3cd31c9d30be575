#include "core/cli/build_command.h"

#include "core/services/kvr_service.h"
#include "core/services/template_upgrader.h"
#include "core/services/tour_build_service.h"
#include "core/util/file_io.h"

#include <filesystem>
#include <iostream>

namespace kivra::cli {

int runBuildCommand(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        std::cerr << "usage: kivra build <project-folder>\n";
        return 2;
    }
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(args[0]), ec);
    if (ec)
        folder = args[0];
    folder = folder.lexically_normal();
    if (!std::filesystem::is_directory(folder, ec)) {
        std::cerr << "kivra build: " << pathText(folder) << " is not a folder\n";
        return 1;
    }

    if (TemplateUpgrader::upgradeIfNeeded(folder))
        std::cout << "Upgraded index.html to the current tour template (the old page is kept as "
                  << TemplateUpgrader::backupFileName << ").\n";

    const TourBuildResult result = TourBuildService::build(folder);
    if (result.error) {
        std::cerr << "kivra build: " << *result.error << "\n";
        return 1;
    }
    std::cout << "Built " << pathText(folder / "index.html") << " from " << KvrService::fileName << ".\n";
    for (const auto& link : result.leftOutLinks)
        std::cout << "Left out a link that could run code or read the visitor's files: " << link << "\n";
    for (const auto& error : result.previewErrors)
        std::cout << "No picture for the panorama list: " << error << "\n";
    if (!result.skippedMarkers.empty()) {
        std::cout << "Not found in index.html, left as they were:";
        for (const auto& label : result.skippedMarkers)
            std::cout << "\n  - " << label;
        std::cout << "\n";
    }
    return 0;
}

} // namespace kivra::cli
