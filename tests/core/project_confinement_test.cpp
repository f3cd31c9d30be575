// A project folder may come from anyone: names in its project file and links
// among its files never make the program write (or copy) anything outside it.
#include "core/cli_run.h"
#include "core/project/kvr_service.h"
#include "core/publish/panorama_tiles.h"
#include "core/project/project_store.h"
#include "core/publish/template_upgrader.h"
#include "core/temp_dir.h"
#include "core/util/error.h"
#include "core/util/media_name.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <map>
#include <set>

using namespace kivra;
using namespace kivra::test;
namespace fs = std::filesystem;

namespace {

// Every file under `root` that is not under `except`, with its content.
std::map<std::string, std::string> filesOutside(const fs::path& root, const fs::path& except)
{
    // Walks the tree and stops at `except` without going into it, so the project folder's own
    // files are left out; an empty `except` never matches, and then the whole tree is listed.
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == except) {
            it.disable_recursion_pending();
            continue;
        }
        // Links are skipped, so the map holds only real files and a link made inside the project
        // never pulls in what it points at.
        if (it->is_symlink() || !it->is_regular_file())
            continue;
        // Keys are paths relative to root, such as "downloads/pic.png", and contents are kept so
        // that a file rewritten in place also counts as a change.
        files[it->path().lexically_relative(root).generic_string()] = readText(it->path());
    }
    return files;
}

// A small real picture the preview maker can read; each width gives other bytes.
void writePicture(const fs::path& file, int width)
{
    // The picture library is set up before use; this runs on every call and must succeed each
    // time.
    ASSERT_EQ(VIPS_INIT("kivra-tests"), 0);
    VipsImage* canvas = nullptr;
    // A black picture of width × width / 2, so 800 gives 800 × 400; different widths give
    // different bytes, which lets the export check tell the pictures apart.
    ASSERT_EQ(vips_black(&canvas, width, width / 2, "bands", 3, nullptr), 0);
    // The parent folder may not exist yet, as with "elsewhere".
    fs::create_directories(file.parent_path());
    ASSERT_EQ(vips_image_write_to_file(canvas, file.c_str(), nullptr), 0);
    g_object_unref(canvas);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A project made by `kivra new` in `parent`.
fs::path newProject(const fs::path& parent)
{
    // The project is created as `parent`/Tour, which is what this returns.
    const CliRun run = runCli({"new", parent.string(), "Tour"});
    EXPECT_EQ(run.code, 0) << run.err;
    return parent / "Tour";
}

// The project's page as a tour made with an earlier player has it, so the next
// build brings the template's player files.
void makePageOutdated(const fs::path& folder)
{
    std::string page = readText(folder / "index.html");
    // Requiring revision 1 or more also proves the mark is in the page; otherwise find would
    // return npos and erase would throw.
    const int revision = TemplateUpgrader::playerRevision(page);
    ASSERT_GE(revision, 1);
    // Deletes the first mark together with the digits that follow it: for revision 3, the mark's
    // length plus 1 character.
    page.erase(page.find(TemplateUpgrader::revisionMark),
               TemplateUpgrader::revisionMark.size() + std::to_string(revision).size());
    writeText(folder / "index.html", page);
}

} // namespace

