/*
 * Exercises ProjectMediaService's static helpers against real temporary folders: the fixed table
 * of media kinds with their sub-folders, extensions and labels, the extension rule, listing a
 * kind's folder, copying files into a project under a free name, and deleting. Each test makes its
 * own TempDir as the project root, so tests share no state. Copy tests check both the returned
 * stored name and the bytes on disk. Failure tests also check that the kind's folder is left
 * without partial or stray files.
 */
#include "core/project/project_media_service.h"
#include "core/util/error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace kivra;
using kivra::test::TempDir;

namespace {

// Reads the folder with the filesystem directly rather than through the service, so stray
// temporaries that a listing might filter out still show. Names come back sorted, and the call
// throws if the folder does not exist.
std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the names in the order listFiles returned them, so callers compare against the service's
// own sort, while each full path must be absolute.
std::vector<std::string> listed(MediaKind kind, const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& file : ProjectMediaService::listFiles(kind, dir.path())) {
        EXPECT_TRUE(file.is_absolute());
        names.push_back(file.filename().string());
    }
    return names;
}

} // namespace

// Rows must follow ProjectMediaService::kinds index by index, because kinds[i] is compared with
// rows[i].kind. Labels list the extensions alphabetically with dots, while allowedExtensionsFor
// keeps its own order, e.g. png, jpg, jpeg.
TEST(ProjectMedia, KindsFoldersExtensionsAndLabels)
{
    struct Row {
        MediaKind kind;
        const char* folder;
        std::vector<std::string> extensions;
        const char* label;
        const char* picker;
    } rows[] = {
        {MediaKind::panorama, "panoramas", {"png", "jpg", "jpeg"}, ".jpeg, .jpg, .png", "Images"},
        {MediaKind::image, "images", {"png", "jpg", "jpeg"}, ".jpeg, .jpg, .png", "Images"},
        {MediaKind::video, "videos", {"mp4"}, ".mp4", "Videos"},
        {MediaKind::audio,
         "audios",
         {"mp3", "wav", "ogg", "m4a", "aac"},
         ".aac, .m4a, .mp3, .ogg, .wav",
         "Audio"},
        {MediaKind::pdf, "pdf", {"pdf"}, ".pdf", "PDF Documents"},
    };
    // The bound of 5 is fixed: adding a kind needs both a new row and a new bound here.
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& r = rows[i];
        EXPECT_EQ(ProjectMediaService::kinds[i], r.kind);
        EXPECT_EQ(ProjectMediaService::subFolderFor(r.kind), r.folder);
        // folderFor only joins the root and the sub-folder, so "/p" need not exist.
        EXPECT_EQ(ProjectMediaService::folderFor(r.kind, "/p"), std::filesystem::path("/p") / r.folder);
        EXPECT_EQ(ProjectMediaService::allowedExtensionsFor(r.kind), r.extensions);
        EXPECT_EQ(ProjectMediaService::allowedLabelFor(r.kind), r.label);
        EXPECT_EQ(ProjectMediaService::pickerLabelFor(r.kind), r.picker);
    }
}

TEST(ProjectMedia, ExtensionRule)
{
    // extensionOf keeps the text from the last dot and its case: "a.b.png" gives ".png". A name
    // that is only a leading dot plus letters has none, and a trailing dot gives ".".
    const char* cases[][2] = {
        {"a.b.png", ".png"}, {"PHOTO.JPG", ".JPG"}, {".png", ""}, {"notes", ""}, {"x.", "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectMediaService::extensionOf(c[0]), c[1]) << c[0];
    // accepts compares case-insensitively and ignores the directory part. ".png" and a bare "pdf"
    // fail because extensionOf finds no extension in them.
    EXPECT_TRUE(ProjectMediaService::accepts(MediaKind::image, "/x/PHOTO.JPG"));
    EXPECT_TRUE(ProjectMediaService::accepts(MediaKind::audio, "a.b.M4A"));
    EXPECT_FALSE(ProjectMediaService::accepts(MediaKind::video, "clip.mov"));
    EXPECT_FALSE(ProjectMediaService::accepts(MediaKind::image, ".png"));
    EXPECT_FALSE(ProjectMediaService::accepts(MediaKind::pdf, "pdf"));
}

TEST(ProjectMedia, ListingAMissingFolderCreatesIt)
{
    TempDir dir;
    // Listing a kind whose folder is absent creates the folder and returns nothing, rather than
    // failing.
    EXPECT_TRUE(listed(MediaKind::video, dir).empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "videos"));
}

TEST(ProjectMedia, ListingKeepsAcceptedFilesSortedByLowerCaseName)
{
    TempDir dir;
    // Only the first three names are accepted. The rest are dropped: a wrong extension, a hidden
    // ".png", "b.png.bak" whose last extension is .bak, and a name with no extension.
    for (const char* name :
         {"Hall.PNG", "atrium.jpg", "Basement.jpeg", "readme.txt", ".png", "b.png.bak", "noext"})
        test::writeText(dir / "panoramas" / name, "x");
    // A folder named like an accepted file is skipped, and its contents are not listed either.
    std::filesystem::create_directories(dir / "panoramas" / "old.png");
    test::writeText(dir / "panoramas" / "old.png" / "inner.png", "x");
    test::writeText(dir / "images" / "other.png", "x");
    // The order compares lower-cased names: atrium < basement < hall. Plain byte order would put
    // the capitalised names first.
    EXPECT_EQ(listed(MediaKind::panorama, dir),
              (std::vector<std::string>{"atrium.jpg", "Basement.jpeg", "Hall.PNG"}));
    EXPECT_EQ(listed(MediaKind::image, dir), (std::vector<std::string>{"other.png"}));
    EXPECT_TRUE(listed(MediaKind::video, dir).empty());
}

TEST(ProjectMedia, ListingAFileInTheWayIsAClearError)
{
    TempDir dir;
    // A regular file where the kind's folder should be makes creating the folder impossible, and
    // the error must name "images".
    test::writeText(dir / "images", "not a folder");
    try {
        ProjectMediaService::listFiles(MediaKind::image, dir.path());
        // FAIL() ends the test if listFiles returned instead of throwing.
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("images"), std::string::npos) << e.what();
    }
}

