/*
 * Tests the tour builder, which rewrites the marked regions of a project's index.html from its KVR
 * document. It covers the code generators, the HTML, JavaScript and script escapers, the
 * first-panorama substitution and whole builds. File-level cases go through TourFolder, and build
 * reads the document from disk each time it runs. regionsOneByOne is a reference model: buildPage
 * must return the same page and the same skipped labels as the seven regions applied one after the
 * other. The last tests read the tour data back as JSON and check the preview pictures with
 * libvips.
 */
#include "core/publish/tour_build_service.h"

#include "core/project/kvr_service.h"
#include "core/publish/page_regions.h"
#include "core/publish/template_upgrader.h"
#include "core/temp_dir.h"
#include "core/util/error.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

using namespace kivra;
using kivra::test::readText;
using kivra::test::TempDir;
using kivra::test::writeText;
namespace fs = std::filesystem;

namespace {

// A page with the seven regions the builder writes (plus the user's own region).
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

// Returns the template index page that TemplateUpgrader loads; the optional result is dereferenced
// as present.
std::string templatePage()
{
    return *TemplateUpgrader::loadTemplateIndex();
}

// A hotspot with one panorama switch (type 0), one image overlay (type 1) and its own script;
// ExampleHotspotCodeByteForByte shows the exact code it becomes.
Json exampleHotspot()
{
    return Json::parse(R"J({"hotspotid": "ab123", "title": "Door", "position": "278.5457,69.4593,-278.5457",
        "icon": "door.png", "actions": [{"type": 0, "target": "kitchen.jpg"}, {"type": 1, "target": "images/menu.png"}],
        "js": "alert(1)"})J");
}

// Returns the bytes between the first occurrence of start and the first occurrence of end, markers
// excluded: "<a>x<b>" with start "<a>" and end "<b>" gives "x". A missing marker is reported as a
// test failure.
std::string regionContent(const std::string& page, const std::string& start, const std::string& end)
{
    const auto s = page.find(start);
    const auto e = page.find(end);
    EXPECT_NE(s, std::string::npos) << start;
    EXPECT_NE(e, std::string::npos) << end;
    return page.substr(s + start.size(), e - s - start.size());
}

// Counts occurrences of part. Overlapping ones are included, because each search restarts one byte
// after the last hit, so "aaa" holds "aa" twice.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A temporary project folder holding a KVR document and an index.html page. build runs the
// file-based build on it and page reads the result back. Because the document is read when build
// runs, rewriting it with KvrService::write changes the next build.
struct TourFolder {
    TempDir dir;
    TourFolder(const Json& document, const std::string& page)
    {
        KvrService::write(dir.path(), document);
        writeText(dir / "index.html", page);
    }
    TourBuildResult build() { return TourBuildService::build(dir.path()); }
    std::string page() { return readText(dir / "index.html"); }
};

// The panorama list, or the tour map, of a document holding only that member.
std::vector<Panorama> panoramasOf(const Json& list)
{
    // Wraps the list in an otherwise empty document so that Project::fromJson applies its usual
    // selection and defaults to it.
    Json document = Json::object();
    document["panoramas"] = list;
    return kivra::Project::fromJson(document).panoramas;
}

std::optional<TourMap> tourMapOf(const Json& map)
{
    // Same wrapping as panoramasOf, for the tourmap member.
    Json document = Json::object();
    document["tourmap"] = map;
    return kivra::Project::fromJson(document).tourMap;
}

Json documentWith(const std::string& patchJson)
{
    // Starts from the default KVR document and applies patchJson as a JSON merge patch. Objects
    // merge member by member, and a null value removes the member, which LoadingTextDefaults
    // relies on.
    Json doc = KvrService::defaultKvr();
    doc.merge_patch(Json::parse(patchJson));
    return doc;
}

} // namespace

TEST(TourBuildService, ExampleHotspotCodeByteForByte)
{
    Json panoramas = Json::array({{{"panofile", "hall.jpg"}, {"hotspots", Json::array({exampleHotspot()})}}});
    const std::string expected =
        "if (panorama === 'hall.jpg') {\n"
        "\taddHotspot('images/door.png', new THREE.Vector3(278.5457, 69.4593, -278.5457), () => {\n"
        "\t\tswitchPanorama('kitchen.jpg');\n"
        "\t\t__kivraShowOverlay('image', 'images/menu.png');\n"
        "\t\talert(1)\n"
        "\t});\n"
        "\n"
        "}\n";
    // Action lines follow the order of the actions, and the hotspot's own js comes last inside the
    // same callback.
    EXPECT_EQ(TourBuildService::generatePanoramasJs(panoramasOf(panoramas)), expected);

    // The document starts with an empty hotspot list and is overwritten before the build, so the
    // page shows what build read from disk at the time it ran.
    TourFolder project(documentWith(R"({"panoramas": [{"panofile": "hall.jpg", "hotspots": []}]})"),
                       minimalPage);
    Json doc = KvrService::defaultKvr();
    doc["panoramas"] = panoramas;
    KvrService::write(project.dir.path(), doc);
    ASSERT_TRUE(project.build().skippedMarkers.empty());
    // In the page, the region holds the generated code between two added newlines.
    EXPECT_EQ(regionContent(project.page(), "/*panoramas*/", "/*panoramas-end*/"), "\n" + expected + "\n");
}

TEST(TourBuildService, PanoramaAndHotspotSelection)
{
    // Non-object entries and panoramas with an empty or missing panofile are dropped, and b.jpg
    // with no hotspots still gets an empty if block. In c.jpg, the string hotspot and the
    // non-object action 5 are dropped. Hotspot q gets the default icon and the position (0, 0,
    // -400), and hotspot r's empty icon gives the bare images/ path. Its empty url and js, and its
    // type 6 and 7 actions, add no line.
    const Json panoramas = Json::parse(R"J([
        7, {"panofile": ""}, {"hotspots": []},
        {"panofile": "b.jpg"},
        {"panofile": "c.jpg", "hotspots": ["x", {"hotspotid": "q"}, {"hotspotid": "r", "icon": "", "url": "",
            "js": "", "actions": [{"type": 6, "target": "http://a"}, {"type": 7, "target": "x()"}, 5]}]}])J");
    EXPECT_EQ(
        TourBuildService::generatePanoramasJs(panoramasOf(panoramas)),
        "if (panorama === 'b.jpg') {\n}\n"
        "if (panorama === 'c.jpg') {\n"
        "\taddHotspot('images/default.png', new THREE.Vector3(0.0000, 0.0000, -400.0000), () => {\n\t});\n\n"
        "\taddHotspot('images/', new THREE.Vector3(0.0000, 0.0000, -400.0000), () => {\n\t});\n\n"
        "}\n");
    // An empty list gives no code at all, not an empty block.
    EXPECT_EQ(TourBuildService::generatePanoramasJs(panoramasOf(Json::array())), "");
}

