/*
 * Checks how the project file is read and written through ProjectFile and KvrService. It covers
 * the exact text written, the handling of missing, blank, malformed or non-regular files, and the
 * panorama, tour-settings and hotspot operations that read the file, change one part and rewrite
 * it. Most cases put a starting text in a fresh temporary folder, run one operation, and compare
 * the file byte for byte. The comparison is with the encoded form of an expected compact JSON, or
 * with the starting text when nothing may be written. Absent members are added at the end, unknown
 * members keep their place, and members of the wrong kind throw before anything is written.
 */
#include "core/models/hotspot.h"
#include "core/project/kvr_service.h"
#include "core/project/project_file.h"
#include "core/util/error.h"
#include "temp_dir.h"
#include "error_of.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <regex>

using namespace kivra;
using kivra::test::errorOf;
using kivra::test::TempDir;

namespace {

// This is the project file's name inside the folder, and also the label that begins the expected
// error messages.
const std::string kvr = "KVRProject.kvr";

// Gives nullopt when the file does not exist, so comparisons can tell a missing file apart from an
// empty one.
std::optional<std::string> fileText(const TempDir& dir)
{
    if (!std::filesystem::exists(dir / kvr))
        return std::nullopt;
    return test::readText(dir / kvr);
}


} // namespace

// --- text form -----------------------------------------------------------------

TEST(KvrTextForm, ExactBytes)
{
    // The input covers non-ASCII text given as escapes (including a surrogate pair), integer and
    // float forms, control characters, and empty and nested containers.
    const Json doc = Json::parse(R"({
        "title": "Caf\u00e9 \u6771\u4eac \ud83d\ude00",
        "empty": {}, "list": [],
        "numbers": [1, -2, 0, 0.1, 1.0, -0.0, 400.0, 1e300, 2.5e-7, 12345678901234567890, 0.30000000000000004],
        "text": "q\"b\\s/\u0001\u001f\b\f\n\r\t\u007f\u2028",
        "flags": [true, false, null],
        "nested": {"a": [{"b": []}, {}]}
    })");
    const std::string expected = "{\n"
                                 "  \"title\": \"Café 東京 😀\",\n"
                                 "  \"empty\": {},\n"
                                 "  \"list\": [],\n"
                                 "  \"numbers\": [\n"
                                 "    1,\n"
                                 "    -2,\n"
                                 "    0,\n"
                                 "    0.1,\n"
                                 "    1.0,\n"
                                 "    -0.0,\n"
                                 "    400.0,\n"
                                 "    1e+300,\n"
                                 "    2.5e-07,\n"
                                 "    12345678901234567890,\n"
                                 "    0.30000000000000004\n"
                                 "  ],\n"
                                 "  \"text\": \"q\\\"b\\\\s/\\u0001\\u001f\\b\\f\\n\\r\\t\x7f\u2028\",\n"
                                 "  \"flags\": [\n"
                                 "    true,\n"
                                 "    false,\n"
                                 "    null\n"
                                 "  ],\n"
                                 "  \"nested\": {\n"
                                 "    \"a\": [\n"
                                 "      {\n"
                                 "        \"b\": []\n"
                                 "      },\n"
                                 "      {}\n"
                                 "    ]\n"
                                 "  }\n"
                                 "}";
    EXPECT_EQ(encodeProjectJson(doc), expected);

    TempDir dir;
    // Writing through the service must produce the same text that encodeProjectJson returns.
    KvrService::write(dir.path(), doc);
    EXPECT_EQ(*fileText(dir), expected); // no BOM, no final newline
    // Reading back gives a document equal to the input, so the text form loses nothing that is
    // compared here.
    EXPECT_EQ(ProjectFile::read(dir.path()), doc);
}

TEST(KvrTextForm, DefaultDocument)
{
    // The default document holds its members in this order, with "Loading..." as the single
    // non-empty default text.
    EXPECT_EQ(encodeProjectJson(KvrService::defaultKvr()), "{\n"
                                                           "  \"title\": \"\",\n"
                                                           "  \"panoramas\": [],\n"
                                                           "  \"threedeescenes\": [],\n"
                                                           "  \"tourmap\": \"\",\n"
                                                           "  \"settings\": {\n"
                                                           "    \"description\": \"\",\n"
                                                           "    \"loadingtext\": \"Loading...\",\n"
                                                           "    \"firstpanorama\": \"\"\n"
                                                           "  }\n"
                                                           "}");
}

// --- read ----------------------------------------------------------------------

TEST(KvrRead, MissingOrBlankFileIsNothing)
{
    TempDir dir;
    // A missing file, a whitespace-only file and an empty file all read as nullopt, not as an
    // error.
    EXPECT_EQ(ProjectFile::read(dir.path()), std::nullopt);
    test::writeText(dir / kvr, " \n\t\r\n  ");
    EXPECT_EQ(ProjectFile::read(dir.path()), std::nullopt);
    test::writeText(dir / kvr, "");
    EXPECT_EQ(ProjectFile::read(dir.path()), std::nullopt);
}

