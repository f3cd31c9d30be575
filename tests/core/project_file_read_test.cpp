// The project file's quick reading gives exactly the document the careful
// reading gives (members in order, every number of the same kind, the same
// bytes when written back), the records read straight from it are the ones
// the careful reading gives, the tour built from them has the same bytes as
// before, and a broken file gives the same error text.
#include "core/models/panorama_math.h"
#include "core/project/kvr_service.h"
#include "core/project/project_file.h"
#include "core/publish/tour_build_service.h"
#include "core/temp_dir.h"
#include "error_of.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

using namespace kivra;
using kivra::test::errorOf;
using kivra::test::readText;
using kivra::test::TempDir;
using kivra::test::writeText;
namespace fs = std::filesystem;

namespace {

// The value with the kind of every number spelled out: equal documents whose
// numbers differ in kind (unsigned, signed, floating point) differ here.
std::string withKinds(const Json& value)
{
    // Trailing commas are harmless because both sides of a comparison are built the same way. For
    // example, 7 read as unsigned gives "u7", -7 gives "i-7" and 1.0 gives "f1.0". Members come
    // out in the order items() gives them, so documents whose members sit in a different order
    // give different strings.
    switch (value.type()) {
    case Json::value_t::object: {
        std::string out = "{";
        for (const auto& [key, member] : value.items())
            out += Json(key).dump() + ":" + withKinds(member) + ",";
        return out + "}";
    }
    case Json::value_t::array: {
        std::string out = "[";
        for (const auto& element : value)
            out += withKinds(element) + ",";
        return out + "]";
    }
    case Json::value_t::number_unsigned:
        return "u" + value.dump();
    case Json::value_t::number_integer:
        return "i" + value.dump();
    case Json::value_t::number_float:
        return "f" + value.dump();
    default:
        return value.dump();
    }
}

// The path is fixed when the test is compiled, from this source file's location, so the fixtures
// must still sit beside the source when the test runs.
const fs::path fixtures = fs::path(__FILE__).parent_path() / "fixtures" / "projects";

// A page with every region the builder writes.
const std::string minimalPage =
    "<html><head><!--projecttitle--><title>old</title><!--projecttitle-end-->\n"
    "<!--projectdescription-->old<!--projectdescription-end--></head>\n"
    "<body><div><!--loadingtext-->old<!--loadingtext-end--></div><!--customhtml-->mine<!--customhtml-end-->\n"
    "<script>function start() {/*initfunction*/\n"
    "  let currentPanorama = 'a.jpg';\n"
    "  show(new THREE.TextureLoader().load('panoramas/a.jpg'));\n"
    "  loadHotspotsFor('a.jpg');\n"
    "/*initfunction-end*/}\n"
    "function hs(panorama) {/*panoramas*/old/*panoramas-end*/}\n"
    "/*customjs*/old/*customjs-end*/\n"
    "/*threedeescenes-data*/old/*threedeescenes-data-end*/\n"
    "</script></body></html>\n";

// The project as the careful reading makes it: nlohmann's own reader, then the records.
Project carefully(const std::string& text)
{
    // Json::parse throws the library's own exception on bad text. Its messages are not the
    // "KVRProject.kvr: ..." texts that decodeJson gives, so broken text is only ever sent through
    // decodeJson or projectOf.
    return Project::fromJson(Json::parse(text), "KVRProject.kvr");
}

// A tour of `panoramas` panoramas with `hotspotsEach` hotspots each, as a worked tour holds them.
std::string bigProjectText(int panoramas, int hotspotsEach)
{
    // The panoramas are appended to whatever the default document already lists.
    Json doc = KvrService::defaultKvr();
    doc["title"] = "Big tour";
    for (int p = 0; p < panoramas; ++p) {
        Json hotspots = Json::array();
        for (int h = 0; h < hotspotsEach; ++h) {
            Json actions = Json::array();
            // The first action of each hotspot points to the next panorama, wrapping at the end:
            // with 100 panoramas, panorama 99 points to pano0.jpg.
            actions.push_back({{"type", 0}, {"target", "pano" + std::to_string((p + 1) % panoramas) + ".jpg"}});
            // Hotspots 0, 4, 8 and so on get a second action of type 1.
            if (h % 4 == 0)
                actions.push_back({{"type", 1}, {"target", "images/detail-" + std::to_string(h) + ".png"}});
            Json hotspot = {
                {"hotspotid", "h" + std::to_string(p * hotspotsEach + h)},
                {"title", "Spot " + std::to_string(h)},
                {"position", PanoramaMath::positionToString(PanoramaMath::positionForDirection(
                                 PanoramaMath::directionFromYawPitch(h * 17.0, (h % 7) * 5.0 - 15.0)))},
                {"icon", "default.png"},
                {"actions", actions},
            };
            // Every tenth hotspot (h = 0, 10, ...) also carries a url, so the field is present on
            // some hotspots and absent on others.
            if (h % 10 == 0)
                hotspot["url"] = "https://example.org/room/" + std::to_string(p);
            hotspots.push_back(hotspot);
        }
        doc["panoramas"].push_back({{"panofile", "pano" + std::to_string(p) + ".jpg"}, {"hotspots", hotspots}});
    }
    // The text returned is what encodeProjectJson writes, which is the form a saved project has on
    // disk.
    return encodeProjectJson(doc);
}

} // namespace