TEST(TourBuildService, ActionCode)
{
    struct Case {
        int type;
        const char* target;
        const char* expected;
    };
    // Type 0 keeps only the file name of its target. Types 1 to 4 open an overlay of the kind
    // named in the call, with the target as it is. Type 5 guards the call with a typeof check and
    // removes one 3dscene: from the target, as the x3dscene:3dscene:z row shows. Types 6 and 7
    // give no code here, and targets are escaped as JavaScript strings.
    const Case cases[] = {
        {0, "kitchen.jpg", "switchPanorama('kitchen.jpg');"},
        {0, "panoramas/sub/kitchen.jpg", "switchPanorama('kitchen.jpg');"},
        {1, "images/menu.png", "__kivraShowOverlay('image', 'images/menu.png');"},
        {2, "videos/a.mp4", "__kivraShowOverlay('video', 'videos/a.mp4');"},
        {3, "audios/a.mp3", "__kivraShowOverlay('audio', 'audios/a.mp3');"},
        {4, "pdf/a.pdf", "__kivraShowOverlay('pdf', 'pdf/a.pdf');"},
        {5, "3dscene:ab12", "if (typeof switchTo3DScene === 'function') switchTo3DScene('ab12');"},
        {5, "x3dscene:3dscene:z",
         "if (typeof switchTo3DScene === 'function') switchTo3DScene('x3dscene:z');"},
        {6, "http://example.com", ""},
        {7, "alert(1)", ""},
        {1, "images/it's.png", "__kivraShowOverlay('image', 'images/it\\'s.png');"},
    };
    for (const auto& c : cases) {
        // fromCode returns an optional, which is dereferenced here, so each code in the table must
        // be a known one.
        const HotspotAction action{*HotspotActionType::fromCode(c.type), c.target};
        EXPECT_EQ(TourBuildService::generateActionJs(action), c.expected) << c.type << " " << c.target;
    }
}

TEST(TourBuildService, HotspotUrlAndScript)
{
    Hotspot h;
    // Coordinates are printed with four decimals, so 3.14159 becomes 3.1416 and -2.5 becomes
    // -2.5000.
    h.position = {1, -2.5, 3.14159};
    h.url = "https://example.com/?q='x'";
    // The script is inserted after two tabs as it is, so only its first line gets that indent; the
    // url, in contrast, is escaped as a quoted string.
    h.js = "console.log(\"hi\");\n  done();";
    EXPECT_EQ(TourBuildService::generateHotspotJs(h),
              "\taddHotspot('images/default.png', new THREE.Vector3(1.0000, -2.5000, 3.1416), () => {\n"
              "\t\twindow.open('https://example.com/?q=\\'x\\'', '_blank');\n"
              "\t\tconsole.log(\"hi\");\n  done();\n"
              "\t});\n");
}

TEST(TourBuildService, EscapesHtml)
{
    // &, <, > and the double quote are escaped, but the apostrophe is not. * becomes &#42; so
    // escaped text cannot spell a region marker, an entity in the input is escaped again, and
    // non-ASCII letters pass unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"Tom & Jerry's <House> \"Tour\"", "Tom &amp; Jerry's &lt;House&gt; &quot;Tour&quot;"},
        {"&amp;", "&amp;amp;"},
        {"</title><script>alert(1)</script>", "&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"/*panoramas*/", "/&#42;panoramas&#42;/"},
        {"Ünïcødé ✓", "Ünïcødé ✓"},
        {"", ""},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(TourBuildService::escapeHtml(in), out) << in;
}

TEST(TourBuildService, EscapesJavaScriptStrings)
{
    // Double quotes and tabs stay as they are. Only the opening < of a tag becomes \x3c, so the
    // following / and > are kept, as the </script> row shows.
    const std::pair<std::string, std::string> cases[] = {
        // As the builder always did.
        {"a\\b", "a\\\\b"},
        {"it's", "it\\'s"},
        {"two\nlines", "two\\nlines"},
        {"say \"hi\" \t ok", "say \"hi\" \t ok"},
        {"\\'", "\\\\\\'"},
        // Also: line breaks a string literal cannot hold, and text that would close the
        // script element or form a region marker.
        {"a\rb", "a\\rb"},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a\\u2028b\\u2029c"},
        {"</script><script>alert(1)</script>", "\\x3c/script>\\x3cscript>alert(1)\\x3c/script>"},
        {"<!--", "\\x3c!--"},
        {"/*panoramas-end*/", "/\\x2apanoramas-end\\x2a/"},
        {"\xE2\x80\xA7 \xE2\x82\xAC", "\xE2\x80\xA7 \xE2\x82\xAC"}, // neighbours of U+2028 and the euro sign
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TourBuildService::escapeJs(in), out) << in;
}

TEST(TourBuildService, GuardsHotspotScripts)
{
    // Unlike escapeJs, the script stays runnable code. A closing script tag gets a backslash
    // before its slash whatever its case or trailing space, <!-- gets a backslash after the <, and
    // a region marker is split by spaces inside its comment. Other tags such as </div> stay.
    const std::pair<std::string, std::string> cases[] = {
        {"alert(1)", "alert(1)"},
        {"x = '</script>'; y = '</SCRIPT >'", "x = '<\\/script>'; y = '<\\/SCRIPT >'"},
        {"s = '<!--<script>'", "s = '<\\!--<script>'"},
        {"a(); /*panoramas-end*/ b();", "a(); /* panoramas-end */ b();"},
        {"// </div> stays", "// </div> stays"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TourBuildService::guardScript(in), out) << in;
}

TEST(TourBuildService, InitSubstitutions)
{
    // Three statement shapes carry the first panorama: the currentPanorama assignment, the
    // panoramas/ load call and each loadHotspotsFor call, whatever name they hold. So both calls
    // on the last line change, and the new name is escaped, it's.jpg becoming it\'s.jpg.
    const std::string content = "\n  let currentPanorama = 'old.jpg';\n"
                                "  x(new THREE.TextureLoader().load('panoramas/old.jpg'));\n"
                                "  loadHotspotsFor('old.jpg'); loadHotspotsFor('other');\n";
    EXPECT_EQ(TourBuildService::substituteInit(content, "it's.jpg"),
              "\n  let currentPanorama = 'it\\'s.jpg';\n"
              "  x(new THREE.TextureLoader().load('panoramas/it\\'s.jpg'));\n"
              "  loadHotspotsFor('it\\'s.jpg'); loadHotspotsFor('it\\'s.jpg');\n");
    // The replacement is literal: "$1" or "$&" are not group references.
    EXPECT_EQ(TourBuildService::substituteInit("loadHotspotsFor('a')", "$1$&.jpg"),
              "loadHotspotsFor('$1$&.jpg')");
    // A name that ends the statement early is found again whole on the next build.
    for (const std::string name : {"a');b('.jpg", "x';y.jpg", "back\\slash'.jpg", "multi\nline.jpg"}) {
        const std::string once = TourBuildService::substituteInit(content, name);
        // Substituting the same name again leaves the text as it is, so repeated builds do not
        // change the page.
        EXPECT_EQ(TourBuildService::substituteInit(once, name), once) << name;
        // Switching back to old.jpg gives the same text as substituting it into the original, so
        // an odd name leaves nothing behind.
        EXPECT_EQ(TourBuildService::substituteInit(once, "old.jpg"),
                  TourBuildService::substituteInit(content, "old.jpg"))
            << name;
    }
    // Statements broken over lines are not matched.
    EXPECT_EQ(TourBuildService::substituteInit("loadHotspotsFor('a\n')", "b"), "loadHotspotsFor('a\n')");
}

TEST(TourBuildService, BuildsEveryRegion)
{
    // Title and description are HTML-escaped; the apostrophe in the description stays, as
    // escapeHtml leaves it.
    TourFolder project(documentWith(R"({"title": "My \"Tour\" & <Co>", "settings": {"description": "Desc's",
        "loadingtext": "Wait...", "firstpanorama": "hall.jpg"}})"),
                       minimalPage);
    const auto result = project.build();
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(result.skippedMarkers.empty());
    const std::string page = project.page();
    EXPECT_EQ(regionContent(page, "<!--projecttitle-->", "<!--projecttitle-end-->"),
              "<title>My &quot;Tour&quot; &amp; &lt;Co&gt;</title>");
    EXPECT_EQ(regionContent(page, "<!--loadingtext-->", "<!--loadingtext-end-->"), "Wait...");
    EXPECT_EQ(regionContent(page, "<!--projectdescription-->", "<!--projectdescription-end-->"),
              "<meta name=\"description\" content=\"Desc's\">");
    // customhtml is not among the regions the build writes, so the user's content survives.
    EXPECT_EQ(regionContent(page, "<!--customhtml-->", "<!--customhtml-end-->"), "mine");
    EXPECT_EQ(regionContent(page, "/*initfunction*/", "/*initfunction-end*/"),
              "\n  let currentPanorama = 'hall.jpg';\n"
              "  show(new THREE.TextureLoader().load('panoramas/hall.jpg'));\n"
              "  loadHotspotsFor('hall.jpg');\n");
    // With no panoramas the generator returns an empty string, leaving only the two newlines
    // around it.
    EXPECT_EQ(regionContent(page, "/*panoramas*/", "/*panoramas-end*/"), "\n\n");
    // Without a tour map its code is empty, so the region is a newline, an empty map part, a
    // newline and then the tour data statement made from the same document.
    EXPECT_EQ(regionContent(page, "/*customjs*/", "/*customjs-end*/"),
              "\n\n" + TourBuildService::generateTourDataJs(
                           kivra::Project::fromJson(*KvrService::read(project.dir.path())), {}));
    EXPECT_EQ(regionContent(page, "/*threedeescenes-data*/", "/*threedeescenes-data-end*/"),
              "\nthreeDScenes = {};\n");
}

TEST(TourBuildService, LoadingTextDefaults)
{
    // A null loading text falls back to Loading... and an empty one stays empty. A null settings
    // member is removed by the merge patch and so counts as absent.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"settings": {"loadingtext": null}})", "Loading..."},
        {R"({"settings": {"loadingtext": ""}})", ""},
        {R"({"settings": null})", "Loading..."},
    };
    for (auto [patch, expected] : cases) {
        TourFolder project(documentWith(patch), minimalPage);
        project.build();
        EXPECT_EQ(regionContent(project.page(), "<!--loadingtext-->", "<!--loadingtext-end-->"), expected)
            << patch;
    }
    // A document without any of the optional members.
    TourFolder bare(Json::object(), minimalPage);
    EXPECT_TRUE(bare.build().skippedMarkers.empty());
    EXPECT_EQ(regionContent(bare.page(), "<!--projecttitle-->", "<!--projecttitle-end-->"),
              "<title></title>");
    EXPECT_EQ(regionContent(bare.page(), "<!--loadingtext-->", "<!--loadingtext-end-->"), "Loading...");
}

