/*
 * Checks the 3D scene model and its storage in the project file. Scene3D, Scene3DObject,
 * Scene3DAction and Scene3DEnvironment are read from JSON, with null treated as absent, defaults
 * filled in, wrong kinds rejected with located errors, and numbers clamped or rounded. They are
 * written back with a fixed key order. Scene3DService reads and rewrites the "threedeescenes"
 * array in the file named by KvrService::pathFor while keeping every other member. A failed read
 * leaves the file untouched. The placement tests cover the axis-aligned boxes given by bounds(),
 * the overlap rule in which touching does not count, and placedClearOf, which moves a new object
 * to where it overlaps nothing.
 */
#include "core/models/scene_3d.h"
#include "core/project/kvr_service.h"
#include "core/project/scene_3d_service.h"
#include "core/util/error.h"
#include "temp_dir.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <regex>

using namespace kivra;
using kivra::test::readText;
using kivra::test::TempDir;
using kivra::test::writeText;

namespace {

Json parse(const std::string& text)
{
    return Json::parse(text);
}

// Returns keys in the Json object's own iteration order; the key-order checks below rely on that
// order being the written one.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

Scene3D sceneWithId(const std::string& id, const std::string& name)
{
    // Reading a JSON object that holds only an id lets fromJson fill every other field with its
    // default, and the name is then set on a copy.
    Scene3D scene = Scene3D::fromJson(parse(R"({"id":")" + id + R"("})"));
    return scene.copyWith({.name = name});
}

std::vector<std::string> idsIn(const std::filesystem::path& folder)
{
    std::vector<std::string> ids;
    for (const auto& scene : Scene3DService::readAll(folder))
        ids.push_back(scene.id);
    return ids;
}

// A small project document with an unknown "future" member, used to check that scene writes keep
// members they do not own.
const std::string kProject =
    R"({"title":"Tour","panoramas":[{"panofile":"a.jpg","hotspots":[]}],"future":{"x":1},"tourmap":"",)"
    R"("settings":{"description":"","loadingtext":"Loading...","firstpanorama":"a.jpg"}})";

} // namespace

TEST(Scene3DRecord, SceneWithOnlyAnIdIsFilledAndWrittenWithAllKeys)
{
    const auto scene = Scene3D::fromJson(parse(R"({"id":"s1"})"));
    EXPECT_EQ(scene.name, "Untitled Scene");
    EXPECT_EQ(scene.cameraY, 1.6);
    EXPECT_TRUE(scene.objects.empty());
    // The dump fixes both the key order and the number format: whole numbers stored as doubles are
    // written with ".0", and the lights always appear as three booleans.
    EXPECT_EQ(scene.toJson().dump(),
              R"({"id":"s1","name":"Untitled Scene","cameraPos":{"x":0.0,"y":1.6,"z":5.0},"cameraYaw":0.0,)"
              R"("cameraPitch":0.0,"objects":[],"environment":{"skyboxType":"none",)"
              R"("lights":{"ambient":true,"hemisphere":true,"directional":true}}})");
    // null is read as absent
    const auto nulls = Scene3D::fromJson(parse(
        R"({"id":"s1","name":null,"cameraPos":{"x":null},"cameraYaw":null,"objects":null,"environment":null})"));
    EXPECT_EQ(nulls, scene);
    const auto noCameraPos = Scene3D::fromJson(parse(R"({"id":"s1","cameraPos":null})"));
    EXPECT_EQ(noCameraPos, scene);
}

TEST(Scene3DRecord, MissingIdsGetTimeStampedOnes)
{
    const auto scene = Scene3D::fromJson(parse(R"({"objects":[{}]})"));
    // Ids are made from a prefix and a run of at least 13 digits; objects get the "obj_" prefix
    // the same way, and also default to type cube and name "Object".
    EXPECT_TRUE(std::regex_match(scene.id, std::regex("3dscene_[0-9]{13,}"))) << scene.id;
    ASSERT_EQ(scene.objects.size(), 1u);
    const auto& object = scene.objects[0];
    EXPECT_TRUE(std::regex_match(object.id, std::regex("obj_[0-9]{13,}"))) << object.id;
    EXPECT_EQ(object.type, "cube");
    EXPECT_EQ(object.name, "Object");
}

TEST(Scene3DRecord, LightsAreOnUnlessExactlyFalse)
{
    struct Case {
        const char* environment;
        bool ambient, hemisphere, directional;
    };
    // Only a JSON boolean false turns a light off; null, 0, the text "false", a missing lights
    // object or a null environment all leave it on, and skyboxType stays "none".
    const Case cases[] = {
        {R"({"lights":{"ambient":false}})", false, true, true},
        {R"({"lights":{"ambient":null}})", true, true, true},
        {R"({"lights":{"ambient":0}})", true, true, true},
        {R"({"lights":{"ambient":"false","hemisphere":false,"directional":false}})", true, false, false},
        {R"({"lights":{}})", true, true, true},
        {R"({"lights":null})", true, true, true},
        {R"({})", true, true, true},
        {"null", true, true, true},
    };
    for (const auto& c : cases) {
        const auto env = Scene3DEnvironment::fromJson(parse(c.environment));
        EXPECT_EQ(env.ambientLight, c.ambient) << c.environment;
        EXPECT_EQ(env.hemisphereLight, c.hemisphere) << c.environment;
        EXPECT_EQ(env.directionalLight, c.directional) << c.environment;
        EXPECT_EQ(env.skyboxType, "none");
    }
    EXPECT_EQ(Scene3DEnvironment::fromJson(Json()), Scene3DEnvironment{});
}

