/*
 * Checks how photo metadata is read and used: GPano XMP tags and the EXIF orientation are read
 * from JPEGs made by the fixtures and tagged with exiftool, and damaged or unreadable files give
 * nothing that would move pixels. Values that are not numbers are dropped, a crop's placement is
 * checked against the photo's real size, and pose and first-view tags become a north and a start
 * view measured from the panorama's centre. The last test goes through KvrService and
 * PhotoViewService to show that these tags fill in north and startview only where the project file
 * has none.
 */
#include "core/project/photo_metadata.h"

#include "core/project/kvr_service.h"

#include "photo_fixtures.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kivra;
using kivra::test::TempDir;

namespace {

// The temporary stream is closed at the end of the statement, so the file is complete before any
// later line reads it; binary mode writes the bytes unchanged.
void writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// istreambuf_iterator does not skip whitespace, so every byte, zero bytes included, ends up in the
// string.
std::string fileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An XMP packet with GPano members written as given (text, not checked by exiftool).
std::string gpanoPacket(const std::string& members)
{
    // The packet is built as text so the test can place values that exiftool would refuse or
    // rewrite if they were given as tag arguments; `members` goes inside the single Description
    // that declares the GPano prefix.
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:GPano='http://ns.google.com/photos/1.0/panorama/'>" +
           members + "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
}

} // namespace

TEST(PhotoMetadata, ReadsWhatTheCameraWrote)
{
    TempDir dir;
    const auto photo = dir / "sphere.jpg";
    kivra::test::makeJpeg(photo, 64, 24, 200, 40, 40);
    // cropTags makes the full height half the full width, so this gives a full panorama of 128 ×
    // 64 with the 64 × 24 photo at (16, 4).
    auto tags = kivra::test::cropTags(64, 24, 16, 4, 128);
    // In exiftool the trailing # writes Orientation as its plain number rather than as a printed
    // name.
    tags.insert(tags.end(), {"-XMP-GPano:PoseHeadingDegrees=112.5", "-XMP-GPano:InitialViewHeadingDegrees=200",
                             "-XMP-GPano:InitialViewPitchDegrees=-12", "-XMP-GPano:InitialHorizontalFOVDegrees=90",
                             "-EXIF:Orientation#=6"});
    kivra::test::writeTags(photo, tags);

    const auto m = PhotoMetadataReader::read(photo);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->projectionType, "equirectangular");
    EXPECT_EQ(m->fullPanoWidth, 128);
    EXPECT_EQ(m->fullPanoHeight, 64);
    EXPECT_EQ(m->croppedAreaWidth, 64);
    EXPECT_EQ(m->croppedAreaHeight, 24);
    EXPECT_EQ(m->croppedAreaLeft, 16);
    EXPECT_EQ(m->croppedAreaTop, 4);
    // 112.5 is exactly representable as a double, so exact equality is a fair check here.
    EXPECT_EQ(m->poseHeading, 112.5);
    EXPECT_EQ(m->initialViewHeading, 200);
    EXPECT_EQ(m->initialViewPitch, -12);
    EXPECT_EQ(m->initialHorizontalFov, 90);
    EXPECT_EQ(m->orientation, 6);
}

