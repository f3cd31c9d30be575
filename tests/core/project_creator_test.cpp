/*
 * Tests ProjectCreator in three areas: cleaning typed folder names, unpacking template archives
 * that buildZip assembles in memory, and creating whole projects inside temporary directories. The
 * extraction tests unpack into a TempDir and compare the result with an expected list, which
 * filesUnder builds as sorted relative paths. The failure tests check the thrown Error or
 * ProjectRefused, its reason and its exact text. They also check that a refused create writes no
 * file.
 */
#include "core/project/kvr_service.h"
#include "core/project/project_creator.h"

#include "core/temp_dir.h"
#include "core/zip_builder.h"

#include <gtest/gtest.h>

using namespace kivra;
using namespace kivra::test;
namespace fs = std::filesystem;

namespace {

// Every regular file under `folder`, as "a/b.txt" paths, sorted.
std::vector<std::string> filesUnder(const fs::path& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            out.push_back(entry.path().lexically_relative(folder).generic_string());
    }
    // Sorting makes the comparison independent of the directory iteration order. Skipping
    // non-regular entries means empty folders never appear in the list.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(ProjectCreator, SanitizesFolderNames)
{
    // The cases show the rules. Trailing dots and spaces are trimmed, so "My Tour." gives "My
    // Tour". Leading spaces are trimmed, but a leading dot stays. Slashes, backslashes and the
    // characters :?*"<>| each become '_'. Dots and spaces between other characters stay, as in "a
    // . b". A name made only of dots or spaces gives an empty string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"My Tour.", "My Tour"},
        {"a/b", "a_b"},
        {"Tour: Day 1?", "Tour_ Day 1_"},
        {"  Villa.. ", "Villa"},
        {".hidden tour", ".hidden tour"},
        {"...", ""},
        {"   ", ""},
        {"x\\y*z\"<>|", "x_y_z____"},
        {"Rumah Pak Budi", "Rumah Pak Budi"},
        {"\xC2\xA0"
         "Caf\xC3\xA9 . .",
         "Caf\xC3\xA9"},
        {"a . b", "a . b"},
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(ProjectCreator::sanitizeFolderName(typed), expected) << "typed: [" << typed << "]";
}

// The expected paths lack the "tour/" prefix, so one folder shared by every entry is dropped.
// Entries written with backslashes end up in real subfolders. Entries that name only a directory,
// such as "tour/", produce no file.
TEST(ProjectCreator, StripsACommonTopFolderAndReadsBackslashes)
{
    TempDir dir;
    const std::string zip = buildZip({
        {"tour/", ""},
        {"tour\\index.html", "<html>"},
        {"tour/panoramas/", ""},
        {"tour/panoramas/testpanorama.jpg", "JPEG"},
        {"tour\\lib\\three\\three.module.js", "export{}"},
    });
    ProjectCreator::extractTemplate(zip, dir.path());
    EXPECT_EQ(filesUnder(dir.path()), (std::vector<std::string>{"index.html", "lib/three/three.module.js",
                                                                "panoramas/testpanorama.jpg"}));
    EXPECT_EQ(readText(dir / "index.html"), "<html>");
    EXPECT_EQ(readText(dir / "lib/three/three.module.js"), "export{}");
}

TEST(ProjectCreator, KeepsTheLayoutWhenEntriesSitAtTheTop)
{
    // None of these archives has one folder that holds every entry, so each entry name comes out
    // unchanged. The expected list is just the entry names, sorted.
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> cases = {
        {"files at the top", {{"index.html", "i"}, {"panoramas/testpanorama.jpg", "p"}}},
        {"two top folders", {{"a/index.html", "i"}, {"b/x.txt", "x"}}},
        {"one file, no folder", {{"index.html", "i"}}},
    };
    for (const auto& [label, entries] : cases) {
        TempDir dir;
        ProjectCreator::extractTemplate(buildZip(entries), dir.path());
        std::vector<std::string> expected;
        for (const auto& e : entries)
            expected.push_back(e.first);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(filesUnder(dir.path()), expected) << label;
    }
}

TEST(ProjectCreator, SkipsHostileEntryNames)
{
    TempDir root;
    const fs::path project = root / "project";
    fs::create_directories(project);
    const std::string zip = buildZip({
        {"index.html", "ok"},
        {"../escape.txt", "bad"},
        {"..\\escape2.txt", "bad"},
        {"sub/../../escape3.txt", "bad"},
        {"a..b.txt", "has dots"},
        {"/tmp/kivra-absolute-entry.txt", "bad"},
        {"./inside.txt", "fine"},
        {"images/default.png", "png"},
    });
    ProjectCreator::extractTemplate(zip, project);
    // The listing starts at root, one level above the project, so a file written beside the
    // project by a ".." entry would show up here. No error is expected. The unsafe entries are
    // skipped quietly, and so is "a..b.txt", since it is absent. "./inside.txt" lands as
    // inside.txt.
    EXPECT_EQ(
        filesUnder(root.path()),
        (std::vector<std::string>{"project/images/default.png", "project/index.html", "project/inside.txt"}));
    EXPECT_FALSE(fs::exists("/tmp/kivra-absolute-entry.txt"));
}

TEST(ProjectCreator, DamagedArchiveGivesAClearError)
{
    TempDir dir;
    // The one entry holds 5000 bytes, so cutting the archive in half surely cuts into the entry or
    // the data that follows it.
    std::string zip = buildZip({{"index.html", std::string(5000, 'x')}});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not a zip", "hello, this is not an archive"},
        {"empty", ""},
        {"cut short", zip.substr(0, zip.size() / 2)},
    };
    for (const auto& [label, bytes] : cases) {
        try {
            ProjectCreator::extractTemplate(bytes, dir.path());
            ADD_FAILURE() << label << ": no error";
        } catch (const Error& e) {
            // Every message starts with the template name "panotemplate.zip: ", whatever bytes
            // were passed in.
            EXPECT_TRUE(std::string(e.what()).starts_with("panotemplate.zip: ")) << label << ": " << e.what();
        }
    }
    // Flip a byte of the compressed content: the entry's checksum no longer matches.
    std::string corrupt = zip;
    // The first match of "index.html" is taken as the entry's own name. Adding its length, 10,
    // plus 5 lands five bytes past the name: a name at offset 30 gives at = 45. XOR with 0x55
    // always changes the byte.
    const auto at = corrupt.find("index.html") + 10 + 5;
    corrupt[at] = static_cast<char>(corrupt[at] ^ 0x55);
    EXPECT_THROW(ProjectCreator::extractTemplate(corrupt, dir.path()), Error);
}

