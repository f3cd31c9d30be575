#include "core/project/project_file.h"

#include "core/models/panorama_math.h"
#include "core/util/error.h"
#include "core/util/file_io.h"
#include "core/util/json_access.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <unordered_set>
#include <sys/stat.h>

namespace kivra {
namespace {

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

// --- the quick reading ---------------------------------------------------------
//
// A project file of thousands of hotspots is read by simdjson, several times
// faster than nlohmann's own reader, and its values are copied into the
// ordered document. Whatever that
// reader does not take (a document it finds wrong, too deep, a number beyond
// 64 bits, a byte order mark) is read again the careful way below, which
// gives the same document or the error text users know; so the quick reading
// only ever yields a document the careful one would have given too.

// Copies one simdjson value into `out` as the careful reading would make it:
// members in file order, a repeated member's last value at its first place,
// integers of 0 and above unsigned, negative ones signed, the rest floating point.
void copyValue(simdjson::dom::element value, Json& out)
{
    using Kind = simdjson::dom::element_type;
    switch (value.type()) {
    case Kind::OBJECT: {
        const simdjson::dom::object members(value);
        out = Json::object();
        auto& object = *out.get_ptr<Json::object_t*>();
        object.reserve(members.size());
        for (const auto member : members) {
            Json* slot = nullptr;
            for (auto& existing : object)
                if (existing.first == member.key) {
                    slot = &existing.second;
                    break;
                }
            if (!slot)
                slot = &object.emplace_back(std::piecewise_construct, std::forward_as_tuple(member.key),
                                            std::forward_as_tuple())
                            .second;
            copyValue(member.value, *slot);
        }
        return;
    }
    case Kind::ARRAY: {
        const simdjson::dom::array elements(value);
        if (!out.is_array())
            out = Json::array();
        auto& array = *out.get_ptr<Json::array_t*>();
        array.clear();
        array.reserve(elements.size());
        for (const auto element : elements)
            copyValue(element, array.emplace_back());
        return;
    }
    case Kind::STRING:
        out = std::string(std::string_view(value));
        return;
    case Kind::INT64: {
        const int64_t number = int64_t(value);
        if (number >= 0)
            out = static_cast<uint64_t>(number);
        else
            out = number;
        return;
    }
    case Kind::UINT64:
        out = uint64_t(value);
        return;
    case Kind::DOUBLE:
        out = double(value);
        return;
    case Kind::BOOL:
        out = bool(value);
        return;
    case Kind::NULL_VALUE:
        out = nullptr;
        return;
    }
}

// One reader kept for the process: its buffers grow to the largest file read
// and are reused, so a large file is not paid for in fresh memory each time.
// A second thread reading at the same moment uses a reader of its own, and so
// does a file above keptReaderLimit, whose buffers would otherwise stay held
// (several times the file's size) long after the project is closed.
constexpr std::size_t keptReaderLimit = 8 * 1024 * 1024;
std::mutex keptReaderMutex;
simdjson::dom::parser& keptReader()
{
    static simdjson::dom::parser reader;
    return reader;
}

// The text parsed by `reader`, or nothing when the quick reading does not take it.
std::optional<simdjson::dom::element> parseQuickly(simdjson::dom::parser& reader, const std::string& text)
{
    // Set once: the reader then grows to each file and keeps the depth.
    if (reader.max_depth() != maxNestingDepth &&
        reader.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, maxNestingDepth) != simdjson::SUCCESS)
        return std::nullopt;
    // Copied into the reader's own buffer, which has the padding it reads ahead into.
    const auto parsed = reader.parse(text.data(), text.size(), true);
    if (parsed.error() != simdjson::SUCCESS)
        return std::nullopt;
    return parsed.value_unsafe();
}

// What `use` makes of the parsed text, or nothing when the quick reading does
// not take the text (or `use` gives nothing).
template <typename Use>
auto withQuickReading(const std::string& text, Use&& use) -> decltype(use(std::declval<simdjson::dom::element>()))
{
    const auto run = [&](simdjson::dom::parser& reader) -> decltype(use(std::declval<simdjson::dom::element>())) {
        const auto parsed = parseQuickly(reader, text);
        if (!parsed)
            return std::nullopt;
        return use(*parsed);
    };
    std::unique_lock lock(keptReaderMutex, std::defer_lock);
    if (text.size() <= keptReaderLimit && lock.try_lock())
        return run(keptReader());
    simdjson::dom::parser reader;
    return run(reader);
}

std::optional<Json> readQuickly(const std::string& text)
{
    return withQuickReading(text, [](simdjson::dom::element parsed) -> std::optional<Json> {
        Json document;
        copyValue(parsed, document);
        return document;
    });
}

// --- the records straight from the quick reading -----------------------------
//
// Building the tour reads the whole project as records; going through the
// ordered document first costs more than everything else the build does. So
// the panorama list, the bulk of a large file, is read into the records
// straight from simdjson's values, the rest of the file (small) through the
// ordered document by the records' own code. Anything unusual (a member of the
// wrong kind, a panorama without a file or listed twice) gives up, and the
// careful reading runs instead: the same records, or the error text users know.

struct TakeTheCarefulWay {};

// A text member as the ordered document holds it (the last of a repeated
// member; nothing when absent or null); another kind gives up.
std::optional<std::string> quickText(const std::optional<simdjson::dom::element>& value)
{
    if (!value)
        return std::nullopt;
    std::string_view text;
    if (value->get(text) != simdjson::SUCCESS)
        throw TakeTheCarefulWay{};
    return std::string(text);
}

Hotspot quickHotspot(simdjson::dom::object members)
{
    std::optional<simdjson::dom::element> id, title, position, icon, actions, url, js;
    for (const auto member : members) {
        std::optional<simdjson::dom::element>* slot = nullptr;
        const std::string_view key = member.key;
        if (key == "hotspotid")
            slot = &id;
        else if (key == "title")
            slot = &title;
        else if (key == "position")
            slot = &position;
        else if (key == "icon")
            slot = &icon;
        else if (key == "actions")
            slot = &actions;
        else if (key == "url")
            slot = &url;
        else if (key == "js")
            slot = &js;
        if (slot) {
            if (member.value.is_null())
                slot->reset();
            else
                *slot = member.value;
        }
    }
    Hotspot hotspot;
    if (auto text = quickText(id))
        hotspot.hotspotId = std::move(*text);
    if (auto text = quickText(title))
        hotspot.title = std::move(*text);
    if (auto text = quickText(position))
        hotspot.position = PanoramaMath::positionFromString(*text).value_or(Hotspot::defaultPosition);
    if (auto text = quickText(icon))
        hotspot.icon = std::move(*text);
    if (actions) {
        if (!actions->is_array())
            throw TakeTheCarefulWay{};
        copyValue(*actions, hotspot.actions);
    }
    hotspot.url = quickText(url);
    hotspot.js = quickText(js);
    return hotspot;
}

// The first entry of a file, read as Panorama::fromJson reads it.
Panorama quickPanorama(std::string file, const std::optional<simdjson::dom::element>& title,
                       const std::optional<simdjson::dom::element>& startView,
                       const std::optional<simdjson::dom::element>& hotspots,
                       const std::optional<simdjson::dom::element>& north, std::string_view fileLabel)
{
    Panorama panorama;
    panorama.file = std::move(file);
    panorama.title = quickText(title);
    if (startView) {
        Json view = Json::object();
        copyValue(*startView, view["startview"]);
        panorama.startView = StartView::fromPanorama(view, fileLabel);
    }
    if (north) {
        double value = 0;
        if (north->get(value) != simdjson::SUCCESS)
            throw TakeTheCarefulWay{};
        panorama.north = Panorama::normalisedNorth(value);
    }
    if (hotspots) {
        simdjson::dom::array list;
        if (hotspots->get(list) != simdjson::SUCCESS)
            throw TakeTheCarefulWay{};
        panorama.hotspots.reserve(list.size());
        for (const auto element : list) {
            simdjson::dom::object members;
            if (element.get(members) == simdjson::SUCCESS)
                panorama.hotspots.push_back(quickHotspot(members));
        }
    }
    return panorama;
}

// The project read strictly from the parsed text, or nothing: take the careful way.
std::optional<Project> quickProject(simdjson::dom::element parsed, std::string_view fileLabel)
{
    simdjson::dom::object top;
    if (parsed.get(top) != simdjson::SUCCESS)
        return std::nullopt;
    try {
        Json rest = Json::object();
        std::optional<simdjson::dom::element> panoramaList;
        for (const auto member : top) {
            if (member.key == "panoramas") {
                panoramaList = member.value;
                continue;
            }
            copyValue(member.value, rest[std::string(member.key)]);
        }
        Project project = Project::fromJson(rest, fileLabel);
        if (!panoramaList || panoramaList->is_null())
            return project;
        simdjson::dom::array entries;
        if (panoramaList->get(entries) != simdjson::SUCCESS)
            return std::nullopt;
        // The entries' members first, in order, checking their file names.
        struct Entry {
            std::string_view file;
            std::optional<simdjson::dom::element> title, startView, hotspots, north;
        };
        std::vector<Entry> items;
        items.reserve(entries.size());
        std::unordered_set<std::string_view> seen;
        seen.reserve(entries.size());
        std::size_t hotspotCount = 0;
        for (const auto element : entries) {
            simdjson::dom::object entry;
            if (element.get(entry) != simdjson::SUCCESS)
                continue;
            std::optional<simdjson::dom::element> file;
            Entry& item = items.emplace_back();
            for (const auto member : entry) {
                std::optional<simdjson::dom::element>* slot = nullptr;
                if (member.key == "panofile")
                    slot = &file;
                else if (member.key == "title")
                    slot = &item.title;
                else if (member.key == "startview")
                    slot = &item.startView;
                else if (member.key == "hotspots")
                    slot = &item.hotspots;
                else if (member.key == "north")
                    slot = &item.north;
                if (slot) {
                    if (member.value.is_null())
                        slot->reset();
                    else
                        *slot = member.value;
                }
            }
            if (!file || file->get(item.file) != simdjson::SUCCESS || item.file.empty() ||
                !seen.insert(item.file).second)
                return std::nullopt;
            if (simdjson::dom::array hotspots; item.hotspots && item.hotspots->get(hotspots) == simdjson::SUCCESS)
                hotspotCount += hotspots.size();
        }
        const auto readEntries = [&](std::size_t from, std::size_t to) {
            std::vector<Panorama> panoramas;
            panoramas.reserve(to - from);
            for (std::size_t i = from; i < to; ++i)
                panoramas.push_back(
                    quickPanorama(std::string(items[i].file), items[i].title, items[i].startView, items[i].hotspots,
                                  items[i].north, fileLabel));
            return panoramas;
        };
        // Thousands of hotspots: the second half of the list is read on a second thread.
        const std::size_t half = hotspotCount >= 4000 ? items.size() / 2 : items.size();
        auto secondHalf = std::async(half < items.size() ? std::launch::async : std::launch::deferred,
                                     [&] { return readEntries(half, items.size()); });
        project.panoramas = readEntries(0, half);
        auto later = secondHalf.get();
        project.panoramas.insert(project.panoramas.end(), std::make_move_iterator(later.begin()),
                                 std::make_move_iterator(later.end()));
        return project;
    } catch (const TakeTheCarefulWay&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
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

} // namespace

std::filesystem::path ProjectFile::pathFor(const std::filesystem::path& folder)
{
    return folder / fileName;
}

std::optional<std::string> ProjectFile::readText(const std::filesystem::path& folder)
{
    const auto path = pathFor(folder);
    // Only a file that is really not there counts as absent: a check that
    // fails (a link loop, an I/O error on a network folder) must never let a
    // caller write a fresh document over the user's project.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw Error(std::string(fileName) + ": could not check the project file (" + std::strerror(errno) +
                    ")");
    }
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0)
        throw Error(std::string(fileName) + ": could not follow the link to the project file (" +
                    std::strerror(errno) + ")");
    std::string text = readFile(path);
    if (isBlank(text))
        return std::nullopt;
    return text;
}

