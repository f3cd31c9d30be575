/*
 * Drives the `build` command through runCli in this process and checks its exit code, what it
 * prints and what it leaves in the project folder. Each test first makes a fresh project with the
 * `new` command inside a TempDir, then changes files in it before building: an outdated page, a
 * page from an earlier player revision, broken or missing inputs, a folder or named pipe in place
 * of a file, and leftover temporary files of writers. The upgrade tests use TemplateUpgrader's
 * stamp, revision mark, playerRevision and replaceBetween both to build the old pages they feed in
 * and to check the pages that come out.
 */
#include "core/cli/cli.h"

#include "core/project/kvr_service.h"
#include "core/publish/template_upgrader.h"
#include "core/util/file_io.h"
#include "core/util/writer_scratch.h"
#include "core/cli_run.h"
#include "core/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kivra;
using namespace kivra::test;
namespace fs = std::filesystem;

namespace {

// Makes a project named Tour inside `dir` with the `new` command and returns its folder; a failing
// `new` is only reported, so the test goes on and its later checks fail on the missing folder.
std::string newProject(const TempDir& dir)
{
    const CliRun run = runCli({"new", dir.path().string(), "Tour"});
    EXPECT_EQ(run.code, 0) << run.err;
    return (dir / "Tour").string();
}

} // namespace

TEST(BuildCommand, BuildsANewProject)
{
    TempDir dir;
    const std::string folder = newProject(dir);
    const CliRun run = runCli({"build", folder});
    EXPECT_EQ(run.code, 0) << run.err;
    // The output names the folder exactly as it was passed, followed by /index.html.
    EXPECT_EQ(run.out, "Built " + folder + "/index.html from KVRProject.kvr.\n");
    const std::string page = readText(fs::path(folder) / "index.html");
    EXPECT_NE(page.find("<!--projecttitle--><title>Tour</title><!--projecttitle-end-->"), std::string::npos);
    EXPECT_NE(page.find("window.__kivraTourData = "), std::string::npos);
    // The player's code is not in the page: every script it loads from lib/ is in the project.
    std::size_t scripts = 0;
    // Visits every occurrence of src="lib/ in the page; each search starts one past the previous
    // hit so the same one is never counted twice.
    for (auto at = page.find("src=\"lib/"); at != std::string::npos; at = page.find("src=\"lib/", at + 1)) {
        // Skips the five characters of src=" so the name starts at lib/; for src="lib/a.js" the
        // substring runs up to the next quote and gives lib/a.js.
        const auto start = at + 5;
        const std::string file = page.substr(start, page.find('"', start) - start);
        EXPECT_TRUE(fs::is_regular_file(fs::path(folder) / file)) << file;
        ++scripts;
    }
    EXPECT_GT(scripts, 0u);
    // A page that is already current gets no backup.
    EXPECT_FALSE(fs::exists(fs::path(folder) / "index.before-v3.html"));
}

