#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivra {

// Reads a ZIP archive held in memory (the embedded tour template). Errors are
// kivra::Error naming the archive by its label ("panotemplate.zip: …").
class ZipReader {
  public:
    struct Entry {
        std::string name;   // as stored: "/" or "\" separators, UTF-8
        bool isDirectory;   // the name ends in a separator
        std::uint64_t size; // decompressed bytes
    };

    // Copies the bytes; throws when they are not a readable ZIP archive.
    ZipReader(std::string_view bytes, std::string label);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // In the order of the archive's central directory.
    const std::vector<Entry>& entries() const { return m_entries; }
    // The decompressed content of entry `index`; throws when it is damaged.
    std::string read(std::size_t index) const;

  private:
    struct Handle;
    std::string m_label;
    std::string m_bytes;
    std::unique_ptr<Handle> m_handle;
    std::vector<Entry> m_entries;
};

} // namespace kivra
