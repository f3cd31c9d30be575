/*
 * Checks TemplateUpgrader against small project folders built in a TempDir. Each test writes an
 * index.html, packs a template archive with buildZip, and runs upgradeIfNeeded, upgrade or
 * tryUpgrade. It then compares the page, the backups, the player files under lib and the lines
 * sent to the debug log. pageWithRegions fills every carried region with tagged content, so a test
 * can tell whether a region's text came from the old page or from the template. Pure helpers such
 * as replaceBetween, playerRevision and loadTemplateIndex are checked case by case with tables.
 */
#include "core/publish/template_upgrader.h"

#include "assets/assets.h"
#include "core/publish/panorama_tiles.h"
#include "core/temp_dir.h"
#include "core/util/debug_log.h"
#include "core/util/error.h"
#include "core/util/zip_reader.h"
#include "core/zip_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

using namespace kivra;
using kivra::test::buildZip;
using kivra::test::readText;
using kivra::test::TempDir;
using kivra::test::writeText;
namespace fs = std::filesystem;

namespace {

// Captures the debug log for one test.
struct LogCapture {
    // Every line the sink receives while this object lives, in arrival order.
    std::vector<std::string> lines;
    LogCapture()
    {
        // The sink is global, so the constructor sends the log here and the destructor detaches
        // it. A second LogCapture alive at the same time takes over the sink, and destroying
        // either one leaves no sink at all.
        setDebugLogSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~LogCapture() { setDebugLogSink(nullptr); }
    // Joins the lines, each followed by a newline, so a test can compare the whole log with one
    // string.
    std::string all() const
    {
        std::string text;
        for (const auto& l : lines)
            text += l + "\n";
        return text;
    }
};

// A page with every carried region; `tag` makes each region's content distinct.
std::string pageWithRegions(const std::string& tag, bool stamped = false)
{
    // The stamp, when asked for, goes into the head, so the page counts as already current. For
    // tag "old", the region at index 2 becomes "[<!--customhtml-->old region2\n  with lines"
    // followed by its end marker and "]", which is the text the upgrade test searches for.
    std::string page = "<html><head>" + std::string(stamped ? "<!-- kivra-input-v3 -->" : "") + "\n";
    int i = 0;
    for (const auto& [start, end] : TemplateUpgrader::carriedRegions())
        page += "[" + start + tag + " region" + std::to_string(i++) + "\n  with lines" + end + "]\n";
    return page + "</html>\n";
}

std::string templatePage()
{
    // The TEMPLATE first line marks text that came from the template, and the stamp in that line
    // makes the result count as current.
    return "TEMPLATE kivra-input-v3\n" + pageWithRegions("template", false);
}

std::string templateZip()
{
    // A one-entry archive with the template page at its top level.
    return buildZip({{"index.html", templatePage()}});
}

} // namespace

TEST(TemplateUpgrader, ReplaceBetween)
{
    struct Case {
        const char* text;
        const char* expected; // nullptr: nothing
    };
    // Only the first start marker and the first end marker after it count, and text outside them
    // is kept. If either marker is missing, or appears only in another letter case, the result is
    // empty rather than the unchanged text.
    const Case cases[] = {
        {"a[S]old[E]b", "a[S]new[E]b"},
        {"a[S][E]b", "a[S]new[E]b"},
        {"[S]x[E][S]y[E]", "[S]new[E][S]y[E]"},
        {"[E]a[S]x[E]b", "[E]a[S]new[E]b"}, // the end marker is searched after the start
        {"[E]a[S]x", nullptr},
        {"a[S]x", nullptr},
        {"a x[E]", nullptr},
        {"[s]x[e]", nullptr}, // case-sensitive
    };
    for (const auto& c : cases) {
        auto out = TemplateUpgrader::replaceBetween(c.text, "[S]", "[E]", "new");
        EXPECT_EQ(out, c.expected ? std::optional<std::string>(c.expected) : std::nullopt) << c.text;
    }
}

TEST(TemplateUpgrader, UpgradesAPageWithAllRegionsAndKeepsABackup)
{
    TempDir dir;
    LogCapture log;
    // An unstamped page, so the upgrader must replace it.
    const std::string old = pageWithRegions("old");
    writeText(dir / "index.html", old);

    ASSERT_TRUE(TemplateUpgrader::upgradeIfNeeded(dir.path(), templateZip()));

    // The template with every region's content taken from the old page, character for character.
    std::string expected = templatePage();
    // Builds the expected page by the same rule the upgrader is tested for: each region's old
    // content is the text between the first start marker and the next end marker in the old page,
    // placed into the template.
    for (const auto& [start, end] : TemplateUpgrader::carriedRegions()) {
        const auto s = old.find(start) + start.size();
        expected =
            *TemplateUpgrader::replaceBetween(expected, start, end, old.substr(s, old.find(end, s) - s));
    }
    EXPECT_EQ(readText(dir / "index.html"), expected);
    EXPECT_NE(expected.find("TEMPLATE"), std::string::npos);
    EXPECT_NE(expected.find("<!--customhtml-->old region2\n"), std::string::npos);
    // The old page survives byte for byte as index.before-v3.html.
    EXPECT_EQ(readText(dir / "index.before-v3.html"), old);
    EXPECT_NE(log.all().find("[TemplateUpgrader] index.html di-upgrade ke template terbaru."),
              std::string::npos);

    // Now current: a second run changes nothing.
    EXPECT_FALSE(TemplateUpgrader::upgradeIfNeeded(dir.path(), templateZip()));
    EXPECT_EQ(readText(dir / "index.html"), expected);
}

TEST(TemplateUpgrader, NothingToDo)
{
    struct Case {
        const char* name;
        std::optional<std::string> page; // nothing: no index.html
    };
    // The stamp anywhere in the page's text, even inside a script string, marks the page current,
    // and with no page at all there is nothing to upgrade. No case writes a backup or logs a line.
    const Case cases[] = {
        {"no page", std::nullopt},
        {"stamp in a comment", "<html><!-- kivra-input-v3 --></html>"},
        {"stamp in a script", "<script>var v = 'kivra-input-v3';</script>"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        LogCapture log;
        if (c.page)
            writeText(dir / "index.html", *c.page);
        EXPECT_FALSE(TemplateUpgrader::upgradeIfNeeded(dir.path(), templateZip())) << c.name;
        // Also proves that no run creates an index.html where there was none.
        EXPECT_EQ(fs::exists(dir / "index.html"), c.page.has_value()) << c.name;
        if (c.page) {
            EXPECT_EQ(readText(dir / "index.html"), *c.page) << c.name;
        }
        EXPECT_FALSE(fs::exists(dir / "index.before-v3.html")) << c.name;
        EXPECT_TRUE(log.lines.empty()) << c.name << ": " << log.all();
    }
}

TEST(TemplateUpgrader, AbandonsWhenAnOldRegionIsMissingOrReversed)
{
    struct Case {
        const char* name;
        std::string from, to; // edit applied to a complete old page
        const char* marker;   // named in the log
    };
    // Each case removes one marker from a complete old page. A missing end marker is reported
    // under its region's start marker, and the page is left as it was with no backup.
    const Case cases[] = {
        {"customhtml missing", "<!--customhtml-->", "", "<!--customhtml-->"},
        {"customhtml end missing", "<!--customhtml-end-->", "", "<!--customhtml-->"},
        {"first region missing", "<!--projecttitle-->", "", "<!--projecttitle-->"},
        {"last region missing", "/*threedeescenes-data*/", "", "/*threedeescenes-data*/"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        LogCapture log;
        std::string old = pageWithRegions("old");
        // Only the first occurrence is replaced, which is enough because pageWithRegions writes
        // each marker once.
        old.replace(old.find(c.from), c.from.size(), c.to);
        writeText(dir / "index.html", old);
        EXPECT_FALSE(TemplateUpgrader::upgradeIfNeeded(dir.path(), templateZip())) << c.name;
        EXPECT_EQ(readText(dir / "index.html"), old) << c.name;
        EXPECT_FALSE(fs::exists(dir / "index.before-v3.html")) << c.name;
        EXPECT_EQ(log.all(), std::string("[TemplateUpgrader] region ") + c.marker +
                                 " tidak ada di index.html lama; dilewati.\n")
            << c.name;
    }

    // End marker only before the start marker.
    TempDir dir;
    LogCapture log;
    std::string old = pageWithRegions("old");
    // 22 is the length of "<!--loadingtext-end-->", so the region's only end marker is cut out and
    // put at the front of the page. Because the end is searched for only after the start, the
    // region counts as missing.
    old.erase(old.find("<!--loadingtext-end-->"), 22);
    old = "<!--loadingtext-end-->" + old;
    writeText(dir / "index.html", old);
    EXPECT_FALSE(TemplateUpgrader::upgradeIfNeeded(dir.path(), templateZip()));
    EXPECT_EQ(readText(dir / "index.html"), old);
    EXPECT_NE(log.all().find("region <!--loadingtext--> tidak ada"), std::string::npos);
}

TEST(TemplateUpgrader, PlayerRevisionOfAPage)
{
    // The revision is the run of decimal digits right after the first "kivra-player-revision:"
    // marker. No digits, a space or sign before them, a number too large for an int, or another
    // letter case all give 0.
    const std::pair<const char*, int> cases[] = {
        {"<html></html>", 0},
        {"<!-- kivra-player-revision:2 -->", 2},
        {"<!-- kivra-player-revision:12 - x -->", 12},
        {"kivra-player-revision:3 kivra-player-revision:9", 3}, // the first one counts
        {"kivra-player-revision:", 0},
        {"kivra-player-revision: 2", 0},
        {"kivra-player-revision:-2", 0},
        {"kivra-player-revision:99999999999999999999", 0},
        {"KIVRA-PLAYER-REVISION:2", 0},
    };
    for (const auto& [page, revision] : cases)
        EXPECT_EQ(TemplateUpgrader::playerRevision(page), revision) << page;
    // The backup name holds the revision number: 3 gives index.before-player-3.html.
    EXPECT_EQ(TemplateUpgrader::playerBackupFileName(3), "index.before-player-3.html");
}

TEST(TemplateUpgrader, AStampedPageGetsANewerPlayerOnceWithItsRegionsAndABackup)
{
    // The template's first line holds both the stamp and the revision, so a stamped page can
    // differ from it only in player revision.
    const auto zipWithRevision = [](int revision) {
        return buildZip({{"index.html", "TEMPLATE kivra-input-v3 <!-- kivra-player-revision:" +
                                            std::to_string(revision) + " -->\n" + pageWithRegions("template")}});
    };
    struct Case {
        const char* name;
        std::string pageRevision; // appended to the stamped page
        int templateRevision;
        bool upgraded;
    };
    // A stamped page is replaced only when the template's revision is higher than the page's; a
    // page without the marker counts as 0, and a template at 0 never replaces one. For example, a
    // page at 1 with a template at 2 is upgraded, while a page at 3 with a template at 2 is not.
    const Case cases[] = {
        {"no revision, template at 2", "", 2, true},
        {"older revision", "<!-- kivra-player-revision:1 -->", 2, true},
        {"same revision", "<!-- kivra-player-revision:2 -->", 2, false},
        {"newer page than template", "<!-- kivra-player-revision:3 -->", 2, false},
        {"template without revision", "", 0, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        LogCapture log;
        const std::string old = pageWithRegions("old", true) + c.pageRevision;
        writeText(dir / "index.html", old);
        const std::string zip = zipWithRevision(c.templateRevision);
        // upgrade returns the backup's file name when it replaced the page, and nothing otherwise.
        const auto backup = TemplateUpgrader::upgrade(dir.path(), zip);
        EXPECT_EQ(backup.has_value(), c.upgraded) << c.name;
        // A player upgrade of a stamped page never writes the v3 backup.
        EXPECT_FALSE(fs::exists(dir / "index.before-v3.html")) << c.name;
        if (!c.upgraded) {
            EXPECT_EQ(readText(dir / "index.html"), old) << c.name;
            EXPECT_TRUE(log.lines.empty()) << c.name << ": " << log.all();
            continue;
        }
        EXPECT_EQ(*backup, "index.before-player-2.html") << c.name;
        EXPECT_EQ(readText(dir / *backup), old) << c.name;
        const std::string page = readText(dir / "index.html");
        // rfind with position 0 matches only at the start, so the new page must begin with the
        // template's first line.
        EXPECT_EQ(page.rfind("TEMPLATE kivra-input-v3 <!-- kivra-player-revision:2 -->", 0), 0u) << c.name;
        for (const auto& [start, end] : TemplateUpgrader::carriedRegions())
            EXPECT_NE(page.find(start + "old region"), std::string::npos) << c.name << " " << start;
        // No template region text is left, because each region took the old page's content.
        EXPECT_EQ(page.find("template region"), std::string::npos) << c.name;
        EXPECT_EQ(log.all(), "[TemplateUpgrader] index.html gets the tour player of the current template; "
                             "the old page is kept as index.before-player-2.html.\n")
            << c.name;
        // Current now; a later refresh of the same revision keeps the first backup.
        EXPECT_FALSE(TemplateUpgrader::upgrade(dir.path(), zip)) << c.name;
        // The rewritten page is stamped but has no revision, so it counts as older again and is
        // upgraded a second time.
        writeText(dir / "index.html", pageWithRegions("again", true));
        ASSERT_TRUE(TemplateUpgrader::upgrade(dir.path(), zip)) << c.name;
        EXPECT_EQ(readText(dir / *backup), old) << c.name;
    }
}

TEST(TemplateUpgrader, AnUpgradedPageGetsThePlayerFilesItLoads)
{
    // A tour made with an older player: its page and its own copy of the 3D library.
    TempDir dir;
    // Revision 1 against a template at 2, so the page is replaced and the player files are written
    // along with it.
    writeText(dir / "index.html", pageWithRegions("old", true) + "<!-- kivra-player-revision:1 -->");
    fs::create_directories(dir / "lib" / "three");
    writeText(dir / "lib" / "three" / "three.min.js", "old library");
    writeText(dir / "lib" / "three" / "three.module.js", "a file of the older player");
    writeText(dir / "lib" / "mine.js", "the user's own script");
    const std::string page = "TEMPLATE kivra-input-v3 <!-- kivra-player-revision:2 -->\n" + pageWithRegions("t");
    // The template sits in a tour folder, and its lib entries land in the project's lib. The two
    // entries that climb out with ".." and the images entry must not be written anywhere.
    const std::string zip = buildZip({{"tour/index.html", page},
                                      {"tour/lib/three/three.min.js", "new library"},
                                      {"tour/lib/three/three.all.js", "the rest"},
                                      {"tour/lib/../../escaped.js", "never written"},
                                      {"tour/lib/../KVRProject.kvr", "never written either"},
                                      {"tour/images/default.png", "not a player file"}});

    ASSERT_TRUE(TemplateUpgrader::upgrade(dir.path(), zip));
    EXPECT_EQ(readText(dir / "lib" / "three" / "three.min.js"), "new library");
    EXPECT_EQ(readText(dir / "lib" / "three" / "three.all.js"), "the rest");
    // Files the template does not carry are kept, whether they belong to the older player or to
    // the user.
    EXPECT_EQ(readText(dir / "lib" / "three" / "three.module.js"), "a file of the older player");
    EXPECT_EQ(readText(dir / "lib" / "mine.js"), "the user's own script");
    EXPECT_FALSE(fs::exists(dir / "images"));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escaped.js"));
    EXPECT_FALSE(fs::exists(dir / "escaped.js"));
    EXPECT_FALSE(fs::exists(dir / "KVRProject.kvr"));

    // Where the files cannot be written, the page stays as it was: it never loads scripts that are not there.
    TempDir blocked;
    const std::string old = pageWithRegions("old", true) + "<!-- kivra-player-revision:1 -->";
    writeText(blocked / "index.html", old);
    // A plain file named lib makes creating lib/three fail.
    writeText(blocked / "lib", "a file where the folder should be");
    LogCapture log;
    // The failure returns no backup and logs a line that starts with the failure prefix.
    EXPECT_FALSE(TemplateUpgrader::upgrade(blocked.path(), zip));
    EXPECT_EQ(readText(blocked / "index.html"), old);
    EXPECT_NE(log.all().find("[TemplateUpgrader] gagal: "), std::string::npos) << log.all();
}

namespace {

// Every file below `folder` with its bytes, links not followed.
std::map<std::string, std::string> filesBelow(const fs::path& folder)
{
    // Folders themselves are left out, and a link is recorded as its target rather than its
    // contents. By default the iterator does not descend into a linked folder, so files behind a
    // link are not listed as project files.
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // Keys use forward slashes on every platform, matching the names in the expected maps.
        const std::string name = fs::relative(it->path(), folder).generic_string();
        if (it->is_symlink())
            files[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            files[name] = readText(it->path());
    }
    return files;
}

// A template at player revision 2 with its player files.
std::string playerTemplateZip()
{
    // Revision 2, with two player scripts and the 3D library under lib, all at the archive's top
    // level.
    return buildZip(
        {{"index.html", "TEMPLATE kivra-input-v3 <!-- kivra-player-revision:2 -->\n" + pageWithRegions("t")},
         {"lib/kivra/player.js", "the current player"},
         {"lib/kivra/walk.js", "the walk"},
         {"lib/three/three.min.js", "the library"}});
}

} // namespace

TEST(TemplateUpgrader, ACurrentPageGetsThePlayerFilesByContentAndKeepsItsPage)
{
    TempDir dir;
    // The page is stamped and at the template's revision 2, so the page itself must not be
    // replaced.
    const std::string old = pageWithRegions("old", true) + "<!-- kivra-player-revision:2 -->";
    writeText(dir / "index.html", old);
    writeText(dir / "lib" / "kivra" / "walk.js", "the walk");
    writeText(dir / "lib" / "mine.js", "the user's own script");
    // An equal file is left as it is: its time stays where it was put.
    const auto walkTime = fs::last_write_time(dir / "lib" / "kivra" / "walk.js") - std::chrono::hours(48);
    fs::last_write_time(dir / "lib" / "kivra" / "walk.js", walkTime);
    const std::string zip = playerTemplateZip();

    // Each way in leaves the page alone and says it was not replaced.
    const std::vector<std::pair<const char*, std::function<bool()>>> ways = {
        {"tryUpgrade",
         [&] {
             const auto outcome = TemplateUpgrader::tryUpgrade(dir.path(), zip);
             EXPECT_FALSE(outcome.error) << *outcome.error;
             return outcome.backup.has_value();
         }},
        {"upgrade", [&] { return TemplateUpgrader::upgrade(dir.path(), zip).has_value(); }},
        {"upgradeIfNeeded", [&] { return TemplateUpgrader::upgradeIfNeeded(dir.path(), zip); }},
    };
    // Only the first run finds lib/three/three.min.js missing, so only its log lists that file.
    // player.js is reset to an older copy before each run, so every run lists it.
    bool first = true;
    for (const auto& [name, run] : ways) {
        writeText(dir / "lib" / "kivra" / "player.js", "an older player");
        LogCapture log;
        EXPECT_FALSE(run()) << name;
        EXPECT_EQ(readText(dir / "index.html"), old) << name;
        EXPECT_EQ(readText(dir / "lib" / "kivra" / "player.js"), "the current player") << name;
        EXPECT_EQ(readText(dir / "lib" / "three" / "three.min.js"), "the library") << name;
        EXPECT_EQ(readText(dir / "lib" / "kivra" / "walk.js"), "the walk") << name;
        EXPECT_EQ(fs::last_write_time(dir / "lib" / "kivra" / "walk.js"), walkTime) << name;
        EXPECT_EQ(readText(dir / "lib" / "mine.js"), "the user's own script") << name;
        EXPECT_EQ(log.all(), std::string("[TemplateUpgrader] The tour player's files now match the current "
                                         "template: lib/kivra/player.js") +
                                 (first ? ", lib/three/three.min.js" : "") + ".\n")
            << name;
        first = false;
    }
    // No backup: the page was never replaced.
    EXPECT_EQ(filesBelow(dir.path()),
              (std::map<std::string, std::string>{{"index.html", old},
                                                  {"lib/kivra/player.js", "the current player"},
                                                  {"lib/kivra/walk.js", "the walk"},
                                                  {"lib/mine.js", "the user's own script"},
                                                  {"lib/three/three.min.js", "the library"}}));

    // Nothing differs: nothing is written or logged.
    LogCapture quiet;
    // A further tryUpgrade finds every player file equal to the template's copy.
    EXPECT_FALSE(TemplateUpgrader::tryUpgrade(dir.path(), zip).backup);
    EXPECT_TRUE(quiet.lines.empty()) << quiet.all();

    // A page from a newer template keeps the files it came with.
    TempDir newer;
    // Revision 3 is newer than the template's 2, so neither the page nor the player files are
    // touched, and lib/three is never created.
    writeText(newer / "index.html", pageWithRegions("old", true) + "<!-- kivra-player-revision:3 -->");
    writeText(newer / "lib" / "kivra" / "player.js", "a newer player");
    const auto outcome = TemplateUpgrader::tryUpgrade(newer.path(), zip);
    EXPECT_FALSE(outcome.backup);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(readText(newer / "lib" / "kivra" / "player.js"), "a newer player");
    EXPECT_FALSE(fs::exists(newer / "lib" / "three"));
}

TEST(TemplateUpgrader, ACurrentPagesPlayerFilesAreNeverWrittenThroughALinkOutOfTheProject)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& outside)> link;
    };
    // Each case places a link on the path to lib/kivra/player.js so that the path leads outside
    // the project. The link is the player folder, the file itself, or the whole lib folder through
    // a relative target.
    const Case cases[] = {
        {"the player's folder",
         [](const fs::path& folder, const fs::path& outside) {
             fs::create_directories(folder / "lib");
             fs::create_symlink(outside, folder / "lib" / "kivra");
         }},
        {"the player's file",
         [](const fs::path& folder, const fs::path& outside) {
             fs::create_directories(folder / "lib" / "kivra");
             fs::create_symlink(outside / "player.js", folder / "lib" / "kivra" / "player.js");
         }},
        {"the lib folder, relative",
         [](const fs::path& folder, const fs::path&) { fs::create_symlink("../outside", folder / "lib"); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path folder = dir / "tour";
        // The outside folder sits beside the project folder, so the relative target "../outside"
        // set at the tour's lib reaches it.
        const fs::path outside = dir / "outside";
        writeText(outside / "player.js", "someone else's script");
        writeText(outside / "kivra" / "player.js", "someone else's script too");
        const std::string old = pageWithRegions("old", true) + "<!-- kivra-player-revision:2 -->";
        writeText(folder / "index.html", old);
        c.link(folder, outside);
        // The snapshots are taken after the link exists, so they cover the outside files and the
        // link entries themselves.
        const auto outsideBefore = filesBelow(outside);
        const auto projectBefore = filesBelow(folder);

        LogCapture log;
        const auto outcome = TemplateUpgrader::tryUpgrade(folder, playerTemplateZip());
        EXPECT_FALSE(outcome.backup) << c.name;
        // The refusal is reported as an error naming the entry, not skipped silently, and that
        // error is the one line logged.
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_EQ(
            *outcome.error,
            "lib/kivra/player.js: leads outside the project folder (through a link); it was not written")
            << c.name;
        EXPECT_EQ(log.all(), "[TemplateUpgrader] gagal: " + *outcome.error + "\n") << c.name;
        EXPECT_EQ(filesBelow(outside), outsideBefore) << c.name;
        EXPECT_EQ(filesBelow(folder), projectBefore) << c.name;
        EXPECT_EQ(readText(folder / "index.html"), old) << c.name;
        // upgradeIfNeeded hits the same refusal and only reports false.
        EXPECT_FALSE(TemplateUpgrader::upgradeIfNeeded(folder, playerTemplateZip())) << c.name;
        EXPECT_EQ(filesBelow(outside), outsideBefore) << c.name;
    }
}

TEST(TemplateUpgrader, KeepsTheFirstBackup)
{
    TempDir dir;
    LogCapture log;
    const std::string first = pageWithRegions("first");
    writeText(dir / "index.html", first);
    ASSERT_TRUE(TemplateUpgrader::upgradeIfNeeded(dir.path(), templateZip()));
    // The second page is unstamped again, so it is upgraded again, while the backup keeps the
    // first page.
    const std::string second = pageWithRegions("second");
    writeText(dir / "index.html", second);
    ASSERT_TRUE(TemplateUpgrader::upgradeIfNeeded(dir.path(), templateZip()));
    EXPECT_EQ(readText(dir / "index.before-v3.html"), first);
    EXPECT_NE(readText(dir / "index.html").find("<!--projecttitle-->second region0"), std::string::npos);
}

TEST(TemplateUpgrader, FailsQuietlyOnABadTemplateOrPage)
{
    struct Case {
        const char* name;
        std::string zip;
        std::string page;
        const char* log;
    };
    std::string damaged = templateZip();
    // Cutting 30 bytes off the end leaves an archive that can no longer be read.
    damaged.resize(damaged.size() - 30);
    std::string corrupted = templateZip();
    corrupted[45] ^= 0x55; // inside the page's data: it no longer unpacks
    // A template without the stamp and a template without index.html log the same not-found line.
    // Archive errors start with the name upgradeIfNeeded gives the archive, panotemplate.zip, and
    // a page that is not UTF-8 fails naming index.html.
    const Case cases[] = {
        {"template without stamp", buildZip({{"index.html", pageWithRegions("t")}}), pageWithRegions("old"),
         "[TemplateUpgrader] template baru tidak ditemukan / tanpa stempel.\n"},
        {"template without page", buildZip({{"other.html", templatePage()}}), pageWithRegions("old"),
         "[TemplateUpgrader] template baru tidak ditemukan / tanpa stempel.\n"},
        {"truncated zip", damaged, pageWithRegions("old"), "[TemplateUpgrader] gagal: panotemplate.zip: "},
        {"corrupted entry", corrupted, pageWithRegions("old"),
         "[TemplateUpgrader] gagal: panotemplate.zip: "},
        {"not a zip", "hello", pageWithRegions("old"), "[TemplateUpgrader] gagal: panotemplate.zip: "},
        {"old page not UTF-8", templateZip(), pageWithRegions("old\xff\xfe"),
         "[TemplateUpgrader] gagal: index.html"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        LogCapture log;
        writeText(dir / "index.html", c.page);
        EXPECT_FALSE(TemplateUpgrader::upgradeIfNeeded(dir.path(), c.zip)) << c.name;
        EXPECT_EQ(readText(dir / "index.html"), c.page) << c.name;
        EXPECT_FALSE(fs::exists(dir / "index.before-v3.html")) << c.name;
        // Each failure logs exactly one line; the expected text is only its beginning, checked by
        // rfind at position 0.
        ASSERT_EQ(log.lines.size(), 1u) << c.name << ": " << log.all();
        EXPECT_EQ(log.all().rfind(c.log, 0), 0u) << c.name << ": " << log.all();
    }
}

TEST(TemplateUpgrader, ChoosesTheTemplatePageEntry)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::optional<std::string> expected;
    };
    // The chosen entry is one whose last path part is exactly index.html, with either slash as
    // separator. Folder entries are skipped, the shortest full name wins, and ties keep the
    // earlier entry. For example, "c/index.html" has 12 characters against 13 for the other two,
    // so it wins.
    const Case cases[] = {
        {"top level wins over sub-folder",
         {{"tour/index.html", "nested"}, {"index.html", "top"}, {"a/b/index.html", "deep"}},
         "top"},
        {"backslash separator",
         {{"panotemplate\\index.html", "backslash"}, {"readme.txt", "x"}},
         "backslash"},
        {"shortest name, then directory order",
         {{"bb/index.html", "second"}, {"aa/index.html", "first"}, {"c/index.html", "short"}},
         "short"},
        {"equal length keeps the first", {{"bb/index.html", "bb"}, {"aa/index.html", "aa"}}, "bb"},
        {"directories do not count", {{"index.html/", ""}, {"x/index.html", "file"}}, "file"},
        {"names only ending alike do not count", {{"myindex.html", "no"}, {"index.htm", "no"}}, std::nullopt},
        {"malformed UTF-8 is replaced",
         {{"index.html", "a\xff"
                         "b\xe2\x82"}},
         "a\xef\xbf\xbd"
         "b\xef\xbf\xbd"},
    };
    // Each malformed sequence, the lone byte and the truncated one at the end alike, becomes one
    // U+FFFD.
    for (const auto& c : cases)
        EXPECT_EQ(TemplateUpgrader::loadTemplateIndex(buildZip(c.entries), "t.zip"), c.expected) << c.name;

    // Input that starts like a zip but is not one throws Error rather than returning nothing.
    EXPECT_THROW(TemplateUpgrader::loadTemplateIndex("PK\x03\x04 not really", "t.zip"), Error);
    try {
        TemplateUpgrader::loadTemplateIndex("garbage", "panotemplate.zip");
        FAIL();
    } catch (const Error& e) {
        // The message starts with the name passed in, which is how the upgrader's log names
        // panotemplate.zip.
        EXPECT_EQ(std::string(e.what()).rfind("panotemplate.zip: ", 0), 0u) << e.what();
    }
}

TEST(TourTemplate, ArchiveHoldsThePlayerPageWithEveryRegion)
{
    // With no arguments, the page comes from the archive built into the program.
    const auto page = TemplateUpgrader::loadTemplateIndex();
    ASSERT_TRUE(page);
    EXPECT_NE(page->find(TemplateUpgrader::stamp), std::string::npos);
    // Each marker must appear exactly once with its end after its start, because replaceBetween
    // fills only the first pair.
    for (const auto& [start, end] : TemplateUpgrader::carriedRegions()) {
        const auto s = page->find(start);
        ASSERT_NE(s, std::string::npos) << start;
        EXPECT_EQ(page->find(start, s + 1), std::string::npos) << start << " appears twice";
        const auto e = page->find(end);
        ASSERT_NE(e, std::string::npos) << end;
        EXPECT_GT(e, s) << end;
        EXPECT_EQ(page->find(end, e + 1), std::string::npos) << end << " appears twice";
    }
    for (const char* statement :
         {"let currentPanorama = 'testpanorama.jpg';", "TextureLoader().load('panoramas/testpanorama.jpg')",
          "loadHotspotsFor('testpanorama.jpg')"})
        EXPECT_NE(page->find(statement), std::string::npos) << statement;

    // Opens the same built-in archive to check its entry names and sizes.
    ZipReader zip(assets::templateArchive(), "panotemplate.zip");
    std::vector<std::string> names;
    for (const auto& e : zip.entries())
        names.push_back(e.name);
    for (const char* required :
         {"index.html", "panoramas/testpanorama.jpg", "images/default.png", "lib/three/three.min.js",
          "lib/three/three.shared.js", "lib/three/three.all.js", "lib/three/LICENSE", "lib/kivra/player.js",
          "lib/kivra/walk.js", "lib/kivra/tour_map.js"})
        EXPECT_NE(std::find(names.begin(), names.end(), required), names.end()) << required;
    // The page loads the minified 3D library and the player (which shows tiles), and says it shows tiles.
    for (const char* text :
         {"src=\"lib/three/three.min.js\"", "src=\"lib/kivra/player.js\"", PanoramaTileService::playerToken})
        EXPECT_NE(page->find(text), std::string::npos) << text;
    // Minified: the part loaded before the first picture is well under the unminified three (2.1 MB);
    // the web test "the page loads at most a third ..." compares the bytes a browser fetches.
    std::size_t firstPart = 0;
    // Adds up the read sizes of the two files that make up the library's first part.
    for (std::size_t i = 0; i < zip.entries().size(); ++i)
        if (zip.entries()[i].name == "lib/three/three.min.js" || zip.entries()[i].name == "lib/three/three.shared.js")
            firstPart += zip.read(i).size();
    EXPECT_GT(firstPart, 0u);
    EXPECT_LT(firstPart, 700u * 1024) << "the first part of the 3D library is not minified";
}
