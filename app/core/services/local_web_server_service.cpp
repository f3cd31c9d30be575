#include "core/services/local_web_server_service.h"

#include "core/util/error.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kivra {

namespace {

// Binding only to the IPv4 loopback address means only processes on this machine can connect.
constexpr const char* loopbackHost = "127.0.0.1";
// Bytes read from disk and sent per step, so that a large video never sits in memory.
constexpr std::size_t chunkSize = 64 * 1024;
// Worker threads of one server. A browser keeps up to six connections per host.
constexpr std::size_t workerThreads = 16;
// Requests that carry a body (we never use it) may not be larger than this.
constexpr std::size_t maxRequestBody = 1024 * 1024;

// ---------------------------------------------------------------------------
// Content types

std::string lowerAscii(std::string text)
{
    // Only ASCII letters change; bytes above 0x7F, such as UTF-8 sequences in file names, pass
    // through untouched.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The part of the file name from its last "." on, lower-cased; a name without a
// dot, or whose only dot is its first character, has none (".png" has none).
std::string extensionOf(const fs::path& file)
{
    const std::string name = file.filename().string();
    // The last dot counts: "Photo.JPG" gives ".jpg" and "tour.tar.gz" gives ".gz".
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return lowerAscii(name.substr(dot));
}

std::string contentTypeFor(const fs::path& file)
{
    struct Entry {
        std::string_view extension;
        std::string_view type;
    };
    // Searched linearly against the lower-cased extension; the element count in the template
    // argument has to grow with the entries, or the build fails.
    static constexpr std::array<Entry, 23> table = {{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".json", "application/json; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".mp4", "video/mp4"},
        {".webm", "video/webm"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
        {".ogg", "audio/ogg"},
        {".m4a", "audio/aac"},
        {".aac", "audio/aac"},
        {".pdf", "application/pdf"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
    }};
    const std::string extension = extensionOf(file);
    if (extension == ".ttf")
        return "font/ttf";
    for (const auto& entry : table)
        if (entry.extension == extension)
            return std::string(entry.type);
    // A missing or unknown extension falls back to the generic binary type.
    return "application/octet-stream";
}

// ---------------------------------------------------------------------------
// Request paths

// A request that cannot be answered normally: answered with status 500.
struct RequestFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Returns -1 for a non-hex character, so the caller can check both digits with a single sign test.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Rejects overlong forms (the lead bytes C0 and C1 are excluded, and longer forms are checked
// below), UTF-16 surrogates and code points above 0x10FFFF.
bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        unsigned int codePoint = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            codePoint = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            codePoint = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so this catches a sequence cut off by the
        // end: a lone "\xC3" gives 0 + 1 >= 1.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Two-byte overlongs are already excluded by the 0xC2 lower bound on the lead byte, so
        // only three- and four-byte sequences are range-checked here.
        if ((extra == 2 && (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF))) ||
            (extra == 3 && (codePoint < 0x10000 || codePoint > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

// Percent-decodes a URL path as UTF-8. A "+" stays a "+". Throws RequestFailure
// for a "%" not followed by two hex digits, or bytes that are not UTF-8.
std::string percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: "%4" at the end fails because 0 + 2 < 2 is false, while "%41"
        // gives 'A'.
        const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            throw RequestFailure("malformed percent escape");
        // "%2F" becomes a real "/" and "%00" a NUL; serveFile handles the first through
        // normalization and isInside, and the second through its NUL test.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked after decoding, so a multibyte character spelled as several escapes is judged whole,
    // and raw bytes in the target are checked as well.
    if (!isValidUtf8(out))
        throw RequestFailure("request path is not UTF-8");
    return out;
}

// The path of a raw request target, without query and fragment. An absolute
// target ("http://host:port/a") gives its path too.
std::string_view requestPath(std::string_view target)
{
    for (std::string_view scheme : {"http://", "https://"}) {
        if (target.size() >= scheme.size() &&
            lowerAscii(std::string(target.substr(0, scheme.size()))) == scheme) {
            const auto slash = target.find('/', scheme.size());
            const auto query = target.find_first_of("?#", scheme.size());
            if (slash == std::string_view::npos || (query != std::string_view::npos && query < slash))
                return "/";
            target = target.substr(slash);
            break;
        }
    }
    // When there is no "?" or "#", find_first_of yields npos and substr keeps the whole path.
    return target.substr(0, target.find_first_of("?#"));
}

fs::path pathFromUtf8(const std::string& text)
{
    // Going through std::u8string makes the path read the bytes as UTF-8 rather than as the native
    // narrow encoding.
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Absolute, with "." and ".." resolved, separators collapsed and no trailing separator.
fs::path normalRoot(const fs::path& root)
{
    // "/srv/tour/./" normalizes to "/srv/tour/", whose empty filename is then dropped to give
    // "/srv/tour". A bare "/" has no relative path and is kept as it is.
    fs::path normal = fs::absolute(root).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

// True when `target` lies below `root`, compared segment by segment, so that
// /tmp/project-secret is not taken to be inside /tmp/project.
bool isInside(const fs::path& target, const fs::path& root)
{
    // Root equal to target returns false, because t reaches the end, which is why serveFile tests
    // equality separately. With root /tmp/project, "project-secret" differs from "project" and
    // fails.
    auto t = target.begin();
    for (const auto& part : root) {
        if (t == target.end() || *t != part)
            return false;
        ++t;
    }
    return t != target.end();
}

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

enum class RangeAnswer { wholeFile, part, unsatisfiable };

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range against a file of `size`
// bytes. Several ranges, other units or unreadable values are ignored (the
// whole file is sent), as HTTP allows.
RangeAnswer parseRange(const std::string& header, std::uint64_t size, ByteRange& range)
{
    const std::string_view prefix = "bytes=";
    std::string value = header;
    // Blanks are removed everywhere, so "bytes = 0 - 99" reads as "bytes=0-99".
    value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == ' ' || c == '\t'; }),
                value.end());
    // The "<=" means a bare "bytes=" with nothing after it is also ignored.
    if (value.size() <= prefix.size() || lowerAscii(value.substr(0, prefix.size())) != prefix)
        return RangeAnswer::wholeFile;
    value = value.substr(prefix.size());
    if (value.find(',') != std::string::npos)
        return RangeAnswer::wholeFile;
    const auto dash = value.find('-');
    if (dash == std::string::npos)
        return RangeAnswer::wholeFile;
    auto number = [](const std::string& digits, std::uint64_t& out) {
        // At most 19 digits keeps every value below 2^64, so stoull can neither overflow nor
        // throw.
        if (digits.empty() || digits.size() > 19 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        out = std::stoull(digits);
        return true;
    };
    const std::string firstText = value.substr(0, dash);
    const std::string lastText = value.substr(dash + 1);
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    // Suffix form: on a 1000-byte file "-500" gives {500, 500}, and "-5000" is clamped to the
    // whole file {0, 1000}.
    if (firstText.empty()) {
        std::uint64_t suffix = 0;
        if (!number(lastText, suffix))
            return RangeAnswer::wholeFile;
        // "-0", or any suffix against an empty file, cannot be satisfied.
        if (suffix == 0 || size == 0)
            return RangeAnswer::unsatisfiable;
        suffix = std::min(suffix, size);
        range = {size - suffix, suffix};
        return RangeAnswer::part;
    }
    if (!number(firstText, first))
        return RangeAnswer::wholeFile;
    if (lastText.empty()) {
        // Open end: "200-" on 1000 bytes ends at 999.
        last = size == 0 ? 0 : size - 1;
    } else {
        // An end before the start counts as unreadable, so the whole file is sent.
        if (!number(lastText, last) || last < first)
            return RangeAnswer::wholeFile;
        // The end is clamped to the file: "900-5000" on 1000 bytes ends at 999, a length of 100.
        last = std::min(last, size == 0 ? 0 : size - 1);
    }
    // A start at or past the end is 416; on an empty file every start is at least 0 = size, so
    // every range is unsatisfiable.
    if (first >= size)
        return RangeAnswer::unsatisfiable;
    range = {first, last - first + 1};
    return RangeAnswer::part;
}

// An open file being sent, shared by the response's content provider.
struct FileSource {
    std::ifstream in;
    // Where the stream stands, so the provider seeks only when the library asks for an offset
    // other than the next byte.
    std::uint64_t position = 0;
    // Allocated on the first chunk, not at open.
    std::vector<char> buffer;
};

void serveFile(const httplib::Request& request, httplib::Response& response, const fs::path& root)
{
    // Uses the raw target and decodes it here, so a bad escape or non-UTF-8 path throws and
    // handleRequest turns it into a 500.
    std::string decoded = percentDecode(requestPath(request.target));
    if (decoded.empty() || decoded == "/")
        decoded = "/index.html";

    // Backslashes count as separators, so "..\" climbs like "../" on every platform.
    std::string relative = decoded;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // Leading slashes are stripped because an absolute right operand of "/" would replace the
    // root; "//etc/x" becomes "etc/x". The min covers an all-slash string, where find_first_not_of
    // gives npos.
    relative.erase(0, std::min(relative.size(), relative.find_first_not_of('/')));

    const fs::path target = (root / pathFromUtf8(relative)).lexically_normal();
    // Lexical normalization lets "../secret" climb to the root's parent, which isInside rejects.
    // The root itself passes this test but is a directory, so it gets 404 below.
    if (target != root && !isInside(target, root)) {
        response.status = 403;
        return;
    }

    std::error_code error;
    // A decoded NUL is answered 404 before the file system is asked. Stat errors and directories
    // also fall to 404.
    const bool isFile = decoded.find('\0') == std::string::npos && fs::is_regular_file(target, error);
    if (!isFile) {
        response.status = 404;
        response.set_content("404 Not Found: " + decoded, "text/plain; charset=utf-8");
        return;
    }

    // Shared because the provider lambda runs after serveFile returns, while the response is
    // written.
    auto source = std::make_shared<FileSource>();
    source->in.open(target, std::ios::binary);
    // A failed open or size query throws and becomes a 500.
    const auto size = fs::file_size(target, error);
    if (!source->in || error)
        throw RequestFailure("cannot read the file");

    ByteRange range{0, size};
    response.status = 200;
    if (request.has_header("Range")) {
        switch (parseRange(request.get_header_value("Range"), size, range)) {
        case RangeAnswer::wholeFile:
            break;
        case RangeAnswer::part:
            response.status = 206;
            response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                     std::to_string(range.first + range.length - 1) + "/" +
                                                     std::to_string(size));
            break;
        case RangeAnswer::unsatisfiable:
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            response.set_header("Accept-Ranges", "bytes");
            return;
        }
    }
    // Range support is advertised on both 200 and 206.
    response.set_header("Accept-Ranges", "bytes");

    const std::string type = contentTypeFor(target);
    // An empty part is answered with an empty body directly, without a provider.
    if (range.length == 0) {
        response.set_content(std::string(), type);
        return;
    }
    const std::uint64_t begin = range.first;
    source->position = begin;
    // Seeking now means the first chunk needs no seek.
    source->in.seekg(static_cast<std::streamoff>(begin));
    response.set_content_provider(
        static_cast<std::size_t>(range.length), type,
        [source, begin, total = range.length](std::size_t offset, std::size_t length,
                                              httplib::DataSink& sink) {
            // The library's offset is relative to the part: with a part starting at 1000, offset
            // 65536 reads byte 66536.
            const std::uint64_t wanted = begin + offset;
            if (source->position != wanted) {
                // clear() resets end-of-file and fail flags left by an earlier read, so the seek
                // can take effect.
                source->in.clear();
                source->in.seekg(static_cast<std::streamoff>(wanted));
                source->position = wanted;
            }
            if (source->buffer.empty()) // no larger than the part being sent
                source->buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, total)));
            source->in.read(source->buffer.data(),
                            static_cast<std::streamsize>(std::min(length, source->buffer.size())));
            const auto got = source->in.gcount();
            if (got <= 0)
                return false; // the file shrank or cannot be read: drop the connection
            source->position += static_cast<std::uint64_t>(got);
            // Returns false when the sink rejects the write, which stops the sending.
            return sink.write(source->buffer.data(), static_cast<std::size_t>(got));
        });
}

void handleRequest(const httplib::Request& request, httplib::Response& response, const fs::path& root)
{
    // Ranges are answered here (with checked bounds and 416); the library must
    // not cut the body again.
    const_cast<httplib::Request&>(request).ranges.clear();
    // Any exception, whether RequestFailure, a file-system error or an allocation failure, becomes
    // a bare 500. The reset drops every header set so far, such as Content-Range, including the
    // two defaults, which are set again.
    try {
        serveFile(request, response, root);
    } catch (...) {
        response = httplib::Response();
        response.status = 500;
        response.set_header("Access-Control-Allow-Origin", "*");
        response.set_header("Cache-Control", "no-cache");
    }
}

// ---------------------------------------------------------------------------
// Connections

// One accepted connection. Unlike the library's own stream it keeps its read
// buffer across the requests of a keep-alive connection.
class ConnectionStream final : public httplib::Stream {
  public:
    // Does not own the socket; process_and_close_socket closes it.
    ConnectionStream(int socket, int readTimeoutMs, int writeTimeoutMs)
        : m_socket(socket), m_readTimeoutMs(readTimeoutMs), m_writeTimeoutMs(writeTimeoutMs)
    {
    }

    bool is_readable() const override { return wait(POLLIN, m_readTimeoutMs); }
    bool is_writable() const override { return wait(POLLOUT, m_writeTimeoutMs); }

    bool hasBufferedBytes() const { return m_offset < m_size; }
    // Bytes of the next request already sitting in the buffer count as ready, since polling would
    // block even though the request has arrived.
    bool waitForRequest(int timeoutMs) const { return hasBufferedBytes() || wait(POLLIN, timeoutMs); }

    // Buffered bytes go out first. Reads of at least 4096 bytes go straight to the socket; smaller
    // ones fill the buffer and keep the rest, so asking for 1 byte when 300 arrive leaves offset 1
    // and size 300.
    ssize_t read(char* ptr, std::size_t size) override
    {
        if (m_offset < m_size) {
            const std::size_t n = std::min(size, m_size - m_offset);
            std::memcpy(ptr, m_buffer.data() + m_offset, n);
            m_offset += n;
            return static_cast<ssize_t>(n);
        }
        // A timeout or hang-up without data returns -1.
        if (!is_readable())
            return -1;
        if (size >= m_buffer.size())
            return receive(ptr, size);
        const ssize_t n = receive(m_buffer.data(), m_buffer.size());
        if (n <= 0)
            return n;
        const std::size_t given = std::min(size, static_cast<std::size_t>(n));
        std::memcpy(ptr, m_buffer.data(), given);
        m_offset = given;
        m_size = static_cast<std::size_t>(n);
        return static_cast<ssize_t>(given);
    }

    ssize_t write(const char* ptr, std::size_t size) override
    {
        if (!is_writable())
            return -1;
#ifdef MSG_NOSIGNAL
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE;
        // where it is missing, SO_NOSIGPIPE is set on the socket instead.
        const int flags = MSG_NOSIGNAL;
#else
        const int flags = 0;
#endif
        for (;;) {
            // May write only part of the data and returns send's count; only EINTR is retried.
            const ssize_t n = ::send(m_socket, ptr, size, flags);
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        if (::getpeername(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            describe(address, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            describe(address, ip, port);
    }

    socket_t socket() const override
    {
        return m_socket;
    }

  private:
    bool wait(short events, int timeoutMs) const
    {
        pollfd entry{m_socket, events, 0};
        for (;;) {
            const int n = ::poll(&entry, 1, timeoutMs);
            if (n < 0 && errno == EINTR)
                continue;
            // POLLHUP and POLLERR count as ready, so the following read or write sees the error at
            // once instead of waiting out the timeout; a result of 0 means a timeout.
            return n > 0 && (entry.revents & (events | POLLHUP | POLLERR)) != 0;
        }
    }

    ssize_t receive(char* ptr, std::size_t size)
    {
        for (;;) {
            const ssize_t n = ::recv(m_socket, ptr, size, 0);
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }

    static void describe(const sockaddr_storage& address, std::string& ip, int& port)
    {
        char text[INET6_ADDRSTRLEN] = {};
        if (address.ss_family == AF_INET) {
            const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
            ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text));
            port = ntohs(v4.sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof(text));
            port = ntohs(v6.sin6_port);
        }
        // For an unknown address family, ip becomes empty and port is left unchanged.
        ip = text;
    }

    int m_socket;
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    // m_offset..m_size is the window of received but not yet consumed bytes.
    std::array<char, 4096> m_buffer{};
    std::size_t m_offset = 0;
    std::size_t m_size = 0;
};

int toMilliseconds(time_t seconds, time_t microseconds)
{
    // Example: 5 s and 500000 µs give 5500 ms.
    return static_cast<int>(seconds * 1000 + microseconds / 1000);
}

// The library's server, with every open connection known so that stopping
// can close them at once instead of waiting for idle keep-alive connections
// and stalled clients to time out.
class LoopbackServer final : public httplib::Server {
  public:
    // Shuts down every open connection; threads blocked on them return at once.
    void dropConnections()
    {
        std::lock_guard lock(m_connectionsMutex);
        // Set under the lock, so a socket accepted after this point is closed at once instead of
        // joining the set.
        m_dropping = true;
        // Shutdown rather than close: it wakes the thread blocked in poll or recv, and that thread
        // still closes the descriptor itself, so the number is not freed while in use.
        for (int socket : m_connections)
            ::shutdown(socket, SHUT_RDWR);
    }

  private:
    // Runs on a worker thread for each accepted socket: it registers the socket, serves up to
    // keep_alive_max_count requests (set to 100 in start), each awaited for at most the keep-alive
    // timeout, and then unregisters and closes it.
    bool process_and_close_socket(socket_t socket) override
    {
        {
            std::lock_guard lock(m_connectionsMutex);
            if (m_dropping) {
                ::close(socket);
                return false;
            }
            m_connections.insert(socket);
        }
        int on = 1;
        // Headers and body leave in separate writes; without this the body
        // waits for the client's delayed acknowledgement of the headers.
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
#ifdef SO_NOSIGPIPE
        ::setsockopt(socket, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on));
#endif
        ConnectionStream stream(socket, toMilliseconds(read_timeout_sec_, read_timeout_usec_),
                                toMilliseconds(write_timeout_sec_, write_timeout_usec_));
        const int keepAliveMs = static_cast<int>(keep_alive_timeout_sec_ * 1000);
        bool ok = false;
        for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
            // The server socket becomes invalid once stop is called, which ends the loop between
            // requests.
            if (svr_sock_ == INVALID_SOCKET || !stream.waitForRequest(keepAliveMs))
                break;
            bool connectionClosed = false;
            // left == 1 marks the last allowed request, so the library can close the connection
            // after it.
            ok = process_request(stream, left == 1, connectionClosed, nullptr);
            if (!ok || connectionClosed)
                break;
        }
        {
            // The socket is erased under the lock before it is closed, so dropConnections never
            // shuts down a number that is already closed and perhaps reused.
            std::lock_guard lock(m_connectionsMutex);
            m_connections.erase(socket);
            ::shutdown(socket, SHUT_RDWR);
            ::close(socket);
        }
        return ok;
    }

    std::mutex m_connectionsMutex;
    std::set<int> m_connections;
    bool m_dropping = false;
};

} // namespace

// ---------------------------------------------------------------------------

struct LocalWebServerService::Running {
    LoopbackServer server;
    std::thread thread;
    // Set when listen_after_bind returns, which lets start tell a failed accept loop apart from
    // one that has not begun yet.
    std::atomic<bool> finished{false};
    int port = 0;

    void shutDown()
    {
        // Order matters: stop ends the accept loop, dropping connections frees workers stuck on
        // idle or stalled clients, and only then is the thread joined.
        server.stop();
        server.dropConnections();
        if (thread.joinable())
            thread.join();
    }
};

LocalWebServerService::LocalWebServerService() = default;

LocalWebServerService::~LocalWebServerService()
{
    // Stopping joins the thread, so no server thread outlives this object.
    stop();
}

std::string LocalWebServerService::start(const fs::path& root, StartOptions options)
{
    std::lock_guard lifecycle(m_lifecycle);
    // The previous server is released before binding, so a restart can take the same port.
    stopLocked();

    if (options.requireIndex) {
        std::error_code error;
        if (!fs::is_regular_file(root / "index.html", error)) {
            const auto text = root.u8string();
            throw Error("index.html not found in:\n" + std::string(text.begin(), text.end()));
        }
    }

    // Normalized once and captured by the handlers, so isInside compares against the same lexical
    // form as the normalized targets.
    const fs::path served = normalRoot(root);
    auto running = std::make_unique<Running>();
    LoopbackServer& server = running->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
    server.set_default_headers({{"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-cache"}});
    // Exclusive use of the port: no SO_REUSEPORT, so no other process can bind
    // it beside us and receive our requests.
    server.set_socket_options([](socket_t socket) {
        int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    });
    server.set_keep_alive_max_count(100);
    // The accept loop wakes regularly, so stopping never depends on the
    // platform interrupting a blocked accept().
    server.set_idle_interval(0, 100'000);
    server.set_payload_max_length(maxRequestBody);

    const auto handler = [served](const httplib::Request& request, httplib::Response& response) {
        handleRequest(request, response, served);
    };
    // Every method is answered the same way. Requests without a body are
    // answered before routing; the others once their (small) body is read.
    server.set_pre_routing_handler([served](const httplib::Request& request, httplib::Response& response) {
        const bool hasBody = request.has_header("Transfer-Encoding") ||
                             request.get_header_value<std::uint64_t>("Content-Length") > 0;
        if (hasBody)
            return httplib::Server::HandlerResponse::Unhandled;
        handleRequest(request, response, served);
        return httplib::Server::HandlerResponse::Handled;
    });
    // Routes match every path, and each method gets the same handler.
    server.Post(".*", handler).Put(".*", handler).Patch(".*", handler).Delete(".*", handler);
    server.Options(".*", handler).Get(".*", handler);

    // Cleared so that a bind failure which sets no errno does not report a stale error.
    errno = 0;
    // Port 0 lets the system choose a port, and bind_to_any_port returns it, or -1 on failure.
    const int port = options.port == 0
                         ? server.bind_to_any_port(loopbackHost)
                         : (server.bind_to_port(loopbackHost, options.port) ? options.port : -1);
    if (port <= 0) {
        const int code = errno;
        std::string message = "Could not start the preview server on " + std::string(loopbackHost);
        if (options.port != 0)
            message += " port " + std::to_string(options.port);
        if (code != 0)
            message += ": " + std::string(std::strerror(code));
        throw Error(message);
    }
    running->port = port;

    // The raw pointer stays valid when the unique_ptr moves into m_running, and shutDown joins the
    // thread before Running is destroyed.
    Running* raw = running.get();
    raw->thread = std::thread([raw] {
        raw->server.listen_after_bind();
        raw->finished = true;
    });
    // Stopping before the accept loop runs would be missed by the library.
    while (!raw->server.is_running() && !raw->finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop returned before running, so the thread is joined; running is then destroyed on the
    // throw.
    if (raw->finished) {
        raw->thread.join();
        throw Error("Could not start the preview server on " + std::string(loopbackHost));
    }

    {
        std::lock_guard state(m_state);
        // Published only after the accept loop runs, so baseUrl never names a server that is not
        // accepting.
        m_running = std::move(running);
    }
    // Points at index.html, whereas baseUrl gives the root with a trailing "/".
    return "http://" + std::string(loopbackHost) + ":" + std::to_string(port) + "/index.html";
}

void LocalWebServerService::stop()
{
    std::lock_guard lifecycle(m_lifecycle);
    stopLocked();
}

void LocalWebServerService::stopLocked()
{
    std::unique_ptr<Running> running;
    {
        // Forgotten at once: baseUrl is absent from here on.
        std::lock_guard state(m_state);
        // Taken out under m_state, and shut down after that lock is released, so baseUrl is not
        // blocked while threads join.
        running = std::move(m_running);
    }
    if (running)
        running->shutDown();
}

std::optional<std::string> LocalWebServerService::baseUrl() const
{
    std::lock_guard state(m_state);
    if (!m_running)
        return std::nullopt;
    return "http://" + std::string(loopbackHost) + ":" + std::to_string(m_running->port) + "/";
}

} // namespace kivra
