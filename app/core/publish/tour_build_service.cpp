#include "core/publish/tour_build_service.h"

#include "core/models/panorama_math.h"
#include "core/project/kvr_service.h"
#include "core/project/project_store.h"
#include "core/publish/page_regions.h"
#include "core/publish/panorama_preview_service.h"
#include "core/util/debug_log.h"
#include "core/util/error.h"
#include "core/util/text.h"
#include "core/util/file_io.h"
#include "core/util/json_access.h"
#include "core/util/link.h"
#include "core/util/release_later.h"
#include "core/util/utf8.h"
#include "core/util/writer_scratch.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <future>
#include <initializer_list>
#include <span>
#include <unordered_map>

namespace kivra {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view initStart = "/*initfunction*/";
constexpr std::string_view initEnd = "/*initfunction-end*/";

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const auto hit = text.find(from, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

// Compact JSON for a script: "<" and "*" only ever occur inside strings there and
// are written as escapes, so the text cannot end the script element or form a marker.
std::string scriptJson(const Json& value)
{
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    text = replaceAll(text, "<", "\\u003c");
    return replaceAll(text, "*", "\\u002a");
}

// Appends `text` as a JSON string exactly as scriptJson writes it: escaped as
// the ordered document writes strings, and "<" and "*" as \u escapes.
void appendScriptString(std::string& out, std::string_view text)
{
    if (!isValidUtf8(text)) {
        out += scriptJson(Json(std::string(text)));
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '*')
            continue;
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default: // the other control characters, "<" and "*"
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(text.substr(plain));
    out += '"';
}

std::string withoutFirst(std::string text, std::string_view part)
{
    const auto at = text.find(part);
    if (at != std::string::npos)
        text.erase(at, part.size());
    return text;
}

bool isLineBreakAt(std::string_view text, std::size_t i)
{
    const char c = text[i];
    if (c == '\n' || c == '\r')
        return true;
    // U+2028 and U+2029
    return static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) == 0x80 &&
           (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
            static_cast<unsigned char>(text[i + 2]) == 0xA9);
}

// Appends `text` escaped as escapeJs escapes it.
void appendEscapedJs(std::string& out, std::string_view text)
{
    std::size_t plain = 0; // start of the run of characters kept as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string_view escape;
        switch (c) {
        case '\\':
            escape = "\\\\";
            break;
        case '\'':
            escape = "\\'";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '<':
            escape = "\\x3c";
            break;
        case '*':
            escape = "\\x2a";
            break;
        default:
            if (isLineBreakAt(text, i)) {
                out.append(text.substr(plain, i - plain));
                out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                i += 2;
                plain = i + 1;
            }
            continue;
        }
        out.append(text.substr(plain, i - plain));
        out.append(escape);
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

// Appends a coordinate as PanoramaMath::fmt writes it ("%.4f", no "-0.0000").
// A coordinate below 2^53 / 10^4 is rounded here exactly as printf rounds it:
// its exact binary value times 10^4, to the nearest integer, a tie to the even one.
void appendCoordinate(std::string& out, double value)
{
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent); // |value| = fraction * 2^exponent
    if (std::isfinite(value) && exponent <= 39) {
        // |value| = mantissa * 2^(exponent - 53), mantissa below 2^53.
        const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
        const int shift = 53 - exponent;
        const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * 10000u;
        std::uint64_t units = 0; // |value| * 10^4, rounded
        if (shift <= 0) {
            units = static_cast<std::uint64_t>(scaled << -shift);
        } else if (shift < 120) {
            units = static_cast<std::uint64_t>(scaled >> shift);
            const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
            const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
            if (rest > half || (rest == half && (units & 1)))
                ++units;
        }
        char buffer[32];
        char* end = buffer + sizeof buffer;
        char* at = end;
        std::uint64_t rest = units;
        for (int digit = 0; digit < 4; ++digit, rest /= 10)
            *--at = static_cast<char>('0' + rest % 10);
        *--at = '.';
        do {
            *--at = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest > 0);
        if (std::signbit(value) && units > 0)
            *--at = '-';
        out.append(at, static_cast<std::size_t>(end - at));
        return;
    }
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    out.append(text == "-0.0000" ? std::string_view("0.0000") : text);
}

// Appends the code of one action as generateActionJs writes it (nothing for a
// link or a script, which the hotspot itself writes).
void appendActionJs(std::string& out, const HotspotAction& action)
{
    const auto overlay = [&](std::string_view kind, std::string_view target) {
        out += "\t\t__kivraShowOverlay('";
        out += kind;
        out += "', '";
        appendEscapedJs(out, target);
        out += "');\n";
    };
    switch (action.type) {
    case HotspotActionType::openPanorama: {
        const std::string_view target = action.target;
        const auto slash = target.rfind('/');
        out += "\t\tswitchPanorama('";
        appendEscapedJs(out, slash == std::string_view::npos ? target : target.substr(slash + 1));
        out += "');\n";
        return;
    }
    case HotspotActionType::showImage:
        return overlay("image", action.target);
    case HotspotActionType::playVideo:
        return overlay("video", action.target);
    case HotspotActionType::playAudio:
        return overlay("audio", action.target);
    case HotspotActionType::openPdf:
        return overlay("pdf", action.target);
    case HotspotActionType::open3DScene:
        out += "\t\tif (typeof switchTo3DScene === 'function') switchTo3DScene('";
        appendEscapedJs(out, withoutFirst(action.target, "3dscene:"));
        out += "');\n";
        return;
    case HotspotActionType::openUrl:
    case HotspotActionType::executeJs:
        return;
    }
}

// Appends the code of one hotspot as generateHotspotJs writes it.
void appendHotspotJs(std::string& out, const Hotspot& hotspot)
{
    out += "\taddHotspot('images/";
    appendEscapedJs(out, hotspot.icon);
    out += "', new THREE.Vector3(";
    appendCoordinate(out, hotspot.position.x);
    out += ", ";
    appendCoordinate(out, hotspot.position.y);
    out += ", ";
    appendCoordinate(out, hotspot.position.z);
    out += "), () => {\n";
    if (hotspot.actions.is_array())
        for (const Json& element : hotspot.actions)
            if (element.is_object())
                appendActionJs(out, HotspotAction::fromJson(element));
    if (hotspot.url && !hotspot.url->empty()) {
        // The link the user meant ("www.example.org" is a site, not a file of the
        // tour); links that would run code or read local files are left out.
        const LinkCheck link = checkLink(*hotspot.url);
        if (!link.url.empty()) {
            out += "\t\twindow.open('";
            appendEscapedJs(out, link.url);
            out += "', '_blank');\n";
        }
    }
    if (hotspot.js && !hotspot.js->empty()) {
        out += "\t\t";
        out += TourBuildService::guardScript(*hotspot.js);
        out += "\n";
    }
    out += "\t});\n";
}

// Appends the hotspot code of every entry with a file name, as generatePanoramasJs writes it.
void appendPanoramasJs(std::string& out, std::span<const Panorama> panoramas)
{
    for (const auto& panorama : panoramas) {
        if (panorama.file.empty())
            continue;
        out += "if (panorama === '";
        appendEscapedJs(out, panorama.file);
        out += "') {\n";
        for (const auto& hotspot : panorama.hotspots) {
            appendHotspotJs(out, hotspot);
            out += "\n";
        }
        out += "}\n";
    }
}

// Replaces every `prefix` + text + `suffix` on one line, the text as short as
// possible, by `prefix` + `body` + `suffix`. A backslash and the character after it
// count as one, so an escaped quote inside the string never ends it: the written
// text is found again whole on the next build.
std::string replaceQuoted(std::string_view content, std::string_view prefix, std::string_view suffix,
                          std::string_view body)
{
    std::string out;
    std::size_t pos = 0;
    std::size_t from = 0;
    for (;;) {
        const auto hit = content.find(prefix, from);
        if (hit == std::string_view::npos)
            break;
        std::size_t j = hit + prefix.size();
        bool matched = false;
        while (j < content.size()) {
            if (content.compare(j, suffix.size(), suffix) == 0) {
                matched = true;
                break;
            }
            if (isLineBreakAt(content, j))
                break;
            if (content[j] == '\\') {
                if (j + 1 >= content.size() || isLineBreakAt(content, j + 1))
                    break;
                j += 2;
            } else {
                ++j;
            }
        }
        if (!matched) {
            from = hit + 1;
            continue;
        }
        out.append(content.substr(pos, hit - pos));
        out.append(prefix);
        out.append(body);
        out.append(suffix);
        pos = j + suffix.size();
        from = pos;
    }
    out.append(content.substr(pos));
    return out;
}

// Replaces the content of the region between `start` and `end` (see
// findPageRegion); when the region is not found, adds `label` to `skipped` and
// leaves the page unchanged.
void replaceRegion(std::string& page, std::string_view start, std::string_view end,
                   std::string_view replacement, std::vector<std::string>& skipped, std::string_view label)
{
    const auto region = findPageRegion(page, start, end);
    if (!region) {
        skipped.emplace_back(label);
        return;
    }
    page.replace(region->contentBegin, region->contentLength(), replacement);
}

} // namespace