TEST(KvrRead, HostileFilesGiveClearErrorsAndStayUntouched)
{
    // error is matched against the whole message with regex_match. Besides broken JSON, the cases
    // include: nesting beyond 512 levels; numbers too large for a double, shown cut to 24 digits
    // and "..."; a lone Latin-1 byte, an overlong form and an encoded surrogate, all rejected as
    // UTF-8 even inside strings; a NUL byte; and two documents in one file.
    struct Case {
        const char* name;
        std::string text;
        std::string error; // regular expression for the whole message
    } cases[] = {
        {"top level array", "[1, 2]",
         R"(KVRProject\.kvr: the project file must hold a JSON object, found an array)"},
        {"top level text", "\"x\"",
         R"(KVRProject\.kvr: the project file must hold a JSON object, found text)"},
        {"truncated", "{\"title\": \"T\",\n  \"panoramas\": [",
         R"(KVRProject\.kvr: not valid JSON at line 2, column .*)"},
        {"deep arrays", std::string(100000, '['),
         R"(KVRProject\.kvr: not valid JSON at line 1, column 513 \(nested more than 512 levels deep\))"},
        {"deep objects",
         [] {
             // 100000 openers of {"a": with nothing closing them. The depth limit is reached long
             // before the text runs out, so the error is about depth rather than truncation.
             std::string s;
             for (int i = 0; i < 100000; ++i)
                 s += "{\"a\":";
             return s;
         }(),
         R"(KVRProject\.kvr: not valid JSON at line 1, column \d+ \(nested more than 512 levels deep\))"},
        {"huge exponent", R"({"title": 1e999})",
         R"(KVRProject\.kvr: not valid JSON \(the number 1e999 is too large\))"},
        {"huge digits", "{\"title\": " + std::string(5000, '9') + "}",
         R"(KVRProject\.kvr: not valid JSON \(the number 9{24}\.\.\. is too large\))"},
        {"invalid UTF-8 in text", "{\"title\": \"caf\xe9\"}",
         R"(KVRProject\.kvr: not valid UTF-8 text at line 1, column \d+)"},
        {"overlong form in text", "{\"title\": \"\xc0\xaf\"}",
         R"(KVRProject\.kvr: not valid UTF-8 text at line 1, column \d+)"},
        {"surrogate in text", "{\"title\": \"\xed\xa0\x80\"}",
         R"(KVRProject\.kvr: not valid UTF-8 text at line 1, column \d+)"},
        {"invalid UTF-8 outside text", "{\"title\": \xff}",
         R"(KVRProject\.kvr: not valid UTF-8 text at line 1, column \d+)"},
        {"NUL byte", std::string("{\"title\": \"a\0b\"}", 16),
         R"(KVRProject\.kvr: not valid JSON at line 1, column \d+ .*)"},
        {"two documents", "{} {}", R"(KVRProject\.kvr: not valid JSON at line 1, column \d+ .*)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own folder, so no case can see another's file.
        TempDir dir;
        test::writeText(dir / kvr, c.text);
        // Every operation built on reading fails the same way and writes nothing.
        const std::function<void()> operations[] = {
            [&] { ProjectFile::read(dir.path()); },
            [&] { KvrService::addPanorama(dir.path(), "a.jpg"); },
            [&] { KvrService::addHotspot(dir.path(), "a.jpg", "1,2,3", "x"); },
            [&] { KvrService::removeHotspot(dir.path(), "a.jpg", "abcde"); },
        };
        for (const auto& operation : operations) {
            const std::string message = errorOf(operation);
            EXPECT_TRUE(std::regex_match(message, std::regex(c.error))) << message;
        }
        // After all four operations the text is still exactly what was written, so no operation
        // replaced or rewrote the broken file.
        EXPECT_EQ(*fileText(dir), c.text);
    }
}

TEST(KvrRead, AFailedCheckIsAnErrorNeverAnAbsentFile)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // make turns the project file's path into something other than a regular file before the
        // operations run.
        std::function<void(const TempDir&)> make;
        std::string error;
    } cases[] = {
        {"link loop",
         [](const TempDir& dir) {
             // The two links point at each other. The system's error text for the loop is expected
             // in parentheses at the end of the message.
             fs::create_symlink("other.kvr", dir / kvr);
             fs::create_symlink(kvr, dir / "other.kvr");
         },
         "KVRProject.kvr: could not follow the link to the project file (Too many levels of symbolic links)"},
        {"link to a missing file",
         [](const TempDir& dir) { fs::create_symlink("gone/KVRProject.kvr", dir / kvr); },
         "KVRProject.kvr: could not follow the link to the project file (No such file or directory)"},
        {"folder", [](const TempDir& dir) { fs::create_directories(dir / kvr); },
         "KVRProject.kvr: is a folder, not a file"},
        {"named pipe", [](const TempDir& dir) { ASSERT_EQ(::mkfifo((dir / kvr).c_str(), 0644), 0); },
         "KVRProject.kvr: is a named pipe, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Opening a named pipe for reading blocks until a writer appears. The expected "is a named
        // pipe" message shows the kind is refused instead.
        c.make(dir);
        // Nothing that adds content may take the project for a missing one and
        // write a fresh document in its place.
        const std::function<void()> operations[] = {
            [&] { ProjectFile::read(dir.path()); },
            [&] { KvrService::addPanorama(dir.path(), "a.jpg"); },
            [&] { KvrService::addHotspot(dir.path(), "a.jpg", "1,2,3", "x"); },
        };
        for (const auto& operation : operations)
            EXPECT_EQ(errorOf(operation), c.error);
        // The path is still a link exactly in the two cases whose names start with 'l', so no
        // operation replaced a link with a new file.
        EXPECT_EQ(fs::symlink_status(dir / kvr).type() == fs::file_type::symlink, c.name[0] == 'l');
    }
}

TEST(KvrRead, DeepButReasonableNestingAndBracketsInTextAreFine)
{
    TempDir dir;
    // 500 nested arrays stay under the 512-level limit. The 100000 '[' inside the string are text
    // and do not count as nesting.
    std::string nested = "{\"x\": " + std::string(500, '[') + std::string(500, ']') + ", \"t\": \"" +
                         std::string(100000, '[') + "\"}";
    test::writeText(dir / kvr, nested);
    auto doc = ProjectFile::read(dir.path());
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["t"].get<std::string>().size(), 100000u);
    // Writing the deep document and reading it again must give an equal document.
    KvrService::write(dir.path(), *doc);
    EXPECT_EQ(ProjectFile::read(dir.path()), doc);
}

TEST(KvrRead, LargeIntegersBecomeFloatingPoint)
{
    TempDir dir;
    // Both numbers are outside the 64-bit integer range, one above it and one just below the
    // smallest signed value. They are read as floating point instead of failing.
    test::writeText(dir / kvr, R"({"big": 123456789012345678901234567890, "neg": -9223372036854775809})");
    auto doc = ProjectFile::read(dir.path());
    ASSERT_TRUE(doc);
    EXPECT_TRUE((*doc)["big"].is_number_float());
    // The expected value is the double nearest to the 30-digit integer.
    EXPECT_DOUBLE_EQ((*doc)["big"].get<double>(), 1.2345678901234568e+29);
    EXPECT_TRUE((*doc)["neg"].is_number_float());
}

