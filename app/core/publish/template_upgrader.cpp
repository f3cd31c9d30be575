/*
 * Rebuilds a project's index.html from the tour template in an archive and keeps the player
 * scripts under lib/ matching it. tryUpgrade does the work: it compares the old page's stamp and
 * player revision with the template page that loadTemplateIndex picks from the archive. It then
 * either refreshes only the lib/ files, or builds a new page by copying each carried region of the
 * old page into the template page. In the second case it writes lib/ first, then a one-time
 * backup, then the page. upgrade and upgradeIfNeeded only narrow tryUpgrade's Outcome; the
 * overloads without an archive use the built-in template archive.
 */
#include "core/publish/template_upgrader.h"

#include "assets/assets.h"
#include "core/publish/page_regions.h"
#include "core/util/debug_log.h"
#include "core/util/error.h"
#include "core/util/file_io.h"
#include "core/util/utf8.h"
#include "core/util/zip_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kivra {
namespace fs = std::filesystem;

const std::vector<std::pair<std::string, std::string>>& TemplateUpgrader::carriedRegions()
{
    // The order is the order in which tryUpgrade copies regions into the template page; every pair
    // must be found in both pages or the whole upgrade is dropped.
    static const std::vector<std::pair<std::string, std::string>> regions = {
        {"<!--projecttitle-->", "<!--projecttitle-end-->"},
        {"<!--projectdescription-->", "<!--projectdescription-end-->"},
        {"<!--customhtml-->", "<!--customhtml-end-->"},
        {"<!--loadingtext-->", "<!--loadingtext-end-->"},
        {"/*initfunction*/", "/*initfunction-end*/"},
        {"/*panoramas*/", "/*panoramas-end*/"},
        {"/*customjs*/", "/*customjs-end*/"},
        {"/*threedeescenes-data*/", "/*threedeescenes-data-end*/"},
    };
    return regions;
}

std::optional<std::string> TemplateUpgrader::replaceBetween(std::string_view text, std::string_view start,
                                                            std::string_view end, std::string_view content)
{
    // Uses the same region replacement that tryUpgrade applies to each carried region.
    return replacePageRegion(text, start, end, content);
}

std::optional<std::string> TemplateUpgrader::loadTemplateIndex(std::string_view zipBytes,
                                                               const std::string& label)
{
    ZipReader zip(zipBytes, label);
    std::optional<std::size_t> chosen;
    std::size_t chosenLength = 0;
    for (std::size_t i = 0; i < zip.entries().size(); ++i) {
        const auto& entry = zip.entries()[i];
        if (entry.isDirectory)
            continue;
        std::string name = entry.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        // The size check needs at least one character before "/index.html", so a bare
        // "/index.html" does not qualify; "tpl/index.html" (14) beats "tpl/sub/index.html" (18),
        // and the strict "<" keeps the earlier entry on a tie.
        const bool qualifies = name == "index.html" ||
                               (name.size() > 11 && name.compare(name.size() - 11, 11, "/index.html") == 0);
        if (qualifies && (!chosen || name.size() < chosenLength)) {
            chosen = i;
            chosenLength = name.size();
        }
    }
    if (!chosen)
        return std::nullopt;
    // Returns the chosen entry's bytes with any malformed UTF-8 replaced.
    return repairUtf8(zip.read(*chosen));
}

