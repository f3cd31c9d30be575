// Media files told by their content: the first bytes each kind accepts and
// refuses, the pixel size of pictures, the 2:1 rule of panoramas, and the
// template's hotspot icons kept apart from the user's pictures.
#include "core/project/media_content.h"
#include "core/project/project_creator.h"
#include "core/project/project_media_service.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <set>
#include <string>
#include <vector>

using namespace kivra;
using kivra::test::TempDir;
namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;

// Gives each kind a readable label for failure messages, taken from the project sub-folder of that
// kind.
std::string kindName(MediaKind kind)
{
    return std::string(ProjectMediaService::subFolderFor(kind));
}

// Writes a real picture through libvips: "png", "jpg" or a progressive JPEG ("progressive").
void writePicture(const fs::path& file, int width, int height, const std::string& format)
{
    // The static flag means vips_init runs once per process, however many pictures a test writes.
    static const bool ready = vips_init("kivra-tests") == 0;
    ASSERT_TRUE(ready);
    // Three 8-bit bands per pixel, all set to 90. For example, 400 x 200 gives 240000 bytes. The
    // sizes are multiplied as size_t so that the product is not computed in int.
    std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height) * 3, 90);
    VipsImage* image =
        vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR);
    ASSERT_NE(image, nullptr);
    int result = -1;
    // Any format other than "png" or "progressive" is written as a baseline JPEG.
    if (format == "png")
        result = vips_pngsave(image, file.c_str(), nullptr);
    else if (format == "progressive")
        result = vips_jpegsave(image, file.c_str(), "interlace", TRUE, nullptr);
    else
        result = vips_jpegsave(image, file.c_str(), nullptr);
    // The image is released before the pixel vector goes out of scope at the end of the function.
    g_object_unref(image);
    ASSERT_EQ(result, 0) << vips_error_buffer();
}

} // namespace

TEST(MediaContent, FirstBytesOfEachKind)
{
    // The "s" suffix on the byte literals below makes std::string keep embedded NUL bytes, which a
    // plain literal would cut at the first NUL. The literals are split after an escape such as
    // "\x20", because a hex escape would otherwise go on to swallow the following hex-digit
    // letters.
    struct Case {
        MediaKind kind;
        const char* what;
        std::string head;
        bool accepted;
    } cases[] = {
        // pictures
        {MediaKind::image, "PNG", "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"s, true},
        {MediaKind::panorama, "JPEG", "\xff\xd8\xff\xe0\0\x10JFIF"s, true},
        {MediaKind::image, "GIF", "GIF89a", false},
        {MediaKind::image, "text", "just some text", false},
        {MediaKind::image, "a PNG signature cut short", "\x89PNG\r\n", false},
        // videos
        {MediaKind::video, "MP4",
         "\0\0\0\x20"
         "ftypisom"s,
         true},
        {MediaKind::video, "MOV",
         "\0\0\0\x14"
         "ftypqt  "s,
         true},
        {MediaKind::video, "WebM", "\x1a\x45\xdf\xa3\x9f\x42\x86\x81"s, true},
        {MediaKind::video, "Ogg", "OggS\0\x02"s, true},
        {MediaKind::video, "text named .mp4", "This is not a video at all.", false},
        {MediaKind::video, "empty", "", false},
        {MediaKind::video, "ftyp at the wrong place", "ftypisom\0\0\0\0"s, false},
        {MediaKind::video, "PDF", "%PDF-1.7\n", false},
        {MediaKind::video, "MP3", "ID3\x04\0\0\0\0\0\0"s, false},
        // audio
        {MediaKind::audio, "MP3 with an ID3 tag", "ID3\x04\0\0\0\0\0\0"s, true},
        {MediaKind::audio, "MP3 frame (MPEG-1 layer III, 128 kbit/s, 44.1 kHz)", "\xff\xfb\x90\x64"s, true},
        {MediaKind::audio, "MP3 frame (MPEG-2 layer III)", "\xff\xf3\x50\xc4"s, true},
        {MediaKind::audio, "AAC (ADTS frame)", "\xff\xf1\x50\x80\x02\x1f\xfc"s, true},
        {MediaKind::audio, "WAV", "RIFF\x24\x08\0\0WAVEfmt "s, true},
        {MediaKind::audio, "FLAC", "fLaC\0\0\0\x22"s, true},
        {MediaKind::audio, "Ogg Vorbis", "OggS\0\x02\0\0"s, true},
        {MediaKind::audio, "M4A",
         "\0\0\0\x1c"
         "ftypM4A "s,
         true},
        {MediaKind::audio, "AVI (RIFF but not WAVE)", "RIFF\x24\x08\0\0AVI LIST"s, false},
        {MediaKind::audio, "frame sync with a reserved version", "\xff\xeb\x90\x64"s, false},
        {MediaKind::audio, "frame sync with a reserved layer", "\xff\xe1\x90\x64"s, false},
        {MediaKind::audio, "ADTS with a reserved sampling rate", "\xff\xf1\x7c\x80"s, false},
        {MediaKind::audio, "frame sync with a bad bitrate", "\xff\xfb\xf0\x64"s, false},
        {MediaKind::audio, "JPEG", "\xff\xd8\xff\xe0"s, false},
        {MediaKind::audio, "a frame sync cut short", "\xff\xfb"s, false},
        {MediaKind::audio, "text named .mp3", "Track 1: intro", false},
        // documents
        {MediaKind::pdf, "PDF", "%PDF-1.4\n%\xe2\xe3\xcf\xd3"s, true},
        {MediaKind::pdf, "PostScript", "%!PS-Adobe-3.0", false},
        {MediaKind::pdf, "text mentioning a PDF", "see %PDF- below", false},
        {MediaKind::pdf, "%PDF without its dash", "%PDF", false},
    };
    // Each kind is judged only by the leading bytes given here, with no file involved.
    for (const auto& c : cases)
        EXPECT_EQ(MediaContent::startsLike(c.kind, c.head), c.accepted) << kindName(c.kind) << ": " << c.what;
}