const std::vector<std::string>& TourBuildService::regionMarkers()
{
    static const std::vector<std::string> markers = [] {
        std::vector<std::string> all;
        for (const char* name : {"projecttitle", "projectdescription", "customhtml", "loadingtext"}) {
            all.push_back(std::string("<!--") + name + "-->");
            all.push_back(std::string("<!--") + name + "-end-->");
        }
        for (const char* name : {"initfunction", "panoramas", "customjs", "threedeescenes-data"}) {
            all.push_back(std::string("/*") + name + "*/");
            all.push_back(std::string("/*") + name + "-end*/");
        }
        return all;
    }();
    return markers;
}

std::string TourBuildService::escapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '*':
            out += "&#42;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string TourBuildService::escapeJs(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    appendEscapedJs(out, text);
    return out;
}

std::string TourBuildService::guardScript(std::string_view script)
{
    std::string out(script);
    // "</script" in any letter case would end the script element; "<!--" would put the
    // HTML parser into a state where the element may not end where it should.
    for (std::size_t at = 0; (at = out.find("</", at)) != std::string::npos; at += 2) {
        if (equalsIgnoringAsciiCase(std::string_view(out).substr(at + 2, 6), "script"))
            out.insert(at + 1, "\\");
    }
    out = replaceAll(out, "<!--", "<\\!--");
    for (const auto& marker : regionMarkers()) {
        if (marker.rfind("/*", 0) == 0)
            out = replaceAll(out, marker, "/* " + marker.substr(2, marker.size() - 4) + " */");
    }
    return out;
}

