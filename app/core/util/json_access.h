#pragma once
#include "core/util/json.h"

#include <optional>
#include <string>
#include <string_view>

// Typed access to members of a decoded document. A member that is absent or
// null gives the default; a member of another kind fails with a message the
// user can act on: KVRProject.kvr: "settings" must be an object, found an array
namespace kivra::json {

// "an object", "an array", "text", "a number", "true or false", "null".
std::string kindName(const Json& value);

// Throws kivra::Error: <fileLabel>: "<key>" must be <expected>, found <kind of value>
[[noreturn]] void throwTypeError(std::string_view fileLabel, std::string_view key, std::string_view expected,
                                 const Json& found);

// The member, or nullptr when `object` is not an object or the member is absent or null.
const Json* member(const Json& object, std::string_view key);

// Text member; absent or null gives `fallback`.
std::string optionalString(const Json& object, std::string_view key, std::string_view fileLabel,
                           std::string_view fallback = {});
// Text member; absent or null gives nothing.
std::optional<std::string> maybeString(const Json& object, std::string_view key, std::string_view fileLabel);
// Number member (integer or floating point) as a double; absent or null gives `fallback`.
double optionalNumber(const Json& object, std::string_view key, std::string_view fileLabel,
                      double fallback = 0);
// true/false member; absent or null gives `fallback`.
bool optionalBool(const Json& object, std::string_view key, std::string_view fileLabel,
                  bool fallback = false);
// Object member (a copy); absent or null gives an empty object.
Json optionalObject(const Json& object, std::string_view key, std::string_view fileLabel);
// Array member (a copy); absent or null gives an empty array.
Json optionalArray(const Json& object, std::string_view key, std::string_view fileLabel);

// In-place access for the store operations that change a document. The member
// is checked and, when absent or null, set to an empty container; an absent
// member is added at the end of `object`, a null one keeps its place.
Json& objectMember(Json& object, std::string_view key, std::string_view fileLabel);
Json& arrayMember(Json& object, std::string_view key, std::string_view fileLabel);

// Read-only view of an array member without copying; absent or null gives an
// empty array.
const Json& arrayView(const Json& object, std::string_view key, std::string_view fileLabel);

// Mutable array member, or nullptr when absent or null; another kind throws.
Json* findArray(Json& object, std::string_view key, std::string_view fileLabel);

// True when `value` is an object whose `key` member is the text `text`.
bool hasText(const Json& value, std::string_view key, std::string_view text);

} // namespace kivra::json
