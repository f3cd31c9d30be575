#pragma once
#include <filesystem>
#include <string>

namespace kivra {

// Opens a regular file for reading and returns its descriptor (the caller
// closes it). Whatever is not a regular file (a folder, a named pipe, a
// device) is refused with a kivra::Error naming it as `label`, checked before
// opening: a named pipe without a writer never stalls the caller. readFile
// (core/util/file_io.h) reads through this.
int openRegularFileForReading(const std::filesystem::path& path, const std::string& label);

} // namespace kivra