std::string TourBuildService::generateActionJs(const HotspotAction& action)
{
    std::string line;
    appendActionJs(line, action);
    // The line without its indentation and line break.
    return line.empty() ? line : line.substr(2, line.size() - 3);
}

std::string TourBuildService::generateHotspotJs(const Hotspot& hotspot)
{
    std::string js;
    appendHotspotJs(js, hotspot);
    return js;
}

std::string TourBuildService::generatePanoramasJs(const std::vector<Panorama>& panoramas)
{
    std::string js;
    appendPanoramasJs(js, panoramas);
    return js;
}

std::string TourBuildService::generateTourMapJs(const std::optional<TourMap>& tourMap,
                                                const std::vector<Panorama>& panoramas)
{
    if (!tourMap || tourMap->image.empty())
        return {};
    // The player's map configuration, in the page's own member names: the
    // picture, its share of the window, and the pins that have a picture.
    Json pins = Json::array();
    for (std::size_t i = 0; i < tourMap->hotspots.size(); ++i) {
        const TourMapHotspot& pin = tourMap->hotspots[i];
        if (pin.image.empty())
            continue;
        Json pagePin = Json::object();
        pagePin["img"] = pin.image;
        pagePin["x"] = pin.posX;
        pagePin["y"] = pin.posY;
        pagePin["dest"] = pin.destpano;
        std::string destinationTitle;
        if (!pin.destpano.empty()) {
            const auto entry = std::find_if(panoramas.begin(), panoramas.end(),
                                            [&](const Panorama& p) { return p.file == pin.destpano; });
            if (entry != panoramas.end())
                destinationTitle = entry->displayTitle();
        }
        pagePin["name"] = pin.shownName(destinationTitle, i + 1);
        pins.push_back(std::move(pagePin));
    }
    Json pageMap = Json::object();
    pageMap["image"] = tourMap->image;
    pageMap["scale"] = std::clamp(tourMap->scale, 0.1, 1.0);
    pageMap["centered"] = tourMap->anchor == "center";
    pageMap["pinWidth"] = 5.0;
    pageMap["pins"] = std::move(pins);
    return "window.__kivraTourMapCfg = " + scriptJson(pageMap) + ";\n";
}