TEST(TourBuildService, MissingOrReversedRegions)
{
    struct Case {
        const char* name;
        std::string from, to;
        std::vector<std::string> skipped;
    };
    // Each case replaces the first occurrence of from with to. An empty to removes that marker, so
    // only that region is skipped and reported by its label.
    const Case cases[] = {
        {"no description", "<!--projectdescription-->", "", {"project description"}},
        {"no title end", "<!--projecttitle-end-->", "", {"project title"}},
        {"init markers gone", "/*initfunction*/", "", {"init function (first panorama to load)"}},
        {"no panoramas region", "/*panoramas-end*/", "", {"panoramas / hotspots / actions"}},
        {"no custom js", "/*customjs*/", "", {"custom JS runtime helpers"}},
        {"no 3D region", "/*threedeescenes-data-end*/", "", {"3D scenes data"}},
        {"loading text reversed",
         "<div><!--loadingtext-->old<!--loadingtext-end-->",
         "<!--loadingtext-end--><div>old<!--loadingtext-->",
         {"loading text"}},
    };
    for (const auto& c : cases) {
        std::string page = minimalPage;
        page.replace(page.find(c.from), c.from.size(), c.to);
        TourFolder project(documentWith(R"({"title": "T", "settings": {"loadingtext": "L"}})"), page);
        const auto result = project.build();
        EXPECT_EQ(result.skippedMarkers, c.skipped) << c.name;
        const std::string built = project.page();
        // The other regions are written all the same.
        EXPECT_EQ(built.find("<title>T</title>") != std::string::npos, c.skipped[0] != "project title")
            << c.name;
        EXPECT_EQ(built.find("threeDScenes = {};") != std::string::npos, c.skipped[0] != "3D scenes data")
            << c.name;
        // Only the reversed loading text layout keeps the old text before its start marker; in
        // every other case the region is rewritten with L.
        EXPECT_EQ(built.find(">old<!--loadingtext-->") != std::string::npos, c.skipped[0] == "loading text")
            << c.name;
    }

    // An init end marker only before its start: no label, page unchanged there.
    std::string page = minimalPage;
    page.replace(page.find("/*initfunction-end*/"), 20, "");
    page = "/*initfunction-end*/" + page;
    TourFolder reversed(documentWith(R"({"settings": {"firstpanorama": "z.jpg"}})"), page);
    EXPECT_TRUE(reversed.build().skippedMarkers.empty());
    EXPECT_NE(reversed.page().find("let currentPanorama = 'a.jpg';"), std::string::npos);

    // A page with no regions at all is still written, with every label.
    TourFolder none(KvrService::defaultKvr(), "<html>nothing here</html>");
    // The labels come in the order the regions are applied: title, loading text, description,
    // init, panoramas, custom JS, 3D scenes.
    EXPECT_EQ(
        none.build().skippedMarkers,
        (std::vector<std::string>{"project title", "loading text", "project description",
                                  "init function (first panorama to load)", "panoramas / hotspots / actions",
                                  "custom JS runtime helpers", "3D scenes data"}));
    EXPECT_EQ(none.page(), "<html>nothing here</html>");
}