// --- panorama operations -------------------------------------------------------

namespace {

// One store operation against a project file, compared byte for byte.
struct StoreCase {
    const char* name;
    std::optional<std::string> before; // file text; nothing = no file
    // Receives the temporary folder, not the path of the project file.
    std::function<void(const std::filesystem::path&)> operation;
    std::optional<std::string> after; // compact JSON of the expected document; nothing = file unchanged
};

// For each case: make a fresh folder, write the starting text if there is one, run the operation,
// and compare the file with the expected document or with the starting state.
void runStoreCases(const std::vector<StoreCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.before)
            test::writeText(dir / kvr, *c.before);
        c.operation(dir.path());
        if (c.after)
            EXPECT_EQ(fileText(dir), encodeProjectJson(Json::parse(*c.after)));
        else
            EXPECT_EQ(fileText(dir), c.before); // also: no file was created
    }
}

} // namespace

TEST(KvrPanoramas, FirstPanorama)
{
    // Every case but the last lacks a text firstpanorama (no file, blank text, no settings, null
    // settings, no member, null member) and must give empty text.
    struct Case {
        std::optional<std::string> file;
        std::string first;
    } cases[] = {
        {std::nullopt, ""},
        {"  \n ", ""},
        {R"({})", ""},
        {R"({"settings": null})", ""},
        {R"({"settings": {}})", ""},
        {R"({"settings": {"firstpanorama": null}})", ""},
        {R"({"settings": {"firstpanorama": "hall.jpg"}})", "hall.jpg"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.file)
            test::writeText(dir / kvr, *c.file);
        // value_or labels the no-file case in the failure message.
        EXPECT_EQ(KvrService::getFirstPanorama(dir.path()), c.first) << c.file.value_or("(no file)");
    }
}

// addPanorama appends {"panofile": name, "hotspots": []}. With no file or a blank file it starts
// from the default document. If an object already lists the name, nothing is written. It sets
// firstpanorama only when that is empty, null or absent. Names are compared exactly, so "Hall.jpg"
// and a bare "hall.jpg" text element do not count as listed. A null panoramas is replaced where it
// stands, and missing members are added at the end.
TEST(KvrPanoramas, Operations)
{
    using P = const std::filesystem::path&;
    // Two panorama objects, each with one hotspot; a.jpg is the main panorama.
    const std::string twoPanos =
        R"({"title":"T","panoramas":[{"panofile":"a.jpg","hotspots":[{"hotspotid":"h1"}]},{"panofile":"b.jpg","hotspots":[{"hotspotid":"h2"}]}],"settings":{"firstpanorama":"a.jpg"}})";
    // setFirstPanorama writes only when an object lists the name. Without a file, with an unlisted
    // name, or with a name present only as bare text, nothing is written, and an absent settings
    // object is added at the end. removePanorama writes nothing for the main panorama. Otherwise
    // it drops each object whose panofile matches, together with its hotspots, keeping bare text
    // and other elements. It still writes when the name is absent, adding empty "panoramas" and
    // "settings".
    runStoreCases({
        {"add without file creates the default document", std::nullopt,
         [](P f) { KvrService::addPanorama(f, "hall.jpg"); },
         R"({"title":"","panoramas":[{"panofile":"hall.jpg","hotspots":[]}],"threedeescenes":[],"tourmap":"","settings":{"description":"","loadingtext":"Loading...","firstpanorama":"hall.jpg"}})"},
        {"add to a blank file creates the default document", " \n\n ",
         [](P f) { KvrService::addPanorama(f, "hall.jpg"); },
         R"({"title":"","panoramas":[{"panofile":"hall.jpg","hotspots":[]}],"threedeescenes":[],"tourmap":"","settings":{"description":"","loadingtext":"Loading...","firstpanorama":"hall.jpg"}})"},
        {"add an already listed name changes nothing", twoPanos,
         [](P f) { KvrService::addPanorama(f, "b.jpg"); }, std::nullopt},
        {"add keeps the main panorama", twoPanos, [](P f) { KvrService::addPanorama(f, "c.jpg"); },
         R"({"title":"T","panoramas":[{"panofile":"a.jpg","hotspots":[{"hotspotid":"h1"}]},{"panofile":"b.jpg","hotspots":[{"hotspotid":"h2"}]},{"panofile":"c.jpg","hotspots":[]}],"settings":{"firstpanorama":"a.jpg"}})"},
        {"add makes the main panorama when it is empty",
         R"({"panoramas":[],"settings":{"firstpanorama":"","x":1}})",
         [](P f) { KvrService::addPanorama(f, "c.jpg"); },
         R"({"panoramas":[{"panofile":"c.jpg","hotspots":[]}],"settings":{"firstpanorama":"c.jpg","x":1}})"},
        {"add makes the main panorama when it is null",
         R"({"settings":{"firstpanorama":null},"panoramas":null})",
         [](P f) { KvrService::addPanorama(f, "c.jpg"); },
         R"({"settings":{"firstpanorama":"c.jpg"},"panoramas":[{"panofile":"c.jpg","hotspots":[]}]})"},
        {"add to a document without members puts them at the end", R"({"mine":true})",
         [](P f) { KvrService::addPanorama(f, "c.jpg"); },
         R"({"mine":true,"panoramas":[{"panofile":"c.jpg","hotspots":[]}],"settings":{"firstpanorama":"c.jpg"}})"},
        {"names are compared exactly",
         R"({"panoramas":[{"panofile":"Hall.jpg"}, "hall.jpg"],"settings":{"firstpanorama":"x"}})",
         [](P f) { KvrService::addPanorama(f, "hall.jpg"); },
         R"({"panoramas":[{"panofile":"Hall.jpg"},"hall.jpg",{"panofile":"hall.jpg","hotspots":[]}],"settings":{"firstpanorama":"x"}})"},

        {"set without file creates nothing", std::nullopt,
         [](P f) { KvrService::setFirstPanorama(f, "a.jpg"); }, std::nullopt},
        {"set an unlisted name changes nothing", twoPanos,
         [](P f) { KvrService::setFirstPanorama(f, "c.jpg"); }, std::nullopt},
        {"set a name listed only as text changes nothing", R"({"panoramas":["c.jpg"]})",
         [](P f) { KvrService::setFirstPanorama(f, "c.jpg"); }, std::nullopt},
        {"set a listed name", twoPanos, [](P f) { KvrService::setFirstPanorama(f, "b.jpg"); },
         R"({"title":"T","panoramas":[{"panofile":"a.jpg","hotspots":[{"hotspotid":"h1"}]},{"panofile":"b.jpg","hotspots":[{"hotspotid":"h2"}]}],"settings":{"firstpanorama":"b.jpg"}})"},
        {"set adds settings at the end", R"({"panoramas":[{"panofile":"a.jpg"}],"title":"T"})",
         [](P f) { KvrService::setFirstPanorama(f, "a.jpg"); },
         R"({"panoramas":[{"panofile":"a.jpg"}],"title":"T","settings":{"firstpanorama":"a.jpg"}})"},

        {"remove without file creates nothing", std::nullopt,
         [](P f) { KvrService::removePanorama(f, "a.jpg"); }, std::nullopt},
        {"remove the main panorama changes nothing", twoPanos,
         [](P f) { KvrService::removePanorama(f, "a.jpg"); }, std::nullopt},
        {"remove drops the entry with its hotspots", twoPanos,
         [](P f) { KvrService::removePanorama(f, "b.jpg"); },
         R"({"title":"T","panoramas":[{"panofile":"a.jpg","hotspots":[{"hotspotid":"h1"}]}],"settings":{"firstpanorama":"a.jpg"}})"},
        {"remove drops every entry of that name, keeps other elements",
         R"({"panoramas":[{"panofile":"b.jpg"},"b.jpg",7,{"panofile":"b.jpg","x":1},{"panofile":"c.jpg"}],"settings":{}})",
         [](P f) { KvrService::removePanorama(f, "b.jpg"); },
         R"({"panoramas":["b.jpg",7,{"panofile":"c.jpg"}],"settings":{}})"},
        {"remove adds missing lists and settings at the end", R"({"title":"T"})",
         [](P f) { KvrService::removePanorama(f, "b.jpg"); },
         R"({"title":"T","panoramas":[],"settings":{}})"},
    });
}

