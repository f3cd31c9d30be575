/*
 * Checks ProjectStore, through which KvrService's edits run as transactions: each update takes a
 * lock file in the project folder, reads KVRProject.kvr, lets a callback change the document, and
 * writes it back if asked. Tests cover concurrent writers in several processes and threads,
 * changes made outside the store being picked up, a throwing callback leaving the file alone, and
 * the lock's scope with its refusal of nested transactions, even through a symlinked path.
 * Recorded steps that undo and redo by compare-and-replace, a tour build waiting for announced
 * writes, and replacing an unreadable file are covered too.
 */
#include "core/project/kvr_service.h"
#include "core/project/project_file.h"
#include "core/project/project_store.h"
#include "core/publish/tour_build_service.h"
#include "core/util/error.h"
#include "core/util/file_io.h"
#include "core/util/writer_scratch.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kivra;
using kivra::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Gathers hotspot titles across all panoramas in document order. Every entry must have a hotspots
// array whose items have titles.
std::vector<std::string> hotspotTitles(const Json& document)
{
    std::vector<std::string> titles;
    for (const auto& panorama : document["panoramas"])
        for (const auto& hotspot : panorama["hotspots"])
            titles.push_back(hotspot["title"]);
    return titles;
}

} // namespace

TEST(ProjectStore, TwoProcessesWithTwoThreadsEachLoseNoChange)
{
    TempDir dir;
    // The project exists with one panorama before forking, so every writer edits the same file.
    KvrService::addPanorama(dir.path(), "room.jpg");
    // 2 processes × 2 threads × 250 adds = 1000 hotspots expected.
    constexpr int processes = 2, threads = 2, adds = 250;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        // fork copies only the calling thread, so each child starts its own workers after the
        // fork.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only plain calls from here on: this is a copy of the test process.
            bool failed = false;
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back([&, t] {
                    try {
                        for (int i = 0; i < adds; ++i)
                            KvrService::addHotspot(dir.path(), "room.jpg", "1.0000,2.0000,3.0000",
                                                   "p" + std::to_string(p) + "t" + std::to_string(t) + "n" +
                                                       std::to_string(i));
                    } catch (...) {
                        // Any exception in either worker makes the child exit with status 1, which
                        // is the only way the parent learns of it.
                        failed = true;
                    }
                });
            // _exit ends the child without running the copied test process's exit handlers.
            for (auto& worker : workers)
                worker.join();
            ::_exit(failed ? 1 : 0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    const auto document = ProjectFile::read(dir.path()); // a valid file
    ASSERT_TRUE(document);
    auto titles = hotspotTitles(*document);
    // Each title such as "p1t0n249" is unique, so a lost or doubled write changes the count of
    // distinct titles.
    EXPECT_EQ(titles.size(), std::size_t(processes * threads * adds));
    std::map<std::string, int> seen;
    for (const auto& title : titles)
        ++seen[title];
    EXPECT_EQ(seen.size(), std::size_t(processes * threads * adds)) << "every add landed exactly once";
    // Nothing left behind but the lock file.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "KVRProject.kvr" || name == projectLockFileName) << name;
    }
}

