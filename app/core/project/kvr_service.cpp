#include "core/project/kvr_service.h"

#include "core/project/project_creator.h"
#include "core/project/project_store.h"

#include "core/util/error.h"
#include "core/util/file_io.h"
#include "core/util/json_access.h"
#include "core/util/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <random>

namespace kivra {
namespace {

bool isBlank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = c < 0x80           ? 0
                            : (c >> 5) == 0x6  ? 1
                            : (c >> 4) == 0xE  ? 2
                            : (c >> 3) == 0x1E ? 3
                                               : 4;
        if (extra == 4 || i + extra > text.size() - 1)
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// Deeper documents are refused before decoding: writing and copying a decoded
// value recurse once per level, and no project file comes near this.
constexpr int maxNestingDepth = 512;

// Byte offset of the bracket that opens level maxDepth + 1, if any.
std::optional<std::size_t> firstOffsetBeyondDepth(const std::string& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::nullopt;
}

std::pair<std::size_t, std::size_t> lineAndColumn(const std::string& text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

// The document a change adds content to: the current one, or a fresh default
// when the file is missing or blank.
Json& orDefault(std::optional<Json>& document)
{
    if (!document)
        document = KvrService::defaultKvr();
    return *document;
}

} // namespace

std::filesystem::path KvrService::pathFor(const std::filesystem::path& folder)
{
    return folder / fileName;
}

std::optional<Json> KvrService::read(const std::filesystem::path& folder)
{
    ProjectStore::sweepOnce(folder);
    const auto path = pathFor(folder);
    // Only a file that is really not there counts as absent: a check that
    // fails (a link loop, an I/O error on a network folder) must never let a
    // caller write a fresh document over the user's project.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw Error(std::string(fileName) + ": could not check the project file (" + std::strerror(errno) + ")");
    }
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0)
        throw Error(std::string(fileName) + ": could not follow the link to the project file (" +
                    std::strerror(errno) + ")");
    const std::string text = readFile(path);
    if (isBlank(text))
        return std::nullopt;
    Json document = decodeJson(text, fileName);
    if (!document.is_object())
        throw Error(std::string(fileName) + ": the project file must hold a JSON object, found " +
                    json::kindName(document));
    return document;
}

std::optional<Project> KvrService::load(const std::filesystem::path& folder)
{
    const auto document = read(folder);
    if (!document)
        return std::nullopt;
    return Project::fromJson(*document, fileName);
}

void KvrService::write(const std::filesystem::path& folder, const Json& document)
{
    ProjectStore::write(folder, document);
}

Json KvrService::defaultKvr()
{
    Json doc = Json::object();
    doc["title"] = "";
    doc["panoramas"] = Json::array();
    doc["threedeescenes"] = Json::array();
    doc["tourmap"] = "";
    Json settings = Json::object();
    settings["description"] = "";
    settings["loadingtext"] = "Loading...";
    settings["firstpanorama"] = "";
    doc["settings"] = settings;
    return doc;
}

// --- panoramas -----------------------------------------------------------------

std::string KvrService::getFirstPanorama(const std::filesystem::path& folder)
{
    const auto document = read(folder);
    if (!document)
        return "";
    const Json* settings = json::member(*document, "settings");
    if (settings && !settings->is_object())
        json::throwTypeError(fileName, "settings", "an object", *settings);
    return settings ? json::optionalString(*settings, "firstpanorama", fileName) : "";
}

void KvrService::setFirstPanorama(const std::filesystem::path& folder, const std::string& panofile)
{
    ProjectStore::update(folder, [&](std::optional<Json>& document) {
        if (!document)
            return false;
        const Json& panoramas = json::arrayView(*document, "panoramas", fileName);
        if (std::none_of(panoramas.begin(), panoramas.end(),
                         [&](const Json& entry) { return json::hasText(entry, "panofile", panofile); }))
            return false;
        json::objectMember(*document, "settings", fileName)["firstpanorama"] = panofile;
        return true;
    });
}

void KvrService::addPanorama(const std::filesystem::path& folder, const std::string& panofile)
{
    ProjectStore::update(folder, [&](std::optional<Json>& current) {
        Json& document = orDefault(current);
        Json& panoramas = json::arrayMember(document, "panoramas", fileName);
        for (const Json& entry : panoramas)
            if (json::hasText(entry, "panofile", panofile))
                return false;
        panoramas.push_back(Json{{"panofile", panofile}, {"hotspots", Json::array()}});
        Json& settings = json::objectMember(document, "settings", fileName);
        if (json::optionalString(settings, "firstpanorama", fileName).empty())
            settings["firstpanorama"] = panofile;
        return true;
    });
}