std::vector<std::string> TemplateUpgrader::refreshPlayerFiles(const fs::path& folder,
                                                              std::string_view templateZip)
{
    std::vector<std::string> written;
    ZipReader zip(templateZip, "panotemplate.zip");
    // The template's page and its files may sit in one top folder of the archive.
    std::optional<std::string> top;
    for (const auto& entry : zip.entries()) {
        std::string name = entry.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        if (entry.isDirectory || !(name == "index.html" || name.ends_with("/index.html")))
            continue;
        // The prefix is everything before "index.html", e.g. "tpl/" for "tpl/index.html"; the
        // shortest one wins, matching the outermost page.
        std::string prefix = name.substr(0, name.size() - std::string_view("index.html").size());
        if (!top || prefix.size() < top->size())
            top = std::move(prefix);
    }
    // An archive without a page writes nothing and returns an empty list.
    if (!top)
        return written;
    for (std::size_t i = 0; i < zip.entries().size(); ++i) {
        const auto& entry = zip.entries()[i];
        std::string name = entry.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        if (entry.isDirectory || !name.starts_with(*top + "lib/"))
            continue;
        // Strips the top folder, so "tpl/lib/kivra/player.js" becomes "lib/kivra/player.js".
        const fs::path relative = fs::path(name.substr(top->size())).lexically_normal();
        // Only plain names below lib/: nothing from the archive lands anywhere else.
        if (relative.is_absolute() || relative.has_root_name() || relative.empty() || *relative.begin() != "lib" ||
            std::any_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; }))
            continue;
        const fs::path target = folder / relative;
        // Neither a folder nor a file on the way may be a link out of the project:
        // the template's scripts never replace a file elsewhere.
        if (!staysInside(target.parent_path(), folder))
            throw Error(relative.generic_string() +
                        ": leads outside the project folder (through a link); it was not written");
        const std::string bytes = zip.read(i);
        std::error_code ec;
        // A file that is already a regular file inside the project with identical bytes is
        // skipped, so it is neither rewritten nor listed.
        if (fs::is_regular_file(target, ec) && staysInside(target, folder) && readFile(target) == bytes)
            continue;
        fs::create_directories(target.parent_path());
        writeFileAtomic(target, bytes, folder);
        // A name is listed only after its write returned, so a throw leaves earlier files written
        // and the list unreturned.
        written.push_back(relative.generic_string());
    }
    return written;
}

std::optional<std::string> TemplateUpgrader::loadTemplateIndex()
{
    return loadTemplateIndex(assets::templateArchive(), "panotemplate.zip");
}

int TemplateUpgrader::playerRevision(std::string_view page)
{
    // Only the first occurrence of the mark counts.
    const auto at = page.find(revisionMark);
    if (at == std::string_view::npos)
        return 0;
    const char* first = page.data() + at + revisionMark.size();
    const char* last = page.data() + page.size();
    int revision = 0;
    // Parses the digits right after the mark: "kivra-player-revision:2" gives 2, while no digits,
    // an out-of-range number or a negative value such as "-3" all give 0.
    const auto [end, ec] = std::from_chars(first, last, revision);
    if (ec != std::errc() || end == first || revision < 0)
        return 0;
    return revision;
}

std::string TemplateUpgrader::playerBackupFileName(int revision)
{
    char digits[16];
    // Sixteen characters hold any int; should conversion fail, the digits are empty.
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, revision);
    return "index.before-player-" + std::string(digits, ec == std::errc() ? end : digits) + ".html";
}

bool TemplateUpgrader::upgradeIfNeeded(const fs::path& folder)
{
    // True only when tryUpgrade named a backup, meaning a new page was written; a failure reads as
    // false.
    return upgrade(folder).has_value();
}

bool TemplateUpgrader::upgradeIfNeeded(const fs::path& folder, std::string_view templateZip)
{
    return upgrade(folder, templateZip).has_value();
}

std::optional<std::string> TemplateUpgrader::upgrade(const fs::path& folder)
{
    return upgrade(folder, assets::templateArchive());
}

std::optional<std::string> TemplateUpgrader::upgrade(const fs::path& folder, std::string_view templateZip)
{
    // Drops the error reason; callers that need it use tryUpgrade.
    return tryUpgrade(folder, templateZip).backup;
}

TemplateUpgrader::Outcome TemplateUpgrader::tryUpgrade(const fs::path& folder)
{
    return tryUpgrade(folder, assets::templateArchive());
}

