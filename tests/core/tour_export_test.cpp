/*
 * Tests the export of a tour project into a plain folder or a zip archive, and the `export` and
 * `check` commands built on it. The `ExportProject` fixture builds a project from the template. It
 * adds used, unused and left-over files, then rewrites the project document so the tour refers to
 * media of every kind. `expectedFiles` then gives the exact set an export should write. Each test
 * runs `TourExportService` or `runCli` and reduces the folder, the archive or the returned
 * `ExportPlan` to sets of relative paths. The helper functions do that reduction so results can be
 * compared with that set.
 */
#include "core/cli/cli.h"
#include "core/project/kvr_service.h"
#include "core/project/project_creator.h"
#include "core/publish/tour_export_service.h"
#include "core/cli_run.h"
#include "core/temp_dir.h"
#include "core/util/error.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace kivra;
using namespace kivra::test;
namespace fs = std::filesystem;

namespace {

// Lists every regular file below root as a path relative to root. A missing or non-directory root
// gives an empty set, so a target that was never created compares as empty instead of throwing.
// The iterator uses the default options, so it does not descend into directory symlinks.
std::set<std::string> filesUnder(const fs::path& root)
{
    std::set<std::string> files;
    if (!fs::is_directory(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.insert(entry.path().lexically_relative(root).generic_string());
    return files;
}

// Keeps only the paths of the entries, dropping sizes and order, so a plan can be compared with a
// folder listing.
std::set<std::string> pathsOf(const std::vector<ExportEntry>& entries)
{
    std::set<std::string> paths;
    for (const auto& e : entries)
        paths.insert(e.path);
    return paths;
}

// Reads the entry names of a zip archive with libzip. EXPECT_NE records a failure without stopping
// the test, so the null check below is still needed before the archive is used.
std::set<std::string> zipEntries(const fs::path& archive)
{
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    EXPECT_NE(zip, nullptr);
    std::set<std::string> names;
    if (!zip)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        names.insert(zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS));
    zip_close(zip);
    return names;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A project from the real template whose tour uses some media of every kind
// and leaves others unused; its writers left temporary files behind.
class ExportProject {
  public:
    // The document edits below are written back only at the end, so the tour refers to the media
    // written here before any export runs.
    ExportProject()
    {
        folder = ProjectCreator::create(dir.path(), "Tour").folder;
        // Each file gets its own content ("bytes of " plus its path), so a copy of the wrong file
        // fails the byte comparison.
        for (const char* used : {"panoramas/hall.jpg", "panoramas/sky.jpg", "panoramas/kitchen.jpg",
                                 "images/door.png", "images/menu.png", "images/map.png", "images/mappin.png",
                                 "images/wall.png", "videos/clip.mp4", "audios/bell.mp3", "pdf/plan.pdf"})
            writeText(folder / used, std::string("bytes of ") + used);
        // Unused media sit in the same folders as used ones, so the export has to decide by
        // reference and not by folder.
        for (const char* unused : {"panoramas/unused.jpg", "images/unused.png", "videos/unused.mp4",
                                   "audios/unused.mp3", "pdf/unused.pdf"})
            writeText(folder / unused, std::string("never shown: ") + unused);
        // What writers leave behind and the tour never loads.
        for (const char* leftover : {".KVRProject.kvr.tmp-123-abc", ".index.html.tmp-9-x", "KVRProject.kvr.lock",
                                     "index.before-v3.html", "images/.door.png.tmp-5-q", "lib/three/.x.tmp-1-z",
                                     "notes.txt"})
            writeText(folder / leftover, "leftover");

        Json doc = KvrService::read(folder).value();
        // Panorama files and icons are named bare and are looked for in their own folder. Action
        // targets carry their folder. The type 6 action points to a web address, not a project
        // file, so it adds nothing to the expected files.
        doc["panoramas"] = Json::parse(R"([
          {"panofile": "testpanorama.jpg", "hotspots": []},
          {"panofile": "hall.jpg", "hotspots": [
            {"hotspotid": "h1", "title": "Door", "position": "0,0,-400", "icon": "door.png",
             "actions": [{"type": 0, "target": "kitchen.jpg"}, {"type": 1, "target": "images/menu.png"},
                         {"type": 2, "target": "videos/clip.mp4"}, {"type": 4, "target": "pdf/plan.pdf"},
                         {"type": 6, "target": "https://example.org/x.png"}]}
          ]},
          {"panofile": "kitchen.jpg", "hotspots": []}
        ])");
        // The map image and its pin are used files; the pin's destpano is a second reference to
        // hall.jpg.
        doc["tourmap"] = Json::parse(R"({"image": "images/map.png", "scale": 0.5, "anchor": "center",
          "hotspots": [{"image": "images/mappin.png", "posX": 10, "posY": 20, "destpano": "hall.jpg"}]})");
        // o1 uses wall.png because its materialType is "texture". o2 names unused.png but is
        // coloured, so images/unused.png must still be left out. The skybox uses sky.jpg.
        doc["threedeescenes"] = Json::parse(R"([{"id": "s1", "name": "Gallery",
          "objects": [{"id": "o1", "type": "cube", "name": "Wall", "materialType": "texture", "texture": "wall.png",
                       "actions": [{"type": 3, "target": "audios/bell.mp3"}]},
                      {"id": "o2", "type": "cube", "name": "Box", "materialType": "color", "texture": "unused.png"}],
          "environment": {"skyboxType": "panorama", "skyboxPanorama": "sky.jpg"}}])");
        KvrService::write(folder, doc);
    }

    // Returns the fixed media list, plus previews and lib files read from disk at call time. Every
    // test here calls it after an export, so it sees any preview that export's build made.
    // testpanorama.jpg is written by the template, not by this fixture.
    std::set<std::string> expectedFiles() const
    {
        std::set<std::string> files = {"index.html",         "panoramas/testpanorama.jpg", "panoramas/hall.jpg",
                                       "panoramas/sky.jpg",  "panoramas/kitchen.jpg",      "images/door.png",
                                       "images/menu.png",    "images/map.png",             "images/mappin.png",
                                       "images/wall.png",    "videos/clip.mp4",            "audios/bell.mp3",
                                       "pdf/plan.pdf"};
        // The panorama list's small picture of the template's panorama (the other
        // panoramas here are not pictures, so the build makes none for them).
        for (const auto& preview : filesUnder(folder / "previews"))
            if (preview.rfind("testpanorama.jpg", 0) == 0)
                files.insert("previews/" + preview);
        // The player's scripts, whatever the template ships there.
        for (const auto& lib : filesUnder(folder / "lib"))
            if (lib.find("/.") == std::string::npos && lib.front() != '.')
                files.insert("lib/" + lib);
        return files;
    }

    // The temporary directory that holds the project folder "Tour" and every export target made by
    // the tests.
    TempDir dir;
    fs::path folder;
};

} // namespace

