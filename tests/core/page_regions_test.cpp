/*
 * Checks how a page region is found and replaced: the text after a start marker, up to the first
 * end marker that begins after the whole start marker. One table of cases, written with short
 * placeholder markers, drives pageRegionContent, findPageRegion and replacePageRegion. The same
 * table is then rewritten with real HTML comment markers to check that TourBuildService::buildPage
 * and TemplateUpgrader::replaceBetween pick the same region. A case with no content expects no
 * region, no replacement and, in the builder, a skipped project title.
 */
#include "core/publish/page_regions.h"

#include "core/publish/template_upgrader.h"
#include "core/publish/tour_build_service.h"

#include <gtest/gtest.h>

using namespace kivra;

namespace {

struct Case {
    const char* name;
    std::string page;
    std::optional<std::string> content; // nothing: the region is not found
};

// Written with "[S]" and "[E]" for the start and end markers.
const std::vector<Case>& cases()
{
    // Built once and shared by both table-driven tests. The nested case shows that the end is the
    // first end marker, not a matching one, so the content may itself hold a start marker.
    static const std::vector<Case> all = {
        {"one region", "a[S]old[E]b", "old"},
        {"empty region", "a[S][E]b", ""},
        {"no start marker", "a old[E]b", std::nullopt},
        {"no end marker", "a[S]old", std::nullopt},
        {"no markers", "nothing here", std::nullopt},
        {"end only before the start", "[E]a[S]old", std::nullopt},
        {"an end before the start and one after", "[E]a[S]old[E]b", "old"},
        {"the region twice: the first one", "[S]x[E][S]y[E]", "x"},
        {"nested markers: up to the first end", "[S]a[S]b[E]c[E]", "a[S]b"},
        {"marker-like text around", "[S[S]]a[E[E]]", "]a[E"},
    };
    return all;
}

// Swaps each placeholder for the real marker and resumes the search just past the inserted text,
// so a marker that contains the placeholder is not rewritten again; "[S[S]]a" becomes "[S" + start
// + "]a".
std::string withMarkers(std::string text, const std::string& start, const std::string& end)
{
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"[S]", start}, {"[E]", end}})
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(PageRegions, FindsTheRegionAfterItsStartMarker)
{
    for (const auto& c : cases()) {
        const auto content = pageRegionContent(c.page, "[S]", "[E]");
        // The content is wrapped into a std::optional<std::string> so that it compares directly
        // with the table's expectation.
        EXPECT_EQ(content ? std::optional<std::string>(*content) : std::nullopt, c.content) << c.name;
        const auto replaced = replacePageRegion(c.page, "[S]", "[E]", "new");
        if (!c.content) {
            EXPECT_FALSE(replaced) << c.name;
            continue;
        }
        const auto region = findPageRegion(c.page, "[S]", "[E]");
        ASSERT_TRUE(region) << c.name;
        // The region's start points at the start marker and contentEnd at the end marker, so a
        // replacement keeps both markers and swaps only what lies between them.
        EXPECT_EQ(c.page.substr(region->start, 3), "[S]") << c.name;
        EXPECT_EQ(c.page.substr(region->contentEnd, 3), "[E]") << c.name;
        EXPECT_EQ(replaced,
                  c.page.substr(0, region->contentBegin) + "new" + c.page.substr(region->contentEnd))
            << c.name;
    }
}

TEST(PageRegions, AnEndMarkerOverlappingTheStartMarkerDoesNotCount)
{
    // "*/" ends the start marker "/*r*/" itself: the end is searched after it.
    EXPECT_EQ(pageRegionContent("/*r*/", "/*r*/", "*/"), std::nullopt);
    EXPECT_EQ(pageRegionContent("/*r*/x*/", "/*r*/", "*/"), std::optional<std::string_view>("x"));
    EXPECT_EQ(pageRegionContent("<!--r-->", "<!--r-->", "-->"), std::nullopt);
    EXPECT_EQ(pageRegionContent("<!--r-->x-->", "<!--r-->", "-->"), std::optional<std::string_view>("x"));
}

// The tour builder and the template upgrade find a page's regions the same way.
TEST(PageRegions, TheBuilderAndTheTemplateUpgradeFindTheSameRegion)
{
    const std::string start = "<!--projecttitle-->";
    const std::string end = "<!--projecttitle-end-->";
    kivra::Project project;
    project.title = "T";
    for (const auto& c : cases()) {
        const std::string page = withMarkers(c.page, start, end);
        const auto expected = replacePageRegion(page, start, end, "<title>T</title>");
        // Swapping in the real markers must not change whether a region is found.
        EXPECT_EQ(expected.has_value(), c.content.has_value()) << c.name;

        std::vector<std::string> skipped;
        const std::string built = TourBuildService::buildPage(page, project, skipped);
        // buildPage lists the regions it could not fill. A missing title region shows up first as
        // "project title", and the page then comes back unchanged.
        const bool titleSkipped = !skipped.empty() && skipped.front() == "project title";
        EXPECT_EQ(titleSkipped, !expected) << c.name;
        EXPECT_EQ(built, expected.value_or(page)) << c.name;

        EXPECT_EQ(TemplateUpgrader::replaceBetween(page, start, end, "<title>T</title>"), expected) << c.name;
    }
}