// mediaNameProblem returns nullopt for an acceptable name and the reason otherwise; backslashes
// count as separators and a drive prefix such as "C:" counts as outside, while dots inside a name
// such as "..hidden..jpg" are allowed.
TEST(MediaNames, OnlyAPlainNameInsideItsMediaFolderBecomesAPath)
{
    const std::string outside = "points outside the project folder";
    const std::string invalid = "is not a valid file name";
    struct Case {
        std::string name;
        std::optional<std::string> problem;
    } names[] = {
        {"hall.jpg", std::nullopt},
        {"Küche mit Blick.jpg", std::nullopt},
        {"..hidden..jpg", std::nullopt},
        {"../../pic.png", outside},
        {"..", outside},
        {"/home/user/pic.png", outside},
        {"\\\\server\\share\\pic.png", outside},
        {"C:pic.png", outside},
        {"sub/../../pic.png", outside},
        {"..\\pic.png", outside},
        {"sub/pic.png", "is not a plain file name (it names a folder)"},
        {"sub\\pic.png", "is not a plain file name (it names a folder)"},
        {".", invalid},
        {std::string("pic\0.png", 8), invalid},
        {"", "is empty"},
    };
    for (const auto& c : names)
        EXPECT_EQ(mediaNameProblem(c.name), c.problem) << c.name;

    // A media path may go down into subfolders of a media folder, but empty or "." parts,
    // backslashes and trailing slashes are invalid, and a path that is not under a media folder is
    // refused even when it stays inside the project.
    const Case paths[] = {
        {"images/map.png", std::nullopt},
        {"pdf/plan.pdf", std::nullopt},
        {"images/icons/pin.png", std::nullopt},
        {"../secret.txt", outside},
        {"images/../../secret.txt", outside},
        {"/etc/passwd", outside},
        {"images//map.png", invalid},
        {"images/./map.png", invalid},
        {"images\\map.png", invalid},
        {"images/", invalid},
        {"KVRProject.kvr", "is not in one of the project's media folders"},
        {"lib/three/three.all.js", "is not in one of the project's media folders"},
        {"images", "is not in one of the project's media folders"},
    };
    for (const auto& c : paths)
        EXPECT_EQ(mediaPathProblem(c.name), c.problem) << c.name;
    EXPECT_EQ(projectPathProblem("tiles/hall-1a2b"), std::nullopt);
    EXPECT_EQ(projectPathProblem("tiles/../../x"), outside);

    // mediaPathFor joins the project, the folder and the name, and throws Error quoting the name
    // when it leads outside.
    EXPECT_EQ(mediaPathFor("/p", "panoramas", "hall.jpg"), fs::path("/p/panoramas/hall.jpg"));
    try {
        mediaPathFor("/p", "panoramas", "../../pic.png");
        ADD_FAILURE() << "a name leading outside became a path";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "\"../../pic.png\" points outside the project folder");
    }
}

TEST(HostileProject, NamesLeadingOutOfTheProjectAreNamedAndSkippedAndNothingIsWrittenOutside)
{
    TempDir dir;
    // With the project at downloads/Tour, "../../pic.png" taken from a media folder reaches
    // downloads/pic.png, which is why a picture is written there.
    const fs::path folder = newProject(dir / "downloads");
    // Pictures a hostile project file may name: beside the project and anywhere.
    writePicture(dir / "downloads" / "pic.png", 800);
    writePicture(dir / "elsewhere" / "abs.png", 760);
    writePicture(folder / "panoramas" / "hall.png", 720);
    const std::string absolute = (dir / "elsewhere" / "abs.png").string();
    Json doc = KvrService::read(folder).value();
    // Each panorama with a hotspot whose icon and action lead outside too.
    const Json hotspots = Json::parse(R"([{"hotspotid": "h", "title": "T", "position": "0,0,-400",
        "icon": "../../pic.png",
        "actions": [{"type": 1, "target": "../../pic.png"}, {"type": 0, "target": "../x.png"}]}])");
    // Four panoramas: one good one and three whose names escape in different ways, each carrying
    // the same hotspots with an icon and actions that lead outside as well.
    doc["panoramas"] = Json::array();
    for (const std::string& name : {std::string("hall.png"), std::string("../../pic.png"), absolute,
                                    std::string("sub/../../../pic.png")})
        doc["panoramas"].push_back({{"panofile", name}, {"hotspots", hotspots}});
    doc["tourmap"] = {{"image", "../pic.png"}, {"hotspots", Json::array()}};
    doc["threedeescenes"] = Json::parse(R"([{"id": "s", "name": "S", "objects": [{"id": "o", "name": "Wall",
        "materialType": "texture", "texture": "../../pic.png"}],
        "environment": {"skyboxType": "panorama", "skyboxPanorama": "/etc/passwd"}}])");
    KvrService::write(folder, doc);
    // The snapshot of everything outside the project is taken before any command runs.
    const auto before = filesOutside(dir.path(), folder);

    const CliRun build = runCli({"build", folder.string()});
    // The build still succeeds; each refused name is reported on standard output and skipped.
    EXPECT_EQ(build.code, 0) << build.err;
    for (const std::string& name :
         {std::string("../../pic.png"), absolute, std::string("sub/../../../pic.png")})
        EXPECT_TRUE(contains(build.out, "No picture for the panorama list: \"" + name +
                                            "\" points outside the project folder\n"))
            << build.out;
    // The rest of the build went on: the good panorama has its picture.
    EXPECT_TRUE(fs::is_regular_file(folder / "previews" / "hall.png-y0.jpg"));
    EXPECT_TRUE(contains(readText(folder / "index.html"), "previews/hall.png-y0.jpg"));

    const CliRun check = runCli({"check", folder.string()});
    // check exits with 1 when it finds problems; each line shows the media folder in front of the
    // name, which is why absolute names appear after a doubled slash.
    EXPECT_EQ(check.code, 1);
    for (const std::string& line : std::vector<std::string>{
             "warning: panoramas/../../pic.png points outside the project folder (the tour's panorama list)",
             "warning: panoramas/" + absolute +
                 " points outside the project folder (the tour's panorama list)",
             "warning: images/../../pic.png points outside the project folder (icon of hotspot \"T\" on "
             "hall.png",
             "warning: ../../pic.png points outside the project folder (\"Show Image\" action",
             "warning: ../pic.png points outside the project folder (the tour map's picture)",
             "warning: panoramas//etc/passwd points outside the project folder (sky of 3D scene \"S\")"})
        EXPECT_TRUE(contains(check.out, line)) << line << "\n" << check.out;

    const CliRun exported = runCli({"export", folder.string(), (dir / "site").string()});
    EXPECT_EQ(exported.code, 0) << exported.err;
    // No exported file has the bytes of either outside picture, so neither was copied into the
    // site.
    for (const auto& [name, content] : filesOutside(dir / "site", {})) {
        EXPECT_NE(content, before.at("downloads/pic.png")) << name;
        EXPECT_NE(content, before.at("elsewhere/abs.png")) << name;
    }

    // Outside the project, only what was there before: nothing was made beside the pictures.
    auto after = filesOutside(dir.path(), folder);
    // The export was asked to write into site/, so those files are removed before the comparison;
    // rfind with position 0 tests for the prefix.
    std::erase_if(after, [](const auto& entry) { return entry.first.rfind("site/", 0) == 0; });
    EXPECT_EQ(after, before);
}