TEST(MediaContent, FilesAreJudgedByTheirContentNotTheirName)
{
    TempDir dir;
    test::writeText(dir / "clip.mp4", "This is a text file, named like a video.\n");
    test::writeText(dir / "real.mp4", "\0\0\0\x18"
                                      "ftypmp42\0\0\0\0mp42isom"s);
    // An ID3 header followed by 40 zero bytes.
    test::writeText(dir / "song.mp3", "ID3\x03\0\0\0\0\0\x0a"s + std::string(40, '\0'));
    test::writeText(dir / "notes.pdf", "notes");
    test::writeText(dir / "empty.wav", "");
    // A directory with a document's name, which must be refused as a document just as a missing
    // file is.
    fs::create_directories(dir / "folder.pdf");
    struct Case {
        MediaKind kind;
        const char* file;
        bool accepted;
    } cases[] = {
        {MediaKind::video, "clip.mp4", false}, {MediaKind::video, "real.mp4", true},
        {MediaKind::audio, "song.mp3", true},  {MediaKind::audio, "real.mp4", true}, // M4A-like
        {MediaKind::pdf, "notes.pdf", false},  {MediaKind::audio, "empty.wav", false},
        {MediaKind::pdf, "folder.pdf", false}, {MediaKind::pdf, "missing.pdf", false},
    };
    // real.mp4 passes both as a video and as audio, since audio accepts the same container head
    // that an M4A file has. The missing, empty and directory cases must each give false.
    for (const auto& c : cases)
        EXPECT_EQ(MediaContent::isOfKind(c.kind, dir / c.file), c.accepted) << c.file;
    // A refusal names what the file is not.
    EXPECT_EQ(MediaContent::describe(MediaKind::video), "a video (MP4, MOV, WebM or Ogg)");
    EXPECT_EQ(MediaContent::describe(MediaKind::image), "a picture (PNG or JPEG)");
}