std::string TourBuildService::generateThreeDScenesJs(const Json& scenes)
{
    const Json byId = Project::storedScenesById(scenes);
    if (byId.empty())
        return "threeDScenes = {};";
    return "threeDScenes = " + scriptJson(byId) + ";";
}

std::vector<TourPanorama> TourBuildService::tourPanoramas(const Project& project)
{
    std::vector<TourPanorama> list;
    std::unordered_map<std::string_view, std::size_t> indexOf;
    for (const auto& entry : project.panoramas) {
        if (entry.file.empty())
            continue;
        auto [known, added] = indexOf.try_emplace(entry.file, list.size());
        if (added) {
            TourPanorama p;
            p.file = entry.file;
            p.title = entry.displayTitle();
            p.startView = entry.startView;
            p.north = entry.north;
            list.push_back(std::move(p));
        }
        TourPanorama& item = list[known->second];
        // Every entry of a file adds its hotspots, as the generated code does.
        item.hotspotTitles.reserve(item.hotspotTitles.size() + entry.hotspots.size());
        for (const auto& hotspot : entry.hotspots) {
            item.hotspotTitles.push_back(hotspot.title);
            if (hotspot.url && !hotspot.url->empty() && checkLink(*hotspot.url).refused())
                item.leftOutLinks.push_back("hotspot \"" + hotspot.title + "\": " + *hotspot.url);
        }
    }
    return list;
}

std::string TourBuildService::generateTourDataJs(const Project& project,
                                                 const std::map<std::string, std::string>& previews)
{
    return tourDataJsOf(project, tourPanoramas(project), previews);
}

std::string TourBuildService::tourDataJsOf(const Project& project, const std::vector<TourPanorama>& panoramas,
                                           const std::map<std::string, std::string>& previews)
{
    // The page's own data for the player, in the page's member names (the
    // player's format, not the project file's), written as scriptJson writes
    // it, member by member.
    const TourViewSettings& view = project.settings.view;
    std::size_t size = 256;
    for (const auto& p : panoramas) {
        size += 128 + p.file.size() + p.title.size();
        for (const auto& title : p.hotspotTitles)
            size += title.size() + 3;
    }
    std::string js;
    js.reserve(size);
    js += "window.__kivraTourData = {\"main\":";
    appendScriptString(js, project.settings.firstPanorama);
    js += ",\"panoramas\":[";
    for (std::size_t i = 0; i < panoramas.size(); ++i) {
        const TourPanorama& p = panoramas[i];
        if (i > 0)
            js += ',';
        js += "{\"file\":";
        appendScriptString(js, p.file);
        js += ",\"title\":";
        appendScriptString(js, p.title);
        if (p.startView) {
            js += ",\"startview\":";
            js += scriptJson(p.startView->toJson());
        }
        if (const auto preview = previews.find(p.file); preview != previews.end()) {
            js += ",\"preview\":";
            appendScriptString(js, preview->second);
        }
        js += ",\"hotspots\":[";
        for (std::size_t t = 0; t < p.hotspotTitles.size(); ++t) {
            if (t > 0)
                js += ',';
            appendScriptString(js, p.hotspotTitles[t]);
        }
        js += ']';
        if (p.north) {
            js += ",\"north\":";
            js += scriptJson(Json(*p.north));
        }
        js += '}';
    }
    js += "],\"autorotate\":{\"speed\":";
    js += scriptJson(Json(view.autorotateSpeed));
    js += ",\"idle\":";
    js += scriptJson(Json(view.autorotateIdle));
    js += "},\"hotspotlabels\":";
    appendScriptString(js, TourViewSettings::labelsText(view.hotspotLabels));
    js += "};\n";
    return js;
}

std::string TourBuildService::substituteInit(std::string_view content, std::string_view firstPanorama)
{
    const std::string f = escapeJs(firstPanorama);
    std::string out = replaceQuoted(content, "let currentPanorama = '", "';", f);
    out = replaceQuoted(out, "TextureLoader().load('panoramas/", "')", f);
    return replaceQuoted(out, "loadHotspotsFor('", "')", f);
}

