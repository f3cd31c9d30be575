// What visitors see: links the tour opens, start views, titles and viewing
// settings, and the store operations that change them.
#include "core/models/tour_view.h"
#include "core/project/kvr_service.h"
#include "core/models/panorama_math.h"
#include "core/util/error.h"
#include "core/util/link.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivra;
using kivra::test::TempDir;

namespace {

using Kind = LinkCheck::Kind;

// Turns a kind into text so a mismatch prints a readable name. "?" is returned only for a value
// outside the listed enumerators.
std::string kindName(Kind kind)
{
    switch (kind) {
    case Kind::empty: return "empty";
    case Kind::web: return "web";
    case Kind::mail: return "mail";
    case Kind::phone: return "phone";
    case Kind::other: return "other";
    case Kind::relative: return "relative";
    case Kind::refused: return "refused";
    }
    return "?";
}

} // namespace

TEST(Links, NormalisedOrRefused)
{
    struct Case {
        const char* typed;
        Kind kind;
        const char* url; // what the tour opens ("" when refused or empty)
    };
    const Case cases[] = {
        // Sites typed the usual way reach the site.
        {"www.example.org/menu", Kind::web, "https://www.example.org/menu"},
        {"example.org", Kind::web, "https://example.org"},
        {"  example.org/a?b=1#c  ", Kind::web, "https://example.org/a?b=1#c"},
        {"shop.example.co.uk", Kind::web, "https://shop.example.co.uk"},
        {"example.org:8080/x", Kind::web, "https://example.org:8080/x"},
        {"localhost:3000", Kind::web, "https://localhost:3000"},
        {"192.168.1.20/panel", Kind::web, "https://192.168.1.20/panel"},
        {"//cdn.example.org/a.pdf", Kind::web, "https://cdn.example.org/a.pdf"},
        {"bücher.de", Kind::web, "https://bücher.de"},
        {"www.brochure.pdf", Kind::web, "https://www.brochure.pdf"},
        // Kept as typed.
        {"http://example.org", Kind::web, "http://example.org"},
        {"HTTPS://Example.org/X", Kind::web, "HTTPS://Example.org/X"},
        {"mailto:info@example.org", Kind::mail, "mailto:info@example.org"},
        {"tel:+49 30 123456", Kind::phone, "tel:+49 30 123456"},
        {"sms:+4930123", Kind::other, "sms:+4930123"},
        // Files of the project stay relative.
        {"pdf/brochure.pdf", Kind::relative, "pdf/brochure.pdf"},
        {"images/plan.png", Kind::relative, "images/plan.png"},
        {"brochure.pdf", Kind::relative, "brochure.pdf"},
        {"./docs/a b.html", Kind::relative, "./docs/a b.html"},
        {"../other/index.html", Kind::relative, "../other/index.html"},
        {"/index.html", Kind::relative, "/index.html"},
        {"menu", Kind::relative, "menu"},
        {"#pano=hall.jpg", Kind::relative, "#pano=hall.jpg"},
        // Refused: they run code or read the visitor's files, in any spelling a browser accepts.
        {"javascript:alert(1)", Kind::refused, ""},
        {"JavaScript:alert(1)", Kind::refused, ""},
        {"  javascript:alert(1)", Kind::refused, ""},
        {"java\tscript:alert(1)", Kind::refused, ""},
        {"jav\nascript:alert(1)", Kind::refused, ""},
        {"\x01javascript:alert(1)", Kind::refused, ""},
        {"vbscript:msgbox(1)", Kind::refused, ""},
        {"data:text/html,<script>alert(1)</script>", Kind::refused, ""},
        {"DATA:text/html;base64,PHNjcmlwdD4=", Kind::refused, ""},
        {"file:///etc/passwd", Kind::refused, ""},
        // Nothing.
        {"", Kind::empty, ""},
        {" \t\n ", Kind::empty, ""},
    };
    // For every case the refused flag and a non-empty message go together, so empty input gives no
    // message and only refused kinds carry one.
    for (const auto& c : cases) {
        const LinkCheck check = checkLink(c.typed);
        EXPECT_EQ(kindName(check.kind), kindName(c.kind)) << c.typed;
        EXPECT_EQ(check.url, c.url) << c.typed;
        EXPECT_EQ(check.refused(), !check.message.empty()) << c.typed;
    }
    // The refusal text names the scheme in quotes and says what to enter instead. The file: check
    // only asks that "file:" be quoted.
    EXPECT_EQ(checkLink("javascript:x").message,
              "Links starting with \"javascript:\" are not allowed: they run code in the visitor's browser. "
              "Enter a web address (https://...), a mailto: or tel: link, or a file of the project.");
    EXPECT_NE(checkLink("file:///x").message.find("\"file:\""), std::string::npos);
}

