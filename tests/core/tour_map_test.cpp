/*
 * Checks the tour map record and the service that edits it inside the project file. Record tests
 * feed JSON through fromJson and check defaults, kind errors, the key order and three-decimal
 * rounding that toJson writes, and how copyWith replaces only the fields it is given. Service
 * tests write a project file into a fresh TempDir, then call read, setImage, saveHotspots or
 * remove. They compare the raw file text with encodeProjectJson of the expected document, so
 * member order and byte-for-byte untouched files are part of what is checked.
 */
#include "core/project/kvr_service.h"
#include "core/project/tour_map_service.h"
#include "core/util/error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

using namespace kivra;
using kivra::test::readText;
using kivra::test::TempDir;
using kivra::test::writeText;

namespace {

// Shorthand so each case can stay a raw string literal.
Json parse(const char* text)
{
    return Json::parse(text);
}

// A project file with a member this system does not know, kept through every write.
const char* projectWithTourMap(const char* tourmap)
{
    // The text lives in a static string so the returned pointer outlives the call, but each call
    // overwrites it: a pointer from an earlier call must be used before the next call, as the
    // comparisons below do by calling once per side.
    static std::string text;
    // The tourmap text is spliced in unquoted, so callers pass a JSON value such as R"("")" for an
    // empty string. Top-level members come in the order title, custom, panoramas, tourmap,
    // settings, which the key-order test below relies on.
    text = std::string(R"({"title":"T","custom":{"k":[1,2]},"panoramas":[],"tourmap":)") + tourmap +
           R"(,"settings":{"description":"","loadingtext":"Loading...","firstpanorama":""}})";
    return text.c_str();
}

} // namespace

// Both an empty object and explicit nulls must give the same defaults, so null is read as absent
// for each member shown.
TEST(TourMapRecord, AbsentAndNullMembersTakeDefaults)
{
    for (const char* text : {R"({})", R"({"image":null,"scale":null,"anchor":null,"hotspots":null})"}) {
        const auto map = TourMap::fromJson(parse(text));
        EXPECT_EQ(map.image, "");
        EXPECT_EQ(map.scale, 0.75);
        EXPECT_EQ(map.anchor, "topleft");
        EXPECT_TRUE(map.hotspots.empty());
    }
    // A null posX also falls back, and the pin compares equal to a default-constructed one, whose
    // actions is an empty JSON array rather than null.
    const auto pin = TourMapHotspot::fromJson(parse(R"({"posX":null})"));
    EXPECT_EQ(pin, TourMapHotspot{});
    EXPECT_EQ(pin.actions, Json::array());
}

// Pins that are not objects (5, "x" and null here) are dropped without an error, so only the
// second element survives as hotspots[0]. Writing back adds the defaulted anchor and turns whole
// numbers into doubles: scale 2 becomes 2.0 and posX 10 becomes 10.0.
TEST(TourMapRecord, SkipsPinsThatAreNotObjectsAndWritesAnchorBack)
{
    const auto map = TourMap::fromJson(parse(
        R"({"image":"images/plan.png","scale":2,"hotspots":[5,{"posX":10,"destpano":"a.jpg"},"x",null]})"));
    ASSERT_EQ(map.hotspots.size(), 1u);
    EXPECT_EQ(map.hotspots[0].destpano, "a.jpg");
    EXPECT_EQ(map.scale, 2.0); // not clamped here
    EXPECT_EQ(
        map.toJson().dump(),
        R"({"image":"images/plan.png","scale":2.0,"anchor":"topleft","hotspots":[{"image":"","posX":10.0,)"
        R"("posY":0.0,"actions":[],"destpano":"a.jpg"}]})");
}

