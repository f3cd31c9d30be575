/*
 * Converts hotspots between their JSON entry and the Hotspot struct, and derives their action
 * lists. fromJson fills each field through the json access helpers, toJson writes the fields back,
 * and copyWith overlays only the fields a Changes sets. The actions are kept as raw JSON, so
 * elements that are not objects survive a read and a write unchanged; typedActions and
 * totalActionCount interpret them on demand.
 */
#include "core/models/hotspot.h"

#include "core/models/panorama_math.h"
#include "core/util/json_access.h"

namespace kivra {

Hotspot Hotspot::fromJson(const Json& json, std::string_view fileLabel)
{
    if (!json.is_object())
        json::throwTypeError(fileLabel, "hotspots", "a list of objects", json);
    Hotspot hotspot;
    hotspot.hotspotId = json::optionalString(json, "hotspotid", fileLabel);
    hotspot.title = json::optionalString(json, "title", fileLabel, defaultTitle);
    if (auto text = json::maybeString(json, "position", fileLabel))
        hotspot.position = PanoramaMath::positionFromString(*text).value_or(defaultPosition);
    hotspot.icon = json::optionalString(json, "icon", fileLabel, defaultIcon);
    hotspot.actions = json::optionalArray(json, "actions", fileLabel);
    hotspot.url = json::maybeString(json, "url", fileLabel);
    hotspot.js = json::maybeString(json, "js", fileLabel);
    return hotspot;
}

Json Hotspot::toJson() const
{
    Json json = Json::object();
    json["hotspotid"] = hotspotId;
    json["title"] = title;
    json["position"] = PanoramaMath::positionToString(position);
    json["icon"] = icon;
    // copyWith can set actions to any JSON; anything but a list is written as an empty one.
    json["actions"] = actions.is_array() ? actions : Json::array();
    if (url && !url->empty())
        json["url"] = *url;
    if (js && !js->empty())
        json["js"] = *js;
    return json;
}

Hotspot Hotspot::copyWith(const Changes& changes) const
{
    Hotspot copy = *this;
    if (changes.hotspotId)
        copy.hotspotId = *changes.hotspotId;
    if (changes.title)
        copy.title = *changes.title;
    if (changes.position)
        copy.position = *changes.position;
    if (changes.icon)
        copy.icon = *changes.icon;
    if (changes.actions)
        copy.actions = *changes.actions;
    if (changes.url)
        copy.url = *changes.url;
    if (changes.js)
        copy.js = *changes.js;
    return copy;
}

std::vector<HotspotAction> Hotspot::typedActions() const
{
    std::vector<HotspotAction> result;
    if (!actions.is_array())
        return result;
    for (const Json& element : actions)
        if (element.is_object())
            result.push_back(HotspotAction::fromJson(element));
    return result;
}

int Hotspot::totalActionCount() const
{
    // Two object actions and a url give 3; an empty url or js string adds nothing.
    int count = static_cast<int>(typedActions().size());
    if (url && !url->empty())
        ++count;
    if (js && !js->empty())
        ++count;
    return count;
}

} // namespace kivra
