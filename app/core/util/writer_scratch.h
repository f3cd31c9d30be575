#pragma once
// Scratch files of writers: temporary files of whole-file writes and media
// copies in progress, and the project file's lock file.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivra {

// --- scratch files of writers --------------------------------------------------
// Writers leave these beside the files they write; none of them is part of a
// tour: listings, the preview server and exports skip every name for which
// isWriterScratchName is true.
//   .NAME.tmp-PID-RANDOM   a whole-file write in progress (writeFileAtomic)
//   .NAME.PID-N.partial    a media copy in progress
//   .KVRProject.kvr.lock   the project file's lock (ProjectStore), kept between writes
// PID is the writing process; a file whose writer is gone is left-over scratch.

// The project file's lock file, beside KVRProject.kvr.
inline constexpr std::string_view projectLockFileName = ".KVRProject.kvr.lock";

// Whether a file name (the last path component only) is a writer's temporary
// file or a lock file.
bool isWriterScratchName(std::string_view name);

// The process id in the name of a writer's temporary file, or nothing (also
// for the lock file, which has no writer).
std::optional<long> scratchWriterPid(std::string_view name);

// Whether the process `pid` of a scratch name is still running (as far as
// this process can tell: one of another user counts as running).
bool writerIsRunning(long pid);

// A fresh temporary name for writing `targetName` in this process:
// ".NAME.tmp-PID-RANDOM".
std::string temporaryNameFor(std::string_view targetName);

// Removes the temporary files of writers that are no longer running from
// `projectFolder` and its media folders (one level down). Files of running
// processes and the lock file are kept. Returns how many were removed; never
// throws.
std::size_t removeDeadWriterScratch(const std::filesystem::path& projectFolder);

} // namespace kivra
