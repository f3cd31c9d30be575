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
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <future>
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
void appendPanoramasJs(std::string& out, const std::vector<Panorama>& panoramas)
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

std::string TourBuildService::generateTourMapJs(const std::optional<TourMap>& tourMap)
{
    if (!tourMap || tourMap->image.empty())
        return {};
    // The player's map configuration, in the page's own member names: the
    // picture, its share of the window, and the pins that have a picture.
    Json pins = Json::array();
    for (const auto& pin : tourMap->hotspots) {
        if (pin.image.empty())
            continue;
        Json pagePin = Json::object();
        pagePin["img"] = pin.image;
        pagePin["x"] = pin.posX;
        pagePin["y"] = pin.posY;
        pagePin["dest"] = pin.destpano;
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
    // The page's own data for the player, in the page's member names (the
    // player's format, not the project file's), written as scriptJson writes
    // it, member by member.
    const TourViewSettings& view = project.settings.view;
    const auto panoramas = tourPanoramas(project);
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
        js += "]}";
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

// The content of the page's "/*panoramas*/" region: the bulk of the page,
// written once into room reserved for it.
std::string panoramasRegion(const Project& project)
{
    std::size_t hotspotCount = 0;
    for (const auto& panorama : project.panoramas)
        hotspotCount += panorama.hotspots.size();
    std::string js;
    js.reserve(4096 + 64 * project.panoramas.size() + 256 * hotspotCount);
    js += '\n';
    appendPanoramasJs(js, project.panoramas);
    js += '\n';
    return js;
}

} // namespace

std::string TourBuildService::buildPage(std::string page, const Project& project,
                                        std::vector<std::string>& skipped,
                                        const std::map<std::string, std::string>& previews,
                                        const Json& panoramaTiles)
{
    return buildPageWith(std::move(page), project, skipped, previews, panoramaTiles, panoramasRegion(project));
}

std::string TourBuildService::buildPageWith(std::string page, const Project& project,
                                            std::vector<std::string>& skipped,
                                            const std::map<std::string, std::string>& previews,
                                            const Json& panoramaTiles, const std::string& panoramasJs)
{
    const std::string tourMapJs = generateTourMapJs(project.tourMap);
    const std::string tilesJs = generatePanoramaTilesJs(panoramaTiles);
    const std::string scenesJs = generateThreeDScenesJs(project.storedScenes);
    const std::string tourDataJs = generateTourDataJs(project, previews);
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
    page = buildPageWith(std::move(page), project, result.skippedMarkers, previews.paths,
                         PanoramaTileService::pageData(tiles.sets), panoramasJs.get());
    writeFileAtomic(pagePath, page, folder);
    // Only now that the page points at the new sets may the old ones go.
    PanoramaTileService::removeStale(folder, tiles.sets);
    // The records of a large tour are many small pieces: freed in the background.
    releaseLater(std::move(loaded));
    return result;
}

} // namespace kivra