// Input members arrive in reverse order, yet toJson writes image, posX, posY, actions, destpano.
// Positions are rounded to three decimals on write: 33.33333 becomes 33.333 and 12.34567 becomes
// 12.346. copyWith changes only the fields named in its argument, so an empty argument yields an
// equal pin.
TEST(TourMapRecord, PinWrittenInKeyOrderWithPositionsToThreeDecimals)
{
    auto pin = TourMapHotspot::fromJson(parse(
        R"({"destpano":"hall.jpg","actions":[{"x":1}],"posY":50,"posX":33.33333,"image":"images/pin.png"})"));
    EXPECT_EQ(
        pin.toJson().dump(),
        R"({"image":"images/pin.png","posX":33.333,"posY":50.0,"actions":[{"x":1}],"destpano":"hall.jpg"})");
    EXPECT_EQ(pin.copyWith({.posX = 12.34567}).toJson()["posX"].dump(), "12.346");
    const auto moved = pin.copyWith({.posY = 1.0, .destpano = ""});
    EXPECT_EQ(moved.posY, 1.0);
    EXPECT_EQ(moved.destpano, "");
    EXPECT_EQ(moved.image, "images/pin.png");
    EXPECT_EQ(moved.actions, pin.actions);
    EXPECT_EQ(pin.copyWith({}), pin);

    // The map's copyWith replaces the whole pin list while keeping the image, and a write, read,
    // write cycle yields the same JSON, so the rounding is stable.
    TourMap map;
    map.image = "images/plan.png";
    const auto withPins = map.copyWith({.hotspots = std::vector{pin, moved}});
    EXPECT_EQ(withPins.hotspots.size(), 2u);
    EXPECT_EQ(withPins.image, map.image);
    EXPECT_EQ(TourMap::fromJson(withPins.toJson()).toJson(), withPins.toJson());
}

// Messages name the file, then "tour map" or "tour map, pin N" with N counted from 1, then the
// member, the expected kind and the kind found. The first pin {} is valid, so the bad posX in the
// second one is reported as pin 2.
TEST(TourMapRecord, WrongKindsAreClearErrors)
{
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {R"({"image":5})", R"(KVRProject.kvr: tour map: "image" must be text, found a number)"},
        {R"({"scale":"big"})", R"(KVRProject.kvr: tour map: "scale" must be a number, found text)"},
        {R"({"anchor":[]})", R"(KVRProject.kvr: tour map: "anchor" must be text, found an array)"},
        {R"({"hotspots":{}})", R"(KVRProject.kvr: tour map: "hotspots" must be an array, found an object)"},
        {R"({"hotspots":[{},{"posX":"1"}]})",
         R"(KVRProject.kvr: tour map, pin 2: "posX" must be a number, found text)"},
        {R"({"hotspots":[{"destpano":false}]})",
         R"(KVRProject.kvr: tour map, pin 1: "destpano" must be text, found true or false)"},
        {R"({"hotspots":[{"actions":"x"}]})",
         R"(KVRProject.kvr: tour map, pin 1: "actions" must be an array, found text)"},
    };
    for (const auto& c : cases) {
        // Only Error is caught: another exception type escapes and fails the test, and no throw at
        // all reaches ADD_FAILURE.
        try {
            TourMap::fromJson(parse(c.json));
            ADD_FAILURE() << "no error for " << c.json;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Without a project file, read finds no map, and saveHotspots and remove write nothing, so no file
// appears. setImage does create the file: defaultKvr plus a fresh map whose anchor is "center",
// unlike the "topleft" that fromJson uses when anchor is absent.
TEST(TourMapService, NoProjectFile)
{
    TempDir dir;
    EXPECT_FALSE(TourMapService::read(dir.path()));
    TourMapService::saveHotspots(dir.path(), {TourMapHotspot{}});
    TourMapService::remove(dir.path());
    EXPECT_FALSE(std::filesystem::exists(KvrService::pathFor(dir.path())));

    TourMapService::setImage(dir.path(), "images/plan.png");
    Json expected = KvrService::defaultKvr();
    expected["tourmap"] =
        parse(R"({"image":"images/plan.png","scale":0.75,"anchor":"center","hotspots":[]})");
    EXPECT_EQ(readText(KvrService::pathFor(dir.path())), encodeProjectJson(expected));
}

// An empty string, null, an empty array and a number each count as no map. Saving pins onto one
// leaves the file byte-for-byte as it was instead of making a map.
TEST(TourMapService, EmptyTourMapIsNoMap)
{
    TempDir dir;
    const auto file = KvrService::pathFor(dir.path());
    for (const char* none : {R"("")", "null", "[]", "7"}) {
        writeText(file, projectWithTourMap(none));
        EXPECT_FALSE(TourMapService::read(dir.path())) << none;
        TourMapService::saveHotspots(dir.path(), {TourMapHotspot{}});
        EXPECT_EQ(readText(file), projectWithTourMap(none)) << "untouched: " << none;
    }

    // setImage on an empty tourmap puts a fresh map (anchor "center", no pins) in the same place,
    // keeping the other members, and reading it back yields that map.
    writeText(file, projectWithTourMap(R"("")"));
    TourMapService::setImage(dir.path(), "images/site plan.jpg");
    Json expected = parse(projectWithTourMap(R"("")"));
    expected["tourmap"] =
        parse(R"({"image":"images/site plan.jpg","scale":0.75,"anchor":"center","hotspots":[]})");
    EXPECT_EQ(readText(file), encodeProjectJson(expected));
    const auto map = TourMapService::read(dir.path());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->anchor, "center");
    EXPECT_EQ(map->image, "images/site plan.jpg");
}

// Only "image" is replaced. The unknown "extra" member stays, and the pins stay as raw JSON (posX
// 1, not 1.0), so setImage does not rebuild them through the record. The top-level key walk checks
// that rewriting keeps member order.
TEST(TourMapService, SetImageKeepsPinsScaleAnchorAndUnknownMembers)
{
    TempDir dir;
    writeText(KvrService::pathFor(dir.path()),
              projectWithTourMap(R"({"image":"images/old.png","scale":0.5,"anchor":"topleft","extra":true,
                 "hotspots":[{"posX":1},{"posX":2},{"posX":3}]})"));
    TourMapService::setImage(dir.path(), "images/new.png");
    const Json doc = *KvrService::read(dir.path());
    EXPECT_EQ(doc["tourmap"].dump(),
              R"({"image":"images/new.png","scale":0.5,"anchor":"topleft","extra":true,)"
              R"("hotspots":[{"posX":1},{"posX":2},{"posX":3}]})");
    EXPECT_EQ(doc["custom"], parse(R"({"k":[1,2]})"));
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "custom", "panoramas", "tourmap", "settings"}));
}