// normalised wraps yaw into the range above -180 up to 180 and rounds to one decimal. For example,
// 190 becomes -170, -180 becomes 180, and -725.25 plus 720 gives -5.25, which rounds to -5.3.
// Pitch is clamped to -90..90 and fov to 30..100, so 95 becomes 90 and 10 becomes 30. A non-finite
// value takes its default (0, 0, 75) rather than a clamp bound, as the INFINITY pitch shows.
TEST(StartView, NormalisedReadAndWritten)
{
    struct Case {
        StartView in;
        StartView out;
    };
    const Case cases[] = {
        {{10, 5, 75}, {10, 5, 75}},
        {{190, 0, 75}, {-170, 0, 75}},
        {{-180, 0, 75}, {180, 0, 75}},
        {{540, 0, 75}, {180, 0, 75}},
        {{-725.25, 0, 75}, {-5.3, 0, 75}},
        {{12.34, 95, 10}, {12.3, 90, 30}},
        {{0, -120, 150}, {0, -90, 100}},
        {{NAN, INFINITY, NAN}, {0, 0, 75}},
    };
    for (const auto& c : cases) {
        const StartView v = c.in.normalised();
        EXPECT_DOUBLE_EQ(v.yaw, c.out.yaw) << c.in.yaw;
        EXPECT_DOUBLE_EQ(v.pitch, c.out.pitch) << c.in.pitch;
        EXPECT_DOUBLE_EQ(v.fov, c.out.fov) << c.in.fov;
    }
    // -0.01 and -0.04 round to zero and are written as 0.0, with no minus sign.
    EXPECT_EQ((StartView{-0.01, -0.04, 60}).toJson().dump(), R"({"yaw":0.0,"pitch":0.0,"fov":60.0})");

    // Reading: absent is nothing, missing members take defaults, wrong kinds name the file.
    EXPECT_FALSE(StartView::fromPanorama(Json::parse(R"({"panofile": "a.jpg"})")));
    // An absent or null startview gives no view. A partial one fills pitch 0 and fov 75, and
    // unknown members such as "x" are ignored. An array, or a yaw given as text, throws.
    EXPECT_FALSE(StartView::fromPanorama(Json::parse(R"({"startview": null})")));
    EXPECT_EQ(*StartView::fromPanorama(Json::parse(R"({"startview": {"yaw": 30}})")), (StartView{30, 0, 75}));
    EXPECT_EQ(*StartView::fromPanorama(Json::parse(R"({"startview": {"yaw": 30, "pitch": -10, "fov": 50, "x": 1}})")),
              (StartView{30, -10, 50}));
    EXPECT_THROW(StartView::fromPanorama(Json::parse(R"({"startview": [1, 2]})")), Error);
    EXPECT_THROW(StartView::fromPanorama(Json::parse(R"({"startview": {"yaw": "30"}})")), Error);

    // Same frame as hotspot positions: a start view at a hotspot's yaw and pitch faces it.
    const Vec3 hotspot = PanoramaMath::positionForDirection(PanoramaMath::directionFromYawPitch(0.7, -0.2));
    const YawPitch yp = PanoramaMath::yawPitchFromDirection(hotspot);
    EXPECT_NEAR(yp.yaw, 0.7, 1e-12);
    EXPECT_NEAR(yp.pitch, -0.2, 1e-12);
}

