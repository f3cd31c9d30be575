#pragma once
// The project file KVRProject.kvr on disk: where it is, how its text is read
// and decoded, and the text form it is written in. The bottom of the store:
// ProjectStore reads and writes through this and nothing here calls back up.
// Changes never write the file from here; they go through ProjectStore.
#include "core/models/project.h"
#include "core/util/json.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kivra {

class ProjectFile {
  public:
    static constexpr const char* fileName = projectFileLabel;

    static std::filesystem::path pathFor(const std::filesystem::path& folder);

    // The decoded document, or nothing when the file is missing or blank.
    // A file that cannot be checked, read or decoded, or that holds no JSON
    // object, is a kivra::Error naming the file: never taken for a missing
    // one, so no caller writes a fresh document over the user's project.
    static std::optional<Json> read(const std::filesystem::path& folder);

    // The project as records (Project::fromJson of the decoded document, with
    // the same errors), or nothing when the file is missing or blank. A strict
    // reading goes from the text straight into the records where it can,
    // without an ordered document in between.
    static std::optional<Project> readProject(const std::filesystem::path& folder,
                                              ProjectReading reading = ProjectReading::strict);
    // The same for the file's text (not blank).
    static Project projectOf(const std::string& text, ProjectReading reading = ProjectReading::strict);

    // The file's text, or nothing when the file is missing or blank (errors as read()).
    static std::optional<std::string> readText(const std::filesystem::path& folder);
    // The decoded document of the file's text (not blank), errors as read().
    static Json decodeProject(const std::string& text);
};

// The project file's text form: two-space indentation, "{}"/"[]" for empty
// containers, non-ASCII as is, lower-case \u escapes, no final newline.
// `expectedSize`: room to reserve for the text (e.g. the size of the file it replaces).
std::string encodeProjectJson(const Json& document, std::size_t expectedSize = 0);

// Decodes a JSON text; errors name `fileLabel` and give line and column.
Json decodeJson(const std::string& text, const std::string& fileLabel);

} // namespace kivra
