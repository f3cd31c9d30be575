/*
 * Gives each test its own empty folder under the system temporary directory and deletes it with
 * all its contents when the TempDir goes out of scope; writeText and readText move whole files in
 * and out of it.
 */
#pragma once
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/util/file_io.h"

namespace kivra::test {

// A fresh folder under the system's temporary directory, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        // Two draws from the random device make the folder name unlikely to clash with another
        // test's folder.
        m_path = std::filesystem::temp_directory_path() /
                 ("kivra-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        std::error_code ec;
        // Giving the owner full rights first lets remove_all delete contents a test made
        // read-only, and the error_code overloads keep the destructor from throwing.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

inline void writeText(const std::filesystem::path& file, const std::string& text)
{
    // Creating the parent folders first lets a test write a nested file in one call, and binary
    // mode keeps the bytes exactly as given.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
}

inline std::string readText(const std::filesystem::path& file) { return kivra::readFile(file); }

} // namespace kivra::test
