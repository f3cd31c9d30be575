#include "core/services/kvr_service.h"

#include "core/util/error.h"
#include "core/util/file_io.h"
#include "core/util/json_access.h"

#include <algorithm>

namespace kivra {
namespace {

bool isBlank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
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

} // namespace

std::filesystem::path KvrService::pathFor(const std::filesystem::path& folder) { return folder / fileName; }

std::optional<Json> KvrService::read(const std::filesystem::path& folder)
{
    const auto path = pathFor(folder);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return std::nullopt;
    const std::string text = readFile(path);
    if (isBlank(text))
        return std::nullopt;
    Json document = decodeJson(text, fileName);
    if (!document.is_object())
        throw Error(std::string(fileName) + ": the project file must hold a JSON object, found " +
                    json::kindName(document));
    return document;
}

void KvrService::write(const std::filesystem::path& folder, const Json& document)
{
    writeFileAtomic(pathFor(folder), encodeProjectJson(document));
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
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - …"
        auto colon = what.find(": ", what.find("parse error"));
        std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
        throw Error(fileLabel + ": not valid JSON at line " + std::to_string(line) + ", column " +
                    std::to_string(column) + " (" + reason + ")");
    } catch (const Json::exception& e) {
        throw Error(fileLabel + ": not valid JSON (" + std::string(e.what()) + ")");
    }
}

} // namespace kivra