TEST(ProjectFileRead, GivesTheDocumentOfTheCarefulReading)
{
    // deep holds 512 '[' then 512 ']'. The case below drops one bracket from each end and wraps
    // the rest in an object. That makes 511 arrays inside the object, exactly at the depth limit
    // that the 513-bracket case in the next test passes.
    const std::string deep = std::string(512, '[') + std::string(512, ']');
    const std::string cases[] = {
        R"({"title": "T", "panoramas": [{"panofile": "a.jpg", "hotspots": []}], "settings": {}})",
        R"({"b": 1, "a": 2, "b": 3, "c": {"x": 1, "x": [2]}})", // a repeated member: last value, first place
        R"({"n": [0, -0, 7, -7, 9223372036854775807, 9223372036854775808, 18446744073709551615,
                  -9223372036854775808, 18446744073709551616, -9223372036854775809,
                  123456789012345678901234567890, 1.0, -0.0, 0.1, 1e2, 1E+2, 2.5e-7, 1e-400,
                  1.7976931348623157e308, 0.30000000000000004, 100000000000000000000000.5]})",
        R"({"t": "caf\u00e9 \u6771\u4eac \ud83d\ude00 \" \\ \/ \b \f \n \r \t \u0000 \u001f end"})",
        "{\"t\": \"caf\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80\", \"k\xc3\xa9y\": true, \"z\": null}",
        "\xef\xbb\xbf{\"bom\": false}", // a byte order mark before the document
        " \t\r\n{\"spaced\" : [ 1 , 2 ] }\n",
        "{\"deep\": " + deep.substr(1, deep.size() - 2) + "}", // 512 levels in all
        "[1, {\"a\": []}, \"x\"]",
        "\"just text\"",
        "42",
        "{}",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 120));
        const Json careful = Json::parse(text);
        const Json quick = decodeJson(text, "KVRProject.kvr");
        // Comparing with kinds catches numbers that hold the same value but a different kind. For
        // example, an integer beyond the 64-bit range must come out as floating point in both
        // readings.
        EXPECT_EQ(withKinds(quick), withKinds(careful));
        // Writing back checks the bytes that a save would produce, including member order after a
        // repeated key.
        EXPECT_EQ(encodeProjectJson(quick), encodeProjectJson(careful));
    }
}

