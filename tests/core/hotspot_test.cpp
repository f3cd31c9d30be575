/*
 * Checks how hotspot records and their actions are read from JSON and written back. The
 * action-type table fixes each type's position in values(), its numeric code, its label and the
 * prefix targetFor adds. Reading an action is lenient about the type, falling back to
 * openPanorama, but strict about the kind of the target. Reading a hotspot fills defaults for
 * absent members and throws a message naming the project file for members of the wrong kind. Raw
 * action entries are kept, so non-object elements still count. Writing fixes the member order and
 * leaves out an empty url or js.
 */
#include "core/models/hotspot.h"
#include "core/models/hotspot_action.h"
#include "core/util/error.h"

#include <gtest/gtest.h>

using namespace kivra;

TEST(HotspotActionType, CodesLabelsAndTargets)
{
    // Each row pairs a type with its expected code, label and targetFor result. The loop indexes
    // rows and values() by the same position, so the row order must follow values().
    struct Row {
        HotspotActionType type;
        int code;
        const char* label;
        const char* target; // targetFor("x.jpg") / a scene id "x.jpg"
    } rows[] = {
        {HotspotActionType::openPanorama, 0, "Open Panorama", "x.jpg"},
        {HotspotActionType::showImage, 1, "Show Image", "images/x.jpg"},
        {HotspotActionType::playVideo, 2, "Play a Video", "videos/x.jpg"},
        {HotspotActionType::playAudio, 3, "Play an Audio", "audios/x.jpg"},
        {HotspotActionType::openPdf, 4, "Open a PDF file", "pdf/x.jpg"},
        {HotspotActionType::open3DScene, 5, "Open 3D Scene", "3dscene:x.jpg"},
        {HotspotActionType::openUrl, 6, "Open URL", "x.jpg"},
        {HotspotActionType::executeJs, 7, "Execute JavaScript code", "x.jpg"},
    };
    // Checking the count first with ASSERT stops the test before the loop could index past the end
    // of either list if the number of types changes.
    ASSERT_EQ(HotspotActionType::values().size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        const auto& r = rows[i];
        EXPECT_EQ(HotspotActionType::values()[i], r.type);
        EXPECT_EQ(r.type.code(), r.code);
        EXPECT_EQ(r.type.label(), r.label);
        // The expected results show targetFor adding a folder or scheme for some types: "x.jpg"
        // becomes "videos/x.jpg" for playVideo and "3dscene:x.jpg" for open3DScene. openPanorama,
        // openUrl and executeJs return it unchanged.
        EXPECT_EQ(r.type.targetFor("x.jpg"), r.target);
        EXPECT_EQ(HotspotActionType::fromCode(r.code), r.type);
    }
    // 8 and -1 lie just outside either end of the codes 0 to 7, so nullopt here shows that
    // fromCode checks both bounds.
    EXPECT_EQ(HotspotActionType::fromCode(8), std::nullopt);
    EXPECT_EQ(HotspotActionType::fromCode(-1), std::nullopt);
}

TEST(HotspotAction, ReadsTypesLeniently)
{
    // The type is read from an integer or from integer text, even with spaces around it (" 4 "
    // gives openPdf). Each of these falls back to openPanorama instead of throwing: an
    // out-of-range code (9, -1), a whole float (2.0), words, true, null, and numbers too large for
    // any integer. A missing or null target reads as empty text, and unknown members such as
    // "extra" are ignored.
    struct Case {
        const char* json;
        HotspotActionType type;
        const char* target;
    } cases[] = {
        {R"({"type": 2, "target": "videos/a.mp4"})", HotspotActionType::playVideo, "videos/a.mp4"},
        {R"({"type": "2"})", HotspotActionType::playVideo, ""},
        {R"({"type": " 4 "})", HotspotActionType::openPdf, ""},
        {R"({"type": 9, "target": ""})", HotspotActionType::openPanorama, ""},
        {R"({})", HotspotActionType::openPanorama, ""},
        {R"({"type": null, "target": null})", HotspotActionType::openPanorama, ""},
        {R"({"type": 2.0})", HotspotActionType::openPanorama, ""},
        {R"({"type": "two"})", HotspotActionType::openPanorama, ""},
        {R"({"type": true})", HotspotActionType::openPanorama, ""},
        {R"({"type": 18446744073709551615})", HotspotActionType::openPanorama, ""},
        {R"({"type": "99999999999999999999999"})", HotspotActionType::openPanorama, ""},
        {R"({"type": -1})", HotspotActionType::openPanorama, ""},
        {R"({"type": 5, "target": "3dscene:ab12", "extra": 1})", HotspotActionType::open3DScene,
         "3dscene:ab12"},
    };
    for (const auto& c : cases) {
        // The JSON text of the failing case appears in any failure message from the loop body.
        SCOPED_TRACE(c.json);
        auto action = HotspotAction::fromJson(Json::parse(c.json));
        EXPECT_EQ(action.type, c.type);
        EXPECT_EQ(action.target, c.target);
    }
}

