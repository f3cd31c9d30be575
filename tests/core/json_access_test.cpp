/*
 * Checks the json helpers that read one member of an object. An absent or null member gives the
 * caller's default: empty text, an empty object or array, nullopt, or a given number. A present
 * member of the right kind is returned. Any other kind throws an Error whose text names the file
 * label, the member, the expected kind and the kind found. objectMember and arrayMember give
 * writable access in place and create an absent member at the end. hasText matches exact text
 * members of objects.
 */
#include "core/util/error.h"
#include "core/util/json_access.h"
#include "error_of.h"

#include <gtest/gtest.h>

using namespace kivra;
using kivra::test::errorOf;

TEST(JsonAccess, AbsentOrNullGivesTheDefault)
{
    // Members that are present with null are handled the same way as members that are missing
    // entirely.
    const Json doc = Json::parse(R"({"title": null, "settings": null, "panoramas": null})");
    EXPECT_EQ(json::optionalString(doc, "title", "KVRProject.kvr", "x"), "x");
    // With no default argument, optionalString falls back to empty text.
    EXPECT_EQ(json::optionalString(doc, "missing", "KVRProject.kvr"), "");
    // maybeString keeps null apart from empty text by giving nullopt.
    EXPECT_EQ(json::maybeString(doc, "title", "KVRProject.kvr"), std::nullopt);
    EXPECT_EQ(json::optionalObject(doc, "settings", "KVRProject.kvr"), Json::object());
    EXPECT_EQ(json::optionalArray(doc, "panoramas", "KVRProject.kvr"), Json::array());
    EXPECT_EQ(json::optionalNumber(doc, "scale", "KVRProject.kvr", 0.75), 0.75);
    // arrayView over a null member yields an empty range rather than throwing.
    EXPECT_TRUE(json::arrayView(doc, "panoramas", "KVRProject.kvr").empty());
}

TEST(JsonAccess, PresentValuesAreReturned)
{
    const Json doc =
        Json::parse(R"({"title": "Tour", "n": 3, "f": 2.5, "b": true, "o": {"a": 1}, "l": [1]})");
    EXPECT_EQ(json::optionalString(doc, "title", "f"), "Tour");
    // The integer 3 compares equal to 3.0, so integer members are accepted where a number is asked
    // for.
    EXPECT_EQ(json::optionalNumber(doc, "n", "f"), 3.0);
    EXPECT_EQ(json::optionalNumber(doc, "f", "f"), 2.5);
    EXPECT_TRUE(json::optionalBool(doc, "b", "f"));
    EXPECT_EQ(json::optionalObject(doc, "o", "f"), Json::parse(R"({"a": 1})"));
    EXPECT_EQ(json::optionalArray(doc, "l", "f"), Json::parse("[1]"));
}

TEST(JsonAccess, WrongKindsGiveReadableErrors)
{
    const Json doc =
        Json::parse(R"({"settings": [], "title": 5, "panoramas": "x", "b": {}, "n": "1", "o": false})");
    // The third argument is the label put before the message. The last case passes "x.kvr" to show
    // that the label is not fixed to the project file's name.
    struct Case {
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {[&] { json::optionalObject(doc, "settings", "KVRProject.kvr"); },
         R"(KVRProject.kvr: "settings" must be an object, found an array)"},
        {[&] { json::optionalString(doc, "title", "KVRProject.kvr"); },
         R"(KVRProject.kvr: "title" must be text, found a number)"},
        {[&] { json::optionalArray(doc, "panoramas", "KVRProject.kvr"); },
         R"(KVRProject.kvr: "panoramas" must be an array, found text)"},
        {[&] { json::arrayView(doc, "b", "KVRProject.kvr"); },
         R"(KVRProject.kvr: "b" must be an array, found an object)"},
        {[&] { json::optionalNumber(doc, "n", "KVRProject.kvr"); },
         R"(KVRProject.kvr: "n" must be a number, found text)"},
        {[&] { json::maybeString(doc, "o", "KVRProject.kvr"); },
         R"(KVRProject.kvr: "o" must be text, found true or false)"},
        {[&] { json::optionalBool(doc, "title", "x.kvr"); },
         R"(x.kvr: "title" must be true or false, found a number)"},
    };
    // Each call must throw, and the text it throws must match in full.
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.call), c.message);
}

TEST(JsonAccess, InPlaceMembersKeepTheirPlaceOrGoToTheEnd)
{
    // settings is null and comes first, while panoramas is absent.
    Json doc = Json::parse(R"({"settings": null, "title": "t"})");
    // The null settings is replaced by an object in its own place, so it still comes before title
    // in the dump.
    json::objectMember(doc, "settings", "f")["firstpanorama"] = "a.jpg";
    // The absent panoramas is created after the existing members, then filled through the returned
    // reference.
    json::arrayMember(doc, "panoramas", "f").push_back(1);
    EXPECT_EQ(doc.dump(), R"({"settings":{"firstpanorama":"a.jpg"},"title":"t","panoramas":[1]})");

    Json bad = Json::parse(R"({"settings": "x"})");
    // A member of another kind throws instead of being replaced.
    EXPECT_EQ(errorOf([&] { json::objectMember(bad, "settings", "KVRProject.kvr"); }),
              R"(KVRProject.kvr: "settings" must be an object, found text)");
    // The document is unchanged after the throw, so the failed lookup did not overwrite settings.
    EXPECT_EQ(bad.dump(), R"({"settings":"x"})");
}

TEST(JsonAccess, HasTextMatchesOnlyObjectsWithThatText)
{
    // hasText needs an object whose member is text equal to the given value, compared case by
    // case.
    EXPECT_TRUE(json::hasText(Json::parse(R"({"panofile": "a.jpg"})"), "panofile", "a.jpg"));
    EXPECT_FALSE(json::hasText(Json::parse(R"({"panofile": "A.jpg"})"), "panofile", "a.jpg"));
    // The number 1 does not match the text "1", and the array and bare string below are not
    // objects, so none of them match.
    EXPECT_FALSE(json::hasText(Json::parse(R"({"panofile": 1})"), "panofile", "1"));
    EXPECT_FALSE(json::hasText(Json::parse(R"(["a.jpg"])"), "panofile", "a.jpg"));
    EXPECT_FALSE(json::hasText(Json::parse(R"("a.jpg")"), "panofile", "a.jpg"));
}
