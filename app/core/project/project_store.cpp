#include "core/project/project_store.h"

#include "core/project/project_file.h"
#include "core/util/error.h"
#include "core/util/file_io.h"
#include "core/util/release_later.h"
#include "core/util/writer_scratch.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivra {
namespace {

namespace fs = std::filesystem;

// What identifies one version of the project file on disk.
struct FileStamp {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileStamp& o) const
    {
        return present == o.present && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// Kept between transactions of one project in this process.
struct ProjectState {
    std::mutex mutex; // one transaction of this process at a time
    bool cached = false;
    FileStamp stamp;
    std::uint64_t generation = 0;
    std::optional<Json> document;
    std::uint64_t version = 0; // of the kept document
    bool swept = false;
};

// Versions of written documents, unique in this process.
std::uint64_t nextVersion()
{
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}


std::shared_ptr<ProjectState> stateFor(const std::string& key)
{
    static std::mutex registryMutex;
    static std::map<std::string, std::shared_ptr<ProjectState>> registry;
    std::lock_guard lock(registryMutex);
    auto& state = registry[key];
    if (!state)
        state = std::make_shared<ProjectState>();
    return state;
}

// Writes announced and not landed yet, per project.
struct Announced {
    std::mutex mutex;
    std::condition_variable landed;
    std::map<std::string, int> pending;
};

Announced& announced()
{
    static Announced instance;
    return instance;
}

// Projects whose transaction runs on this thread.
thread_local std::set<std::string> heldOnThisThread;
thread_local ProjectStore::Recorder* activeRecorder = nullptr;
// Lock files (device, inode) held by this thread.
thread_local std::set<std::pair<dev_t, ino_t>> lockedOnThisThread;

FileStamp stampOf(const fs::path& file)
{
    FileStamp stamp;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return stamp; // absent or unreadable: never matches a kept copy
    stamp.present = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    return stamp;
}

// The lock file also counts the writes made under it, so a kept document is
// trusted only when no other writer has written since, even one whose file
// happens to get the same inode, size and time.
constexpr std::size_t generationWidth = 20;

class ProjectLock {
  public:
    explicit ProjectLock(const fs::path& folder)
    {
        const fs::path file = folder / std::string(projectLockFileName);
        m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (m_fd < 0) {
            // A folder that is missing or not writable cannot be written
            // either: let the read or the write report that in its own words.
            if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EPERM || errno == EROFS)
                return;
            throw Error(std::string(ProjectFile::fileName) + ": could not lock the project file (" +
                        std::strerror(errno) + ")");
        }
        // The same lock file reached through another name of the folder (a
        // link) inside a transaction of this thread would wait for ever.
        struct stat info {};
        if (::fstat(m_fd, &info) == 0) {
            m_id = {info.st_dev, info.st_ino};
            if (!lockedOnThisThread.insert(m_id).second) {
                ::close(m_fd);
                m_fd = -1;
                throw Error(std::string(ProjectFile::fileName) +
                            ": a change of the project was started inside another change of it");
            }
            m_registered = true;
        }
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(m_fd);
            m_fd = -1;
            if (m_registered)
                lockedOnThisThread.erase(m_id);
            throw Error(std::string(ProjectFile::fileName) + ": could not lock the project file (" +
                        std::strerror(err) + ")");
        }
    }
    ~ProjectLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
        if (m_registered)
            lockedOnThisThread.erase(m_id);
    }
    ProjectLock(const ProjectLock&) = delete;
    ProjectLock& operator=(const ProjectLock&) = delete;

    bool held() const { return m_fd >= 0; }

    std::uint64_t generation() const
    {
        if (m_fd < 0)
            return 0;
        char buffer[generationWidth];
        const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, 0);
        std::uint64_t value = 0;
        if (n > 0)
            std::from_chars(buffer, buffer + n, value);
        return value;
    }

    void setGeneration(std::uint64_t value) const
    {
        if (m_fd < 0)
            return;
        char buffer[generationWidth];
        std::memset(buffer, '0', sizeof buffer);
        char digits[generationWidth];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        const auto length = static_cast<std::size_t>(end - digits);
        std::memcpy(buffer + sizeof buffer - length, digits, length);
        [[maybe_unused]] const ssize_t written = ::pwrite(m_fd, buffer, sizeof buffer, 0);
    }

  private:
    int m_fd = -1;
    std::pair<dev_t, ino_t> m_id{};
    bool m_registered = false;
};