// The page as the regions would leave it applied one after the other, each found
// again on the page the ones before it left (findPageRegion), from the generators.
std::string regionsOneByOne(std::string page, const kivra::Project& project, std::vector<std::string>& skipped)
{
    const ProjectSettings& settings = project.settings;
    // Replaces the region in the current page when replacePageRegion finds it, and otherwise
    // records the label. Each call searches the page the earlier ones left, so an earlier
    // replacement can move or remove a later region's markers.
    const auto apply = [&](const char* start, const char* end, const std::string& content, const char* label) {
        if (auto replaced = replacePageRegion(page, start, end, content))
            page = *replaced;
        else
            skipped.emplace_back(label);
    };
    apply("<!--projecttitle-->", "<!--projecttitle-end-->",
          "<title>" + TourBuildService::escapeHtml(project.title) + "</title>", "project title");
    apply("<!--loadingtext-->", "<!--loadingtext-end-->", TourBuildService::escapeHtml(settings.loadingTextShown()),
          "loading text");
    apply("<!--projectdescription-->", "<!--projectdescription-end-->",
          "<meta name=\"description\" content=\"" + TourBuildService::escapeHtml(settings.description) + "\">",
          "project description");
    // The init region is rewritten from its own current content rather than from a generator. The
    // replacement cannot fail, because that content was just found between the same two markers.
    if (const auto init = pageRegionContent(page, "/*initfunction*/", "/*initfunction-end*/"))
        page = *replacePageRegion(page, "/*initfunction*/", "/*initfunction-end*/",
                                  TourBuildService::substituteInit(std::string(*init), settings.firstPanorama));
    else if (page.find("/*initfunction*/") == std::string::npos || page.find("/*initfunction-end*/") == std::string::npos)
        skipped.emplace_back("init function (first panorama to load)");
    apply("/*panoramas*/", "/*panoramas-end*/", "\n" + TourBuildService::generatePanoramasJs(project.panoramas) + "\n",
          "panoramas / hotspots / actions");
    // Custom JS is a newline, the tour map code, a newline and then the tour data statement.
    apply("/*customjs*/", "/*customjs-end*/",
          "\n" + TourBuildService::generateTourMapJs(project.tourMap) + "\n" +
              TourBuildService::generateTourDataJs(project, {}),
          "custom JS runtime helpers");
    apply("/*threedeescenes-data*/", "/*threedeescenes-data-end*/",
          "\n" + TourBuildService::generateThreeDScenesJs(project.storedScenes) + "\n", "3D scenes data");
    return page;
}

TEST(TourBuildService, UnusualLayoutsGetEachRegionWhereTheOnesBeforeLeftIt)
{
    // Markers twice, inside other regions, overlapping or out of order: each page
    // is written as if the regions were applied one after the other.
    struct Case {
        const char* name;
        const char* from;
        const char* to;
    };
    // Each case edits minimalPage once, at the first occurrence of from; the first case has an
    // empty from and leaves the page as it is.
    const Case cases[] = {
        {"as it is", "", ""},
        {"title start twice", "<!--projecttitle-->", "<!--projecttitle-->x<!--projecttitle-->"},
        {"customjs region inside the title", "<title>old</title>", "/*customjs*/a/*customjs-end*/"},
        {"panoramas end inside the loading text", "<!--loadingtext-->old",
         "<!--loadingtext-->/*panoramas-end*/"},
        {"init start inside the description", "<!--projectdescription-->old",
         "<!--projectdescription-->/*initfunction*/"},
        {"panoramas markers overlapping", "/*panoramas*/old/*panoramas-end*/", "/*panoramas*/*panoramas-end*/"},
        {"panoramas start ending where its end begins", "/*panoramas*/old", "/*panoramas*//*panoramas-end*/old"},
        {"scenes before customjs", "/*customjs*/old/*customjs-end*/\n/*threedeescenes-data*/old/*threedeescenes-data-end*/",
         "/*threedeescenes-data*/s/*threedeescenes-data-end*//*customjs*/c/*customjs-end*/"},
        {"customjs end before its start", "/*customjs*/old/*customjs-end*/", "/*customjs-end*/old/*customjs*/"},
        {"customjs end twice", "/*customjs-end*/", "/*customjs-end*/ /*customjs-end*/"},
        {"init end only before", "/*initfunction-end*/}", "}"},
        {"region inside the hotspot code", "/*panoramas*/old", "/*panoramas*/<!--loadingtext-->x<!--loadingtext-end-->"},
    };
    // The title holds * and <, and the hotspot script holds a panoramas end marker and <!--, so
    // the generated content itself looks like markers.
    const Json document = documentWith(R"J({"title": "T*<", "settings": {"loadingtext": "L", "firstpanorama": "b.jpg",
        "description": "d"}, "panoramas": [{"panofile": "b.jpg", "hotspots": [{"title": "H", "js": "x = 1 /*panoramas-end*/ <!-- y"}]}]})J");
    const auto project = kivra::Project::fromJson(document);
    for (const auto& c : cases) {
        std::string page = minimalPage;
        if (*c.from)
            page.replace(page.find(c.from), std::string_view(c.from).size(), c.to);
        // This case's edit drops the end marker together with its brace; the marker then goes to
        // the very start of the page, before every start marker.
        if (std::string_view(c.name) == "init end only before")
            page = "/*initfunction-end*/" + page;
        std::vector<std::string> expectedSkipped, skipped;
        // The reference model and buildPage get the same page, and both the bytes and the skipped
        // labels must agree.
        const std::string expected = regionsOneByOne(page, project, expectedSkipped);
        EXPECT_EQ(TourBuildService::buildPage(page, project, skipped), expected) << c.name;
        EXPECT_EQ(skipped, expectedSkipped) << c.name;
    }
}

TEST(TourBuildService, TourMapConfiguration)
{
    struct Case {
        const char* tourmap;
        const char* config; // nullptr: no tour map code at all
    };
    const Case cases[] = {
        {R"("")", nullptr},
        {R"({"scale": 0.5})", nullptr},
        {R"({"image": ""})", nullptr},
        {R"([1, 2])", nullptr},
        {R"({"image": "images/map.png", "scale": 0.75, "anchor": "center", "hotspots": []})",
         R"({"image":"images/map.png","scale":0.75,"centered":true,"pinWidth":5.0,"pins":[]})"},
        {R"({"image": "images/map.png", "scale": 3})",
         R"({"image":"images/map.png","scale":1.0,"centered":false,"pinWidth":5.0,"pins":[]})"},
        {R"({"image": "images/map.png", "scale": 0.01, "anchor": "topleft"})",
         R"({"image":"images/map.png","scale":0.1,"centered":false,"pinWidth":5.0,"pins":[]})"},
        {R"({"image": "m.png", "anchor": "Center", "hotspots": [3, {"posX": 1}, {"image": ""},
            {"image": "images/pin.png", "posX": 50, "posY": 12.5, "destpano": "hall.jpg", "actions": []},
            {"image": "images/p2.png"}]})",
         R"({"image":"m.png","scale":0.75,"centered":false,"pinWidth":5.0,"pins":[)"
         R"({"img":"images/pin.png","x":50.0,"y":12.5,"dest":"hall.jpg","name":"Pin 3"},)"
         R"({"img":"images/p2.png","x":0.0,"y":0.0,"dest":"","name":"Pin 4"}]})"},
        {R"({"image": "images/</script><b>*/.png"})",
         R"({"image":"images/\u003c/script>\u003cb>\u002a/.png","scale":0.75,"centered":false,"pinWidth":5.0,"pins":[]})"},
    };
    for (const auto& c : cases) {
        // When present, the code is a single assignment line ending in a semicolon and a newline.
        const std::string code = TourBuildService::generateTourMapJs(tourMapOf(Json::parse(c.tourmap)));
        const std::string expected =
            c.config ? "window.__kivraTourMapCfg = " + std::string(c.config) + ";\n" : "";
        EXPECT_EQ(code, expected) << c.tourmap;
    }

    // Region 6 with a map: the configuration, then the tour data.
    TourFolder project(documentWith(R"({"tourmap": {"image": "images/map.png"}})"), minimalPage);
    project.build();
    // The expected region is built from the generators and the document read back, so only the
    // region's layout is fixed by this check.
    EXPECT_EQ(
        regionContent(project.page(), "/*customjs*/", "/*customjs-end*/"),
        "\n" + TourBuildService::generateTourMapJs(tourMapOf(Json::parse(R"({"image": "images/map.png"})"))) +
            "\n" +
            TourBuildService::generateTourDataJs(
                kivra::Project::fromJson(*KvrService::read(project.dir.path())), {}));
}

