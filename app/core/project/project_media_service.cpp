/*
 * Maps each media kind to its sub-folder and accepted extensions, lists a kind's files in a stable
 * case-insensitive order, and copies or deletes media files inside the project folder. Listings
 * create the kind's folder when it is missing and keep only regular files whose extension the kind
 * accepts; listFilesApart then splits the template's icons from the user's files. A copy streams
 * the source into a hidden partial file, flushes it, and only then links it under a free name
 * found by uniqueFileName, so a half-written file never shows under a real name. Failures throw
 * Error naming the file's base name and the system's reason.
 */
#include "core/project/project_media_service.h"

#include "core/util/error.h"
#include "core/util/file_io.h"
#include "core/util/media_name.h"
#include "core/util/regular_file.h"
#include "core/util/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kivra {
namespace {

// One mebibyte per read; copyIntoProject allocates the buffer on the heap, so this size never sits
// on the stack.
constexpr std::size_t copyChunkSize = 1 << 20;

std::string reason(int err)
{
    return std::strerror(err);
}

// The is_directory check covers the case where create_directories sets no error code yet no folder
// stands at the path, which the message reads as a file in the way.
void createFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder))
        throw Error(pathText(folder.filename()) + ": could not create the folder (" +
                    (ec ? ec.message() : std::string("a file of that name is in the way")) + ")");
}

// Closes a descriptor on every way out.
class Descriptor {
  public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Hands the descriptor back and stops the destructor closing it, so copyIntoProject can close
    // it itself and check the result.
    int release() { return std::exchange(m_fd, -1); }

  private:
    int m_fd;
};

// Removes the half-made copy unless the copy was published.
class PartialFile {
  public:
    explicit PartialFile(std::filesystem::path path) : m_path(std::move(path)) {}
    ~PartialFile()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    // Called once a rename has moved the partial file to its final name; clearing the path stops
    // the destructor unlinking the published file.
    void keep() { m_path.clear(); }

  private:
    std::filesystem::path m_path;
};

std::filesystem::path partialPathFor(const std::filesystem::path& folder, const std::string& name)
{
    // The process id and a per-process counter keep two copies of the same name, from this process
    // or another, from sharing one partial file.
    static std::atomic<unsigned> counter{0};
    // Starts with a dot and ends in ".partial", so listings never show it.
    return folder /
           ("." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".partial");
}

// write may store fewer bytes than asked, so the loop advances by what was written until the whole
// chunk is out, retrying after EINTR; a 1,048,576-byte chunk may go out as 600,000 then 448,576
// bytes.
void writeAll(int fd, const char* data, std::size_t size, const std::string& name)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Error(name + ": could not copy into the project (" + reason(errno) + ")");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

std::string_view ProjectMediaService::subFolderFor(MediaKind kind)
{
    // The index into mediaFolderNames follows the order of MediaKind; a value outside the enum
    // falls through to an empty name.
    switch (kind) {
    case MediaKind::panorama:
        return mediaFolderNames[0];
    case MediaKind::image:
        return mediaFolderNames[1];
    case MediaKind::video:
        return mediaFolderNames[2];
    case MediaKind::audio:
        return mediaFolderNames[3];
    case MediaKind::pdf:
        return mediaFolderNames[4];
    }
    return "";
}

std::filesystem::path ProjectMediaService::folderFor(MediaKind kind,
                                                     const std::filesystem::path& projectFolder)
{
    return projectFolder / std::string(subFolderFor(kind));
}

std::vector<std::string> ProjectMediaService::allowedExtensionsFor(MediaKind kind)
{
    switch (kind) {
    case MediaKind::panorama:
    case MediaKind::image:
        return {"png", "jpg", "jpeg"};
    case MediaKind::video:
        return {"mp4"};
    case MediaKind::audio:
        return {"mp3", "wav", "ogg", "m4a", "aac"};
    case MediaKind::pdf:
        return {"pdf"};
    }
    return {};
}

