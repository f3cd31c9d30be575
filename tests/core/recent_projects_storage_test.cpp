/*
 * Exercises RecentProjectsStorage against an in-memory MemoryPreferences, where every mutating
 * call takes the current list, returns the new one and writes it under the "recent_projects" key,
 * which load reads back. The tests pin the exact compact JSON text, the rule that any bad stored
 * value loads as an empty list without being rewritten, the cap of ten entries, moving an entry to
 * the front, the rule that a path, or a name when there is no path, decides which entry is
 * replaced, and removal and clearing.
 */
#include "core/project/recent_projects_storage.h"

#include <gtest/gtest.h>

using namespace kivra;

namespace {

RecentProject record(const std::string& name, std::optional<std::string> path)
{
    // newRecord gets a plain string, so the optional is written back afterwards; a nullopt then
    // yields a record with no path at all, not an empty one.
    RecentProject r = RecentProjectsStorage::newRecord(name, path.value_or(""));
    r.path = std::move(path);
    return r;
}

// Collects names in list order, so order checks compare whole sequences.
std::vector<std::string> names(const RecentProjectList& list)
{
    std::vector<std::string> out;
    for (const auto& r : list)
        out.push_back(r.name);
    return out;
}

} // namespace

TEST(RecentProjectsStorage, StoresCompactJsonWithMembersInOrder)
{
    MemoryPreferences prefs;
    RecentProject noPath = record("Loose", std::nullopt);
    noPath.icon.fontFamily.reset();
    auto list = RecentProjectsStorage::addProject(prefs, {}, noPath);
    // The newest entry goes first, so Villa precedes Loose in the stored array; the quotes in its
    // name appear escaped, and the reset font family and the missing path are both written as
    // null.
    list = RecentProjectsStorage::addByPath(prefs, list, "Villa \"Sari\"", "/home/u/Villa");
    EXPECT_EQ(*prefs.get("recent_projects"),
              "[{\"name\":\"Villa \\\"Sari\\\"\",\"lastOpened\":\"Just now\",\"iconCodePoint\":59902,"
              "\"iconFontFamily\":\"MaterialIcons\",\"type\":\"Virtual Tour\",\"path\":\"/home/u/Villa\"},"
              "{\"name\":\"Loose\",\"lastOpened\":\"Just now\",\"iconCodePoint\":59902,"
              "\"iconFontFamily\":null,\"type\":\"Virtual Tour\",\"path\":null}]");
    EXPECT_EQ(RecentProjectsStorage::load(prefs), list);
}

// Every case, including one good element followed by one bad one, must load as an empty list
// rather than a partial one.
TEST(RecentProjectsStorage, LoadGivesEmptyListForMissingOrBadValues)
{
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
        {"missing", std::nullopt},
        {"empty", ""},
        {"invalid JSON", "[{"},
        {"not an array", "{\"name\":\"a\"}"},
        {"element not an object", "[1]"},
        {"name missing", R"([{"lastOpened":"x","iconCodePoint":1}])"},
        {"name not text", R"([{"name":3,"lastOpened":"x","iconCodePoint":1}])"},
        {"code point not integer", R"([{"name":"a","lastOpened":"x","iconCodePoint":1.5}])"},
        {"one bad among good",
         R"([{"name":"a","lastOpened":"x","iconCodePoint":1},{"name":"b","lastOpened":"x"}])"},
    };
    for (const auto& [label, stored] : cases) {
        MemoryPreferences prefs;
        if (stored)
            prefs.set("recent_projects", *stored);
        EXPECT_TRUE(RecentProjectsStorage::load(prefs).empty()) << label;
        // Load only reads, so a bad value is left exactly as stored and is not deleted or
        // repaired.
        EXPECT_EQ(prefs.get("recent_projects"), stored) << label << ": the stored value must stay";
    }
}

