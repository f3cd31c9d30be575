/*
 * Reads and writes a panorama's start view and the tour-wide viewing settings, forcing values into
 * range on the way. StartView::normalised is the one place that wraps, clamps and rounds;
 * fromPanorama applies it after reading and toJson applies it again before writing, so a view set
 * in code is stored normalised too. TourViewSettings edits an existing settings object instead of
 * building a new one.
 */
#include "core/models/tour_view.h"

#include "core/models/project.h"
#include "core/util/decimal_round.h"
#include "core/util/json_access.h"

#include <algorithm>
#include <cmath>

namespace kivra {
namespace {

// NaN and infinities take the fallback, so fmod and clamp only see finite numbers.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

} // namespace

StartView StartView::normalised() const
{
    StartView v;
    // fmod keeps the sign: 540 gives 180, which stays, and -190 gives -190, which becomes 170;
    // exactly -180 becomes 180.
    double y = std::fmod(finiteOr(yaw, 0), 360.0);
    if (y <= -180)
        y += 360;
    else if (y > 180)
        y -= 360;
    v.yaw = roundToDecimals(y, 1);
    // Rounding can land on -180 again, as -179.96 does, so this maps it to 180.
    if (v.yaw <= -180)
        v.yaw = 180;
    // Pitch is clamped, not wrapped: 120 becomes 90.
    v.pitch = roundToDecimals(std::clamp(finiteOr(pitch, 0), -90.0, 90.0), 1);
    v.fov = roundToDecimals(std::clamp(finiteOr(fov, defaultFov), minFov, maxFov), 1);
    if (v.yaw == 0)
        v.yaw = 0; // no "-0.0" in the file
    // fov needs no such step, being clamped to at least 30.
    if (v.pitch == 0)
        v.pitch = 0;
    return v;
}

std::optional<StartView> StartView::fromPanorama(const Json& entry, std::string_view fileLabel)
{
    const Json* view = json::member(entry, "startview");
    if (!view)
        return std::nullopt;
    if (!view->is_object())
        json::throwTypeError(fileLabel, "startview", "an object", *view);
    StartView v;
    v.yaw = json::optionalNumber(*view, "yaw", fileLabel, 0);
    v.pitch = json::optionalNumber(*view, "pitch", fileLabel, 0);
    v.fov = json::optionalNumber(*view, "fov", fileLabel, defaultFov);
    return v.normalised();
}

Json StartView::toJson() const
{
    const StartView v = normalised();
    Json out = Json::object();
    out["yaw"] = v.yaw;
    out["pitch"] = v.pitch;
    out["fov"] = v.fov;
    return out;
}

std::string panoramaTitle(const Json& entry, std::string_view fileLabel)
{
    Panorama panorama;
    panorama.file = json::optionalString(entry, "panofile", fileLabel);
    panorama.title = json::maybeString(entry, "title", fileLabel);
    return panorama.displayTitle();
}

TourViewSettings TourViewSettings::fromSettings(const Json& settings, std::string_view fileLabel)
{
    TourViewSettings s;
    // Without autorotate the speed stays 0, which is off, and idle keeps its default.
    if (const Json* autorotate = json::member(settings, "autorotate")) {
        if (!autorotate->is_object())
            json::throwTypeError(fileLabel, "autorotate", "an object", *autorotate);
        s.autorotateSpeed =
            std::clamp(finiteOr(json::optionalNumber(*autorotate, "speed", fileLabel, 0), 0), -maxSpeed, maxSpeed);
        s.autorotateIdle = std::clamp(finiteOr(json::optionalNumber(*autorotate, "idle", fileLabel, defaultIdle),
                                               defaultIdle),
                                      0.0, maxIdle);
    }
    // Only the exact text "always" turns labels on; "Always" or any other value reads as hover.
    if (json::optionalString(settings, "hotspotlabels", fileLabel, "hover") == "always")
        s.hotspotLabels = Labels::always;
    return s;
}

void TourViewSettings::applyTo(Json& settings) const
{
    // Idle is not stored while autorotation is off, so a speed of 0 followed by a read gives idle
    // 5 again.
    if (autorotateSpeed == 0) {
        settings.erase("autorotate");
    } else {
        Json autorotate = Json::object();
        autorotate["speed"] = roundToDecimals(std::clamp(autorotateSpeed, -maxSpeed, maxSpeed), 1);
        autorotate["idle"] = roundToDecimals(std::clamp(autorotateIdle, 0.0, maxIdle), 1);
        settings["autorotate"] = std::move(autorotate);
    }
    // Written even for hover, so the key appears in settings after the first apply.
    settings["hotspotlabels"] = std::string(labelsText(hotspotLabels));
}

std::string_view TourViewSettings::labelsText(Labels labels)
{
    return labels == Labels::always ? "always" : "hover";
}

} // namespace kivra