TEST(HotspotAction, TargetOfAnotherKindIsAnError)
{
    try {
        // A number as the target must throw, unlike a number of the wrong value as the type. The
        // message names the project file even though no file is read here.
        HotspotAction::fromJson(Json::parse(R"({"type": 1, "target": 7})"));
        // If fromJson returns normally, FAIL() marks the test failed, so passing needs the throw.
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), R"(KVRProject.kvr: "target" must be text, found a number)");
    }
}

TEST(HotspotAction, ToJsonHasTypeThenTarget)
{
    HotspotAction action{HotspotActionType::playAudio, "audios/a.mp3"};
    // The compact dump fixes the member order to type, then target, and the type is written as its
    // code, 3 for playAudio.
    EXPECT_EQ(action.toJson().dump(), R"({"type":3,"target":"audios/a.mp3"})");
    EXPECT_EQ(HotspotAction::fromJson(action.toJson()), action);
    // Members left out of the designated-initializer argument keep the source's values. The last
    // check shows that the source action is not changed.
    auto changed = action.copyWith({.target = "audios/b.mp3"});
    EXPECT_EQ(changed.type, HotspotActionType::playAudio);
    EXPECT_EQ(changed.target, "audios/b.mp3");
    EXPECT_EQ(action.target, "audios/a.mp3");
}

