#pragma once
// Builds small ZIP archives in tests, with any entry names (hostile ones too).
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

#include "core/temp_dir.h"

namespace kivra::test {

// Entries in order; a name ending in "/" or "\" is written as a directory entry.
inline std::string buildZip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    TempDir dir;
    const auto file = dir / "archive.zip";
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip_open failed");
    // Sources must outlive zip_close, so keep the contents here.
    std::vector<std::string> contents;
    contents.reserve(entries.size());
    for (const auto& [name, content] : entries) {
        contents.push_back(content);
        zip_source_t* source = zip_source_buffer(archive, contents.back().data(), contents.back().size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0)
            throw std::runtime_error("zip_file_add failed for " + name);
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip_close failed");
    return readText(file);
}

} // namespace kivra::test