TEST(Scene3DRecord, EnvironmentKeysOnlyWhenPresent)
{
    auto env = Scene3DEnvironment::fromJson(parse(R"({"skyboxPanorama":"sky.jpg","skyboxType":"panorama",
        "lights":{"directional":false,"ambient":true}})"));
    // skyboxColor and skyboxPanorama are written only when set, in the order type, color,
    // panorama, then lights, whatever order they were read in.
    EXPECT_EQ(env.toJson().dump(), R"({"skyboxType":"panorama","skyboxPanorama":"sky.jpg",)"
                                   R"("lights":{"ambient":true,"hemisphere":true,"directional":false}})");
    env = env.copyWith({.skyboxType = "color", .skyboxColor = "#111122", .directionalLight = true});
    EXPECT_EQ(env.toJson().dump(),
              R"({"skyboxType":"color","skyboxColor":"#111122","skyboxPanorama":"sky.jpg",)"
              R"("lights":{"ambient":true,"hemisphere":true,"directional":true}})");
    // An empty copyWith changes nothing.
    EXPECT_EQ(env.copyWith({}), env);
}

TEST(Scene3DRecord, SphereReadsWithDefaultsAndNoSizes)
{
    const auto object = Scene3DObject::fromJson(parse(R"({"type":"sphere"})"));
    // A missing name takes the object's type, and the default color is 0xFFFFFF, written as the
    // integer 16777215.
    EXPECT_EQ(object.name, "sphere");
    EXPECT_EQ(object.color, 0xFFFFFF);
    EXPECT_EQ(object.opacity, 1.0);
    EXPECT_EQ(object.scaleX, 1.0);
    EXPECT_FALSE(object.radius);
    const Json json = object.toJson();
    // No width, height, depth, radius or texture key is written when the object has none.
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"id", "type", "name", "posX", "posY", "posZ", "rotX",
                                                      "rotY", "rotZ", "scaleX", "scaleY", "scaleZ",
                                                      "materialType", "color", "opacity", "actions"}));
    EXPECT_EQ(json["color"].dump(), "16777215");
    EXPECT_EQ(json["scaleZ"].dump(), "1.0");
    // an unknown type is kept as read
    EXPECT_EQ(Scene3DObject::fromJson(parse(R"({"type":"torus"})")).toJson()["type"], "torus");
}

TEST(Scene3DRecord, ObjectKeyOrderWithAllOptionalFields)
{
    const auto object = Scene3DObject::fromJson(parse(
        R"({"actions":[{"target":"b.jpg","type":0}],"radius":2,"depth":3,"height":4,"width":5,"texture":"t.png",)"
        R"("id":"o1","type":"cube","name":"Box","materialType":"texture","color":65280,"opacity":0.5,"extra":1})"));
    EXPECT_EQ(
        object.toJson().dump(),
        R"({"id":"o1","type":"cube","name":"Box","posX":0.0,"posY":0.0,"posZ":0.0,"rotX":0.0,"rotY":0.0,)"
        R"("rotZ":0.0,"scaleX":1.0,"scaleY":1.0,"scaleZ":1.0,"materialType":"texture","color":65280,)"
        R"("texture":"t.png","opacity":0.5,"width":5.0,"height":4.0,"depth":3.0,"radius":2.0,)"
        R"("actions":[{"type":0,"target":"b.jpg"}]})");
}

TEST(Scene3DRecord, NumbersAreRoundedOnWriteExceptCamera)
{
    const auto scene = Scene3D::fromJson(
        parse(R"({"id":"s","cameraPos":{"x":1.234567,"y":2,"z":-3.33333333},"cameraYaw":10.123456789,)"
              R"("objects":[{"posX":1.234567,"rotY":-45.000049,"scaleZ":2.00006,"opacity":0.123456,)"
              R"("width":1.99999,"radius":0.33333333,"color":255.9}]})"));
    const Json json = scene.toJson();
    // Camera values are written at full precision.
    EXPECT_EQ(json["cameraPos"].dump(), R"({"x":1.234567,"y":2.0,"z":-3.33333333})");
    EXPECT_EQ(json["cameraYaw"].dump(), "10.123456789");
    const Json& object = json["objects"][0];
    // Object values are rounded to four decimals: 1.234567 to 1.2346, -45.000049 to -45.0, 1.99999
    // to 2.0. The color 255.9 is truncated to the integer 255.
    EXPECT_EQ(object["posX"].dump(), "1.2346");
    EXPECT_EQ(object["rotY"].dump(), "-45.0");
    EXPECT_EQ(object["scaleZ"].dump(), "2.0001");
    EXPECT_EQ(object["opacity"].dump(), "0.1235");
    EXPECT_EQ(object["width"].dump(), "2.0");
    EXPECT_EQ(object["radius"].dump(), "0.3333");
    EXPECT_EQ(object["color"].dump(), "255");
}

