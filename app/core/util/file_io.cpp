#include "core/util/file_io.h"

#include "core/util/error.h"
#include "core/util/regular_file.h"
#include "core/util/writer_scratch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace kivra {
namespace {

std::string systemReason(int err) { return std::strerror(err); }

// Symbolic links followed before giving up, as the system does.
constexpr int maxLinkDepth = 40;

std::string notAFileReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a folder, not a file";
    if (S_ISFIFO(mode))
        return "is a named pipe, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device, not a file";
    if (S_ISSOCK(mode))
        return "is a socket, not a file";
    return "is not a regular file";
}

// The file that writing `target` really replaces: symbolic links followed to
// the path they name (which may not exist yet).
std::filesystem::path resolveWriteTarget(const std::filesystem::path& target, const std::string& label)
{
    std::filesystem::path current = target;
    for (int depth = 0; depth <= maxLinkDepth; ++depth) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return current;
            throw Error(label + ": could not write the file (" + systemReason(errno) + ")");
        }
        if (!S_ISLNK(info.st_mode))
            return current;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0)
            throw Error(label + ": could not write the file (" + systemReason(errno) + ")");
        link.resize(static_cast<std::size_t>(n));
        const std::filesystem::path next(link);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throw Error(label + ": could not write the file (" + systemReason(ELOOP) + ")");
}

bool isDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool isAlnum(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// "PID" of ".NAME.tmp-PID-RANDOM" or ".NAME.PID-N.partial".
std::optional<std::string_view> pidPiece(std::string_view name)
{
    if (name.size() < 2 || name.front() != '.')
        return std::nullopt;
    constexpr std::string_view partial = ".partial";
    if (name.size() > partial.size() && name.substr(name.size() - partial.size()) == partial) {
        const std::string_view core = name.substr(0, name.size() - partial.size());
        const auto dot = core.rfind('.');
        if (dot == std::string_view::npos || dot < 2)
            return std::nullopt;
        const std::string_view tail = core.substr(dot + 1);
        const auto dash = tail.find('-');
        if (dash == std::string_view::npos || !isDigits(tail.substr(0, dash)) || !isDigits(tail.substr(dash + 1)))
            return std::nullopt;
        return tail.substr(0, dash);
    }
    constexpr std::string_view tmp = ".tmp-";
    const auto at = name.rfind(tmp);
    if (at == std::string_view::npos || at < 2)
        return std::nullopt;
    const std::string_view tail = name.substr(at + tmp.size());
    const auto dash = tail.find('-');
    if (dash == std::string_view::npos || !isDigits(tail.substr(0, dash)) || !isAlnum(tail.substr(dash + 1)))
        return std::nullopt;
    return tail.substr(0, dash);
}

bool processIsRunning(long pid)
{
    if (pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0)
        return true;
    return errno == EPERM; // running, owned by someone else
}

} // namespace

std::string pathText(const std::filesystem::path& path)
{
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

std::string temporaryNameFor(std::string_view targetName)
{
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) ^ device();
    }();
    static std::atomic<std::uint64_t> counter{0};
    // A 64-bit mix of the seed and a counter: unique within the process, and
    // unlikely to meet another process's names even across pid namespaces.
    std::uint64_t x = seed + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    char random[16];
    auto end = std::to_chars(random, random + sizeof random, x & 0xFFFFFFFFFFull, 16).ptr;
    char pid[24];
    auto pidEnd = std::to_chars(pid, pid + sizeof pid, static_cast<long>(::getpid())).ptr;
    return "." + std::string(targetName) + ".tmp-" + std::string(pid, pidEnd) + "-" + std::string(random, end);
}

bool isWriterScratchName(std::string_view name)
{
    return name == projectLockFileName || pidPiece(name).has_value();
}

std::optional<long> scratchWriterPid(std::string_view name)
{
    const auto piece = pidPiece(name);
    if (!piece)
        return std::nullopt;
    long pid = 0;
    const auto [end, ec] = std::from_chars(piece->data(), piece->data() + piece->size(), pid);
    if (ec != std::errc{} || end != piece->data() + piece->size())
        return std::nullopt;
    return pid;
}

bool writerIsRunning(long pid)
{
    return processIsRunning(pid);
}

std::size_t removeDeadWriterScratch(const std::filesystem::path& projectFolder)
{
    namespace fs = std::filesystem;
    std::size_t removed = 0;
    const auto sweep = [&](const fs::path& folder) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = pathText(it->path().filename());
            const auto pid = scratchWriterPid(name);
            if (!pid || processIsRunning(*pid))
                continue;
            std::error_code typeError;
            if (!it->is_regular_file(typeError) || it->is_symlink(typeError))
                continue;
            if (::unlink(it->path().c_str()) == 0)
                ++removed;
        }
    };
    sweep(projectFolder);
    std::error_code ec;
    for (fs::directory_iterator it(projectFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError))
            sweep(it->path());
    }
    return removed;
}

