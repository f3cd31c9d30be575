#pragma once
#include "core/models/hotspot.h"
#include "core/models/hotspot_action.h"
#include "core/models/project.h"
#include "core/models/tour_view.h"
#include "core/publish/panorama_tiles.h"
#include "core/util/json.h"

#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivra {

struct TourBuildResult {
    // Labels of the page regions that were not found, in processing order.
    std::vector<std::string> skippedMarkers;
    // Set only when the build did not run at all (nothing was written).
    std::optional<std::string> error;
    // Links left out of the tour because they could run code or read the
    // visitor's files, one line each: hall.jpg, hotspot "Door": javascript:...
    std::vector<std::string> leftOutLinks;
    // Panoramas listed without a picture in the panorama list, with the reason.
    std::vector<std::string> previewErrors;
    // Panoramas that could not be cut into tiles ("panoramas/x.jpg: …"); the tour
    // shows them as one picture, as before.
    std::vector<std::string> tileErrors;
};

// What the tour's player needs beyond the generated code, per panorama in list
// order (one item per file name).
struct TourPanorama {
    std::string file;
    std::string title;
    std::optional<StartView> startView;
    std::optional<double> north;            // the yaw that points up on the tour map
    std::vector<std::string> hotspotTitles; // in the order their code is generated
    std::vector<std::string> leftOutLinks;  // hotspot "Door": javascript:...
};

// Regenerates the marked regions of a project's index.html from its project
// file: title, loading text, description, the start-up panorama, the hotspot
// code of every panorama, the tour's data for the player (tour map, panorama
// list, tiles) and the 3D scene data. The player's own code is not written into
// the page: the page loads it from lib/. Everything else on the page stays as it is.
class TourBuildService {
  public:
    static constexpr const char* missingPageError =
        "index.html not found in the project folder. Try re-creating the project, or check that panotemplate "
        "was extracted correctly when this project was first created.";
    static constexpr const char* missingProjectError = "The project file is missing or invalid.";

    // Throws kivra::Error for a page that is not UTF-8, a project-file member of
    // the wrong kind or a failed write; the page is untouched unless the write failed.
    // When the page's player shows tiles, panoramas wider than 4096 px are cut into
    // tile sets first (only those whose photo changed), reporting to `progress`;
    // tile sets no longer used are removed once the page is written. A progress
    // callback that returns false stops the build before the page is written.
    static TourBuildResult build(const std::filesystem::path& folder,
                                 const PanoramaTileService::Progress& progress = {});

    // The page after all seven regions were applied to `page` for `project`, each
    // region found as findPageRegion finds it (a region not found is named in
    // `skipped` and left as it is); the 3D scenes go in as stored
    // (Project::storedScenes), which the player reads as it is; `previews` maps panorama file
    // names to their list pictures; `panoramaTiles` (PanoramaTileService::pageData)
    // goes last in the tour data region ("/*customjs*/") when not empty.
    static std::string buildPage(std::string page, const Project& project,
                                 std::vector<std::string>& skipped,
                                 const std::map<std::string, std::string>& previews = {},
                                 const Json& panoramaTiles = Json::object());

    // The panoramas of the project as the tour lists them.
    static std::vector<TourPanorama> tourPanoramas(const Project& project);
    // "window.__kivraTourData = {...};\n": the panorama list (titles, start views,
    // previews, hotspot titles), the main panorama and the viewing settings, as
    // script-safe JSON. Written in the "/*customjs*/" region, after the tour map.
    static std::string generateTourDataJs(const Project& project,
                                          const std::map<std::string, std::string>& previews);

    // Points the start-up code at `firstPanorama`: its current panorama, its
    // texture load and its hotspot load.
    static std::string substituteInit(std::string_view content, std::string_view firstPanorama);

    // For HTML text and attribute values: & < > " and also * (so that no text can
    // form a region marker of the page).
    static std::string escapeHtml(std::string_view text);
    // For single-quoted JavaScript strings: the value stays the same and the
    // string can neither end early, break a line, close the page's script
    // element nor form a region marker.
    static std::string escapeJs(std::string_view text);
    // A hotspot's own script, placed as code: kept as written except that it can
    // neither close the page's script element nor form a region marker.
    static std::string guardScript(std::string_view script);

    // The hotspot code of every entry with a file name, in list order.
    static std::string generatePanoramasJs(const std::vector<Panorama>& panoramas);
    static std::string generateHotspotJs(const Hotspot& hotspot);
    static std::string generateActionJs(const HotspotAction& action);
    // "window.__kivraTourMapCfg = {…};\n", the tour map's configuration; "" without
    // a map or its picture.
    // Each pin carries the name visitors see (TourMapHotspot::shownName, its
    // destination's title taken from `panoramas`).
    static std::string generateTourMapJs(const std::optional<TourMap>& tourMap,
                                         const std::vector<Panorama>& panoramas = {});
    // "threeDScenes = {id: scene, …};" from the scene list as stored (objects
    // with an id; the last of an id wins).
    static std::string generateThreeDScenesJs(const Json& storedScenes);
    // "window.__kivraPanoramaTiles = {…};\n", or "" when there are no tile sets.
    static std::string generatePanoramaTilesJs(const Json& panoramaTiles);

    // Every region marker of the page, start and end.
    static const std::vector<std::string>& regionMarkers();

  private:
    // buildPage with the content of the hotspot code's region already written
    // (and the panorama list, when it is at hand).
    static std::string buildPageWith(std::string page, const Project& project, std::vector<std::string>& skipped,
                                     const std::map<std::string, std::string>& previews, const Json& panoramaTiles,
                                     std::initializer_list<std::string_view> panoramasJs,
                                     const std::vector<TourPanorama>* panoramas = nullptr);
    // The regions applied one after the other, each found again on the page as
    // the ones before it left it.
    static std::string buildPageStepwise(std::string page, const Project& project, std::vector<std::string>& skipped,
                                         const std::string& tourMapJs, const std::string& tilesJs,
                                         const std::string& scenesJs, const std::string& tourDataJs,
                                         const std::string& panoramasJs);
    static std::string tourDataJsOf(const Project& project, const std::vector<TourPanorama>& panoramas,
                                    const std::map<std::string, std::string>& previews);
};

} // namespace kivra
