#pragma once
#include "core/models/hotspot_action.h"
#include "core/models/vec3.h"
#include "core/util/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivra {

// One clickable marker on a panorama, as stored in a panorama entry's "hotspots".
struct Hotspot {
    static constexpr const char* defaultTitle = "Untitled";
    static constexpr const char* defaultIcon = "default.png";
    static constexpr Vec3 defaultPosition{0, 0, -400};

    std::string hotspotId;
    std::string title = defaultTitle;
    Vec3 position = defaultPosition;
    // File name inside the project's "images" folder.
    std::string icon = defaultIcon;
    // The stored action list as it is, elements of any kind; see typedActions().
    Json actions = Json::array();
    std::optional<std::string> url;
    std::optional<std::string> js;

    // A field left empty is not changed. To clear url or js pass an empty
    // inner optional: {.url = std::optional<std::string>{}}.
    struct Changes {
        std::optional<std::string> hotspotId = std::nullopt;
        std::optional<std::string> title = std::nullopt;
        std::optional<Vec3> position = std::nullopt;
        std::optional<std::string> icon = std::nullopt;
        std::optional<Json> actions = std::nullopt;
        std::optional<std::optional<std::string>> url = std::nullopt;
        std::optional<std::optional<std::string>> js = std::nullopt;
    };

    // Missing or null members take the defaults above, and so does a position
    // text that does not parse; a member of another JSON kind throws
    // kivra::Error naming `fileLabel`.
    static Hotspot fromJson(const Json& json, std::string_view fileLabel = "KVRProject.kvr");
    // "hotspotid", "title", "position", "icon", "actions", then "url" and "js"
    // only when present and non-empty.
    Json toJson() const;
    Hotspot copyWith(const Changes& changes) const;

    // The elements of `actions` that are objects, read as actions, in order.
    std::vector<HotspotAction> typedActions() const;
    // Typed actions plus one for a non-empty url and one for a non-empty js.
    int totalActionCount() const;

    bool operator==(const Hotspot&) const = default;
};

} // namespace kivra
