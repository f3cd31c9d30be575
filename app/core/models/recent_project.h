#pragma once
#include "core/util/json.h"

#include <optional>
#include <string>

namespace kivra {

// The glyph shown on a recent project's tile: a code point of an icon font.
struct IconGlyph {
    int codePoint = 0;
    std::optional<std::string> fontFamily;

    bool operator==(const IconGlyph&) const = default;
};

// One entry of the recent-projects list on the welcome screen.
struct RecentProject {
    // The outlined cube ("view in AR") of the Material Icons font: every new entry's icon.
    static constexpr int cubeCodePoint = 0xe9fe;
    static constexpr const char* cubeFontFamily = "MaterialIcons";
    static constexpr const char* justNow = "Just now";
    static constexpr const char* virtualTour = "Virtual Tour";

    std::string name;
    std::string lastOpened;
    IconGlyph icon;
    std::string type = virtualTour;
    std::optional<std::string> path;

    static IconGlyph cubeIcon() { return {cubeCodePoint, std::string(cubeFontFamily)}; }

    // Reads one stored entry. Throws kivra::Error when "name" or "lastOpened" is not
    // text or "iconCodePoint" is not an integer; absent or null "iconFontFamily",
    // "type" and "path" are allowed ("type" then reads as "Virtual Tour").
    static RecentProject fromJson(const Json& json);
    // Members in the stored order: name, lastOpened, iconCodePoint, iconFontFamily, type, path.
    Json toJson() const;

    struct Changes {
        std::optional<std::string> name = {};
        std::optional<std::string> lastOpened = {};
        std::optional<IconGlyph> icon = {};
        std::optional<std::string> type = {};
        std::optional<std::optional<std::string>> path = {};
    };
    RecentProject copyWith(const Changes& changes) const;

    // Same project: both have a path and the paths are equal; otherwise equal names.
    bool sameProjectAs(const RecentProject& other) const;

    bool operator==(const RecentProject&) const = default;
};

} // namespace kivra