TEST(HostileProject, LinksOutOfTheProjectAreNeverWrittenThrough)
{
    TempDir dir;
    const fs::path folder = newProject(dir.path());
    const fs::path outside = dir / "outside";
    writeText(outside / "three.all.js", "the user's own script");
    // Copies of the real page and project file sit outside, so anything written through a link
    // would show up as changed content.
    writeText(outside / "page.html", readText(folder / "index.html"));
    writeText(outside / "project.kvr", readText(folder / "KVRProject.kvr"));
    const auto before = filesOutside(dir.path(), folder);

    // The template's script, from a page with an earlier player.
    makePageOutdated(folder);
    fs::remove(folder / "lib" / "three" / "three.all.js");
    fs::create_symlink(outside / "three.all.js", folder / "lib" / "three" / "three.all.js");
    CliRun run = runCli({"build", folder.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // The build still exits with 0 and reports on standard error that the page was not upgraded.
    EXPECT_TRUE(contains(run.err,
                         "kivra build: index.html was not upgraded to the current tour template: "
                         "lib/three/three.all.js: leads outside the project folder (through a link); "
                         "it was not written\n"))
        << run.err;
    EXPECT_TRUE(fs::is_symlink(folder / "lib" / "three" / "three.all.js"));
    // The page stays at revision 0, so the upgrade of the page waits for its scripts to have been
    // written.
    EXPECT_EQ(TemplateUpgrader::playerRevision(readText(folder / "index.html")), 0)
        << "the page is only upgraded once its scripts are there";
    // The script link is removed so that the next step checks only the page.
    fs::remove(folder / "lib" / "three" / "three.all.js");

    // The page itself.
    fs::remove(folder / "index.html");
    fs::create_symlink(outside / "page.html", folder / "index.html");
    run = runCli({"build", folder.string()});
    // A page that leads outside through a link makes the build fail with 1 and this one message.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err,
              "kivra build: index.html: leads outside the project folder (through a link); it was not "
              "written\n");
    EXPECT_TRUE(fs::is_symlink(folder / "index.html"));

    // The project file, on any change.
    fs::remove(folder / "KVRProject.kvr");
    // The link is relative, so from the project folder it reaches dir/outside/project.kvr.
    fs::create_symlink("../outside/project.kvr", folder / "KVRProject.kvr");
    try {
        KvrService::addPanorama(folder, "hall.jpg");
        ADD_FAILURE() << "the project file was written through a link out of the project";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "KVRProject.kvr: leads outside the project folder (through a link); it was not written");
    }
    EXPECT_TRUE(fs::is_symlink(folder / "KVRProject.kvr"));

    // Across all three attempts, nothing outside the project changed or appeared.
    EXPECT_EQ(filesOutside(dir.path(), folder), before);
}

