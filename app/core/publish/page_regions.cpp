/*
 * Finds a text region between a start marker and an end marker in a page, and reads or replaces
 * its content. Both other functions go through findPageRegion, so all three agree on which markers
 * count.
 */
#include "core/publish/page_regions.h"

namespace kivra {

std::optional<PageRegion> findPageRegion(std::string_view page, std::string_view start, std::string_view end)
{
    const auto s = page.find(start);
    if (s == std::string_view::npos)
        return std::nullopt;
    const auto contentBegin = s + start.size();
    const auto e = page.find(end, contentBegin);
    if (e == std::string_view::npos)
        return std::nullopt;
    return PageRegion{s, contentBegin, e};
}

std::optional<std::string_view> pageRegionContent(std::string_view page, std::string_view start,
                                                  std::string_view end)
{
    const auto region = findPageRegion(page, start, end);
    if (!region)
        return std::nullopt;
    return page.substr(region->contentBegin, region->contentLength());
}

std::optional<std::string> replacePageRegion(std::string_view page, std::string_view start,
                                             std::string_view end, std::string_view content)
{
    const auto region = findPageRegion(page, start, end);
    if (!region)
        return std::nullopt;
    std::string out;
    // Exact final size: a 100-character page whose 20-character content becomes 5 characters
    // reserves 85.
    out.reserve(page.size() - region->contentLength() + content.size());
    out.append(page.substr(0, region->contentBegin));
    out.append(content);
    out.append(page.substr(region->contentEnd));
    return out;
}

} // namespace kivra
