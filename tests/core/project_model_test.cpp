/*
 * Checks the Project model behind KVRProject.kvr documents. Loading through KvrService and passing
 * through ProjectStore must leave fixture files byte-identical, and Project::fromJson then toJson
 * must give known documents back. The typed records must expose the stored values. Members of the
 * wrong JSON kind must produce errors naming the file and the member, and lenient reading must
 * keep whatever parts still read. Fixtures come from a folder beside this source. Tests that touch
 * disk write into a TempDir at ProjectFile::pathFor, and errorOf turns a thrown error into its
 * message, so errors compare as whole strings.
 */
#include "core/models/project.h"
#include "core/project/kvr_service.h"
#include "core/project/project_file.h"
#include "core/project/project_store.h"
#include "core/util/error.h"
#include "temp_dir.h"
#include "error_of.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kivra;
using kivra::test::errorOf;
using kivra::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Built from __FILE__, so the fixtures are found from the source tree whatever the working
// directory is.
const fs::path fixtures = fs::path(__FILE__).parent_path() / "fixtures" / "projects";

// Every fixture goes through the byte-identity test; only those with onlyKnownMembers also go
// through the toJson round trip.
struct Fixture {
    const char* file;
    bool onlyKnownMembers; // the records alone give the document back
};

// Old forms (the template's new project, an older tour) and new ones (titles,
// start views, view settings, a tour map with pins, 3D scenes, unknown members).
const Fixture allFixtures[] = {
    {"template.kvr", true},
    {"old_tour.kvr", true},
    {"new_tour.kvr", true},
    {"unknown_members.kvr", false},
};


} // namespace

TEST(ProjectModel, OpenedAndSavedWithoutAChangeTheFileStaysByteIdentical)
{
    for (const auto& fixture : allFixtures) {
        SCOPED_TRACE(fixture.file);
        TempDir dir;
        const std::string original = test::readText(fixtures / fixture.file);
        // The fixture is placed where the project file belongs, so load and update act on a real
        // file.
        test::writeText(ProjectFile::pathFor(dir.path()), original);

        const auto project = KvrService::load(dir.path());
        ASSERT_TRUE(project);
        // The callback changes nothing and returns true because a document exists. Even then the
        // file's bytes must stay exactly as they were.
        EXPECT_TRUE(ProjectStore::update(dir.path(),
                                         [](std::optional<Json>& document) { return document.has_value(); }));
        EXPECT_EQ(test::readText(ProjectFile::pathFor(dir.path())), original);
        // A transaction that sets what is already there changes no byte either.
        KvrService::setFirstPanorama(dir.path(), project->settings.firstPanorama);
        EXPECT_EQ(test::readText(ProjectFile::pathFor(dir.path())), original);
    }
}

TEST(ProjectModel, TheRecordsGiveTheDocumentBack)
{
    for (const auto& fixture : allFixtures) {
        SCOPED_TRACE(fixture.file);
        // The second argument is the label used in error messages.
        const Json document = decodeJson(test::readText(fixtures / fixture.file), fixture.file);
        const Project project = Project::fromJson(document);
        if (fixture.onlyKnownMembers) {
            EXPECT_EQ(project.toJson(), document);
        }
    }
}