TEST(ProjectCreator, CreatesAProjectFromTheEmbeddedTemplate)
{
    TempDir dir;
    // The leading and trailing spaces go and the reserved characters become '_'. The folder under
    // the parent takes that cleaned name, and so does the title in KVRProject.kvr.
    const CreatedProject project = ProjectCreator::create(dir.path(), "  Tour: Day 1? ");
    EXPECT_EQ(project.name, "Tour_ Day 1_");
    EXPECT_EQ(project.folder, dir / "Tour_ Day 1_");
    EXPECT_TRUE(fs::is_regular_file(project.folder / "index.html"));
    EXPECT_TRUE(fs::is_regular_file(project.folder / "panoramas/testpanorama.jpg"));
    EXPECT_TRUE(fs::is_regular_file(project.folder / "lib/three/three.min.js"));
    for (const char* player : {"lib/kivra/player.js", "lib/kivra/walk.js", "lib/kivra/tour_map.js"})
        EXPECT_TRUE(fs::is_regular_file(project.folder / player)) << player;
    // The whole file text is compared, so indentation, key order and the missing final newline all
    // count. The single panorama is also the first panorama.
    EXPECT_EQ(readText(project.folder / "KVRProject.kvr"),
              "{\n"
              "  \"title\": \"Tour_ Day 1_\",\n"
              "  \"panoramas\": [\n"
              "    {\n"
              "      \"panofile\": \"testpanorama.jpg\",\n"
              "      \"hotspots\": []\n"
              "    }\n"
              "  ],\n"
              "  \"threedeescenes\": [],\n"
              "  \"tourmap\": \"\",\n"
              "  \"settings\": {\n"
              "    \"description\": \"New Kivra Virtual Tour Project\",\n"
              "    \"loadingtext\": \"Loading...\",\n"
              "    \"firstpanorama\": \"testpanorama.jpg\"\n"
              "  }\n"
              "}");
}

TEST(ProjectCreator, RefusesBeforeTouchingTheDisk)
{
    TempDir dir;
    fs::create_directories(dir / "Existing");
    writeText(dir / "Existing/keep.txt", "mine");

    // "..." cleans to an empty name and is refused as invalid. "Existing." cleans to "Existing",
    // which is already on disk, and the message quotes the cleaned name rather than the typed one.
    const std::vector<std::tuple<std::string, ProjectRefused::Reason, std::string>> cases = {
        {"...", ProjectRefused::Reason::invalidName, "Invalid project name."},
        {"Existing.", ProjectRefused::Reason::alreadyExists,
         "Folder \"Existing\" already exists at that location."},
    };
    for (const auto& [typed, reason, message] : cases) {
        try {
            ProjectCreator::create(dir.path(), typed);
            ADD_FAILURE() << typed << ": not refused";
        } catch (const ProjectRefused& e) {
            EXPECT_EQ(e.reason(), reason);
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // Only regular files are listed, so this confirms that no file was written and keep.txt is
    // still there. An empty new folder would not show up here.
    EXPECT_EQ(filesUnder(dir.path()), (std::vector<std::string>{"Existing/keep.txt"}));
}