TEST(ProjectStore, AChangeMadeElsewhereIsSeenByTheNextTransaction)
{
    TempDir dir;
    KvrService::addPanorama(dir.path(), "a.jpg"); // the store now keeps this document
    // Another program rewrites the file; then the same folder through another
    // path (a second window may name it differently).
    Json edited = *ProjectFile::read(dir.path());
    edited["title"] = "Edited elsewhere";
    // Written straight to the file, bypassing the store, so any document the store kept is now out
    // of date.
    writeFileAtomic(ProjectFile::pathFor(dir.path()), encodeProjectJson(edited));
    // This add must start from the edited file, or "Edited elsewhere" would be lost.
    KvrService::addPanorama(dir.path(), "b.jpg");
    // The symlink gives the same folder a second path, and adds through either path must see each
    // other's changes.
    fs::create_directory_symlink(dir.path(), dir.path().string() + "-link");
    const fs::path other = dir.path().string() + "-link";
    KvrService::addPanorama(other, "c.jpg");
    KvrService::addPanorama(dir.path(), "d.jpg");
    fs::remove(other);

    const Json document = *ProjectFile::read(dir.path());
    EXPECT_EQ(document["title"], "Edited elsewhere");
    std::vector<std::string> panoramas;
    for (const auto& entry : document["panoramas"])
        panoramas.push_back(entry["panofile"]);
    // All four panoramas are present in order, whichever path wrote them.
    EXPECT_EQ(panoramas, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
}

TEST(ProjectStore, AFailedChangeLeavesTheFileAsItWas)
{
    TempDir dir;
    KvrService::addPanorama(dir.path(), "a.jpg");
    const std::string before = test::readText(dir / "KVRProject.kvr");
    EXPECT_THROW(ProjectStore::update(dir.path(),
                                      [](std::optional<Json>& document) -> bool {
                                          (*document)["title"] = "half-made";
                                          // The callback edits the document and then throws, so
                                          // nothing may be written.
                                          throw Error("stop");
                                      }),
                 Error);
    EXPECT_EQ(test::readText(dir / "KVRProject.kvr"), before);
    // The document edited in memory is not taken for the file's.
    KvrService::addPanorama(dir.path(), "b.jpg");
    // The title is still the empty one of the first document; "half-made" never reached the file.
    EXPECT_EQ((*ProjectFile::read(dir.path()))["title"], "");
}

TEST(ProjectStore, TheLockIsHeldOnlyDuringTheTransactionAndNeverNests)
{
    TempDir dir;
    const fs::path lockFile = dir / std::string(projectLockFileName);
    const auto canLock = [&] {
        // A separate open file description: conflicts as another process would.
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            ::close(fd);
        return free;
    };
    bool lockedInside = true;
    std::string nestedError, aliasError;
    const fs::path alias = dir.path().string() + "-alias";
    fs::create_directory_symlink(dir.path(), alias);
    // Inside the transaction the lock must be held. Nested updates through the folder or its alias
    // must throw rather than wait on the lock held here.
    ProjectStore::update(dir.path(), [&](std::optional<Json>& document) {
        lockedInside = !canLock();
        try {
            KvrService::addPanorama(dir.path(), "nested.jpg");
        } catch (const Error& e) {
            nestedError = e.what();
        }
        // The same project under another name of its folder.
        try {
            KvrService::addPanorama(alias, "nested.jpg");
        } catch (const Error& e) {
            aliasError = e.what();
        }
        // The callback may replace the document outright instead of editing it.
        document = KvrService::defaultKvr();
        return true;
    });
    EXPECT_TRUE(lockedInside);
    // Once update returns, the lock is free again.
    EXPECT_TRUE(canLock());
    fs::remove(alias);
    EXPECT_EQ(nestedError, "KVRProject.kvr: a change of the project was started inside another change of it");
    EXPECT_EQ(aliasError, nestedError);
    // The lock file's name counts as writer scratch, like the store's other working files.
    EXPECT_TRUE(isWriterScratchName(lockFile.filename().string()));
}

TEST(ProjectStore, RecordedStepsUndoAndRedoOnlyOverTheStateTheyLeft)
{
    TempDir dir;
    std::vector<ProjectStore::Step> steps;
    {
        // Transactions made while the recorder exists are collected as steps, and takeSteps hands
        // them over.
        ProjectStore::Recorder recorder;
        KvrService::addPanorama(dir.path(), "a.jpg");
        KvrService::addHotspot(dir.path(), "a.jpg", "1.0000,2.0000,3.0000", "Door");
        KvrService::setFirstPanorama(dir.path(), "missing.jpg"); // changes nothing: no step
        steps = recorder.takeSteps();
    }
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].before, std::nullopt); // the file did not exist
    // The steps chain: each one starts from the state the one before left.
    EXPECT_EQ(steps[1].before, steps[0].after);
    EXPECT_EQ(hotspotTitles(steps[1].after), std::vector<std::string>{"Door"});
    EXPECT_EQ(ProjectFile::read(dir.path()), steps[1].after);

    // Undo the hotspot, redo it.
    const auto& step = steps[1];
    // replaceIf writes the third document only when the file currently equals the second, and
    // tells whether it wrote. Undo is replaceIf(after, before), and redo is the reverse.
    EXPECT_TRUE(ProjectStore::replaceIf(dir.path(), step.after, *step.before));
    EXPECT_EQ(ProjectFile::read(dir.path()), step.before);
    // The file now holds the before state, so undoing again finds no match and writes nothing.
    EXPECT_FALSE(ProjectStore::replaceIf(dir.path(), step.after, *step.before)) << "already undone";
    EXPECT_TRUE(ProjectStore::replaceIf(dir.path(), step.before, step.after));
    EXPECT_EQ(ProjectFile::read(dir.path()), step.after);

    // Something else changes the file: the step no longer applies, nothing is written.
    KvrService::addPanorama(dir.path(), "b.jpg");
    const std::string now = test::readText(dir / "KVRProject.kvr");
    // After an unrelated change the file matches neither state, and the file's text stays as it
    // was.
    EXPECT_FALSE(ProjectStore::replaceIf(dir.path(), step.after, *step.before));
    EXPECT_EQ(test::readText(dir / "KVRProject.kvr"), now);

    // updateRecorded reports a step without a recorder.
    const auto recorded = ProjectStore::updateRecorded(dir.path(), [](std::optional<Json>& document) {
        (*document)["title"] = "T";
        return true;
    });
    ASSERT_TRUE(recorded);
    // The title was "" before, as in the default document.
    EXPECT_EQ(recorded->before->at("title"), "");
    EXPECT_EQ(recorded->after["title"], "T");
    // A callback returning false records no step and gives nullopt.
    EXPECT_FALSE(ProjectStore::updateRecorded(dir.path(), [](std::optional<Json>&) { return false; }));
}