TEST(Scene3DRecord, IntegersAreTruncatedAndNeverOverflow)
{
    // Integers are truncated toward zero and clamp at the int64 limits. 1e30 and
    // 18446744073709551615 both become the largest int64, and -1e30 becomes the smallest.
    const std::pair<const char*, std::int64_t> colors[] = {
        {"255.9", 255},
        {"-3.7", -3},
        {"0", 0},
        {"1e30", std::numeric_limits<std::int64_t>::max()},
        {"-1e30", std::numeric_limits<std::int64_t>::min()},
        {"18446744073709551615", std::numeric_limits<std::int64_t>::max()},
    };
    for (auto [text, expected] : colors)
        EXPECT_EQ(Scene3DObject::fromJson(parse(std::string(R"({"color":)") + text + "}")).color, expected)
            << text;

    const std::pair<const char*, int> types[] = {
        {"2.9", 2}, {"9", 9}, {"-1", -1}, {"1e30", std::numeric_limits<int>::max()}};
    for (auto [text, expected] : types)
        EXPECT_EQ(Scene3DAction::fromJson(parse(std::string(R"({"type":)") + text + "}")).type, expected)
            << text;

    const auto action = Scene3DAction::fromJson(parse(R"({})"));
    EXPECT_EQ(action.type, 0);
    EXPECT_EQ(action.target, "");
    // Code 0 maps to openPanorama and 5 to open3DScene, while code 9 has no action type yet is
    // still written back unchanged.
    EXPECT_EQ(action.actionType(), HotspotActionType::openPanorama);
    EXPECT_EQ((Scene3DAction{9, "x"}.actionType()), std::nullopt);
    EXPECT_EQ((Scene3DAction{5, "3dscene:abc"}.actionType()), HotspotActionType::open3DScene);
    // an unknown code survives a save
    EXPECT_EQ((Scene3DAction{9, "x"}.toJson().dump()), R"({"type":9,"target":"x"})");
}

TEST(Scene3DRecord, CopyWithKeepsWhatIsNotGiven)
{
    auto object = Scene3DObject::fromJson(parse(
        R"({"id":"o","type":"plane","materialType":"texture","texture":"wood.png","width":2,"height":3})"));
    // Switching materialType to color keeps the stored texture, which is still written out.
    const auto changed = object.copyWith({.posX = 4.0, .materialType = "color", .color = 0x123456});
    EXPECT_EQ(changed.texture, "wood.png");
    EXPECT_EQ(changed.toJson()["texture"], "wood.png");
    EXPECT_EQ(changed.materialType, "color");
    EXPECT_EQ(changed.color, 0x123456);
    EXPECT_EQ(changed.posX, 4.0);
    EXPECT_EQ(changed.id, "o");
    EXPECT_EQ(changed.type, "plane");
    EXPECT_EQ(changed.width, 2.0);
    EXPECT_EQ(changed.height, 3.0);
    EXPECT_EQ(object.copyWith({}), object);
    const auto withAction =
        object.copyWith({.texture = "stone.png", .actions = std::vector{Scene3DAction{1, "images/a.png"}}});
    EXPECT_EQ(withAction.texture, "stone.png");
    ASSERT_EQ(withAction.actions.size(), 1u);

    const auto scene = Scene3D::createDefault();
    // Fields not named keep the createDefault values, such as the camera z of 5.0 and the
    // environment.
    const auto renamed = scene.copyWith({.name = "Hall", .objects = std::vector{withAction}});
    EXPECT_EQ(renamed.id, scene.id);
    EXPECT_EQ(renamed.name, "Hall");
    EXPECT_EQ(renamed.cameraZ, 5.0);
    EXPECT_EQ(renamed.objects.size(), 1u);
    EXPECT_EQ(renamed.environment, scene.environment);
}

