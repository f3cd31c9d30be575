/*
 * Tests the file helpers the core reads and writes projects with: writeFileAtomic, readFile and
 * the writer scratch names. writeFileAtomic must replace a file whole, keep the old file when the
 * folder is denied, the disk fills or the folder is missing, keep permissions, write through
 * links, refuse loops and folders, refuse links leading out of a given project folder, and flush
 * the folder after the rename. readFile must refuse folders, pipes and devices without waiting.
 * The scratch tests check which hidden names count as temporary or lock files, which carry a
 * writer's pid, and that only files of ended writers are removed, while an fsync defined here
 * counts folder flushes for the whole test program.
 */
#include "core/util/error.h"
#include "core/util/file_io.h"
#include "core/util/writer_scratch.h"
#include "temp_dir.h"

#include <algorithm>
#include <csignal>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kivra;
using kivra::test::TempDir;

TEST(WriteFileAtomic, ReplacesTheWholeFileAndLeavesNoTemporaries)
{
    TempDir dir;
    auto file = dir / "index.html";
    test::writeText(file, "a much longer previous content");
    writeFileAtomic(file, "new");
    EXPECT_EQ(test::readText(file), "new");
    // Only index.html is left, so no temporary sibling survives the write.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomic, FailingWriteKeepsThePreviousFile)
{
    // Folder permissions do not stop root, so the failure could not happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions";
    TempDir dir;
    auto file = dir / "KVRProject.kvr";
    test::writeText(file, "old");
    // Read and search but no write on the folder, so nothing new can be created beside the file.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_THROW(writeFileAtomic(file, "new"), Error);
    // Write permission is given back before the checks, so the folder can be read and later
    // removed.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(test::readText(file), "old");
}

TEST(WriteFileAtomic, FullDiskKeepsThePreviousFile)
{
    // A file-size limit makes the write fail part-way, as a full disk would.
    TempDir dir;
    auto file = dir / "KVRProject.kvr";
    test::writeText(file, "old");
    // Going over RLIMIT_FSIZE raises SIGXFSZ, whose default ends the process; ignoring it makes
    // the over-limit write fail as a call instead.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // A 16 byte limit against 1000 bytes of content makes the write fail part-way.
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(writeFileAtomic(file, std::string(1000, 'x')), Error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The previous handler comes back so later tests see the usual signal behaviour.
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(test::readText(file), "old");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The partly written temporary file is gone as well.
    EXPECT_EQ(entries, 1) << "the temporary file is cleaned up";
}

TEST(WriteFileAtomic, MissingFolderIsAClearError)
{
    TempDir dir;
    try {
        writeFileAtomic(dir / "nope" / "KVRProject.kvr", "x");
        FAIL() << "expected an error";
    } catch (const Error& e) {
        // The message starts with the file's name and a colon, without its folder.
        EXPECT_EQ(std::string(e.what()).rfind("KVRProject.kvr: ", 0), 0u) << e.what();
    }
}

namespace {

int entriesIn(const std::filesystem::path& folder)
{
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder))
        ++entries;
    return entries;
}

// The id of a process that has ended (and been reaped).
pid_t deadPid()
{
    // The child exits at once without running any test code.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    // Reaping removes the child from the process table, so its pid no longer names a live process.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace

TEST(ReadFile, RefusesWhatIsNotARegularFileWithoutWaiting)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "folder.kvr");
    ASSERT_EQ(::mkfifo((dir / "pipe.html").c_str(), 0644), 0);
    struct Case {
        std::filesystem::path path;
        std::string error;
    } cases[] = {
        {dir / "folder.kvr", "folder.kvr: is a folder, not a file"},
        // A pipe nobody writes to: opening it for reading would wait for ever.
        {dir / "pipe.html", "pipe.html: is a named pipe, not a file"},
        {"/dev/null", "null: is a device, not a file"},
        {dir / "missing.kvr", "missing.kvr: could not read the file (No such file or directory)"},
    };
    for (const auto& c : cases) {
        try {
            readFile(c.path);
            ADD_FAILURE() << c.path;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(ReadFile, ReadsLargeAndEmptyFilesWhole)
{
    TempDir dir;
    std::string big(3'000'001, 'x');
    // A NUL byte in the middle of three million and one bytes shows the content is read by size,
    // not up to a terminator.
    big[1'500'000] = '\0';
    test::writeText(dir / "big", big);
    test::writeText(dir / "empty", "");
    EXPECT_EQ(readFile(dir / "big"), big);
    EXPECT_EQ(readFile(dir / "empty"), "");
}

TEST(WriteFileAtomic, KeepsTheFilesPermissions)
{
    TempDir dir;
    // 0444 is among the modes: a read-only file is still replaced, and the new file keeps that
    // mode.
    for (auto mode : {0600, 0640, 0755, 0444}) {
        auto file = dir / "KVRProject.kvr";
        test::writeText(file, "old");
        ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(mode)), 0);
        writeFileAtomic(file, "new");
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The mask drops the file type bits and keeps all permission bits, setuid, setgid and
        // sticky included.
        EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(mode)) << std::oct << mode;
        EXPECT_EQ(test::readText(file), "new");
        // Removed so each mode starts from a newly written file.
        std::filesystem::remove(file);
    }
}

