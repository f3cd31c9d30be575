#include "core/project/media_content.h"

#include "core/util/file_io.h"
#include "core/util/regular_file.h"

#include <cerrno>
#include <cmath>
#include <string>
#include <unistd.h>

namespace kivra {
namespace {

bool startsWith(std::string_view head, std::string_view prefix)
{
    return head.substr(0, prefix.size()) == prefix;
}

std::uint8_t byteAt(std::string_view head, std::size_t index)
{
    return static_cast<std::uint8_t>(head[index]);
}

bool isPng(std::string_view head)
{
    return startsWith(head, std::string_view("\x89PNG\r\n\x1a\n", 8));
}

bool isJpeg(std::string_view head)
{
    return startsWith(head, "\xff\xd8\xff");
}

// An ISO media file (MP4, MOV, M4A): its first box is "ftyp".
bool hasFtypBox(std::string_view head)
{
    return head.size() >= 8 && head.substr(4, 4) == "ftyp";
}

bool isMatroska(std::string_view head)
{
    return startsWith(head, "\x1a\x45\xdf\xa3");
}

bool isOgg(std::string_view head)
{
    return startsWith(head, "OggS");
}

// An MPEG audio frame (MP3 and its kin) or an AAC ADTS frame: eleven set bits,
// then fields that leave out their reserved values, which plain text or other
// binary files seldom get right by chance.
bool isAudioFrame(std::string_view head)
{
    if (head.size() < 3 || byteAt(head, 0) != 0xff || (byteAt(head, 1) & 0xe0) != 0xe0)
        return false;
    const std::uint8_t second = byteAt(head, 1);
    const std::uint8_t third = byteAt(head, 2);
    if ((second & 0xf6) == 0xf0) // ADTS: twelve sync bits, layer 00
        return ((third >> 2) & 0x0f) < 13;
    const int version = (second >> 3) & 0x03;
    const int layer = (second >> 1) & 0x03;
    const int bitrate = (third >> 4) & 0x0f;
    const int sampleRate = (third >> 2) & 0x03;
    return version != 1 && layer != 0 && bitrate != 0x0f && sampleRate != 3;
}

bool isWav(std::string_view head)
{
    return startsWith(head, "RIFF") && head.size() >= 12 && head.substr(8, 4) == "WAVE";
}

// Reads up to `size` bytes at `offset`; fewer at the end of the file.
std::string readAt(int fd, std::size_t size, off_t offset)
{
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    bytes.resize(done);
    return bytes;
}

std::uint32_t bigEndian(std::string_view bytes, std::size_t at, std::size_t count)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | byteAt(bytes, at + i);
    return value;
}

// Closes a descriptor on every way out.
struct ReadOnlyFile {
    int fd = -1;
    explicit ReadOnlyFile(const std::filesystem::path& file)
    {
        try {
            fd = openRegularFileForReading(file, pathText(file.filename()));
        } catch (const std::exception&) {
            fd = -1;
        }
    }
    ~ReadOnlyFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
};

std::optional<MediaContent::PixelSize> pngSize(int fd)
{
    // The signature, then the IHDR chunk: length, type, width, height.
    const std::string header = readAt(fd, 24, 0);
    if (header.size() < 24 || header.substr(12, 4) != "IHDR")
        return std::nullopt;
    return MediaContent::PixelSize{bigEndian(header, 16, 4), bigEndian(header, 20, 4)};
}

// Walks the JPEG's marker segments up to its frame header (SOFn).
std::optional<MediaContent::PixelSize> jpegSize(int fd)
{
    off_t at = 2; // after SOI
    // Far more segments than any camera writes before the frame.
    for (int segments = 0; segments < 4096; ++segments) {
        const std::string marker = readAt(fd, 4, at);
        if (marker.size() < 2 || byteAt(marker, 0) != 0xff)
            return std::nullopt;
        const std::uint8_t code = byteAt(marker, 1);
        if (code == 0xff) { // fill byte
            at += 1;
            continue;
        }
        if (code == 0x01 || (code >= 0xd0 && code <= 0xd7)) { // no length
            at += 2;
            continue;
        }
        if (code == 0xd9 || code == 0xda || marker.size() < 4) // image end or data before any frame
            return std::nullopt;
        const std::uint32_t length = bigEndian(marker, 2, 2);
        if (length < 2)
            return std::nullopt;
        const bool frame = code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
        if (frame) {
            // Precision, then the height and the width.
            const std::string fields = readAt(fd, 5, at + 4);
            if (fields.size() < 5)
                return std::nullopt;
            return MediaContent::PixelSize{bigEndian(fields, 3, 2), bigEndian(fields, 1, 2)};
        }
        at += 2 + off_t(length);
    }
    return std::nullopt;
}

} // namespace

bool MediaContent::startsLike(MediaKind kind, std::string_view head)
{
    switch (kind) {
    case MediaKind::panorama:
    case MediaKind::image:
        return isPng(head) || isJpeg(head);
    case MediaKind::video:
        return hasFtypBox(head) || isMatroska(head) || isOgg(head);
    case MediaKind::audio:
        return startsWith(head, "ID3") || isAudioFrame(head) || isWav(head) || startsWith(head, "fLaC") ||
               isOgg(head) || hasFtypBox(head);
    case MediaKind::pdf:
        return startsWith(head, "%PDF-");
    }
    return false;
}

bool MediaContent::isOfKind(MediaKind kind, const std::filesystem::path& file)
{
    const ReadOnlyFile in(file);
    return in.fd >= 0 && startsLike(kind, readAt(in.fd, headSize, 0));
}

std::string_view MediaContent::describe(MediaKind kind)
{
    switch (kind) {
    case MediaKind::panorama:
    case MediaKind::image:
        return "a picture (PNG or JPEG)";
    case MediaKind::video:
        return "a video (MP4, MOV, WebM or Ogg)";
    case MediaKind::audio:
        return "an audio file (MP3, AAC, WAV, FLAC, Ogg or M4A)";
    case MediaKind::pdf:
        return "a PDF document";
    }
    return "";
}

std::optional<MediaContent::PixelSize> MediaContent::pictureSize(const std::filesystem::path& file)
{
    const ReadOnlyFile in(file);
    if (in.fd < 0)
        return std::nullopt;
    const std::string head = readAt(in.fd, headSize, 0);
    if (isPng(head))
        return pngSize(in.fd);
    if (isJpeg(head))
        return jpegSize(in.fd);
    return std::nullopt;
}

bool MediaContent::isTwoToOne(PixelSize size, double tolerance)
{
    if (size.width == 0 || size.height == 0)
        return false;
    // |width / height - 2| <= 2 × tolerance, without the rounding of the division.
    const double height = size.height;
    return std::abs(double(size.width) - 2.0 * height) <= 2.0 * height * tolerance;
}

} // namespace kivra