struct Outcome {
    bool written = false;
    std::optional<Json> before;
    std::optional<Json> after;
};

class HeldOnThisThread {
  public:
    explicit HeldOnThisThread(const std::string& key) : m_key(key)
    {
        if (!heldOnThisThread.insert(key).second)
            throw Error(std::string(ProjectFile::fileName) +
                        ": a change of the project was started inside another change of it");
    }
    ~HeldOnThisThread() { heldOnThisThread.erase(m_key); }
    HeldOnThisThread(const HeldOnThisThread&) = delete;
    HeldOnThisThread& operator=(const HeldOnThisThread&) = delete;

  private:
    std::string m_key;
};

} // namespace

// Hands a step to a recorder (a friend; the transaction below calls it).
struct RecorderAccess {
    static void add(ProjectStore::Recorder& recorder, ProjectStore::Step step) { recorder.add(std::move(step)); }
    static const std::function<void(const ProjectStore::Write&)>& watcher(const ProjectStore::Recorder& recorder)
    {
        return recorder.m_onWrite;
    }
};

namespace {

void recordStep(ProjectStore::Recorder& recorder, ProjectStore::Step step)
{
    RecorderAccess::add(recorder, std::move(step));
}

// `replacesWhole`: the change sets a whole new document, so a file that
// cannot be read (broken JSON) is replaced rather than reported.
// `recorder`: receives the step of a write while the lock is still held.
// `versioning`: learns the version of the document the change edits, and
// hears the version written.
struct Versioning {
    std::uint64_t version = 0;
    const ProjectStore::Written* written = nullptr;
};

Outcome transact(const fs::path& folder, const ProjectStore::Change& change, bool record,
                 bool replacesWhole = false, ProjectStore::Recorder* recorder = nullptr,
                 bool keepOutcome = true, Versioning* versioning = nullptr)
{
    // A kept document that turns out stale is freed in the background, after
    // the project's lock is released (declared first, so handed over last).
    struct Stale {
        std::optional<Json> document;
        ~Stale()
        {
            if (document && !document->is_null())
                releaseLater(std::move(*document));
        }
    } stale;
    const std::string key = ProjectStore::keyFor(folder);
    const HeldOnThisThread held(key);
    ProjectStore::sweepOnce(folder);
    const auto state = stateFor(key);
    const std::lock_guard inProcess(state->mutex);
    const ProjectLock lock(folder);
    const fs::path file = ProjectFile::pathFor(folder);

    // The current document: the kept copy only when provably the same.
    const std::uint64_t generation = lock.generation();
    const FileStamp stamp = stampOf(file);
    std::optional<Json> document;
    std::uint64_t version = 0;
    if (lock.held() && state->cached && stamp.present && state->stamp == stamp &&
        state->generation == generation) {
        document = std::move(state->document);
        version = state->version;
    } else {
        try {
            document = ProjectFile::read(folder);
        } catch (const Error&) {
            if (!replacesWhole)
                throw;
            document.reset();
        }
    }
    // From here until it is stored again the kept copy is gone: an error
    // anywhere below leaves the next transaction reading the file.
    state->cached = false;
    stale.document = std::move(state->document);
    state->document.reset();

    Outcome outcome;
    if (record)
        outcome.before = document;
    if (versioning)
        versioning->version = version;
    const bool write = change(document) && document.has_value();
    if (!write)
        return outcome; // no kept copy: the change may have edited it before declining
    auto text = std::make_shared<const std::string>(
        encodeProjectJson(*document, stamp.present ? static_cast<std::size_t>(stamp.size) + 64 * 1024 : 0));
    writeFileAtomic(file, *text, folder);
    const std::uint64_t next = generation + 1;
    lock.setGeneration(next);
    outcome.written = true;
    const std::uint64_t writtenVersion = nextVersion();
    if (versioning && versioning->written && *versioning->written)
        (*versioning->written)(writtenVersion, text);
    const auto* watcher = recorder ? &RecorderAccess::watcher(*recorder) : nullptr;
    if (watcher && *watcher) {
        // Heard by reference: no copy of the document written.
        (*watcher)(ProjectStore::Write{folder, outcome.before, *document, version, writtenVersion, std::move(text)});
        if (keepOutcome)
            outcome.after = *document;
        else
            outcome.before.reset();
    } else {
        text.reset();
        if (record)
            outcome.after = *document;
    }
    if (recorder && !(watcher && *watcher)) {
        if (keepOutcome) {
            recordStep(*recorder, {folder, outcome.before, *outcome.after});
        } else {
            recordStep(*recorder, {folder, std::move(outcome.before), std::move(*outcome.after)});
            outcome.before.reset();
            outcome.after.reset();
        }
    }
    const FileStamp written = stampOf(file);
    if (lock.held() && written.present) {
        state->stamp = written;
        state->generation = next;
        state->document = std::move(document);
        state->version = writtenVersion;
        state->cached = true;
    }
    return outcome;
}

} // namespace