std::optional<Json> ProjectFile::read(const std::filesystem::path& folder)
{
    const auto text = readText(folder);
    if (!text)
        return std::nullopt;
    return decodeProject(*text);
}

Json ProjectFile::decodeProject(const std::string& text)
{
    Json document = decodeJson(text, fileName);
    if (!document.is_object())
        throw Error(std::string(fileName) + ": the project file must hold a JSON object, found " +
                    json::kindName(document));
    return document;
}

std::optional<Project> ProjectFile::readProject(const std::filesystem::path& folder, ProjectReading reading)
{
    const auto text = readText(folder);
    if (!text)
        return std::nullopt;
    return projectOf(*text, reading);
}

Project ProjectFile::projectOf(const std::string& text, ProjectReading reading)
{
    if (reading == ProjectReading::strict)
        if (auto project = withQuickReading(text, [](simdjson::dom::element parsed) {
                return quickProject(parsed, fileName);
            }))
            return std::move(*project);
    return Project::fromJson(decodeProject(text), fileName, reading);
}

std::string encodeProjectJson(const Json& document, std::size_t expectedSize)
{
    // What Json::dump(2, ' ', false, replace) writes, into room reserved for a
    // text of about the file's size (no copying as it grows). Invalid UTF-8 in
    // a string cannot come from a decoded file; replace rather than fail so a
    // write never throws half-way through.
    std::string text;
    text.reserve(expectedSize);
    nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char, std::string>(text), ' ',
                                              Json::error_handler_t::replace);
    writer.dump(document, true, false, 2);
    return text;
}

Json decodeJson(const std::string& text, const std::string& fileLabel)
{
    if (auto document = readQuickly(text))
        return std::move(*document);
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
