#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace kivra {

// Replaces the whole file at `target` with `content`: writes a temporary file
// beside it, flushes it to disk, renames it over the target and flushes the
// folder, so a crash, a power cut or a full disk never leaves a half-written
// file or loses the rename. A target that is a symbolic link is written
// through (the file it leads to is replaced, the link stays). Throws
// kivra::Error on failure, leaving the previous file as it was.
void writeFileAtomic(const std::filesystem::path& target, std::string_view content);

// The same for a file of a project: the file really replaced, once every link
// on the way (the target's own and its folders') is followed, must lie inside
// `projectFolder`. A link that leads outside is refused with a kivra::Error
// naming the file, and nothing is written anywhere. Every write of a project's
// files goes through this one.
void writeFileAtomic(const std::filesystem::path& target, std::string_view content,
                     const std::filesystem::path& projectFolder);

// Whether `path` (which need not exist yet) lies inside `folder` once the links
// of the part of it that exists are followed. For checks before writing into
// a folder of a project that may itself be a link.
bool staysInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Reads a whole file. Throws kivra::Error naming the file when it cannot.
std::string readFile(const std::filesystem::path& path);

// The path as UTF-8 text, for messages and JSON.
std::string pathText(const std::filesystem::path& path);

} // namespace kivra