// A non-blank title wins; otherwise the file name without its last extension is used. So
// "hall.v2.jpeg" gives "hall.v2", while ".hidden" and "noext" stay whole. A title that is not text
// throws.
TEST(PanoramaTitle, TitleOrFileStem)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"({"panofile": "hall.jpg", "title": "The Hall"})", "The Hall"},
        {R"({"panofile": "hall.jpg", "title": "  "})", "hall"},
        {R"({"panofile": "hall.jpg", "title": null})", "hall"},
        {R"({"panofile": "hall.v2.jpeg"})", "hall.v2"},
        {R"({"panofile": ".hidden"})", ".hidden"},
        {R"({"panofile": "noext"})", "noext"},
    };
    for (auto [entry, title] : cases)
        EXPECT_EQ(panoramaTitle(Json::parse(entry)), title) << entry;
    EXPECT_THROW(panoramaTitle(Json::parse(R"({"panofile": "a.jpg", "title": 3})")), Error);
}

// Missing members give speed 0, idle 5 and labels on hover. Speed is capped at 360 and idle raised
// to at least 0. An unknown label word falls back to hover, but a member of the wrong kind throws.
TEST(TourViewSettings, ReadWithDefaultsAndWrittenBack)
{
    const TourViewSettings none = TourViewSettings::fromSettings(Json::object());
    EXPECT_EQ(none.autorotateSpeed, 0);
    EXPECT_EQ(none.autorotateIdle, 5);
    EXPECT_EQ(none.hotspotLabels, TourViewSettings::Labels::hover);

    const auto s = TourViewSettings::fromSettings(
        Json::parse(R"({"autorotate": {"speed": 4, "idle": 2.5}, "hotspotlabels": "always"})"));
    EXPECT_EQ(s.autorotateSpeed, 4);
    EXPECT_EQ(s.autorotateIdle, 2.5);
    EXPECT_EQ(s.hotspotLabels, TourViewSettings::Labels::always);
    const auto clamped = TourViewSettings::fromSettings(
        Json::parse(R"({"autorotate": {"speed": 9000, "idle": -3}, "hotspotlabels": "sometimes"})"));
    EXPECT_EQ(clamped.autorotateSpeed, 360);
    EXPECT_EQ(clamped.autorotateIdle, 0);
    EXPECT_EQ(clamped.hotspotLabels, TourViewSettings::Labels::hover);
    EXPECT_THROW(TourViewSettings::fromSettings(Json::parse(R"({"autorotate": 3})")), Error);
    EXPECT_THROW(TourViewSettings::fromSettings(Json::parse(R"({"hotspotlabels": true})")), Error);

    // Written into the settings object: other members and their places stay.
    Json settings = Json::parse(R"({"description": "d", "hotspotlabels": "hover", "mine": 1})");
    // applyTo updates "hotspotlabels" where it stands and appends "autorotate" at the end, with
    // its numbers written as doubles; "description" and "mine" keep their places.
    TourViewSettings{3, 4, TourViewSettings::Labels::always}.applyTo(settings);
    EXPECT_EQ(settings.dump(),
              R"({"description":"d","hotspotlabels":"always","mine":1,"autorotate":{"speed":3.0,"idle":4.0}})");
    // A speed of 0 removes "autorotate" entirely, and the idle of 4 goes with it.
    TourViewSettings{0, 4, TourViewSettings::Labels::hover}.applyTo(settings);
    EXPECT_EQ(settings.dump(), R"({"description":"d","hotspotlabels":"hover","mine":1})");
}