// saveHotspots replaces only the pin array: image and scale stay, and "hotspots" keeps its place
// before "scale". Each pin is written through toJson, so 66.66666 becomes 66.667, and b, copied
// from a, keeps a's image and empty actions.
TEST(TourMapService, SaveHotspotsRoundsAndKeepsTheRest)
{
    TempDir dir;
    const auto file = KvrService::pathFor(dir.path());
    writeText(file, projectWithTourMap(R"({"image":"images/plan.png","hotspots":[{"posX":99}],"scale":1})"));
    TourMapHotspot a;
    a.image = "images/pin.png";
    a.posX = 33.33333;
    a.posY = 66.66666;
    a.destpano = "hall.jpg";
    const TourMapHotspot b = a.copyWith({.posX = 0.0, .posY = 100.0, .destpano = ""});
    TourMapService::saveHotspots(dir.path(), {a, b});

    Json expected = parse(projectWithTourMap(R"({"image":"images/plan.png","hotspots":[
        {"image":"images/pin.png","posX":33.333,"posY":66.667,"actions":[],"destpano":"hall.jpg"},
        {"image":"images/pin.png","posX":0.0,"posY":100.0,"actions":[],"destpano":""}],"scale":1})"));
    EXPECT_EQ(readText(file), encodeProjectJson(expected));

    // Reading back gives the rounded value, and the anchor, never written here, reads as the
    // "topleft" default.
    const auto map = TourMapService::read(dir.path());
    ASSERT_TRUE(map);
    ASSERT_EQ(map->hotspots.size(), 2u);
    EXPECT_EQ(map->hotspots[0].posX, 33.333);
    EXPECT_EQ(map->anchor, "topleft"); // absent in the file

    // An empty list writes an empty array rather than removing the member.
    TourMapService::saveHotspots(dir.path(), {});
    EXPECT_EQ((*KvrService::read(dir.path()))["tourmap"]["hotspots"], Json::array());
}

