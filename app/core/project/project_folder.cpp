/*
 * Decides whether a folder opens as a project and under which title, by checking that the project
 * file is a regular file, decoding it, and falling back to the folder's name.
 */
#include "core/project/project_folder.h"

#include "core/models/project.h"
#include "core/project/project_file.h"
#include "core/util/file_io.h"
#include "core/util/text.h"

namespace kivra {

std::optional<std::string> validateProjectFolder(const std::filesystem::path& folder)
{
    try {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(ProjectFile::pathFor(folder), ec))
            return std::nullopt;
        const auto document = ProjectFile::read(folder);
        if (!document)
            return std::nullopt;
        std::string title = trimText(Project::titleOf(*document));
        if (title.empty()) {
            // "/a/b/" names the folder "b" too.
            auto name = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
            title = pathText(name);
        }
        return title;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace kivra
