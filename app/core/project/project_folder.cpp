#include "core/project/project_folder.h"

#include "core/project/kvr_service.h"
#include "core/util/file_io.h"
#include "core/util/text.h"

namespace kivra {

std::optional<std::string> validateProjectFolder(const std::filesystem::path& folder)
{
    try {
        const auto file = KvrService::pathFor(folder);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec))
            return std::nullopt;
        const std::string text = readFile(file);
        if (trimText(text).empty())
            return std::nullopt;
        const Json document = Json::parse(text);
        if (!document.is_object())
            return std::nullopt;
        std::string title;
        if (auto it = document.find("title"); it != document.end() && !it->is_null()) {
            if (!it->is_string())
                return std::nullopt;
            title = trimText(it->get<std::string>());
        }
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