TEST(Scene3DRecord, RoundTripOfAFullScene)
{
    const std::string text =
        R"({"id":"3dscene_AbC123xy","name":"Gallery","cameraPos":{"x":1.5,"y":1.6,"z":-2.25},"cameraYaw":90.0,)"
        R"("cameraPitch":-10.5,"objects":[{"id":"o1","type":"sphere","name":"Ball","posX":1.0,"posY":2.0,)"
        R"("posZ":3.0,"rotX":10.0,"rotY":20.0,"rotZ":30.0,"scaleX":2.0,"scaleY":2.0,"scaleZ":2.0,)"
        R"("materialType":"texture","color":11259375,"texture":"marble.jpg","opacity":0.75,"radius":0.5,)"
        R"("actions":[{"type":5,"target":"3dscene:other"},{"type":6,"target":"https://example.org"}]}],)"
        R"("environment":{"skyboxType":"color","skyboxColor":"#111122",)"
        R"("lights":{"ambient":false,"hemisphere":true,"directional":false}}})";
    const auto scene = Scene3D::fromJson(parse(text));
    // The text is already in the written key order and number format, so writing it back must
    // reproduce it byte for byte, and reading that output must give an equal scene.
    EXPECT_EQ(scene.toJson().dump(), text);
    EXPECT_EQ(Scene3D::fromJson(scene.toJson()), scene);
}