TEST(WriteFileAtomic, WritesThroughSymbolicLinks)
{
    TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir / "store" / "deep");
    test::writeText(dir / "store" / "deep" / "real.kvr", "old");
    ASSERT_EQ(::chmod((dir / "store" / "deep" / "real.kvr").c_str(), 0600), 0);
    // A relative link to a relative link, and an absolute one.
    fs::create_symlink("deep/real.kvr", dir / "store" / "middle.kvr");
    fs::create_symlink("store/middle.kvr", dir / "KVRProject.kvr");
    fs::create_symlink(dir / "store" / "deep" / "real.kvr", dir / "index.html");

    writeFileAtomic(dir / "KVRProject.kvr", "through two links");
    // Both links stay links after the write; only the file at the end of the chain changes.
    EXPECT_TRUE(fs::is_symlink(dir / "KVRProject.kvr"));
    EXPECT_TRUE(fs::is_symlink(dir / "store" / "middle.kvr"));
    EXPECT_EQ(test::readText(dir / "store" / "deep" / "real.kvr"), "through two links");

    writeFileAtomic(dir / "index.html", "through an absolute link");
    EXPECT_TRUE(fs::is_symlink(dir / "index.html"));
    EXPECT_EQ(test::readText(dir / "store" / "deep" / "real.kvr"), "through an absolute link");
    // The final file keeps the 0600 it had before either write.
    EXPECT_EQ(fs::status(dir / "store" / "deep" / "real.kvr").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    // No temporary file left anywhere.
    EXPECT_EQ(entriesIn(dir.path()), 3);
    // The real file's folder holds only that file.
    EXPECT_EQ(entriesIn(dir / "store" / "deep"), 1);
}