std::string TourBuildService::generatePanoramaTilesJs(const Json& panoramaTiles)
{
    if (!panoramaTiles.is_object() || panoramaTiles.empty())
        return {};
    return "window.__kivraPanoramaTiles = " + scriptJson(panoramaTiles) + ";\n";
}

namespace {

// Part of the content of the page's "/*panoramas*/" region, the bulk of the
// page: the code of `panoramas`, written once into room reserved for it, with
// the region's opening or closing line break when asked.
std::string panoramasRegionPart(std::span<const Panorama> panoramas, bool opening, bool closing)
{
    std::size_t hotspotCount = 0;
    for (const auto& panorama : panoramas)
        hotspotCount += panorama.hotspots.size();
    std::string js;
    js.reserve(4096 + 64 * panoramas.size() + 256 * hotspotCount);
    if (opening)
        js += '\n';
    appendPanoramasJs(js, panoramas);
    if (closing)
        js += '\n';
    return js;
}

std::string panoramasRegion(const Project& project)
{
    return panoramasRegionPart(project.panoramas, true, true);
}

} // namespace

std::string TourBuildService::buildPage(std::string page, const Project& project,
                                        std::vector<std::string>& skipped,
                                        const std::map<std::string, std::string>& previews,
                                        const Json& panoramaTiles)
{
    const std::string panoramasJs = panoramasRegion(project);
    return buildPageWith(std::move(page), project, skipped, previews, panoramaTiles, {panoramasJs});
}

namespace {

// A region of the page as buildPageWith writes it, in the order the regions are applied.
struct RegionWrite {
    std::string_view start;
    std::string_view end;
    std::string_view label;
};

constexpr RegionWrite regionWrites[] = {
    {"<!--projecttitle-->", "<!--projecttitle-end-->", "project title"},
    {"<!--loadingtext-->", "<!--loadingtext-end-->", "loading text"},
    {"<!--projectdescription-->", "<!--projectdescription-end-->", "project description"},
    {initStart, initEnd, "init function (first panorama to load)"},
    {"/*panoramas*/", "/*panoramas-end*/", "panoramas / hotspots / actions"},
    {"/*customjs*/", "/*customjs-end*/", "custom JS runtime helpers"},
    {"/*threedeescenes-data*/", "/*threedeescenes-data-end*/", "3D scenes data"},
};
constexpr std::size_t regionCount = std::size(regionWrites);
constexpr std::size_t initIndex = 3;

// Where each marker of regionWrites is on the page (start and end of region i at
// 2i and 2i + 1), found in one pass; nothing when the page is not laid out
// plainly: a marker twice, markers overlapping, or a marker inside another
// region that is replaced. Then the regions are applied one after the other.
std::optional<std::array<std::size_t, 2 * regionCount>> plainMarkerPositions(std::string_view page)
{
    constexpr std::size_t none = std::string_view::npos;
    std::array<std::size_t, 2 * regionCount> at;
    at.fill(none);
    struct Hit {
        std::size_t begin;
        std::size_t end;
        std::size_t marker;
    };
    std::vector<Hit> hits;
    const auto note = [&](std::size_t pos, bool script) {
        for (std::size_t m = 0; m < at.size(); ++m) {
            const std::string_view marker = m % 2 ? regionWrites[m / 2].end : regionWrites[m / 2].start;
            if ((marker.front() == '/') != script || page.compare(pos, marker.size(), marker) != 0)
                continue;
            if (at[m] != none)
                return false;
            at[m] = pos;
            hits.push_back({pos, pos + marker.size(), m});
        }
        return true;
    };
    // Every marker begins with "<!--" or "/*".
    for (std::size_t pos = page.find("<!--"); pos != none; pos = page.find("<!--", pos + 1))
        if (!note(pos, false))
            return std::nullopt;
    for (std::size_t star = page.find('*', 1); star != none; star = page.find('*', star + 1))
        if (page[star - 1] == '/' && !note(star - 1, true))
            return std::nullopt;
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < hits.size(); ++i)
        if (hits[i].begin < hits[i - 1].end)
            return std::nullopt;
    for (std::size_t r = 0; r < regionCount; ++r) {
        const std::size_t s = at[2 * r], e = at[2 * r + 1];
        if (s == none || e == none || e < s)
            continue;
        // A found region holds no other marker.
        for (const Hit& hit : hits)
            if (hit.begin > s && hit.begin < e)
                return std::nullopt;
    }
    return at;
}

} // namespace