TEST(Scene3DRecord, WrongKindsAreClearErrors)
{
    struct Case {
        std::string json;
        const char* message;
    };
    // Each message starts with "KVRProject.kvr: ". A scene is named by its name, else its id, else
    // "a scene". An object is named by its name, else its id, else its 1-based place in the array.
    // An action is named only by its place, and every array element counts toward that place, so
    // the 5 makes the next action "action 2". A bad lights member is reported against the scene
    // alone.
    const Case cases[] = {
        {R"({"id":5})", R"(KVRProject.kvr: a scene: "id" must be text, found a number)"},
        {R"({"name":["x"]})", R"(KVRProject.kvr: a scene: "name" must be text, found an array)"},
        {R"({"name":"Hall","cameraPos":[1,2,3]})",
         R"(KVRProject.kvr: scene "Hall": "cameraPos" must be an object, found an array)"},
        {R"({"name":"Hall","cameraPos":{"x":"1"}})",
         R"(KVRProject.kvr: scene "Hall", "cameraPos": "x" must be a number, found text)"},
        {R"({"id":"s9","cameraPitch":true})",
         R"(KVRProject.kvr: scene "s9": "cameraPitch" must be a number, found true or false)"},
        {R"({"name":"Hall","objects":{}})",
         R"(KVRProject.kvr: scene "Hall": "objects" must be an array, found an object)"},
        {R"({"name":"Hall","environment":"sky"})",
         R"(KVRProject.kvr: scene "Hall": "environment" must be an object, found text)"},
        {R"({"name":"Hall","environment":{"lights":true}})",
         R"(KVRProject.kvr: scene "Hall": "lights" must be an object, found true or false)"},
        {R"({"name":"Hall","environment":{"skyboxColor":1118498}})",
         R"(KVRProject.kvr: scene "Hall": "skyboxColor" must be text, found a number)"},
        {R"({"name":"Hall","objects":[{"name":"Cube","posX":"1"}]})",
         R"(KVRProject.kvr: scene "Hall", object "Cube": "posX" must be a number, found text)"},
        {R"({"name":"Hall","objects":[{},{"color":"red"}]})",
         R"(KVRProject.kvr: scene "Hall", object 2: "color" must be a number, found text)"},
        {R"({"name":"Hall","objects":[{"id":"o7","texture":3}]})",
         R"(KVRProject.kvr: scene "Hall", object "o7": "texture" must be text, found a number)"},
        {R"({"name":"Hall","objects":[{"type":7}]})",
         R"(KVRProject.kvr: scene "Hall", object 1: "type" must be text, found a number)"},
        {R"({"name":"Hall","objects":[{"name":"Cube","radius":"big"}]})",
         R"(KVRProject.kvr: scene "Hall", object "Cube": "radius" must be a number, found text)"},
        {R"({"name":"Hall","objects":[{"name":"Cube","actions":{}}]})",
         R"(KVRProject.kvr: scene "Hall", object "Cube": "actions" must be an array, found an object)"},
        {R"({"name":"Hall","objects":[{"name":"Cube","actions":[{"type":"2"}]}]})",
         R"(KVRProject.kvr: scene "Hall", object "Cube", action 1: "type" must be a number, found text)"},
        {R"({"name":"Hall","objects":[{"name":"Cube","actions":[5,{"target":7}]}]})",
         R"(KVRProject.kvr: scene "Hall", object "Cube", action 2: "target" must be text, found a number)"},
        {R"("scene")", R"(KVRProject.kvr: a scene must be an object, found text)"},
    };
    for (const auto& c : cases) {
        try {
            Scene3D::fromJson(parse(c.json));
            ADD_FAILURE() << "no error for " << c.json;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The element readers also throw Error when given JSON that is not an object.
    EXPECT_THROW(Scene3DObject::fromJson(parse("[]"), "editor"), Error);
    EXPECT_THROW(Scene3DAction::fromJson(parse("3")), Error);
    EXPECT_THROW(Scene3DEnvironment::fromJson(parse("true")), Error);
}

TEST(Scene3DRecord, DefaultSceneHasFloorAndCube)
{
    const auto scene = Scene3D::createDefault();
    // A default scene id is "3dscene_" followed by eight letters or digits.
    EXPECT_TRUE(std::regex_match(scene.id, std::regex("3dscene_[a-zA-Z0-9]{8}"))) << scene.id;
    ASSERT_EQ(scene.objects.size(), 2u);
    // The object id is "obj_", then digits, then "_plane". Cutting 4 characters off the front and
    // 6 off the back leaves only the digits, which are checked.
    const std::string t = scene.objects[0].id.substr(4, scene.objects[0].id.size() - 4 - 6);
    EXPECT_TRUE(std::regex_match(t, std::regex("[0-9]{13,}"))) << t;
    Json expected = parse(
        R"({"id":"ID","name":"New 3D Scene","cameraPos":{"x":0.0,"y":1.6,"z":5.0},"cameraYaw":0.0,"cameraPitch":0.0,)"
        R"("objects":[)"
        R"({"id":"obj_T_plane","type":"plane","name":"Floor","posX":0.0,"posY":0.0,"posZ":0.0,"rotX":-90.0,)"
        R"("rotY":0.0,"rotZ":0.0,"scaleX":1.0,"scaleY":1.0,"scaleZ":1.0,"materialType":"color",)"
        R"("color":16777215,"opacity":1.0,"width":50.0,"height":50.0,"actions":[]},)"
        R"({"id":"obj_T_cube","type":"cube","name":"Cube","posX":0.0,"posY":0.5,"posZ":0.0,"rotX":0.0,)"
        R"("rotY":0.0,"rotZ":0.0,"scaleX":1.0,"scaleY":1.0,"scaleZ":1.0,"materialType":"color",)"
        R"("color":65280,"opacity":1.0,"width":1.0,"height":1.0,"depth":1.0,"actions":[]}],)"
        R"("environment":{"skyboxType":"none","lights":{"ambient":true,"hemisphere":true,"directional":true}}})");
    // The placeholder id and object ids are swapped for the generated ones before the texts are
    // compared, so everything else must match exactly.
    expected["id"] = scene.id;
    expected["objects"][0]["id"] = "obj_" + t + "_plane";
    expected["objects"][1]["id"] = "obj_" + t + "_cube";
    EXPECT_EQ(scene.toJson().dump(), expected.dump());
}

TEST(Scene3DRecord, NewSceneIdsAvoidEveryExistingId)
{
    std::set<std::string> ids;
    // Each new id is drawn while avoiding the set given to createDefault, so 2000 rounds with a
    // growing set must never repeat.
    for (int i = 0; i < 2000; ++i) {
        const auto id = Scene3D::createDefault(ids).id;
        ASSERT_TRUE(std::regex_match(id, std::regex("3dscene_[a-zA-Z0-9]{8}"))) << id;
        ASSERT_FALSE(ids.count(id)) << "repeated " << id;
        ids.insert(id);
    }
}

TEST(Scene3DService, NoProjectFile)
{
    TempDir dir;
    EXPECT_TRUE(Scene3DService::readAll(dir.path()).empty());
    EXPECT_TRUE(Scene3DService::existingIds(dir.path()).empty());
    // With no project file, update finds nothing, returns false and must not create the file.
    EXPECT_FALSE(Scene3DService::update(dir.path(), sceneWithId("s1", "A")));
    EXPECT_FALSE(std::filesystem::exists(KvrService::pathFor(dir.path())));

    const auto scene = Scene3D::createDefault();
    // Add creates the file from KvrService::defaultKvr with the scene appended, encoded by
    // encodeProjectJson, and returns the scene unchanged since its id was free.
    EXPECT_EQ(Scene3DService::add(dir.path(), scene), scene);
    Json expected = KvrService::defaultKvr();
    expected["threedeescenes"].push_back(scene.toJson());
    EXPECT_EQ(readText(KvrService::pathFor(dir.path())), encodeProjectJson(expected));
    const auto back = Scene3DService::readAll(dir.path());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], scene);

    TempDir blank;
    // A file holding only whitespace reads as having no scenes, and saveAll then writes the full
    // default document.
    writeText(KvrService::pathFor(blank.path()), " \n\t ");
    EXPECT_TRUE(Scene3DService::readAll(blank.path()).empty());
    Scene3DService::saveAll(blank.path(), {});
    EXPECT_EQ(readText(KvrService::pathFor(blank.path())), encodeProjectJson(KvrService::defaultKvr()));
}

TEST(Scene3DService, SavingAddsTheListAndKeepsEverythingElse)
{
    TempDir dir;
    writeText(KvrService::pathFor(dir.path()), kProject);
    EXPECT_TRUE(Scene3DService::readAll(dir.path()).empty());
    Scene3DService::add(dir.path(), sceneWithId("s1", "One"));
    const Json doc = *KvrService::read(dir.path());
    // "threedeescenes" is appended after the existing members, and the unknown "future" member
    // keeps its place.
    EXPECT_EQ(keysOf(doc), (std::vector<std::string>{"title", "panoramas", "future", "tourmap", "settings",
                                                     "threedeescenes"}));
    Json expected = parse(kProject);
    expected["threedeescenes"] = Json::array({sceneWithId("s1", "One").toJson()});
    EXPECT_EQ(doc, expected);
}

