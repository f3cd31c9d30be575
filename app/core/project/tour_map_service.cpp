/*
 * Reads and edits the "tourmap" object of the project file; each edit is one ProjectStore
 * transaction on a fresh read. mapObject counts the map as present only when the member is an
 * object, so the empty string left by remove reads as no map.
 */
#include "core/project/tour_map_service.h"

#include "core/project/kvr_service.h"
#include "core/project/project_store.h"

namespace kivra {
namespace {

constexpr const char* tourMapKey = "tourmap";

Json* mapObject(Json& document)
{
    auto it = document.find(tourMapKey);
    if (it == document.end() || !it->is_object())
        return nullptr;
    return &*it;
}

} // namespace

std::optional<TourMap> TourMapService::read(const std::filesystem::path& folder)
{
    auto document = KvrService::read(folder);
    if (!document)
        return std::nullopt;
    const Json* map = mapObject(*document);
    if (!map)
        return std::nullopt;
    return TourMap::fromJson(*map, KvrService::fileName);
}

void TourMapService::setImage(const std::filesystem::path& folder, const std::string& imagePath)
{
    ProjectStore::update(folder, [&](std::optional<Json>& current) {
        if (!current)
            current = KvrService::defaultKvr();
        Json& document = *current;
        if (Json* map = mapObject(document)) {
            (*map)["image"] = imagePath;
        } else {
            // A new map starts with these defaults. An existing map keeps its scale, anchor and
            // hotspots and only gets the new image.
            Json created = Json::object();
            created["image"] = imagePath;
            created["scale"] = 0.75;
            created["anchor"] = "center";
            created["hotspots"] = Json::array();
            document[tourMapKey] = std::move(created);
        }
        return true;
    });
}

void TourMapService::saveHotspots(const std::filesystem::path& folder,
                                  const std::vector<TourMapHotspot>& hotspots)
{
    ProjectStore::update(folder, [&](std::optional<Json>& document) {
        // Without a file or a map there is nothing to attach pins to, so nothing is written.
        if (!document)
            return false;
        Json* map = mapObject(*document);
        if (!map)
            return false;
        Json pins = Json::array();
        for (const auto& pin : hotspots)
            pins.push_back(pin.toJson());
        (*map)["hotspots"] = std::move(pins);
        return true;
    });
}

void TourMapService::remove(const std::filesystem::path& folder)
{
    ProjectStore::update(folder, [&](std::optional<Json>& document) {
        // With no file, nothing is written. Otherwise the member is overwritten with an empty
        // string rather than erased; read then returns nothing, and setImage builds a fresh map.
        if (!document)
            return false;
        (*document)[tourMapKey] = "";
        return true;
    });
}

} // namespace kivra