// Exports to a folder and checks the written set, the plan's file list, byte equality, reported
// sizes and the left-out list.
TEST(TourExport, WritesExactlyTheFilesTheTourUsesIntoAFolder)
{
    ExportProject project;
    const fs::path target = project.dir / "site";
    const ExportPlan plan = TourExportService::exportTour(project.folder, target, {});

    const auto expected = project.expectedFiles();
    // Keeps the lib filter from passing vacuously: the expected set must hold the player's main
    // script.
    EXPECT_TRUE(expected.count("lib/three/three.min.js"));
    EXPECT_EQ(filesUnder(target), expected);
    EXPECT_EQ(pathsOf(plan.files), expected);
    EXPECT_TRUE(plan.missing.empty());
    // Every file arrives whole, with the size reported.
    for (const auto& entry : plan.files) {
        // index.html is included in this loop too, so the export's page must equal the one the
        // build left in the project folder.
        EXPECT_EQ(readText(target / entry.path), readText(project.folder / entry.path)) << entry.path;
        EXPECT_EQ(entry.size, fs::file_size(target / entry.path)) << entry.path;
    }
    // The page in the export is the freshly built one.
    EXPECT_TRUE(contains(readText(target / "index.html"), "images/door.png"));
    // Unused media are listed as left out, with their sizes; nothing else is.
    const auto leftOut = pathsOf(plan.leftOut);
    for (const char* unused : {"panoramas/unused.jpg", "images/unused.png", "videos/unused.mp4",
                               "audios/unused.mp3", "pdf/unused.pdf"})
        EXPECT_TRUE(leftOut.count(unused)) << unused;
    for (const auto& entry : plan.leftOut) {
        // Left-out entries never overlap the exported set and never lie below a hidden name such
        // as "images/.door.png.tmp-5-q".
        EXPECT_FALSE(expected.count(entry.path)) << entry.path;
        EXPECT_EQ(entry.size, fs::file_size(project.folder / entry.path)) << entry.path;
        EXPECT_TRUE(entry.path.find("/.") == std::string::npos) << entry.path;
    }
    // Nothing is left beside the target.
    EXPECT_EQ(filesUnder(project.dir.path()).count("site/index.html"), 1u);
    // Staging names for target "site" contain ".site.", so any such name left in the parent folder
    // fails here.
    for (const auto& entry : fs::directory_iterator(project.dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".site."), std::string::npos) << entry.path();
}