TEST(Scene3DService, NonObjectEntriesAreSkippedAndDroppedOnSave)
{
    TempDir dir;
    Json doc = parse(kProject);
    // Numbers, text and null in the array are skipped on read. The object's unknown member is
    // dropped when it is written back, and its defaults are written in full.
    doc["threedeescenes"] = parse(R"([1,{"id":"s1","unknown":true},"x",null,{"id":"s2"}])");
    KvrService::write(dir.path(), doc);
    EXPECT_EQ(idsIn(dir.path()), (std::vector<std::string>{"s1", "s2"}));
    Scene3DService::saveAll(dir.path(), Scene3DService::readAll(dir.path()));
    const Json scenes = (*KvrService::read(dir.path()))["threedeescenes"];
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_FALSE(scenes[0].contains("unknown"));
    EXPECT_EQ(scenes[0]["name"], "Untitled Scene"); // defaults are written out
}

TEST(Scene3DService, AddUpdateAndRemove)
{
    TempDir dir;
    writeText(KvrService::pathFor(dir.path()), kProject);
    Scene3DService::add(dir.path(), sceneWithId("s1", "One"));
    Scene3DService::add(dir.path(), sceneWithId("s2", "Two"));
    Scene3DService::add(dir.path(), sceneWithId("s3", "Three"));

    // Update returns true and puts the new scene at the found scene's index.
    EXPECT_TRUE(Scene3DService::update(dir.path(), sceneWithId("s2", "Second")));
    auto scenes = Scene3DService::readAll(dir.path());
    ASSERT_EQ(scenes.size(), 3u);
    EXPECT_EQ(scenes[1].name, "Second"); // replaced in place
    EXPECT_EQ(idsIn(dir.path()), (std::vector<std::string>{"s1", "s2", "s3"}));

    const auto file = KvrService::pathFor(dir.path());
    const std::string before = readText(file);
    const auto writtenAt = std::filesystem::last_write_time(file);
    // An id that is not present must not rewrite the file; the unchanged write time shows the file
    // was not touched at all.
    EXPECT_FALSE(Scene3DService::update(dir.path(), sceneWithId("nope", "X")));
    EXPECT_EQ(readText(file), before);
    EXPECT_EQ(std::filesystem::last_write_time(file), writtenAt);

    // Removing an absent id leaves the text unchanged.
    Scene3DService::remove(dir.path(), "nope");
    EXPECT_EQ(readText(file), before);

    Scene3DService::remove(dir.path(), "s2");
    EXPECT_EQ(idsIn(dir.path()), (std::vector<std::string>{"s1", "s3"}));
    // Removing a scene still keeps the project's other members.
    EXPECT_EQ((*KvrService::read(dir.path()))["future"], parse(R"({"x":1})"));
}

TEST(Scene3DService, RemoveDropsEveryCopyOfAnId)
{
    TempDir dir;
    Json doc = parse(kProject);
    doc["threedeescenes"] = parse(R"([{"id":"dup","name":"A"},{"id":"keep"},{"id":"dup","name":"B"}])");
    KvrService::write(dir.path(), doc);
    // Update replaces only the first scene with a matching id, but remove then drops both copies.
    Scene3DService::update(dir.path(), sceneWithId("dup", "A2"));
    auto scenes = Scene3DService::readAll(dir.path());
    EXPECT_EQ(scenes[0].name, "A2");
    EXPECT_EQ(scenes[2].name, "B"); // only the first match is replaced
    Scene3DService::remove(dir.path(), "dup");
    EXPECT_EQ(idsIn(dir.path()), (std::vector<std::string>{"keep"}));
}

TEST(Scene3DService, AddingATakenIdGivesTheNewSceneAFreshOne)
{
    TempDir dir;
    writeText(KvrService::pathFor(dir.path()), kProject);
    // existingIds collects the ids already in the file, so the first default scene gets a free id.
    const auto first =
        Scene3DService::add(dir.path(), Scene3D::createDefault(Scene3DService::existingIds(dir.path())));
    // A scene made with an id that is already in the project (made before the
    // other one was saved) must not share it.
    auto clash = Scene3D::createDefault().copyWith({.name = "Clash"});
    clash.id = first.id;
    // The clashing id is replaced with a fresh one of the same form; the name and the rest are
    // kept, and the returned scene carries the id that was stored.
    const auto stored = Scene3DService::add(dir.path(), clash);
    EXPECT_NE(stored.id, first.id);
    EXPECT_TRUE(std::regex_match(stored.id, std::regex("3dscene_[a-zA-Z0-9]{8}"))) << stored.id;
    EXPECT_EQ(stored.name, "Clash");
    EXPECT_EQ(idsIn(dir.path()), (std::vector<std::string>{first.id, stored.id}));

    // Deleting one leaves the other.
    Scene3DService::remove(dir.path(), first.id);
    EXPECT_EQ(idsIn(dir.path()), (std::vector<std::string>{stored.id}));
    EXPECT_EQ(Scene3DService::existingIds(dir.path()), (std::set<std::string>{stored.id}));
}

