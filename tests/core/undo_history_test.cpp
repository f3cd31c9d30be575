/*
 * Tests UndoHistory against real project files on disk. A step is recorded by holding an
 * UndoHistory::Action while editing: writes made through the services and ProjectStore during its
 * lifetime become one step carrying the action's label, and the step shows up once the action is
 * gone. Undo and redo must put back the project file's exact bytes. They must refuse with
 * changedElsewhere when the file holds a different document than the step expects, keep at most
 * the history's limit of steps, and order steps from several threads by the order the file was
 * written. Helpers build a sample project and collect its text and media files to compare.
 */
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

#include <algorithm>
#include <functional>
#include <map>
#include <thread>

using namespace kivra;
using kivra::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Status = UndoHistory::Status;

// The raw text of the project file, so the comparisons are byte for byte.
std::string projectText(const TempDir& dir) { return test::readText(dir / "KVRProject.kvr"); }

// Every file of the project but the project file and its lock, with its bytes.
std::map<std::string, std::string> mediaFiles(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    // Unlike filesUnder in the trash tests, this iterator throws if the folder cannot be read.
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
    // Read fresh from disk on each call, so a case edits whatever hotspot exists at that moment.
    // The callers pair it with hall.jpg, the panorama that makeProject gives its one hotspot.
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
    // The project ends up with content for each service: panoramas with a hotspot, a map image and
    // one 3D scene. This gives every case in the first test something to change or remove.
    Scene3DService::add(dir.path(), Scene3D::createDefault());
}

} // namespace

// Each case starts from a fresh project and wraps one editor call in an Action. It then checks the
// step's label, that undo returns the earlier bytes and leaves nothing to undo, that redo returns
// the later bytes, and that media files are never changed.
TEST(UndoHistory, EveryEditorChangeIsUndoneAndRedoneExactly)
{
    // label names the action and also the trace, so a failure shows which editor call broke.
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
             // Returning true from the callback lets the change be written.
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
             // front() copies the first scene; renaming it and dropping its last object makes the
             // update a real change.
             Scene3D scene = Scene3DService::readAll(f).front();
             scene.name = "Gallery";
             scene.objects.pop_back();
             Scene3DService::update(f, scene);
         }},
        {"remove scene", [](const fs::path& f) { Scene3DService::remove(f, Scene3DService::readAll(f).front().id); }},
        {"several writes in one action",
         [](const fs::path& f) {
             // Three writes inside one Action must still give an undoCount of 1.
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
        // A change that left the file as it was records no step, which would make every later
        // check meaningless, so the case stops here.
        ASSERT_NE(after, before);
        EXPECT_EQ(history->undoCount(), 1u);
        EXPECT_EQ(history->undoLabel(), c.label);

        const auto undone = history->undo();
        EXPECT_EQ(undone.status, Status::done);
        EXPECT_EQ(undone.label, c.label);
        EXPECT_EQ(projectText(dir), before);
        // After undoing the only step there is nothing left to undo, and the same label is now
        // offered for redo.
        EXPECT_FALSE(history->canUndo());
        EXPECT_EQ(history->redoLabel(), c.label);

        EXPECT_EQ(history->redo().status, Status::done);
        EXPECT_EQ(projectText(dir), after);
        EXPECT_EQ(history->undoLabel(), c.label);
        EXPECT_FALSE(history->canRedo());

        // The undo and redo above must not have added, removed or rewritten any file other than
        // the project file.
        EXPECT_EQ(mediaFiles(dir.path()), media) << "media files are never touched";
    }
}