TEST(HostileProject, LinksThatStayInsideTheProjectAreStillWrittenThrough)
{
    TempDir dir;
    const fs::path folder = newProject(dir.path());
    makePageOutdated(folder);
    // The page, the project file and the player's scripts kept in folders of their
    // own inside the project, linked to where the tour looks for them.
    fs::create_directories(folder / "kept");
    fs::rename(folder / "index.html", folder / "kept" / "index.html");
    fs::rename(folder / "KVRProject.kvr", folder / "kept" / "KVRProject.kvr");
    fs::rename(folder / "lib" / "three", folder / "kept" / "three");
    writeText(folder / "kept" / "three" / "three.all.js", "an older script");
    // A relative link, an absolute link that stays inside and a folder link resolved from lib
    // cover the three ways a link can stay inside the project.
    fs::create_symlink("kept/index.html", folder / "index.html");
    fs::create_symlink(folder / "kept" / "KVRProject.kvr", folder / "KVRProject.kvr");
    fs::create_symlink("../kept/three", folder / "lib" / "three");

    KvrService::addPanorama(folder, "hall.jpg");
    const CliRun run = runCli({"build", folder.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // All three links stay inside the project, so the upgrade goes ahead through them.
    EXPECT_FALSE(contains(run.err, "not upgraded")) << run.err;
    EXPECT_TRUE(contains(run.out, "Upgraded index.html to the current tour template")) << run.out;

    for (const char* link : {"index.html", "KVRProject.kvr", "lib/three"})
        EXPECT_TRUE(fs::is_symlink(folder / link)) << link;
    EXPECT_GE(TemplateUpgrader::playerRevision(readText(folder / "kept" / "index.html")), 1);
    // The older script was replaced with the template's script through the folder link.
    EXPECT_NE(readText(folder / "kept" / "three" / "three.all.js"), "an older script");
    EXPECT_TRUE(contains(readText(folder / "kept" / "KVRProject.kvr"), "hall.jpg"));
}

TEST(HostileProject, FoldersTheBuildWritesThatLeadOutOfTheProjectAreLeftAlone)
{
    TempDir dir;
    const fs::path folder = newProject(dir.path());
    const fs::path outside = dir / "outside";
    // What the build would otherwise clean up there: an older set of tiles and an
    // older panorama list picture.
    writeText(outside / "tiles" / "old-1a2b" / PanoramaTileService::descriptionFile,
              Json{{"format", PanoramaTileService::format}}.dump());
    writeText(outside / "previews" / "old.jpg-y0.jpg", "someone's picture");
    fs::create_symlink(outside / "tiles", folder / "tiles");
    fs::create_symlink("../outside/previews", folder / "previews");
    // One pixel above the minimum width, so this panorama would get tiles if the tiles folder
    // could be used.
    writePicture(folder / "panoramas" / "wide.png", PanoramaTileService::minimumWidth + 1);
    KvrService::addPanorama(folder, "wide.png");
    const auto before = filesOutside(dir.path(), folder);

    const CliRun run = runCli({"build", folder.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // The preview message goes to standard output and the tiles message to standard error.
    EXPECT_TRUE(contains(run.out,
                         "No picture for the panorama list: previews: leads outside the project folder "
                         "(through a link); no pictures are made\n"))
        << run.out;
    EXPECT_TRUE(
        contains(run.err, "tiles: leads outside the project folder (through a link); no tiles are made."))
        << run.err;
    EXPECT_EQ(filesOutside(dir.path(), folder), before);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(outside))
        ++entries;
    // Five entries: tiles, tiles/old-1a2b and its description file, previews and
    // previews/old.jpg-y0.jpg, so nothing was added or removed there.
    EXPECT_EQ(entries, 5u); // the two folders, the set's folder and two files
}