TEST(HotspotAction, DisplayTarget)
{
    // Expected display forms: for open3DScene the "3dscene:" text is removed where it stands
    // ("x3dscene:a/b" gives "xa/b", keeping the slash). For the other types only the part after
    // the last slash is kept ("images/sub/x.png" gives "x.png", "videos/" gives empty text).
    struct Case {
        HotspotActionType type;
        const char* target;
        const char* shown;
    } cases[] = {
        {HotspotActionType::open3DScene, "3dscene:ab12", "ab12"},
        {HotspotActionType::open3DScene, "x3dscene:a/b", "xa/b"},
        {HotspotActionType::showImage, "images/sub/x.png", "x.png"},
        {HotspotActionType::openPanorama, "hall.jpg", "hall.jpg"},
        {HotspotActionType::playVideo, "videos/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ((HotspotAction{c.type, c.target}.displayTarget()), c.shown) << c.target;
}

TEST(Hotspot, EntryWithOnlyAnIdTakesTheDefaults)
{
    // Only the id is given, so every other member must come from the defaults checked below.
    auto h = Hotspot::fromJson(Json::parse(R"({"hotspotid": "ab12C"})"));
    EXPECT_EQ(h.hotspotId, "ab12C");
    EXPECT_EQ(h.title, "Untitled");
    EXPECT_EQ(h.position, (Vec3{0, 0, -400}));
    EXPECT_EQ(h.icon, "default.png");
    // actions holds the raw JSON array, not typed actions, so its default is compared with an
    // empty Json array.
    EXPECT_EQ(h.actions, Json::array());
    EXPECT_EQ(h.url, std::nullopt);
    EXPECT_EQ(h.js, std::nullopt);
    EXPECT_EQ(h.totalActionCount(), 0);
}

TEST(Hotspot, PositionTextThatDoesNotParseGivesTheDefault)
{
    // The position text must hold exactly three comma-separated numbers. Two or four parts, a
    // non-number or empty text give the default (0, 0, -400). Spaces around parts and exponent
    // forms are accepted: " 3e2 " reads as 300.
    struct Case {
        const char* text;
        Vec3 position;
    } cases[] = {
        {"1,2", {0, 0, -400}},
        {"1,2,3,4", {0, 0, -400}},
        {"1,x,3", {0, 0, -400}},
        {"", {0, 0, -400}},
        {" 1.5 , -2 , 3e2 ", {1.5, -2, 300}},
        {"278.5457,69.4593,-278.5457", {278.5457, 69.4593, -278.5457}},
    };
    for (const auto& c : cases) {
        Json j = {{"position", c.text}};
        EXPECT_EQ(Hotspot::fromJson(j).position, c.position) << c.text;
    }
}

TEST(Hotspot, MembersOfTheWrongKindAreErrors)
{
    // Each row holds an input object and the exact message. The kind names used are "text", "a
    // number", "an array", "an object" and "true or false".
    const char* cases[][2] = {
        {R"({"hotspotid": 5})", R"(KVRProject.kvr: "hotspotid" must be text, found a number)"},
        {R"({"title": 5})", R"(KVRProject.kvr: "title" must be text, found a number)"},
        {R"({"position": [1,2,3]})", R"(KVRProject.kvr: "position" must be text, found an array)"},
        {R"({"icon": {}})", R"(KVRProject.kvr: "icon" must be text, found an object)"},
        {R"({"actions": "x"})", R"(KVRProject.kvr: "actions" must be an array, found text)"},
        {R"({"url": false})", R"(KVRProject.kvr: "url" must be text, found true or false)"},
        {R"({"js": 1.5})", R"(KVRProject.kvr: "js" must be text, found a number)"},
    };
    for (const auto& c : cases) {
        try {
            Hotspot::fromJson(Json::parse(c[0]));
            // ADD_FAILURE records the failure and lets the loop go on to the next row, where FAIL
            // would end the test at the first case that does not throw.
            ADD_FAILURE() << c[0];
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c[1]);
        }
    }
}

TEST(Hotspot, ActionCountAndTypedActions)
{
    // The actions list holds two objects and a bare 5; url is empty text and js is set.
    auto h = Hotspot::fromJson(Json::parse(
        R"j({"hotspotid": "a", "actions": [{"type": 1, "target": "images/a.png"}, 5, {"type": "3"}], "url": "", "js": "x()"})j"));
    auto typed = h.typedActions();
    // typedActions skips the non-object 5 and reads {"type": "3"} leniently as playAudio with an
    // empty target, giving two actions. totalActionCount below counts all three raw entries.
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_EQ(typed[0], (HotspotAction{HotspotActionType::showImage, "images/a.png"}));
    EXPECT_EQ(typed[1], (HotspotAction{HotspotActionType::playAudio, ""}));
    EXPECT_EQ(h.totalActionCount(), 3);
}

TEST(Hotspot, ToJsonOrderAndOptionalMembers)
{
    auto h = Hotspot::fromJson(Json::parse(
        R"j({"js": "run()", "url": "", "actions": [7, {"type": 0}], "icon": "pin.png", "position": "1,2,3", "title": "T", "hotspotid": "abcde"})j"));
    // The position "1,2,3" is written back with four decimals, the non-object action 7 is kept as
    // it was, and the empty url is left out while js is kept.
    EXPECT_EQ(
        h.toJson().dump(),
        R"j({"hotspotid":"abcde","title":"T","position":"1.0000,2.0000,3.0000","icon":"pin.png","actions":[7,{"type":0}],"js":"run()"})j");
    auto withUrl = h.copyWith({.title = "New", .url = std::optional<std::string>("https://x.org")});
    EXPECT_EQ(withUrl.title, "New");
    EXPECT_EQ(withUrl.toJson()["url"], "https://x.org");
    // An explicitly given empty optional clears js. A member left out of the argument, as title is
    // here, keeps its value, so the two cases differ.
    auto cleared = withUrl.copyWith({.js = std::optional<std::string>{}});
    EXPECT_FALSE(cleared.toJson().contains("js"));
    // Neither copyWith call changed h.
    EXPECT_EQ(h.title, "T");
    // An empty url is not written, so it reads back as no url.
    EXPECT_EQ(Hotspot::fromJson(h.toJson()), h.copyWith({.url = std::optional<std::string>{}}));
}