// Two steps are recorded, then a write outside any action changes the file. Undoing the newest
// step reports changedElsewhere, writes nothing, and drops every undo step, since each older one
// leads back through the state that is gone.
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
    // A ProjectStore::update outside any action counts as another writer, just like the panorama
    // added above.
    ProjectStore::update(dir.path(), [](std::optional<Json>& d) {
        (*d)["title"] = "Changed by someone else";
        return true;
    });
    const std::string retitled = projectText(dir);
    const auto redoRefused = history->redo();
    EXPECT_EQ(redoRefused.status, Status::changedElsewhere);
    EXPECT_EQ(redoRefused.label, "set main panorama");
    EXPECT_EQ(projectText(dir), retitled);
    // The refused redo step is dropped as well, so nothing is left to redo.
    EXPECT_FALSE(history->canRedo());
}

// The default limit is 200. After 230 steps only the newest 200 remain, steps 29 down to 30...
// more precisely steps 30 to 229, so undo stops once step 30 is undone, and all 200 can be redone
// to reach the last state.
TEST(UndoHistory, KeepsItsLimitOfStepsNewestFirst)
{
    TempDir dir;
    makeProject(dir);
    auto history = std::make_shared<UndoHistory>(dir.path());
    EXPECT_EQ(history->limit(), 200u);
    std::vector<std::string> texts{projectText(dir)};
    // texts[k] is the file before step k and texts[k + 1] the file after it.
    for (int i = 0; i < 230; ++i) {
        UndoHistory::Action action(history, "add hotspot " + std::to_string(i));
        KvrService::addHotspot(dir.path(), "yard.jpg", "1.0000,2.0000,3.0000", std::to_string(i));
        texts.push_back(projectText(dir));
    }
    EXPECT_EQ(history->undoCount(), 200u);
    for (int i = 229; i >= 30; --i) {
        ASSERT_EQ(history->undoLabel(), "add hotspot " + std::to_string(i));
        ASSERT_EQ(history->undo().status, Status::done);
        // Undoing step i leaves the text from before it, texts[i]. The last undo, of step 30,
        // leaves texts[30], because steps 0 to 29 were dropped as the oldest.
        ASSERT_EQ(projectText(dir), texts[static_cast<std::size_t>(i)]);
    }
    EXPECT_FALSE(history->canUndo());
    EXPECT_EQ(history->redoCount(), 200u);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(history->redo().status, Status::done);
    EXPECT_EQ(projectText(dir), texts.back());
}

// An action whose writes leave this project's file as it was records nothing. That covers the same
// main panorama, the same hotspot title, and a write to another project's folder. A new step
// recorded after an undo clears everything waiting for redo.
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
    // The third argument is a callback that runs once for each write that arrives, 40 from each
    // thread here. It may run on the worker's thread, which is why the counter is guarded by a
    // mutex.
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
    // Undoing every step must reach the starting text, which only happens if the steps were
    // stacked in the order the file was written.
    while (history->canUndo())
        ASSERT_EQ(history->undo().status, Status::done);
    EXPECT_EQ(projectText(dir), start);
}

// When the file cannot be parsed, undo throws Error, leaves the file untouched and keeps the step.
// Once the good text is back, the same step undoes normally.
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

namespace {

// A project file with members the app does not know, nested objects and
// arrays, in an order of its own.
Json richDocument()
{
    return Json::parse(R"({
        "zeta": {"x": 1, "y": [true, null]},
        "title": "Museum",
        "panoramas": [
            {"panofile": "a.jpg", "hotspots": [], "note": "keep"},
            {"panofile": "b.jpg", "hotspots": [{"hotspotid": "h1", "title": "Door"}]},
            {"panofile": "c.jpg", "hotspots": []},
            {"panofile": "d.jpg", "hotspots": []},
            {"panofile": "e.jpg", "hotspots": []}
        ],
        "numbers": [1, 2, 3, 4, 5, 6],
        "custom": {"deep": {"deeper": [1, {"k": "v", "n": 2.5}], "empty": {}}, "list": []},
        "text": "Zürich \u00e9 \ud83d\ude00"
    })");
}

// Returns a reference, so the cases edit the panoramas array in place.
Json& panoramas(Json& d) { return d["panoramas"]; }

} // namespace

