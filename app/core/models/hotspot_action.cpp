/*
 * Gives action types their labels, media folders and stored targets, and converts single hotspot
 * actions to and from JSON. fromJson turns a stored "type" into a code with codeOf and then into a
 * member with fromCode, falling back to openPanorama; toJson always writes the integer code.
 * targetFor builds the stored target from a name, and displayTarget strips the folder or scene
 * prefix back off for lists.
 */
#include "core/models/hotspot_action.h"

#include "core/util/json_access.h"
#include "core/util/text.h"

#include <charconv>

namespace kivra {
namespace {

// Reads the whole text as a decimal number. One leading "+" is dropped because from_chars does not
// take it, and anything left over fails: " 2 " → 2, while "2x" and "+" → nothing.
std::optional<long long> parseDecimal(std::string_view text)
{
    text = trimAsciiSpace(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Catches "++2", which still starts with "+" after the first one is removed.
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

long long codeOf(const Json& type)
{
    if (type.is_number_integer()) {
        // Unsigned values above 1000 become -1 before get<long long>, which could not hold the
        // largest ones; no code is that big anyway.
        if (type.is_number_unsigned() && type.get<unsigned long long>() > 1000)
            return -1;
        return type.get<long long>();
    }
    if (type.is_string())
        return parseDecimal(type.get_ref<const std::string&>()).value_or(-1);
    // Floats such as 2.0, booleans and other kinds also give -1, which fromCode rejects.
    return -1;
}

} // namespace

std::optional<HotspotActionType> HotspotActionType::fromCode(long long code)
{
    for (auto member : values())
        if (member.code() == code)
            return member;
    return std::nullopt;
}

std::string_view HotspotActionType::label() const
{
    switch (m_value) {
    case openPanorama:
        return "Open Panorama";
    case showImage:
        return "Show Image";
    case playVideo:
        return "Play a Video";
    case playAudio:
        return "Play an Audio";
    case openPdf:
        return "Open a PDF file";
    case open3DScene:
        return "Open 3D Scene";
    case openUrl:
        return "Open URL";
    case executeJs:
        return "Execute JavaScript code";
    }
    return "";
}

std::optional<std::string_view> HotspotActionType::mediaFolder() const
{
    switch (m_value) {
    case openPanorama:
        return "panoramas";
    case showImage:
        return "images";
    case playVideo:
        return "videos";
    case playAudio:
        return "audios";
    case openPdf:
        return "pdf";
    default:
        return std::nullopt;
    }
}

std::string HotspotActionType::targetFor(std::string_view nameOrText) const
{
    switch (m_value) {
    case showImage:
    case playVideo:
    case playAudio:
    case openPdf:
        // Each of these four cases has a media folder, so the optional holds a value; openPanorama
        // keeps the bare name.
        return std::string(*mediaFolder()) + "/" + std::string(nameOrText);
    case open3DScene:
        return "3dscene:" + std::string(nameOrText);
    default:
        return std::string(nameOrText);
    }
}

HotspotAction HotspotAction::fromJson(const Json& json, std::string_view fileLabel)
{
    HotspotAction action;
    if (!json.is_object())
        json::throwTypeError(fileLabel, "actions", "a list of objects", json);
    auto type = json.find("type");
    const long long code = type == json.end() ? -1 : codeOf(*type);
    action.type = HotspotActionType::fromCode(code).value_or(HotspotActionType::openPanorama);
    action.target = json::optionalString(json, "target", fileLabel);
    return action;
}

Json HotspotAction::toJson() const
{
    Json json = Json::object();
    json["type"] = type.code();
    json["target"] = target;
    return json;
}

HotspotAction HotspotAction::copyWith(const Changes& changes) const
{
    HotspotAction copy = *this;
    if (changes.type)
        copy.type = *changes.type;
    if (changes.target)
        copy.target = *changes.target;
    return copy;
}

std::string HotspotAction::displayTarget() const
{
    if (type == HotspotActionType::open3DScene) {
        std::string shown = target;
        // 8 is the length of "3dscene:"; its first occurrence is removed, so "3dscene:hall" →
        // "hall".
        if (auto at = shown.find("3dscene:"); at != std::string::npos)
            shown.erase(at, 8);
        return shown;
    }
    auto slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

} // namespace kivra