// A photo with no tags still reads as a metadata object; read is not expected to return nullopt
// for it.
TEST(PhotoMetadata, PhotosWithoutMetadataOrDamagedAreReadAsHavingNone)
{
    TempDir dir;
    const auto plain = dir / "plain.jpg";
    kivra::test::makeJpeg(plain, 32, 16, 10, 20, 30);
    const auto plainMeta = PhotoMetadataReader::read(plain);
    ASSERT_TRUE(plainMeta.has_value());
    // The picture library writes "as stored" (1); nothing else is said.
    EXPECT_TRUE(plainMeta->orientation.value_or(1) == 1);
    PhotoMetadata rest = *plainMeta;
    rest.orientation.reset();
    // Clearing orientation and comparing with a default-built PhotoMetadata proves that every
    // other field came back empty in a single check.
    EXPECT_TRUE(rest == PhotoMetadata{});

    // A tagged photo cut short in the middle of its metadata, a file of noise
    // with a JPEG start, an empty file, text, a folder and a missing file.
    const auto tagged = dir / "tagged.jpg";
    kivra::test::makeJpeg(tagged, 32, 16, 10, 20, 30);
    kivra::test::writeTags(tagged, kivra::test::cropTags(32, 16, 0, 0, 64));
    const std::string bytes = fileBytes(tagged);
    const std::size_t xmpAt = bytes.find("GPano");
    ASSERT_NE(xmpAt, std::string::npos);
    // Keeping 20 bytes past the first "GPano" ends the file in the middle of the XMP packet.
    writeFile(dir / "cut.jpg", bytes.substr(0, xmpAt + 20));
    std::string noise = "\xFF\xD8\xFF\xE1\xFF\xFF";
    // (i * 7919) % 251 gives a fixed byte pattern from 0 to 250, for example 0, 138 and 25 for i =
    // 0, 1 and 2, so the file is the same on every run.
    for (int i = 0; i < 4000; ++i)
        noise += static_cast<char>((i * 7919) % 251);
    writeFile(dir / "noise.jpg", noise);
    writeFile(dir / "empty.jpg", "");
    writeFile(dir / "text.jpg", "not a photo at all\n");
    // A folder given a .jpg name checks that read copes with a path that is not a file.
    std::filesystem::create_directories(dir / "folder.jpg");

    // missing.jpg is never created, so one path does not exist at all.
    for (const char* name : {"cut.jpg", "noise.jpg", "empty.jpg", "text.jpg", "folder.jpg", "missing.jpg"}) {
        SCOPED_TRACE(name);
        const auto m = PhotoMetadataReader::read(dir / name);
        // Either answer from read is accepted; the only rule is that fit, given the 32 × 16 size
        // the photos had, never yields a placement from such a file.
        if (m) { // what could be read of it, but nothing of a crop that would move its pixels
            EXPECT_FALSE(PhotoMetadataReader::fit(*m, 32, 16, name).placement.has_value());
        }
    }
}

TEST(PhotoMetadata, ValuesThatAreNotNumbersAreLeftOut)
{
    TempDir dir;
    const auto photo = dir / "odd.jpg";
    kivra::test::makeJpeg(photo, 32, 16, 10, 20, 30);
    const auto packet = dir / "odd.xmp";
    writeFile(packet, gpanoPacket("<GPano:PoseHeadingDegrees>north-ish</GPano:PoseHeadingDegrees>"
                                  "<GPano:InitialViewPitchDegrees>1e999</GPano:InitialViewPitchDegrees>"
                                  "<GPano:FullPanoWidthPixels>64.5</GPano:FullPanoWidthPixels>"
                                  "<GPano:FullPanoHeightPixels> 32 </GPano:FullPanoHeightPixels>"
                                  "<GPano:InitialViewHeadingDegrees>+45</GPano:InitialViewHeadingDegrees>"));
    // "-XMP<=file" makes exiftool copy the whole XMP packet from the file, so the odd values reach
    // the photo as written.
    kivra::test::writeTags(photo, {"-XMP<=" + packet.string()});

    const auto m = PhotoMetadataReader::read(photo);
    ASSERT_TRUE(m.has_value());
    // "north-ish" is not a number, 1e999 overflows a double and 64.5 is not a whole pixel count,
    // so these three fields stay empty.
    EXPECT_EQ(m->poseHeading, std::nullopt);
    EXPECT_EQ(m->initialViewPitch, std::nullopt);
    EXPECT_EQ(m->fullPanoWidth, std::nullopt);
    // Surrounding spaces and a leading plus sign are still read as numbers.
    EXPECT_EQ(m->fullPanoHeight, 32);
    EXPECT_EQ(m->initialViewHeading, 45);
}

