/*
 * Brings a project's index.html up to the bundled tour template while keeping the user's content.
 * The new page comes from the shortest index.html path in the template zip; for each marker pair
 * in carriedRegions, the text between the markers is copied from the old page into the new one
 * with replaceBetween. A page already carrying the stamp, a template without it, or an old page
 * missing any region is left alone. Otherwise the old page is saved as a backup before it is
 * replaced.
 */
#include "core/services/template_upgrader.h"

#include "assets/assets.h"
#include "core/util/debug_log.h"
#include "core/util/error.h"
#include "core/util/file_io.h"
#include "core/util/utf8.h"
#include "core/util/zip_reader.h"

#include <algorithm>

namespace kivra {
namespace fs = std::filesystem;

const std::vector<std::pair<std::string, std::string>>& TemplateUpgrader::carriedRegions()
{
    // Each pair is a start and end marker, and both must appear in the old page and in the
    // template, or the upgrade stops.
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
    const auto s = text.find(start);
    if (s == std::string_view::npos)
        return std::nullopt;
    const auto contentStart = s + start.size();
    // The end is searched only after the start marker, so an end marker that comes first is
    // ignored.
    const auto e = text.find(end, contentStart);
    if (e == std::string_view::npos)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() - (e - contentStart) + content.size());
    out.append(text.substr(0, contentStart));
    // The markers stay and only the text between them changes, e.g. "a<!--x-->old<!--y-->b" with
    // "new" gives "a<!--x-->new<!--y-->b".
    out.append(content);
    out.append(text.substr(e));
    return out;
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
        const bool qualifies = name == "index.html" ||
                               (name.size() > 11 && name.compare(name.size() - 11, 11, "/index.html") == 0);
        // The strict less-than keeps the earliest of equally short names, and "site/index.html"
        // wins over "site/sub/index.html".
        if (qualifies && (!chosen || name.size() < chosenLength)) {
            chosen = i;
            chosenLength = name.size();
        }
    }
    if (!chosen)
        return std::nullopt;
    return repairUtf8(zip.read(*chosen));
}

std::optional<std::string> TemplateUpgrader::loadTemplateIndex()
{
    return loadTemplateIndex(assets::templateArchive(), "panotemplate.zip");
}

bool TemplateUpgrader::upgradeIfNeeded(const fs::path& folder)
{
    return upgradeIfNeeded(folder, assets::templateArchive());
}

bool TemplateUpgrader::upgradeIfNeeded(const fs::path& folder, std::string_view templateZip)
{
    try {
        const fs::path page = folder / "index.html";
        std::error_code ec;
        // Only a missing page ends here quietly; other stat failures go on to readFile, whose
        // Error is caught below.
        if (fs::status(page, ec).type() == fs::file_type::not_found)
            return false;
        const std::string old = readFile(page);
        if (!isValidUtf8(old))
            throw Error("index.html is not valid UTF-8 text");
        // The stamp marks a page that is already upgraded, so repeated calls do nothing.
        if (old.find(stamp) != std::string::npos)
            return false;

        const auto fresh = loadTemplateIndex(templateZip, "panotemplate.zip");
        if (!fresh || fresh->find(stamp) == std::string::npos) {
            debugLog("[TemplateUpgrader] template baru tidak ditemukan / tanpa stempel.");
            return false;
        }

        std::string working = *fresh;
        for (const auto& [start, end] : carriedRegions()) {
            const auto s = old.find(start);
            const auto e = s == std::string::npos ? std::string::npos : old.find(end, s + start.size());
            if (e == std::string::npos) {
                debugLog("[TemplateUpgrader] region " + start + " tidak ada di index.html lama; dilewati.");
                // Regions are checked one by one, and any miss returns before anything is written.
                return false;
            }
            const std::string_view content =
                std::string_view(old).substr(s + start.size(), e - s - start.size());
            auto replaced = replaceBetween(working, start, end, content);
            if (!replaced)
                return false;
            working = std::move(*replaced);
        }

        const fs::path backup = folder / std::string(backupFileName);
        // symlink_status counts even a dangling link as present, so any entry already at the
        // backup path is never overwritten.
        if (fs::symlink_status(backup, ec).type() == fs::file_type::not_found)
            writeFileAtomic(backup, old);
        // The backup is written before the page, so a failure here leaves the old page and its
        // copy in place.
        writeFileAtomic(page, working);
        debugLog("[TemplateUpgrader] index.html di-upgrade ke template terbaru.");
        return true;
    } catch (const std::exception& e) {
        debugLog(std::string("[TemplateUpgrader] gagal: ") + e.what());
        return false;
    }
}

} // namespace kivra
