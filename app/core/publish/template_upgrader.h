#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivra {

// Brings a project's index.html up to the current tour template: the template's
// page with the user's content regions carried over from the old page, and a
// one-time backup of the old page beside it. The player's files under lib/ are
// brought up to the template's by content on every run, also for a current page.
class TemplateUpgrader {
  public:
    // A page without this text anywhere is from before the current input form.
    static constexpr std::string_view stamp = "kivra-input-v3";
    static constexpr std::string_view backupFileName = "index.before-v3.html";
    // The player's revision: this text followed by a number ("kivra-player-revision:2").
    // The template raises it whenever the player changes; a stamped page whose
    // revision is lower (or that has none, revision 0) gets the template's page too,
    // so tours made before the change get the new player. The page it replaces is
    // kept as "index.before-player-<new revision>.html".
    static constexpr std::string_view revisionMark = "kivra-player-revision:";

    // The regions carried from the old page, in order: start and end marker.
    static const std::vector<std::pair<std::string, std::string>>& carriedRegions();

    // The player revision a page names; 0 when none.
    static int playerRevision(std::string_view page);
    // The name of the backup kept when a page is refreshed to player `revision`.
    static std::string playerBackupFileName(int revision);

    // Brings the page up to date when needed and possible: the name of the backup
    // that now holds the replaced page, or nothing when the page was not replaced.
    // For a current page (stamped, the template's revision) the player files are
    // refreshed (refreshPlayerFiles) and the page is left alone: nothing is returned.
    // A page whose revision is newer than the template's keeps page and files.
    // Errors are logged, never thrown.
    static std::optional<std::string> upgrade(const std::filesystem::path& folder);
    static std::optional<std::string> upgrade(const std::filesystem::path& folder, std::string_view templateZip);

    // What an upgrade did: the backup's name when it wrote a new page, the
    // reason when it failed (neither when there was nothing to do or possible).
    struct Outcome {
        std::optional<std::string> backup;
        std::optional<std::string> error;
    };
    // The same as upgrade, with the reason of a failure for the user ("lib/x.js:
    // leads outside the project folder (through a link); it was not written"), also
    // when refreshing a current page's player files failed (the page is untouched). A
    // page that is itself a link out of the project is left alone without a
    // reason: the build that follows refuses it.
    static Outcome tryUpgrade(const std::filesystem::path& folder);
    static Outcome tryUpgrade(const std::filesystem::path& folder, std::string_view templateZip);

    // True when it wrote an upgraded page; false when there was nothing to do,
    // nothing possible, or an error (which it logs and never throws).
    static bool upgradeIfNeeded(const std::filesystem::path& folder);
    // The same against the template archive in `templateZip`.
    static bool upgradeIfNeeded(const std::filesystem::path& folder, std::string_view templateZip);

    // The current template page from the application's template archive, or
    // nothing when the archive holds no index.html. Throws kivra::Error for a
    // damaged archive.
    static std::optional<std::string> loadTemplateIndex();
    // The same for the archive in `zipBytes`: the shortest-named file entry that is
    // "index.html" or ends in "/index.html" (a "\" counts as "/"), first in
    // directory order among equals; malformed UTF-8 is replaced.
    static std::optional<std::string> loadTemplateIndex(std::string_view zipBytes, const std::string& label);

    // Writes the template's player files (everything under lib/ beside its index.html)
    // into the project where they are missing or differ, so an upgraded page finds
    // the scripts it loads. Other files under lib/ are left alone. A file or folder
    // on the way that is a link out of the project is refused, never written
    // through; a file whose bytes already match is not written. Returns the files
    // it wrote ("lib/kivra/player.js"), in archive order. Throws kivra::Error.
    static std::vector<std::string> refreshPlayerFiles(const std::filesystem::path& folder,
                                                       std::string_view templateZip);

    // `text` with the content between the first `start` and the first `end` after
    // it replaced by `content`; nothing when either marker is missing.
    static std::optional<std::string> replaceBetween(std::string_view text, std::string_view start,
                                                     std::string_view end, std::string_view content);
};

} // namespace kivra