TEST(ProjectFileRead, BrokenFilesKeepTheirErrorTexts)
{
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"{\"title\": \"T\",\n  \"panoramas\": [",
         "KVRProject.kvr: not valid JSON at line 2, column 17 (syntax error while parsing value - unexpected end "
         "of input; expected '[', '{', or a literal)"},
        {"{\"a\": 1,}",
         "KVRProject.kvr: not valid JSON at line 1, column 9 (syntax error while parsing object key - unexpected "
         "'}'; expected string literal)"},
        {"{} {}",
         "KVRProject.kvr: not valid JSON at line 1, column 4 (syntax error while parsing value - unexpected '{'; "
         "expected end of input)"},
        {std::string(513, '['),
         "KVRProject.kvr: not valid JSON at line 1, column 513 (nested more than 512 levels deep)"},
        {"{\"title\": 1e999}", "KVRProject.kvr: not valid JSON (the number 1e999 is too large)"},
        {"{\"title\": \"caf\xe9\"}", "KVRProject.kvr: not valid UTF-8 text at line 1, column 16"},
        {"{\"title\": \"\\ud800\"}",
         "KVRProject.kvr: not valid JSON at line 1, column 18 (syntax error while parsing value - invalid string: "
         "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"')"},
        {"{\"title\": \"a\tb\"}",
         "KVRProject.kvr: not valid JSON at line 1, column 13 (syntax error while parsing value - invalid string: "
         "control character U+0009 (HT) must be escaped to \\u0009 or \\t; last read: '\"a<U+0009>')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        // errorOf runs the call and returns the text of the error it throws. A call that throws
        // nothing fails the comparison.
        EXPECT_EQ(errorOf([&] { decodeJson(c.text, "KVRProject.kvr"); }), c.error);
    }
}

TEST(ProjectFileRead, GivesTheRecordsOfTheCarefulReading)
{
    const std::string hostile = readText(fixtures / "hostile_tour.kvr");
    std::string twice = hostile; // a file listed twice and an entry without one: the careful way
    // The replaced text is exactly 23 characters long, so the whole member is swapped. If the
    // fixture lacked it, find would give npos and replace would throw std::out_of_range, failing
    // the test instead of comparing an unchanged copy.
    twice.replace(twice.find("\"panofile\": \"empty.jpg\""), 23, "\"panofile\": \"hall \\\"main\\\".jpg\"");
    const std::string cases[] = {
        hostile,
        twice,
        readText(fixtures / "new_tour.kvr"),
        readText(fixtures / "old_tour.kvr"),
        readText(fixtures / "template.kvr"),
        readText(fixtures / "unknown_members.kvr"),
        R"({"panoramas": [{"panofile": ""}, {"panofile": null}, {"panofile": "a.jpg"}]})",
        R"({"panoramas": null, "settings": null, "tourmap": null, "threedeescenes": null, "title": null})",
        R"({"panoramas": [{"panofile": "a.jpg", "hotspots": [{"title": "x", "title": null}]}]})",
        R"({"panoramas": [{"panofile": "a.jpg", "panofile": "b.jpg"}, {"panofile": "a.jpg"}]})",
        R"({"panoramas": [{"panofile": "a.jpg", "north": 370.04}, {"panofile": "b.jpg", "north": -90},)"
        R"( {"panofile": "c.jpg", "north": null}, {"panofile": "d.jpg", "north": 180.0, "north": -180}]})",
        R"({"panoramas": [{"panofile": "a.jpg", "north": 12}, {"panofile": "a.jpg", "north": 40}]})",
        "{}",
        bigProjectText(100, 20),
    };
    // A 3D object without an id is given one from the clock when read: two
    // readings agree on everything else, so such ids are taken from the other.
    const auto sameMadeIds = [](Project got, const Project& other, const std::string& text) {
        // The loops walk scenes and objects in pairs, up to the shorter count. An id whose quoted
        // form never appears in the text is treated as made at reading time and replaced with the
        // other reading's id. got is taken by value, so only the copy changes.
        for (std::size_t i = 0; i < got.scenes.size() && i < other.scenes.size(); ++i)
            for (std::size_t k = 0; k < got.scenes[i].objects.size() && k < other.scenes[i].objects.size(); ++k) {
                auto& id = got.scenes[i].objects[k].id;
                if (text.find('"' + id + '"') == std::string::npos)
                    id = other.scenes[i].objects[k].id;
            }
        return got;
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 120));
        const Project expected = carefully(text);
        // The direct reading must equal the careful one record for record, first in the default
        // mode.
        EXPECT_EQ(sameMadeIds(ProjectFile::projectOf(text), expected, text), expected);
        const Project lenient = Project::fromJson(Json::parse(text), "KVRProject.kvr", ProjectReading::lenient);
        // The same check then runs in lenient mode, against a careful reading made in that same
        // mode.
        EXPECT_EQ(sameMadeIds(ProjectFile::projectOf(text, ProjectReading::lenient), lenient, text), lenient);
    }
}