TEST(TourBuildService, ThreeDScenesData)
{
    EXPECT_EQ(TourBuildService::generateThreeDScenesJs(Json::array()), "threeDScenes = {};");
    // Non-object entries and entries without an id, or with a null id, are dropped.
    EXPECT_EQ(
        TourBuildService::generateThreeDScenesJs(Json::parse(R"([1, {"name": "no id"}, {"id": null}])")),
        "threeDScenes = {};");
    // A repeated id replaces the earlier scene's value while the key keeps its first position; the
    // number 7 becomes the key "7" but stays a number inside.
    EXPECT_EQ(TourBuildService::generateThreeDScenesJs(Json::parse(R"([
        {"id": "a", "name": "first"}, {"id": 7, "name": "seven"}, {"id": "a", "name": "again"}])")),
              R"(threeDScenes = {"a":{"id":"a","name":"again"},"7":{"id":7,"name":"seven"}};)");
    EXPECT_EQ(
        TourBuildService::generateThreeDScenesJs(Json::parse(R"([{"id": "s", "name": "</script><!--x"}])")),
        R"(threeDScenes = {"s":{"id":"s","name":"\u003c/script>\u003c!--x"}};)");

    // Region 7 of a built page: the scenes on a line of their own.
    TourFolder project(documentWith(R"({"threedeescenes": [{"id": "s1", "name": "Room"}]})"), minimalPage);
    ASSERT_TRUE(project.build().skippedMarkers.empty());
    EXPECT_EQ(regionContent(project.page(), "/*threedeescenes-data*/", "/*threedeescenes-data-end*/"),
              "\n"
              R"(threeDScenes = {"s1":{"id":"s1","name":"Room"}};)"
              "\n");
}

TEST(TourBuildService, BuildErrors)
{
    {
        // Without index.html the build stops with missingPageError and creates no page.
        TempDir dir;
        KvrService::write(dir.path(), KvrService::defaultKvr());
        const auto result = TourBuildService::build(dir.path());
        EXPECT_EQ(result.error, std::optional<std::string>(TourBuildService::missingPageError));
        EXPECT_TRUE(result.skippedMarkers.empty());
        EXPECT_FALSE(fs::exists(dir / "index.html"));
    }
    // A KVR file that is empty or holds only white space counts as no project, and the page is
    // left untouched.
    for (const char* kvr : {"", "  \n"}) {
        TempDir dir;
        writeText(dir / "index.html", minimalPage);
        writeText(dir / "KVRProject.kvr", kvr);
        const auto result = TourBuildService::build(dir.path());
        EXPECT_EQ(result.error, std::optional<std::string>(TourBuildService::missingProjectError));
        EXPECT_EQ(readText(dir / "index.html"), minimalPage);
    }
    {
        // No KVR file at all gives the same error.
        TempDir dir;
        writeText(dir / "index.html", minimalPage);
        const auto result = TourBuildService::build(dir.path());
        EXPECT_EQ(result.error, std::optional<std::string>(TourBuildService::missingProjectError));
    }
    // Members of the wrong kind stop the build with a readable error and leave the page as it was.
    const std::pair<const char*, const char*> wrongKinds[] = {
        {R"({"title": 5})", "\"title\" must be text"},
        {R"({"settings": []})", "\"settings\" must be an object"},
        {R"({"settings": {"firstpanorama": 1}})", "\"firstpanorama\" must be text"},
        {R"({"panoramas": {}})", "\"panoramas\" must be an array"},
        {R"({"panoramas": [{"panofile": 3}]})", "\"panofile\" must be text"},
        {R"({"panoramas": [{"panofile": "a.jpg", "hotspots": [{"title": []}]}]})", "\"title\" must be text"},
        {R"({"threedeescenes": "x"})", "\"threedeescenes\" must be an array"},
        {R"({"tourmap": {"image": "m.png", "scale": "big"}})", "\"scale\" must be a number"},
    };
    // Each member of the patch replaces the whole member of the default document instead of
    // merging, so the settings row holds only firstpanorama.
    for (auto [patch, message] : wrongKinds) {
        Json doc = KvrService::defaultKvr();
        const Json changes = Json::parse(patch);
        for (const auto& [key, value] : changes.items())
            doc[key] = value;
        TourFolder project(doc, minimalPage);
        // The wrong kind must come out of build as a thrown Error; reaching ADD_FAILURE means the
        // document was accepted.
        try {
            project.build();
            ADD_FAILURE() << patch;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
            // rfind at position 0 checks that the message starts with the KVR file name.
            EXPECT_EQ(std::string(e.what()).rfind("KVRProject.kvr: ", 0), 0u) << e.what();
        }
        EXPECT_EQ(project.page(), minimalPage) << patch;
    }
    // A page that is not UTF-8.
    TourFolder binary(KvrService::defaultKvr(), minimalPage + "\xC3\x28");
    EXPECT_THROW(binary.build(), Error);
    EXPECT_EQ(binary.page(), minimalPage + "\xC3\x28");
}

// The template page, built with hostile values everywhere: every region marker is
// still there exactly once, no script element ends early and no HTML comment opens
// inside the generated code, and a second build gives the same bytes. (That the page
// runs is checked in the browser.)
TEST(TourBuildService, HostileValuesKeepThePageIntact)
{
    // Holds script and comment closers, region markers, a backslash before a quote, CR LF, U+2028,
    // template literal syntax, quotes and an entity, so each escaper meets all of them in one
    // build.
    const std::string hostile =
        "</script><script>alert('x')</script><!-- */ /*panoramas-end*/ <!--customjs-end--> "
        "\\' \r\n \xE2\x80\xA8 ${x} `y` \"q\" &amp; kivra";
    Json doc = KvrService::defaultKvr();
    doc["title"] = hostile;
    doc["settings"]["description"] = hostile;
    doc["settings"]["loadingtext"] = hostile;
    doc["settings"]["firstpanorama"] = hostile + ".jpg";
    Json hotspot = exampleHotspot();
    hotspot["icon"] = hostile + ".png";
    hotspot["url"] = "https://x/" + hostile;
    // Only the first 40 bytes go into the script, inside a quoted string.
    hotspot["js"] = "console.log('" + hostile.substr(0, 40) + "');";
    hotspot["actions"] = Json::array({{{"type", 0}, {"target", hostile}},
                                      {{"type", 1}, {"target", hostile}},
                                      {{"type", 5}, {"target", "3dscene:" + hostile}}});
    doc["panoramas"] = Json::array({{{"panofile", hostile + ".jpg"}, {"hotspots", Json::array({hotspot})}}});
    doc["tourmap"] = {{"image", "images/" + hostile},
                      {"hotspots", Json::array({{{"image", hostile}, {"destpano", hostile}}})}};
    doc["threedeescenes"] = Json::array({{{"id", hostile}, {"name", hostile}}});

    const std::string original = templatePage();
    TourFolder project(doc, original);
    ASSERT_TRUE(project.build().skippedMarkers.empty());
    const std::string once = project.page();
    // Each marker appears exactly once, so no value added a copy of a marker or removed one.
    for (const auto& marker : TourBuildService::regionMarkers())
        EXPECT_EQ(count(once, marker), 1u) << marker;
    EXPECT_EQ(count(once, "</script"), count(original, "</script"));
    EXPECT_EQ(count(once, "<!--"), count(original, "<!--"));

    // The second build reads the page the first one wrote, so each region must be found and
    // replaced the same way again.
    ASSERT_TRUE(project.build().skippedMarkers.empty());
    EXPECT_EQ(project.page(), once);
}

