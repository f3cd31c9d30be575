#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kivra {

// A generated region of the tour page: the text between a start marker
// ("/*panoramas*/") and its end marker ("/*panoramas-end*/").
struct PageRegion {
    std::size_t start = 0;        // where the start marker begins
    std::size_t contentBegin = 0; // just after the start marker
    std::size_t contentEnd = 0;   // where the end marker begins

    std::size_t contentLength() const { return contentEnd - contentBegin; }
};

// The region after the first `start` of `page`, up to the first `end` that
// begins after that start marker ends (an end marker before the start, or one
// overlapping it, does not count); nothing when either is missing.
std::optional<PageRegion> findPageRegion(std::string_view page, std::string_view start, std::string_view end);

// The region's content, or nothing when the region is not found.
std::optional<std::string_view> pageRegionContent(std::string_view page, std::string_view start,
                                                  std::string_view end);

// `page` with the content of that region replaced by `content` (the markers
// stay); nothing when the region is not found.
std::optional<std::string> replacePageRegion(std::string_view page, std::string_view start,
                                             std::string_view end, std::string_view content);

} // namespace kivra
