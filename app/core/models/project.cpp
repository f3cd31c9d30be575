/*
 * Converts the whole project document to and from Project, ProjectSettings and Panorama records,
 * and looks records up in it. Project::fromJson reads in one of two modes: strict throws on the
 * first part of the tour it cannot read, while lenient keeps the first problem in detailsProblem
 * (and a panorama's hotspot problem in hotspotsProblem) and reads on. toJson writes each record
 * back, copyWith returns an edited copy, and the lookups scan the lists in stored order. Project
 * keeps the raw scene list in storedScenes beside the parsed scenes, and copyWith rebuilds it
 * whenever scenes change.
 */
#include "core/models/project.h"

#include "core/util/error.h"
#include "core/util/json_access.h"
#include "core/util/text.h"

#include <algorithm>
#include <set>

namespace kivra {
namespace {

// Reads the elements of `list` that are objects with `read`, in order.
template <typename Record, typename Read> std::vector<Record> objectsOf(const Json& list, Read&& read)
{
    // Non-object elements are skipped silently, but an exception from read ends the whole list.
    std::vector<Record> records;
    for (const Json& element : list)
        if (element.is_object())
            records.push_back(read(element));
    return records;
}

// What `read` gives, or nothing when it fails (a member of the wrong kind).
template <typename Read> auto orNothing(Read&& read) -> decltype(read())
{
    // Any std::exception becomes an empty result, so read must return an optional.
    try {
        return read();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Reads each object of `list` that `read` can read, in order; the rest is left out.
template <typename Record, typename Read> std::vector<Record> readableObjectsOf(const Json& list, Read&& read)
{
    std::vector<Record> records;
    for (const Json& element : list) {
        if (!element.is_object())
            continue;
        // An element that throws is dropped, so the result can be shorter than the stored list.
        try {
            records.push_back(read(element));
        } catch (const std::exception&) {
        }
    }
    return records;
}

template <typename Record> Json listOf(const std::vector<Record>& records)
{
    Json list = Json::array();
    for (const Record& record : records)
        list.push_back(record.toJson());
    return list;
}

} // namespace

// --- ProjectSettings -----------------------------------------------------------

ProjectSettings ProjectSettings::fromJson(const Json& settings, std::string_view fileLabel)
{
    ProjectSettings s;
    s.description = json::optionalString(settings, "description", fileLabel);
    // An absent loading text stays absent, and toJson does not write it back.
    s.loadingText = json::maybeString(settings, "loadingtext", fileLabel);
    s.firstPanorama = json::optionalString(settings, "firstpanorama", fileLabel);
    s.view = TourViewSettings::fromSettings(settings, fileLabel);
    return s;
}

Json ProjectSettings::toJson() const
{
    Json json = Json::object();
    json["description"] = description;
    if (loadingText)
        json["loadingtext"] = *loadingText;
    json["firstpanorama"] = firstPanorama;
    view.applyTo(json);
    // Labels on hover is what a missing member means: a new project's settings
    // hold the three members above only.
    if (view.hotspotLabels == TourViewSettings::Labels::hover)
        json.erase("hotspotlabels");
    return json;
}

ProjectSettings ProjectSettings::copyWith(const Changes& changes) const
{
    ProjectSettings copy = *this;
    if (changes.description)
        copy.description = *changes.description;
    if (changes.loadingText)
        copy.loadingText = *changes.loadingText;
    if (changes.firstPanorama)
        copy.firstPanorama = *changes.firstPanorama;
    if (changes.view)
        copy.view = *changes.view;
    return copy;
}

// --- Panorama ------------------------------------------------------------------

Panorama Panorama::fromJson(const Json& entry, std::string_view fileLabel, ProjectReading reading)
{
    if (!entry.is_object())
        json::throwTypeError(fileLabel, "panoramas", "a list of objects", entry);
    Panorama panorama;
    panorama.file = json::optionalString(entry, "panofile", fileLabel);
    // Wrapped in a lambda so the strict branch lets it throw and the lenient branch can catch it.
    const auto readHotspots = [&] {
        return objectsOf<Hotspot>(json::arrayView(entry, "hotspots", fileLabel),
                                  [&](const Json& spot) { return Hotspot::fromJson(spot, fileLabel); });
    };
    // Strict: the first detail of the wrong kind throws, and nothing of this entry is returned.
    if (reading == ProjectReading::strict) {
        panorama.title = json::maybeString(entry, "title", fileLabel);
        panorama.startView = StartView::fromPanorama(entry, fileLabel);
        panorama.north = northOf(entry, fileLabel);
        panorama.hotspots = readHotspots();
        return panorama;
    }
    // Lenient: each detail is read on its own, so a title that cannot be read gives no title while
    // the start view and north still load.
    panorama.title = orNothing([&] { return json::maybeString(entry, "title", fileLabel); });
    panorama.startView = orNothing([&] { return StartView::fromPanorama(entry, fileLabel); });
    panorama.north = orNothing([&] { return northOf(entry, fileLabel); });
    // A "hotspots" that is not a list holds no hotspots; only hotspots that are
    // there and cannot be read are a problem worth saying.
    if (const Json* list = json::member(entry, "hotspots"); !list || !list->is_array())
        return panorama;
    try {
        panorama.hotspots = readHotspots();
    } catch (const std::exception& e) {
        // readHotspots stops at the first hotspot that throws, so no hotspot of the entry is kept,
        // only the message.
        panorama.hotspotsProblem = e.what();
    }
    return panorama;
}

Json Panorama::toJson() const
{
    // The order the store gives a new entry, then what is set on it later.
    Json json = Json::object();
    json["panofile"] = file;
    // Hotspots are always written, as an empty list when there are none.
    json["hotspots"] = listOf(hotspots);
    if (title)
        json["title"] = *title;
    if (startView)
        json["startview"] = startView->toJson();
    if (north)
        json["north"] = normalisedNorth(*north);
    return json;
}

Panorama Panorama::copyWith(const Changes& changes) const
{
    Panorama copy = *this;
    if (changes.file)
        copy.file = *changes.file;
    if (changes.title)
        copy.title = *changes.title;
    if (changes.startView)
        copy.startView = *changes.startView;
    if (changes.hotspots)
        copy.hotspots = *changes.hotspots;
    if (changes.north)
        copy.north = *changes.north ? std::optional(normalisedNorth(**changes.north)) : std::nullopt;
    return copy;
}

double Panorama::normalisedNorth(double yaw)
{
    // North uses StartView's yaw normalisation, so both are kept in one range.
    return StartView{.yaw = yaw}.normalised().yaw;
}

std::optional<double> Panorama::northOf(const Json& entry, std::string_view fileLabel)
{
    const Json* value = json::member(entry, "north");
    if (!value)
        return std::nullopt;
    // A north given as text, such as "90", throws rather than being converted.
    if (!value->is_number())
        json::throwTypeError(fileLabel, "north", "a number", *value);
    return normalisedNorth(value->get<double>());
}

std::string Panorama::displayTitle() const
{
    // A title that is only white space falls back to the file name without its last extension:
    // "hall.final.jpg" → "hall.final", while ".jpg" stays whole because its dot comes first.
    std::string trimmed = title ? trimText(*title) : std::string();
    if (!trimmed.empty())
        return trimmed;
    const auto dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

const Hotspot* Panorama::hotspot(std::string_view hotspotId) const
{
    // The first hotspot with that id wins; later duplicates are never returned.
    auto it = std::find_if(hotspots.begin(), hotspots.end(),
                           [&](const Hotspot& h) { return h.hotspotId == hotspotId; });
    return it == hotspots.end() ? nullptr : &*it;
}

// --- Project -------------------------------------------------------------------

Project Project::fromJson(const Json& document, std::string_view fileLabel, ProjectReading reading)
{
    // A document that is not an object throws in both modes.
    if (!document.is_object())
        throw Error(std::string(fileLabel) + ": the project file must hold a JSON object, found " +
                    json::kindName(document));
    Project project;
    if (reading == ProjectReading::strict) {
        project.title = titleOf(document, fileLabel);
        project.settings =
            ProjectSettings::fromJson(json::optionalObject(document, "settings", fileLabel), fileLabel);
        // What the tour is made of is checked; what it never reads is not: an
        // entry without a file, the title, start view and north of a file's second
        // entry, a map without an image, and the scenes, which the player
        // receives as stored (a scene the records cannot read is left out of
        // `scenes` only).
        std::set<std::string> seen;
        for (const Json& entry : json::arrayView(document, "panoramas", fileLabel)) {
            if (!entry.is_object())
                continue;
            const std::string file = json::optionalString(entry, "panofile", fileLabel);
            if (file.empty()) {
                project.panoramas.push_back(Panorama::fromJson(entry, fileLabel, ProjectReading::lenient));
            } else if (seen.insert(file).second) {
                project.panoramas.push_back(Panorama::fromJson(entry, fileLabel));
            } else {
                // A later entry of a file is read strictly with title, start view and north
                // removed, so its file and hotspots are still checked; those three are then copied
                // from a lenient read. A second "hall.jpg" entry whose north is text thus loads
                // with no north, but a bad hotspot in it still throws.
                Json hotspotsOnly = entry;
                hotspotsOnly.erase("title");
                hotspotsOnly.erase("startview");
                hotspotsOnly.erase("north");
                Panorama again = Panorama::fromJson(hotspotsOnly, fileLabel);
                const Panorama asStored = Panorama::fromJson(entry, fileLabel, ProjectReading::lenient);
                again.title = asStored.title;
                again.startView = asStored.startView;
                again.north = asStored.north;
                project.panoramas.push_back(std::move(again));
            }
        }
        if (const Json* map = json::member(document, "tourmap"); map && map->is_object()) {
            // A map with no image that fails to read gives no map; one with an image throws on
            // failure.
            if (json::optionalString(*map, "image", fileLabel).empty())
                project.tourMap = orNothing([&] { return std::optional(TourMap::fromJson(*map, fileLabel)); });
            else
                project.tourMap = TourMap::fromJson(*map, fileLabel);
        }
        const Json& scenes = json::arrayView(document, "threedeescenes", fileLabel);
        // Scenes that cannot be read are missing from scenes while storedScenes keeps the whole
        // list, so the two can differ in length.
        project.scenes =
            readableObjectsOf<Scene3D>(scenes, [&](const Json& scene) { return Scene3D::fromJson(scene, fileLabel); });
        project.storedScenes = scenes;
        return project;
    }

    // The tour's own details are read as strictly as ever; the first one that
    // cannot be read is kept in detailsProblem and the rest read on.
    const auto note = [&](const std::exception& e) {
        // Only the first message is kept; later ones are dropped.
        if (project.detailsProblem.empty())
            project.detailsProblem = e.what();
    };
    try {
        project.title = titleOf(document, fileLabel);
    } catch (const std::exception& e) {
        note(e);
    }
    try {
        project.settings =
            ProjectSettings::fromJson(json::optionalObject(document, "settings", fileLabel), fileLabel);
    } catch (const std::exception& e) {
        note(e);
        // Settings fall back to what an empty settings object reads as.
        project.settings = ProjectSettings::fromJson(Json::object(), fileLabel);
    }
    try {
        // The outer try catches a "panoramas" of the wrong kind, and the inner one each entry that
        // fails, so one bad entry costs only itself.
        for (const Json& entry : json::arrayView(document, "panoramas", fileLabel)) {
            if (!entry.is_object())
                continue;
            try {
                project.panoramas.push_back(Panorama::fromJson(entry, fileLabel, ProjectReading::lenient));
            } catch (const std::exception& e) {
                note(e);
            }
        }
    } catch (const std::exception& e) {
        note(e);
    }
    // Unlike the strict read, any map that fails gives no map, and nothing is noted.
    if (const Json* map = json::member(document, "tourmap"); map && map->is_object())
        project.tourMap = orNothing([&] { return std::optional(TourMap::fromJson(*map, fileLabel)); });
    // Scenes that are not a list leave scenes and storedScenes at their defaults, with nothing
    // noted.
    if (const Json* scenes = json::member(document, "threedeescenes"); scenes && scenes->is_array()) {
        project.scenes = readableObjectsOf<Scene3D>(
            *scenes, [&](const Json& scene) { return Scene3D::fromJson(scene, fileLabel); });
        project.storedScenes = *scenes;
    }
    return project;
}

std::string Project::titleOf(const Json& document, std::string_view fileLabel)
{
    return json::optionalString(document, "title", fileLabel);
}

Json Project::toJson() const
{
    Json json = Json::object();
    json["title"] = title;
    json["panoramas"] = listOf(panoramas);
    json["threedeescenes"] = listOf(scenes);
    // No map is written as an empty string, not left out.
    json["tourmap"] = tourMap ? tourMap->toJson() : Json("");
    json["settings"] = settings.toJson();
    return json;
}

Project Project::copyWith(const Changes& changes) const
{
    Project copy = *this;
    if (changes.title)
        copy.title = *changes.title;
    if (changes.settings)
        copy.settings = *changes.settings;
    if (changes.panoramas)
        copy.panoramas = *changes.panoramas;
    if (changes.tourMap)
        copy.tourMap = *changes.tourMap;
    if (changes.scenes) {
        copy.scenes = *changes.scenes;
        // The stored scene JSON is replaced by what the records write, so scenes that could not be
        // read when loading are gone from it after any change to scenes.
        copy.storedScenes = listOf(copy.scenes);
    }
    return copy;
}

const Panorama* Project::panorama(std::string_view file) const
{
    auto it =
        std::find_if(panoramas.begin(), panoramas.end(), [&](const Panorama& p) { return p.file == file; });
    return it == panoramas.end() ? nullptr : &*it;
}

const Hotspot* Project::hotspot(std::string_view file, std::string_view hotspotId) const
{
    // Every entry of the file is searched, so a hotspot kept in a second entry of the same file is
    // found too.
    for (const Panorama& entry : panoramas)
        if (entry.file == file)
            if (const Hotspot* found = entry.hotspot(hotspotId))
                return found;
    return nullptr;
}

std::vector<std::string> Project::panoramaFiles() const
{
    std::vector<std::string> files;
    // Files come in first-seen order, with empty names skipped and each file listed once: entries
    // a, "", a, b give [a, b].
    for (const Panorama& entry : panoramas)
        if (!entry.file.empty() && std::find(files.begin(), files.end(), entry.file) == files.end())
            files.push_back(entry.file);
    return files;
}

const Scene3D* Project::scene(std::string_view id) const
{
    auto it = std::find_if(scenes.begin(), scenes.end(), [&](const Scene3D& s) { return s.id == id; });
    return it == scenes.end() ? nullptr : &*it;
}

Json Project::storedScenesById(const Json& storedScenes)
{
    Json byId = Json::object();
    if (!storedScenes.is_array())
        return byId;
    for (const auto& scene : storedScenes) {
        if (!scene.is_object())
            continue;
        const Json* id = json::member(scene, "id");
        if (!id)
            continue;
        // A non-text id is keyed by its JSON dump, so id 7 and id "7" share the key "7", and the
        // later scene overwrites the earlier.
        byId[id->is_string() ? id->get<std::string>() : id->dump()] = scene;
    }
    return byId;
}

std::vector<std::pair<std::string, std::string>> Project::storedSceneNames(const Json& storedScenes)
{
    std::vector<std::pair<std::string, std::string>> names;
    if (!storedScenes.is_array())
        return names;
    for (const auto& scene : storedScenes) {
        if (!scene.is_object())
            continue;
        const Json* id = json::member(scene, "id");
        // Only scenes with a non-empty text id are named; a name that is missing or not text reads
        // as "Untitled Scene".
        if (!id || !id->is_string() || id->get_ref<const std::string&>().empty())
            continue;
        const Json* name = json::member(scene, "name");
        names.emplace_back(id->get<std::string>(),
                           name && name->is_string() ? name->get<std::string>() : std::string("Untitled Scene"));
    }
    return names;
}

} // namespace kivra
