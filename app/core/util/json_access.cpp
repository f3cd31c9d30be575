/*
 * Typed, checked reads of members of a decoded document. Every reader passes through `checked`,
 * which looks the member up with `member` and tests its kind. An absent or null member gives the
 * reader's default. A member of the wrong kind throws through `throwTypeError`, whose message
 * names the kind found using `kindName`. The in-place accessors (`objectMember`, `arrayMember`,
 * `findArray`) run the same check first, so a member of the wrong kind is never handed back for
 * changing.
 */
#include "core/util/json_access.h"

#include "core/util/error.h"

namespace kivra::json {
namespace {

// A function-local static, so `arrayView` can return a reference that outlives the call; a
// temporary empty array would dangle.
const Json& emptyArray()
{
    static const Json empty = Json::array();
    return empty;
}

// `isKind` points at one of Json's `is_*` tests, so one helper serves every kind. It returns
// nullptr for absent or null, throws for the wrong kind, and otherwise returns the member.
const Json* checked(const Json& object, std::string_view key, std::string_view fileLabel,
                    std::string_view expected, bool (Json::*isKind)() const noexcept)
{
    const Json* value = member(object, key);
    if (value && !(value->*isKind)())
        throwTypeError(fileLabel, key, expected, *value);
    return value;
}

} // namespace

std::string kindName(const Json& value)
{
    // All three number types map to "a number", matching the `expected` text the number reader
    // passes. Any other type falls to "an unknown value".
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "text";
    case Json::value_t::boolean:
        return "true or false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    default:
        return "an unknown value";
    }
}

void throwTypeError(std::string_view fileLabel, std::string_view key, std::string_view expected,
                    const Json& found)
{
    // Example: label "KVRProject.kvr", key "settings", expected "an object", found an array gives:
    // KVRProject.kvr: "settings" must be an object, found an array.
    throw Error(std::string(fileLabel) + ": \"" + std::string(key) + "\" must be " + std::string(expected) +
                ", found " + kindName(found));
}

const Json* member(const Json& object, std::string_view key)
{
    // A parent that is not an object (an array, text) counts as having no members rather than
    // throwing.
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::string optionalString(const Json& object, std::string_view key, std::string_view fileLabel,
                           std::string_view fallback)
{
    const Json* value = checked(object, key, fileLabel, "text", &Json::is_string);
    return value ? value->get_ref<const std::string&>() : std::string(fallback);
}

std::optional<std::string> maybeString(const Json& object, std::string_view key, std::string_view fileLabel)
{
    const Json* value = checked(object, key, fileLabel, "text", &Json::is_string);
    if (!value)
        return std::nullopt;
    return value->get_ref<const std::string&>();
}

double optionalNumber(const Json& object, std::string_view key, std::string_view fileLabel, double fallback)
{
    const Json* value = checked(object, key, fileLabel, "a number", &Json::is_number);
    // `get<double>` also converts integer members.
    return value ? value->get<double>() : fallback;
}

bool optionalBool(const Json& object, std::string_view key, std::string_view fileLabel, bool fallback)
{
    const Json* value = checked(object, key, fileLabel, "true or false", &Json::is_boolean);
    return value ? value->get<bool>() : fallback;
}

Json optionalObject(const Json& object, std::string_view key, std::string_view fileLabel)
{
    const Json* value = checked(object, key, fileLabel, "an object", &Json::is_object);
    // The copy is detached; changing it does not change the document.
    return value ? *value : Json::object();
}

Json optionalArray(const Json& object, std::string_view key, std::string_view fileLabel)
{
    const Json* value = checked(object, key, fileLabel, "an array", &Json::is_array);
    return value ? *value : Json::array();
}

const Json& arrayView(const Json& object, std::string_view key, std::string_view fileLabel)
{
    const Json* value = checked(object, key, fileLabel, "an array", &Json::is_array);
    // The reference points into `object` or at the static empty array, so it stays valid only
    // while `object` is neither changed nor destroyed.
    return value ? *value : emptyArray();
}

Json& objectMember(Json& object, std::string_view key, std::string_view fileLabel)
{
    // The result is ignored; the call only throws for a member of the wrong kind before
    // `operator[]` hands it out. When `object` itself is null, `operator[]` turns it into an
    // object.
    checked(object, key, fileLabel, "an object", &Json::is_object);
    Json& slot = object[std::string(key)];
    if (slot.is_null())
        slot = Json::object();
    return slot;
}

Json& arrayMember(Json& object, std::string_view key, std::string_view fileLabel)
{
    checked(object, key, fileLabel, "an array", &Json::is_array);
    Json& slot = object[std::string(key)];
    if (slot.is_null())
        slot = Json::array();
    return slot;
}

Json* findArray(Json& object, std::string_view key, std::string_view fileLabel)
{
    // Only for the throw; the lookup below repeats `member` to get a mutable pointer.
    checked(object, key, fileLabel, "an array", &Json::is_array);
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

bool hasText(const Json& value, std::string_view key, std::string_view text)
{
    if (!value.is_object())
        return false;
    auto it = value.find(key);
    // Kind is tested before `get_ref`, which throws for a non-string, so a number 1 never matches
    // the text "1".
    return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == text;
}

} // namespace kivra::json