// Each case gives the names already in images/ (a trailing '/' marks a folder), the source file
// name, and the name the copy must be stored under.
TEST(ProjectMedia, CopyPicksFreeNames)
{
    struct Case {
        std::vector<std::string> existing;
        std::string source;
        std::string stored;
    } cases[] = {
        {{}, "hall.jpg", "hall.jpg"},
        {{"hall.jpg", "hall (1).jpg"}, "hall.jpg", "hall (2).jpg"},
        {{"hall.jpg", "hall (2).jpg"}, "hall.jpg", "hall (1).jpg"},
        {{"notes"}, "notes", "notes (1)"},
        {{"a.b.png"}, "a.b.png", "a.b (1).png"},
        {{".png"}, ".png", ".png (1)"},
        {{"Hall.jpg"}, "hall.jpg", "hall.jpg"},      // names are compared exactly
        {{"hall.jpg/"}, "hall.jpg", "hall (1).jpg"}, // a folder of that name is in the way too
    };
    for (const auto& c : cases) {
        // A fresh project per case, so earlier copies never occupy names.
        TempDir dir;
        for (const auto& name : c.existing) {
            if (name.back() == '/')
                std::filesystem::create_directories(dir / "images" / name);
            else
                test::writeText(dir / "images" / name, "old");
        }
        TempDir source;
        test::writeText(source / c.source, "new");
        EXPECT_EQ(ProjectMediaService::copyIntoProject(MediaKind::image, dir.path(), source / c.source),
                  c.stored);
        EXPECT_EQ(test::readText(dir / "images" / c.stored), "new");
        // Every existing file must still hold "old": a copy never overwrites.
        for (const auto& name : c.existing) {
            if (name.back() != '/') {
                EXPECT_EQ(test::readText(dir / "images" / name), "old");
            }
        }
    }
}

