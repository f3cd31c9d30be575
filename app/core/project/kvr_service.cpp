/*
 * Edits the project's .kvr document one operation at a time. Each change hands
 * ProjectStore::update a lambda that receives the current document as an optional, empty when
 * there is none, and returns false for the cases it refuses. Changes that add content start from
 * defaultKvr when no document exists, while changes to existing panoramas or hotspots refuse
 * instead. Hotspot edits go through updateHotspot, which finds the hotspot by panorama file and
 * hotspotid via findHotspot and applies a small change to it. read and load run
 * ProjectStore::sweepOnce on the folder before reading.
 */
#include "core/project/kvr_service.h"

#include "core/project/project_creator.h"
#include "core/project/project_store.h"

#include "core/util/error.h"
#include "core/util/json_access.h"
#include "core/util/text.h"

#include <algorithm>
#include <random>

namespace kivra {
namespace {

// The document a change adds content to: the current one, or a fresh default
// when the file is missing or blank.
Json& orDefault(std::optional<Json>& document)
{
    // The default is stored into the caller's optional, so the update lambda passes the created
    // document on together with the new content.
    if (!document)
        document = KvrService::defaultKvr();
    return *document;
}

} // namespace

std::filesystem::path KvrService::pathFor(const std::filesystem::path& folder)
{
    return ProjectFile::pathFor(folder);
}

std::optional<Json> KvrService::read(const std::filesystem::path& folder)
{
    ProjectStore::sweepOnce(folder);
    return ProjectFile::read(folder);
}

std::optional<Project> KvrService::load(const std::filesystem::path& folder, ProjectReading reading)
{
    ProjectStore::sweepOnce(folder);
    return ProjectFile::readProject(folder, reading);
}

void KvrService::write(const std::filesystem::path& folder, const Json& document)
{
    ProjectStore::write(folder, document);
}

Json KvrService::defaultKvr()
{
    // Built from a default Project so a new file has the same keys Project itself writes.
    return Project{}.toJson();
}

// --- panoramas -----------------------------------------------------------------

std::string KvrService::getFirstPanorama(const std::filesystem::path& folder)
{
    // Returns empty text when there is no file or no settings; settings that are not an object
    // raise a type error naming the file.
    const auto document = read(folder);
    if (!document)
        return "";
    const Json* settings = json::member(*document, "settings");
    if (settings && !settings->is_object())
        json::throwTypeError(fileName, "settings", "an object", *settings);
    return settings ? json::optionalString(*settings, "firstpanorama", fileName) : "";
}

void KvrService::setFirstPanorama(const std::filesystem::path& folder, const std::string& panofile)
{
    // Only a panorama already listed under panoramas can become the first one; a missing document
    // or an unknown file returns false without a change.
    ProjectStore::update(folder, [&](std::optional<Json>& document) {
        if (!document)
            return false;
        const Json& panoramas = json::arrayView(*document, "panoramas", fileName);
        if (std::none_of(panoramas.begin(), panoramas.end(),
                         [&](const Json& entry) { return json::hasText(entry, "panofile", panofile); }))
            return false;
        json::objectMember(*document, "settings", fileName)["firstpanorama"] = panofile;
        return true;
    });
}

void KvrService::addPanorama(const std::filesystem::path& folder, const std::string& panofile)
{
    ProjectStore::update(folder, [&](std::optional<Json>& current) {
        Json& document = orDefault(current);
        Json& panoramas = json::arrayMember(document, "panoramas", fileName);
        // A panofile already listed returns false, so adding the same file twice keeps one entry.
        for (const Json& entry : panoramas)
            if (json::hasText(entry, "panofile", panofile))
                return false;
        panoramas.push_back(Json{{"panofile", panofile}, {"hotspots", Json::array()}});
        Json& settings = json::objectMember(document, "settings", fileName);
        // The first panorama added becomes the main one: adding a.jpg to a project without one
        // sets firstpanorama to a.jpg, and adding b.jpg later leaves it.
        if (json::optionalString(settings, "firstpanorama", fileName).empty())
            settings["firstpanorama"] = panofile;
        return true;
    });
}

bool KvrService::takeMainFromTemplatePanorama(const std::filesystem::path& folder, const std::string& panofile)
{
    // Moves the main panorama off the template only while the project holds nothing else: with
    // panoramas [template, room.jpg] and panofile room.jpg the main becomes room.jpg, but a third
    // panorama, an unlisted panofile, or panofile being the template itself returns false. The
    // caller gets whatever ProjectStore::update returns.
    return ProjectStore::update(folder, [&](std::optional<Json>& document) {
        if (!document || panofile == ProjectCreator::templatePanorama)
            return false;
        const Json* settings = json::member(*document, "settings");
        if (!settings || !settings->is_object() ||
            json::optionalString(*settings, "firstpanorama", fileName) != ProjectCreator::templatePanorama)
            return false;
        bool listed = false;
        for (const Json& entry : json::arrayView(*document, "panoramas", fileName)) {
            if (json::hasText(entry, "panofile", panofile))
                listed = true;
            else if (!json::hasText(entry, "panofile", ProjectCreator::templatePanorama))
                return false; // the user has panoramas of their own already
        }
        if (!listed)
            return false;
        json::objectMember(*document, "settings", fileName)["firstpanorama"] = panofile;
        return true;
    });
}

void KvrService::removePanorama(const std::filesystem::path& folder, const std::string& panofile)
{
    ProjectStore::update(folder, [&](std::optional<Json>& document) {
        if (!document)
            return false;
        // Taken as a copy and stored last, so a project without settings gets them
        // after "panoramas".
        Json settings = json::optionalObject(*document, "settings", fileName);
        // The main panorama cannot be removed; the call returns false and leaves it listed.
        if (json::optionalString(settings, "firstpanorama", fileName) == panofile)
            return false;
        Json& panoramas = json::arrayMember(*document, "panoramas", fileName);
        auto& list = panoramas.get_ref<Json::array_t&>();
        // Every entry with this panofile goes, duplicates included; actions in other panoramas
        // that lead to it are left as they are.
        std::erase_if(list, [&](const Json& entry) { return json::hasText(entry, "panofile", panofile); });
        (*document)["settings"] = std::move(settings);
        return true;
    });
}

Json& KvrService::findOrCreatePanorama(Json& document, const std::string& panofile)
{
    // The returned reference points into the panoramas array, so it stays usable only until that
    // array next changes.
    Json& panoramas = json::arrayMember(document, "panoramas", fileName);
    for (Json& entry : panoramas)
        if (json::hasText(entry, "panofile", panofile))
            return entry;
    panoramas.push_back(Json{{"panofile", panofile}, {"hotspots", Json::array()}});
    return panoramas.back();
}

// --- hotspots ------------------------------------------------------------------

Json* KvrService::findHotspot(Json& document, const std::string& panofile, const std::string& hotspotId)
{
    Json* panoramas = json::findArray(document, "panoramas", fileName);
    if (!panoramas)
        return nullptr;
    // Entries are searched in order and the first hotspot with this id under any entry of this
    // panofile wins; the pointer is null when panoramas is absent or nothing matches.
    for (Json& entry : *panoramas) {
        if (!json::hasText(entry, "panofile", panofile))
            continue;
        if (Json* hotspots = json::findArray(entry, "hotspots", fileName))
            for (Json& hotspot : *hotspots)
                if (json::hasText(hotspot, "hotspotid", hotspotId))
                    return &hotspot;
    }
    return nullptr;
}

std::string KvrService::generateHotspotId()
{
    static constexpr std::string_view alphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // A fresh generator is seeded per call; five picks from the 62 characters give 62^5, about 916
    // million, possible ids.
    std::mt19937 generator(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string id;
    for (int i = 0; i < 5; ++i)
        id += alphabet[pick(generator)];
    return id;
}

template <typename Change>
void KvrService::updateHotspot(const std::filesystem::path& folder, const std::string& panofile,
                               const std::string& hotspotId, Change&& change)
{
    // A missing document or hotspot returns false before change runs; otherwise the change's
    // result, turned into bool, is what the update lambda returns.
    ProjectStore::update(folder, [&](std::optional<Json>& document) {
        if (!document)
            return false;
        Json* hotspot = findHotspot(*document, panofile, hotspotId);
        if (!hotspot)
            return false;
        return static_cast<bool>(change(*hotspot));
    });
}

Json KvrService::addHotspot(const std::filesystem::path& folder, const std::string& panofile,
                            const std::string& positionText, const std::string& title)
{
    // The entry is built before the update so the returned value is the one stored; an empty title
    // becomes "Untitled" and the position text is kept as given.
    Json entry = Json::object();
    entry["hotspotid"] = generateHotspotId();
    entry["title"] = title.empty() ? "Untitled" : title;
    entry["position"] = positionText;
    entry["icon"] = "default.png";
    entry["actions"] = Json::array();
    ProjectStore::update(folder, [&](std::optional<Json>& current) {
        // Unlike the other hotspot edits, this one creates the document and the panorama entry
        // when either is missing.
        Json& panorama = findOrCreatePanorama(orDefault(current), panofile);
        json::arrayMember(panorama, "hotspots", fileName).push_back(entry);
        return true;
    });
    return entry;
}

void KvrService::updateHotspotPosition(const std::filesystem::path& folder, const std::string& panofile,
                                       const std::string& hotspotId, const std::string& positionText)
{
    updateHotspot(folder, panofile, hotspotId, [&](Json& hotspot) {
        hotspot["position"] = positionText;
        return true;
    });
}

void KvrService::updateHotspotTitle(const std::filesystem::path& folder, const std::string& panofile,
                                    const std::string& hotspotId, const std::string& title)
{
    updateHotspot(folder, panofile, hotspotId, [&](Json& hotspot) {
        hotspot["title"] = title.empty() ? "Untitled" : title;
        return true;
    });
}

void KvrService::updateHotspotIcon(const std::filesystem::path& folder, const std::string& panofile,
                                   const std::string& hotspotId, const std::string& icon)
{
    updateHotspot(folder, panofile, hotspotId, [&](Json& hotspot) {
        hotspot["icon"] = icon.empty() ? "default.png" : icon;
        return true;
    });
}

void KvrService::removeHotspot(const std::filesystem::path& folder, const std::string& panofile,
                               const std::string& hotspotId)
{
    // Returns true whenever a document exists, even when no hotspot matched.
    ProjectStore::update(folder, [&](std::optional<Json>& document) {
        if (!document)
            return false;
        if (Json* panoramas = json::findArray(*document, "panoramas", fileName)) {
            auto entry = std::find_if(panoramas->begin(), panoramas->end(),
                                      [&](const Json& e) { return json::hasText(e, "panofile", panofile); });
            if (entry != panoramas->end()) {
                Json& hotspots = json::arrayMember(*entry, "hotspots", fileName);
                std::erase_if(hotspots.get_ref<Json::array_t&>(), [&](const Json& hotspot) {
                    return json::hasText(hotspot, "hotspotid", hotspotId);
                });
            }
        }
        return true;
    });
}

void KvrService::addHotspotAction(const std::filesystem::path& folder, const std::string& panofile,
                                  const std::string& hotspotId, const std::string& target,
                                  HotspotActionType type)
{
    updateHotspot(folder, panofile, hotspotId, [&](Json& hotspot) {
        // The new action goes to the end of the list, in the form HotspotAction::toJson writes.
        json::arrayMember(hotspot, "actions", fileName).push_back(HotspotAction{type, target}.toJson());
        return true;
    });
}

void KvrService::removeHotspotAction(const std::filesystem::path& folder, const std::string& panofile,
                                     const std::string& hotspotId, long long index)
{
    updateHotspot(folder, panofile, hotspotId, [&](Json& hotspot) {
        const Json& actions = json::arrayView(hotspot, "actions", fileName);
        // Out-of-range indexes return false: with three actions, -1 and 3 are both refused.
        if (index < 0 || static_cast<unsigned long long>(index) >= actions.size())
            return false;
        hotspot["actions"].erase(static_cast<std::size_t>(index));
        return true;
    });
}

void KvrService::setHotspotUrl(const std::filesystem::path& folder, const std::string& panofile,
                               const std::string& hotspotId, const std::string& url)
{
    updateHotspot(folder, panofile, hotspotId, [&](Json& hotspot) {
        // The URL is stored trimmed, and text of only spaces removes the key instead of storing
        // it.
        const std::string trimmed = trimText(url);
        if (trimmed.empty())
            hotspot.erase("url");
        else
            hotspot["url"] = trimmed;
        return true;
    });
}

void KvrService::setHotspotJs(const std::filesystem::path& folder, const std::string& panofile,
                              const std::string& hotspotId, const std::string& js)
{
    updateHotspot(folder, panofile, hotspotId, [&](Json& hotspot) {
        // Unlike the URL, non-blank script text is stored untrimmed, keeping its spacing; blank
        // text removes the key.
        if (trimText(js).empty())
            hotspot.erase("js");
        else
            hotspot["js"] = js;
        return true;
    });
}

} // namespace kivra