TEST(WriteFileAtomic, RefusesALinkLoopAndAFolder)
{
    TempDir dir;
    namespace fs = std::filesystem;
    // a.kvr and b.kvr point at each other, so following either never reaches a file.
    fs::create_symlink("b.kvr", dir / "a.kvr");
    fs::create_symlink("a.kvr", dir / "b.kvr");
    fs::create_directories(dir / "folder.kvr");
    struct Case {
        fs::path target;
        std::string error;
    } cases[] = {
        {dir / "a.kvr", "a.kvr: could not write the file (Too many levels of symbolic links)"},
        {dir / "folder.kvr", "folder.kvr: is a folder, not a file"},
    };
    for (const auto& c : cases) {
        try {
            writeFileAtomic(c.target, "x");
            ADD_FAILURE() << c.target;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // The loop is left as it was and no file is added: a.kvr, b.kvr and folder.kvr.
    EXPECT_TRUE(fs::is_symlink(dir / "a.kvr"));
    EXPECT_EQ(entriesIn(dir.path()), 3);
}

TEST(WriterScratch, NamesOfTemporaryAndLockFiles)
{
    struct Case {
        std::string name;
        bool scratch;
        std::optional<long> pid;
    } cases[] = {
        {".KVRProject.kvr.tmp-4242-9f3a01c2", true, 4242},
        {".index.html.tmp-17-0", true, 17},
        {".index.before-v3.html.tmp-17-ab", true, 17},
        {".room.jpg.311-2.partial", true, 311},
        {".KVRProject.kvr.lock", true, std::nullopt},
        {"KVRProject.kvr", false, std::nullopt},
        {"index.html", false, std::nullopt},
        {"plan.tmp-1-2", false, std::nullopt},   // not hidden: a user's file
        {".tmp-1-2", false, std::nullopt},       // no target name
        {".a.tmp-x-2", false, std::nullopt},     // no process id
        {".a.tmp-12-", false, std::nullopt},
        {".a.tmp-12-a.b", false, std::nullopt},
        {".room.jpg.partial", false, std::nullopt},
        {".room.jpg.1-x.partial", false, std::nullopt},
        {".other.lock", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isWriterScratchName(c.name), c.scratch) << c.name;
        EXPECT_EQ(scratchWriterPid(c.name), c.pid) << c.name;
    }
    // A fresh temporary name is hidden, built from this process's pid, and differs from one call
    // to the next.
    const std::string fresh = temporaryNameFor("KVRProject.kvr");
    EXPECT_EQ(fresh.rfind(".KVRProject.kvr.tmp-" + std::to_string(::getpid()) + "-", 0), 0u) << fresh;
    EXPECT_TRUE(isWriterScratchName(fresh));
    EXPECT_NE(temporaryNameFor("KVRProject.kvr"), fresh);
}

TEST(WriterScratch, OnlyFilesOfEndedWritersAreRemoved)
{
    TempDir dir;
    const std::string dead = std::to_string(deadPid());
    const std::string alive = std::to_string(::getpid());
    const std::vector<std::string> removed = {
        ".KVRProject.kvr.tmp-" + dead + "-1a2b",
        ".index.html.tmp-" + dead + "-77",
        "panoramas/.room.jpg." + dead + "-0.partial",
    };
    const std::vector<std::string> kept = {
        "KVRProject.kvr",
        "index.html",
        ".KVRProject.kvr.lock",
        ".KVRProject.kvr.tmp-" + alive + "-1a2b", // a write in progress
        "panoramas/room.jpg",
        "panoramas/.room.jpg." + alive + "-3.partial",
        "panoramas/deeper/.x.tmp-" + dead + "-1", // only one level down
    };
    for (const auto& name : removed)
        test::writeText(dir / name, "half");
    for (const auto& name : kept)
        test::writeText(dir / name, "kept");
    // The count returned equals the number of files removed, found in the folder and one level
    // below it.
    EXPECT_EQ(removeDeadWriterScratch(dir.path()), removed.size());
    for (const auto& name : removed)
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    // A missing folder removes nothing and does not throw.
    EXPECT_EQ(removeDeadWriterScratch(dir / "missing"), 0u);
}

TEST(WriteFileAtomic, InsideAProjectALinkThatStaysInsideIsWrittenThrough)
{
    TempDir dir;
    namespace fs = std::filesystem;
    const fs::path project = dir / "project";
    test::writeText(project / "store" / "real.kvr", "old");
    test::writeText(project / "vendor" / "three" / "three.all.js", "old script");
    fs::create_symlink("store/real.kvr", project / "KVRProject.kvr");
    // The folder link is absolute but its target lies inside the project.
    fs::create_symlink(project / "vendor", project / "lib"); // a folder link, absolute

    // The third argument is the project folder that links must stay inside.
    writeFileAtomic(project / "KVRProject.kvr", "new", project);
    writeFileAtomic(project / "lib" / "three" / "three.all.js", "new script", project);
    EXPECT_TRUE(fs::is_symlink(project / "KVRProject.kvr"));
    EXPECT_EQ(test::readText(project / "store" / "real.kvr"), "new");
    EXPECT_EQ(test::readText(project / "vendor" / "three" / "three.all.js"), "new script");
    EXPECT_EQ(entriesIn(project / "store"), 1);
    EXPECT_EQ(entriesIn(project / "vendor" / "three"), 1);
}

TEST(WriteFileAtomic, InsideAProjectALinkLeadingOutsideIsRefusedAndNothingIsWritten)
{
    TempDir dir;
    namespace fs = std::filesystem;
    const fs::path project = dir / "project";
    const fs::path outside = dir / "outside";
    test::writeText(outside / "bashrc", "the user's own file");
    test::writeText(outside / "three" / "three.all.js", "someone else's script");
    fs::create_directories(project / "lib");
    fs::create_directories(project / "store");
    // The project file and the page lead out directly, a script through its folder,
    // a backup through a link that is not there yet, a note through a link inside
    // the project that leads on out of it.
    fs::create_symlink(outside / "bashrc", project / "KVRProject.kvr");
    fs::create_symlink("../outside/bashrc", project / "index.html");
    fs::create_symlink(outside / "three", project / "lib" / "three");
    // This link's target does not exist yet, so writing would create it outside.
    fs::create_symlink(outside / "new.html", project / "index.before-v3.html");
    fs::create_symlink("../index.html", project / "store" / "page.html");
    const std::vector<std::string> targets = {"KVRProject.kvr", "index.html", "lib/three/three.all.js",
                                              "index.before-v3.html", "store/page.html"};
    for (const auto& name : targets) {
        try {
            writeFileAtomic(project / name, "hostile", project);
            ADD_FAILURE() << name << " was written";
        } catch (const Error& e) {
            // Every target is refused with its name as given and the same message.
            EXPECT_EQ(std::string(e.what()),
                      name + ": leads outside the project folder (through a link); it was not written");
        }
    }
    for (const char* link :
         {"KVRProject.kvr", "index.html", "lib/three", "index.before-v3.html", "store/page.html"})
        EXPECT_TRUE(fs::is_symlink(project / link)) << link;
    EXPECT_EQ(test::readText(outside / "bashrc"), "the user's own file");
    EXPECT_EQ(test::readText(outside / "three" / "three.all.js"), "someone else's script");
    EXPECT_FALSE(fs::exists(outside / "new.html"));
    // Outside keeps only its two entries, so new.html was never created.
    EXPECT_EQ(entriesIn(outside), 2);
    EXPECT_EQ(entriesIn(outside / "three"), 1);
    // The project keeps its five entries: three links, lib and store.
    EXPECT_EQ(entriesIn(project), 5);
}

// Watches the flushes of the whole test program: the core's calls of fsync land
// here and go on to the system's own.
namespace {
// Guards flushedFolders, since fsync may be called from any thread.
std::mutex flushedMutex;
std::vector<std::pair<dev_t, ino_t>> flushedFolders;
} // namespace

// Takes the place of the C library's fsync for this program; every call is still passed on to the
// real function.
extern "C" int fsync(int fd)
{
    using Real = int (*)(int);
    // Looked up once, on the first call, as the next fsync after this one.
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat info {};
    // Only folders are recorded, by device and inode, so flushes of files are not counted.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        const std::lock_guard lock(flushedMutex);
        flushedFolders.emplace_back(info.st_dev, info.st_ino);
    }
    return real(fd);
}

TEST(WriteFileAtomic, FlushesTheFolderAfterTheRename)
{
    TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir / "project" / "lib");
    // The folder is known by its device and inode, as fsync records it.
    struct stat folder {};
    ASSERT_EQ(::stat((dir / "project" / "lib").c_str(), &folder), 0);
    const auto flushed = [&] {
        const std::lock_guard lock(flushedMutex);
        return std::count(flushedFolders.begin(), flushedFolders.end(),
                          std::pair(folder.st_dev, folder.st_ino));
    };
    // Counted from here, since other tests in the program may already have flushed this kind of
    // folder.
    const auto before = flushed();
    writeFileAtomic(dir / "project" / "lib" / "a.js", "one");
    // One folder flush per write, whether or not a project folder is given.
    EXPECT_EQ(flushed(), before + 1);
    writeFileAtomic(dir / "project" / "lib" / "a.js", "two", dir / "project");
    EXPECT_EQ(flushed(), before + 2);
    EXPECT_EQ(test::readText(dir / "project" / "lib" / "a.js"), "two");
}
