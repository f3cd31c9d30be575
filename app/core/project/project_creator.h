#pragma once
#include "core/util/error.h"
#include "core/util/json.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kivra {

// A new project refused before anything was written to disk.
class ProjectRefused : public Error {
  public:
    enum class Reason { invalidName, alreadyExists };
    ProjectRefused(Reason reason, const std::string& message) : Error(message), m_reason(reason) {}
    Reason reason() const { return m_reason; }

  private:
    Reason m_reason;
};

struct CreatedProject {
    std::string name;             // the sanitised folder name, also the project's title
    std::filesystem::path folder; // parent folder / name
};

// Turns a typed name and a parent folder into a new project folder: the tour
// template unpacked into it and the initial project file written.
class ProjectCreator {
  public:
    static constexpr const char* templateLabel = "panotemplate.zip";
    static constexpr const char* templatePanorama = "testpanorama.jpg";

    // Characters that no file system takes become "_", white space is trimmed
    // and trailing dots and spaces dropped. May give "".
    static std::string sanitizeFolderName(std::string_view name);

    // Creates `parent / sanitizeFolderName(trimmed name)`. Throws ProjectRefused
    // ("Invalid project name." / "Folder "X" already exists at that location.")
    // before touching the disk, or kivra::Error when creating, unpacking or
    // writing fails (what was created stays).
    static CreatedProject create(const std::filesystem::path& parent, std::string_view typedName);

    // Unpacks a template archive into `folder`: "\" read as "/", a folder that
    // holds every entry is stripped, and entries whose names contain "..", are
    // absolute or would land outside `folder` are skipped.
    static void extractTemplate(std::string_view zipBytes, const std::filesystem::path& folder,
                                const std::string& label = templateLabel);
    // The same with the embedded tour template.
    static void extractPanoTemplate(const std::filesystem::path& folder);

    // The project file of a new project, titled `title`.
    static Json initialKvr(const std::string& title);
    static void writeKvrFile(const std::filesystem::path& folder, const std::string& title);
};

} // namespace kivra