std::string TourBuildService::buildPageWith(std::string page, const Project& project,
                                            std::vector<std::string>& skipped,
                                            const std::map<std::string, std::string>& previews,
                                            const Json& panoramaTiles,
                                            std::initializer_list<std::string_view> panoramasJs,
                                            const std::vector<TourPanorama>* panoramas)
{
    const std::string tourMapJs = generateTourMapJs(project.tourMap, project.panoramas);
    const std::string tilesJs = generatePanoramaTilesJs(panoramaTiles);
    const std::string scenesJs = generateThreeDScenesJs(project.storedScenes);
    const std::string tourDataJs =
        panoramas ? tourDataJsOf(project, *panoramas, previews) : generateTourDataJs(project, previews);
    const ProjectSettings& settings = project.settings;

    const auto positions = plainMarkerPositions(page);
    if (!positions) {
        std::string wholePanoramasJs;
        for (const std::string_view part : panoramasJs)
            wholePanoramasJs += part;
        return buildPageStepwise(std::move(page), project, skipped, tourMapJs, tilesJs, scenesJs, tourDataJs,
                                 wholePanoramasJs);
    }

    // Each region's new content, or nothing when the region is not found.
    std::array<std::optional<std::string>, regionCount> content;
    std::array<std::size_t, regionCount> contentBegin{};
    for (std::size_t r = 0; r < regionCount; ++r) {
        const std::size_t s = (*positions)[2 * r], e = (*positions)[2 * r + 1];
        const bool found = s != std::string_view::npos && e != std::string_view::npos &&
                           e >= s + regionWrites[r].start.size();
        if (!found) {
            // Only a missing marker of the start-up code is named; an end marker
            // that comes only before the start leaves it as it is without a word.
            if (r != initIndex || s == std::string_view::npos || e == std::string_view::npos)
                skipped.emplace_back(regionWrites[r].label);
            continue;
        }
        contentBegin[r] = s + regionWrites[r].start.size();
        switch (r) {
        case 0:
            content[r] = "<title>" + escapeHtml(project.title) + "</title>";
            break;
        case 1:
            content[r] = escapeHtml(settings.loadingTextShown());
            break;
        case 2:
            content[r] = "<meta name=\"description\" content=\"" + escapeHtml(settings.description) + "\">";
            break;
        case initIndex:
            content[r] = substituteInit(std::string_view(page).substr(contentBegin[r], e - contentBegin[r]),
                                        settings.firstPanorama);
            break;
        case 4:
            content[r] = std::string(); // written straight from panoramasJs
            break;
        case 5:
            content[r] = "\n" + tourMapJs + "\n" + tourDataJs + tilesJs;
            break;
        case 6:
            content[r] = "\n" + scenesJs + "\n";
            break;
        }
    }
    std::array<std::size_t, regionCount> order;
    for (std::size_t r = 0; r < regionCount; ++r)
        order[r] = r;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return (*positions)[2 * a] < (*positions)[2 * b]; });
    std::size_t size = page.size();
    for (const std::string_view part : panoramasJs)
        size += part.size();
    for (const auto& c : content)
        size += c ? c->size() : 0;
    std::string out;
    out.reserve(size);
    std::size_t copied = 0;
    for (const std::size_t r : order) {
        if (!content[r])
            continue;
        out.append(page, copied, contentBegin[r] - copied);
        if (r == 4) {
            for (const std::string_view part : panoramasJs)
                out.append(part);
        } else {
            out.append(*content[r]);
        }
        copied = (*positions)[2 * r + 1];
    }
    out.append(page, copied);
    return out;
}