TEST(ProjectModel, WhatTheRecordsSay)
{
    const Json newTour = decodeJson(test::readText(fixtures / "new_tour.kvr"), "new_tour.kvr");
    const Project project = Project::fromJson(newTour);
    // Text with non-ASCII characters must come through decoding unchanged.
    EXPECT_EQ(project.title, "Castle Grünfels 城");
    EXPECT_EQ(project.settings.loadingText, "Einen Moment …");
    // A negative, fractional speed is kept as stored.
    EXPECT_EQ(project.settings.view.autorotateSpeed, -12.5);
    EXPECT_EQ(project.settings.view.hotspotLabels, TourViewSettings::Labels::always);
    EXPECT_EQ(project.panoramaFiles(), (std::vector<std::string>{"courtyard.jpg", "tower.jpg"}));
    ASSERT_NE(project.panorama("courtyard.jpg"), nullptr);
    EXPECT_EQ(project.panorama("courtyard.jpg")->displayTitle(), "The Courtyard");
    // With no title, displayTitle falls back to the file name without its extension.
    EXPECT_EQ(project.panorama("tower.jpg")->displayTitle(), "tower");
    EXPECT_EQ(project.panorama("tower.jpg")->startView, (StartView{-179.9, 0, 75}));
    const Hotspot* gate = project.hotspot("courtyard.jpg", "m1N2b");
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->url, "https://example.org/castle");
    EXPECT_EQ(gate->totalActionCount(), 4);
    // Hotspot ids are looked up per panorama file: the same id under another file is not found.
    EXPECT_EQ(project.hotspot("tower.jpg", "m1N2b"), nullptr);
    ASSERT_TRUE(project.tourMap);
    EXPECT_EQ(project.tourMap->hotspots.size(), 2u);
    ASSERT_NE(project.scene("3dscene_ab12CD34"), nullptr);
    EXPECT_EQ(project.scene("3dscene_ab12CD34")->objects.size(), 2u);

    // Lists keep entries that are objects, in order, duplicates and empty names
    // included; the hotspots of a file are looked up in every entry of it.
    const Project odd = Project::fromJson(
        decodeJson(test::readText(fixtures / "unknown_members.kvr"), "unknown_members.kvr"));
    ASSERT_EQ(odd.panoramas.size(), 3u);
    EXPECT_EQ(odd.panoramas[0].displayTitle(), "a"); // a blank title shows the file name
    EXPECT_EQ(odd.panoramas[0].hotspots.size(), 1u);
    // panoramaFiles names a file once and leaves out empty names, though panoramas keeps all three
    // entries.
    EXPECT_EQ(odd.panoramaFiles(), (std::vector<std::string>{"a.jpg"}));
    EXPECT_EQ(odd.hotspot("a.jpg", "x1")->position, (Vec3{12, -3.5, -400}));
    EXPECT_EQ(odd.scenes.size(), 1u);
    EXPECT_EQ(odd.tourMap->hotspots.size(), 1u);
    EXPECT_EQ(odd.settings.view.autorotateSpeed, 0);

    // A project made in code writes the project file's member order.
    EXPECT_EQ(encodeProjectJson(Project{}.toJson()), encodeProjectJson(KvrService::defaultKvr()));
    // copyWith sets the title on a copy, and toJson stores it under "title".
    EXPECT_EQ(Project{}.copyWith({.title = "T"}).toJson()["title"], "T");
}

TEST(ProjectModel, MembersOfTheWrongKindAreErrorsNamingTheFileAndTheMember)
{
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"([])", "KVRProject.kvr: the project file must hold a JSON object, found an array"},
        {R"({"title": 5})", R"(KVRProject.kvr: "title" must be text, found a number)"},
        {R"({"settings": []})", R"(KVRProject.kvr: "settings" must be an object, found an array)"},
        {R"({"settings": {"loadingtext": false}})",
         R"(KVRProject.kvr: "loadingtext" must be text, found true or false)"},
        {R"({"settings": {"autorotate": 5}})",
         R"(KVRProject.kvr: "autorotate" must be an object, found a number)"},
        {R"({"panoramas": {}})", R"(KVRProject.kvr: "panoramas" must be an array, found an object)"},
        {R"({"panoramas": [{"panofile": 1}]})", R"(KVRProject.kvr: "panofile" must be text, found a number)"},
        {R"({"panoramas": [{"panofile": "a.jpg", "title": []}]})",
         R"(KVRProject.kvr: "title" must be text, found an array)"},
        {R"({"panoramas": [{"panofile": "a.jpg", "startview": "x"}]})",
         R"(KVRProject.kvr: "startview" must be an object, found text)"},
        {R"({"panoramas": [{"panofile": "a.jpg", "startview": {"yaw": "1"}}]})",
         R"(KVRProject.kvr: "yaw" must be a number, found text)"},
        {R"({"panoramas": [{"panofile": "a.jpg", "hotspots": "x"}]})",
         R"(KVRProject.kvr: "hotspots" must be an array, found text)"},
        {R"({"panoramas": [{"panofile": "a.jpg", "north": "12"}]})",
         R"(KVRProject.kvr: "north" must be a number, found text)"},
        {R"({"panoramas": [{"panofile": "a.jpg", "hotspots": [{"actions": {}}]}]})",
         R"(KVRProject.kvr: "actions" must be an array, found an object)"},
        {R"({"tourmap": {"image": "images/m.png", "hotspots": [{"name": 3}]}})",
         R"(KVRProject.kvr: tour map, pin 1: "name" must be text, found a number)"},
        {R"({"tourmap": {"image": "images/m.png", "hotspots": 3}})",
         R"(KVRProject.kvr: tour map: "hotspots" must be an array, found a number)"},
        {R"({"tourmap": {"image": "images/m.png", "hotspots": [{"posX": "1"}]}})",
         R"(KVRProject.kvr: tour map, pin 1: "posX" must be a number, found text)"},
        {R"({"threedeescenes": "x"})", R"(KVRProject.kvr: "threedeescenes" must be an array, found text)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        test::writeText(ProjectFile::pathFor(dir.path()), c.text);
        // The default load is strict and throws on the first wrongly-kinded member.
        EXPECT_EQ(errorOf([&] { KvrService::load(dir.path()); }), c.error);
        // A failed load leaves the file's text untouched.
        EXPECT_EQ(test::readText(ProjectFile::pathFor(dir.path())), c.text);
    }
    TempDir empty;
    // A folder without a project file, or with only whitespace in it, loads as nullopt rather than
    // an error.
    EXPECT_EQ(KvrService::load(empty.path()), std::nullopt);
    test::writeText(ProjectFile::pathFor(empty.path()), " \n");
    EXPECT_EQ(KvrService::load(empty.path()), std::nullopt);
}

