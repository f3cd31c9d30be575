// KvrService: the members of panorama entries and settings that shape what
// visitors see (start views, titles, autorotate, hotspot labels).
#include "core/project/kvr_service.h"
#include "core/project/project_store.h"

#include "core/util/json_access.h"
#include "core/util/text.h"

namespace kivra {
namespace {

// In one store transaction: changes the first entry of that panorama with
// `change` and writes the file when `change` says it changed something.
template <typename Change>
bool updatePanorama(const std::filesystem::path& folder, const std::string& panofile, Change&& change)
{
    return ProjectStore::update(folder, [&](std::optional<Json>& document) {
        if (!document)
            return false;
        Json* panoramas = json::findArray(*document, "panoramas", KvrService::fileName);
        if (!panoramas)
            return false;
        for (Json& entry : *panoramas) {
            if (json::hasText(entry, "panofile", panofile))
                return bool(change(entry));
        }
        return false;
    });
}

} // namespace

bool KvrService::setStartView(const std::filesystem::path& folder, const std::string& panofile,
                              const std::optional<StartView>& view)
{
    return updatePanorama(folder, panofile, [&](Json& entry) {
        if (!view) {
            if (!entry.contains("startview"))
                return false;
            entry.erase("startview");
            return true;
        }
        entry["startview"] = view->toJson();
        return true;
    });
}

bool KvrService::setPanoramaTitle(const std::filesystem::path& folder, const std::string& panofile,
                                  const std::string& title)
{
    const std::string trimmed = trimText(title);
    return updatePanorama(folder, panofile, [&](Json& entry) {
        if (trimmed.empty()) {
            if (!entry.contains("title"))
                return false;
            entry.erase("title");
            return true;
        }
        entry["title"] = trimmed;
        return true;
    });
}

bool KvrService::setViewSettings(const std::filesystem::path& folder, const TourViewSettings& settings)
{
    return ProjectStore::update(folder, [&](std::optional<Json>& document) {
        if (!document)
            return false;
        settings.applyTo(json::objectMember(*document, "settings", fileName));
        return true;
    });
}

} // namespace kivra
