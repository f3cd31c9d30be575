#include "core/http/local_web_server_service.h"

#include "core/util/text.h"
#include "core/util/trash.h"
#include "core/util/utf8.h"
#include "core/util/writer_scratch.h"

#include "core/util/error.h"

#include "core/http/loopback_http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace fs = std::filesystem;

namespace kivra {

namespace {

const std::string loopbackHost = "127.0.0.1";

// ---------------------------------------------------------------------------
// Content types


// The part of the file name from its last "." on, lower-cased; a name without a
// dot, or whose only dot is its first character, has none (".png" has none).
std::string extensionOf(const fs::path& file)
{
    const std::string name = file.filename().string();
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
    return "application/octet-stream";
}

// ---------------------------------------------------------------------------
// Request paths

// A request that cannot be answered normally: answered with status 500.
struct RequestFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A request whose path is not text (its bytes are not UTF-8, overlong forms
// included): the client's fault, answered with status 400.
struct BadRequestPath : RequestFailure {
    using RequestFailure::RequestFailure;
};

// Percent-decodes a URL path as UTF-8. A "+" stays a "+". Throws RequestFailure
// for a "%" not followed by two hex digits, BadRequestPath for bytes that are
// not UTF-8.
std::string percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexDigitValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            throw RequestFailure("malformed percent escape");
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (!isValidUtf8(out))
        throw BadRequestPath("request path is not UTF-8");
    return out;
}

// The path of a raw request target, without query and fragment. An absolute
// target ("http://host:port/a") gives its path too.
std::string_view requestPath(std::string_view target)
{
    for (std::string_view scheme : {"http://", "https://"}) {
        if (target.size() >= scheme.size() &&
            lowerAscii(target.substr(0, scheme.size())) == scheme) {
            const auto slash = target.find('/', scheme.size());
            const auto query = target.find_first_of("?#", scheme.size());
            if (slash == std::string_view::npos || (query != std::string_view::npos && query < slash))
                return "/";
            target = target.substr(slash);
            break;
        }
    }
    return target.substr(0, target.find_first_of("?#"));
}

fs::path pathFromUtf8(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Absolute, with "." and ".." resolved, separators collapsed and no trailing separator.
fs::path normalRoot(const fs::path& root)
{
    fs::path normal = fs::absolute(root).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

// True when `target` lies below `root`, compared segment by segment, so that
// /tmp/project-secret is not taken to be inside /tmp/project.
bool isInside(const fs::path& target, const fs::path& root)
{
    auto t = target.begin();
    for (const auto& part : root) {
        if (t == target.end() || *t != part)
            return false;
        ++t;
    }
    return t != target.end();
}

#ifdef __linux__
// Opens `path` for reading without following any link on the way, nor waiting
// for a named pipe. False when the system cannot open that way at all; else
// `file` is open, or `error` says why not (ELOOP for a link).
bool openWithoutLinks(const fs::path& path, http::FileDescriptor& file, int& error)
{
    static std::atomic<bool> unavailable{false};
    if (unavailable.load(std::memory_order_relaxed))
        return false;
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof(how));
    if (fd >= 0) {
        file = http::FileDescriptor(static_cast<int>(fd));
        return true;
    }
    error = errno;
    if (error == ENOSYS || error == EPERM || error == E2BIG || error == EINVAL) {
        unavailable.store(true, std::memory_order_relaxed);
        return false;
    }
    return true;
}
#endif

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

enum class RangeAnswer { wholeFile, part, unsatisfiable };

// A "Range" header against a file of `size` bytes. One byte range ("bytes=a-b",
// "bytes=a-", "bytes=-n") is answered as a part; several are answered with the
// whole file, and so is a unit other than bytes, which HTTP says to ignore.
// Byte ranges that cannot be read ("bytes=9-2", "bytes=a-b") or that lie past
// the end are unsatisfiable.
RangeAnswer parseRange(std::string_view header, std::uint64_t size, ByteRange& range)
{
    std::string value(header);
    value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == ' ' || c == '\t'; }),
                value.end());
    const auto equals = value.find('=');
    if (equals == std::string::npos || lowerAscii(value.substr(0, equals)) != "bytes")
        return RangeAnswer::wholeFile;

