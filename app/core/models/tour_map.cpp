#include "core/models/tour_map.h"

#include "core/util/decimal_round.h"
#include "core/util/json_access.h"

namespace kivra {

TourMapHotspot TourMapHotspot::fromJson(const Json& json, std::string_view fileLabel)
{
    TourMapHotspot pin;
    pin.image = json::optionalString(json, "image", fileLabel);
    pin.posX = json::optionalNumber(json, "posX", fileLabel);
    pin.posY = json::optionalNumber(json, "posY", fileLabel);
    pin.destpano = json::optionalString(json, "destpano", fileLabel);
    pin.actions = json::optionalArray(json, "actions", fileLabel);
    return pin;
}

Json TourMapHotspot::toJson() const
{
    Json json = Json::object();
    json["image"] = image;
    json["posX"] = roundToDecimals(posX, 3);
    json["posY"] = roundToDecimals(posY, 3);
    json["actions"] = actions.is_array() ? actions : Json::array();
    json["destpano"] = destpano;
    return json;
}

TourMapHotspot TourMapHotspot::copyWith(const Changes& changes) const
{
    TourMapHotspot pin = *this;
    if (changes.image)
        pin.image = *changes.image;
    if (changes.posX)
        pin.posX = *changes.posX;
    if (changes.posY)
        pin.posY = *changes.posY;
    if (changes.destpano)
        pin.destpano = *changes.destpano;
    return pin;
}

TourMap TourMap::fromJson(const Json& json, std::string_view fileLabel)
{
    const std::string label = std::string(fileLabel) + ": tour map";
    TourMap map;
    map.image = json::optionalString(json, "image", label);
    map.scale = json::optionalNumber(json, "scale", label, 0.75);
    map.anchor = json::optionalString(json, "anchor", label, "topleft");
    const Json& pins = json::arrayView(json, "hotspots", label);
    for (std::size_t i = 0; i < pins.size(); ++i) {
        if (pins[i].is_object())
            map.hotspots.push_back(
                TourMapHotspot::fromJson(pins[i], label + ", pin " + std::to_string(i + 1)));
    }
    return map;
}

Json TourMap::toJson() const
{
    Json json = Json::object();
    json["image"] = image;
    json["scale"] = scale;
    json["anchor"] = anchor;
    Json pins = Json::array();
    for (const auto& pin : hotspots)
        pins.push_back(pin.toJson());
    json["hotspots"] = std::move(pins);
    return json;
}

TourMap TourMap::copyWith(const Changes& changes) const
{
    TourMap map = *this;
    if (changes.hotspots)
        map.hotspots = *changes.hotspots;
    return map;
}

} // namespace kivra
