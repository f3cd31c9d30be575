/*
 * Runs the build command. It checks that the one argument names a folder and lets TemplateUpgrader
 * bring index.html up to date. It then has TourBuildService rebuild the tour while a
 * TileProgressPrinter reports each panorama's tiles. Finally it reports the result's left-out
 * links, preview errors, skipped markers and tile errors. Exit code 2 means wrong usage, 1 means
 * the folder is missing or the build failed, and 0 means the build succeeded, even when some tiles
 * or previews did not.
 */
#include "core/cli/build_command.h"

#include "core/project/kvr_service.h"
#include "core/publish/template_upgrader.h"
#include "core/publish/tour_build_service.h"
#include "core/util/file_io.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <iostream>

namespace kivra::cli {

namespace {

std::string seconds(double s)
{
    char buf[32];
    // to_chars writes no terminating null, so the string is built from buf up to r.ptr, the end of
    // the written characters.
    const auto r = std::to_chars(buf, buf + sizeof buf, s, std::chars_format::fixed, 1);
    return std::string(buf, r.ptr) + " s";
}

// One line per panorama; on a terminal also a bar that is redrawn in place.
class TileProgressPrinter {
  public:
    explicit TileProgressPrinter(bool terminal) : m_terminal(terminal) {}

    // Always returns true. The starting and cutting steps only redraw the bar, and only on a
    // terminal; the finished steps print a line that stays.
    bool operator()(const TileProgress& p)
    {
        const std::string head = "Panorama tiles " + std::to_string(p.number) + "/" + std::to_string(p.count) + ": " +
                                 p.panorama;
        switch (p.step) {
        case TileProgress::Step::starting:
        case TileProgress::Step::cutting:
            if (m_terminal)
                drawBar(p);
            break;
        case TileProgress::Step::cut:
            line(head + " cut in " + seconds(p.seconds));
            break;
        case TileProgress::Step::unchanged:
            line(head + " unchanged");
            break;
        case TileProgress::Step::failed:
            line(head + " FAILED (" + p.error + ")");
            break;
        }
        return true;
    }

    ~TileProgressPrinter()
    {
        // "\r" returns to the first column and ESC[K erases to the end of the line, so a bar still
        // shown when the printer goes away does not stay among the later output.
        if (m_barShown)
            std::cout << "\r\x1b[K" << std::flush;
    }

  private:
    void line(const std::string& text)
    {
        // Wipes the bar first so the text takes its place on that row; the next drawBar then draws
        // a fresh bar on the row below.
        if (m_barShown)
            std::cout << "\r\x1b[K";
        m_barShown = false;
        std::cout << text << "\n" << std::flush;
    }

    void drawBar(const TileProgress& p)
    {
        constexpr int width = 30;
        // Earlier panoramas count whole and the current one by its fraction, e.g. number 3 of 4 at
        // 0.5 gives (2 + 0.5) / 4 = 0.625, and 0.625 * 30 + 0.5 rounds down to 19 filled cells;
        // max keeps a zero count from dividing by zero.
        const double done = ((p.number - 1) + p.fraction) / std::max(1, p.count);
        const int filled = int(done * width + 0.5);
        std::string bar(std::size_t(filled), '#');
        bar.append(std::size_t(width - filled), '-');
        std::cout << "\r\x1b[K[" << bar << "] " << p.number << "/" << p.count << " " << p.panorama << " "
                  << int(p.fraction * 100) << "%" << std::flush;
        m_barShown = true;
    }

    bool m_terminal;
    // Whether the current terminal row holds a bar that must be erased before any other output.
    bool m_barShown = false;
};

} // namespace

int runBuildCommand(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        std::cerr << "usage: kivra build <project-folder>\n";
        return 2;
    }
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(args[0]), ec);
    // When the absolute form cannot be made, the path is used as it was given.
    if (ec)
        folder = args[0];
    folder = folder.lexically_normal();
    if (!std::filesystem::is_directory(folder, ec)) {
        std::cerr << "kivra build: " << pathText(folder) << " is not a folder\n";
        return 1;
    }

    // A failed upgrade is reported on standard error but does not stop the build.
    const auto upgrade = TemplateUpgrader::tryUpgrade(folder);
    if (upgrade.backup)
        std::cout << "Upgraded index.html to the current tour template (the old page is kept as "
                  << *upgrade.backup << ").\n";
    if (upgrade.error)
        std::cerr << "kivra build: index.html was not upgraded to the current tour template: "
                  << *upgrade.error << "\n";

    TourBuildResult result;
    {
        // The printer lives in its own block, so its destructor wipes a leftover bar before the
        // summary below is printed; the bar is drawn only when standard output is a terminal.
        TileProgressPrinter printer(isatty(fileno(stdout)) != 0);
        // std::ref hands the build this printer object rather than a copy, so its m_barShown state
        // carries from one call to the next.
        result = TourBuildService::build(folder, std::ref(printer));
    }
    if (result.error) {
        std::cerr << "kivra build: " << *result.error << "\n";
        return 1;
    }
    std::cout << "Built " << pathText(folder / "index.html") << " from " << KvrService::fileName << ".\n";
    for (const auto& link : result.leftOutLinks)
        std::cout << "Left out a link that could run code or read the visitor's files: " << link << "\n";
    for (const auto& error : result.previewErrors)
        std::cout << "No picture for the panorama list: " << error << "\n";
    if (!result.skippedMarkers.empty()) {
        std::cout << "Not found in index.html, left as they were:";
        for (const auto& label : result.skippedMarkers)
            std::cout << "\n  - " << label;
        std::cout << "\n";
    }
    // Tile failures are listed on standard error but still end in exit code 0, as the tour shows
    // those panoramas as one picture.
    if (!result.tileErrors.empty()) {
        std::cerr << "Could not make tiles for " << result.tileErrors.size()
                  << (result.tileErrors.size() == 1 ? " panorama" : " panoramas")
                  << "; the tour shows them as one picture:";
        for (const auto& error : result.tileErrors)
            std::cerr << "\n  - " << error;
        std::cerr << "\n";
    }
    return 0;
}

} // namespace kivra::cli
