#include "core/models/scene_3d.h"
#include "core/models/tour_map.h"
#include "core/project/kvr_service.h"
#include "core/project/project_store.h"
#include "core/project/scene_3d_service.h"
#include "core/project/tour_map_service.h"
#include "core/project/undo_history.h"
#include "core/util/error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

using namespace kivra;
using kivra::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Status = UndoHistory::Status;

std::string projectText(const TempDir& dir) { return test::readText(dir / "KVRProject.kvr"); }

// Every file of the project but the project file and its lock, with its bytes.
std::map<std::string, std::string> mediaFiles(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name == "KVRProject.kvr" || name == ".KVRProject.kvr.lock")
            continue;
        files[fs::relative(entry.path(), folder).string()] = test::readText(entry.path());
    }
    return files;
}

std::string firstHotspotId(const fs::path& folder)
{
    return (*KvrService::read(folder))["panoramas"][0]["hotspots"][0]["hotspotid"];
}

// A project with two panoramas (files on disk), a hotspot, a map and a scene.
void makeProject(const TempDir& dir)
{
    test::writeText(dir / "panoramas/hall.jpg", "hall");
    test::writeText(dir / "panoramas/yard.jpg", "yard");
    test::writeText(dir / "images/map.png", "map");
    KvrService::addPanorama(dir.path(), "hall.jpg");
    KvrService::addPanorama(dir.path(), "yard.jpg");
    KvrService::addHotspot(dir.path(), "hall.jpg", "1.0000,2.0000,3.0000", "Door");
    TourMapService::setImage(dir.path(), "images/map.png");
    Scene3DService::add(dir.path(), Scene3D::createDefault());
}

} // namespace

