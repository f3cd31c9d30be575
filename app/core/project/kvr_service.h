#pragma once
#include "core/models/hotspot_action.h"
#include "core/models/project.h"
#include "core/models/tour_view.h"
#include "core/project/project_file.h"
#include "core/util/json.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kivra {

// What a save of the tour's details changes of the view
// (KvrService::setTourDetails): a field left empty is not touched.
struct TourViewEdits {
    std::optional<double> autorotateSpeed{}; // stored with autorotateIdle
    double autorotateIdle = TourViewSettings::defaultIdle;
    std::optional<TourViewSettings::Labels> hotspotLabels{};
};

// The project file KVRProject.kvr: the one store of a tour project. No document
// is kept between calls; every operation reads the whole file and, when it
// changes something, writes the whole file back.
class KvrService {
  public:
    static constexpr const char* fileName = ProjectFile::fileName;

    static std::filesystem::path pathFor(const std::filesystem::path& folder);
    // The decoded document, or nothing when the file is missing or blank, as
    // ProjectFile::read gives it; the first read of a project also clears it of
    // the scratch files of ended writers.
    static std::optional<Json> read(const std::filesystem::path& folder);
    // The project as records, or nothing when the file is missing or blank.
    // Errors as read gives them; members of the wrong kind are met as
    // `reading` says (strict: errors naming the file and the member).
    static std::optional<Project> load(const std::filesystem::path& folder,
                                       ProjectReading reading = ProjectReading::strict);
    // Rewrites the whole file in its two-space text form, atomically.
    static void write(const std::filesystem::path& folder, const Json& document);
    // The document used in place of a missing or blank file when adding content.
    static Json defaultKvr();

    // --- panoramas: entries are matched by their exact "panofile" ---------------
    // The main panorama's file name, or "" when there is none.
    static std::string getFirstPanorama(const std::filesystem::path& folder);
    // Makes a listed panorama the main one; an unlisted name or a missing file
    // changes nothing.
    static void setFirstPanorama(const std::filesystem::path& folder, const std::string& panofile);
    // Lists a panorama (creating the file when missing); the first one added to
    // a project without a main panorama becomes the main panorama. A name that
    // is already listed changes nothing.
    static void addPanorama(const std::filesystem::path& folder, const std::string& panofile);
    // Makes a listed panorama the main one when the main one is still the tour
    // template's test panorama and no panorama but those two is listed: a
    // new project's first own panorama takes over from the placeholder.
    // Returns whether it did; otherwise the file is left alone.
    static bool takeMainFromTemplatePanorama(const std::filesystem::path& folder, const std::string& panofile);
    // Drops a panorama's entry with its hotspots. The main panorama is never
    // removed: asking for it changes nothing.
    static void removePanorama(const std::filesystem::path& folder, const std::string& panofile);

    // --- what visitors see: start views, titles, viewing settings ---------------
    // A missing file or an unlisted panorama changes nothing; each returns whether
    // the file changed.
    // Stores the panorama's start view (normalised); nothing clears it.
    static bool setStartView(const std::filesystem::path& folder, const std::string& panofile,
                             const std::optional<StartView>& view);
    // Stores the panorama's north (the yaw that points up on the tour map),
    // normalised as start views are; nothing removes "north".
    static bool setNorth(const std::filesystem::path& folder, const std::string& panofile,
                         const std::optional<double>& north);
    // Stores the title trimmed; a blank title removes "title" (the file name shows).
    static bool setPanoramaTitle(const std::filesystem::path& folder, const std::string& panofile,
                                 const std::string& title);
    // Writes the autorotate and hotspot-label members of "settings", nothing else.
    static bool setViewSettings(const std::filesystem::path& folder, const TourViewSettings& settings);

    // The tour's details in one transaction: the title, the description and
    // the loading text as given, the main panorama when one is given, and the
    // view edits. An autorotate speed keeps the other members of "autorotate";
    // a speed of 0 without any removes it (off either way). Every other member
    // stays. A missing or blank file is an error and nothing is written.
    static bool setTourDetails(const std::filesystem::path& folder, const std::string& title,
                               const std::string& description, const std::string& loadingText,
                               const std::optional<std::string>& mainPanorama, const TourViewEdits& view = {});

    // --- hotspots: a missing file, panorama or hotspot changes nothing ----------
    // Adds a hotspot (creating the file and the panorama entry when missing) and
    // returns the new entry.
    static Json addHotspot(const std::filesystem::path& folder, const std::string& panofile,
                           const std::string& positionText, const std::string& title);
    static void updateHotspotPosition(const std::filesystem::path& folder, const std::string& panofile,
                                      const std::string& hotspotId, const std::string& positionText);
    // An empty title is stored as "Untitled"; otherwise the title as given.
    static void updateHotspotTitle(const std::filesystem::path& folder, const std::string& panofile,
                                   const std::string& hotspotId, const std::string& title);
    // An empty name is stored as "default.png".
    static void updateHotspotIcon(const std::filesystem::path& folder, const std::string& panofile,
                                  const std::string& hotspotId, const std::string& icon);
    // Removes every hotspot with that id from the first entry of the panorama;
    // rewrites the file even when nothing matched.
    static void removeHotspot(const std::filesystem::path& folder, const std::string& panofile,
                              const std::string& hotspotId);
    static void addHotspotAction(const std::filesystem::path& folder, const std::string& panofile,
                                 const std::string& hotspotId, const std::string& target,
                                 HotspotActionType type);
    // An index outside the action list changes nothing.
    static void removeHotspotAction(const std::filesystem::path& folder, const std::string& panofile,
                                    const std::string& hotspotId, long long index);
    // Stores the URL trimmed; a blank URL removes "url".
    static void setHotspotUrl(const std::filesystem::path& folder, const std::string& panofile,
                              const std::string& hotspotId, const std::string& url);
    // Stores the script exactly as given; a blank script removes "js".
    static void setHotspotJs(const std::filesystem::path& folder, const std::string& panofile,
                             const std::string& hotspotId, const std::string& js);

  private:
    // The entry of that panorama in `document`, appended (in memory only) when missing.
    static Json& findOrCreatePanorama(Json& document, const std::string& panofile);
    // The first hotspot with that id in any entry of that panorama, or nullptr.
    static Json* findHotspot(Json& document, const std::string& panofile, const std::string& hotspotId);
    // Five random letters and digits.
    static std::string generateHotspotId();
    // Reads the document, changes the hotspot with `change` and writes it back;
    // does nothing when the file or the hotspot is missing.
    template <typename Change>
    static void updateHotspot(const std::filesystem::path& folder, const std::string& panofile,
                              const std::string& hotspotId, Change&& change);
};

} // namespace kivra