TEST(ProjectFileRead, TheBuiltPageKeepsItsBytes)
{
    // The page as the builder wrote it before it read the records straight
    // from the file: hostile text in every place the page shows it.
    const std::string text = readText(fixtures / "hostile_tour.kvr");
    const std::string expected = readText(fixtures / "hostile_tour_page.html");
    // The preview names and the tile levels feed the page. One preview key uses the quoted
    // panorama name, so escaping in the page is checked too.
    const std::map<std::string, std::string> previews{{"hall \"main\".jpg", "previews/h<*>.jpg"},
                                                      {"pano3.jpg", "previews/3.jpg"}};
    const Json tiles = Json::parse(R"({"pano1.jpg": {"levels": [1, 2.5], "path": "tiles/<*>"}})");
    for (const Project& project : {ProjectFile::projectOf(text), carefully(text)}) {
        std::vector<std::string> skipped;
        // Both readings must produce the fixture page byte for byte, and neither may report a
        // skipped panorama.
        EXPECT_EQ(TourBuildService::buildPage(minimalPage, project, skipped, previews, tiles), expected);
        EXPECT_TRUE(skipped.empty());
    }

    // The whole build, from the file on disk, writes the page of the careful reading.
    for (const std::string& file : {text, bigProjectText(200, 20)}) {
        TempDir dir;
        writeText(dir / "KVRProject.kvr", file);
        writeText(dir / "index.html", minimalPage);
        const TourBuildResult result = TourBuildService::build(dir.path());
        // ASSERT stops this case at once, so a failed build does not go on to compare a page that
        // was never rewritten.
        ASSERT_FALSE(result.error);
        std::vector<std::string> skipped;
        EXPECT_EQ(readText(dir / "index.html"), TourBuildService::buildPage(minimalPage, carefully(file), skipped));
    }
}

TEST(ProjectFileRead, CoordinatesAreWrittenAsBefore)
{
    // Each coordinate of a hotspot's code reads as PanoramaMath::fmt ("%.4f") writes it,
    // ties and halves included.
    std::vector<double> values = {0.0, -0.0, 0.03125, -0.03125, 0.00005, -0.00005, 0.00015, 1.00005, 2.5e-5,
                                  -2.5e-5, 0.99995, 9.99995, 278.5457, -278.5457, 1e-310, -1e-310, 123456.78905,
                                  5.0e11, 5.4e11, 6e11, -6e11, 1e15, 1e300, -1e300, 4503599627370495.5,
                                  0.1, 0.2, 0.3, 400, -400, 1.0 / 3, std::ldexp(1.0, -14), std::ldexp(3.0, -15),
                                  std::nan(""), INFINITY, -INFINITY};
    // The fixed seed makes the random values the same on every run, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> wide(-1000, 1000);
    for (int i = 0; i < 20000; ++i)
        values.push_back(wide(random));
    for (int i = 0; i < 2000; ++i) // exact ties at the fourth decimal: k / 20000 with k odd, halved
        values.push_back(static_cast<double>(random() % 4000001) / 32.0 - 62500.0);
    // Values are taken three at a time as x, y, z. There are 36 fixed values plus 22000 generated
    // ones, 22036 in all, so the final value is never used.
    for (std::size_t i = 0; i + 2 < values.size(); i += 3) {
        Hotspot hotspot;
        hotspot.position = {values[i], values[i + 1], values[i + 2]};
        // A default-built hotspot gives the default icon, so only the coordinates vary in the
        // first line.
        const std::string code = TourBuildService::generateHotspotJs(hotspot);
        const std::string expected = "\taddHotspot('images/default.png', new THREE.Vector3(" +
                                     PanoramaMath::fmt(values[i]) + ", " + PanoramaMath::fmt(values[i + 1]) + ", " +
                                     PanoramaMath::fmt(values[i + 2]) + "), () => {\n";
        // Only the first line of the code is compared. ASSERT stops at the first mismatch instead
        // of reporting thousands of them.
        ASSERT_EQ(code.substr(0, code.find('\n') + 1), expected) << values[i] << " " << values[i + 1] << " "
                                                                 << values[i + 2];
    }
}

