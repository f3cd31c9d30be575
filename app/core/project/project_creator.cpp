/*
 * Creates a new project folder from a typed name: the name is sanitised, the folder made, the
 * embedded tour template unpacked into it, and a project file written whose one panorama entry is
 * the template panorama. Unpacking turns "\" into "/", strips a top folder shared by every entry,
 * skips names that would resolve outside the project folder, and writes each file with
 * writeFileAtomic.
 */
#include "core/project/project_creator.h"

#include "assets/assets.h"
#include "core/models/project.h"
#include "core/project/kvr_service.h"
#include "core/util/debug_log.h"
#include "core/util/file_io.h"
#include "core/util/text.h"
#include "core/util/zip_reader.h"

#include <algorithm>
#include <system_error>

namespace kivra {
namespace fs = std::filesystem;

namespace {

void createFolders(const fs::path& folder)
{
    std::error_code ec;
    // create_directories reports no error for a folder that already exists, so only a real failure
    // throws.
    fs::create_directories(folder, ec);
    if (ec)
        throw Error(pathText(folder) + ": could not create the folder (" + ec.message() + ")");
}

// The prefix ("top/") shared by every entry, or "" when the entries do not all
// sit in one top folder.
std::string commonTopFolder(const std::vector<std::string>& names)
{
    // Empty names are ignored. Examples: {"t/", "t/a.jpg"} gives "t/", {"t/a", "u/b"} gives "",
    // and {"a.jpg"} gives "".
    std::vector<const std::string*> nonEmpty;
    for (const auto& name : names) {
        if (!name.empty())
            nonEmpty.push_back(&name);
    }
    if (nonEmpty.empty())
        return {};
    const std::string& firstName = *nonEmpty.front();
    // The part of the first name before its first slash, or the whole name when it has none.
    const std::string first = firstName.substr(0, firstName.find('/'));
    bool anySlash = false;
    for (const auto* name : nonEmpty) {
        if (*name != first && !name->starts_with(first + "/"))
            return {};
        anySlash = anySlash || name->find('/') != std::string::npos;
    }
    // Without any slash there is no folder to strip, so a lone file "a.jpg" is kept whole rather
    // than stripped to "".
    return anySlash ? first + "/" : std::string();
}

// Where an entry may be written, or nothing for a name that must not be.
std::optional<fs::path> targetFor(const fs::path& folder, const std::string& name)
{
    // Any ".." is refused, even inside a name such as "a..b".
    if (name.find("..") != std::string::npos)
        return std::nullopt;
    // front() needs a non-empty name; extractTemplate skips empty names before calling.
    if (name.front() == '/')
        return std::nullopt;
    const fs::path relative(name);
    if (relative.has_root_name() || relative.has_root_directory())
        return std::nullopt;
    const fs::path base = folder.lexically_normal();
    const fs::path target = (base / relative).lexically_normal();
    const fs::path inside = target.lexically_relative(base);
    // An empty or "." result is the folder itself; a leading ".." lies outside it.
    if (inside.empty() || inside == "." || *inside.begin() == "..")
        return std::nullopt;
    return target;
}

} // namespace

std::string ProjectCreator::sanitizeFolderName(std::string_view name)
{
    std::string replaced(name);
    for (char& c : replaced) {
        switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            c = '_';
            break;
        default:
            break;
        }
    }
    std::string result = trimText(replaced);
    // Example: "My tour. " becomes "My tour".
    while (!result.empty() && (result.back() == '.' || result.back() == ' '))
        result.pop_back();
    return result;
}

CreatedProject ProjectCreator::create(const fs::path& parent, std::string_view typedName)
{
    const std::string name = sanitizeFolderName(trimText(typedName));
    if (name.empty())
        throw ProjectRefused(ProjectRefused::Reason::invalidName, "Invalid project name.");
    const fs::path folder = parent / fs::path(name);
    std::error_code ec;
    // A check that fails reads as no folder, and createFolders then reports the error.
    if (fs::is_directory(folder, ec))
        throw ProjectRefused(ProjectRefused::Reason::alreadyExists,
                             "Folder \"" + name + "\" already exists at that location.");
    createFolders(folder);
    extractPanoTemplate(folder);
    writeKvrFile(folder, name);
    return {name, folder};
}

void ProjectCreator::extractTemplate(std::string_view zipBytes, const fs::path& folder,
                                     const std::string& label)
{
    const ZipReader archive(zipBytes, label);
    std::vector<std::string> names;
    names.reserve(archive.entries().size());
    for (const auto& entry : archive.entries()) {
        std::string name = entry.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        names.push_back(std::move(name));
    }
    // Worked out once over all the entries after the slashes are turned, so each entry is stripped
    // alike.
    const std::string strip = commonTopFolder(names);

    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i];
        // Example: with strip "tour/", the entry "tour/a.jpg" becomes "a.jpg" and "tour/" becomes
        // "", which is skipped.
        if (!strip.empty() && name.starts_with(strip))
            name.erase(0, strip.size());
        if (name.empty())
            continue;
        const auto target = targetFor(folder, name);
        if (!target) {
            // Logs the name as the archive gave it, before stripping.
            debugLog("[ProjectCreator] skipped the entry \"" + names[i] +
                     "\": it would land outside the project");
            continue;
        }
        // `names` was built in archive order, so index i still matches the archive entry.
        if (archive.entries()[i].isDirectory) {
            createFolders(*target);
            continue;
        }
        // The parent is made here because an archive need not list folder entries before the files
        // inside them.
        createFolders(target->parent_path());
        writeFileAtomic(*target, archive.read(i), folder);
    }
}

void ProjectCreator::extractPanoTemplate(const fs::path& folder)
{
    extractTemplate(assets::templateArchive(), folder, templateLabel);
}

Json ProjectCreator::initialKvr(const std::string& title)
{
    Project project;
    project.title = title;
    project.settings.description = "New Kivra Virtual Tour Project";
    // The first panorama and the placeholder entry name the same file.
    project.settings.firstPanorama = templatePanorama;
    Panorama placeholder;
    placeholder.file = templatePanorama;
    project.panoramas.push_back(std::move(placeholder));
    return project.toJson();
}

void ProjectCreator::writeKvrFile(const fs::path& folder, const std::string& title)
{
    KvrService::write(folder, initialKvr(title));
}

} // namespace kivra
