/*
 * Converts the tour map and its pins between JSON and the TourMap and TourMapHotspot records. A
 * pin's fromJson reads the known members through the json access helpers, records every member
 * name in read order and keeps the unknown members aside; toJson walks that order to write each
 * unknown member back after the known member it followed. TourMap::fromJson labels each pin by its
 * place in the array for error messages, and each copyWith replaces only the fields a Changes
 * value carries.
 */
#include "core/models/tour_map.h"

#include "core/util/decimal_round.h"
#include "core/util/json_access.h"
#include "core/util/text.h"

#include <algorithm>
#include <array>

namespace kivra {
namespace {

// The members a pin knows, in the order a new pin is written.
constexpr std::array<std::string_view, 6> knownPinMembers{"image", "posX", "posY", "actions", "destpano", "name"};

bool isKnownPinMember(std::string_view key)
{
    return std::find(knownPinMembers.begin(), knownPinMembers.end(), key) != knownPinMembers.end();
}

} // namespace

TourMapHotspot TourMapHotspot::fromJson(const Json& json, std::string_view fileLabel)
{
    TourMapHotspot pin;
    pin.image = json::optionalString(json, "image", fileLabel);
    pin.posX = json::optionalNumber(json, "posX", fileLabel);
    pin.posY = json::optionalNumber(json, "posY", fileLabel);
    pin.destpano = json::optionalString(json, "destpano", fileLabel);
    pin.actions = json::optionalArray(json, "actions", fileLabel);
    pin.name = json::maybeString(json, "name", fileLabel);
    // Only an object has members to list; for anything else memberOrder and otherMembers stay
    // empty.
    if (json.is_object()) {
        for (const auto& [key, value] : json.items()) {
            // Known keys go into memberOrder as well, because toJson uses them as anchors for the
            // unknown ones.
            pin.memberOrder.push_back(key);
            if (!isKnownPinMember(key))
                pin.otherMembers[key] = value;
        }
    }
    return pin;
}

Json TourMapHotspot::toJson() const
{
    // The known members in their own order; each member this record does not
    // know stays after the known member it followed when read (or first).
    std::vector<std::vector<std::string>> after(knownPinMembers.size() + 1);
    std::size_t anchor = 0; // 0: before every known member; k + 1: after knownPinMembers[k]
    // Example: read order foo, image, bar, posY, baz puts foo in after[0], bar in after[1] and baz
    // in after[3], so the output runs foo, image, bar, posX, posY, baz, actions, destpano.
    for (const std::string& key : memberOrder) {
        const auto known = std::find(knownPinMembers.begin(), knownPinMembers.end(), key);
        if (known != knownPinMembers.end())
            anchor = static_cast<std::size_t>(known - knownPinMembers.begin()) + 1;
        else
            after[anchor].push_back(key);
    }
    // Names listed in memberOrder but no longer in otherMembers are skipped, so removing an
    // unknown member from otherMembers is enough to drop it.
    const auto writeOthers = [&](Json& json, const std::vector<std::string>& keys) {
        for (const std::string& key : keys)
            if (otherMembers.is_object() && otherMembers.contains(key))
                json[key] = otherMembers[key];
    };

    Json json = Json::object();
    writeOthers(json, after[0]);
    json["image"] = image;
    writeOthers(json, after[1]);
    // Rounded to three decimals, so 12.34567 percent is written as 12.346.
    json["posX"] = roundToDecimals(posX, 3);
    writeOthers(json, after[2]);
    json["posY"] = roundToDecimals(posY, 3);
    writeOthers(json, after[3]);
    json["actions"] = actions.is_array() ? actions : Json::array();
    writeOthers(json, after[4]);
    json["destpano"] = destpano;
    writeOthers(json, after[5]);
    // An unset name writes no key; an empty string is still written.
    if (name)
        json["name"] = *name;
    writeOthers(json, after[6]);
    // Members given to the record without a place: last.
    if (otherMembers.is_object())
        for (const auto& [key, value] : otherMembers.items())
            if (!json.contains(key))
                json[key] = value;
    return json;
}

std::string TourMapHotspot::shownName(std::string_view destinationTitle, std::size_t number) const
{
    if (name) {
        // The returned name is trimmed, so "  Lobby " is shown as "Lobby"; a name of only spaces
        // falls through to the destination title.
        std::string trimmed = trimText(*name);
        if (!trimmed.empty())
            return trimmed;
    }
    std::string title = trimText(destinationTitle);
    if (!title.empty())
        return title;
    return "Pin " + std::to_string(number);
}

bool TourMapHotspot::operator==(const TourMapHotspot& other) const
{
    // memberOrder is left out, so a pin that reads back its own toJson output, where unknown
    // members may sit in other places, still compares equal.
    return image == other.image && posX == other.posX && posY == other.posY && destpano == other.destpano &&
           actions == other.actions && name == other.name && otherMembers == other.otherMembers;
}

TourMapHotspot TourMapHotspot::copyWith(const Changes& changes) const
{
    // actions, otherMembers and memberOrder are copied unchanged; name is a nested optional, so a
    // change holding an empty inner value clears the name while an empty outer value keeps it.
    TourMapHotspot pin = *this;
    if (changes.image)
        pin.image = *changes.image;
    if (changes.posX)
        pin.posX = *changes.posX;
    if (changes.posY)
        pin.posY = *changes.posY;
    if (changes.destpano)
        pin.destpano = *changes.destpano;
    if (changes.name)
        pin.name = *changes.name;
    return pin;
}

TourMap TourMap::fromJson(const Json& json, std::string_view fileLabel)
{
    // Pin errors then read like "KVRProject.kvr: tour map, pin 2".
    const std::string label = std::string(fileLabel) + ": tour map";
    TourMap map;
    map.image = json::optionalString(json, "image", label);
    map.scale = json::optionalNumber(json, "scale", label, 0.75);
    map.anchor = json::optionalString(json, "anchor", label, "topleft");
    const Json& pins = json::arrayView(json, "hotspots", label);
    for (std::size_t i = 0; i < pins.size(); ++i) {
        // The pin number is the 1-based array position, counting skipped elements too, so it names
        // the element as it sits in the file.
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