// Each kind of change a step can hold, written to a real file: undo puts back
// the file's bytes from before, redo the bytes after, again and again.
TEST(UndoHistory, EveryKindOfChangeComesBackByteForByte)
{
    // Each change edits the parsed document inside one ProjectStore::update.
    struct Case {
        const char* label;
        std::function<void(Json&)> change;
    };
    const std::vector<Case> cases = {
        {"member added at the end", [](Json& d) { d["added"] = {{"a", 1}, {"b", Json::array({1, 2})}}; }},
        {"member removed in the middle", [](Json& d) { d.erase("panoramas"); }},
        {"first member removed", [](Json& d) { d.erase("zeta"); }},
        {"member moved to the end",
         [](Json& d) {
             // Erasing zeta and adding it back changes where it sits in the file while keeping its
             // value.
             Json zeta = d["zeta"];
             d.erase("zeta");
             d["zeta"] = zeta;
         }},
        {"members reordered and changed",
         [](Json& d) {
             Json reordered = Json::object();
             reordered["text"] = "other";
             reordered["numbers"] = d["numbers"];
             reordered["fresh"] = 1;
             reordered["panoramas"] = d["panoramas"];
             reordered["custom"] = d["custom"];
             reordered["custom"]["list"].push_back("x");
             d = reordered;
         }},
        {"item inserted at the front", [](Json& d) { panoramas(d).insert(panoramas(d).begin(), {{"panofile", "new.jpg"}}); }},
        {"item inserted in the middle", [](Json& d) { d["numbers"].insert(d["numbers"].begin() + 3, 42); }},
        {"item appended", [](Json& d) { panoramas(d).push_back({{"panofile", "z.jpg"}, {"hotspots", Json::array()}}); }},
        {"first item removed", [](Json& d) { panoramas(d).erase(panoramas(d).begin()); }},
        {"middle item removed", [](Json& d) { d["numbers"].erase(d["numbers"].begin() + 2); }},
        {"last item removed", [](Json& d) { panoramas(d).erase(panoramas(d).end() - 1); }},
        {"several items removed and inserted",
         [](Json& d) {
             auto& n = d["numbers"];
             // Removes the items at indices 1 to 3 and then inserts new ones at index 1, so
             // removal and insertion meet at the same place.
             n.erase(n.begin() + 1, n.begin() + 4);
             n.insert(n.begin() + 1, {"a", "b"});
         }},
        {"last item moved to the front",
         [](Json& d) {
             Json last = panoramas(d).back();
             panoramas(d).erase(panoramas(d).end() - 1);
             panoramas(d).insert(panoramas(d).begin(), last);
         }},
        {"first item moved to the end",
         [](Json& d) {
             Json first = panoramas(d).front();
             panoramas(d).erase(panoramas(d).begin());
             panoramas(d).push_back(first);
         }},
        {"middle item moved to the front",
         [](Json& d) {
             // Index 2 is c.jpg, the third of the five panoramas.
             Json middle = panoramas(d)[2];
             panoramas(d).erase(panoramas(d).begin() + 2);
             panoramas(d).insert(panoramas(d).begin(), middle);
         }},
        {"items reversed", [](Json& d) { std::reverse(d["numbers"].begin(), d["numbers"].end()); }},
        {"nested value set", [](Json& d) { d["custom"]["deep"]["deeper"][1]["k"] = "w"; }},
        {"nested member added and removed",
         [](Json& d) {
             d["custom"]["deep"]["deeper"][1].erase("k");
             d["custom"]["deep"]["deeper"][1]["m"] = Json::array({1});
             d["custom"]["deep"]["empty"]["now"] = "filled";
         }},
        {"hotspot added to a panorama",
         [](Json& d) { panoramas(d)[1]["hotspots"].push_back({{"hotspotid", "h2"}, {"title", "Gate"}}); }},
        {"hotspot title and unknown panorama member",
         [](Json& d) {
             panoramas(d)[1]["hotspots"][0]["title"] = "Exit";
             panoramas(d)[0]["note"] = Json::object({{"changed", true}});
         }},
        {"kinds changed",
         [](Json& d) {
             d["zeta"] = Json::array({"now", "an", "array"});
             d["title"] = 7;
             d["numbers"][0] = 1.5;
             // Setting a member to nullptr stores a JSON null and does not remove it.
             d["custom"]["list"] = nullptr;
         }},
        {"empty containers filled and emptied",
         [](Json& d) {
             d["custom"]["list"] = Json::array({Json::object()});
             d["zeta"]["y"] = Json::array();
             d["panoramas"] = Json::array();
         }},
        {"text changed", [](Json& d) { d["text"] = "Genève \u2014 \"quoted\"\n"; }},
        {"whole document replaced", [](Json& d) { d = {{"panoramas", Json::array()}, {"title", "New"}}; }},
    };
    // Each case writes a fresh file, makes one update inside an action, then runs two rounds of
    // undo and redo. This shows a step can be replayed again and again and still give the same
    // bytes each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ProjectStore::write(dir.path(), richDocument());
        auto history = std::make_shared<UndoHistory>(dir.path());
        const std::string before = projectText(dir);
        {
            UndoHistory::Action action(history, c.label);
            ProjectStore::update(dir.path(), [&](std::optional<Json>& d) {
                c.change(*d);
                return true;
            });
        }
        const std::string after = projectText(dir);
        ASSERT_NE(after, before);
        ASSERT_EQ(history->undoCount(), 1u);
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(history->undo().status, Status::done);
            EXPECT_EQ(projectText(dir), before);
            ASSERT_EQ(history->redo().status, Status::done);
            EXPECT_EQ(projectText(dir), after);
        }
    }
}

