#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace kivra {

// Replaces the whole file at `target` with `content`: writes a temporary file
// beside it, flushes it to disk and renames it over the target, so a crash or a
// full disk never leaves a half-written file. Throws kivra::Error on failure,
// leaving the previous file as it was.
void writeFileAtomic(const std::filesystem::path& target, std::string_view content);

// Reads a whole file. Throws kivra::Error naming the file when it cannot.
std::string readFile(const std::filesystem::path& path);

// The path as UTF-8 text, for messages and JSON.
std::string pathText(const std::filesystem::path& path);

} // namespace kivra