TEST(TourBuildService, BuildingTwiceGivesTheSameBytes)
{
    Json doc = KvrService::defaultKvr();
    doc["title"] = "Twice";
    doc["settings"]["firstpanorama"] = "hall.jpg";
    doc["panoramas"] =
        Json::array({{{"panofile", "hall.jpg"}, {"hotspots", Json::array({exampleHotspot()})}}});
    doc["tourmap"] = Json::parse(R"({"image": "images/map.png", "scale": 0.5, "anchor": "center",
        "hotspots": [{"image": "images/pin.png", "posX": 10, "posY": 20, "actions": [], "destpano": "hall.jpg"}]})");
    doc["threedeescenes"] = Json::parse(R"([{"id": "s1", "name": "Room", "objects": []}])");
    TourFolder project(doc, templatePage());
    project.build();
    const std::string once = project.page();
    // The second build runs on the page the first one wrote; equal bytes mean no region grew or
    // moved.
    project.build();
    EXPECT_EQ(project.page(), once);
    // hall.jpg reaches all three init statements of the template page.
    EXPECT_NE(once.find("let currentPanorama = 'hall.jpg';"), std::string::npos);
    EXPECT_NE(once.find("TextureLoader().load('panoramas/hall.jpg')"), std::string::npos);
    EXPECT_NE(once.find("loadHotspotsFor('hall.jpg')"), std::string::npos);
}

// The page loads the player's code from lib/; the generated regions hold the tour's
// data only: one "name = JSON;" statement a line, whatever a page held there before.
TEST(TourBuildService, TheDataRegionsHoldOnlyTheTourData)
{
    // Splits a region into lines, checks that each non-empty one is name = JSON object followed by
    // a semicolon, and returns the names in order.
    const auto statements = [](const std::string& region) {
        std::vector<std::string> names;
        std::size_t from = 0;
        while (from < region.size()) {
            const auto lineEnd = region.find('\n', from);
            const std::string line = region.substr(from, lineEnd - from);
            // With no newline left, from jumps to the region's end and the loop stops after this
            // line.
            from = lineEnd == std::string::npos ? region.size() : lineEnd + 1;
            if (line.empty())
                continue;
            const auto eq = line.find(" = ");
            EXPECT_NE(eq, std::string::npos) << line;
            EXPECT_EQ(line.back(), ';') << line;
            if (eq == std::string::npos || line.back() != ';')
                continue;
            // Drops the three bytes of " = " and the final semicolon. For "a = {};" eq is 1, so
            // the value starts at 4 and is 2 bytes long, giving {}.
            const std::string value = line.substr(eq + 3, line.size() - eq - 4);
            EXPECT_TRUE(Json::accept(value) && Json::parse(value).is_object()) << line;
            names.push_back(line.substr(0, eq));
        }
        return names;
    };

    Json doc = KvrService::defaultKvr();
    doc["settings"]["firstpanorama"] = "hall.jpg";
    doc["panoramas"] =
        Json::array({{{"panofile", "hall.jpg"}, {"hotspots", Json::array({exampleHotspot()})}}});
    doc["tourmap"] = Json::parse(R"({"image": "images/map.png", "hotspots": [{"image": "images/pin.png",
        "posX": 10, "posY": 20, "destpano": "hall.jpg"}]})");
    doc["threedeescenes"] =
        Json::parse(R"([{"id": "s1", "name": "Room\nwith a\u2028break", "objects": []}])");
    // Tile data keyed by panorama file, passed to buildPage as its last argument; it comes back as
    // the third statement of the custom JS region.
    const Json tiles = Json::parse(R"({"hall.jpg": {"path": "tiles/hall-1/", "tileSize": 512}})");
    // The template page, and a page an earlier build filled with the player's code.
    std::string earlier = minimalPage;
    earlier.replace(
        earlier.find("/*customjs*/old"), 15,
        "/*customjs*/\nwindow.__kivraShowOverlay = function (kind, src) {\n  show(kind, src);\n};\n");
    earlier.replace(
        earlier.find("/*threedeescenes-data*/old"), 26,
        "/*threedeescenes-data*/\nthreeDScenes = {};\n\n(function () { window.__kivraFP = {}; })();\n");
    for (const std::string& page : {templatePage(), earlier}) {
        std::vector<std::string> skipped;
        const std::string built =
            TourBuildService::buildPage(page, kivra::Project::fromJson(doc), skipped, {}, tiles);
        EXPECT_TRUE(skipped.empty());
        const std::string customJs = regionContent(built, "/*customjs*/", "/*customjs-end*/");
        EXPECT_EQ(statements(customJs),
                  (std::vector<std::string>{"window.__kivraTourMapCfg", "window.__kivraTourData",
                                            "window.__kivraPanoramaTiles"}));
        const std::string scenes =
            regionContent(built, "/*threedeescenes-data*/", "/*threedeescenes-data-end*/");
        EXPECT_EQ(statements(scenes), std::vector<std::string>{"threeDScenes"});
        // Neither region may keep code from the earlier page: no function, no arrow and neither
        // runtime name.
        for (const std::string& region : {customJs, scenes}) {
            for (const char* code : {"function", "=>", "__kivraFP", "__kivraShowOverlay"})
                EXPECT_EQ(region.find(code), std::string::npos) << code << " in\n" << region;
        }
    }
}

// --- what visitors see: the tour data block, links, panorama list previews -----

namespace {

// A panorama picture with four quarters of columns in distinct colours:
// blue, red, green, yellow from left to right.
void writeQuadrantPanorama(const fs::path& file, int width = 720, int height = 360)
{
    // ASSERT_ in a void function only returns from it, so a failing libvips step leaves the file
    // unwritten and the test marked failed.
    ASSERT_EQ(VIPS_INIT("kivra-tests"), 0);
    VipsImage* canvas = nullptr;
    ASSERT_EQ(vips_black(&canvas, width, height, "bands", 3, nullptr), 0);
    // RGB colours in quarter order. Each rectangle starts at q * width / 4, so a 720-wide picture
    // gets quarters starting at 0, 180, 360 and 540, each 180 wide.
    const double colours[4][3] = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};
    for (int q = 0; q < 4; ++q)
        ASSERT_EQ(vips_draw_rect(canvas, const_cast<double*>(colours[q]), 3, q * width / 4, 0, width / 4, height,
                                 "fill", TRUE, nullptr),
                  0);
    fs::create_directories(file.parent_path());
    // libvips picks the file format from the file name's extension.
    ASSERT_EQ(vips_image_write_to_file(canvas, file.c_str(), nullptr), 0);
    g_object_unref(canvas);
}

// The colour at (x, y) of a picture file.
std::vector<int> pixelAt(const fs::path& file, int x, int y)
{
    // Opens the picture with libvips; on failure the test is marked failed and an empty vector is
    // returned.
    VipsImage* image = vips_image_new_from_file(file.c_str(), nullptr);
    EXPECT_NE(image, nullptr) << file;
    if (!image)
        return {};
    double* values = nullptr;
    int n = 0;
    EXPECT_EQ(vips_getpoint(image, &values, &n, x, y, nullptr), 0);
    std::vector<int> out;
    // Each band value is rounded to the nearest integer by adding 0.5 and truncating, which holds
    // for the non-negative values of these pictures.
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<int>(values[i] + 0.5));
    // vips_getpoint allocates the values array, which is freed with g_free before the image
    // reference is dropped.
    g_free(values);
    g_object_unref(image);
    return out;
}