TEST(RecentProjectsStorage, OptionalMembersMayBeAbsentOrNull)
{
    MemoryPreferences prefs;
    prefs.set(
        "recent_projects",
        R"([{"name":"a","lastOpened":"Yesterday","iconCodePoint":5},)"
        R"({"name":"b","lastOpened":"x","iconCodePoint":6,"iconFontFamily":null,"type":null,"path":"/p"}])");
    auto list = RecentProjectsStorage::load(prefs);
    ASSERT_EQ(list.size(), 2u);
    // A missing or null type falls back to "Virtual Tour", and a missing iconFontFamily reads as
    // no font family.
    EXPECT_EQ(list[0].type, "Virtual Tour");
    EXPECT_EQ(list[0].lastOpened, "Yesterday");
    EXPECT_EQ(list[0].icon, (IconGlyph{5, std::nullopt}));
    EXPECT_FALSE(list[0].path);
    EXPECT_EQ(list[1].type, "Virtual Tour");
    EXPECT_EQ(list[1].path, "/p");
}

TEST(RecentProjectsStorage, AddingAnEleventhDropsTheLast)
{
    MemoryPreferences prefs;
    RecentProjectList list;
    // Eleven adds of distinct paths: p1, the oldest, sits at the back and is the one dropped,
    // leaving p11 down to p2.
    for (int i = 1; i <= 11; ++i)
        list =
            RecentProjectsStorage::addByPath(prefs, list, "p" + std::to_string(i), "/p" + std::to_string(i));
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front().name, "p11");
    EXPECT_EQ(list.back().name, "p2");
    EXPECT_EQ(RecentProjectsStorage::load(prefs), list);
}

TEST(RecentProjectsStorage, BumpMovesToFrontKeepingOthersInOrder)
{
    MemoryPreferences prefs;
    RecentProjectList list;
    for (auto n : {"a", "b", "c", "d"})
        list = RecentProjectsStorage::addByPath(prefs, list, n, std::string("/") + n);
    // list: d c b a
    RecentProject b = list[2].copyWith({.lastOpened = "Last week"});
    list = RecentProjectsStorage::bumpToTop(prefs, list, b);
    EXPECT_EQ(names(list), (std::vector<std::string>{"b", "d", "c", "a"}));
    EXPECT_EQ(list.front().lastOpened, "Just now");
    EXPECT_EQ(RecentProjectsStorage::load(prefs), list);
}

TEST(RecentProjectsStorage, IdentityByPathElseByName)
{
    MemoryPreferences prefs;
    RecentProjectList list;
    // Same name, different paths, so both entries are kept.
    list = RecentProjectsStorage::addByPath(prefs, list, "Tour", "/one/Tour");
    list = RecentProjectsStorage::addByPath(prefs, list, "Tour", "/two/Tour");
    EXPECT_EQ(list.size(), 2u) << "same name in two folders is two entries";

    list = RecentProjectsStorage::addProject(prefs, list, record("Loose", std::nullopt));
    // Loose was stored without a path, so it is matched by name and replaced by this record, which
    // has a path.
    list = RecentProjectsStorage::addByPath(prefs, list, "Loose", "/three/Loose");
    ASSERT_EQ(list.size(), 3u) << "an entry without a path is replaced by a record of the same name";
    EXPECT_EQ(list.front().path, "/three/Loose");

    // The path /one/Tour matches the first Tour, so that entry is replaced and moved to the front
    // under its new name, while the /two/Tour entry stays.
    list = RecentProjectsStorage::addByPath(prefs, list, "Renamed", "/one/Tour");
    ASSERT_EQ(list.size(), 3u) << "same path replaces the entry";
    EXPECT_EQ(names(list), (std::vector<std::string>{"Renamed", "Loose", "Tour"}));
    EXPECT_EQ(list[2].path, "/two/Tour");
}

TEST(RecentProjectsStorage, RemoveAndClear)
{
    MemoryPreferences prefs;
    RecentProjectList list;
    for (auto n : {"a", "b", "c"})
        list = RecentProjectsStorage::addByPath(prefs, list, n, std::string("/") + n);
    // In the list c b a, index 1 is b.
    list = RecentProjectsStorage::removeProject(prefs, list, list[1]);
    EXPECT_EQ(names(list), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(RecentProjectsStorage::load(prefs), list);

    // Clear removes the key itself rather than storing an empty array.
    RecentProjectsStorage::clear(prefs);
    EXPECT_FALSE(prefs.get("recent_projects"));
    EXPECT_TRUE(RecentProjectsStorage::load(prefs).empty());
}
