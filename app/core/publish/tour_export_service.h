#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kivra {

// A file of the project that the built tour loads, named as the tour addresses
// it: relative to the project folder, "/"-separated ("images/door.png").
struct TourReference {
    std::string path;
    // Who refers to it, for the user: "icon of hotspot "Door" on hall.jpg".
    std::string usedBy;
    // Why it cannot be exported; empty for a present file.
    std::string problem;
};

struct ExportEntry {
    std::string path; // relative to the project folder, "/"-separated
    std::uintmax_t size = 0;
};

// What an export writes and what it leaves out.
struct ExportPlan {
    std::vector<ExportEntry> files;     // the tour: page, player scripts, referred media, tiles; by path
    std::vector<ExportEntry> leftOut;   // media files of the project that the tour does not use; by path
    std::vector<TourReference> missing; // referred to but not exportable (gone, outside the project)

    std::uintmax_t totalBytes() const;
    std::uintmax_t leftOutBytes() const;
};

// Turns a project into exactly the files a web host needs to serve its tour,
// in a folder or a ZIP archive, and finds the files the tour refers to that are
// missing.
class TourExportService {
  public:
    // Folders whose whole content belongs to the tour player (its scripts).
    static const std::vector<std::string>& playerFolders();

    // Every file the tour refers to (panoramas, hotspot icons and actions, the
    // tour map and its pins, 3D scene textures, skyboxes and actions, tiles
    // folders named in the built page), once per path, in the order first met.
    // Throws kivra::Error when the project file cannot be read.
    static std::vector<TourReference> references(const std::filesystem::path& folder);

    // The references that are missing or unsafe, each with its problem.
    static std::vector<TourReference> missingReferences(const std::filesystem::path& folder);

    // What an export of the project as it is now would write; builds nothing.
    static ExportPlan plan(const std::filesystem::path& folder);

    // True when the target names a ZIP archive (ends in ".zip", any case).
    static bool isZipTarget(const std::filesystem::path& target);

    // Throws kivra::Error with the reason when the export may not write to
    // `target`: inside the project, holding the project, a file where a folder
    // should go, a non-empty folder or an existing archive without `force`, and
    // never (even with `force`) the file-system root, the home folder or another
    // project.
    static void checkTarget(const std::filesystem::path& folder, const std::filesystem::path& target,
                            bool force);

    struct Options {
        bool force = false;
        // Called with the bytes written so far and in all; returning false
        // cancels the export (kivra::Error "Export cancelled.", target untouched).
        std::function<bool(std::uintmax_t done, std::uintmax_t total)> progress = {};
        // Called after the tour was built, before files are written.
        std::function<void()> built = {};
    };

    // Checks the target, builds the tour (upgrading an outdated page first),
    // then writes the plan's files into a new folder or archive beside the
    // target and only then puts it in the target's place, so a failed or
    // cancelled export leaves the target as it was. What killed exports to the
    // same target left beside it (their process is gone) is removed first.
    // Returns what was written.
    static ExportPlan exportTour(const std::filesystem::path& folder, const std::filesystem::path& target,
                                 const Options& options);

    // "512 B", "12.3 KB", "4.0 MB", "1.2 GB" (binary units, one decimal).
    static std::string formatSize(std::uintmax_t bytes);
};

} // namespace kivra