TemplateUpgrader::Outcome TemplateUpgrader::tryUpgrade(const fs::path& folder, std::string_view templateZip)
{
    try {
        const fs::path page = folder / "index.html";
        std::error_code ec;
        // A missing page means there is nothing to upgrade, which is no error.
        if (fs::status(page, ec).type() == fs::file_type::not_found)
            return {};
        // A page that is a link out of the project is neither read nor replaced
        // here; the build that follows refuses it in its own words.
        if (!staysInside(page, folder))
            return {};
        const std::string old = readFile(page);
        if (!isValidUtf8(old))
            throw Error("index.html is not valid UTF-8 text");
        // The stamp check separates pages from before the current input form from stamped pages,
        // which are judged by player revision.
        const bool stamped = old.find(stamp) != std::string::npos;
        const std::optional<std::string> fresh = loadTemplateIndex(templateZip, "panotemplate.zip");
        const bool freshStamped = fresh && fresh->find(stamp) != std::string::npos;
        // A stamped page is current unless the template's player is newer.
        if (stamped && (!freshStamped || playerRevision(*fresh) <= playerRevision(old))) {
            // The player's code lives in lib/, apart from the page: a current page gets
            // the template's files by content, the page itself stays as it is. A page
            // from a newer template keeps the files it came with.
            if (freshStamped && playerRevision(*fresh) == playerRevision(old)) {
                // Runs only when revisions are equal, e.g. old 2 and template 2; an old page at 3
                // against a template at 2 gets neither files nor page.
                const auto written = refreshPlayerFiles(folder, templateZip);
                if (!written.empty()) {
                    std::string names;
                    for (const auto& name : written)
                        names += (names.empty() ? "" : ", ") + name;
                    debugLog("[TemplateUpgrader] The tour player's files now match the current template: " +
                             names + ".");
                }
            }
            return {};
        }
        // Reached by an unstamped page or a stamped page of lower revision; a template page
        // without the stamp cannot replace either.
        if (!freshStamped) {
            debugLog("[TemplateUpgrader] template baru tidak ditemukan / tanpa stempel.");
            return {};
        }

        std::string working = *fresh;
        for (const auto& [start, end] : carriedRegions()) {
            // A region missing from the old page or the template abandons the upgrade before
            // anything is written, so no half-filled page appears.
            const auto content = pageRegionContent(old, start, end);
            if (!content) {
                debugLog("[TemplateUpgrader] region " + start + " tidak ada di index.html lama; dilewati.");
                return {};
            }
            auto replaced = replacePageRegion(working, start, end, *content);
            if (!replaced)
                return {};
            working = std::move(*replaced);
        }

        // The first backup of each kind is kept: the page from before the input
        // form, and the page from before each player revision.
        const std::string backupName =
            stamped ? playerBackupFileName(playerRevision(*fresh)) : std::string(backupFileName);
        // A stamped page at revision 1 moving to a template at 2 is backed up as
        // "index.before-player-2.html"; an unstamped page uses the fixed v3 name.
        const fs::path backup = folder / backupName;
        // The scripts first: the new page is only written once what it loads is there.
        refreshPlayerFiles(folder, templateZip);
        // symlink_status counts even a dangling link as present, so an existing backup of that
        // name is never overwritten and the first backup is kept.
        if (fs::symlink_status(backup, ec).type() == fs::file_type::not_found)
            writeFileAtomic(backup, old, folder);
        // The page is the last write, so any earlier failure leaves index.html as it was.
        writeFileAtomic(page, working, folder);
        debugLog(stamped ? "[TemplateUpgrader] index.html gets the tour player of the current template; the "
                           "old page is kept as " + backupName + "."
                         : std::string("[TemplateUpgrader] index.html di-upgrade ke template terbaru."));
        return {backupName, std::nullopt};
    } catch (const std::exception& e) {
        debugLog(std::string("[TemplateUpgrader] gagal: ") + e.what());
        return {std::nullopt, std::string(e.what())};
    }
}

} // namespace kivra