// The Settings form's save: only its own fields, on the file as it is now.
TEST(KvrTourDetails, SavesTheFormsFieldsAndKeepsEverythingElse)
{
    using P = const std::filesystem::path&;
    // Builds an operation that saves the title "New", description "Desc" and loading text "Wait",
    // and expects setTourDetails to report true. A main of nullopt leaves firstpanorama as it is.
    const auto details = [](std::optional<std::string> main, TourViewEdits view = {}) {
        // The inner lambda captures by value because it is called after details has returned.
        return [=](P f) { EXPECT_TRUE(KvrService::setTourDetails(f, "New", "Desc", "Wait", main, view)); };
    };
    // Expected: title, description and loadingtext are replaced where they stand or appended to
    // settings when absent. A speed is added to autorotate beside idle and ease, with idle written
    // as the float 8.0. Speed 0 with only speed and idle present removes autorotate entirely.
    // Speed 0 beside another member such as ease is kept as 0.0. hotspotlabels is replaced in its
    // place.
    runStoreCases({
        {"title and texts; the main panorama and unknown members stay",
         R"({"title":"Old","mine":1,"settings":{"description":"d","x":true,"loadingtext":"L","firstpanorama":"a.jpg"}})",
         details(std::nullopt),
         R"({"title":"New","mine":1,"settings":{"description":"Desc","x":true,"loadingtext":"Wait","firstpanorama":"a.jpg"}})"},
        {"a chosen main panorama; missing settings come at the end", R"({"panoramas":[],"title":"T"})",
         details("b.jpg"),
         R"({"panoramas":[],"title":"New","settings":{"description":"Desc","loadingtext":"Wait","firstpanorama":"b.jpg"}})"},
        {"a speed keeps the other members of autorotate",
         R"({"title":"T","settings":{"autorotate":{"idle":3,"ease":true}}})",
         details(std::nullopt, {.autorotateSpeed = 12.5, .autorotateIdle = 8}),
         R"({"title":"New","settings":{"autorotate":{"idle":8.0,"ease":true,"speed":12.5},"description":"Desc","loadingtext":"Wait"}})"},
        {"speed 0 alone removes autorotate; labels keep their place",
         R"({"title":"T","settings":{"autorotate":{"speed":10,"idle":5},"hotspotlabels":"hover"}})",
         details(std::nullopt, {.autorotateSpeed = 0, .autorotateIdle = 5,
                                .hotspotLabels = TourViewSettings::Labels::always}),
         R"({"title":"New","settings":{"hotspotlabels":"always","description":"Desc","loadingtext":"Wait"}})"},
        {"speed 0 beside other members stays written",
         R"({"title":"T","settings":{"autorotate":{"speed":10,"idle":5,"ease":1}}})",
         details(std::nullopt, {.autorotateSpeed = 0, .autorotateIdle = 2.5}),
         R"({"title":"New","settings":{"autorotate":{"speed":0.0,"idle":2.5,"ease":1},"description":"Desc","loadingtext":"Wait"}})"},
    });

    // setTourDetails throws instead of creating a file when there is none or it is blank. It also
    // throws when settings is of another kind, and the file stays as it was.
    struct Refused {
        const char* name;
        std::optional<std::string> before;
        std::string error;
    } refused[] = {
        {"no file", std::nullopt, "KVRProject.kvr: the project file is missing or empty"},
        {"blank file", " \n", "KVRProject.kvr: the project file is missing or empty"},
        {"settings of another kind", R"({"title":"T","settings":[]})",
         R"(KVRProject.kvr: "settings" must be an object, found an array)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.before)
            test::writeText(dir / kvr, *c.before);
        // The call leaves out the view argument, so its default is used.
        EXPECT_EQ(errorOf([&] { KvrService::setTourDetails(dir.path(), "New", "D", "L", "a.jpg"); }), c.error);
        EXPECT_EQ(fileText(dir), c.before);
    }
}

// A new project's first own panorama takes over from the template's test
// panorama; once the user has panoramas of their own, nothing moves by itself.
TEST(KvrPanoramas, TheFirstOwnPanoramaTakesOverFromTheTemplates)
{
    // A template project: testpanorama.jpg is main and listed first, and hall.jpg is the single
    // other panorama.
    const std::string fresh =
        R"({"title":"Villa","panoramas":[{"panofile":"testpanorama.jpg","hotspots":[]},{"panofile":"hall.jpg","hotspots":[]}],"settings":{"description":"d","firstpanorama":"testpanorama.jpg","mine":1}})";
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::string panofile;
        std::optional<std::string> after; // nothing: the file stays as it was
    } cases[] = {
        {"a new project's first own panorama", fresh, "hall.jpg",
         R"({"title":"Villa","panoramas":[{"panofile":"testpanorama.jpg","hotspots":[]},{"panofile":"hall.jpg","hotspots":[]}],"settings":{"description":"d","firstpanorama":"hall.jpg","mine":1}})"},
        {"the template's panorama removed meanwhile",
         R"({"panoramas":[{"panofile":"hall.jpg"}],"settings":{"firstpanorama":"testpanorama.jpg"}})", "hall.jpg",
         R"({"panoramas":[{"panofile":"hall.jpg"}],"settings":{"firstpanorama":"hall.jpg"}})"},
        {"another own panorama is listed already",
         R"({"panoramas":[{"panofile":"testpanorama.jpg"},{"panofile":"yard.jpg"},{"panofile":"hall.jpg"}],"settings":{"firstpanorama":"testpanorama.jpg"}})",
         "hall.jpg", std::nullopt},
        {"the user chose another main panorama",
         R"({"panoramas":[{"panofile":"testpanorama.jpg"},{"panofile":"hall.jpg"}],"settings":{"firstpanorama":"hall.jpg"}})",
         "hall.jpg", std::nullopt},
        {"the panorama is not listed", fresh, "yard.jpg", std::nullopt},
        {"the template's panorama itself", fresh, "testpanorama.jpg", std::nullopt},
        {"no settings", R"({"panoramas":[{"panofile":"hall.jpg"}]})", "hall.jpg", std::nullopt},
        {"no project file", std::nullopt, "hall.jpg", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.before)
            test::writeText(dir / kvr, *c.before);
        // The result is true exactly when a change is written. In the expected cases firstpanorama
        // is "testpanorama.jpg", the given name is listed and is not the template's, and no third
        // panorama is listed. An unlisted name, another main, absent settings or no file give
        // false with no write.
        EXPECT_EQ(KvrService::takeMainFromTemplatePanorama(dir.path(), c.panofile), c.after.has_value());
        if (c.after)
            EXPECT_EQ(fileText(dir), encodeProjectJson(Json::parse(*c.after)));
        else
            EXPECT_EQ(fileText(dir), c.before);
    }
}