// Each store call returns true when it changed the file and false otherwise. With no project file,
// all of them return false and none creates a file.
TEST(KvrTourView, StartViewTitleAndSettingsOperations)
{
    TempDir dir;
    // No project file: nothing is created.
    EXPECT_FALSE(KvrService::setStartView(dir.path(), "a.jpg", StartView{1, 2, 60}));
    EXPECT_FALSE(KvrService::setPanoramaTitle(dir.path(), "a.jpg", "A"));
    EXPECT_FALSE(KvrService::setViewSettings(dir.path(), {}));
    EXPECT_FALSE(std::filesystem::exists(KvrService::pathFor(dir.path())));

    // The "junk" element is not a panorama object. It must survive untouched and still count in
    // the array's indexes.
    KvrService::write(dir.path(), Json::parse(R"({"title": "t", "panoramas": [
        {"panofile": "a.jpg", "hotspots": [], "extra": true}, "junk", {"panofile": "b.jpg", "hotspots": []}],
        "settings": {"firstpanorama": "a.jpg"}, "unknown": {"kept": 1}})"));
    const std::string before = test::readText(KvrService::pathFor(dir.path()));

    // Unlisted panorama, clearing what is not set, a blank title that is not set: file untouched.
    EXPECT_FALSE(KvrService::setStartView(dir.path(), "c.jpg", StartView{}));
    EXPECT_FALSE(KvrService::setStartView(dir.path(), "a.jpg", std::nullopt));
    EXPECT_FALSE(KvrService::setPanoramaTitle(dir.path(), "a.jpg", "  "));
    EXPECT_EQ(test::readText(KvrService::pathFor(dir.path())), before);

    // 370.04 wraps to 10.04 and is written as 10.0, and pitch 12.26 becomes 12.3. The title is
    // trimmed but keeps & and quotes as plain text.
    EXPECT_TRUE(KvrService::setStartView(dir.path(), "a.jpg", StartView{370.04, 12.26, 55}));
    EXPECT_TRUE(KvrService::setPanoramaTitle(dir.path(), "b.jpg", "  Kitchen & \"Dining\"  "));
    EXPECT_TRUE(KvrService::setViewSettings(dir.path(), {6, 3, TourViewSettings::Labels::always}));
    Json doc = *KvrService::read(dir.path());
    // New members are appended: startview after the unknown "extra", and in settings autorotate
    // and hotspotlabels after firstpanorama. "b.jpg" sits at index 2 because "junk" keeps index 1.
    EXPECT_EQ(doc["panoramas"][0].dump(),
              R"({"panofile":"a.jpg","hotspots":[],"extra":true,"startview":{"yaw":10.0,"pitch":12.3,"fov":55.0}})");
    EXPECT_EQ(doc["panoramas"][1], "junk");
    EXPECT_EQ(doc["panoramas"][2]["title"], "Kitchen & \"Dining\"");
    EXPECT_EQ(doc["settings"].dump(),
              R"({"firstpanorama":"a.jpg","autorotate":{"speed":6.0,"idle":3.0},"hotspotlabels":"always"})");
    EXPECT_EQ(doc["unknown"]["kept"], 1);

    // Clearing.
    EXPECT_TRUE(KvrService::setStartView(dir.path(), "a.jpg", std::nullopt));
    EXPECT_TRUE(KvrService::setPanoramaTitle(dir.path(), "b.jpg", ""));
    doc = *KvrService::read(dir.path());
    EXPECT_FALSE(doc["panoramas"][0].contains("startview"));
    EXPECT_FALSE(doc["panoramas"][2].contains("title"));
}