std::string TourBuildService::buildPageStepwise(std::string page, const Project& project,
                                                std::vector<std::string>& skipped, const std::string& tourMapJs,
                                                const std::string& tilesJs, const std::string& scenesJs,
                                                const std::string& tourDataJs, const std::string& panoramasJs)
{
    const ProjectSettings& settings = project.settings;

    replaceRegion(page, "<!--projecttitle-->", "<!--projecttitle-end-->",
                  "<title>" + escapeHtml(project.title) + "</title>", skipped, "project title");
    replaceRegion(page, "<!--loadingtext-->", "<!--loadingtext-end-->", escapeHtml(settings.loadingTextShown()),
                  skipped, "loading text");
    replaceRegion(page, "<!--projectdescription-->", "<!--projectdescription-end-->",
                  "<meta name=\"description\" content=\"" + escapeHtml(settings.description) + "\">", skipped,
                  "project description");

    if (const auto init = findPageRegion(page, initStart, initEnd)) {
        const std::string content = page.substr(init->contentBegin, init->contentLength());
        page.replace(init->contentBegin, init->contentLength(),
                     substituteInit(content, settings.firstPanorama));
    } else if (page.find(initStart) == std::string::npos || page.find(initEnd) == std::string::npos) {
        // Only a missing marker is named; an end marker that comes only before
        // the start leaves the start-up code as it is without a word.
        skipped.emplace_back("init function (first panorama to load)");
    }

    replaceRegion(page, "/*panoramas*/", "/*panoramas-end*/", panoramasJs, skipped,
                  "panoramas / hotspots / actions");
    replaceRegion(page, "/*customjs*/", "/*customjs-end*/", "\n" + tourMapJs + "\n" + tourDataJs + tilesJs,
                  skipped, "custom JS runtime helpers");
    replaceRegion(page, "/*threedeescenes-data*/", "/*threedeescenes-data-end*/", "\n" + scenesJs + "\n",
                  skipped, "3D scenes data");
    return page;
}

TourBuildResult TourBuildService::build(const fs::path& folder, const PanoramaTileService::Progress& progress)
{
    TourBuildResult result;
    const fs::path pagePath = folder / "index.html";
    // Changes already queued in this process (a pin moved on the tour map) land
    // first, so the tour never shows an older project.
    ProjectStore::waitForAnnouncedWrites(folder);
    removeDeadWriterScratch(folder);
    std::error_code ec;
    if (fs::status(pagePath, ec).type() == fs::file_type::not_found) {
        result.error = missingPageError;
        return result;
    }
    // The page is rewritten below: one that is a link out of the project is left alone.
    if (!staysInside(pagePath, folder)) {
        result.error = "index.html: leads outside the project folder (through a link); it was not written";
        return result;
    }
    // One read of the file: a member of the wrong kind stops the build here,
    // before anything changes.
    auto loaded = KvrService::load(folder);
    if (!loaded) {
        result.error = missingProjectError;
        return result;
    }
    const Project& project = *loaded;
    std::string page = readFile(pagePath);
    if (!isValidUtf8(page))
        throw Error("index.html: the page is not valid UTF-8 text");
    // The hotspot code, the bulk of the page, is written on a second thread
    // while the previews and tiles are brought up to date here.
    auto panoramasJs = std::async(std::launch::async, [&project] { return panoramasRegion(project); });
    const auto panoramas = tourPanoramas(project);
    std::vector<PanoramaPreviewService::Wanted> wanted;
    for (const auto& p : panoramas) {
        const StartView view = p.startView.value_or(StartView{});
        wanted.push_back({p.file, view.yaw, view.pitch});
        for (const auto& link : p.leftOutLinks) {
            result.leftOutLinks.push_back(p.file + ", " + link);
            debugLog("[TourBuild] Left out an unsafe link: " + p.file + ", " + link);
        }
    }
    auto previews = PanoramaPreviewService::update(folder, wanted);
    for (const auto& error : previews.errors)
        debugLog("[TourBuild] No preview for " + error);
    result.previewErrors = std::move(previews.errors);
    // Older players show every panorama as one picture: no tiles for them.
    const bool tiled = page.find(PanoramaTileService::playerToken) != std::string::npos;
    TileUpdateResult tiles;
    if (tiled) {
        tiles = PanoramaTileService::update(folder, progress);
        if (tiles.cancelled) {
            result.error = "Stopped while preparing the panoramas.";
            return result;
        }
        result.tileErrors = tiles.errors;
    }
    const std::string hotspotCode = panoramasJs.get();
    page = buildPageWith(std::move(page), project, result.skippedMarkers, previews.paths,
                         PanoramaTileService::pageData(tiles.sets), {hotspotCode}, &panoramas);
    writeFileAtomic(pagePath, page, folder);
    // Only now that the page points at the new sets may the old ones go.
    PanoramaTileService::removeStale(folder, tiles.sets);
    // The records of a large tour are many small pieces: freed in the background.
    releaseLater(std::move(loaded));
    return result;
}

} // namespace kivra