TEST(Scene3DService, BrokenFilesFailAndStayUntouched)
{
    TempDir dir;
    const auto file = KvrService::pathFor(dir.path());
    // These cases are text that does not parse, a top-level array, a scenes member that is not an
    // array, and scenes with a wrongly typed member.
    const std::string broken[] = {
        R"({"threedeescenes": [)",
        "[]",
        R"({"threedeescenes":"none"})",
        R"({"threedeescenes":[{"id":"s1","objects":[{"name":"Cube","posY":"up"}]}]})",
        R"({"threedeescenes":[{"id":"s1","cameraPos":{"x":"1"}}]})",
    };
    // Each operation must throw Error and must leave the broken text exactly as it was.
    for (const auto& text : broken) {
        writeText(file, text);
        EXPECT_THROW(Scene3DService::readAll(dir.path()), Error) << text;
        EXPECT_THROW(Scene3DService::add(dir.path(), sceneWithId("n", "N")), Error) << text;
        EXPECT_THROW(Scene3DService::update(dir.path(), sceneWithId("s1", "N")), Error) << text;
        EXPECT_THROW(Scene3DService::remove(dir.path(), "s1"), Error) << text;
        EXPECT_EQ(readText(file), text);
    }
    writeText(file, R"({"threedeescenes":[{"id":"s1","objects":[{"name":"Cube","posY":"up"}]}]})");
    try {
        Scene3DService::readAll(dir.path());
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  R"(KVRProject.kvr: scene "s1", object "Cube": "posY" must be a number, found text)");
    }
}