// The upper-case ".ZIP" suffix must still select an archive. The progress callback checks that
// done never goes back, and returns true so the export goes on.
TEST(TourExport, WritesTheSameFilesIntoAZipArchive)
{
    ExportProject project;
    const fs::path target = project.dir / "site.ZIP";
    std::uintmax_t lastDone = 0, lastTotal = 0;
    TourExportService::Options options;
    options.progress = [&](std::uintmax_t done, std::uintmax_t total) {
        EXPECT_GE(done, lastDone);
        lastDone = done;
        lastTotal = total;
        return true;
    };
    const ExportPlan plan = TourExportService::exportTour(project.folder, target, options);
    EXPECT_EQ(zipEntries(target), project.expectedFiles());
    // The last report must cover all bytes of the plan, both as total and as done.
    EXPECT_EQ(lastTotal, plan.totalBytes());
    EXPECT_EQ(lastDone, plan.totalBytes());
}

// Every case must throw Error with the given text. The cases with force true show which refusals
// --force cannot override: inside or holding the project, another project, a plain file, home and
// root.
TEST(TourExport, RefusesTargetsItMustNotWrite)
{
    ExportProject project;
    const fs::path home = project.dir / "home";
    fs::create_directories(home / "stuff");
    const fs::path full = project.dir / "full";
    writeText(full / "mine.txt", "keep me");
    const fs::path otherProject = ProjectCreator::create(project.dir.path(), "Other").folder;
    writeText(project.dir / "old.zip", "old archive");
    writeText(project.dir / "afile", "a file");

    struct Case {
        fs::path target;
        bool force;
        std::string says;
    };
    // Without force, a non-empty folder and an existing archive are refused; the --force wording
    // in their messages names the way out.
    const std::vector<Case> cases = {
        {project.folder / "export", false, "is inside the project folder"},
        {project.folder / "export.zip", true, "is inside the project folder"},
        {project.folder, true, "is inside the project folder"},
        {project.dir.path(), true, "holds the project folder"},
        {full, false, "is not empty; use --force"},
        {otherProject, true, "is a Kivra project folder"},
        {project.dir / "old.zip", false, "already exists; use --force"},
        {project.dir / "afile", true, "is a file, not a folder"},
        {home, true, "is your home folder"},
        {"/", true, "is the root of the file system"},
    };
    // HOME is pointed at a scratch folder so the home-folder case never touches the real one. It
    // is restored, or unset if it was unset, after the loop. ADD_FAILURE and EXPECT do not abort,
    // so the restore always runs when only Error is thrown.
    const char* savedHome = std::getenv("HOME");
    const std::string saved = savedHome ? savedHome : "";
    setenv("HOME", home.c_str(), 1);
    for (const auto& c : cases) {
        try {
            // Options is an aggregate, so a designated initializer sets force and leaves the other
            // fields default.
            TourExportService::exportTour(project.folder, c.target, {.force = c.force});
            ADD_FAILURE() << c.target << " was accepted";
        } catch (const Error& e) {
            EXPECT_TRUE(contains(e.what(), c.says)) << c.target << ": " << e.what();
        }
    }
    if (savedHome)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
    // A refused export must leave every target as it was.
    EXPECT_EQ(readText(full / "mine.txt"), "keep me");
    EXPECT_EQ(readText(project.dir / "old.zip"), "old archive");
    EXPECT_FALSE(fs::exists(project.folder / "export"));
    EXPECT_TRUE(fs::exists(home / "stuff"));
}

