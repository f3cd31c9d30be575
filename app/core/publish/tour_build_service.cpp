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
#include "core/util/utf8.h"
#include "core/util/writer_scratch.h"

#include <algorithm>
#include <cctype>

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

std::string afterLastSlash(const std::string& text)
{
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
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
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '<':
            out += "\\x3c";
            break;
        case '*':
            out += "\\x2a";
            break;
        default:
            if (isLineBreakAt(text, i)) {
                out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += c;
            }
        }
    }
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
    switch (action.type) {
    case HotspotActionType::openPanorama:
        return "switchPanorama('" + escapeJs(afterLastSlash(action.target)) + "');";
    case HotspotActionType::showImage:
        return "__kivraShowOverlay('image', '" + escapeJs(action.target) + "');";
    case HotspotActionType::playVideo:
        return "__kivraShowOverlay('video', '" + escapeJs(action.target) + "');";
    case HotspotActionType::playAudio:
        return "__kivraShowOverlay('audio', '" + escapeJs(action.target) + "');";
    case HotspotActionType::openPdf:
        return "__kivraShowOverlay('pdf', '" + escapeJs(action.target) + "');";
    case HotspotActionType::open3DScene:
        return "if (typeof switchTo3DScene === 'function') switchTo3DScene('" +
               escapeJs(withoutFirst(action.target, "3dscene:")) + "');";
    case HotspotActionType::openUrl:
    case HotspotActionType::executeJs:
        return {};
    }
    return {};
}

std::string TourBuildService::generateHotspotJs(const Hotspot& hotspot)
{
    std::string js;
    js += "\taddHotspot('images/" + escapeJs(hotspot.icon) + "', new THREE.Vector3(" +
          PanoramaMath::fmt(hotspot.position.x) + ", " + PanoramaMath::fmt(hotspot.position.y) + ", " +
          PanoramaMath::fmt(hotspot.position.z) + "), () => {\n";
    for (const auto& action : hotspot.typedActions()) {
        const std::string code = generateActionJs(action);
        if (!code.empty())
            js += "\t\t" + code + "\n";
    }
    if (hotspot.url && !hotspot.url->empty()) {
        // The link the user meant ("www.example.org" is a site, not a file of the
        // tour); links that would run code or read local files are left out.
        const LinkCheck link = checkLink(*hotspot.url);
        if (!link.url.empty())
            js += "\t\twindow.open('" + escapeJs(link.url) + "', '_blank');\n";
    }
    if (hotspot.js && !hotspot.js->empty())
        js += "\t\t" + guardScript(*hotspot.js) + "\n";
    js += "\t});\n";
    return js;
}

std::string TourBuildService::generatePanoramasJs(const std::vector<Panorama>& panoramas)
{
    std::string js;
    for (const auto& panorama : panoramas) {
        if (panorama.file.empty())
            continue;
        js += "if (panorama === '" + escapeJs(panorama.file) + "') {\n";
        for (const auto& hotspot : panorama.hotspots) {
            js += generateHotspotJs(hotspot);
            js += "\n";
        }
        js += "}\n";
    }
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
    for (const auto& entry : project.panoramas) {
        if (entry.file.empty())
            continue;
        auto item = std::find_if(list.begin(), list.end(),
                                 [&](const TourPanorama& p) { return p.file == entry.file; });
        if (item == list.end()) {
            TourPanorama p;
            p.file = entry.file;
            p.title = entry.displayTitle();
            p.startView = entry.startView;
            list.push_back(std::move(p));
            item = list.end() - 1;
        }
        // Every entry of a file adds its hotspots, as the generated code does.
        for (const auto& hotspot : entry.hotspots) {
            item->hotspotTitles.push_back(hotspot.title);
            if (hotspot.url && !hotspot.url->empty() && checkLink(*hotspot.url).refused())
                item->leftOutLinks.push_back("hotspot \"" + hotspot.title + "\": " + *hotspot.url);
        }
    }
    return list;
}

std::string TourBuildService::generateTourDataJs(const Project& project,
                                                 const std::map<std::string, std::string>& previews)
{
    // The page's own data for the player, in the page's member names (the
    // player's format, not the project file's).
    const TourViewSettings& view = project.settings.view;
    Json list = Json::array();
    for (const auto& p : tourPanoramas(project)) {
        Json pageEntry = Json::object();
        pageEntry["file"] = p.file;
        pageEntry["title"] = p.title;
        if (p.startView)
            pageEntry["startview"] = p.startView->toJson();
        if (const auto preview = previews.find(p.file); preview != previews.end())
            pageEntry["preview"] = preview->second;
        pageEntry["hotspots"] = p.hotspotTitles;
        list.push_back(std::move(pageEntry));
    }
    Json pageData = Json::object();
    pageData["main"] = project.settings.firstPanorama;
    pageData["panoramas"] = std::move(list);
    Json autorotate = Json::object();
    autorotate["speed"] = view.autorotateSpeed;
    autorotate["idle"] = view.autorotateIdle;
    pageData["autorotate"] = std::move(autorotate);
    pageData["hotspotlabels"] = std::string(TourViewSettings::labelsText(view.hotspotLabels));
    return "window.__kivraTourData = " + scriptJson(pageData) + ";\n";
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

std::string TourBuildService::buildPage(std::string page, const Project& project,
                                        std::vector<std::string>& skipped,
                                        const std::map<std::string, std::string>& previews,
                                        const Json& panoramaTiles)
{
    const std::string panoramasJs = generatePanoramasJs(project.panoramas);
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

    replaceRegion(page, "/*panoramas*/", "/*panoramas-end*/", "\n" + panoramasJs + "\n", skipped,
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
    const auto loaded = KvrService::load(folder);
    if (!loaded) {
        result.error = missingProjectError;
        return result;
    }
    const Project& project = *loaded;
    std::string page = readFile(pagePath);
    if (!isValidUtf8(page))
        throw Error("index.html: the page is not valid UTF-8 text");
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
    page = buildPage(std::move(page), project, result.skippedMarkers, previews.paths,
                     PanoramaTileService::pageData(tiles.sets));
    writeFileAtomic(pagePath, page, folder);
    // Only now that the page points at the new sets may the old ones go.
    PanoramaTileService::removeStale(folder, tiles.sets);
    return result;
}

} // namespace kivra
