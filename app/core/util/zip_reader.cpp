/*
 * Wraps libzip to read an archive from a private copy of its bytes. The constructor opens the
 * archive over that buffer and lists every entry up front, so entries() never touches libzip.
 * read() later decompresses one entry through the same open archive. Handle owns the zip_t and
 * discards it on destruction. It is declared after m_bytes, so it is destroyed first and the
 * buffer outlives the archive that reads it.
 */
#include "core/util/zip_reader.h"

#include "core/util/error.h"

#include <zip.h>

namespace kivra {

struct ZipReader::Handle {
    zip_t* archive = nullptr;
    ~Handle()
    {
        if (archive)
            zip_discard(archive);
    }
};

namespace {

std::string reasonOf(zip_error_t* error)
{
    const char* text = zip_error_strerror(error);
    return text ? text : "unknown error";
}

} // namespace

ZipReader::ZipReader(std::string_view bytes, std::string label)
    : m_label(std::move(label)), m_bytes(bytes), m_handle(std::make_unique<Handle>())
{
    // libzip reads zero bytes as an archive without entries; nothing is not an archive.
    if (m_bytes.empty())
        throw Error(m_label + ": not a valid ZIP archive (the data is empty)");
    zip_error_t error;
    zip_error_init(&error);
    // With freeing flag 0, libzip reads m_bytes in place and never frees it. The source stays
    // valid because nothing changes m_bytes afterwards.
    zip_source_t* source = zip_source_buffer_create(m_bytes.data(), m_bytes.size(), 0, &error);
    if (!source) {
        std::string reason = reasonOf(&error);
        zip_error_fini(&error);
        throw Error(m_label + ": could not read the archive (" + reason + ")");
    }
    m_handle->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!m_handle->archive) {
        // After a failed open the source still belongs to the caller and is freed here; after a
        // successful open the archive owns it.
        zip_source_free(source);
        std::string reason = reasonOf(&error);
        zip_error_fini(&error);
        throw Error(m_label + ": not a valid ZIP archive (" + reason + ")");
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(m_handle->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(m_handle->archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_NAME))
            throw Error(m_label + ": entry " + std::to_string(i + 1) + " of the archive is damaged (" +
                        reasonOf(zip_get_error(m_handle->archive)) + ")");
        Entry entry;
        entry.name = stat.name;
        entry.isDirectory = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
        // An entry without a known size is listed as 0 bytes. read() uses the size only as a hint.
        entry.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        m_entries.push_back(std::move(entry));
    }
}

ZipReader::~ZipReader() = default;

std::string ZipReader::read(std::size_t index) const
{
    if (index >= m_entries.size())
        throw Error(m_label + ": no entry number " + std::to_string(index + 1));
    const Entry& entry = m_entries[index];
    const auto damaged = [&](const std::string& reason) {
        return Error(m_label + ": the entry \"" + entry.name + "\" is damaged (" + reason + ")");
    };
    zip_file_t* file = zip_fopen_index(m_handle->archive, index, 0);
    if (!file)
        throw damaged(reasonOf(zip_get_error(m_handle->archive)));
    std::string content;
    // The stored size is only a hint: read until the end and let libzip check the CRC.
    content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, 64u << 20)));
    char buffer[64 * 1024];
    for (;;) {
        zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            std::string reason = reasonOf(zip_file_get_error(file));
            zip_fclose(file);
            throw damaged(reason);
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    // zip_fclose reports a failure such as a CRC mismatch found once the whole entry was read.
    if (zip_fclose(file) != 0)
        throw damaged("checksum mismatch");
    return content;
}

} // namespace kivra