// The expected sizes come from the headers only. camera.jpg holds no pixel data at all, yet its
// 4000 x 3000 size must still be found.
TEST(MediaContent, PictureSizeFromTheHeader)
{
    TempDir dir;
    writePicture(dir / "wide.png", 400, 200, "png");
    writePicture(dir / "photo.jpg", 300, 225, "jpg");
    writePicture(dir / "progressive.jpg", 256, 100, "progressive");
    // A JPEG whose frame header comes after a large metadata segment and fill
    // bytes, as camera files have them; the size is never decoded from pixels.
    std::string exif = "\xff\xe1"s + "\xff\xf0"s + "Exif\0\0"s + std::string(0xfff0 - 8, 'x');
    test::writeText(dir / "camera.jpg", "\xff\xd8"s + "\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s +
                                            exif + "\xff\xff\xc0\0\x11\x08\x0b\xb8\x0f\xa0\x03"s +
                                            std::string(9, '\0'));
    // The file ends inside its first segment, before any frame header, so pictureSize must give
    // nullopt.
    test::writeText(dir / "cut.jpg", "\xff\xd8\xff\xe1\x40\x00"
                                     "Exif"s);
    test::writeText(dir / "notes.png", "not a picture");
    struct Case {
        const char* file;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    } cases[] = {
        {"wide.png", std::pair{400u, 200u}},
        {"photo.jpg", std::pair{300u, 225u}},
        {"progressive.jpg", std::pair{256u, 100u}},
        {"camera.jpg", std::pair{4000u, 3000u}},
        {"cut.jpg", std::nullopt},
        {"notes.png", std::nullopt},
        {"missing.jpg", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto size = MediaContent::pictureSize(dir / c.file);
        // ASSERT stops the test at the first mismatch, so the sizes below are only read when both
        // sides hold a value.
        ASSERT_EQ(size.has_value(), c.size.has_value()) << c.file;
        if (size) {
            EXPECT_EQ(size->width, c.size->first) << c.file;
            EXPECT_EQ(size->height, c.size->second) << c.file;
        }
    }
}

// The width must be twice the height within one percent. For example, 4000 x 2020 gives a ratio of
// 1.980 and 4040 x 2000 gives 2.02, both accepted. 4000 x 2050 gives 1.951 and 4100 x 2000 gives
// 2.05, both refused. A portrait picture, a square picture, or a zero height is refused.
TEST(MediaContent, PanoramasAreTwoToOneWithinOnePercent)
{
    struct Case {
        std::uint32_t width, height;
        bool twoToOne;
    } cases[] = {
        {4000, 2000, true},  {8192, 4096, true},  {4000, 2020, true},  {4040, 2000, true},
        {4000, 3000, false}, {4000, 2050, false}, {4100, 2000, false}, {2000, 4000, false},
        {2000, 2000, false}, {0, 0, false},       {4000, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaContent::isTwoToOne({c.width, c.height}), c.twoToOne) << c.width << " x " << c.height;
}

TEST(MediaContent, TheTemplatesHotspotIconsAreKnownByName)
{
    // The names are the icons the template brings.
    TempDir project;
    ProjectCreator::extractPanoTemplate(project.path());
    // Every file name found in the images folder of a freshly extracted template goes into this
    // set. The set must equal templateIconNames, so that list has to change whenever the
    // template's icons change.
    std::set<std::string> brought;
    for (const auto& entry : fs::directory_iterator(project / "images"))
        brought.insert(entry.path().filename().string());
    const std::set<std::string> known(ProjectMediaService::templateIconNames.begin(),
                                      ProjectMediaService::templateIconNames.end());
    EXPECT_EQ(brought, known);

    // The user's pictures beside them stay the user's, whatever they look like.
    for (const char* own : {"hall.jpg", "Pin.png", "pin (1).png", "arrow.jpg", "my default.png"})
        test::writeText(project / "images" / own, "\x89PNG\r\n\x1a\n"s);
    // The pictures written here have a PNG head and names close to the icons: "Pin.png" differs
    // from the icon pin.png only in case, and "pin (1).png" adds a suffix. All of them are still
    // listed as the user's files. The expected order puts "pin (1).png" before "Pin.png", which a
    // byte-wise sort would not, since "P" sorts before lower-case letters.
    std::vector<std::string> user;
    for (const auto& file : ProjectMediaService::listUserFiles(MediaKind::image, project.path()))
        user.push_back(file.filename().string());
    EXPECT_EQ(user, (std::vector<std::string>{"arrow.jpg", "hall.jpg", "my default.png", "pin (1).png",
                                              "Pin.png"}));
    // listFiles returns the template icons as well, so its count is the user's files plus the
    // known icons.
    EXPECT_EQ(ProjectMediaService::listFiles(MediaKind::image, project.path()).size(),
              user.size() + known.size());
    EXPECT_TRUE(ProjectMediaService::isTemplateIcon(MediaKind::image, project / "images" / "pin.png"));
    // Only in the images folder: a panorama of that name is a panorama.
    EXPECT_FALSE(ProjectMediaService::isTemplateIcon(MediaKind::panorama, project / "panoramas" / "pin.png"));
}