// With force, a folder export drops files of the earlier export (stale.jpg) and the archive is
// rewritten. Afterwards the parent holds only the project and the two targets: no staging or
// backup names.
TEST(TourExport, ForceReplacesAnEarlierExportWhole)
{
    ExportProject project;
    const fs::path target = project.dir / "site";
    writeText(target / "stale.jpg", "from an older export");
    writeText(project.dir / "site.zip", "older archive");
    TourExportService::exportTour(project.folder, target, {.force = true});
    TourExportService::exportTour(project.folder, project.dir / "site.zip", {.force = true});
    EXPECT_EQ(filesUnder(target), project.expectedFiles());
    EXPECT_EQ(zipEntries(project.dir / "site.zip"), project.expectedFiles());
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(project.dir.path()))
        beside.insert(entry.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"Tour", "site", "site.zip"}));
}

// The callback allows the first report (done is 0) and refuses the next one, so each export is
// cancelled mid-way and throws Error.
TEST(TourExport, ACancelledExportLeavesTheTargetAsItWas)
{
    ExportProject project;
    const fs::path target = project.dir / "site";
    writeText(target / "old.txt", "old");
    for (const fs::path& where : {target, project.dir / "site.zip"}) {
        TourExportService::Options options;
        options.force = true;
        options.progress = [](std::uintmax_t done, std::uintmax_t) { return done == 0; };
        EXPECT_THROW(TourExportService::exportTour(project.folder, where, options), Error);
    }
    // The folder target keeps its old content, the archive that did not exist is not created, and
    // the parent lists just "Tour" and "site".
    EXPECT_EQ(filesUnder(target), std::set<std::string>{"old.txt"});
    EXPECT_FALSE(fs::exists(project.dir / "site.zip"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(project.dir.path()))
        ++entries;
    EXPECT_EQ(entries, 2u); // the project and the old target, no staging left
}

// Four breaks are made: a deleted icon, a renamed panorama the document still names, a "../"
// target and a symlink to a file outside the project.
TEST(TourExport, ListsBrokenReferencesByNameAndWhoUsesThem)
{
    ExportProject project;
    fs::remove(project.folder / "images/door.png");
    fs::rename(project.folder / "panoramas/hall.jpg", project.folder / "panoramas/hall-renamed.jpg");
    writeText(project.dir / "secret.txt", "not for the web");
    fs::create_symlink(project.dir / "secret.txt", project.folder / "images/link.png");
    Json doc = KvrService::read(project.folder).value();
    // Both actions are appended after the five existing actions of hotspot h1; type 1 is the "Show
    // Image" action in the messages below.
    doc["panoramas"][1]["hotspots"][0]["actions"].push_back({{"type", 1}, {"target", "../secret.txt"}});
    doc["panoramas"][1]["hotspots"][0]["actions"].push_back({{"type", 1}, {"target", "images/link.png"}});
    KvrService::write(project.folder, doc);

    const auto missing = TourExportService::missingReferences(project.folder);
    struct Want {
        std::string path, problem, usedBy;
    };
    // The order is pinned. hall.jpg is named by the panorama list and by the map pin's destpano,
    // so its usedBy names the first user and "1 more".
    const std::vector<Want> wanted = {
        {"panoramas/hall.jpg", "is missing", "the tour's panorama list and 1 more"},
        {"images/door.png", "is missing", "icon of hotspot \"Door\" on hall.jpg"},
        {"../secret.txt", "points outside the project folder", "\"Show Image\" action of hotspot \"Door\" on hall.jpg"},
        {"images/link.png", "is a link to a place outside the project folder",
         "\"Show Image\" action of hotspot \"Door\" on hall.jpg"},
    };
    ASSERT_EQ(missing.size(), wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        EXPECT_EQ(missing[i].path, wanted[i].path);
        EXPECT_EQ(missing[i].problem, wanted[i].problem) << missing[i].path;
        EXPECT_EQ(missing[i].usedBy, wanted[i].usedBy) << missing[i].path;
    }

    // The export goes on without them and never copies what lies outside the project.
    const fs::path target = project.dir / "site";
    // The export still succeeds and reports the same four problems. The symlinked file and the
    // outside file are never written.
    const ExportPlan plan = TourExportService::exportTour(project.folder, target, {});
    EXPECT_EQ(plan.missing.size(), wanted.size());
    const auto written = filesUnder(target);
    EXPECT_FALSE(written.count("images/link.png"));
    EXPECT_FALSE(written.count("images/door.png"));
    for (const auto& file : written)
        EXPECT_NE(readText(target / file), "not for the web") << file;

    // check exits with code 1 while references are broken and prints a count line and one warning
    // per problem.
    const CliRun check = runCli({"check", project.folder.string()});
    EXPECT_EQ(check.code, 1);
    EXPECT_TRUE(contains(check.out, "4 files of ")) << check.out;
    EXPECT_TRUE(contains(check.out, "warning: images/door.png is missing (icon of hotspot \"Door\" on hall.jpg)"))
        << check.out;
    EXPECT_TRUE(contains(check.out, "warning: panoramas/hall.jpg is missing")) << check.out;
}

// Tile folders are exported only when the page names them and they exist. old-9999 is not named
// and is left out; the hidden half tile is skipped; gone-77 is named but absent.
TEST(TourExport, ExportsTheTilesAndPanoramaListPicturesTheBuiltPageNames)
{
    ExportProject project;
    writeText(project.folder / "tiles/hall-1a2b/info.json", "{}");
    writeText(project.folder / "tiles/hall-1a2b/0/f0_0_0.jpg", "tile");
    writeText(project.folder / "tiles/hall-1a2b/.f0.tmp-1-x", "half a tile");
    writeText(project.folder / "tiles/old-9999/0/f0_0_0.jpg", "tile of a panorama that changed");
    // The page names its tiles; a build keeps everything outside its regions.
    std::string page = readText(project.folder / "index.html");
    // 7 is the length of "</body>"; the script is inserted just before it.
    page.replace(page.find("</body>"), 7,
                 "<script>var kivraTiles = {'hall.jpg': 'tiles/hall-1a2b/', 'gone.jpg': 'tiles/gone-77/'};"
                 "</script></body>");
    writeText(project.folder / "index.html", page);

    const ExportPlan plan = TourExportService::exportTour(project.folder, project.dir / "site", {});
    auto expected = project.expectedFiles();
    expected.insert({"tiles/hall-1a2b/info.json", "tiles/hall-1a2b/0/f0_0_0.jpg"});
    EXPECT_EQ(filesUnder(project.dir / "site"), expected);
    ASSERT_EQ(plan.missing.size(), 1u);
    // The missing tile folder is reported without the trailing slash the page gives it.
    EXPECT_EQ(plan.missing[0].path, "tiles/gone-77");
    EXPECT_EQ(plan.missing[0].usedBy, "tiles named in index.html");
    EXPECT_EQ(plan.missing[0].problem, "is missing");
}

// Runs the export command and checks its text. Without --verbose it prints counts and sizes only;
// with --verbose it lists each file. Missing files go to stderr by name in either mode.
TEST(TourExport, CommandLineSumsUpWhatItWroteAndListsFilesOnlyWhenAskedTo)
{
    ExportProject project;
    const fs::path target = project.dir / "site";
    const CliRun first = runCli({"export", project.folder.string(), target.string()});
    ASSERT_EQ(first.code, 0) << first.err;
    // What the export wrote, as the built project plans it now.
    const ExportPlan plan = TourExportService::plan(project.folder);
    EXPECT_EQ(filesUnder(target), pathsOf(plan.files));
    const std::string wrote = "Wrote " + std::to_string(plan.files.size()) + " files (" +
                              TourExportService::formatSize(plan.totalBytes()) + ") to " + target.string();
    const std::string leftOut = "Left out, not used by the tour: " + std::to_string(plan.leftOut.size()) +
                                " files (" + TourExportService::formatSize(plan.leftOutBytes()) + ")";
    // At least the five unused media files of the fixture must be left out.
    ASSERT_GE(plan.leftOut.size(), 5u);

    // The summary: how many files, their size, what was left out and what is missing; no file by name.
    EXPECT_TRUE(contains(first.out, "Built the tour.\n" + wrote + ".\n" + leftOut + ".\n")) << first.out;
    EXPECT_TRUE(contains(first.out, "Missing: nothing; every file the tour refers to was exported.\n"))
        << first.out;
    EXPECT_TRUE(contains(first.out, "--verbose")) << first.out;
    for (const char* named : {"images/door.png", "index.html", "videos/unused.mp4"})
        EXPECT_FALSE(contains(first.out, named)) << named << "\n" << first.out;
    // (the build may log panoramas it made no list picture for; nothing is missing)
    EXPECT_EQ(first.err.find("could not be exported"), std::string::npos) << first.err;
    EXPECT_TRUE(fs::exists(target / "images/door.png"));

    // --verbose: every file written and left out, with its size.
    const CliRun verbose =
        runCli({"export", project.folder.string(), target.string(), "--force", "--verbose"});
    ASSERT_EQ(verbose.code, 0) << verbose.err;
    EXPECT_TRUE(contains(verbose.out, wrote + ":\n")) << verbose.out;
    EXPECT_TRUE(contains(verbose.out, leftOut + ":\n")) << verbose.out;
    for (const auto& entry : plan.files)
        EXPECT_TRUE(contains(verbose.out, "  " + entry.path + " ")) << entry.path;
    EXPECT_TRUE(contains(verbose.out, "  videos/unused.mp4 ")) << verbose.out;
    // The hint to use --verbose is shown only when it was not given.
    EXPECT_FALSE(contains(verbose.out, "--verbose")) << verbose.out;

    // Missing files are warnings to act on: named without --verbose too.
    fs::remove(project.folder / "images/door.png");
    const CliRun missing = runCli({"export", project.folder.string(), target.string(), "--force"});
    ASSERT_EQ(missing.code, 0) << missing.err;
    EXPECT_TRUE(contains(missing.err, "Missing: the tour refers to 1 file that could not be exported"))
        << missing.err;
    EXPECT_TRUE(
        contains(missing.err, "warning: images/door.png is missing (icon of hotspot \"Door\" on hall.jpg)"))
        << missing.err;
    EXPECT_FALSE(contains(missing.out, "Missing: nothing")) << missing.out;
    writeText(project.folder / "images/door.png", "bytes of images/door.png");

    EXPECT_TRUE(contains(runCli({"--help"}).out, "--verbose"));

    const CliRun again = runCli({"export", project.folder.string(), target.string()});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(contains(again.err, "is not empty; use --force")) << again.err;
    EXPECT_EQ(runCli({"export", project.folder.string(), target.string(), "--force"}).code, 0);

    struct Usage {
        std::vector<std::string> args;
        int code;
    };
    // Usage errors (missing arguments, unknown option) exit with 2; a project folder that does not
    // exist exits with 1.
    for (const auto& u : std::vector<Usage>{{{"export"}, 2},
                                            {{"export", project.folder.string()}, 2},
                                            {{"export", project.folder.string(), "x", "--bogus"}, 2},
                                            {{"export", (project.dir / "nowhere").string(), "x"}, 1},
                                            {{"check"}, 2},
                                            {{"check", (project.dir / "nowhere").string()}, 1}})
        EXPECT_EQ(runCli(u.args).code, u.code) << u.args.size();

    // With every reference present, check exits with 0.
    const CliRun check = runCli({"check", project.folder.string()});
    EXPECT_EQ(check.code, 0) << check.out;
    EXPECT_TRUE(contains(check.out, "that the tour refers to are present.\n")) << check.out;
}

TEST(TourExport, FormatsSizesInBinaryUnits)
{
    const std::vector<std::pair<std::uintmax_t, std::string>> cases = {
        {0, "0 B"},           {1023, "1023 B"},         {1024, "1.0 KB"},          {1536, "1.5 KB"},
        {1048575, "1.0 MB"},  {5 * 1048576, "5.0 MB"},  {1073741824ull, "1.0 GB"}, {12345678, "11.8 MB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(TourExportService::formatSize(bytes), text) << bytes;
}

// lib becomes an absolute symlink and videos a relative one, both leading out of the project.
// Neither may appear in the target, no videos/ path may be listed as left out, and lib must be
// reported as a link outside the project.
TEST(TourExport, FoldersThatAreLinksOutOfTheProjectAreNeverCopied)
{
    ExportProject project;
    // The player's folder and a media folder moved out of the project and linked back.
    const fs::path outside = project.dir / "outside";
    fs::create_directories(outside);
    fs::rename(project.folder / "lib", outside / "lib");
    writeText(outside / "lib" / "secret.txt", "not for the web");
    fs::create_symlink(outside / "lib", project.folder / "lib");
    writeText(outside / "videos" / "private.mp4", "not for the web");
    fs::remove_all(project.folder / "videos");
    // A relative link target resolves from the link's own folder: Tour/../outside/videos is
    // dir/outside/videos.
    fs::create_symlink("../outside/videos", project.folder / "videos");

    const fs::path target = project.dir / "site";
    const ExportPlan plan = TourExportService::exportTour(project.folder, target, {});
    const auto written = filesUnder(target);
    EXPECT_FALSE(fs::exists(target / "lib"));
    EXPECT_FALSE(fs::exists(target / "videos"));
    for (const auto& file : written)
        EXPECT_NE(readText(target / file), "not for the web") << file;
    for (const auto& entry : plan.leftOut)
        EXPECT_NE(entry.path.rfind("videos/", 0), 0u) << entry.path;
    bool libNamed = false;
    for (const auto& ref : plan.missing)
        if (ref.path == "lib") {
            libNamed = true;
            EXPECT_EQ(ref.problem, "is a link to a place outside the project folder");
        }
    EXPECT_TRUE(libNamed);
}

TEST(TourExport, WhatAKilledExportLeftBesideTheTargetIsRemovedByTheNextOne)
{
    ExportProject project;
    // The child leaves at once through _exit, so no test framework or atexit handlers run in it.
    // After waitpid its pid names a process that has ended.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string dead = std::to_string(child);
    // This test's own pid stands for an export still running, so its staging names must survive.
    const std::string alive = std::to_string(::getpid()); // an export still running
    // Staging names take the form ".<target>.kivra-export-<pid>-<hex>" or
    // ".<target>.kivra-old-<pid>-<hex>". These belong to the ended process and to targets site and
    // site.zip, so the next exports remove them.
    const std::vector<std::string> left = {
        ".site.kivra-export-" + dead + "-1a2b3c4d5e/index.html",
        ".site.kivra-export-" + dead + "-1a2b3c4d5e/lib/three/three.min.js",
        ".site.kivra-old-" + dead + "-99/index.html",
        ".site.zip.kivra-export-" + dead + "-77",
    };
    const std::vector<std::string> kept = {
        ".site.kivra-export-" + alive + "-0f0f/index.html",
        ".site.zip.kivra-old-" + alive + "-0f0f",
        ".other.kivra-export-" + dead + "-1a/index.html", // another target's
        ".site.kivra-export-x-1a/index.html",             // not an export's name
        ".site.notes",
    };
    for (const auto& name : left)
        writeText(project.dir / name, "half an export");
    for (const auto& name : kept)
        writeText(project.dir / name, "kept");
    // A left-over name that is a link goes without what it leads to.
    writeText(project.dir / "elsewhere" / "keep.txt", "kept");
    fs::create_symlink(project.dir / "elsewhere", project.dir / (".site.kivra-old-" + dead + "-ab"));

    TourExportService::exportTour(project.folder, project.dir / "site", {});
    TourExportService::exportTour(project.folder, project.dir / "site.zip", {});
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(project.dir.path()))
        beside.insert(entry.path().filename().string());
    std::set<std::string> expected = {"Tour", "site", "site.zip", "elsewhere"};
    for (const auto& name : kept)
        expected.insert(name.substr(0, name.find('/')));
    EXPECT_EQ(beside, expected);
    EXPECT_EQ(readText(project.dir / "elsewhere" / "keep.txt"), "kept");
}

// "%20" decodes to a space, so the folder "tiles/a b" is found and exported. "%-1" is not followed
// by two hex digits, so it stays as written.
TEST(TourExport, NamesInThePageArePercentDecodedOnlyWhereTwoHexDigitsFollow)
{
    ExportProject project;
    writeText(project.folder / "tiles/a b/info.json", "{}");
    std::string page = readText(project.folder / "index.html");
    page.replace(page.find("</body>"), 7,
                 "<script>var kivraTiles = {'a.jpg': 'tiles/a%20b/', 'c.jpg': 'tiles/c%-1/'};</script></body>");
    writeText(project.folder / "index.html", page);

    const ExportPlan plan = TourExportService::exportTour(project.folder, project.dir / "site", {});
    EXPECT_TRUE(filesUnder(project.dir / "site").count("tiles/a b/info.json"));
    ASSERT_EQ(plan.missing.size(), 1u);
    // "%-1" is no escape: the name stays as written instead of becoming a byte 0xFF.
    EXPECT_EQ(plan.missing[0].path, "tiles/c%-1");
}
