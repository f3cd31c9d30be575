#include "core/project/project_file.h"

#include "core/util/error.h"
#include "core/util/file_io.h"
#include "core/util/json_access.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

std::optional<Json> ProjectFile::read(const std::filesystem::path& folder)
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
    const std::string text = readFile(path);
    if (isBlank(text))
        return std::nullopt;
    Json document = decodeJson(text, fileName);
    if (!document.is_object())
        throw Error(std::string(fileName) + ": the project file must hold a JSON object, found " +
                    json::kindName(document));
    return document;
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
