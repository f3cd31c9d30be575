#pragma once
#include "core/util/json.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kivra {

// The project file KVRProject.kvr: the one store of a tour project. No document
// is kept between calls; every operation reads the whole file and, when it
// changes something, writes the whole file back.
class KvrService {
public:
    static constexpr const char* fileName = "KVRProject.kvr";

    static std::filesystem::path pathFor(const std::filesystem::path& folder);
    // The decoded document, or nothing when the file is missing or blank.
    static std::optional<Json> read(const std::filesystem::path& folder);
    // Rewrites the whole file in its two-space text form, atomically.
    static void write(const std::filesystem::path& folder, const Json& document);
    // The document used in place of a missing or blank file when adding content.
    static Json defaultKvr();
};

// The project file's text form: two-space indentation, "{}"/"[]" for empty
// containers, non-ASCII as is, lower-case \u escapes, no final newline.
std::string encodeProjectJson(const Json& document);

// Decodes a JSON text; errors name `fileLabel` and give line and column.
Json decodeJson(const std::string& text, const std::string& fileLabel);

} // namespace kivra