    auto number = [](std::string_view digits, std::uint64_t& out) {
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return error == std::errc() && end == digits.data() + digits.size();
    };
    struct Spec {
        bool suffix = false;
        bool open = false;
        std::uint64_t first = 0;
        std::uint64_t last = 0;
    };
    std::vector<Spec> specs;
    std::string_view rest = std::string_view(value).substr(equals + 1);
    for (;;) {
        const auto comma = rest.find(',');
        const std::string_view text = rest.substr(0, comma);
        const auto dash = text.find('-');
        if (dash == std::string_view::npos)
            return RangeAnswer::unsatisfiable;
        const std::string_view firstText = text.substr(0, dash);
        const std::string_view lastText = text.substr(dash + 1);
        Spec spec;
        if (firstText.empty()) {
            spec.suffix = true;
            if (!number(lastText, spec.last))
                return RangeAnswer::unsatisfiable;
        } else {
            if (!number(firstText, spec.first))
                return RangeAnswer::unsatisfiable;
            spec.open = lastText.empty();
            if (!spec.open && (!number(lastText, spec.last) || spec.last < spec.first))
                return RangeAnswer::unsatisfiable;
        }
        specs.push_back(spec);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    if (specs.size() > 1)
        return RangeAnswer::wholeFile;

    const Spec& spec = specs.front();
    if (spec.suffix) {
        if (spec.last == 0 || size == 0)
            return RangeAnswer::unsatisfiable;
        const std::uint64_t length = std::min(spec.last, size);
        range = {size - length, length};
        return RangeAnswer::part;
    }
    if (spec.first >= size)
        return RangeAnswer::unsatisfiable;
    const std::uint64_t last = spec.open ? size - 1 : std::min(spec.last, size - 1);
    range = {spec.first, last - spec.first + 1};
    return RangeAnswer::part;
}

struct Site {
    fs::path root;     // absolute and normal
    fs::path realRoot; // the same with every link resolved
    std::vector<std::string> allowedOrigins;
};

// True when the request names this server: an absolute target's authority, or
// else its one Host header, is 127.0.0.1 or localhost with the server's port.
// Pages of other sites reaching the port through a name of theirs that
// resolves here (DNS rebinding) send their own name and are refused.
bool namesThisServer(const http::Request& request)
{
    std::string_view authority;
    const std::string_view target = request.target;
    bool absolute = false;
    for (std::string_view scheme : {"http://", "https://"}) {
        if (target.size() >= scheme.size() && equalsIgnoringAsciiCase(target.substr(0, scheme.size()), scheme)) {
            const std::string_view rest = target.substr(scheme.size());
            authority = rest.substr(0, rest.find_first_of("/?#"));
            absolute = true;
            break;
        }
    }
    if (!absolute) {
        if (request.headerCount("Host") != 1)
            return false;
        authority = *request.header("Host");
    }
    const std::string port = ":" + std::to_string(request.serverPort);
    return equalsIgnoringAsciiCase(authority, loopbackHost + port) || equalsIgnoringAsciiCase(authority, "localhost" + port);
}

void addCommonHeaders(const http::Request& request, const Site& site, http::Response& response)
{
    response.headers.emplace_back("Cache-Control", "no-cache");
    if (site.allowedOrigins.empty())
        return;
    response.headers.emplace_back("Vary", "Origin");
    const auto origin = request.header("Origin");
    if (origin && request.headerCount("Origin") == 1 &&
        std::find(site.allowedOrigins.begin(), site.allowedOrigins.end(), *origin) != site.allowedOrigins.end())
        response.headers.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
}

void answerNotFound(http::Response& response, const std::string& decoded)
{
    response.status = 404;
    response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    response.body = "404 Not Found: " + decoded;
}

void serveFile(const http::Request& request, http::Response& response, const Site& site)
{
    std::string decoded = percentDecode(requestPath(request.target));
    if (decoded.empty() || decoded == "/")
        decoded = "/index.html";
    const std::string relative = decoded.substr(std::min(decoded.size(), decoded.find_first_not_of('/')));

    // The path is decoded first and then checked. A backslash is an ordinary
    // character of a file name here, but "..\" still may not climb out, as it
    // would where the backslash separates folders.
    std::string slashed = relative;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    slashed.erase(0, std::min(slashed.size(), slashed.find_first_not_of('/')));
    const fs::path target = (site.root / pathFromUtf8(relative)).lexically_normal();
    const fs::path slashedTarget = (site.root / pathFromUtf8(slashed)).lexically_normal();
    for (const fs::path& path : {target, slashedTarget}) {
        if (path != site.root && !isInside(path, site.root)) {
            response.status = 403;
            return;
        }
    }
    // Removed files kept inside the project are never part of the tour.
    if (decoded.find('\0') != std::string::npos || isWriterScratchName(target.filename().string()) ||
        Trash::isInProjectTrash(target.lexically_relative(site.root)) ||
        Trash::isInProjectTrash(slashedTarget.lexically_relative(site.root))) {
        answerNotFound(response, decoded);
        return;
    }

    // Links are followed, but what they lead to must lie inside the folder too; where a file
    // really is, once known, must also not be a writer's scratch file or in the project's trash.
    const auto refused = [&](const fs::path& real) {
        if (real != site.realRoot && !isInside(real, site.realRoot)) {
            response.status = 403;
            return true;
        }
        if (isWriterScratchName(real.filename().string()) ||
            Trash::isInProjectTrash(real.lexically_relative(site.realRoot))) {
            answerNotFound(response, decoded);
            return true;
        }
        return false;
    };
    http::FileDescriptor file;
    int openError = 0;
    bool located = false;
#ifdef __linux__
    // Most requests name a file with no link on the way: opened at once, by a
    // call that refuses any link, the file is what the checks above approved.
    if (openWithoutLinks(site.realRoot / target.lexically_relative(site.root), file, openError)) {
        located = true;
        if (!file && (openError == ENOENT || openError == ENOTDIR)) {
            answerNotFound(response, decoded);
            return;
        }
        if (!file)
            located = false; // a link on the way, or another trouble: the long way tells
    }
    // Found without being opened (a path handle), asked where it really is,
    // and only then opened for reading through that very handle: what is
    // checked is what is sent, and nothing outside the folder is ever opened.
    if (!located) {
        if (const http::FileDescriptor handle(::open(target.c_str(), O_PATH | O_CLOEXEC)); handle) {
            char self[64];
            std::snprintf(self, sizeof(self), "/proc/self/fd/%d", handle.get());
            char buffer[PATH_MAX];
            const ssize_t n = ::readlink(self, buffer, sizeof(buffer));
            if (n > 0 && static_cast<std::size_t>(n) < sizeof(buffer) && buffer[0] == '/') {
                located = true;
                const std::string_view realText(buffer, static_cast<std::size_t>(n));
                if (realText.ends_with(" (deleted)")) {
                    answerNotFound(response, decoded); // removed meanwhile
                    return;
                }
                const fs::path real(realText);
                if (refused(real))
                    return;
                // Opened without waiting, so that a named pipe never blocks the server.
                file = http::FileDescriptor(::open(self, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
                openError = errno;
            }
        }
    }
#endif
    if (!located) {
        std::error_code error;
        const fs::path real = fs::canonical(target, error);
        if (error) {
            answerNotFound(response, decoded);
            return;
        }
        if (refused(real))
            return;
        // Opened without waiting, so that a named pipe never blocks the server.
        file = http::FileDescriptor(::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        openError = errno;
    }
    if (!file) {
        if (openError == ENOENT || openError == ENOTDIR || openError == ELOOP) {
            answerNotFound(response, decoded);
            return;
        }
        throw RequestFailure("cannot read the file");
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw RequestFailure("cannot read the file");
    if (!S_ISREG(status.st_mode)) {
        answerNotFound(response, decoded);
        return;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);

    ByteRange range{0, size};
    response.status = 200;
    if (const auto header = request.header("Range")) {
        switch (parseRange(*header, size, range)) {
        case RangeAnswer::wholeFile:
            break;
        case RangeAnswer::part:
            response.status = 206;
            response.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                               std::to_string(range.first + range.length - 1) +
                                                               "/" + std::to_string(size));
            break;
        case RangeAnswer::unsatisfiable:
            response.status = 416;
            response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            response.headers.emplace_back("Accept-Ranges", "bytes");
            return;
        }
    }
    response.headers.emplace_back("Accept-Ranges", "bytes");
    response.headers.emplace_back("Content-Type", contentTypeFor(target));
    if (range.length == 0)
        return;
    response.file = std::move(file);
    response.fileOffset = range.first;
    response.fileLength = range.length;
}

http::Response answer(const http::Request& request, const Site& site)
{
    http::Response response;
    if (!namesThisServer(request)) {
        response.status = 403;
        response.headers.emplace_back("Cache-Control", "no-cache");
        return response;
    }
    addCommonHeaders(request, site, response);
    try {
        serveFile(request, response, site);
    } catch (const BadRequestPath&) {
        response = http::Response();
        response.status = 400;
        addCommonHeaders(request, site, response);
    } catch (...) {
        response = http::Response();
        response.status = 500;
        addCommonHeaders(request, site, response);
    }
    return response;
}

} // namespace

// ---------------------------------------------------------------------------

struct LocalWebServerService::Running {
    std::unique_ptr<http::LoopbackHttpServer> server;
    int port = 0;
};

LocalWebServerService::LocalWebServerService() = default;

LocalWebServerService::~LocalWebServerService()
{
    stop();
}

std::string LocalWebServerService::start(const fs::path& root, StartOptions options)
{
    std::lock_guard lifecycle(m_lifecycle);
    stopLocked();

    if (options.requireIndex) {
        std::error_code error;
        if (!fs::is_regular_file(root / "index.html", error)) {
            const auto text = root.u8string();
            throw Error("index.html not found in:\n" + std::string(text.begin(), text.end()));
        }
    }

    auto site = std::make_shared<Site>();
    site->root = normalRoot(root);
    std::error_code error;
    site->realRoot = fs::canonical(site->root, error);
    if (error)
        site->realRoot = site->root;
    site->allowedOrigins = options.allowedOrigins;
    site->allowedOrigins.erase(std::remove_if(site->allowedOrigins.begin(), site->allowedOrigins.end(),
                                              [](const std::string& origin) { return origin.empty() || origin == "*"; }),
                               site->allowedOrigins.end());

    auto running = std::make_unique<Running>();
    try {
        running->server = std::make_unique<http::LoopbackHttpServer>(
            loopbackHost, options.port, [site](const http::Request& request) { return answer(request, *site); },
            options.limits);
    } catch (const Error& e) {
        std::string message = "Could not start the preview server on " + std::string(loopbackHost);
        if (options.port != 0)
            message += " port " + std::to_string(options.port);
        throw Error(message + ": " + e.what());
    }
    running->port = running->server->port();
    const int port = running->port;
    {
        std::lock_guard state(m_state);
        m_running = std::move(running);
    }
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
        running = std::move(m_running);
    }
    if (running)
        running->server->stop();
}

std::optional<std::string> LocalWebServerService::baseUrl() const
{
    std::lock_guard state(m_state);
    if (!m_running)
        return std::nullopt;
    return "http://" + std::string(loopbackHost) + ":" + std::to_string(m_running->port) + "/";
}

} // namespace kivra
