#include "core/services/kvr_service.h"

#include "core/util/error.h"
#include "core/util/file_io.h"

#include <algorithm>

namespace kivra {
namespace {

bool isBlank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

std::string typeName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "text";
    case Json::value_t::boolean: return "true or false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "an unknown value";
    }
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
                    typeName(document));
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
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        // Turn the byte offset into a line and column a user can find.
        std::size_t offset = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < offset; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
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