TEST(UndoHistory, EveryEditorChangeIsUndoneAndRedoneExactly)
{
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> change;
    };
    const std::vector<Case> cases = {
        {"add panorama", [](const fs::path& f) { KvrService::addPanorama(f, "new.jpg"); }},
        {"remove panorama", [](const fs::path& f) { KvrService::removePanorama(f, "yard.jpg"); }},
        {"set main panorama", [](const fs::path& f) { KvrService::setFirstPanorama(f, "yard.jpg"); }},
        {"add hotspot", [](const fs::path& f) { KvrService::addHotspot(f, "yard.jpg", "4.0000,5.0000,6.0000", "Gate"); }},
        {"move hotspot",
         [](const fs::path& f) { KvrService::updateHotspotPosition(f, "hall.jpg", firstHotspotId(f), "7.0000,8.0000,9.0000"); }},
        {"rename hotspot", [](const fs::path& f) { KvrService::updateHotspotTitle(f, "hall.jpg", firstHotspotId(f), "Exit"); }},
        {"hotspot icon", [](const fs::path& f) { KvrService::updateHotspotIcon(f, "hall.jpg", firstHotspotId(f), "arrow.png"); }},
        {"hotspot action",
         [](const fs::path& f) {
             KvrService::addHotspotAction(f, "hall.jpg", firstHotspotId(f), "yard.jpg", HotspotActionType::openPanorama);
         }},
        {"hotspot URL", [](const fs::path& f) { KvrService::setHotspotUrl(f, "hall.jpg", firstHotspotId(f), "https://example.org"); }},
        {"hotspot script", [](const fs::path& f) { KvrService::setHotspotJs(f, "hall.jpg", firstHotspotId(f), "alert(1)"); }},
        {"remove hotspot", [](const fs::path& f) { KvrService::removeHotspot(f, "hall.jpg", firstHotspotId(f)); }},
        {"settings",
         [](const fs::path& f) {
             ProjectStore::update(f, [](std::optional<Json>& d) {
                 (*d)["title"] = "Museum";
                 (*d)["description"] = "Rooms";
                 return true;
             });
         }},
        {"map pins",
         [](const fs::path& f) {
             TourMapHotspot pin;
             pin.image = "images/map.png";
             pin.posX = 0.25;
             pin.posY = 0.5;
             pin.destpano = "yard.jpg";
             TourMapService::saveHotspots(f, {pin});
         }},
        {"remove map", [](const fs::path& f) { TourMapService::remove(f); }},
        {"add scene", [](const fs::path& f) { Scene3DService::add(f, Scene3D::createDefault(Scene3DService::existingIds(f))); }},
        {"edit scene",
         [](const fs::path& f) {
             Scene3D scene = Scene3DService::readAll(f).front();
             scene.name = "Gallery";
             scene.objects.pop_back();
             Scene3DService::update(f, scene);
         }},
        {"remove scene", [](const fs::path& f) { Scene3DService::remove(f, Scene3DService::readAll(f).front().id); }},
        {"several writes in one action",
         [](const fs::path& f) {
             KvrService::addPanorama(f, "a.jpg");
             KvrService::addPanorama(f, "b.jpg");
             KvrService::addHotspot(f, "a.jpg", "1.0000,0.0000,0.0000", "A");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        makeProject(dir);
        auto history = std::make_shared<UndoHistory>(dir.path());
        const std::string before = projectText(dir);
        const auto media = mediaFiles(dir.path());
        {
            UndoHistory::Action action(history, c.label);
            c.change(dir.path());
        }
        const std::string after = projectText(dir);
        ASSERT_NE(after, before);
        EXPECT_EQ(history->undoCount(), 1u);
        EXPECT_EQ(history->undoLabel(), c.label);

        const auto undone = history->undo();
        EXPECT_EQ(undone.status, Status::done);
        EXPECT_EQ(undone.label, c.label);
        EXPECT_EQ(projectText(dir), before);
        EXPECT_FALSE(history->canUndo());
        EXPECT_EQ(history->redoLabel(), c.label);

        EXPECT_EQ(history->redo().status, Status::done);
        EXPECT_EQ(projectText(dir), after);
        EXPECT_EQ(history->undoLabel(), c.label);
        EXPECT_FALSE(history->canRedo());

        EXPECT_EQ(mediaFiles(dir.path()), media) << "media files are never touched";
    }
}

TEST(UndoHistory, AChangeMadeElsewhereIsNeverUndoneAndEndsTheStepsBehindIt)
{
    TempDir dir;
    makeProject(dir);
    auto history = std::make_shared<UndoHistory>(dir.path());
    for (const char* title : {"One", "Two"}) {
        UndoHistory::Action action(history, std::string("add hotspot \"") + title + "\"");
        KvrService::addHotspot(dir.path(), "yard.jpg", "1.0000,2.0000,3.0000", title);
    }
    // Another writer (a second program, an edit outside any action).
    KvrService::addPanorama(dir.path(), "elsewhere.jpg");
    const std::string changed = projectText(dir);

    const auto refused = history->undo();
    EXPECT_EQ(refused.status, Status::changedElsewhere);
    EXPECT_EQ(refused.label, "add hotspot \"Two\"");
    EXPECT_EQ(projectText(dir), changed);
    // Every older step leads back through the state that is gone: all dropped.
    EXPECT_FALSE(history->canUndo());
    EXPECT_EQ(history->undo().status, Status::nothingToDo);
    EXPECT_EQ(projectText(dir), changed);

    // The same for redo: an undone step whose file moved on since.
    {
        UndoHistory::Action action(history, "set main panorama");
        KvrService::setFirstPanorama(dir.path(), "yard.jpg");
    }
    EXPECT_EQ(history->undo().status, Status::done);
    ProjectStore::update(dir.path(), [](std::optional<Json>& d) {
        (*d)["title"] = "Changed by someone else";
        return true;
    });
    const std::string retitled = projectText(dir);
    const auto redoRefused = history->redo();
    EXPECT_EQ(redoRefused.status, Status::changedElsewhere);
    EXPECT_EQ(redoRefused.label, "set main panorama");
    EXPECT_EQ(projectText(dir), retitled);
    EXPECT_FALSE(history->canRedo());
}

TEST(UndoHistory, KeepsItsLimitOfStepsNewestFirst)
{
    TempDir dir;
    makeProject(dir);
    auto history = std::make_shared<UndoHistory>(dir.path());
    EXPECT_EQ(history->limit(), 200u);
    std::vector<std::string> texts{projectText(dir)};
    for (int i = 0; i < 230; ++i) {
        UndoHistory::Action action(history, "add hotspot " + std::to_string(i));
        KvrService::addHotspot(dir.path(), "yard.jpg", "1.0000,2.0000,3.0000", std::to_string(i));
        texts.push_back(projectText(dir));
    }
    EXPECT_EQ(history->undoCount(), 200u);
    for (int i = 229; i >= 30; --i) {
        ASSERT_EQ(history->undoLabel(), "add hotspot " + std::to_string(i));
        ASSERT_EQ(history->undo().status, Status::done);
        ASSERT_EQ(projectText(dir), texts[static_cast<std::size_t>(i)]);
    }
    EXPECT_FALSE(history->canUndo());
    EXPECT_EQ(history->redoCount(), 200u);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(history->redo().status, Status::done);
    EXPECT_EQ(projectText(dir), texts.back());
}

TEST(UndoHistory, ANewStepEndsRedoAndOnlyRealChangesOfThisProjectCount)
{
    TempDir dir, other;
    makeProject(dir);
    makeProject(other);
    auto history = std::make_shared<UndoHistory>(dir.path());
    {
        UndoHistory::Action action(history, "nothing changed");
        KvrService::setFirstPanorama(dir.path(), "hall.jpg"); // already the main one
        KvrService::updateHotspotTitle(dir.path(), "hall.jpg", firstHotspotId(dir.path()), "Door"); // same title
        KvrService::addPanorama(other.path(), "other.jpg"); // another project
    }
    EXPECT_FALSE(history->canUndo());

    {
        UndoHistory::Action action(history, "first");
        KvrService::addPanorama(dir.path(), "first.jpg");
    }
    EXPECT_EQ(history->undo().status, Status::done);
    EXPECT_TRUE(history->canRedo());
    {
        UndoHistory::Action action(history, "second");
        KvrService::addPanorama(dir.path(), "second.jpg");
    }
    EXPECT_FALSE(history->canRedo());
    EXPECT_EQ(history->redo().status, Status::nothingToDo);
    EXPECT_EQ(history->undoLabel(), "second");
}

TEST(UndoHistory, StepsOfWorkerThreadsKeepTheOrderTheFileWasWrittenIn)
{
    TempDir dir;
    makeProject(dir);
    const std::string start = projectText(dir);
    int arrivals = 0;
    std::mutex arrivalMutex;
    auto history = std::make_shared<UndoHistory>(dir.path(), 200, [&] {
        const std::lock_guard lock(arrivalMutex);
        ++arrivals;
    });
    // A worker adds panoramas (one action, one write per file) while this
    // thread adds hotspots, each its own action.
    std::thread worker([&] {
        UndoHistory::Action action(history, "add 40 panoramas");
        for (int i = 0; i < 40; ++i)
            KvrService::addPanorama(dir.path(), "worker" + std::to_string(i) + ".jpg");
    });
    for (int i = 0; i < 40; ++i) {
        UndoHistory::Action action(history, "add hotspot " + std::to_string(i));
        KvrService::addHotspot(dir.path(), "hall.jpg", "1.0000,2.0000,3.0000", std::to_string(i));
        history->canUndo(); // takes arrived steps in while the worker writes
    }
    worker.join();
    EXPECT_EQ(arrivals, 80);
    // Runs of the worker's writes between two hotspot steps are one step each.
    EXPECT_GE(history->undoCount(), 41u);
    EXPECT_LE(history->undoCount(), 80u);
    while (history->canUndo())
        ASSERT_EQ(history->undo().status, Status::done);
    EXPECT_EQ(projectText(dir), start);
}

TEST(UndoHistory, AnUnreadableFileIsAnErrorAndTheHistoryStays)
{
    TempDir dir;
    makeProject(dir);
    auto history = std::make_shared<UndoHistory>(dir.path());
    {
        UndoHistory::Action action(history, "add panorama");
        KvrService::addPanorama(dir.path(), "new.jpg");
    }
    const std::string good = projectText(dir);
    test::writeText(dir / "KVRProject.kvr", "{ broken");
    EXPECT_THROW(history->undo(), Error);
    EXPECT_EQ(projectText(dir), "{ broken");
    EXPECT_EQ(history->undoLabel(), "add panorama");
    test::writeText(dir / "KVRProject.kvr", good);
    EXPECT_EQ(history->undo().status, Status::done);
}
