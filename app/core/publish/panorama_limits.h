#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kivra {

// What a panorama photo may be before the program spends time or disk on it.
// Decoding and cutting follow the pixel size the file's header claims, not the
// file's own size, so a header of a few hundred bytes could ask for minutes of
// work and gigabytes of temporary files. Real panoramas stay far inside these.
struct PanoramaLimits {
    // Widest photo. One-shot 360° cameras give about a third of it; wider
    // photos stitched from many shots are gigapixel work, not a tour's.
    static constexpr int maxWidth = 32768;
    // Most pixels: a full 2:1 photo of the greatest width (about 537 million).
    static constexpr std::int64_t maxPixels = std::int64_t(maxWidth) * (maxWidth / 2);
    // A photo cut into tiles makes faces of (width / π)² pixels each, whatever
    // its height: a photo at most this many times as wide as it is tall keeps
    // that work within a few times its own pixels. A full panorama is 2:1, a
    // strip of one turn a few to one.
    static constexpr int maxTiledWidthPerHeight = 8;
    // Fewest bytes a complete file holds per million pixels. The smallest a
    // complete picture can be: JPEG's Huffman coding takes at least one bit for
    // each 8 × 8 block (about 1950 bytes per million pixels even for a blank
    // picture; half of that is asked), and PNG's deflate packs at most about
    // 1030 to 1 and a pixel has at least one bit (about 120 bytes per million
    // pixels; 100 is asked of PNG and of anything else). A photograph takes
    // tens of kilobytes per million pixels or more. A file below the bound
    // cannot hold the pixels its header claims: it is cut short or made to look
    // large, and decoding it would only make up grey pixels.
    static constexpr double minJpegBytesPerMegapixel = 1000;
    static constexpr double minBytesPerMegapixel = 100;
};

// Why `photo` cannot be taken as a panorama, or empty when it can. Reads only
// the file's header and size, never its pixels, so it is quick for any file. A
// file whose header cannot be read is not judged here (empty): reading it
// fails later with its own message. The text names the file as `label` (its
// file name when empty) with its size, the pixel size it claims and the limit
// it passes: "hall.jpg (803 bytes) claims 60000 × 30000 pixels: wider than a
// panorama can be (at most 32768 pixels)". Without a final full stop.
std::string checkPanoramaPlausible(const std::filesystem::path& photo, std::string_view label = {});

} // namespace kivra