namespace {

Scene3DObject objectFrom(const std::string& json)
{
    return Scene3DObject::fromJson(parse(json));
}

::testing::AssertionResult boxNear(const std::optional<Scene3DBox>& box,
                                   const std::array<double, 6>& expected)
{
    if (!box)
        return ::testing::AssertionFailure() << "no box";
    const std::array<double, 6> got = {box->minX, box->minY, box->minZ, box->maxX, box->maxY, box->maxZ};
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::abs(got[i] - expected[i]) > 1e-9) {
            auto failure = ::testing::AssertionFailure() << "box";
            for (double v : got)
                failure << " " << v;
            return failure;
        }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(Scene3DPlacement, AnObjectsBoxIsWhatTheEditorDraws)
{
    // A unit cube turned 45 degrees about y reaches its corner at (0.5, 0.5), which lies
    // sqrt(0.5), about 0.7071, from the centre along x and z.
    const double turned = std::sqrt(0.5); // half a unit cube's reach along x when turned by 45 degrees
    const struct {
        const char* object;
        std::array<double, 6> box; // min x, y, z, max x, y, z
    } cases[] = {
        {R"({"type":"cube","posY":0.5,"width":1,"height":1,"depth":1})", {-0.5, 0, -0.5, 0.5, 1, 0.5}},
        // Missing and zero sizes and scales are the drawn defaults; negative ones reach as far.
        {R"({"type":"cube","posX":2})", {1.5, -0.5, -0.5, 2.5, 0.5, 0.5}},
        {R"({"type":"cube","width":0,"height":-2,"scaleX":0,"scaleZ":3})", {-0.5, -1, -1.5, 0.5, 1, 1.5}},
        {R"({"type":"cube","rotY":45})", {-turned, -0.5, -turned, turned, 0.5, turned}},
        {R"({"type":"cube","width":4,"rotY":90})", {-0.5, -0.5, -2, 0.5, 0.5, 2}},
        {R"({"type":"sphere","posX":1,"posY":2,"posZ":3})", {0.3, 1.3, 2.3, 1.7, 2.7, 3.7}},
        {R"({"type":"sphere","radius":2,"scaleY":0.5})", {-2, -1, -2, 2, 1, 2}},
        // A plane stands in x and y; laid flat it covers x and z.
        {R"({"type":"plane"})", {-25, -25, 0, 25, 25, 0}},
        {R"({"type":"plane","rotX":-90,"width":20,"height":10,"posY":1})", {-10, 1, -5, 10, 1, 5}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(boxNear(objectFrom(c.object).bounds(), c.box)) << c.object;
    // An object of an unknown type has no box.
    EXPECT_FALSE(objectFrom(R"({"type":"torus"})").bounds());
}

TEST(Scene3DPlacement, BoxesThatOnlyTouchDoNotOverlap)
{
    // Boxes that only touch on a face do not overlap. A gap of 0.0001, the size of one write-time
    // rounding, is treated as touching. A flat box overlaps only when it passes through the inside
    // of the other box, or lies in the same plane as another flat box. Every case is checked both
    // ways round.
    const Scene3DBox cube{-0.5, 0, -0.5, 0.5, 1, 0.5};
    const Scene3DBox floor{-25, 0, -25, 25, 0, 25};
    const struct {
        const char* what;
        Scene3DBox other;
        bool overlaps;
    } cases[] = {
        {"the same box", cube, true},
        {"a box sharing a corner region", {0.4, 0.9, 0.4, 1.4, 1.9, 1.4}, true},
        {"a box side by side", {0.5, 0, -0.5, 1.5, 1, 0.5}, false},
        {"a box beside, off by a stored rounding", {0.4999, 0, -0.5, 1.4999, 1, 0.5}, false},
        {"a box apart", {2, 0, 0, 3, 1, 1}, false},
        {"the floor it stands on", floor, false},
        {"a floor through it", {-25, 0.5, -25, 25, 0.5, 25}, true},
        {"a wall at its side", {0.5, 0, -5, 0.5, 3, 5}, false},
        {"a wall through it", {0, 0, -5, 0, 3, 5}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cube.overlaps(c.other), c.overlaps) << c.what;
        EXPECT_EQ(c.other.overlaps(cube), c.overlaps) << c.what << " (the other way)";
    }
    // Two surfaces in one plane show through each other; one above the other do not.
    EXPECT_TRUE(floor.overlaps(Scene3DBox{-10, 0, -10, 10, 0, 10}));
    EXPECT_FALSE(floor.overlaps(Scene3DBox{-10, 2, -10, 10, 2, 10}));
}

TEST(Scene3DPlacement, ANewObjectGoesWhereItOverlapsNothing)
{
    const std::string floor = R"({"type":"plane","rotX":-90,"width":50,"height":50})";
    const std::string cube = R"({"type":"cube","posY":0.5,"width":1,"height":1,"depth":1})";
    const std::string sphere = R"({"type":"sphere","posY":0.7,"radius":0.7})";
    const std::string plane = R"({"type":"plane","rotX":-90,"width":20,"height":20})";
    // Numbers written as JSON has them, whatever the user's locale.
    auto number = [](double v) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, v).ptr;
        return std::string(text, end);
    };
    auto cubeAt = [&](double x, double z = 0) {
        return R"({"type":"cube","posY":0.5,"posX":)" + number(x) + R"(,"posZ":)" + number(z) + "}";
    };
    const struct {
        const char* what;
        std::vector<std::string> existing;
        std::string added;
        double posX;
        std::optional<double> posY = {}; // when it changes
    } cases[] = {
        {"an empty scene", {}, cube, 0},
        {"on the floor alone", {floor}, cube, 0},
        {"a cube beside the default cube", {floor, cube}, cube, 1.5},
        {"a sphere beside the default cube", {floor, cube}, sphere, 1.7},
        {"after a row of cubes", {floor, cubeAt(0), cubeAt(1.5), cubeAt(3)}, cube, 4.5},
        {"into the gap of a row", {cubeAt(0), cubeAt(3)}, cube, 1.5},
        {"a wide cube past two it would meet",
         {cubeAt(0), cubeAt(2)},
         R"({"type":"cube","posY":0.5,"width":3})",
         4.5},
        {"a cube turned so its length runs along z", {R"({"type":"cube","width":4,"rotY":90})"}, cube, 1.5},
        {"a cube elsewhere in depth", {cubeAt(0, 5)}, cube, 0},
        // A level piece rests on the floor it would lie in, beside what stands on it.
        {"a plane laid on the floor under the default cube", {floor, cube}, plane, 0, 0.01},
        {"a cube standing on a plane laid on the floor",
         {floor, R"({"type":"plane","rotX":-90,"posY":0.01,"width":4,"height":4})"}, cube, 0},
        {"a plane on the floor and on another plane", {floor, R"({"type":"plane","rotX":-90,"posY":0.01})"}, plane,
         0, 0.02},
        {"an object of an unknown type takes no room", {R"({"type":"torus"})"}, cube, 0},
        {"an object of an unknown type stays", {cube}, R"({"type":"torus"})", 0},
    };
    for (const auto& c : cases) {
        std::vector<Scene3DObject> others;
        for (const std::string& json : c.existing)
            others.push_back(objectFrom(json));
        const Scene3DObject added = objectFrom(c.added);
        const Scene3DObject placed = added.placedClearOf(others);
        EXPECT_DOUBLE_EQ(placed.posX, c.posX) << c.what;
        // Only posX, and posY for the lifted planes, may differ from the added object.
        EXPECT_DOUBLE_EQ(placed.posY, c.posY.value_or(added.posY)) << c.what;
        // Nothing else changes.
        EXPECT_EQ(placed.copyWith({.posX = added.posX, .posY = added.posY}), added) << c.what;
        // Overlaps are checked only where both objects have a box.
        if (const auto box = placed.bounds()) {
            for (const Scene3DObject& other : others) {
                if (const auto taken = other.bounds()) {
                    EXPECT_FALSE(box->overlaps(*taken)) << c.what;
                }
            }
        }
    }
}