TEST(ProjectModel, ReadLenientlyADamagedProjectKeepsWhatCanBeRead)
{
    // One document damaged in every part the screens show, beside parts that are fine.
    const char* text = R"({
  "title": 5,
  "settings": {"description": "Harbour", "loadingtext": false},
  "panoramas": [
    {"panofile": "hall.jpg", "title": [], "startview": "x", "hotspots": [{"hotspotid": "a1"}, {"actions": {}}]},
    {"panofile": 7, "title": "not a panorama"},
    {"panofile": "lobby.jpg", "title": "Lobby", "startview": {"yaw": 10}, "hotspots": [{"hotspotid": "b1", "title": "Door"}]}
  ],
  "tourmap": {"image": "images/map.png", "hotspots": [{"posX": "1"}]},
  "threedeescenes": [{"id": "s1", "name": 3}, {"id": "s2", "name": "Garden"}]
})";
    TempDir dir;
    test::writeText(ProjectFile::pathFor(dir.path()), text);
    // errorOf gives "(no error)" when nothing throws, so this checks that the strict load refuses
    // the document.
    EXPECT_NE(errorOf([&] { KvrService::load(dir.path()); }), "(no error)");

    // The lenient load still returns a project, which is dereferenced because a project file
    // exists.
    const Project project = *KvrService::load(dir.path(), ProjectReading::lenient);
    EXPECT_EQ(project.title, "");
    // One wrong member ("loadingtext") drops the whole settings object to defaults, so the good
    // "description" is lost too.
    EXPECT_EQ(project.settings, ProjectSettings::fromJson(Json::object()));
    // The first problem with the tour's own details is said; damage elsewhere is not.
    EXPECT_EQ(project.detailsProblem, R"(KVRProject.kvr: "title" must be text, found a number)");
    // Read leniently, a hotspots member of the wrong kind counts as absent.
    EXPECT_EQ(Project::fromJson(Json::parse(R"({"panoramas": [{"panofile": "a.jpg", "hotspots": 5}]})"),
                                projectFileLabel, ProjectReading::lenient),
              Project::fromJson(Json::parse(R"({"panoramas": [{"panofile": "a.jpg"}]})")));
    // The entry whose panofile is a number is dropped from the list entirely.
    ASSERT_EQ(project.panoramaFiles(), (std::vector<std::string>{"hall.jpg", "lobby.jpg"}));

    const Panorama& hall = project.panoramas[0];
    // The bad title and start view of hall become absent, and displayTitle falls back to "hall".
    EXPECT_EQ(hall.title, std::nullopt);
    EXPECT_EQ(hall.displayTitle(), "hall");
    EXPECT_EQ(hall.startView, std::nullopt);
    // One bad hotspot empties the whole list, including the valid "a1", and its problem is kept in
    // hotspotsProblem.
    EXPECT_TRUE(hall.hotspots.empty());
    EXPECT_EQ(hall.hotspotsProblem, R"(KVRProject.kvr: "actions" must be an array, found an object)");

    const Panorama& lobby = project.panoramas[1];
    EXPECT_EQ(lobby.displayTitle(), "Lobby");
    ASSERT_TRUE(lobby.startView);
    EXPECT_EQ(lobby.startView->yaw, 10);
    EXPECT_EQ(lobby.hotspotsProblem, "");
    ASSERT_NE(project.hotspot("lobby.jpg", "b1"), nullptr);
    EXPECT_EQ(project.hotspot("lobby.jpg", "b1")->title, "Door");

    // One bad pin drops the whole tour map.
    EXPECT_EQ(project.tourMap, std::nullopt);
    // Only scenes that read cleanly are kept: "s1" has a numeric name and is left out.
    ASSERT_EQ(project.scenes.size(), 1u);
    EXPECT_EQ(project.scenes[0].name, "Garden");
    // The page still gets every scene as stored.
    EXPECT_EQ(project.storedScenes.size(), 2u);
    // Reading never wrote.
    EXPECT_EQ(test::readText(ProjectFile::pathFor(dir.path())), text);
}