namespace {

bool isWithin(const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
}

// After the rename: the folder's entry is only on disk once the folder is
// flushed too, else a power cut may bring the old file back (or none).
void flushFolderOf(const std::filesystem::path& file, const std::string& label)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // a folder that may be written but not read; the file itself is on disk
    int rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR)
        rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    // Some file systems cannot flush a folder (EINVAL): nothing more can be done there.
    if (rc != 0 && err != EINVAL && err != ENOTSUP)
        throw Error(label + ": could not flush the folder to disk (" + systemReason(err) + ")");
}

// Replaces `destination`, a path that is not a symbolic link (or not there yet).
// The replaced file's permission bits (and owner, where allowed) are kept; a
// folder or pipe in its place is refused.
void replaceFile(const std::filesystem::path& destination, std::string_view content, const std::string& label)
{
    // Keep what the replaced file had: permission bits, and owner where allowed.
    struct stat previous {};
    const bool replacing = ::stat(destination.c_str(), &previous) == 0;
    if (replacing && !S_ISREG(previous.st_mode))
        throw Error(label + ": " + notAFileReason(previous.st_mode));

    std::filesystem::path tmp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        tmp = destination.parent_path() / temporaryNameFor(pathText(destination.filename()));
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && (errno != EEXIST || attempt > 8))
            throw Error(label + ": could not write the file (" + systemReason(errno) + ")");
    }
    const auto fail = [&](const char* what, int err) {
        ::unlink(tmp.c_str());
        throw Error(label + ": could not " + what + " (" + systemReason(err) + ")");
    };
    if (replacing) {
        // Only root may give a file away; anyone else keeps their own.
        if ((previous.st_uid != ::geteuid() || previous.st_gid != ::getegid()) &&
            ::fchown(fd, previous.st_uid, previous.st_gid) != 0) {
        }
        if (::fchmod(fd, previous.st_mode & 07777) != 0) {
            int err = errno;
            ::close(fd);
            fail("keep the file's permissions", err);
        }
    }
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            fail("write the file", err);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        fail("flush the file to disk", err);
    }
    if (::close(fd) != 0)
        fail("write the file", errno);
    if (::rename(tmp.c_str(), destination.c_str()) != 0)
        fail("replace the file", errno);
    flushFolderOf(destination, label);
}

} // namespace

bool staysInside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec)
        return false;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec)
        return false;
    const fs::path real = fs::weakly_canonical(absolute, ec);
    if (ec)
        return false;
    return isWithin(real.lexically_normal(), root);
}

// A target that is a symbolic link is written through: the file it points at is
// replaced and the link stays.
void writeFileAtomic(const std::filesystem::path& target, std::string_view content)
{
    const std::string label = pathText(target.filename());
    replaceFile(resolveWriteTarget(target, label), content, label);
}

// Links are followed as above, but only as far as the project reaches: a link
// that leads outside (the file's own or one of its folders') is refused before
// anything is created. Hard links are not told apart: the rename replaces the
// name inside the project, so the other names of a hard-linked file keep their
// old content.
void writeFileAtomic(const std::filesystem::path& target, std::string_view content,
                     const std::filesystem::path& projectFolder)
{
    const std::filesystem::path relative =
        target.lexically_normal().lexically_relative(projectFolder.lexically_normal());
    const bool named = !relative.empty() && *relative.begin() != ".." && relative != ".";
    const auto generic = relative.generic_u8string();
    const std::string label =
        named ? std::string(generic.begin(), generic.end()) : pathText(target.filename());
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::canonical(projectFolder, ec);
    if (ec)
        throw Error(label + ": could not write the file (" + systemReason(ec.value()) + ")");
    const auto destination = resolveWriteTarget(target, label);
    if (!staysInside(destination, root))
        throw Error(label + ": leads outside the project folder (through a link); it was not written");
    replaceFile(destination, content, label);
}

int openRegularFileForReading(const std::filesystem::path& path, const std::string& label)
{
    // Checked before opening: opening a named pipe for reading waits for a
    // writer, and a folder has no size worth reading.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw Error(label + ": could not read the file (" + systemReason(errno) + ")");
    if (!S_ISREG(info.st_mode))
        throw Error(label + ": " + notAFileReason(info.st_mode));
    // Non-blocking in case the name was swapped for a pipe in the meantime.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw Error(label + ": could not read the file (" + systemReason(errno) + ")");
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int err = errno;
        ::close(fd);
        throw Error(label + ": " + (S_ISREG(info.st_mode) ? "could not read the file (" + systemReason(err) + ")"
                                                          : notAFileReason(info.st_mode)));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Refuses anything that is not a regular file before opening it, and reads
// until the end rather than trusting a size.
std::string readFile(const std::filesystem::path& path)
{
    const std::string label = pathText(path.filename());
    const int fd = openRegularFileForReading(path, label);
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            throw Error(label + ": could not read the file (" + systemReason(err) + ")");
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

} // namespace kivra