TEST(ProjectStore, ATourBuildWaitsForWritesAlreadyQueued)
{
    TempDir dir;
    // The build writes the project's panorama data into this page, where the test later looks for
    // the hotspot's position.
    test::writeText(dir / "index.html", "<html><script>/*panoramas*//*panoramas-end*/</script></html>");
    KvrService::addPanorama(dir.path(), "room.jpg");
    // A pin move queued on a worker, not run yet.
    std::optional<ProjectStore::PendingWrite> queued = ProjectStore::announceWrite(dir.path());
    std::thread build([&] { TourBuildService::build(dir.path()); });
    // Give the build every chance to run too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The hotspot is added while the announced write is still pending and the build may already
    // have started.
    KvrService::addHotspot(dir.path(), "room.jpg", "1.0000,2.0000,3.0000", "Queued");
    queued.reset(); // the queued write has landed
    build.join();
    // The position appears in the page, reformatted with spaces, so the build read the document
    // only after the queued write.
    EXPECT_NE(test::readText(dir / "index.html").find("1.0000, 2.0000, 3.0000"), std::string::npos);
}

TEST(ProjectStore, AWholeNewDocumentReplacesABrokenFile)
{
    TempDir dir;
    test::writeText(dir / "KVRProject.kvr", "{ not json");
    // An unparsable file makes a transactional edit throw, and its text is left untouched.
    EXPECT_THROW(KvrService::addPanorama(dir.path(), "a.jpg"), Error);
    EXPECT_EQ(test::readText(dir / "KVRProject.kvr"), "{ not json");
    // write replaces the whole document without needing to read the old one, so it succeeds on the
    // broken file.
    KvrService::write(dir.path(), KvrService::defaultKvr());
    EXPECT_EQ(ProjectFile::read(dir.path()), KvrService::defaultKvr());
}
