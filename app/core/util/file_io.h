#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivra {

// Replaces the whole file at `target` with `content`: writes a temporary file
// beside it, flushes it to disk and renames it over the target, so a crash or a
// full disk never leaves a half-written file. A target that is a symbolic link
// is written through: the file it points at is replaced and the link stays.
// The replaced file's permission bits are kept (new files get 0644 less the
// umask). Throws kivra::Error on failure, leaving the previous file as it was.
void writeFileAtomic(const std::filesystem::path& target, std::string_view content);

// Reads a whole file. Refuses anything that is not a regular file (a folder,
// a named pipe, a device) before opening it for reading. Throws kivra::Error
// naming the file when it cannot.
std::string readFile(const std::filesystem::path& path);

// Opens a regular file for reading and returns its descriptor (the caller
// closes it). Whatever is not a regular file is refused without blocking: a
// named pipe without a writer never stalls the caller. `label` names the file
// in errors.
int openRegularFileForReading(const std::filesystem::path& path, const std::string& label);

// The path as UTF-8 text, for messages and JSON.
std::string pathText(const std::filesystem::path& path);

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

// A fresh temporary name for writing `targetName` in this process:
// ".NAME.tmp-PID-RANDOM".
std::string temporaryNameFor(std::string_view targetName);

// Removes the temporary files of writers that are no longer running from
// `projectFolder` and its media folders (one level down). Files of running
// processes and the lock file are kept. Returns how many were removed; never
// throws.
std::size_t removeDeadWriterScratch(const std::filesystem::path& projectFolder);

} // namespace kivra