TEST(KvrPanoramas, UnknownMembersKeepTheirPlace)
{
    TempDir dir;
    // Unknown members sit at the top level, inside a panorama entry, a hotspot and settings, and
    // "custom" has its keys out of alphabetical order.
    test::writeText(
        dir / kvr,
        R"({"zeta": 1, "title": "T", "custom": {"b": [1, 2.5, null], "a": "x"}, "panoramas": [{"extra": true, "panofile": "a.jpg", "hotspots": [{"hotspotid": "h1", "mine": {}}]}], "settings": {"mine": 1, "firstpanorama": "a.jpg"}, "tourmap": "", "last": []})");
    // Each of the three calls reads the file, changes one thing and writes it again.
    KvrService::addPanorama(dir.path(), "b.jpg");
    KvrService::updateHotspotTitle(dir.path(), "a.jpg", "h1", "One");
    KvrService::setHotspotUrl(dir.path(), "a.jpg", "h1", "https://example.org");
    // After all three writes the unknown members, their order ("zeta" before "title", "b" before
    // "a"), 2.5 and null are intact. The new title and url go after "mine", and b.jpg is appended.
    EXPECT_EQ(
        *fileText(dir),
        encodeProjectJson(Json::parse(
            R"({"zeta": 1, "title": "T", "custom": {"b": [1, 2.5, null], "a": "x"}, "panoramas": [{"extra": true, "panofile": "a.jpg", "hotspots": [{"hotspotid": "h1", "mine": {}, "title": "One", "url": "https://example.org"}]}, {"panofile": "b.jpg", "hotspots": []}], "settings": {"mine": 1, "firstpanorama": "a.jpg"}, "tourmap": "", "last": []})")));
}

TEST(KvrPanoramas, MembersOfTheWrongKindAreErrorsAndNothingIsWritten)
{
    struct Case {
        std::string file;
        std::function<void(const std::filesystem::path&)> operation;
        std::string error;
    } cases[] = {
        {R"({"settings": []})", [](auto& f) { KvrService::getFirstPanorama(f); },
         R"(KVRProject.kvr: "settings" must be an object, found an array)"},
        {R"({"settings": {"firstpanorama": 3}})", [](auto& f) { KvrService::getFirstPanorama(f); },
         R"(KVRProject.kvr: "firstpanorama" must be text, found a number)"},
        {R"({"panoramas": {}})", [](auto& f) { KvrService::addPanorama(f, "a.jpg"); },
         R"(KVRProject.kvr: "panoramas" must be an array, found an object)"},
        {R"({"panoramas": [], "settings": "x"})", [](auto& f) { KvrService::addPanorama(f, "a.jpg"); },
         R"(KVRProject.kvr: "settings" must be an object, found text)"},
        {R"({"panoramas": "a.jpg"})", [](auto& f) { KvrService::setFirstPanorama(f, "a.jpg"); },
         R"(KVRProject.kvr: "panoramas" must be an array, found text)"},
        {R"({"panoramas": [{"panofile": "a.jpg"}], "settings": 1})",
         [](auto& f) { KvrService::setFirstPanorama(f, "a.jpg"); },
         R"(KVRProject.kvr: "settings" must be an object, found a number)"},
        {R"({"panoramas": true})", [](auto& f) { KvrService::removePanorama(f, "a.jpg"); },
         R"(KVRProject.kvr: "panoramas" must be an array, found true or false)"},
        {R"({"panoramas": [{"panofile": "a.jpg", "hotspots": {}}]})",
         [](auto& f) { KvrService::addHotspot(f, "a.jpg", "1,2,3", "t"); },
         R"(KVRProject.kvr: "hotspots" must be an array, found an object)"},
        {R"({"panoramas": [{"panofile": "a.jpg", "hotspots": 5}]})",
         [](auto& f) { KvrService::updateHotspotTitle(f, "a.jpg", "h1", "t"); },
         R"(KVRProject.kvr: "hotspots" must be an array, found a number)"},
        {R"({"panoramas": [{"panofile": "a.jpg", "hotspots": [{"hotspotid": "h1", "actions": {}}]}]})",
         [](auto& f) { KvrService::addHotspotAction(f, "a.jpg", "h1", "x", HotspotActionType::showImage); },
         R"(KVRProject.kvr: "actions" must be an array, found an object)"},
        {R"({"panoramas": [{"panofile": "a.jpg", "hotspots": [{"hotspotid": "h1", "actions": "x"}]}]})",
         [](auto& f) { KvrService::removeHotspotAction(f, "a.jpg", "h1", 0); },
         R"(KVRProject.kvr: "actions" must be an array, found text)"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        test::writeText(dir / kvr, c.file);
        // The file name is printed with a failure so the case can be found.
        EXPECT_EQ(errorOf([&] { c.operation(dir.path()); }), c.error) << c.file;
        // The file is byte-identical afterwards, so the kind check happens before anything is
        // written.
        EXPECT_EQ(*fileText(dir), c.file);
    }
}

// --- hotspot operations --------------------------------------------------------

TEST(KvrHotspots, UpdateOperations)
{
    using P = const std::filesystem::path&;
    // h1 has every member plus an unknown "mine". A bare 7 follows it, then h3 holding only its
    // id, and b.jpg has no hotspots.
    const std::string doc =
        R"({"title":"T","panoramas":[{"panofile":"a.jpg","hotspots":[{"hotspotid":"h1","title":"One","position":"1,2,3","icon":"pin.png","actions":[{"type":1,"target":"images/x.png"},{"type":3,"target":"audios/y.mp3"}],"url":"https://old","js":"old();","mine":1},7,{"hotspotid":"h3"}]},{"panofile":"b.jpg"}],"settings":{"firstpanorama":"a.jpg"}})";
    // The same document with hotspot h1 (or h3) changed.
    auto h1 = [&](const std::string& hotspot) {
        // Rebuilds the whole document with the given text in h1's place.
        return R"({"title":"T","panoramas":[{"panofile":"a.jpg","hotspots":[)" + hotspot +
               R"(,7,{"hotspotid":"h3"}]},{"panofile":"b.jpg"}],"settings":{"firstpanorama":"a.jpg"}})";
    };
    const std::string actions = R"([{"type":1,"target":"images/x.png"},{"type":3,"target":"audios/y.mp3"}])";
    // Builds h1's text from values already quoted as JSON; tail carries url, js and mine so cases
    // can change or drop them.
    auto entry = [&](const std::string& title, const std::string& position, const std::string& icon,
                     const std::string& acts, const std::string& tail) {
        return R"({"hotspotid":"h1","title":)" + title + R"(,"position":)" + position + R"(,"icon":)" + icon +
               R"(,"actions":)" + acts + tail + "}";
    };
    const std::string tail = R"(,"url":"https://old","js":"old();","mine":1)";
    // Expected: the position is stored as given. The title is kept with its spaces, and empty text
    // becomes "Untitled"; an empty icon becomes "default.png". An action is appended as its type
    // code with its target. Removing an action at -1, at the length or with no list writes
    // nothing. The url is trimmed and a blank one drops the key; js is stored untrimmed and a
    // whitespace-only one drops the key. An unknown hotspot or panorama, no file or a blank file
    // write nothing.
    runStoreCases({
        {"position", doc,
         [](P f) { KvrService::updateHotspotPosition(f, "a.jpg", "h1", "0.0000,0.0000,-400.0000"); },
         h1(entry(R"("One")", R"("0.0000,0.0000,-400.0000")", R"("pin.png")", actions, tail))},
        {"title", doc, [](P f) { KvrService::updateHotspotTitle(f, "a.jpg", "h1", "  Hall \u00e9 "); },
         h1(entry(R"("  Hall é ")", R"("1,2,3")", R"("pin.png")", actions, tail))},
        {"empty title", doc, [](P f) { KvrService::updateHotspotTitle(f, "a.jpg", "h1", ""); },
         h1(entry(R"("Untitled")", R"("1,2,3")", R"("pin.png")", actions, tail))},
        {"icon", doc, [](P f) { KvrService::updateHotspotIcon(f, "a.jpg", "h1", "door.png"); },
         h1(entry(R"("One")", R"("1,2,3")", R"("door.png")", actions, tail))},
        {"empty icon", doc, [](P f) { KvrService::updateHotspotIcon(f, "a.jpg", "h1", ""); },
         h1(entry(R"("One")", R"("1,2,3")", R"("default.png")", actions, tail))},
        {"add action", doc,
         [](P f) {
             // Appended after the existing two actions as type code 2.
             KvrService::addHotspotAction(f, "a.jpg", "h1", "videos/v.mp4", HotspotActionType::playVideo);
         },
         h1(entry(
             R"("One")", R"("1,2,3")", R"("pin.png")",
             R"([{"type":1,"target":"images/x.png"},{"type":3,"target":"audios/y.mp3"},{"type":2,"target":"videos/v.mp4"}])",
             tail))},
        {"add action creates the list at the end", doc,
         [](P f) {
             // h3 has no actions, so the list is created after its hotspotid, holding code 5 for
             // open3DScene.
             KvrService::addHotspotAction(f, "a.jpg", "h3", "3dscene:s1", HotspotActionType::open3DScene);
         },
         R"({"title":"T","panoramas":[{"panofile":"a.jpg","hotspots":[{"hotspotid":"h1","title":"One","position":"1,2,3","icon":"pin.png","actions":[{"type":1,"target":"images/x.png"},{"type":3,"target":"audios/y.mp3"}],"url":"https://old","js":"old();","mine":1},7,{"hotspotid":"h3","actions":[{"type":5,"target":"3dscene:s1"}]}]},{"panofile":"b.jpg"}],"settings":{"firstpanorama":"a.jpg"}})"},
        {"remove first action", doc, [](P f) { KvrService::removeHotspotAction(f, "a.jpg", "h1", 0); },
         h1(entry(R"("One")", R"("1,2,3")", R"("pin.png")", R"([{"type":3,"target":"audios/y.mp3"}])",
                  tail))},
        {"remove last action", doc, [](P f) { KvrService::removeHotspotAction(f, "a.jpg", "h1", 1); },
         h1(entry(R"("One")", R"("1,2,3")", R"("pin.png")", R"([{"type":1,"target":"images/x.png"}])",
                  tail))},
        {"remove action -1", doc, [](P f) { KvrService::removeHotspotAction(f, "a.jpg", "h1", -1); },
         std::nullopt},
        {"remove action at the length", doc,
         [](P f) { KvrService::removeHotspotAction(f, "a.jpg", "h1", 2); }, std::nullopt},
        {"remove action without a list", doc,
         [](P f) { KvrService::removeHotspotAction(f, "a.jpg", "h3", 0); }, std::nullopt},
        {"url is trimmed", doc,
         [](P f) { KvrService::setHotspotUrl(f, "a.jpg", "h1", "  https://new.org/a b \n"); },
         h1(entry(R"("One")", R"("1,2,3")", R"("pin.png")", actions,
                  R"(,"url":"https://new.org/a b","js":"old();","mine":1)"))},
        {"blank url removes the key", doc, [](P f) { KvrService::setHotspotUrl(f, "a.jpg", "h1", " \t "); },
         h1(entry(R"("One")", R"("1,2,3")", R"("pin.png")", actions, R"(,"js":"old();","mine":1)"))},
        {"new url goes to the end", doc, [](P f) { KvrService::setHotspotUrl(f, "a.jpg", "h3", "x"); },
         R"({"title":"T","panoramas":[{"panofile":"a.jpg","hotspots":[{"hotspotid":"h1","title":"One","position":"1,2,3","icon":"pin.png","actions":[{"type":1,"target":"images/x.png"},{"type":3,"target":"audios/y.mp3"}],"url":"https://old","js":"old();","mine":1},7,{"hotspotid":"h3","url":"x"}]},{"panofile":"b.jpg"}],"settings":{"firstpanorama":"a.jpg"}})"},
        {"js is stored unchanged", doc,
         [](P f) { KvrService::setHotspotJs(f, "a.jpg", "h1", "  alert(1);\n"); },
         h1(entry(R"("One")", R"("1,2,3")", R"("pin.png")", actions,
                  R"(,"url":"https://old","js":"  alert(1);\n","mine":1)"))},
        {"blank js removes the key", doc, [](P f) { KvrService::setHotspotJs(f, "a.jpg", "h1", "\n  \n"); },
         h1(entry(R"("One")", R"("1,2,3")", R"("pin.png")", actions, R"(,"url":"https://old","mine":1)"))},
        {"unknown hotspot", doc, [](P f) { KvrService::updateHotspotTitle(f, "a.jpg", "nope", "x"); },
         std::nullopt},
        {"unknown panorama", doc, [](P f) { KvrService::updateHotspotTitle(f, "c.jpg", "h1", "x"); },
         std::nullopt},
        {"hotspot of another panorama", doc, [](P f) { KvrService::setHotspotJs(f, "b.jpg", "h1", "x()"); },
         std::nullopt},
        {"no file", std::nullopt, [](P f) { KvrService::setHotspotUrl(f, "a.jpg", "h1", "x"); },
         std::nullopt},
        {"blank file", "\n",
         [](P f) { KvrService::addHotspotAction(f, "a.jpg", "h1", "x", HotspotActionType::showImage); },
         std::nullopt},
    });
}

TEST(KvrHotspots, EntriesWithTheSameFileNameAreAllSearched)
{
    using P = const std::filesystem::path&;
    // Two panorama objects share a.jpg, and h2 is only in the second.
    const std::string doc =
        R"({"panoramas":[{"panofile":"a.jpg","hotspots":[]},{"panofile":"a.jpg","hotspots":[{"hotspotid":"h2"}]}]})";
    // updateHotspotTitle looks past the first matching panorama and finds h2 in the second.
    // removeHotspot changes only the first matching entry, finds nothing there, and still writes.
    // That write is visible because the expected text is the indented encoding, not the compact
    // input.
    runStoreCases({
        {"update finds the second entry", doc,
         [](P f) { KvrService::updateHotspotTitle(f, "a.jpg", "h2", "Two"); },
         R"({"panoramas":[{"panofile":"a.jpg","hotspots":[]},{"panofile":"a.jpg","hotspots":[{"hotspotid":"h2","title":"Two"}]}]})"},
        {"remove changes only the first entry and still rewrites", doc,
         [](P f) { KvrService::removeHotspot(f, "a.jpg", "h2"); }, doc},
    });
}

TEST(KvrHotspots, RemoveHotspot)
{
    using P = const std::filesystem::path&;
    // Includes a bare 7 in the panoramas, a bare "h1" text among the hotspots, and two objects
    // with id h1.
    const std::string doc =
        R"({"panoramas":[7,{"panofile":"a.jpg","hotspots":[{"hotspotid":"h1"},"h1",{"hotspotid":"h2"},{"hotspotid":"h1","title":"dup"}]},{"panofile":"b.jpg"}]})";
    // Every object with id h1 is removed while the bare "h1" text stays. An unknown panorama still
    // causes a write, b.jpg gains an empty hotspot list, and with no file nothing is created.
    runStoreCases({
        {"removes every entry with the id", doc, [](P f) { KvrService::removeHotspot(f, "a.jpg", "h1"); },
         R"({"panoramas":[7,{"panofile":"a.jpg","hotspots":["h1",{"hotspotid":"h2"}]},{"panofile":"b.jpg"}]})"},
        {"unknown panorama rewrites the same document", doc,
         [](P f) { KvrService::removeHotspot(f, "c.jpg", "h1"); }, doc},
        {"panorama without hotspots gets an empty list", doc,
         [](P f) { KvrService::removeHotspot(f, "b.jpg", "h1"); },
         R"({"panoramas":[7,{"panofile":"a.jpg","hotspots":[{"hotspotid":"h1"},"h1",{"hotspotid":"h2"},{"hotspotid":"h1","title":"dup"}]},{"panofile":"b.jpg","hotspots":[]}]})"},
        {"no file", std::nullopt, [](P f) { KvrService::removeHotspot(f, "a.jpg", "h1"); }, std::nullopt},
    });
}

TEST(KvrHotspots, AddHotspotWithoutFileCreatesTheDefaultDocument)
{
    TempDir dir;
    // The returned entry is the hotspot as stored.
    const Json entry = KvrService::addHotspot(dir.path(), "hall.jpg", "278.5457,69.4593,-278.5457", "Door");
    Json expected = KvrService::defaultKvr();
    // firstpanorama stays empty: unlike addPanorama, addHotspot does not choose a main panorama
    // when it creates the document.
    expected["panoramas"].push_back(Json{{"panofile", "hall.jpg"}, {"hotspots", Json::array({entry})}});
    EXPECT_EQ(*fileText(dir), encodeProjectJson(expected));
    EXPECT_EQ(
        entry.dump(),
        R"({"hotspotid":")" + entry["hotspotid"].get<std::string>() +
            R"(","title":"Door","position":"278.5457,69.4593,-278.5457","icon":"default.png","actions":[]})");
}

TEST(KvrHotspots, AddHotspotAppendsToTheRightPanorama)
{
    TempDir dir;
    test::writeText(
        dir / kvr,
        R"({"panoramas":["a.jpg",{"panofile":"a.jpg","x":1},{"panofile":"b.jpg","hotspots":[{"hotspotid":"old"}]}],"settings":{"firstpanorama":""},"end":1})");
    // The empty title becomes "Untitled", while the spaces around the position are kept, as the
    // checks below show.
    const Json first = KvrService::addHotspot(dir.path(), "b.jpg", " 1,2,3 ", "");
    // c.jpg is not listed, so a new panorama entry holding the hotspot is appended.
    const Json second = KvrService::addHotspot(dir.path(), "c.jpg", "4,5,6", "New");
    // The bare "a.jpg" text is passed over. The hotspot goes to the object, whose "hotspots" list
    // is created after its "x".
    const Json third = KvrService::addHotspot(dir.path(), "a.jpg", "7,8,9", "A");
    EXPECT_EQ(first["title"], "Untitled");
    EXPECT_EQ(first["position"], " 1,2,3 ");
    const Json doc = Json::parse(*fileText(dir));
    EXPECT_EQ(doc, Json::parse(R"({"panoramas":["a.jpg",{"panofile":"a.jpg","x":1,"hotspots":[)" +
                               third.dump() + R"(]},{"panofile":"b.jpg","hotspots":[{"hotspotid":"old"},)" +
                               first.dump() + R"(]},{"panofile":"c.jpg","hotspots":[)" + second.dump() +
                               R"(]}],"settings":{"firstpanorama":""},"end":1})"));

    // Each generated id is five ASCII letters or digits.
    const std::regex idForm("[A-Za-z0-9]{5}");
    for (const Json* e : {&first, &second, &third})
        EXPECT_TRUE(std::regex_match((*e)["hotspotid"].get<std::string>(), idForm)) << (*e)["hotspotid"];
}

TEST(KvrHotspots, WrittenFileReadsBackAsHotspotRecords)
{
    TempDir dir;
    const Json entry = KvrService::addHotspot(dir.path(), "hall.jpg", "0.0000,0.0000,-400.0000", "Door");
    const std::string id = entry["hotspotid"];
    // Each call is its own read and write of the file, on the hotspot just added.
    KvrService::addHotspotAction(dir.path(), "hall.jpg", id, "images/x.png", HotspotActionType::showImage);
    KvrService::setHotspotJs(dir.path(), "hall.jpg", id, "go();");
    const Json doc = *ProjectFile::read(dir.path());
    const Json& stored = doc["panoramas"][0]["hotspots"][0];
    // js is appended after actions, and no url member is written.
    EXPECT_EQ(
        stored.dump(),
        R"({"hotspotid":")" + id +
            R"(","title":"Door","position":"0.0000,0.0000,-400.0000","icon":"default.png","actions":[{"type":1,"target":"images/x.png"}],"js":"go();"})");
}

TEST(KvrTextForm, BrokenUtf8FromCallersIsReplacedNotFatal)
{
    TempDir dir;
    Json doc = KvrService::defaultKvr();
    // A lone 0xE9 byte makes the title invalid UTF-8.
    doc["title"] = std::string("caf\xe9 ok");
    // Writing does not throw on the broken byte.
    KvrService::write(dir.path(), doc);
    // The byte is read back as U+FFFD in UTF-8, so writing replaces bad input from callers while
    // reading a file with such a byte fails.
    EXPECT_EQ(ProjectFile::read(dir.path())->at("title"), "caf\xef\xbf\xbd ok");
}

TEST(KvrHotspots, RecordsReadFromTheFileReportWrongKinds)
{
    TempDir dir;
    // The hotspot's title is an array, which a typed read refuses.
    test::writeText(dir / kvr, R"({"panoramas":[{"panofile":"a.jpg","hotspots":[{"hotspotid":"h1","title":["x"]}]}]})");
    const Json doc = *ProjectFile::read(dir.path());
    EXPECT_EQ(errorOf([&] { Hotspot::fromJson(doc["panoramas"][0]["hotspots"][0]); }),
              R"(KVRProject.kvr: "title" must be text, found an array)");
    // The store still changes other members of that entry.
    KvrService::updateHotspotIcon(dir.path(), "a.jpg", "h1", "pin.png");
    // The icon update succeeded although the entry's title cannot be read as a record.
    EXPECT_EQ(ProjectFile::read(dir.path())->at("panoramas")[0]["hotspots"][0]["icon"], "pin.png");
}
