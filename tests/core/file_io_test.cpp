#include "core/util/error.h"
#include "core/util/file_io.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace kivra;
using kivra::test::TempDir;

TEST(WriteFileAtomic, ReplacesTheWholeFileAndLeavesNoTemporaries)
{
    TempDir dir;
    auto file = dir / "index.html";
    test::writeText(file, "a much longer previous content");
    writeFileAtomic(file, "new");
    EXPECT_EQ(test::readText(file), "new");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomic, FailingWriteKeepsThePreviousFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions";
    TempDir dir;
    auto file = dir / "KVRProject.kvr";
    test::writeText(file, "old");
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_THROW(writeFileAtomic(file, "new"), Error);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(test::readText(file), "old");
}

TEST(WriteFileAtomic, FullDiskKeepsThePreviousFile)
{
    // A file-size limit makes the write fail part-way, as a full disk would.
    TempDir dir;
    auto file = dir / "KVRProject.kvr";
    test::writeText(file, "old");
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(writeFileAtomic(file, std::string(1000, 'x')), Error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(test::readText(file), "old");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1) << "the temporary file is cleaned up";
}

TEST(WriteFileAtomic, MissingFolderIsAClearError)
{
    TempDir dir;
    try {
        writeFileAtomic(dir / "nope" / "KVRProject.kvr", "x");
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("KVRProject.kvr: ", 0), 0u) << e.what();
    }
}