bool KvrService::takeMainFromTemplatePanorama(const std::filesystem::path& folder, const std::string& panofile)
{
    return ProjectStore::update(folder, [&](std::optional<Json>& document) {
        if (!document || panofile == ProjectCreator::templatePanorama)
            return false;
        const Json* settings = json::member(*document, "settings");
        if (!settings || !settings->is_object() ||
            json::optionalString(*settings, "firstpanorama", fileName) != ProjectCreator::templatePanorama)
            return false;
        bool listed = false;
        for (const Json& entry : json::arrayView(*document, "panoramas", fileName)) {
            if (json::hasText(entry, "panofile", panofile))
                listed = true;
            else if (!json::hasText(entry, "panofile", ProjectCreator::templatePanorama))
                return false; // the user has panoramas of their own already
        }
        if (!listed)
            return false;
        json::objectMember(*document, "settings", fileName)["firstpanorama"] = panofile;
        return true;
    });
}

void KvrService::removePanorama(const std::filesystem::path& folder, const std::string& panofile)
{
    ProjectStore::update(folder, [&](std::optional<Json>& document) {
        if (!document)
            return false;
        // Taken as a copy and stored last, so a project without settings gets them
        // after "panoramas".
        Json settings = json::optionalObject(*document, "settings", fileName);
        if (json::optionalString(settings, "firstpanorama", fileName) == panofile)
            return false;
        Json& panoramas = json::arrayMember(*document, "panoramas", fileName);
        auto& list = panoramas.get_ref<Json::array_t&>();
        std::erase_if(list, [&](const Json& entry) { return json::hasText(entry, "panofile", panofile); });
        (*document)["settings"] = std::move(settings);
        return true;
    });
}

Json& KvrService::findOrCreatePanorama(Json& document, const std::string& panofile)
{
    Json& panoramas = json::arrayMember(document, "panoramas", fileName);
    for (Json& entry : panoramas)
        if (json::hasText(entry, "panofile", panofile))
            return entry;
    panoramas.push_back(Json{{"panofile", panofile}, {"hotspots", Json::array()}});
    return panoramas.back();
}

// --- hotspots ------------------------------------------------------------------

Json* KvrService::findHotspot(Json& document, const std::string& panofile, const std::string& hotspotId)
{
    Json* panoramas = json::findArray(document, "panoramas", fileName);
    if (!panoramas)
        return nullptr;
    for (Json& entry : *panoramas) {
        if (!json::hasText(entry, "panofile", panofile))
            continue;
        if (Json* hotspots = json::findArray(entry, "hotspots", fileName))
            for (Json& hotspot : *hotspots)
                if (json::hasText(hotspot, "hotspotid", hotspotId))
                    return &hotspot;
    }
    return nullptr;
}