TEST(PhotoMetadata, PartialPanoramaPlacementIsCheckedAgainstThePhoto)
{
    // Builds equirectangular metadata with all six crop fields set; each case below then changes
    // one thing.
    auto crop = [](std::int64_t fw, std::int64_t fh, std::int64_t cw, std::int64_t ch, std::int64_t l, std::int64_t t) {
        PhotoMetadata m;
        m.projectionType = "equirectangular";
        m.fullPanoWidth = fw;
        m.fullPanoHeight = fh;
        m.croppedAreaWidth = cw;
        m.croppedAreaHeight = ch;
        m.croppedAreaLeft = l;
        m.croppedAreaTop = t;
        return m;
    };
    struct Case {
        const char* what;
        PhotoMetadata metadata;
        std::int64_t width, height;
        std::optional<PanoramaPlacement> placement;
        const char* warningHas;  // nullptr: no warning
    };
    PhotoMetadata cylindrical = crop(4000, 2000, 3000, 1000, 500, 500);
    cylindrical.projectionType = "cylindrical";
    PhotoMetadata noFull;
    noFull.croppedAreaLeft = 10;
    // The photo fits when left + width ≤ full width and top + height ≤ full height, with neither
    // offset negative: 500 + 3000 ≤ 4000 and 400 + 1000 ≤ 2000 place it, 1001 + 3000 = 4001 does
    // not, and 1000 + 1000 = 2000 exactly touching the bottom is allowed. A crop covering the
    // whole panorama gets no placement and no warning, since there is nothing to move.
    const Case cases[] = {
        {"no metadata", PhotoMetadata{}, 4000, 2000, std::nullopt, nullptr},
        {"partial", crop(4000, 2000, 3000, 1000, 500, 400), 3000, 1000, PanoramaPlacement{4000, 2000, 500, 400}, nullptr},
        {"full", crop(4000, 2000, 4000, 2000, 0, 0), 4000, 2000, std::nullopt, nullptr},
        {"touches the edges", crop(4000, 2000, 4000, 1000, 0, 1000), 4000, 1000, PanoramaPlacement{4000, 2000, 0, 1000}, nullptr},
        {"pixels not the photo's", crop(4000, 2000, 3000, 1000, 0, 0), 4000, 2000, std::nullopt, "3000 × 1000 but it has 4000 × 2000"},
        {"full not 2:1", crop(4000, 3000, 3000, 1000, 0, 0), 3000, 1000, std::nullopt, "not twice as wide"},
        {"outside to the right", crop(4000, 2000, 3000, 1000, 1001, 0), 3000, 1000, std::nullopt, "outside"},
        {"outside below", crop(4000, 2000, 3000, 1000, 0, 1001), 3000, 1000, std::nullopt, "outside"},
        {"negative place", crop(4000, 2000, 3000, 1000, -1, 0), 3000, 1000, std::nullopt, "outside"},
        {"too wide to pad", crop(80000, 40000, 3000, 1000, 0, 0), 3000, 1000, std::nullopt, "at most 32768"},
        {"not equirectangular", cylindrical, 3000, 1000, std::nullopt, "cylindrical"},
        {"crop without full", noFull, 3000, 1000, std::nullopt, "not from what full panorama"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file name passed in is expected at the start of any warning, followed by ": ".
        const PanoramaFit fit = PhotoMetadataReader::fit(c.metadata, c.width, c.height, "hall.jpg");
        // Comparing optionals checks the absent cases and the placement's four values together.
        EXPECT_EQ(fit.placement, c.placement);
        if (c.warningHas) {
            EXPECT_NE(fit.warning.find("hall.jpg: "), std::string::npos) << fit.warning;
            EXPECT_NE(fit.warning.find(c.warningHas), std::string::npos) << fit.warning;
        } else {
            EXPECT_EQ(fit.warning, "");
        }
    }
}

TEST(PhotoMetadata, NorthAndStartViewInThePanoramasOwnFrame)
{
    struct Case {
        std::optional<double> pose, heading, pitch, hfov;
        std::optional<double> north;
        std::optional<StartView> view;
    };
    // North is the pose heading negated, brought into -180..180 with 180 kept as 180, and rounded
    // to one decimal: 90 gives -90, 359.96 gives 0.04 and so 0, and -30.25 gives 30.25, shown as
    // 30.3. The start heading is the first-view heading minus the pose heading (225 - 90 = 135),
    // and pitch is capped at 90. The field of view is not copied: 90 becomes 53.1, 300 becomes
    // maxFov and 20 becomes minFov, and a missing one becomes defaultFov.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        // The centre faces east: north lies a quarter turn to the left.
        {90, std::nullopt, std::nullopt, std::nullopt, -90, std::nullopt},
        {0, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt},
        {180, std::nullopt, std::nullopt, std::nullopt, 180, std::nullopt},
        {359.96, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt},
        {-30.25, std::nullopt, std::nullopt, std::nullopt, 30.3, std::nullopt},
        // Looking south-west from a photo whose centre faces east: 135° to the right.
        {90, 225, -10, 90, -90, StartView{135, -10, 53.1}},
        // No pose heading: the heading is from the photo's centre.
        {std::nullopt, -40, std::nullopt, std::nullopt, std::nullopt, StartView{-40, 0, StartView::defaultFov}},
        // A wide first view is kept within what the tour allows.
        {std::nullopt, std::nullopt, 95, 300, std::nullopt, StartView{0, 90, StartView::maxFov}},
        {std::nullopt, std::nullopt, std::nullopt, 20, std::nullopt, StartView{0, 0, StartView::minFov}},
    };
    for (const Case& c : cases) {
        PhotoMetadata m;
        m.poseHeading = c.pose;
        m.initialViewHeading = c.heading;
        m.initialViewPitch = c.pitch;
        m.initialHorizontalFov = c.hfov;
        // value_or(-1) only prints something for absent values in the trace; it plays no part in
        // the check.
        SCOPED_TRACE(testing::Message() << "pose " << c.pose.value_or(-1) << " heading " << c.heading.value_or(-1));
        EXPECT_EQ(PhotoMetadataReader::north(m), c.north);
        EXPECT_EQ(PhotoMetadataReader::startView(m), c.view);
    }
}

