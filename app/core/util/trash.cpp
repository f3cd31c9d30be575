/*
 * Moves a file out of a project without deleting it, and can move it back. moveToTrash first tries
 * the user's freedesktop-style trash: an info record is claimed under a free name with an
 * exclusive create, then the file is renamed into files/. If that trash is missing, unwritable or
 * on another device, the file is renamed into a hidden folder inside the project instead. The
 * returned TrashedFile records both places and the info path, and restore renames the file back
 * and removes that record.
 */
#include "core/util/trash.h"

#include "core/util/error.h"
#include "core/util/file_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivra {
namespace {

namespace fs = std::filesystem;

std::string reason(int err) { return std::strerror(err); }

bool makeFolder(const fs::path& folder)
{
    // Uses owner-only permissions. An existing path is accepted only if it is a directory, so a
    // plain file with the folder's name counts as failure.
    if (::mkdir(folder.c_str(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeFolders(const fs::path& folder)
{
    if (folder.empty())
        return false;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const fs::path parent = folder.parent_path();
    // Parents are made first. The recursion ends at a path that exists or, for the root, at a path
    // whose parent equals itself.
    if (parent != folder && !makeFolders(parent))
        return false;
    return makeFolder(folder);
}

// Percent-encodes a path for the Path= line of a .trashinfo (RFC 2396 style,
// slashes kept).
std::string encodePath(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble, then low nibble, in upper-case hex: a space, byte 0x20, becomes %20.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string deletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    // Local time with no zone offset, to whole seconds.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool pathExists(const fs::path& path)
{
    struct stat info {};
    // Uses lstat, so a dangling symbolic link still counts as an existing name and is skipped by
    // the name searches.
    return ::lstat(path.c_str(), &info) == 0;
}

// "name.jpg", then "name.2.jpg", "name.3.jpg", …
std::string candidateName(const fs::path& name, int attempt)
{
    if (attempt == 1)
        return pathText(name);
    // Attempt 3 for photo.jpg gives photo.3.jpg; a name without an extension, notes, gives
    // notes.3.
    return pathText(name.stem()) + "." + std::to_string(attempt) + pathText(name.extension());
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            // Short writes continue from where they stopped, and a write interrupted by a signal
            // is retried.
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Into the user's trash, or nothing when it cannot take the file.
std::optional<TrashedFile> moveToUserTrash(const fs::path& file, const struct stat& fileInfo)
{
    const fs::path trash = Trash::userTrashFolder();
    // Any failure here returns nothing, so moveToTrash falls back to the project's hidden folder.
    if (trash.empty() || !makeFolders(trash) || !makeFolder(trash / "files") || !makeFolder(trash / "info"))
        return std::nullopt;
    struct stat filesInfo {};
    // A rename moves the file only within one file system; the desktop's own
    // trash for other file systems lies on them, beyond this helper.
    if (::stat((trash / "files").c_str(), &filesInfo) != 0 || filesInfo.st_dev != fileInfo.st_dev)
        return std::nullopt;

    // The record is the same for every attempt, so it is built once before the loop.
    const std::string record = "[Trash Info]\nPath=" + encodePath(pathText(file)) +
                               "\nDeletionDate=" + deletionDate() + "\n";
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const std::string name = candidateName(file.filename(), attempt);
        const fs::path info = trash / "info" / (name + ".trashinfo");
        const fs::path target = trash / "files" / name;
        // The .trashinfo is made first and exclusively: it claims the name.
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // An existing info record means the name is taken. Any other open error abandons the
            // user's trash altogether.
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        const bool written = writeAll(fd, record);
        ::close(fd);
        // A file under that name in files/ without an info record also blocks the name: the record
        // just made is removed and the next name is tried.
        if (!written || pathExists(target)) {
            ::unlink(info.c_str());
            if (!written)
                return std::nullopt;
            continue;
        }
        // If the move fails, the claimed record is removed, so no record is left pointing at a
        // file that never arrived.
        if (::rename(file.c_str(), target.c_str()) != 0) {
            ::unlink(info.c_str());
            return std::nullopt;
        }
        return TrashedFile{file, target, info, false};
    }
    return std::nullopt;
}

} // namespace

fs::path Trash::userTrashFolder()
{
    // Only absolute values are used; a relative or empty XDG_DATA_HOME falls back to HOME.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return fs::path(data) / "Trash";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
#ifdef __APPLE__
        return fs::path(home) / ".Trash";
#else
        return fs::path(home) / ".local" / "share" / "Trash";
#endif
    return {};
}

TrashedFile Trash::moveToTrash(const fs::path& file, const fs::path& projectFolder)
{
    const std::string label = pathText(file.filename());
    struct stat fileInfo {};
    if (::lstat(file.c_str(), &fileInfo) != 0)
        throw Error(label + ": could not remove the file (" + reason(errno) + ")");
    if (auto trashed = moveToUserTrash(file, fileInfo))
        return *trashed;

    const fs::path folder = projectFolder / fs::path(std::string(projectTrashFolderName));
    // Only the last folder level is made here, so projectFolder itself must already exist.
    if (!makeFolder(folder))
        throw Error(label + ": could not remove the file (no trash could take it: " + reason(errno) + ")");
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const fs::path target = folder / candidateName(file.filename(), attempt);
        if (pathExists(target))
            continue;
        if (::rename(file.c_str(), target.c_str()) != 0)
            throw Error(label + ": could not remove the file (" + reason(errno) + ")");
        // No info path, since project trash entries have no record; restore checks this before
        // unlinking.
        return TrashedFile{file, target, {}, true};
    }
    throw Error(label + ": could not remove the file (the trash has too many files of that name)");
}

void Trash::restore(const TrashedFile& file)
{
    const std::string label = "\"" + pathText(file.original.filename()) + "\"";
    if (pathExists(file.original))
        throw Error(label + " is in the project folder again (another file of that name), so the removed one "
                            "stays in the trash.");
    if (!pathExists(file.trashed))
        throw Error(label + " is no longer in the trash, so it could not be put back.");
    // Recreates the original folder in case it was removed meanwhile. If making it fails, the
    // rename below fails and reports the error.
    makeFolders(file.original.parent_path());
    if (::rename(file.trashed.c_str(), file.original.c_str()) != 0)
        throw Error(label + " could not be put back from the trash (" + reason(errno) + ").");
    if (!file.info.empty())
        ::unlink(file.info.c_str());
}

bool Trash::isInProjectTrash(const fs::path& relative)
{
    // Any component counts, so media/.kivra-trash/a.jpg lies inside the project trash.
    for (const fs::path& part : relative)
        if (part == fs::path(std::string(projectTrashFolderName)))
            return true;
    return false;
}

} // namespace kivra