std::string KvrService::generateHotspotId()
{
    static constexpr std::string_view alphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 generator(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string id;
    for (int i = 0; i < 5; ++i)
        id += alphabet[pick(generator)];
    return id;
}

template <typename Change>
void KvrService::updateHotspot(const std::filesystem::path& folder, const std::string& panofile,
                               const std::string& hotspotId, Change&& change)
{
    ProjectStore::update(folder, [&](std::optional<Json>& document) {
        if (!document)
            return false;
        Json* hotspot = findHotspot(*document, panofile, hotspotId);
        if (!hotspot)
            return false;
        return static_cast<bool>(change(*hotspot));
    });
}

Json KvrService::addHotspot(const std::filesystem::path& folder, const std::string& panofile,
                            const std::string& positionText, const std::string& title)
{
    Json entry = Json::object();
    entry["hotspotid"] = generateHotspotId();
    entry["title"] = title.empty() ? "Untitled" : title;
    entry["position"] = positionText;
    entry["icon"] = "default.png";
    entry["actions"] = Json::array();
    ProjectStore::update(folder, [&](std::optional<Json>& current) {
        Json& panorama = findOrCreatePanorama(orDefault(current), panofile);
        json::arrayMember(panorama, "hotspots", fileName).push_back(entry);
        return true;
    });
    return entry;
}

void KvrService::updateHotspotPosition(const std::filesystem::path& folder, const std::string& panofile,
                                       const std::string& hotspotId, const std::string& positionText)
{
    updateHotspot(folder, panofile, hotspotId, [&](Json& hotspot) {
        hotspot["position"] = positionText;
        return true;
    });
}

void KvrService::updateHotspotTitle(const std::filesystem::path& folder, const std::string& panofile,
                                    const std::string& hotspotId, const std::string& title)
{
    updateHotspot(folder, panofile, hotspotId, [&](Json& hotspot) {
        hotspot["title"] = title.empty() ? "Untitled" : title;
        return true;
    });
}

void KvrService::updateHotspotIcon(const std::filesystem::path& folder, const std::string& panofile,
                                   const std::string& hotspotId, const std::string& icon)
{
    updateHotspot(folder, panofile, hotspotId, [&](Json& hotspot) {
        hotspot["icon"] = icon.empty() ? "default.png" : icon;
        return true;
    });
}

void KvrService::removeHotspot(const std::filesystem::path& folder, const std::string& panofile,
                               const std::string& hotspotId)
{
    ProjectStore::update(folder, [&](std::optional<Json>& document) {
        if (!document)
            return false;
        if (Json* panoramas = json::findArray(*document, "panoramas", fileName)) {
            auto entry = std::find_if(panoramas->begin(), panoramas->end(),
                                      [&](const Json& e) { return json::hasText(e, "panofile", panofile); });
            if (entry != panoramas->end()) {
                Json& hotspots = json::arrayMember(*entry, "hotspots", fileName);
                std::erase_if(hotspots.get_ref<Json::array_t&>(), [&](const Json& hotspot) {
                    return json::hasText(hotspot, "hotspotid", hotspotId);
                });
            }
        }
        return true;
    });
}

void KvrService::addHotspotAction(const std::filesystem::path& folder, const std::string& panofile,
                                  const std::string& hotspotId, const std::string& target,
                                  HotspotActionType type)
{
    updateHotspot(folder, panofile, hotspotId, [&](Json& hotspot) {
        json::arrayMember(hotspot, "actions", fileName).push_back(HotspotAction{type, target}.toJson());
        return true;
    });
}

void KvrService::removeHotspotAction(const std::filesystem::path& folder, const std::string& panofile,
                                     const std::string& hotspotId, long long index)
{
    updateHotspot(folder, panofile, hotspotId, [&](Json& hotspot) {
        const Json& actions = json::arrayView(hotspot, "actions", fileName);
        if (index < 0 || static_cast<unsigned long long>(index) >= actions.size())
            return false;
        hotspot["actions"].erase(static_cast<std::size_t>(index));
        return true;
    });
}

void KvrService::setHotspotUrl(const std::filesystem::path& folder, const std::string& panofile,
                               const std::string& hotspotId, const std::string& url)
{
    updateHotspot(folder, panofile, hotspotId, [&](Json& hotspot) {
        const std::string trimmed = trimText(url);
        if (trimmed.empty())
            hotspot.erase("url");
        else
            hotspot["url"] = trimmed;
        return true;
    });
}

void KvrService::setHotspotJs(const std::filesystem::path& folder, const std::string& panofile,
                              const std::string& hotspotId, const std::string& js)
{
    updateHotspot(folder, panofile, hotspotId, [&](Json& hotspot) {
        if (trimText(js).empty())
            hotspot.erase("js");
        else
            hotspot["js"] = js;
        return true;
    });
}

std::string encodeProjectJson(const Json& document)
{
    // Invalid UTF-8 in a string cannot come from a decoded file; replace rather
    // than fail so a write never throws half-way through.
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

Json decodeJson(const std::string& text, const std::string& fileLabel)
{
    if (auto tooDeep = firstOffsetBeyondDepth(text, maxNestingDepth)) {
        auto [line, column] = lineAndColumn(text, *tooDeep);
        throw Error(fileLabel + ": not valid JSON at line " + std::to_string(line) + ", column " +
                    std::to_string(column) + " (nested more than " + std::to_string(maxNestingDepth) +
                    " levels deep)");
    }
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        // Turn the byte offset into a line and column a user can find.
        auto [line, column] = lineAndColumn(text, e.byte == 0 ? 0 : e.byte - 1);
        std::string what = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value
        // - …"
        auto colon = what.find(": ", what.find("parse error"));
        std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
        if (reason.find("ill-formed UTF-8") != std::string::npos || !isValidUtf8(reason))
            throw Error(fileLabel + ": not valid UTF-8 text at line " + std::to_string(line) + ", column " +
                        std::to_string(column));
        throw Error(fileLabel + ": not valid JSON at line " + std::to_string(line) + ", column " +
                    std::to_string(column) + " (" + reason + ")");
    } catch (const Json::out_of_range& e) {
        // "[json.exception.out_of_range.406] number overflow parsing '1e999'"
        std::string what = e.what();
        auto quote = what.find('\'');
        std::string number = quote == std::string::npos ? "" : what.substr(quote + 1);
        if (!number.empty() && number.back() == '\'')
            number.pop_back();
        if (number.size() > 24)
            number = number.substr(0, 24) + "...";
        throw Error(fileLabel + ": not valid JSON (the number " + number + " is too large)");
    } catch (const Json::exception& e) {
        throw Error(fileLabel + ": not valid JSON (" + std::string(e.what()) + ")");
    }
}

} // namespace kivra