TEST(PhotoViewService, TakesNorthAndStartViewFromThePhotoNeverOverTheUsers)
{
    TempDir dir;
    const auto panoramas = dir / "panoramas";
    std::filesystem::create_directories(panoramas);
    const std::vector<std::string> viewTags = {"-XMP-GPano:PoseHeadingDegrees=90",
                                               "-XMP-GPano:InitialViewHeadingDegrees=180",
                                               "-XMP-GPano:InitialViewPitchDegrees=10"};
    for (const char* name : {"tagged.jpg", "mine.jpg", "plain.jpg"})
        kivra::test::makeJpeg(panoramas / name, 64, 32, 90, 90, 90);
    kivra::test::writeTags(panoramas / "tagged.jpg", viewTags);
    kivra::test::writeTags(panoramas / "mine.jpg", viewTags);
    // Panoramas are added in this order, so index 0 is tagged, 1 is mine and 2 is plain in the
    // document read below.
    for (const char* name : {"tagged.jpg", "mine.jpg", "plain.jpg"})
        KvrService::addPanorama(dir.path(), name);
    // Mine gets a start view and, just below, a north set by hand, so its photo tags must not
    // replace either of them.
    KvrService::setStartView(dir.path(), "mine.jpg", StartView{12, 3, 60});
    {
        // A north the user set, written as the editor writes it.
        Json document = *KvrService::read(dir.path());
        // North is written as a double, 45.0, which is what the comparison at the end expects.
        document["panoramas"][1]["north"] = 45.0;
        KvrService::write(dir.path(), document);
    }

    EXPECT_TRUE(PhotoViewService::takeViewFromPhoto(dir.path(), "tagged.jpg"));
    // The file is captured after tagged.jpg has changed it, so any later change would come from
    // one of the three calls that must return false.
    const std::string mineBefore = kivra::test::readText(dir / "KVRProject.kvr");
    EXPECT_FALSE(PhotoViewService::takeViewFromPhoto(dir.path(), "mine.jpg"));
    EXPECT_FALSE(PhotoViewService::takeViewFromPhoto(dir.path(), "plain.jpg"));
    EXPECT_FALSE(PhotoViewService::takeViewFromPhoto(dir.path(), "not-listed.jpg"));
    // A byte-for-byte match shows that the refused calls wrote nothing at all, not even an
    // unchanged document.
    EXPECT_EQ(kivra::test::readText(dir / "KVRProject.kvr"), mineBefore);

    const Json document = *KvrService::read(dir.path());
    const Json& tagged = document["panoramas"][0];
    EXPECT_EQ(tagged["north"], Json(-90.0));
    // Heading 180 minus pose 90 gives 90; pitch 10 is kept, and with no field-of-view tag the
    // default is used.
    EXPECT_EQ(tagged["startview"], (StartView{90, 10, StartView::defaultFov}.toJson()));
    const Json& mine = document["panoramas"][1];
    EXPECT_EQ(mine["north"], Json(45.0));
    EXPECT_EQ(mine["startview"], (StartView{12, 3, 60}.toJson()));
    const Json& plain = document["panoramas"][2];
    EXPECT_FALSE(plain.contains("north"));
    EXPECT_FALSE(plain.contains("startview"));
}
