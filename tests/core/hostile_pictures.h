#pragma once
// Tiny hostile pictures: files of a few hundred bytes whose header claims a
// huge picture, as a downloaded project may hold them.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace kivra::test {

inline std::uint32_t crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::string bigEndian(std::uint32_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A grey PNG whose header claims width × height, followed by a few bytes of
// pixel data only: what a tiny hostile file looks like.
inline void writePngHeader(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height)
{
    auto chunk = [](const std::string& type, const std::string& data) {
        return bigEndian(std::uint32_t(data.size()), 4) + type + data + bigEndian(crc32(type + data), 4);
    };
    const std::string header =
        bigEndian(width, 4) + bigEndian(height, 4) + std::string("\x08\x00\x00\x00\x00", 5);
    // A zlib stream of five zero bytes, stored.
    const std::string pixels("\x78\x01\x01\x05\x00\xFA\xFF\0\0\0\0\0\x00\x05\x00\x01", 16);
    writeBytes(file, std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", pixels) +
                         chunk("IEND", ""));
}

// The same as a grey baseline JPEG: tables, frame and scan headers, and a few
// bytes of scan data.
inline void writeJpegHeader(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height)
{
    std::string b("\xFF\xD8", 2);
    b += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
    b += std::string("\xFF\xC0\x00\x0B\x08", 5) + bigEndian(height, 2) + bigEndian(width, 2) +
         std::string("\x01\x01\x11\x00", 4);
    const std::string oneCode = std::string("\x01", 1) + std::string(15, '\0') + std::string(1, '\0');
    b += std::string("\xFF\xC4\x00\x26", 4) + std::string(1, '\x00') + oneCode + std::string(1, '\x10') +
         oneCode;
    b += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    b += std::string(16, '\0') + std::string("\xFF\xD9", 2);
    writeBytes(file, b);
}

} // namespace kivra::test