// remove sets tourmap to an empty string in place, leaving every other member and the map's image
// file on disk.
TEST(TourMapService, RemoveLeavesImagesOnDisk)
{
    TempDir dir;
    writeText(dir / "images/plan.png", "png");
    writeText(KvrService::pathFor(dir.path()), projectWithTourMap(R"({"image":"images/plan.png"})"));
    ASSERT_TRUE(TourMapService::read(dir.path()));
    TourMapService::remove(dir.path());
    EXPECT_FALSE(TourMapService::read(dir.path()));
    EXPECT_TRUE(std::filesystem::exists(dir / "images/plan.png"));
    EXPECT_EQ(readText(KvrService::pathFor(dir.path())),
              encodeProjectJson(parse(projectWithTourMap(R"("")"))));
}

// The four inputs are truncated JSON, a top-level array, leading bytes that are not valid UTF-8,
// and a readable file whose map has a scale of the wrong kind. read must throw for all four. The
// three editing calls are checked only for the first three, which the "scale" test below selects.
TEST(TourMapService, BrokenFilesFailAndStayUntouched)
{
    TempDir dir;
    const auto file = KvrService::pathFor(dir.path());
    const char* broken[] = {R"({"tourmap": {"image": )", "[1,2]", "\xff\xfe{}",
                            R"({"tourmap":{"image":"images/a.png","scale":"x"}})"};
    for (const char* text : broken) {
        writeText(file, text);
        EXPECT_THROW(TourMapService::read(dir.path()), Error) << text;
        if (std::string(text).find("scale") == std::string::npos) {
            EXPECT_THROW(TourMapService::setImage(dir.path(), "images/b.png"), Error) << text;
            EXPECT_THROW(TourMapService::saveHotspots(dir.path(), {}), Error) << text;
            EXPECT_THROW(TourMapService::remove(dir.path()), Error) << text;
        }
        // Whatever the calls did, a failure must leave the written text exactly as it was.
        EXPECT_EQ(readText(file), text);
    }
}

