#pragma once
#include "core/project/project_media_service.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kivra {

// What a media file holds, told by its first bytes rather than by its name: a
// text file renamed to "clip.mp4" is no video, and the tour could not play it.
class MediaContent {
  public:
    // How many first bytes `startsLike` looks at, at most.
    static constexpr std::size_t headSize = 12;

    // Whether `head`, the first bytes of a file, starts a file of the kind:
    //   panorama, image  PNG, JPEG
    //   video            MP4 or MOV ("ftyp" box), WebM or Matroska (EBML), Ogg
    //   audio            MP3 (ID3 tag or MPEG audio frame), AAC (ADTS frame),
    //                    WAV (RIFF WAVE), FLAC, Ogg, M4A ("ftyp" box)
    //   pdf              "%PDF-"
    static bool startsLike(MediaKind kind, std::string_view head);
    // The same for the file's first bytes; a file that cannot be read is none.
    static bool isOfKind(MediaKind kind, const std::filesystem::path& file);
    // What a refused file's content is not, to end "its content is not …":
    // "a picture (PNG or JPEG)".
    static std::string_view describe(MediaKind kind);

    struct PixelSize {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    // A PNG's or JPEG's size in pixels as its header gives it, or nothing when
    // the file is neither or its header is cut off. Reads only the header.
    static std::optional<PixelSize> pictureSize(const std::filesystem::path& file);
    // Whether the picture is twice as wide as it is tall, as a 360° panorama
    // is, within `tolerance` of that ratio (1 %: 4000 × 2020 is, 4000 × 3000 is not).
    static bool isTwoToOne(PixelSize size, double tolerance = 0.01);
};

} // namespace kivra