std::string ProjectMediaService::allowedLabelFor(MediaKind kind)
{
    auto extensions = allowedExtensionsFor(kind);
    // Sorting makes the label independent of the fixed order: audio's list gives ".aac, .m4a,
    // .mp3, .ogg, .wav".
    std::sort(extensions.begin(), extensions.end());
    std::string label;
    for (const auto& extension : extensions)
        label += (label.empty() ? "." : ", .") + extension;
    return label;
}

std::string_view ProjectMediaService::pickerLabelFor(MediaKind kind)
{
    switch (kind) {
    case MediaKind::panorama:
    case MediaKind::image:
        return "Images";
    case MediaKind::video:
        return "Videos";
    case MediaKind::audio:
        return "Audio";
    case MediaKind::pdf:
        return "PDF Documents";
    }
    return "";
}

std::string ProjectMediaService::extensionOf(std::string_view baseName)
{
    // "hall.jpg" gives ".jpg", "a.tar.gz" gives ".gz", while ".hidden" and "README" give "".
    const auto dot = baseName.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return "";
    return std::string(baseName.substr(dot));
}

bool ProjectMediaService::accepts(MediaKind kind, const std::filesystem::path& file)
{
    const std::string extension = extensionOf(pathText(file.filename()));
    if (extension.empty())
        return false;
    const auto allowed = allowedExtensionsFor(kind);
    // The dot is dropped and only ASCII letters are lower-cased, so "HALL.JPG" matches "jpg".
    return std::find(allowed.begin(), allowed.end(), lowerAscii(extension.substr(1))) != allowed.end();
}

std::vector<std::filesystem::path> ProjectMediaService::listFiles(MediaKind kind,
                                                                  const std::filesystem::path& projectFolder)
{
    const auto folder = folderFor(kind, projectFolder);
    std::error_code ec;
    // A missing folder is created and listed as empty, so later listings and copies find it in
    // place.
    if (!std::filesystem::exists(folder, ec)) {
        createFolder(folder);
        return {};
    }
    struct Entry {
        std::string key;
        std::string name;
        std::filesystem::path path;
    };
    std::vector<Entry> entries;
    std::filesystem::directory_iterator it(folder, ec), end;
    // Iteration stops at the first error, kept in ec and thrown after the loop; an entry whose
    // type cannot be read is skipped rather than failing the listing.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || !accepts(kind, it->path()))
            continue;
        std::string name = pathText(it->path().filename());
        entries.push_back({lowerAscii(name), name, std::filesystem::absolute(it->path())});
    }
    if (ec)
        throw Error(std::string(subFolderFor(kind)) + ": could not list the folder (" + ec.message() + ")");
    // The exact name breaks ties between names equal when lower-cased, giving a total order:
    // "B.png" comes before "b.png" because upper-case sorts first in byte order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.name < b.name;
    });
    std::vector<std::filesystem::path> files;
    files.reserve(entries.size());
    for (auto& entry : entries)
        files.push_back(std::move(entry.path));
    return files;
}

bool ProjectMediaService::isTemplateIcon(MediaKind kind, const std::filesystem::path& file)
{
    if (kind != MediaKind::image)
        return false;
    const std::string name = pathText(file.filename());
    // Only the base name is compared, exactly; which folder the file sits in is not checked.
    return std::find(templateIconNames.begin(), templateIconNames.end(), name) != templateIconNames.end();
}

std::vector<std::filesystem::path> ProjectMediaService::listUserFiles(MediaKind kind,
                                                                      const std::filesystem::path& projectFolder)
{
    return listFilesApart(kind, projectFolder).userFiles;
}

ProjectMediaService::SplitListing ProjectMediaService::listFilesApart(MediaKind kind,
                                                                      const std::filesystem::path& projectFolder)
{
    SplitListing listing;
    // One listing feeds both halves, so the two parts always come from the same look at the
    // folder.
    for (std::filesystem::path& file : listFiles(kind, projectFolder))
        (isTemplateIcon(kind, file) ? listing.templateIcons : listing.userFiles).push_back(std::move(file));
    return listing;
}

