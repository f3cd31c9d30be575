#pragma once
#include <nlohmann/json.hpp>

namespace kivra {
// Keeps keys in the order they were read or added, as the project file needs.
using Json = nlohmann::ordered_json;
} // namespace kivra