TEST(ProjectMedia, CopyIsByteExactAcrossChunksAndLeavesNoTemporaries)
{
    TempDir dir, source;
    // More than 3 MiB and of an odd length, so the copy needs several reads and the last read is
    // not a whole multiple of the earlier ones.
    std::string bytes(3 * (1 << 20) + 12345, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    test::writeText(source / "big.mp4", bytes);
    // An empty source must still produce an empty stored file.
    test::writeText(source / "empty.mp4", "");
    EXPECT_EQ(ProjectMediaService::copyIntoProject(MediaKind::video, dir.path(), source / "big.mp4"),
              "big.mp4");
    EXPECT_EQ(ProjectMediaService::copyIntoProject(MediaKind::video, dir.path(), source / "empty.mp4"),
              "empty.mp4");
    EXPECT_EQ(test::readText(dir / "videos" / "big.mp4"), bytes);
    EXPECT_EQ(test::readText(dir / "videos" / "empty.mp4"), "");
    // Exactly the two copies exist: no temporary is left beside them.
    EXPECT_EQ(namesIn(dir / "videos"), (std::vector<std::string>{"big.mp4", "empty.mp4"}));
    // Copying a file of the project onto itself keeps both.
    EXPECT_EQ(ProjectMediaService::copyIntoProject(MediaKind::video, dir.path(), dir / "videos" / "big.mp4"),
              "big (1).mp4");
    // The source here is itself in the target folder, yet the new copy has every byte.
    EXPECT_EQ(test::readText(dir / "videos" / "big (1).mp4"), bytes);
}

TEST(ProjectMedia, FailedCopyLeavesNoPartialFile)
{
    // A file-size limit makes the write fail part-way, as a full disk would.
    TempDir dir, source;
    test::writeText(source / "pano.jpg", std::string(3 << 20, 'x'));
    std::filesystem::create_directories(dir / "panoramas");
    // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of ending the
    // process, which is the signal's default action.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // The soft limit of 1 MiB is below the 3 MiB source, so the copy fails after part of the data
    // is written.
    small.rlim_cur = 1 << 20;
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string message;
    try {
        ProjectMediaService::copyIntoProject(MediaKind::panorama, dir.path(), source / "pano.jpg");
    } catch (const Error& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    // rfind at position 0 checks that the message starts with this text. The system's reason
    // follows in the parentheses and is not compared.
    EXPECT_EQ(message.rfind("pano.jpg: could not copy into the project (", 0), 0u) << message;
    // Neither the partial target nor any temporary remains. The folder was created beforehand, so
    // namesIn can read it.
    EXPECT_TRUE(namesIn(dir / "panoramas").empty());
}

TEST(ProjectMedia, UnreadableSourcesAreClearErrors)
{
    TempDir dir, source;
    std::filesystem::create_directories(source / "folder.png");
    // A named pipe: opening it for reading would block until a writer appears, which the case
    // below forbids.
    ASSERT_EQ(::mkfifo((source / "pipe.png").c_str(), 0644), 0);
    struct Case {
        std::filesystem::path file;
        std::string error;
    } cases[] = {
        {source / "missing.png", "missing.png: could not read the file (No such file or directory)"},
        {source / "folder.png", "folder.png: is a folder, not a file"},
        // A pipe without a writer is refused at once, never waited on.
        {source / "pipe.png", "pipe.png: is a named pipe, not a file"},
    };
    for (const auto& c : cases) {
        try {
            ProjectMediaService::copyIntoProject(MediaKind::image, dir.path(), c.file);
            ADD_FAILURE() << c.file;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // None of the refused sources left anything in images/.
    EXPECT_TRUE(namesIn(dir / "images").empty());
}

TEST(ProjectMedia, CopyAllReportsEachFileAndStopsAtTheFirstFailure)
{
    TempDir dir, source;
    test::writeText(source / "a.jpg", "a");
    test::writeText(source / "b.jpg", "b");
    // An older a.jpg is already in panoramas/, so the first copy must become "a (1).jpg".
    test::writeText(dir / "panoramas" / "a.jpg", "old");
    std::vector<std::string> events;
    // The first callback gets the 1-based position, the total and the source before each copy. The
    // second gets the position and the stored name after it.
    ProjectMediaService::CopyCallbacks callbacks{
        [&](std::size_t n, std::size_t m, const std::filesystem::path& file) {
            events.push_back("start " + std::to_string(n) + "/" + std::to_string(m) + " " +
                             file.filename().string());
        },
        [&](std::size_t n, const std::string& stored) {
            events.push_back("copied " + std::to_string(n) + " " + stored);
        },
    };
    auto stored = ProjectMediaService::copyAllIntoProject(
        MediaKind::panorama, dir.path(), {source / "a.jpg", source / "b.jpg", source / "a.jpg"}, callbacks);
    // The same source twice gives "(1)" then "(2)": each copy sees the names stored by the copies
    // before it.
    EXPECT_EQ(stored, (std::vector<std::string>{"a (1).jpg", "b.jpg", "a (2).jpg"}));
    EXPECT_EQ(events, (std::vector<std::string>{"start 1/3 a.jpg", "copied 1 a (1).jpg", "start 2/3 b.jpg",
                                                "copied 2 b.jpg", "start 3/3 a.jpg", "copied 3 a (2).jpg"}));

    events.clear();
    // The missing second source throws out of copyAllIntoProject. It gets a start event but no
    // copied event, and the third file is never started.
    EXPECT_THROW(ProjectMediaService::copyAllIntoProject(
                     MediaKind::image, dir.path(), {source / "b.jpg", source / "gone.jpg", source / "a.jpg"},
                     callbacks),
                 Error);
    EXPECT_EQ(events, (std::vector<std::string>{"start 1/3 b.jpg", "copied 1 b.jpg", "start 2/3 gone.jpg"}));
    // The copy made before the failure stays; earlier copies are not undone.
    EXPECT_EQ(namesIn(dir / "images"), (std::vector<std::string>{"b.jpg"}));
}

TEST(ProjectMedia, DeletingTwiceSucceeds)
{
    TempDir dir;
    test::writeText(dir / "pdf" / "doc.pdf", "x");
    ProjectMediaService::deleteFile(dir / "pdf" / "doc.pdf");
    EXPECT_FALSE(std::filesystem::exists(dir / "pdf" / "doc.pdf"));
    // Deleting a file that is already gone is not an error.
    EXPECT_NO_THROW(ProjectMediaService::deleteFile(dir / "pdf" / "doc.pdf"));
    std::filesystem::create_directories(dir / "pdf" / "sub.pdf");
    // A folder is refused with Error and left in place.
    EXPECT_THROW(ProjectMediaService::deleteFile(dir / "pdf" / "sub.pdf"), Error);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "pdf" / "sub.pdf"));
}
