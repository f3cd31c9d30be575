#pragma once
#include "core/util/json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kivra {

// What a click on a hotspot or a 3D object does. The code is the number stored
// in the project file; the order of the members is the order every screen
// lists them in.
class HotspotActionType {
  public:
    enum Value : int {
        openPanorama = 0,
        showImage = 1,
        playVideo = 2,
        playAudio = 3,
        openPdf = 4,
        open3DScene = 5,
        openUrl = 6,
        executeJs = 7,
    };

    constexpr HotspotActionType() = default;
    constexpr HotspotActionType(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // All eight members in their listing order.
    static constexpr std::array<HotspotActionType, 8> values()
    {
        return {openPanorama, showImage, playVideo, playAudio, openPdf, open3DScene, openUrl, executeJs};
    }
    // The member stored as `code`, or nothing for any other number.
    static std::optional<HotspotActionType> fromCode(long long code);

    constexpr int code() const { return static_cast<int>(m_value); }
    // "Open Panorama", "Show Image", "Play a Video", …
    std::string_view label() const;
    // The stored target for a media file name, a 3D scene id, a URL or a script:
    // hall.jpg → "hall.jpg" / "images/hall.jpg" / "videos/…" / "audios/…" /
    // "pdf/…"; a scene id → "3dscene:<id>"; a URL or script unchanged.
    std::string targetFor(std::string_view nameOrText) const;
    // The media sub-folder the target lives in ("panoramas", "images", "videos",
    // "audios", "pdf"), or nothing for scenes, URLs and scripts.
    std::optional<std::string_view> mediaFolder() const;

  private:
    Value m_value = openPanorama;
};

// One action of a hotspot: {"type": code, "target": text}.
struct HotspotAction {
    HotspotActionType type = HotspotActionType::openPanorama;
    std::string target;

    struct Changes {
        std::optional<HotspotActionType> type = std::nullopt;
        std::optional<std::string> target = std::nullopt;
    };

    // An unknown, missing or unreadable "type" reads as openPanorama; a "type"
    // given as text ("2") is read as its number. "target" must be text or absent.
    static HotspotAction fromJson(const Json& json, std::string_view fileLabel = "KVRProject.kvr");
    Json toJson() const;
    HotspotAction copyWith(const Changes& changes) const;
    // What a list shows: the scene id for open3DScene, otherwise the part after
    // the last "/".
    std::string displayTarget() const;

    bool operator==(const HotspotAction&) const = default;
};

} // namespace kivra