TEST(ProjectModel, AMissingLoadingTextStaysMissingAndTheTourShowsTheDefault)
{
    const Project missing = Project::fromJson(Json::parse(R"({"settings": {}})"));
    EXPECT_EQ(missing.settings.loadingText, std::nullopt);
    // A missing loading text shows the default, while an empty one shows nothing. toJson writes
    // the member only when it is present.
    EXPECT_EQ(missing.settings.loadingTextShown(), ProjectSettings::defaultLoadingText);
    EXPECT_FALSE(missing.settings.toJson().contains("loadingtext"));
    const Project empty = Project::fromJson(Json::parse(R"({"settings": {"loadingtext": ""}})"));
    EXPECT_EQ(empty.settings.loadingText, "");
    EXPECT_EQ(empty.settings.loadingTextShown(), "");
}

TEST(ProjectModel, ReadStrictlyWhatTheTourNeverReadsIsNotChecked)
{
    // An entry without a file, the title and start view of a file's second
    // entry, a map without an image and the 3D scenes (which the player gets as
    // stored) never stopped a build.
    const Json document = Json::parse(R"({
      "panoramas": [
        {"panofile": "", "startview": "x", "hotspots": 3},
        {"panofile": "a.jpg", "title": "Hall"},
        {"panofile": "a.jpg", "title": [], "startview": 1, "hotspots": [{"hotspotid": "h2", "title": "Door"}]}
      ],
      "tourmap": {"image": "", "hotspots": 4},
      "threedeescenes": [{"id": 7, "name": 3}, {"id": "s2", "name": "Garden"}]
    })");
    const Project project = Project::fromJson(document);
    // All three entries stay, including the one with an empty panofile.
    ASSERT_EQ(project.panoramas.size(), 3u);
    // The first entry for the file supplies the title, so the second entry's bad title and start
    // view are never read.
    EXPECT_EQ(project.panorama("a.jpg")->displayTitle(), "Hall");
    // The hotspot of the second entry is found: lookup covers every entry of the file.
    ASSERT_NE(project.hotspot("a.jpg", "h2"), nullptr);
    // A map with an empty image yields no tour map, and its wrongly-kinded hotspots go unchecked.
    EXPECT_EQ(project.tourMap, std::nullopt);
    ASSERT_EQ(project.scenes.size(), 1u);
    EXPECT_EQ(project.scenes[0].id, "s2");
    // storedScenes is the stored array unchanged, including the scene with a numeric id that the
    // typed list dropped.
    EXPECT_EQ(project.storedScenes, document["threedeescenes"]);

    // The hotspots of a second entry are part of the tour: checked.
    Json damaged = document;
    // A wrong hotspot title in the second entry of a file is read, so the strict read fails.
    damaged["panoramas"][2]["hotspots"][0]["title"] = 5;
    EXPECT_EQ(errorOf([&] { Project::fromJson(damaged); }), R"(KVRProject.kvr: "title" must be text, found a number)");
}