// Each entry is read two ways, by Panorama::fromJson and by ProjectFile::projectOf on a whole
// document, and both must give the same north. North is normalised like yaw: 370.04 becomes 10.0,
// -180 becomes 180 and -90.26 becomes -90.3. The 1e300 case is checked against normalisedNorth
// itself rather than a fixed number. toJson writes "north" only when it is set, and reading the
// written JSON gives an equal panorama.
TEST(PanoramaNorth, NormalisedReadWrittenOnlyWhenSetAndReadAlikeOnBothPaths)
{
    const struct {
        const char* entry;
        std::optional<double> north;
    } cases[] = {
        {R"({"panofile": "a.jpg"})", std::nullopt},
        {R"({"panofile": "a.jpg", "north": null})", std::nullopt},
        {R"({"panofile": "a.jpg", "north": 0})", 0.0},
        {R"({"panofile": "a.jpg", "north": 90})", 90.0},
        {R"({"panofile": "a.jpg", "north": 370.04})", 10.0},
        {R"({"panofile": "a.jpg", "north": -180})", 180.0},
        {R"({"panofile": "a.jpg", "north": -90.26})", -90.3},
        {R"({"panofile": "a.jpg", "north": 1e300})", Panorama::normalisedNorth(1e300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const Json entry = Json::parse(c.entry);
        const Panorama panorama = Panorama::fromJson(entry);
        EXPECT_EQ(panorama.north, c.north);
        const std::string document = std::string(R"({"panoramas": [)") + c.entry + "]}";
        const Project quick = ProjectFile::projectOf(document);
        ASSERT_EQ(quick.panoramas.size(), 1u);
        EXPECT_EQ(quick.panoramas[0].north, c.north);
        const Json written = panorama.toJson();
        EXPECT_EQ(written.contains("north"), c.north.has_value());
        if (c.north)
            EXPECT_EQ(written["north"].get<double>(), *c.north);
        EXPECT_EQ(Panorama::fromJson(written), panorama);
    }
    // A north of the wrong kind: an error when read strictly, absent when read leniently.
    const Json wrong = Json::parse(R"({"panofile": "a.jpg", "north": "N", "title": "Hall"})");
    EXPECT_THROW(Panorama::fromJson(wrong), Error);
    const Panorama lenient = Panorama::fromJson(wrong, "KVRProject.kvr", ProjectReading::lenient);
    EXPECT_EQ(lenient.north, std::nullopt);
    EXPECT_EQ(lenient.title, "Hall");

    Panorama hall;
    hall.file = "hall.jpg";
    // copyWith normalises too: -190 becomes 170, written after panofile and hotspots. An empty
    // optional clears north, while leaving the field out keeps 170.
    const Panorama turned = hall.copyWith({.north = std::optional(-190.0)});
    EXPECT_EQ(turned.north, 170.0);
    EXPECT_EQ(turned.toJson().dump(), R"({"panofile":"hall.jpg","hotspots":[],"north":170.0})");
    EXPECT_EQ(turned.copyWith({.north = std::optional<double>()}).north, std::nullopt);
    EXPECT_EQ(turned.copyWith({}).north, 170.0);
}

// setNorth reports whether it changed the file. It returns false with no project file (and creates
// none), for an unlisted panorama, and for clearing an absent north.
TEST(KvrTourView, SetNorthIsOneWriteKeepingEverythingElse)
{
    TempDir dir;
    EXPECT_FALSE(KvrService::setNorth(dir.path(), "a.jpg", 10.0));
    EXPECT_FALSE(std::filesystem::exists(KvrService::pathFor(dir.path())));

    KvrService::write(dir.path(), Json::parse(R"({"title": "t", "panoramas": [
        {"panofile": "a.jpg", "hotspots": [], "extra": true, "startview": {"yaw": 5, "pitch": 0, "fov": 75}},
        {"panofile": "b.jpg", "hotspots": []}], "unknown": {"kept": 1}})"));
    const std::string before = test::readText(KvrService::pathFor(dir.path()));
    EXPECT_FALSE(KvrService::setNorth(dir.path(), "c.jpg", 10.0));
    EXPECT_FALSE(KvrService::setNorth(dir.path(), "a.jpg", std::nullopt));
    EXPECT_EQ(test::readText(KvrService::pathFor(dir.path())), before);

    // -200.04 plus 360 is 159.96, which rounds to 160.0 and is appended after startview. The
    // existing startview keeps its whole numbers (5, not 5.0), so the entry is not rewritten
    // through the record. load then reads the same north back, and b.jpg stays without one.
    EXPECT_TRUE(KvrService::setNorth(dir.path(), "a.jpg", -200.04));
    Json doc = *KvrService::read(dir.path());
    EXPECT_EQ(doc["panoramas"][0].dump(),
              R"({"panofile":"a.jpg","hotspots":[],"extra":true,"startview":{"yaw":5,"pitch":0,"fov":75},"north":160.0})");
    EXPECT_EQ(doc["unknown"]["kept"], 1);
    EXPECT_EQ(KvrService::load(dir.path())->panorama("a.jpg")->north, 160.0);
    EXPECT_EQ(KvrService::load(dir.path())->panorama("b.jpg")->north, std::nullopt);
    const std::string set = test::readText(KvrService::pathFor(dir.path()));
    // Setting the north the panorama already has returns false and leaves the text as it was.
    EXPECT_FALSE(KvrService::setNorth(dir.path(), "a.jpg", 160.0)); // the same north: nothing to write
    EXPECT_EQ(test::readText(KvrService::pathFor(dir.path())), set);

    // Clearing removes the member, bringing the file back to exactly its text before the first
    // set.
    EXPECT_TRUE(KvrService::setNorth(dir.path(), "a.jpg", std::nullopt));
    EXPECT_EQ(test::readText(KvrService::pathFor(dir.path())), before);
}