bool ProjectStore::update(const fs::path& folder, const Change& change)
{
    return transact(folder, change, activeRecorder != nullptr, false, activeRecorder, false).written;
}

std::optional<ProjectStore::Step> ProjectStore::updateRecorded(const fs::path& folder, const Change& change)
{
    Outcome outcome = transact(folder, change, true, false, activeRecorder);
    if (!outcome.written)
        return std::nullopt;
    return Step{folder, std::move(outcome.before), std::move(*outcome.after)};
}

bool ProjectStore::updateVersioned(const fs::path& folder, const VersionedChange& change, const Written& written)
{
    Versioning versioning{0, &written};
    const Change edit = [&](std::optional<Json>& document) { return change(document, versioning.version); };
    return transact(folder, edit, activeRecorder != nullptr, false, activeRecorder, false, &versioning).written;
}

void ProjectStore::write(const fs::path& folder, const Json& document)
{
    const Change replace = [&](std::optional<Json>& current) {
        current = document;
        return true;
    };
    transact(folder, replace, activeRecorder != nullptr, true, activeRecorder, false);
}

bool ProjectStore::replaceIf(const fs::path& folder, const std::optional<Json>& expected, const Json& replacement)
{
    return update(folder, [&](std::optional<Json>& current) {
        if (current != expected)
            return false;
        current = replacement;
        return true;
    });
}

ProjectStore::PendingWrite ProjectStore::announceWrite(const fs::path& folder)
{
    PendingWrite write;
    write.m_key = ProjectStore::keyFor(folder);
    std::lock_guard lock(announced().mutex);
    ++announced().pending[write.m_key];
    return write;
}

ProjectStore::PendingWrite& ProjectStore::PendingWrite::operator=(PendingWrite&& other) noexcept
{
    if (this != &other) {
        PendingWrite old(std::move(*this));
        m_key = std::move(other.m_key);
        other.m_key.clear();
    }
    return *this;
}

ProjectStore::PendingWrite::~PendingWrite()
{
    if (m_key.empty())
        return;
    auto& state = announced();
    {
        std::lock_guard lock(state.mutex);
        if (--state.pending[m_key] <= 0)
            state.pending.erase(m_key);
    }
    state.landed.notify_all();
}

void ProjectStore::waitForAnnouncedWrites(const fs::path& folder)
{
    const std::string key = ProjectStore::keyFor(folder);
    auto& state = announced();
    std::unique_lock lock(state.mutex);
    state.landed.wait(lock, [&] { return state.pending.find(key) == state.pending.end(); });
}

void ProjectStore::sweepOnce(const fs::path& folder)
{
    const auto state = stateFor(ProjectStore::keyFor(folder));
    {
        static std::mutex sweepMutex;
        std::lock_guard lock(sweepMutex);
        if (state->swept)
            return;
        state->swept = true;
    }
    removeDeadWriterScratch(folder);
}

ProjectStore::Recorder::Recorder() : m_outer(activeRecorder) { activeRecorder = this; }

ProjectStore::Recorder::Recorder(std::function<void(Step)> onStep)
    : m_onStep(std::move(onStep)), m_outer(activeRecorder)
{
    activeRecorder = this;
}

ProjectStore::Recorder::Recorder(std::function<void(const Write&)> onWrite)
    : m_onWrite(std::move(onWrite)), m_outer(activeRecorder)
{
    activeRecorder = this;
}

void ProjectStore::Recorder::add(Step step)
{
    if (m_onStep)
        m_onStep(std::move(step));
    else
        m_steps.push_back(std::move(step));
}

ProjectStore::Recorder::~Recorder() { activeRecorder = m_outer; }

std::string ProjectStore::keyFor(const fs::path& folder)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (ec)
        absolute = folder;
    std::string key = absolute.lexically_normal().string();
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

} // namespace kivra
