#pragma once
#include "core/util/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivra {

// One pin on the tour map. Positions are percent of the map image (0 at the
// left/top edge, 100 at the right/bottom), so the pin lands on the same spot at
// any display size.
struct TourMapHotspot {
    std::string image; // the pin's picture, "images/<file>"
    double posX = 0;
    double posY = 0;
    std::string destpano;         // panorama file the pin leads to; "" for none
    Json actions = Json::array(); // carried along as read
    // The name visitors see, as stored; see shownName().
    std::optional<std::string> name;
    // The members this record does not know, as read, and the names of all
    // members in the order read (to write those back in their place; not part
    // of equality).
    Json otherMembers = Json::object();
    std::vector<std::string> memberOrder;

    struct Changes {
        std::optional<std::string> image{};
        std::optional<double> posX{};
        std::optional<double> posY{};
        std::optional<std::string> destpano{};
        std::optional<std::optional<std::string>> name{};
    };

    // Absent or null members take their defaults; a member of another kind is
    // an error naming `fileLabel`.
    static TourMapHotspot fromJson(const Json& json, std::string_view fileLabel = "KVRProject.kvr");
    // Keys "image", "posX", "posY", "actions", "destpano", then "name" when
    // set; positions rounded to 3 decimals. The members this record does not
    // know are kept, each after the known member it followed when read.
    Json toJson() const;
    TourMapHotspot copyWith(const Changes& changes) const;

    // The name visitors see: the pin's name when set and not blank, else
    // `destinationTitle` when not blank, else "Pin <number>" (1-based).
    std::string shownName(std::string_view destinationTitle, std::size_t number) const;

    bool operator==(const TourMapHotspot& other) const;
};

// The tour's map: a background image with pins.
struct TourMap {
    std::string image;              // "images/<file>"
    double scale = 0.75;            // share of the viewer's window; clamped when the tour is built
    std::string anchor = "topleft"; // "center": a pin's centre marks its point; otherwise its top-left corner
    std::vector<TourMapHotspot> hotspots;

    struct Changes {
        std::optional<std::vector<TourMapHotspot>> hotspots{};
    };

    // Elements of "hotspots" that are not objects are skipped.
    static TourMap fromJson(const Json& json, std::string_view fileLabel = "KVRProject.kvr");
    // Keys "image", "scale", "anchor", "hotspots".
    Json toJson() const;
    TourMap copyWith(const Changes& changes) const;

    bool operator==(const TourMap&) const = default;
};

} // namespace kivra