TEST(ProjectFileRead, BrokenProjectsKeepTheirErrorTexts)
{
    // Read straight into the records: the error the careful reading gives, word for word.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"{\"title\": \"T\",\n  \"panoramas\": [",
         "KVRProject.kvr: not valid JSON at line 2, column 17 (syntax error while parsing value - unexpected end "
         "of input; expected '[', '{', or a literal)"},
        {std::string(513, '['),
         "KVRProject.kvr: not valid JSON at line 1, column 513 (nested more than 512 levels deep)"},
        {"{\"title\": \"caf\xe9\"}", "KVRProject.kvr: not valid UTF-8 text at line 1, column 16"},
        {"[1, 2]", "KVRProject.kvr: the project file must hold a JSON object, found an array"},
        {R"({"title": 5})", "KVRProject.kvr: \"title\" must be text, found a number"},
        {R"({"settings": []})", "KVRProject.kvr: \"settings\" must be an object, found an array"},
        {R"({"panoramas": {}})", "KVRProject.kvr: \"panoramas\" must be an array, found an object"},
        {R"({"panoramas": [{"panofile": 1}]})", "KVRProject.kvr: \"panofile\" must be text, found a number"},
        {R"({"panoramas": [{"panofile": "a.jpg", "title": false}]})",
         "KVRProject.kvr: \"title\" must be text, found true or false"},
        {R"({"panoramas": [{"panofile": "a.jpg", "startview": [1]}]})",
         "KVRProject.kvr: \"startview\" must be an object, found an array"},
        {R"({"panoramas": [{"panofile": "a.jpg", "startview": {"yaw": "1"}}]})",
         "KVRProject.kvr: \"yaw\" must be a number, found text"},
        {R"({"panoramas": [{"panofile": "a.jpg", "hotspots": "x"}]})",
         "KVRProject.kvr: \"hotspots\" must be an array, found text"},
        {R"({"panoramas": [{"panofile": "a.jpg", "north": [90]}]})",
         "KVRProject.kvr: \"north\" must be a number, found an array"},
        {R"({"panoramas": [{"panofile": "a.jpg", "hotspots": [{"hotspotid": 7}]}]})",
         "KVRProject.kvr: \"hotspotid\" must be text, found a number"},
        {R"({"panoramas": [{"panofile": "a.jpg", "hotspots": [{"title": "ok"}, {"position": []}]}]})",
         "KVRProject.kvr: \"position\" must be text, found an array"},
        {R"({"panoramas": [{"panofile": "a.jpg", "hotspots": [{"actions": {}}]}]})",
         "KVRProject.kvr: \"actions\" must be an array, found an object"},
        {R"({"panoramas": [{"panofile": "a.jpg", "hotspots": [{"url": 1}]}]})",
         "KVRProject.kvr: \"url\" must be text, found a number"},
        {R"({"panoramas": [{"panofile": "a.jpg", "hotspots": [{"js": {}}]}]})",
         "KVRProject.kvr: \"js\" must be text, found an object"},
        // The first problem in file order wins, as before.
        {R"({"panoramas": [{"panofile": "a.jpg", "hotspots": [{"url": 1}]}], "title": 2})",
         "KVRProject.kvr: \"title\" must be text, found a number"},
        {R"({"tourmap": {"image": 3}, "panoramas": [{"panofile": "a.jpg", "hotspots": [{"js": 1}]}]})",
         "KVRProject.kvr: \"js\" must be text, found a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        // Reading straight into records must give the careful reading's text word for word.
        EXPECT_EQ(errorOf([&] { (void)ProjectFile::projectOf(c.text); }), c.error);
        // Going through decodeProject and then fromJson must give that same text as well.
        EXPECT_EQ(errorOf([&] { (void)Project::fromJson(ProjectFile::decodeProject(c.text)); }), c.error);
    }

    // From the file on disk, as the build reads it: the same error, the page untouched.
    TempDir dir;
    // Only a hotspot's url is wrong. The rest is valid, so the error can come only from checking
    // the records.
    writeText(dir / "KVRProject.kvr", R"({"panoramas": [{"panofile": "a.jpg", "hotspots": [{"url": 1}]}]})");
    writeText(dir / "index.html", minimalPage);
    EXPECT_EQ(errorOf([&] { (void)TourBuildService::build(dir.path()); }),
              "KVRProject.kvr: \"url\" must be text, found a number");
    // The build throws before it writes, so the page on disk keeps its original bytes.
    EXPECT_EQ(readText(dir / "index.html"), minimalPage);
}