// Steps of several writes, undone part way, then a new step: the redo tail is
// gone and every remaining step still leads back through the right bytes.
TEST(UndoHistory, UndoRedoAndANewStepKeepEveryStateOnDisk)
{
    TempDir dir;
    ProjectStore::write(dir.path(), richDocument());
    auto history = std::make_shared<UndoHistory>(dir.path());
    // texts[k] is the file after k steps.
    std::vector<std::string> texts{projectText(dir)};
    const std::vector<std::function<void(Json&)>> changes = {
        [](Json& d) { panoramas(d).push_back({{"panofile", "f.jpg"}}); },
        [](Json& d) {
            panoramas(d)[0]["hotspots"].push_back({{"hotspotid", "x"}});
            d["title"] = "Two";
        },
        [](Json& d) { d.erase("zeta"); },
        [](Json& d) { std::rotate(d["numbers"].begin(), d["numbers"].begin() + 1, d["numbers"].end()); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        UndoHistory::Action action(history, "step " + std::to_string(i));
        // Two writes of one action are one step.
        ProjectStore::update(dir.path(), [&](std::optional<Json>& d) {
            changes[i](*d);
            return true;
        });
        // A second update in the same action; the undoCount of 4 below shows that both updates
        // merged into one step.
        ProjectStore::update(dir.path(), [&](std::optional<Json>& d) {
            (*d)["custom"]["list"].push_back(static_cast<int>(i));
            return true;
        });
        texts.push_back(projectText(dir));
    }
    ASSERT_EQ(history->undoCount(), 4u);
    // Undoing steps 3 and 2 leaves texts[3] and then texts[2].
    for (int i = 3; i >= 2; --i) {
        ASSERT_EQ(history->undo().status, Status::done);
        EXPECT_EQ(projectText(dir), texts[static_cast<std::size_t>(i)]);
    }
    ASSERT_EQ(history->redo().status, Status::done);
    EXPECT_EQ(projectText(dir), texts[3]);
    ASSERT_EQ(history->undo().status, Status::done);
    EXPECT_EQ(projectText(dir), texts[2]);
    // After undo, redo and undo, two steps wait for redo; the new step below must drop both.
    EXPECT_EQ(history->redoCount(), 2u);

    {
        UndoHistory::Action action(history, "new step");
        ProjectStore::update(dir.path(), [](std::optional<Json>& d) {
            (*d)["numbers"].push_back(99);
            return true;
        });
    }
    const std::string newest = projectText(dir);
    EXPECT_FALSE(history->canRedo());
    EXPECT_EQ(history->undoLabel(), "new step");
    // Undoing the new step gives texts[2], then steps 1 and 0 give texts[1] and texts[0].
    for (int i = 2; i >= 0; --i) {
        ASSERT_EQ(history->undo().status, Status::done);
        EXPECT_EQ(projectText(dir), texts[static_cast<std::size_t>(i)]);
    }
    EXPECT_FALSE(history->canUndo());
    // Redo of steps 0 and 1 gives texts[1] and texts[2], and the third redo brings back the new
    // step's text.
    for (int i = 1; i <= 2; ++i) {
        ASSERT_EQ(history->redo().status, Status::done);
        EXPECT_EQ(projectText(dir), texts[static_cast<std::size_t>(i)]);
    }
    ASSERT_EQ(history->redo().status, Status::done);
    EXPECT_EQ(projectText(dir), newest);
    EXPECT_FALSE(history->canRedo());
}

// Another program that rewrote the file with the same document (in its own
// spacing) does not stop undo or redo; one that changed it does, and so does
// a write of this app outside any step.
TEST(UndoHistory, ARewriteWithTheSameDocumentStillUndoesAChangedOneDoesNot)
{
    TempDir dir;
    ProjectStore::write(dir.path(), richDocument());
    auto history = std::make_shared<UndoHistory>(dir.path());
    const std::string before = projectText(dir);
    for (const char* title : {"One", "Two"}) {
        UndoHistory::Action action(history, title);
        ProjectStore::update(dir.path(), [&](std::optional<Json>& d) {
            (*d)["title"] = title;
            return true;
        });
    }
    const std::string two = projectText(dir);
    // dump() writes the same document in compact form. Undo still goes ahead because the check
    // compares documents, not spacing.
    test::writeText(dir / "KVRProject.kvr", Json::parse(two).dump());
    ASSERT_EQ(history->undo().status, Status::done);
    const std::string one = projectText(dir);
    EXPECT_EQ(Json::parse(one)["title"], "One");
    // The file is indented differently, but the redo still writes the app's own bytes, so the
    // result equals two exactly.
    test::writeText(dir / "KVRProject.kvr", Json::parse(one).dump(4));
    ASSERT_EQ(history->redo().status, Status::done);
    EXPECT_EQ(projectText(dir), two);
    ASSERT_EQ(history->undo().status, Status::done);
    // Two undos go back to the text from before both steps.
    ASSERT_EQ(history->undo().status, Status::done);
    EXPECT_EQ(projectText(dir), before);

    // Changed by another program: nothing is written and the redo steps go.
    Json changed = richDocument();
    changed["title"] = "Elsewhere";
    // The same document except for the title, so the redo of step One is refused.
    test::writeText(dir / "KVRProject.kvr", changed.dump(2));
    const std::string elsewhere = projectText(dir);
    EXPECT_EQ(history->redo().status, Status::changedElsewhere);
    EXPECT_EQ(projectText(dir), elsewhere);
    EXPECT_FALSE(history->canRedo());

    // A step after that undoes, until this app writes outside any step.
    {
        UndoHistory::Action action(history, "Three");
        ProjectStore::update(dir.path(), [](std::optional<Json>& d) {
            (*d)["title"] = "Three";
            return true;
        });
    }
    // A write by this app outside any step makes step Three's undo fail with changedElsewhere, and
    // the file keeps this write.
    ProjectStore::update(dir.path(), [](std::optional<Json>& d) {
        (*d)["numbers"].push_back(7);
        return true;
    });
    const std::string outside = projectText(dir);
    EXPECT_EQ(history->undo().status, Status::changedElsewhere);
    EXPECT_EQ(projectText(dir), outside);
}
