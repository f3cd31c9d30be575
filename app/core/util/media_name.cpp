/*
 * Checks names and paths taken from the project file in layers. `commonProblem` refuses empty
 * text, NUL, absolute forms and any ".." part. `mediaNameProblem` adds that no separator may
 * appear. `projectPathProblem` adds that there may be no backslash and no empty or "." part, and
 * `mediaPathProblem` builds on it by requiring a media folder first. `mediaPathFor` builds a path
 * only for a name that passes `mediaNameProblem`, and otherwise throws. Each problem is a phrase
 * meant to follow the quoted name.
 */
#include "core/util/media_name.h"

#include "core/util/error.h"

#include <algorithm>

namespace kivra {
namespace {

constexpr std::string_view outside = "points outside the project folder";
constexpr std::string_view invalid = "is not a valid file name";

// "/x", "\\x" and "C:x" name places of their own, whatever folder they are put in.
bool isAbsolute(std::string_view text)
{
    // Both separators and a drive letter count on every system, so a name written for Windows is
    // refused everywhere.
    if (!text.empty() && (text.front() == '/' || text.front() == '\\'))
        return true;
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
}

// Whether any part between separators (either kind) is "..".
bool climbs(std::string_view text)
{
    std::size_t start = 0;
    // `<=` so the part after the last separator is checked too. "a/.." splits into "a" and "..".
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (text.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// The checks every stored name and path shares, before its own.
std::optional<std::string> commonProblem(std::string_view text)
{
    if (text.empty())
        return std::string("is empty");
    // File system calls read names up to the first NUL, so a NUL would shorten the name actually
    // used.
    if (text.find('\0') != std::string_view::npos)
        return std::string(invalid);
    if (isAbsolute(text) || climbs(text))
        return std::string(outside);
    return std::nullopt;
}

} // namespace

std::optional<std::string> mediaNameProblem(std::string_view name)
{
    if (auto problem = commonProblem(name))
        return problem;
    // Either separator is refused, since '\\' separates folders on Windows.
    if (name.find_first_of("/\\") != std::string_view::npos)
        return std::string("is not a plain file name (it names a folder)");
    // "." names the folder itself; ".." was caught by `commonProblem`.
    if (name == ".")
        return std::string(invalid);
    return std::nullopt;
}

std::optional<std::string> projectPathProblem(std::string_view path)
{
    if (auto problem = commonProblem(path))
        return problem;
    // Every part names something inside the project: no empty or "." parts,
    // no backslashes that another system reads as folders.
    if (path.find('\\') != std::string_view::npos)
        return std::string(invalid);
    std::size_t start = 0;
    while (start <= path.size()) {
        // `min` maps npos to the end. "images//a.png" and "images/" each contain an empty part and
        // are invalid.
        const auto end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == ".")
            return std::string(invalid);
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> mediaPathProblem(std::string_view path)
{
    if (auto problem = projectPathProblem(path))
        return problem;
    const auto slash = path.find('/');
    // "images" without a slash fails, and the comparison is case-sensitive, so "Images/a.png"
    // fails too.
    const std::string_view folder = path.substr(0, slash);
    if (slash == std::string_view::npos ||
        std::find(mediaFolderNames.begin(), mediaFolderNames.end(), folder) == mediaFolderNames.end())
        return std::string("is not in one of the project's media folders");
    return std::nullopt;
}

std::filesystem::path mediaPathFor(const std::filesystem::path& projectFolder, std::string_view mediaFolder,
                                   std::string_view name)
{
    if (auto problem = mediaNameProblem(name))
        throw Error("\"" + std::string(name) + "\" " + *problem);
    // The name goes in as a u8string, so the path reads its bytes as UTF-8 rather than in the
    // system's narrow encoding. `mediaFolder` is not checked here.
    return projectFolder / std::filesystem::path(std::string(mediaFolder)) /
           std::filesystem::path(std::u8string(name.begin(), name.end()));
}

} // namespace kivra
