/*
 * Reads and writes one entry of the recent-projects list as JSON. fromJson checks each member's
 * kind and throws kivra::Error naming the member, and toJson writes all six members back, with
 * null for an absent font family or path. copyWith and sameProjectAs work on the read record.
 */
#include "core/models/recent_project.h"

#include "core/util/error.h"

namespace kivra {
namespace {

// A member that is null counts as absent, so `"path": null` reads like a missing "path". The
// pointer points into `json` and lives only as long as it does.
const Json* member(const Json& json, const char* key)
{
    auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::string requiredText(const Json& json, const char* key)
{
    const Json* value = member(json, key);
    if (!value || !value->is_string())
        throw Error(std::string("recent project: \"") + key + "\" must be text");
    return value->get<std::string>();
}

std::optional<std::string> optionalText(const Json& json, const char* key)
{
    const Json* value = member(json, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw Error(std::string("recent project: \"") + key + "\" must be text or null");
    return value->get<std::string>();
}

Json textOrNull(const std::optional<std::string>& text)
{
    // Writing null rather than leaving the member out keeps every member present, and fromJson
    // reads that null back as nothing.
    return text ? Json(*text) : Json(nullptr);
}

} // namespace

RecentProject RecentProject::fromJson(const Json& json)
{
    if (!json.is_object())
        throw Error("recent project: each entry must be an object");
    RecentProject project;
    project.name = requiredText(json, "name");
    project.lastOpened = requiredText(json, "lastOpened");
    // Only an integer number passes: a stored 59902.0 is a floating-point number and throws.
    const Json* code = member(json, "iconCodePoint");
    if (!code || !code->is_number_integer())
        throw Error("recent project: \"iconCodePoint\" must be a whole number");
    project.icon.codePoint = code->get<int>();
    project.icon.fontFamily = optionalText(json, "iconFontFamily");
    project.type = optionalText(json, "type").value_or(virtualTour);
    project.path = optionalText(json, "path");
    return project;
}

Json RecentProject::toJson() const
{
    Json json = Json::object();
    json["name"] = name;
    json["lastOpened"] = lastOpened;
    json["iconCodePoint"] = icon.codePoint;
    json["iconFontFamily"] = textOrNull(icon.fontFamily);
    json["type"] = type;
    json["path"] = textOrNull(path);
    return json;
}

RecentProject RecentProject::copyWith(const Changes& changes) const
{
    RecentProject copy = *this;
    if (changes.name)
        copy.name = *changes.name;
    if (changes.lastOpened)
        copy.lastOpened = *changes.lastOpened;
    if (changes.icon)
        copy.icon = *changes.icon;
    if (changes.type)
        copy.type = *changes.type;
    // Outer set with an empty inner value clears the path; outer empty keeps it.
    if (changes.path)
        copy.path = *changes.path;
    return copy;
}

bool RecentProject::sameProjectAs(const RecentProject& other) const
{
    // Paths decide only when both entries have one. "Tour" at "/a" and "Tour" at "/b" differ, but
    // "Tour" at "/a" and "Tour" without a path match by name.
    if (path && other.path)
        return *path == *other.path;
    return name == other.name;
}

} // namespace kivra