TEST(BuildCommand, UpgradesAnOutdatedPageFirstAndReportsSkippedRegions)
{
    TempDir dir;
    const fs::path folder = newProject(dir);
    // An older page: no stamp, all carried regions, but no description region at all.
    const std::string old =
        "<html><head><!--projecttitle-->x<!--projecttitle-end--><!--projectdescription--><!--"
        "projectdescription-end--></head><body><!--customhtml--><p>Mine</p><!--customhtml-end-->"
        "<!--loadingtext-->x<!--loadingtext-end--><script>/*initfunction*/ /*initfunction-end*/"
        "/*panoramas*//*panoramas-end*//*customjs*//*customjs-end*/"
        "/*threedeescenes-data*//*threedeescenes-data-end*/</script></body></html>";
    // Writing this over the page `new` made gives the build an outdated page to upgrade.
    writeText(folder / "index.html", old);
    CliRun run = runCli({"build", folder.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // rfind at position 0 checks that the output starts with this text.
    EXPECT_EQ(run.out.rfind("Upgraded index.html to the current tour template", 0), 0u) << run.out;
    // The backup holds the old page byte for byte.
    EXPECT_EQ(readText(folder / "index.before-v3.html"), old);
    const std::string page = readText(folder / "index.html");
    EXPECT_NE(page.find(TemplateUpgrader::stamp), std::string::npos);
    EXPECT_NE(page.find("<!--customhtml--><p>Mine</p><!--customhtml-end-->"), std::string::npos);
    // The start-up code is the old page's own.
    EXPECT_NE(page.find("/*initfunction*/ /*initfunction-end*/"), std::string::npos);

    // A page with a region edited away is built and the gap named.
    std::string edited = page;
    // The 25 characters are exactly the opening marker <!--projectdescription-->; its end marker
    // stays, so the region can no longer be found as a pair.
    edited.erase(edited.find("<!--projectdescription-->"), 25);
    writeText(folder / "index.html", edited);
    run = runCli({"build", folder.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // The build still succeeds and names the region it could not fill, by its readable name.
    EXPECT_NE(run.out.find("Not found in index.html, left as they were:\n  - project description\n"),
              std::string::npos)
        << run.out;
}

TEST(BuildCommand, ATourMadeWithAnEarlierPlayerGetsTheCurrentOneAndKeepsItsOwnRegions)
{
    TempDir dir;
    const fs::path folder = newProject(dir);
    const std::string current = readText(folder / "index.html");
    // The revision the current `new` writes; the test stops at once if it is below 2.
    const int revision = TemplateUpgrader::playerRevision(current);
    ASSERT_GE(revision, 2);
    // The page of a tour made before the player had a revision: stamped, no
    // revision, the user's own HTML in its region.
    std::string old = current;
    const auto mark = old.find(TemplateUpgrader::revisionMark);
    // Removes the revision mark together with the digits of the revision that follow it, so a mark
    // followed by 3 loses four characters more than the mark alone.
    old.erase(mark, TemplateUpgrader::revisionMark.size() + std::to_string(revision).size());
    // The 25 characters are exactly src="lib/kivra/player.js", quotes included.
    old.replace(old.find("src=\"lib/kivra/player.js\""), 25, "src=\"lib/kivra/old_player.js\"");
    // replaceBetween returns an optional; dereferencing it relies on both customhtml markers being
    // present in the page.
    old = *TemplateUpgrader::replaceBetween(old, "<!--customhtml-->", "<!--customhtml-end-->", "<p>Mine</p>");
    // Without the mark the page reads as revision 0, below the current one.
    ASSERT_EQ(TemplateUpgrader::playerRevision(old), 0);
    writeText(folder / "index.html", old);

    CliRun run = runCli({"build", folder.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // The backup name carries the revision being upgraded to, not the page's old one.
    const std::string backup = "index.before-player-" + std::to_string(revision) + ".html";
    EXPECT_EQ(run.out.rfind("Upgraded index.html to the current tour template (the old page is kept as " +
                                backup + ").\n",
                            0),
              0u)
        << run.out;
    EXPECT_EQ(readText(folder / backup), old);
    // A stamped page from an earlier player is backed up under the player name only, not the v3
    // one.
    EXPECT_FALSE(fs::exists(folder / "index.before-v3.html"));
    const std::string page = readText(folder / "index.html");
    EXPECT_EQ(TemplateUpgrader::playerRevision(page), revision);
    EXPECT_NE(page.find("src=\"lib/kivra/player.js\""), std::string::npos);
    // No reference to the old script is left.
    EXPECT_EQ(page.find("old_player"), std::string::npos);
    EXPECT_NE(page.find("<!--customhtml--><p>Mine</p><!--customhtml-end-->"), std::string::npos);
    EXPECT_NE(page.find("window.__kivraTourData = "), std::string::npos);

    // Current now: the next build leaves the page's player alone.
    run = runCli({"build", folder.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // The second build finds the page current and prints no upgrade line.
    EXPECT_EQ(run.out.find("Upgraded"), std::string::npos) << run.out;
}

TEST(BuildCommand, Failures)
{
    TempDir dir;
    // Each case holds the arguments, the expected exit code, and a piece of text that stderr must
    // contain.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* err;
    };
    fs::create_directories(dir / "empty");
    writeText(dir / "broken/index.html", "<html></html>");
    // A title given as a number makes the project file fail to load.
    writeText(dir / "broken/KVRProject.kvr", "{\"title\": 3}");
    // A missing folder argument exits with 2 and the usage line; every other failure exits with 1.
    const Case cases[] = {
        {{"build"}, 2, "usage: kivra build <project-folder>\n"},
        {{"build", (dir / "missing").string()}, 1, "is not a folder"},
        {{"build", (dir / "empty").string()}, 1, "kivra build: index.html not found in the project folder."},
        {{"build", (dir / "broken").string()},
         1,
         "kivra build: KVRProject.kvr: \"title\" must be text, found a number"},
    };
    for (const auto& c : cases) {
        const CliRun run = runCli(c.args);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // Failures print nothing to stdout.
        EXPECT_EQ(run.out, "");
    }
    // A failing build leaves the existing page as it was.
    EXPECT_EQ(readText(dir / "broken/index.html"), "<html></html>");
}

TEST(BuildCommand, AFolderOrAPipeInPlaceOfAFileIsAClearErrorNeverAHang)
{
    struct Case {
        const char* file;
        bool pipe;
        std::string error;
    } cases[] = {
        {"KVRProject.kvr", false, "kivra build: KVRProject.kvr: is a folder, not a file\n"},
        {"KVRProject.kvr", true, "kivra build: KVRProject.kvr: is a named pipe, not a file\n"},
        {"index.html", false, "kivra build: index.html: is a folder, not a file\n"},
        {"index.html", true, "kivra build: index.html: is a named pipe, not a file\n"},
    };
    for (const auto& c : cases) {
        // Names the file and its kind in any failure message of this pass.
        SCOPED_TRACE(std::string(c.file) + (c.pipe ? " as a pipe" : " as a folder"));
        TempDir dir;
        const fs::path folder = newProject(dir);
        // Removes the file `new` made so a folder or a pipe can take its name.
        fs::remove(folder / c.file);
        if (c.pipe)
            ASSERT_EQ(::mkfifo((folder / c.file).c_str(), 0644), 0);
        else
            fs::create_directories(folder / c.file / "inside");
        const CliRun run = runCli({"build", folder.string()});
        // Each case fails with exit code 1 rather than blocking on the pipe.
        EXPECT_EQ(run.code, 1);
        // The last line; debug lines may come before it.
        EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), c.error.size())), c.error) << run.err;
        // No temporary file left beside it.
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(scratchWriterPid(entry.path().filename().string())) << entry.path();
    }
}

TEST(BuildCommand, RemovesTemporaryFilesOfEndedWritersOnly)
{
    TempDir dir;
    const fs::path folder = newProject(dir);
    // The child exits at once and is reaped, so its pid names an ended process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // Carrying the child's pid makes this read as a scratch file of an ended writer.
    const std::string dead = ".index.html.tmp-" + std::to_string(child) + "-5e1f";
    // Carrying this process's own pid makes this read as a write still in progress.
    const std::string running = ".KVRProject.kvr.tmp-" + std::to_string(::getpid()) + "-5e1f";
    writeText(folder / dead, "<html>half");
    writeText(folder / running, "{\"tit");
    const CliRun run = runCli({"build", folder.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // Only the dead writer's file is removed; the live one stays.
    EXPECT_FALSE(fs::exists(folder / dead));
    EXPECT_TRUE(fs::exists(folder / running));
}
