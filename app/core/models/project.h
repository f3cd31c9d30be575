#pragma once
// The whole project as read-only records: what every screen, the tour
// builder, the export and `kivra check` read. One function makes it from one
// decoded project document (Project::fromJson); KvrService::load reads the
// project file into it. The records are values: changing the project goes
// through the store's transactions (KvrService, Scene3DService,
// TourMapService), which change only their own members on a fresh read and
// keep every member they do not know, in its place.
#include "core/models/hotspot.h"
#include "core/models/scene_3d.h"
#include "core/models/tour_map.h"
#include "core/models/tour_view.h"
#include "core/util/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivra {

// The project file's name, for error texts that name the file.
inline constexpr const char* projectFileLabel = "KVRProject.kvr";

// How a member of the wrong kind is met when a document is read.
enum class ProjectReading {
    // The first one is an error naming the file and the member: for the tour
    // builder, the export and `kivra check`, which must not make a tour of a
    // damaged project, and for forms that write back what they show.
    strict,
    // Whatever can be read is, the rest takes its default: a panorama entry
    // whose file name is not text is left out, a title or start view of the
    // wrong kind counts as absent, hotspots that cannot be read leave their
    // entry's list empty with the reason in Panorama::hotspotsProblem, and a
    // 3D scene or a tour map that cannot be read is left out. For the screens
    // that show a damaged project so its other parts can still be edited.
    // The first problem with the tour's own details (its title, its settings,
    // the panorama list and its file names) is kept in Project::detailsProblem.
    lenient,
};

// Tour-wide settings ("settings").
struct ProjectSettings {
    static constexpr const char* defaultLoadingText = "Loading...";

    std::string description;
    // As stored; nothing when the member is absent or null (the tour then
    // shows defaultLoadingText, see loadingTextShown()).
    std::optional<std::string> loadingText = std::string(defaultLoadingText);
    // The main panorama's file name; "" when there is none.
    std::string firstPanorama;
    TourViewSettings view;

    struct Changes {
        std::optional<std::string> description{};
        std::optional<std::string> loadingText{};
        std::optional<std::string> firstPanorama{};
        std::optional<TourViewSettings> view{};
    };

    // Absent or null members take the defaults above; a member of another
    // kind throws kivra::Error naming `fileLabel`.
    static ProjectSettings fromJson(const Json& settings, std::string_view fileLabel = projectFileLabel);
    // "description", "loadingtext" (when present), "firstpanorama", then the
    // view settings that differ from what a missing member means.
    Json toJson() const;
    ProjectSettings copyWith(const Changes& changes) const;

    // The text visitors see while the tour loads.
    std::string loadingTextShown() const { return loadingText.value_or(defaultLoadingText); }

    bool operator==(const ProjectSettings&) const = default;
};

// One entry of the panorama list ("panoramas").
struct Panorama {
    std::string file;                  // the file in the project's panoramas folder
    std::optional<std::string> title;  // as stored; see displayTitle()
    std::optional<StartView> startView;
    // The yaw (degrees, in the frame of hotspot positions and start views) that
    // points up on the tour map, in (-180, 180] with one decimal; nothing when
    // the user has not set it (the map then shows no view cone).
    std::optional<double> north;
    std::vector<Hotspot> hotspots;     // the entry's hotspots that are objects, in order
    // Lenient reading only: why the hotspots could not be read ("" when they
    // could); `hotspots` is then empty.
    std::string hotspotsProblem;

    struct Changes {
        std::optional<std::string> file{};
        std::optional<std::optional<std::string>> title{};
        std::optional<std::optional<StartView>> startView{};
        std::optional<std::vector<Hotspot>> hotspots{};
        std::optional<std::optional<double>> north{};
    };

    // A north as stored: the yaw brought into (-180, 180] and rounded to one
    // decimal, as start views are.
    static double normalisedNorth(double yaw);
    // The entry's "north", or nothing when absent or null; a value that is not
    // a number throws kivra::Error naming `fileLabel`.
    static std::optional<double> northOf(const Json& entry, std::string_view fileLabel = projectFileLabel);

    static Panorama fromJson(const Json& entry, std::string_view fileLabel = projectFileLabel,
                             ProjectReading reading = ProjectReading::strict);
    // "panofile", "hotspots", then "title", "startview" and "north" when set.
    Json toJson() const;
    Panorama copyWith(const Changes& changes) const;

    // The name visitors see: the title, or the file name without its extension
    // when the title is absent or blank.
    std::string displayTitle() const;
    // The first hotspot with that id, or nullptr.
    const Hotspot* hotspot(std::string_view hotspotId) const;

    bool operator==(const Panorama&) const = default;
};

struct Project {
    std::string title;
    ProjectSettings settings;
    // The list as stored: entries that are objects, in order, including ones
    // with an empty file name or a file listed twice (readers decide).
    std::vector<Panorama> panoramas;
    // Nothing when "tourmap" is not an object (a project without a map).
    std::optional<TourMap> tourMap;
    std::vector<Scene3D> scenes;
    // The 3D scene list exactly as stored (members the records do not know
    // included): the tour hands the scenes to its player in this form. A copy
    // with new `scenes` holds those scenes' own form here.
    Json storedScenes = Json::array();
    // Lenient reading only: the error a strict reading of the title, the
    // settings or the panorama list's file names gives; "" when there is none.
    std::string detailsProblem;

    struct Changes {
        std::optional<std::string> title{};
        std::optional<ProjectSettings> settings{};
        std::optional<std::vector<Panorama>> panoramas{};
        std::optional<std::optional<TourMap>> tourMap{};
        std::optional<std::vector<Scene3D>> scenes{};
    };

    // Reads a whole project document. A member of the wrong kind throws
    // kivra::Error naming `fileLabel` and the member; list elements that are
    // not objects are skipped.
    static Project fromJson(const Json& document, std::string_view fileLabel = projectFileLabel,
                            ProjectReading reading = ProjectReading::strict);
    // The document's title alone, checked as fromJson checks it: a quick look
    // at a project that its other members do not hold up.
    static std::string titleOf(const Json& document, std::string_view fileLabel = projectFileLabel);
    // The document in the project file's member order: "title", "panoramas",
    // "threedeescenes", "tourmap" ("" without a map), "settings".
    Json toJson() const;
    Project copyWith(const Changes& changes) const;

    // The first entry of that file, or nullptr.
    const Panorama* panorama(std::string_view file) const;
    // The first hotspot with that id in any entry of that file, or nullptr.
    const Hotspot* hotspot(std::string_view file, std::string_view hotspotId) const;
    // The distinct non-empty panorama file names, in list order.
    std::vector<std::string> panoramaFiles() const;
    // The first scene with that id, or nullptr.
    const Scene3D* scene(std::string_view id) const;
    // The stored scenes that are objects with an id, keyed by it (an id that
    // is not text by its JSON text; a later scene of the same id wins), each
    // exactly as stored: what the tour's player looks scenes up in.
    static Json storedScenesById(const Json& storedScenes);
    // The id and name of each stored scene that has a text id, in order, however
    // damaged its other members are (a name that is not text reads "Untitled
    // Scene"): what actions can name and choosers offer.
    static std::vector<std::pair<std::string, std::string>> storedSceneNames(const Json& storedScenes);

    bool operator==(const Project&) const = default;
};

} // namespace kivra