bool near(const std::vector<int>& colour, std::vector<int> expected)
{
    // True when each of the first three channels is within 40 of expected; a colour with fewer
    // than three channels never matches.
    if (colour.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i)
        if (std::abs(colour[i] - expected[i]) > 40)
            return false;
    return true;
}

std::string tourData(const std::string& page)
{
    // Returns the JSON after the tour data assignment in the custom JS region, up to the first
    // semicolon and newline after it, or an empty string when the statement is absent.
    const std::string region = regionContent(page, "/*customjs*/", "/*customjs-end*/");
    const auto at = region.find("window.__kivraTourData = ");
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos)
        return {};
    const auto start = at + std::string("window.__kivraTourData = ").size();
    return region.substr(start, region.find(";\n", start) - start);
}

} // namespace

TEST(TourBuildService, TourDataBlockAfterTheTourMap)
{
    // The document mixes cases: a start view yaw of 190, a title with < and *, a non-object
    // hotspot, a panorama with an empty file and a second hall.jpg entry.
    TourFolder project(documentWith(R"({"panoramas": [
            {"panofile": "hall.jpg", "title": "The <Hall> */", "startview": {"yaw": 190, "pitch": 10, "fov": 60},
             "hotspots": [{"hotspotid": "a", "title": "Door"}, 7, {"hotspotid": "b", "title": "</script>"}]},
            {"panofile": "kitchen.jpeg", "hotspots": []},
            {"panofile": "", "hotspots": []},
            {"panofile": "hall.jpg", "title": "ignored", "hotspots": [{"hotspotid": "c", "title": "Second"}]}],
        "tourmap": {"image": "images/map.png"},
        "settings": {"firstpanorama": "hall.jpg", "autorotate": {"speed": 4}, "hotspotlabels": "always"}})"),
                       minimalPage);
    ASSERT_TRUE(project.build().skippedMarkers.empty());
    const std::string page = project.page();
    // The generated code stays as it was; the data follows the tour map as its own statement.
    const std::string data = tourData(page);
    EXPECT_EQ(
        regionContent(page, "/*customjs*/", "/*customjs-end*/"),
        "\n" + TourBuildService::generateTourMapJs(tourMapOf(Json::parse(R"({"image": "images/map.png"})"))) +
            "\n" + "window.__kivraTourData = " + data + ";\n");
    EXPECT_EQ(data, R"({"main":"hall.jpg","panoramas":[)"
                    R"({"file":"hall.jpg","title":"The \u003cHall> \u002a/","startview":{"yaw":-170.0,"pitch":10.0,"fov":60.0},)"
                    R"("hotspots":["Door","\u003c/script>","Second"]},)"
                    R"({"file":"kitchen.jpeg","title":"kitchen","hotspots":[]}],)"
                    R"("autorotate":{"speed":4.0,"idle":5.0},"hotspotlabels":"always"})");
    // The JSON reads back as what it says.
    const Json decoded = Json::parse(data);
    EXPECT_EQ(decoded["panoramas"][0]["title"], "The <Hall> */");
    // No panorama files: no previews.
    EXPECT_FALSE(decoded["panoramas"][0].contains("preview"));

    // Without any of the new members: defaults, and the panoramas region byte for byte as before.
    TourFolder plain(
        documentWith(R"({"panoramas": [{"panofile": "a.jpg", "hotspots": [{"hotspotid": "x"}]}]})"),
        minimalPage);
    plain.build();
    // Defaults: an empty main, the file stem as title, Untitled for a hotspot without a title,
    // speed 0.0, idle 5.0 and hover labels.
    EXPECT_EQ(tourData(plain.page()), R"({"main":"","panoramas":[{"file":"a.jpg","title":"a","hotspots":["Untitled"]}],)"
                                      R"("autorotate":{"speed":0.0,"idle":5.0},"hotspotlabels":"hover"})");
    EXPECT_EQ(regionContent(plain.page(), "/*panoramas*/", "/*panoramas-end*/"),
              "\n" +
                  TourBuildService::generatePanoramasJs(
                      kivra::Project::fromJson(*KvrService::read(plain.dir.path())).panoramas) +
                  "\n");

    // A start view of the wrong kind stops the build before anything is written.
    TourFolder broken(documentWith(R"({"panoramas": [{"panofile": "a.jpg", "startview": "north"}]})"),
                      minimalPage);
    EXPECT_THROW(broken.build(), Error);
    EXPECT_EQ(broken.page(), minimalPage);
}

TEST(TourBuildService, OpenUrlLinksNormalisedAndUnsafeOnesLeftOut)
{
    struct Case {
        const char* url;
        const char* line; // nullptr: no window.open line
    };
    const Case cases[] = {
        {"www.example.org/menu", "\t\twindow.open('https://www.example.org/menu', '_blank');\n"},
        {"example.org", "\t\twindow.open('https://example.org', '_blank');\n"},
        {"https://example.org/a'b", "\t\twindow.open('https://example.org/a\\'b', '_blank');\n"},
        {"mailto:a@b.org", "\t\twindow.open('mailto:a@b.org', '_blank');\n"},
        {"tel:+4930", "\t\twindow.open('tel:+4930', '_blank');\n"},
        {"pdf/brochure.pdf", "\t\twindow.open('pdf/brochure.pdf', '_blank');\n"},
        {"javascript:alert(1)", nullptr},
        {" JAVA\tSCRIPT:alert(1)", nullptr},
        {"data:text/html,x", nullptr},
        {"file:///etc/passwd", nullptr},
        {"vbscript:x", nullptr},
    };
    for (const auto& c : cases) {
        Hotspot h;
        h.hotspotId = "h";
        h.url = c.url;
        const std::string js = TourBuildService::generateHotspotJs(h);
        // Only the window.open line varies; a left-out link leaves the callback empty.
        const std::string expected = "\taddHotspot('images/default.png', new THREE.Vector3(0.0000, 0.0000, "
                                     "-400.0000), () => {\n" +
                                     std::string(c.line ? c.line : "") + "\t});\n";
        EXPECT_EQ(js, expected) << c.url;
    }

    // The build names each link it left out.
    TourFolder project(documentWith(R"J({"panoramas": [{"panofile": "hall.jpg", "hotspots": [
        {"hotspotid": "a", "title": "Evil", "url": "javascript:alert(1)"},
        {"hotspotid": "b", "title": "Good", "url": "www.example.org"},
        {"hotspotid": "c", "title": "Local", "url": "file:///etc/passwd"}]}]})J"),
                       minimalPage);
    const auto result = project.build();
    // Each left-out link is reported as the panorama file, the hotspot title in quotes and the
    // url, in hotspot order; the kept link is not listed.
    EXPECT_EQ(result.leftOutLinks, (std::vector<std::string>{"hall.jpg, hotspot \"Evil\": javascript:alert(1)",
                                                             "hall.jpg, hotspot \"Local\": file:///etc/passwd"}));
    const std::string page = project.page();
    EXPECT_EQ(page.find("javascript:"), std::string::npos);
    EXPECT_EQ(page.find("file:///"), std::string::npos);
    EXPECT_NE(page.find("window.open('https://www.example.org', '_blank');"), std::string::npos);
}

