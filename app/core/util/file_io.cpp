#include "core/util/file_io.h"

#include "core/util/error.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace kivra {
namespace {

std::string systemReason(int err) { return std::strerror(err); }

std::filesystem::path temporaryBeside(const std::filesystem::path& target)
{
    static std::atomic<unsigned> counter{0};
    auto name = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter++);
    return target.parent_path() / name;
}

} // namespace

std::string pathText(const std::filesystem::path& path)
{
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

void writeFileAtomic(const std::filesystem::path& target, std::string_view content)
{
    const auto tmp = temporaryBeside(target);
    const auto fail = [&](const char* what, int err) {
        ::unlink(tmp.c_str());
        throw Error(pathText(target.filename()) + ": could not " + what + " (" + systemReason(err) + ")");
    };
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw Error(pathText(target.filename()) + ": could not write the file (" + systemReason(errno) + ")");
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            fail("write the file", err);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        fail("flush the file to disk", err);
    }
    if (::close(fd) != 0)
        fail("write the file", errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        fail("replace the file", errno);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error(pathText(path.filename()) + ": could not read the file (" + systemReason(errno) + ")");
    std::string text;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size > 0) {
        text.resize(static_cast<std::size_t>(size));
        in.seekg(0);
        in.read(text.data(), size);
    }
    if (in.bad())
        throw Error(pathText(path.filename()) + ": could not read the file");
    return text;
}

} // namespace kivra