// A pin's optional name is written after destpano. Members the record does not know keep their
// place after the known member they followed, even one placed before "image". A null name is
// dropped on write. Each case also checks that reading the written JSON gives an equal pin and
// that copyWith keeps names and unknown members.
TEST(TourMapRecord, PinNameAndUnknownMembersAreWrittenBackInTheirPlace)
{
    const struct {
        const char* read;
        const char* written;
    } cases[] = {
        // An older pin: written as before.
        {R"({"image":"i","posX":1,"posY":2,"actions":[],"destpano":"a.jpg"})",
         R"({"image":"i","posX":1.0,"posY":2.0,"actions":[],"destpano":"a.jpg"})"},
        // A name goes after "destpano".
        {R"({"name":"Harbour","image":"i","destpano":"a.jpg"})",
         R"({"image":"i","posX":0.0,"posY":0.0,"actions":[],"destpano":"a.jpg","name":"Harbour"})"},
        // Members this record does not know stay after the member they followed.
        {R"({"first":1,"image":"i","glow":{"c":"red"},"posX":1,"posY":2,"actions":[],"destpano":"a.jpg","name":"N","z":[3]})",
         R"({"first":1,"image":"i","glow":{"c":"red"},"posX":1.0,"posY":2.0,"actions":[],"destpano":"a.jpg","name":"N","z":[3]})"},
        {R"({"image":"i","later":true,"name":null})",
         R"({"image":"i","later":true,"posX":0.0,"posY":0.0,"actions":[],"destpano":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        const auto pin = TourMapHotspot::fromJson(parse(c.read));
        EXPECT_EQ(pin.toJson().dump(), c.written);
        EXPECT_EQ(TourMapHotspot::fromJson(pin.toJson()), pin);
        // A change keeps them too.
        const auto moved = pin.copyWith({.posX = 50.0});
        // The expected text after a move is the written text with posX replaced in place, so its
        // position in the key order stays.
        Json expected = parse(c.written);
        expected["posX"] = 50.0;
        EXPECT_EQ(moved.toJson().dump(), expected.dump());
    }
    // Adding a name to a pin that had none puts it after the unknown "extra", which followed
    // destpano. copyWith tells a field left out from one set to an empty optional: the empty
    // optional clears the name and gives back a pin equal to the original.
    const auto named = TourMapHotspot::fromJson(parse(R"({"destpano":"a.jpg","extra":1})"));
    EXPECT_EQ(named.copyWith({.name = std::optional<std::string>("Pier")}).toJson().dump(),
              R"({"image":"","posX":0.0,"posY":0.0,"actions":[],"destpano":"a.jpg","extra":1,"name":"Pier"})");
    EXPECT_EQ(named.copyWith({.name = std::optional<std::string>("Pier")}).copyWith({.name = std::optional<std::string>()}),
              named);
    EXPECT_NE(named.copyWith({.name = std::optional<std::string>("Pier")}), named);
}

// shownName trims the pin's name and uses it unless blank. Otherwise it uses the destination
// title, and when that is blank too, "Pin " with the given number, here 3. An empty name counts as
// blank, like one of spaces.
TEST(TourMapRecord, ShownNameIsTheNameElseTheDestinationsTitleElseANumber)
{
    const struct {
        std::optional<std::string> name;
        const char* destinationTitle;
        const char* shown;
    } cases[] = {
        {"  Pier  ", "Harbour", "Pier"},
        {std::nullopt, "Harbour", "Harbour"},
        {"   ", "Harbour", "Harbour"},
        {"", "", "Pin 3"},
        {std::nullopt, "  ", "Pin 3"},
    };
    for (const auto& c : cases) {
        TourMapHotspot pin;
        pin.name = c.name;
        EXPECT_EQ(pin.shownName(c.destinationTitle, 3), c.shown) << c.name.value_or("(none)");
    }
}

// The two pins carry members the editor does not know ("pulse" between posY and actions, "tag"
// after destpano); one has a name and one does not.
TEST(TourMapService, SavedPinsKeepTheirNamesAndTheMembersTheEditorDoesNotKnow)
{
    TempDir dir;
    const auto file = KvrService::pathFor(dir.path());
    writeText(file, projectWithTourMap(R"({"image":"images/plan.png","hotspots":[
        {"image":"images/pin.png","posX":10,"posY":20,"pulse":true,"actions":[],"destpano":"a.jpg","name":"Pier"},
        {"image":"images/pin.png","posX":30,"posY":40,"actions":[],"destpano":"b.jpg","tag":"x"}]})"));
    auto pins = TourMapService::read(dir.path())->hotspots;
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0].name, "Pier");
    EXPECT_EQ(pins[1].name, std::nullopt);
    // One pin is moved and the other gets a name, so both kinds of change go through copyWith and
    // saveHotspots alongside unknown members.
    pins[0] = pins[0].copyWith({.posX = 11.0});
    pins[1] = pins[1].copyWith({.name = std::optional<std::string>("Beach")});
    TourMapService::saveHotspots(dir.path(), pins);

    const Json doc = *KvrService::read(dir.path());
    // The new name "Beach" goes after "tag", the member that followed destpano, and whole-number
    // positions come back as doubles (30 as 30.0).
    EXPECT_EQ(doc["tourmap"]["hotspots"].dump(),
              R"([{"image":"images/pin.png","posX":11.0,"posY":20.0,"pulse":true,"actions":[],"destpano":"a.jpg","name":"Pier"},)"
              R"({"image":"images/pin.png","posX":30.0,"posY":40.0,"actions":[],"destpano":"b.jpg","tag":"x","name":"Beach"}])");
    EXPECT_EQ(doc["custom"], parse(R"({"k":[1,2]})"));
    // Reading the saved file gives pins equal to the ones saved, names and unknown members
    // included.
    EXPECT_EQ(TourMapService::read(dir.path())->hotspots, pins);
}