std::string ProjectMediaService::uniqueFileName(const std::filesystem::path& directory,
                                                const std::string& wantedName)
{
    // Any entry takes a name, not only files: a folder or a dangling link of
    // that name could not be written over either.
    const auto taken = [&](const std::string& name) {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(directory / name, ec));
    };
    if (!taken(wantedName))
        return wantedName;
    const std::string extension = extensionOf(wantedName);
    const std::string stem = wantedName.substr(0, wantedName.size() - extension.size());
    // The counter grows until a free name turns up: with hall.jpg and "hall (1).jpg" taken,
    // "hall.jpg" gives "hall (2).jpg"; "notes" without extension gives "notes (1)".
    for (unsigned long counter = 1;; ++counter) {
        std::string candidate = stem + " (" + std::to_string(counter) + ")" + extension;
        if (!taken(candidate))
            return candidate;
    }
}

std::string ProjectMediaService::copyIntoProject(MediaKind kind, const std::filesystem::path& projectFolder,
                                                 const std::filesystem::path& source)
{
    const std::string name = pathText(source.filename());
    const auto folder = folderFor(kind, projectFolder);
    createFolder(folder);

    // The source is opened before any partial file exists, so a source that fails to open leaves
    // nothing in the folder.
    Descriptor in(openRegularFileForReading(source, name));

    PartialFile partial(partialPathFor(folder, name));
    // O_EXCL fails on an existing path rather than writing into another copy's partial file.
    Descriptor out(::open(partial.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (out.get() < 0)
        throw Error(name + ": could not copy into the project (" + reason(errno) + ")");

    const auto buffer = std::make_unique<char[]>(copyChunkSize);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.get(), copyChunkSize);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Error(name + ": could not read the file (" + reason(errno) + ")");
        }
        writeAll(out.get(), buffer.get(), static_cast<std::size_t>(n), name);
    }
    // fsync makes the content durable before the name appears; close is checked as well because a
    // write error may only be reported there.
    if (::fsync(out.get()) != 0)
        throw Error(name + ": could not copy into the project (" + reason(errno) + ")");
    if (::close(out.release()) != 0)
        throw Error(name + ": could not copy into the project (" + reason(errno) + ")");

    // Publish under a free name. A hard link never replaces a file that
    // appeared in the meantime; file systems without hard links get a rename.
    for (;;) {
        const std::string stored = uniqueFileName(folder, name);
        const auto target = folder / stored;
        if (::link(partial.path().c_str(), target.c_str()) == 0)
            return stored; // the partial file is unlinked on the way out
        // Another file took the name between uniqueFileName's check and the link, so a fresh free
        // name is sought.
        if (errno == EEXIST)
            continue;
        // Any other link failure falls back to rename, which moves the partial file itself, hence
        // keep() below.
        if (::rename(partial.path().c_str(), target.c_str()) == 0) {
            partial.keep();
            return stored;
        }
        throw Error(name + ": could not copy into the project (" + reason(errno) + ")");
    }
}

std::vector<std::string>
ProjectMediaService::copyAllIntoProject(MediaKind kind, const std::filesystem::path& projectFolder,
                                        const std::vector<std::filesystem::path>& sources,
                                        const CopyCallbacks& callbacks)
{
    std::vector<std::string> stored;
    stored.reserve(sources.size());
    // Numbers handed to the callbacks start at 1; copied fires only after a successful copy, so a
    // throw on file 3 of 5 leaves files 1 and 2 stored and reported.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (callbacks.starting)
            callbacks.starting(i + 1, sources.size(), sources[i]);
        stored.push_back(copyIntoProject(kind, projectFolder, sources[i]));
        if (callbacks.copied)
            callbacks.copied(i + 1, stored.back());
    }
    return stored;
}

void ProjectMediaService::deleteFile(const std::filesystem::path& file)
{
    // errno is read only after unlink failed; ENOENT counts as success, and any other error
    // throws.
    if (::unlink(file.c_str()) == 0 || errno == ENOENT)
        return;
    throw Error(pathText(file.filename()) + ": could not remove the file (" + reason(errno) + ")");
}

} // namespace kivra
