#pragma once
#include "core/util/json.h"

#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivra {

// The one way to change a project's KVRProject.kvr.
//
// Every change is a transaction:
//   1. take the project's lock: an advisory lock (flock) on .KVRProject.kvr.lock
//      beside the project file, held only for this transaction. It holds between
//      threads of one process and between processes (a second window, a second
//      `kivra`), so two changes never overlap and none is lost;
//   2. read the current document (fresh from disk, or the parsed copy kept from
//      the last transaction when the file is provably unchanged: same device,
//      inode, size and modification time, and the lock file's write counter
//      unchanged, all checked under the lock);
//   3. let the change edit it;
//   4. write it atomically (writeFileAtomic) when the change asks for it;
//   5. release the lock.
// Nothing may hold a document across transactions and write it back later: a
// screen that edits a few fields changes exactly those on a fresh read.
//
// Transactions do not nest: starting one for a project inside a change of the
// same project throws kivra::Error instead of waiting for ever on its own lock.
// The lock file is kept between transactions; it is not part of the tour
// (isWriterScratchName in core/util/writer_scratch.h says so for every reader).
//
// Undo and redo build on two pieces:
//   - Recorder: while one lives on a thread, every transaction on that thread
//     that wrote the file appends a Step with the document before and after it.
//     An edit wrapped in a Recorder yields what an undo step needs, without
//     changing any service's signature:
//         ProjectStore::Recorder recorder;
//         KvrService::addHotspot(folder, pano, position, "Door");
//         auto steps = recorder.steps();   // {folder, before, after}
//   - replaceIf(folder, expected, replacement): under the same lock, replaces
//     the document with `replacement` only when the file's current document
//     equals `expected` (the state a step left). Undo is
//     replaceIf(step.folder, step.after, step.before); redo is
//     replaceIf(step.folder, step.before, step.after). A false result means
//     something else changed the file since, and nothing was written.
//     "No document" (a missing or blank file) compares equal only to itself;
//     replacing with no document is refused (the file is never deleted).
//
// The undo history keeps only what each step changed, so it needs two cheaper
// pieces: a Recorder made with a Write receiver hears each write by reference
// (the document before, the one written and the written bytes, no copies
// kept), and updateVersioned tells a change which version of the document it
// edits. A version is a number this process gives each document it writes;
// the store knows the current document is that version only while the file is
// provably the one it wrote (see step 2 above), and says 0 otherwise.
struct RecorderAccess;

class ProjectStore {
  public:
    // Edits the document in place. It holds the current document, or nothing
    // when the file is missing or blank; the change may set it. Returns whether
    // to write the (present) document back.
    using Change = std::function<bool(std::optional<Json>& document)>;

    struct Step {
        std::filesystem::path folder;
        std::optional<Json> before; // nothing: the file was missing or blank
        Json after;
    };

    // A write as a Recorder made with a Write receiver hears it, still under
    // the project's lock.
    struct Write {
        const std::filesystem::path& folder;
        const std::optional<Json>& before; // nothing: the file was missing or blank
        const Json& after;
        std::uint64_t beforeVersion = 0; // 0: read from the file, no version known
        std::uint64_t afterVersion = 0;
        std::shared_ptr<const std::string> text; // the bytes written
    };

    // Runs one transaction; returns whether the file was written. Errors of
    // reading, of the change and of writing propagate as kivra::Error; the
    // file is then as it was.
    static bool update(const std::filesystem::path& folder, const Change& change);

    // The same, reporting the document before and after (after: only when written).
    static std::optional<Step> updateRecorded(const std::filesystem::path& folder, const Change& change);

    // The same, for a change that needs to know which version of the document
    // it edits (0: none known, the document was read from the file).
    // `written` hears the version and the bytes written, still under the lock.
    using VersionedChange = std::function<bool(std::optional<Json>& document, std::uint64_t version)>;
    using Written = std::function<void(std::uint64_t version, std::shared_ptr<const std::string> text)>;
    static bool updateVersioned(const std::filesystem::path& folder, const VersionedChange& change,
                                const Written& written);

    // Replaces the whole document (creating the file when missing).
    static void write(const std::filesystem::path& folder, const Json& document);

    // Replaces the document with `replacement` only when the current one
    // equals `expected`; returns whether it did.
    static bool replaceIf(const std::filesystem::path& folder, const std::optional<Json>& expected,
                          const Json& replacement);

    // A change queued for later (e.g. on a worker's queue) announces itself so
    // that whatever builds the tour waits until it has landed and never shows
    // an older project. Announce when queueing; the write counts as landed
    // when the last copy of the PendingWrite is destroyed (after the change ran,
    // or was dropped).
    class PendingWrite {
      public:
        PendingWrite() = default;
        PendingWrite(const PendingWrite&) = delete;
        PendingWrite& operator=(const PendingWrite&) = delete;
        PendingWrite(PendingWrite&& other) noexcept : m_key(std::move(other.m_key)) { other.m_key.clear(); }
        PendingWrite& operator=(PendingWrite&& other) noexcept;
        ~PendingWrite();

      private:
        friend class ProjectStore;
        std::string m_key;
    };
    static PendingWrite announceWrite(const std::filesystem::path& folder);
    // Blocks until every write announced for the project has landed.
    static void waitForAnnouncedWrites(const std::filesystem::path& folder);

    // Removes the temporary files of ended writers from the project, once per
    // folder in this process (the first time it is opened or changed).
    static void sweepOnce(const std::filesystem::path& folder);

    // The key that names one project folder however it was spelled (relative,
    // with "." or a trailing slash): the lock, the kept document and the undo
    // history of a project all go by it.
    static std::string keyFor(const std::filesystem::path& folder);

    // Collects the steps of every writing transaction on the current thread
    // while it lives. Recorders nest; the innermost one collects.
    //
    // A recorder made with `onStep` hands each step to it instead of keeping
    // it, while the project's lock is still held: steps recorded on several
    // threads reach their receivers in the order the file was written.
    // `onStep` must not start a transaction of the same project.
    class Recorder {
      public:
        Recorder();
        explicit Recorder(std::function<void(Step)> onStep);
        // Hears each write by reference instead (see Write); nothing is copied
        // but the document before the change.
        explicit Recorder(std::function<void(const Write&)> onWrite);
        ~Recorder();
        Recorder(const Recorder&) = delete;
        Recorder& operator=(const Recorder&) = delete;
        const std::vector<Step>& steps() const { return m_steps; }
        std::vector<Step> takeSteps() { return std::move(m_steps); }

      private:
        friend struct RecorderAccess;
        void add(Step step);
        std::vector<Step> m_steps;
        std::function<void(Step)> m_onStep;
        std::function<void(const Write&)> m_onWrite;
        Recorder* m_outer = nullptr;
    };
};

} // namespace kivra