TEST(TourBuildService, PanoramaListPreviewsFaceTheStartView)
{
    // Two real pictures, one broken file and one missing file; only the second panorama has a
    // start view, facing yaw 90.
    TourFolder project(documentWith(R"({"panoramas": [
        {"panofile": "front.png", "hotspots": []},
        {"panofile": "turned.png", "startview": {"yaw": 90, "pitch": 0, "fov": 75}, "hotspots": []},
        {"panofile": "broken.jpg", "hotspots": []},
        {"panofile": "missing.jpg", "hotspots": []}]})"),
                       minimalPage);
    writeQuadrantPanorama(project.dir / "panoramas/front.png");
    writeQuadrantPanorama(project.dir / "panoramas/turned.png");
    writeText(project.dir / "panoramas/broken.jpg", "not a picture");
    // A stale preview and an unrelated file sit in previews/ before the build.
    writeText(project.dir / "previews/old.jpg-y0.jpg", "a preview of a panorama that is gone");
    writeText(project.dir / "previews/notes.txt", "the user's own file");

    auto result = project.build();
    // One error per failing panorama, in list order: the broken file's reason is prefixed with its
    // name, and the missing file gets a fixed message.
    ASSERT_EQ(result.previewErrors.size(), 2u);
    EXPECT_EQ(result.previewErrors[0].rfind("broken.jpg: ", 0), 0u) << result.previewErrors[0];
    EXPECT_EQ(result.previewErrors[1], "missing.jpg: the panorama file is missing");
    const Json data = Json::parse(tourData(project.page()));
    // Previews are named previews/ plus the panorama file plus -y and the start view's yaw, which
    // is 0 without a start view.
    EXPECT_EQ(data["panoramas"][0]["preview"], "previews/front.png-y0.jpg");
    EXPECT_EQ(data["panoramas"][1]["preview"], "previews/turned.png-y90.jpg");
    EXPECT_FALSE(data["panoramas"][2].contains("preview"));
    // The stale preview is removed while notes.txt stays.
    EXPECT_FALSE(fs::exists(project.dir / "previews/old.jpg-y0.jpg"));
    EXPECT_TRUE(fs::exists(project.dir / "previews/notes.txt"));

    // Yaw 0 faces the picture's centre: red on the left half, green on the right;
    // yaw 90 faces the edge of its last quarter: green, then yellow; yaw -90 blue, then red.
    const fs::path front = project.dir / "previews/front.png-y0.jpg";
    const fs::path turned = project.dir / "previews/turned.png-y90.jpg";
    // Three values: the preview has no alpha channel.
    EXPECT_EQ(pixelAt(front, 0, 0).size(), 3u);
    EXPECT_TRUE(near(pixelAt(front, 60, 80), {255, 0, 0}));
    EXPECT_TRUE(near(pixelAt(front, 180, 80), {0, 255, 0}));
    EXPECT_TRUE(near(pixelAt(turned, 60, 80), {0, 255, 0}));
    EXPECT_TRUE(near(pixelAt(turned, 180, 80), {255, 255, 0}));

    // Built again without changes: the previews are not made again.
    const auto stamp = fs::last_write_time(front);
    project.build();
    EXPECT_EQ(fs::last_write_time(front), stamp);

    // A new start view: a new preview, the old one removed.
    Json doc = *KvrService::read(project.dir.path());
    doc["panoramas"][0]["startview"] = Json::parse(R"({"yaw": -90, "pitch": 0, "fov": 75})");
    KvrService::write(project.dir.path(), doc);
    project.build();
    // The yaw -90 preview replaces the yaw 0 one, which is removed.
    EXPECT_FALSE(fs::exists(front));
    EXPECT_TRUE(near(pixelAt(project.dir / "previews/front.png-y-90.jpg", 60, 80), {0, 0, 255}));
    EXPECT_TRUE(near(pixelAt(project.dir / "previews/front.png-y-90.jpg", 180, 80), {255, 0, 0}));
}

TEST(TourBuildService, PinsCarryTheNameVisitorsSeeAndPanoramasTheirNorth)
{
    // hall.jpg has north -200 and a title, pier.jpg a blank title and yard.jpg north 0. The pins
    // try a padded name, a blank name, no name, an unknown destination and a name holding a
    // closing script tag.
    const Project project = Project::fromJson(Json::parse(R"({"panoramas": [
        {"panofile": "hall.jpg", "title": "Great Hall", "north": -200},
        {"panofile": "pier.jpg", "title": "  "},
        {"panofile": "yard.jpg", "title": "Yard", "north": 0}],
      "tourmap": {"image": "images/map.png", "anchor": "center", "hotspots": [
        {"image": "images/pin.png", "posX": 10, "posY": 20, "destpano": "hall.jpg", "name": "  Entrance  "},
        {"image": "images/pin.png", "posX": 30, "posY": 40, "destpano": "hall.jpg", "name": " "},
        {"image": "images/pin.png", "posX": 50, "posY": 60, "destpano": "pier.jpg"},
        {"image": "images/pin.png", "posX": 70, "posY": 80, "destpano": "gone.jpg"},
        {"image": "images/pin.png", "posX": 90, "posY": 90, "destpano": "", "name": "A </script> tag"}]},
      "settings": {"firstpanorama": "hall.jpg"}})"));
    // A pin's name is its own trimmed name, else its destination panorama's title, else that
    // panorama's file stem, else Pin and its position. So the blank-named pin shows Great Hall,
    // the pier pin shows pier, and the gone.jpg pin, fourth in the list, shows Pin 4.
    EXPECT_EQ(TourBuildService::generateTourMapJs(project.tourMap, project.panoramas),
              "window.__kivraTourMapCfg = "
              R"({"image":"images/map.png","scale":0.75,"centered":true,"pinWidth":5.0,"pins":[)"
              R"({"img":"images/pin.png","x":10.0,"y":20.0,"dest":"hall.jpg","name":"Entrance"},)"
              R"({"img":"images/pin.png","x":30.0,"y":40.0,"dest":"hall.jpg","name":"Great Hall"},)"
              R"({"img":"images/pin.png","x":50.0,"y":60.0,"dest":"pier.jpg","name":"pier"},)"
              R"({"img":"images/pin.png","x":70.0,"y":80.0,"dest":"gone.jpg","name":"Pin 4"},)"
              R"({"img":"images/pin.png","x":90.0,"y":90.0,"dest":"","name":"A \u003c/script> tag"}]})"
              ";\n");
    // North -200 is shown as 160.0 and 0 as 0.0, a panorama without north gets no member, and
    // pier.jpg's blank title falls back to pier.
    EXPECT_EQ(TourBuildService::generateTourDataJs(project, {}),
              R"(window.__kivraTourData = {"main":"hall.jpg","panoramas":[)"
              R"({"file":"hall.jpg","title":"Great Hall","hotspots":[],"north":160.0},)"
              R"({"file":"pier.jpg","title":"pier","hotspots":[]},)"
              R"({"file":"yard.jpg","title":"Yard","hotspots":[],"north":0.0}],)"
              R"("autorotate":{"speed":0.0,"idle":5.0},"hotspotlabels":"hover"};)"
              "\n");
}
