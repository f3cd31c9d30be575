#pragma once
#include "core/util/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace kivra {

// The view a panorama opens at, stored in its entry as
// "startview": {"yaw": Y, "pitch": P, "fov": F} in degrees. Yaw and pitch are in
// the frame of hotspot positions: PanoramaMath::directionFromYawPitch(Y·π/180,
// P·π/180) is the centre of the view; F is the vertical field of view.
struct StartView {
    static constexpr double minFov = 30;
    static constexpr double maxFov = 100;
    static constexpr double defaultFov = 75;

    double yaw = 0;
    double pitch = 0;
    double fov = defaultFov;

    // Yaw brought into (-180, 180], pitch into [-90, 90], fov into [minFov, maxFov];
    // every value rounded to one decimal, as the tour's links write it.
    StartView normalised() const;

    // The entry's "startview", or nothing when absent or null. A "startview" that
    // is not an object, or a member of it that is not a number, throws kivra::Error
    // naming `fileLabel`; missing members take 0, 0 and the default fov.
    static std::optional<StartView> fromPanorama(const Json& entry, std::string_view fileLabel = "KVRProject.kvr");
    // {"yaw", "pitch", "fov"} of the normalised view.
    Json toJson() const;

    bool operator==(const StartView&) const = default;
};

// The name visitors see for a panorama: its "title", or the file name without its
// extension when the title is absent, null or blank.
std::string panoramaTitle(const Json& entry, std::string_view fileLabel = "KVRProject.kvr");

// Tour-wide viewing settings from the project's "settings" object:
//   "autorotate": {"speed": S, "idle": T}   degrees per second (0 or missing: off),
//                                           resuming T seconds after the last interaction
//   "hotspotlabels": "hover" | "always"      missing (or anything else): "hover"
struct TourViewSettings {
    enum class Labels { hover, always };
    static constexpr double defaultIdle = 5;
    static constexpr double maxSpeed = 360;
    static constexpr double maxIdle = 3600;

    double autorotateSpeed = 0;
    double autorotateIdle = defaultIdle;
    Labels hotspotLabels = Labels::hover;

    // Wrong kinds throw kivra::Error naming `fileLabel`; numbers out of range are
    // clamped (speed to [-360, 360], idle to [0, 3600]).
    static TourViewSettings fromSettings(const Json& settings, std::string_view fileLabel = "KVRProject.kvr");
    // Writes "autorotate" (removed when the speed is 0) and "hotspotlabels" into
    // `settings`, keeping every other member and the place of the ones present.
    void applyTo(Json& settings) const;

    static std::string_view labelsText(Labels labels);

    bool operator==(const TourViewSettings&) const = default;
};

} // namespace kivra
