#pragma once
#include "core/models/tour_map.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivra {

// The "tourmap" member of the project file: "" (or any value that is not an
// object) when the project has no map, otherwise the map object. Each
// operation reads the whole file and writes it back whole, keeping every
// member it does not touch.
class TourMapService {
  public:
    // The map, or nothing when there is no project file or no map.
    static std::optional<TourMap> read(const std::filesystem::path& folder);
    // Sets the map image, keeping scale, anchor and pins of an existing map;
    // creates the map (and, if needed, the project file) otherwise.
    static void setImage(const std::filesystem::path& folder, const std::string& imagePath);
    // Replaces the map's pins; does nothing when there is no map.
    static void saveHotspots(const std::filesystem::path& folder,
                             const std::vector<TourMapHotspot>& hotspots);
    // Sets "tourmap" back to "" (the image files stay in the images folder).
    static void remove(const std::filesystem::path& folder);
};

} // namespace kivra
