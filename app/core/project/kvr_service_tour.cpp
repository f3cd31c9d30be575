// KvrService: the members of panorama entries and settings that shape what
// visitors see (start views, titles, autorotate, hotspot labels) and the
// tour's details.
#include "core/project/kvr_service.h"
#include "core/project/project_store.h"

#include "core/util/error.h"
#include "core/util/json_access.h"
#include "core/util/text.h"

namespace kivra {
namespace {

// In one store transaction: changes the first entry of that panorama with
// `change` and writes the file when `change` says it changed something.
template <typename Change>
bool updatePanorama(const std::filesystem::path& folder, const std::string& panofile, Change&& change)
{
    // The lambda's result tells ProjectStore::update whether to write. A missing or blank file
    // gives false, so these setters never create the file.
    return ProjectStore::update(folder, [&](std::optional<Json>& document) {
        if (!document)
            return false;
        // A document without a "panoramas" list changes nothing.
        Json* panoramas = json::findArray(*document, "panoramas", KvrService::fileName);
        if (!panoramas)
            return false;
        // Only the first entry whose "panofile" matches is changed; a later entry with the same
        // name is left as it is.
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
    // An empty view erases "startview" and reports a change only when one was stored. A given view
    // always counts as a change, so the file is rewritten even when the stored view is equal.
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

bool KvrService::setNorth(const std::filesystem::path& folder, const std::string& panofile,
                          const std::optional<double>& north)
{
    return updatePanorama(folder, panofile, [&](Json& entry) {
        if (!north) {
            if (!entry.contains("north"))
                return false;
            entry.erase("north");
            return true;
        }
        // The stored value is compared after normalising. Setting the same north again reports no
        // change, and the file is not written.
        const double value = Panorama::normalisedNorth(*north);
        // A stored "north" that is not a number is overwritten rather than compared.
        if (const Json* stored = json::member(entry, "north"); stored && stored->is_number() && stored->get<double>() == value)
            return false;
        entry["north"] = value;
        return true;
    });
}

bool KvrService::setPanoramaTitle(const std::filesystem::path& folder, const std::string& panofile,
                                  const std::string& title)
{
    // The title is trimmed once, before the transaction. A title of only spaces counts as blank
    // and removes "title".
    const std::string trimmed = trimText(title);
    return updatePanorama(folder, panofile, [&](Json& entry) {
        if (trimmed.empty()) {
            if (!entry.contains("title"))
                return false;
            entry.erase("title");
            return true;
        }
        // Any non-blank title counts as a change, even one equal to the stored title.
        entry["title"] = trimmed;
        return true;
    });
}

bool KvrService::setViewSettings(const std::filesystem::path& folder, const TourViewSettings& settings)
{
    // When the file exists this always reports a change, so the file is written even when applyTo
    // leaves "settings" as it was.
    return ProjectStore::update(folder, [&](std::optional<Json>& document) {
        if (!document)
            return false;
        settings.applyTo(json::objectMember(*document, "settings", fileName));
        return true;
    });
}

bool KvrService::setTourDetails(const std::filesystem::path& folder, const std::string& title,
                                const std::string& description, const std::string& loadingText,
                                const std::optional<std::string>& mainPanorama, const TourViewEdits& view)
{
    // Unlike the other setters, a missing or blank file throws instead of returning false.
    // Otherwise the lambda always returns true.
    return ProjectStore::update(folder, [&](std::optional<Json>& current) {
        if (!current)
            throw Error(std::string(fileName) + ": the project file is missing or empty");
        Json& document = *current;
        // These three texts are written as given: an empty string replaces the stored text rather
        // than leaving it.
        document["title"] = title;
        Json& settings = json::objectMember(document, "settings", fileName);
        settings["description"] = description;
        settings["loadingtext"] = loadingText;
        if (mainPanorama)
            settings["firstpanorama"] = *mainPanorama;
        // Example: speed 0 with the default idle, into settings without "autorotate". The object
        // then holds only speed and idle, so its size is 2 and the whole member is erased. If it
        // also held a third member, its size is 3, and it stays with speed 0.
        if (view.autorotateSpeed) {
            Json& autorotate = json::objectMember(settings, "autorotate", fileName);
            autorotate["speed"] = *view.autorotateSpeed;
            autorotate["idle"] = view.autorotateIdle;
            if (*view.autorotateSpeed == 0 && autorotate.size() == 2)
                settings.erase("autorotate");
        }
        // The enum is stored as its text form from TourViewSettings::labelsText.
        if (view.hotspotLabels)
            settings["hotspotlabels"] = std::string(TourViewSettings::labelsText(*view.hotspotLabels));
        return true;
    });
}

} // namespace kivra
