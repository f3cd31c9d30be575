#include "core/http/loopback_http_server.h"

#include "core/util/error.h"
#include "core/util/text.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif
#include <unistd.h>

namespace kivra::http {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef MSG_NOSIGNAL
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0; // SO_NOSIGPIPE is set on each socket instead
#endif

#ifdef MSG_MORE
constexpr int moreFlag = MSG_MORE; // more follows at once: no packet of its own for this part
#else
constexpr int moreFlag = 0;
#endif

// Bytes taken from a socket in one read.
constexpr std::size_t readStep = 16 * 1024;
// Bytes of a file read and sent per step where the system cannot send a file
// itself, so that a large video never sits in memory.
constexpr std::size_t fileStep = 64 * 1024;
// At most this much is read from or written to one connection before the
// others get their turn.
constexpr std::size_t turnBytes = 1024 * 1024;
// After an answer that ends the connection, what the client still sends is
// read and dropped for this long: closing a socket with unread bytes resets
// the connection, and the client could lose the answer.
constexpr int lingerMs = 2000;
// A chunk-size line of a chunked body longer than this is refused.
constexpr std::size_t maxChunkLine = 1024;
// Out of descriptors: accepting waits this long for the connection that made
// room to close, or for others to end when none could.
constexpr int evictPauseMs = 10;
constexpr int fullPauseMs = 100;


std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// True when the comma-separated header value lists `token`.
bool listsToken(std::string_view value, std::string_view token)
{
    while (!value.empty()) {
        const auto comma = value.find(',');
        if (equalsIgnoringAsciiCase(trim(value.substr(0, comma)), token))
            return true;
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

std::optional<std::uint64_t> decimal(std::string_view text)
{
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text)
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

std::optional<std::uint64_t> hexadecimal(std::string_view text)
{
    if (text.empty() || text.size() > 15)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

// Splits a complete request head (without its closing empty line) into a
// request. Lines may end in CRLF or LF. False when it is not HTTP/1.x.
bool parseHead(std::string_view head, Request& request)
{
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const auto newline = head.find('\n');
        std::string_view line = head.substr(0, newline);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break; // the empty line that ends the head
        lines.push_back(line);
        if (newline == std::string_view::npos)
            break;
        head.remove_prefix(newline + 1);
    }
    if (lines.empty())
        return false;

    const std::string_view requestLine = lines.front();
    const auto firstSpace = requestLine.find(' ');
    const auto lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace)
        return false;
    const std::string_view method = requestLine.substr(0, firstSpace);
    const std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = requestLine.substr(lastSpace + 1);
    if (!isToken(method) || target.empty() ||
        std::any_of(target.begin(), target.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
        return false;
    if (version == "HTTP/1.1")
        request.minorVersion = 1;
    else if (version == "HTTP/1.0")
        request.minorVersion = 0;
    else
        return false;
    request.method = std::string(method);
    request.target = std::string(target);

    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
            return false; // also refuses folded lines and spaces before the colon
        const std::string_view value = trim(line.substr(colon + 1));
        if (std::any_of(value.begin(), value.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return (u < 0x20 && c != '\t') || u == 0x7F;
            }))
            return false;
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return true;
}

void configureSocket(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

} // namespace

// ---------------------------------------------------------------------------

std::optional<std::string_view> Request::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (equalsIgnoringAsciiCase(key, name))
            return std::string_view(value);
    return std::nullopt;
}

std::size_t Request::headerCount(std::string_view name) const
{
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(), [&](const auto& header) {
        return equalsIgnoringAsciiCase(header.first, name);
    }));
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    reset();
}

void FileDescriptor::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::string_view reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

namespace {

enum class Phase {
    head,    // waiting for (the rest of) a request head
    body,    // dropping a request body
    working, // the handler is answering
    writing, // sending the answer
    linger,  // answer sent, connection ending: dropping what still comes
};

enum class ChunkState { sizeLine, data, dataEnd, trailer };

struct EventLoop;

struct Connection {
    std::uint64_t id = 0;
    EventLoop* loop = nullptr;
    FileDescriptor socket;
    Phase phase = Phase::head;
    Clock::time_point deadline;
    Clock::time_point waitingSince; // start of the current wait for a request
    std::size_t served = 0;

    // What the acceptor thread reads when it has to make room: the phase and
    // since when the client has held the connection up (see evictOne).
    std::atomic<Phase> sharedPhase{Phase::head};
    std::atomic<Clock::rep> sharedSince{0};
    std::atomic<bool> evicted{false};
    std::size_t registryIndex = 0; // guarded by the registry's mutex
    bool registered = false;       // guarded by the registry's mutex

    std::string in; // received, not yet used
    std::size_t scanned = 0; // bytes of `in` already searched for the end of the head
    bool headStarted = false;

    Request request;
    int minorVersion = 1;
    bool closeAfter = false;
    bool headOnly = false;
    // Body being dropped.
    bool chunked = false;
    ChunkState chunk = ChunkState::sizeLine;
    std::uint64_t bodyLeft = 0;
    std::uint64_t bodyTotal = 0;
    Clock::time_point bodyDeadline;

    std::string out; // bytes to send
    std::size_t outSent = 0;
    Clock::time_point lastSent; // the client last took some of the answer
    FileDescriptor file;
    std::uint64_t fileOffset = 0;
    std::uint64_t fileLeft = 0;
    bool fileByCopy = false; // the system cannot send this file itself: read and sent piece by piece

    void setPhase(Phase next)
    {
        phase = next;
        publish();
    }

    void publish()
    {
        sharedPhase.store(phase, std::memory_order_relaxed);
        const Clock::time_point since = phase == Phase::writing ? lastSent : waitingSince;
        sharedSince.store(since.time_since_epoch().count(), std::memory_order_relaxed);
    }
};

void appendDecimal(std::string& out, std::uint64_t value)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof(digits), value);
    out.append(digits, end);
}

void appendHead(std::string& out, int status, const std::vector<std::pair<std::string, std::string>>& headers,
                std::uint64_t contentLength, bool close, bool sayKeepAlive)
{
    out += "HTTP/1.1 ";
    appendDecimal(out, static_cast<std::uint64_t>(status));
    out += ' ';
    out += reasonPhrase(status);
    out += "\r\n";
    for (const auto& [name, value] : headers) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "Content-Length: ";
    appendDecimal(out, contentLength);
    out += "\r\n";
    if (close)
        out += "Connection: close\r\n";
    else if (sayKeepAlive)
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
}

// The shared state of the server: its listening socket, the thread that
// accepts connections, the event loops that serve them, and the register of
// every open connection that decides which one makes room when all places are
// taken.
struct Shared {
    Handler handler;
    ServerLimits limits;
    FileDescriptor listener;
    FileDescriptor wakeRead; // wakes the acceptor
    FileDescriptor wakeWrite;
    std::uint16_t port = 0;

    std::atomic<bool> stopping{false};
    std::thread acceptThread;
    std::vector<std::unique_ptr<EventLoop>> loops;

    std::mutex registryMutex;
    std::vector<Connection*> registry;
    std::uint64_t nextId = 1; // acceptor only
    Clock::time_point listenerPausedUntil; // acceptor only

    void wake();
    void acceptLoop();
    void acceptNew();
    bool evictOneLocked();
    void unregister(Connection& connection);
};

void wakeThrough(const FileDescriptor& wakeWrite)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(wakeWrite.get(), &byte, 1); // a full pipe wakes as well
}

void drain(const FileDescriptor& wakeRead)
{
    char sink[256];
    while (::read(wakeRead.get(), sink, sizeof(sink)) > 0) {
    }
}

// One thread serving its share of the connections: it waits on all of them at
// once (poll), reads request heads, answers complete requests with the handler
// and writes the answers, never blocking on a client.
struct EventLoop {
    Shared& server;
    const ServerLimits& limits;
    FileDescriptor wakeRead;
    FileDescriptor wakeWrite;
    std::thread thread;

    std::mutex inboxMutex;
    std::vector<std::unique_ptr<Connection>> inbox; // accepted, not yet taken on
    std::atomic<std::size_t> load{0}; // connections given to this loop and still open

    // This loop's thread only.
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
    std::vector<std::uint64_t> pipelined; // answered, with more already received

    explicit EventLoop(Shared& owner) : server(owner), limits(owner.limits) {}

    void wake() { wakeThrough(wakeWrite); }

    void give(std::unique_ptr<Connection> connection)
    {
        load.fetch_add(1, std::memory_order_relaxed);
        {
            std::lock_guard lock(inboxMutex);
            inbox.push_back(std::move(connection));
        }
        wake();
    }

    // --- the loop --------------------------------------------------------------

    void run()
    {
        std::vector<pollfd> polled;
        std::vector<std::uint64_t> polledIds;
        std::vector<std::unique_ptr<Connection>> arrived;
        while (!server.stopping) {
            {
                std::lock_guard lock(inboxMutex);
                arrived.swap(inbox);
            }
            for (auto& connection : arrived) {
                const std::uint64_t id = connection->id;
                connections.emplace(id, std::move(connection));
            }
            arrived.clear();

            // Requests that arrived together with the one answered last.
            std::vector<std::uint64_t> waiting;
            waiting.swap(pipelined);
            for (const std::uint64_t id : waiting) {
                const auto found = connections.find(id);
                if (found != connections.end() && found->second->phase == Phase::head)
                    advance(*found->second);
            }

            polled.clear();
            polledIds.clear();
            const auto now = Clock::now();
            auto next = now + std::chrono::seconds(1);
            polled.push_back({wakeRead.get(), POLLIN, 0});
            for (const auto& [id, connection] : connections) {
                short events = 0;
                switch (connection->phase) {
                case Phase::head:
                case Phase::body:
                case Phase::linger: events = POLLIN; break;
                case Phase::writing: events = POLLOUT; break;
                case Phase::working: continue;
                }
                polled.push_back({connection->socket.get(), events, 0});
                polledIds.push_back(id);
                next = std::min(next, connection->deadline);
            }
            const auto wait = pipelined.empty()
                                  ? std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1
                                  : 0;
            const int ready = ::poll(polled.data(), static_cast<nfds_t>(polled.size()),
                                     static_cast<int>(std::clamp<long long>(wait, 0, 1000)));
            if (server.stopping)
                break;
            if (ready < 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));

            bool evictions = false;
            if (ready > 0 && (polled[0].revents & POLLIN)) {
                drain(wakeRead);
                evictions = true; // the acceptor may have taken a place from one of ours
            }
            for (std::size_t i = 1; ready > 0 && i < polled.size(); ++i) {
                if (polled[i].revents == 0)
                    continue;
                const auto found = connections.find(polledIds[i - 1]);
                if (found == connections.end())
                    continue;
                Connection& connection = *found->second;
                if (connection.evicted.load(std::memory_order_relaxed))
                    close(connection);
                else if (connection.phase == Phase::writing)
                    sendSome(connection);
                else
                    receive(connection);
            }
            closeExpired(evictions);
        }
        for (auto& [id, connection] : connections)
            ::shutdown(connection->socket.get(), SHUT_RDWR);
        while (!connections.empty())
            close(*connections.begin()->second);
        std::lock_guard lock(inboxMutex);
        for (auto& connection : inbox) {
            ::shutdown(connection->socket.get(), SHUT_RDWR);
            server.unregister(*connection);
        }
        inbox.clear();
    }

    void close(Connection& connection)
    {
        // An answer its client stopped taking is cut off at once (a reset):
        // what is still queued for the client is thrown away instead of being
        // held by the system for a client that does not read.
        if (connection.phase == Phase::writing && connection.evicted.load(std::memory_order_relaxed)) {
            const linger cutOff{1, 0};
            ::setsockopt(connection.socket.get(), SOL_SOCKET, SO_LINGER, &cutOff, sizeof(cutOff));
        }
        // Out of the register before the descriptor closes: the acceptor only
        // touches sockets it finds there.
        server.unregister(connection);
        load.fetch_sub(1, std::memory_order_relaxed);
        connections.erase(connection.id);
    }

    void closeExpired(bool evictions)
    {
        const auto now = Clock::now();
        std::vector<std::uint64_t> expired;
        for (const auto& [id, connection] : connections)
            if ((connection->phase != Phase::working && connection->deadline <= now) ||
                (evictions && connection->evicted.load(std::memory_order_relaxed)))
                expired.push_back(id);
        for (auto id : expired)
            drop(*connections.at(id));
    }

    // Closes a connection the server gives up on (see close).
    void drop(Connection& connection)
    {
        connection.evicted.store(true, std::memory_order_relaxed);
        close(connection);
    }

    // --- reading ---------------------------------------------------------------

    void receive(Connection& connection)
    {
        const std::uint64_t id = connection.id;
        char buffer[readStep];
        std::size_t taken = 0;
        while (taken < turnBytes) {
            const ssize_t n = ::recv(connection.socket.get(), buffer, sizeof(buffer), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                close(connection);
                return;
            }
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            taken += static_cast<std::size_t>(n);
            if (connection.phase == Phase::linger)
                continue; // dropped
            connection.in.append(buffer, static_cast<std::size_t>(n));
            advance(connection);
            if (connections.find(id) == connections.end())
                return;
            if (connection.phase != Phase::head && connection.phase != Phase::body &&
                connection.phase != Phase::linger)
                return; // the rest stays in the socket until this request is answered
            if (static_cast<std::size_t>(n) < sizeof(buffer))
                break; // nothing more waiting: saves a read that would only say so
        }
    }

    // Moves the connection on with the bytes it has received.
    void advance(Connection& connection)
    {
        if (connection.phase == Phase::body) {
            dropBody(connection);
            return;
        }
        if (connection.phase != Phase::head)
            return;

        // Empty lines before a request are allowed and skipped.
        std::size_t skip = 0;
        while (skip < connection.in.size() && (connection.in[skip] == '\r' || connection.in[skip] == '\n'))
            ++skip;
        if (skip > 0 && !connection.headStarted) {
            connection.in.erase(0, skip);
            connection.scanned = 0;
        }
        if (connection.in.empty())
            return;
        if (!connection.headStarted) {
            connection.headStarted = true;
            connection.deadline = Clock::now() + std::chrono::milliseconds(limits.headTimeoutMs);
        }

        std::size_t end = std::string::npos;
        const std::string& in = connection.in;
        for (std::size_t i = std::max<std::size_t>(connection.scanned, 1); i < in.size(); ++i) {
            const char* newline =
                static_cast<const char*>(std::memchr(in.data() + i, '\n', in.size() - i));
            if (!newline)
                break;
            i = static_cast<std::size_t>(newline - in.data());
            if (in[i - 1] == '\n' || (i >= 2 && in[i - 1] == '\r' && in[i - 2] == '\n')) {
                end = i + 1;
                break;
            }
        }
        if (end == std::string::npos || end > limits.maxHeadBytes) {
            if (in.size() >= limits.maxHeadBytes) {
                answerAndClose(connection, 431);
                return;
            }
            connection.scanned = in.size();
            return;
        }

        Request request;
        const bool parsed = parseHead(std::string_view(in).substr(0, end), request);
        connection.in.erase(0, end);
        connection.scanned = 0;
        if (!parsed) {
            answerAndClose(connection, 400);
            return;
        }
        startRequest(connection, std::move(request));
    }

    void startRequest(Connection& connection, Request request)
    {
        connection.headOnly = request.method == "HEAD";
        connection.minorVersion = request.minorVersion;
        const auto connectionHeader = request.header("Connection");
        connection.closeAfter =
            connection.served + 1 >= limits.maxRequestsPerConnection ||
            (connectionHeader && listsToken(*connectionHeader, "close")) ||
            (request.minorVersion == 0 && !(connectionHeader && listsToken(*connectionHeader, "keep-alive")));

        // How the body is framed; it is read and dropped.
        connection.chunked = false;
        connection.bodyLeft = 0;
        connection.bodyTotal = 0;
        const auto transferEncoding = request.header("Transfer-Encoding");
        const std::size_t lengths = request.headerCount("Content-Length");
        if (transferEncoding) {
            // With both, a proxy in front could frame the body differently: refused.
            std::string_view value = *transferEncoding;
            const auto comma = value.rfind(',');
            if (comma != std::string_view::npos)
                value = value.substr(comma + 1);
            if (lengths > 0 || request.headerCount("Transfer-Encoding") > 1 || !equalsIgnoringAsciiCase(trim(value), "chunked")) {
                answerAndClose(connection, 400);
                return;
            }
            connection.chunked = true;
            connection.chunk = ChunkState::sizeLine;
        } else if (lengths > 0) {
            std::optional<std::uint64_t> length;
            for (const auto& [name, value] : request.headers) {
                if (!equalsIgnoringAsciiCase(name, "Content-Length"))
                    continue;
                const auto one = decimal(value);
                if (!one || (length && *length != *one)) {
                    answerAndClose(connection, 400);
                    return;
                }
                length = one;
            }
            if (*length > limits.maxBodyBytes) {
                answerAndClose(connection, 413);
                return;
            }
            connection.bodyLeft = *length;
        }
        const auto expect = request.header("Expect");
        connection.request = std::move(request);
        if (connection.chunked || connection.bodyLeft > 0) {
            if (expect && equalsIgnoringAsciiCase(*expect, "100-continue") && connection.minorVersion == 1) {
                // A few bytes into an idle socket's empty send buffer: they always fit.
                static constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
                [[maybe_unused]] const auto n = ::send(connection.socket.get(), goOn.data(), goOn.size(), sendFlags);
            }
            connection.setPhase(Phase::body);
            connection.bodyDeadline = Clock::now() + std::chrono::milliseconds(limits.bodyTimeoutMs);
            dropBody(connection);
        } else {
            answer(connection);
        }
    }

    void dropBody(Connection& connection)
    {
        std::string& in = connection.in;
        // Each piece gives time for the next, but never beyond the body's own deadline.
        connection.deadline =
            std::min(Clock::now() + std::chrono::milliseconds(limits.stallTimeoutMs), connection.bodyDeadline);
        if (!connection.chunked) {
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(connection.bodyLeft, in.size()));
            in.erase(0, take);
            connection.bodyLeft -= take;
            if (connection.bodyLeft == 0)
                answer(connection);
            return;
        }
        for (;;) {
            switch (connection.chunk) {
            case ChunkState::sizeLine:
            case ChunkState::trailer: {
                const auto newline = in.find('\n');
                if (newline == std::string::npos) {
                    if (in.size() > (connection.chunk == ChunkState::sizeLine ? maxChunkLine : limits.maxHeadBytes))
                        answerAndClose(connection, 400);
                    return;
                }
                std::string_view line(in.data(), newline);
                if (!line.empty() && line.back() == '\r')
                    line.remove_suffix(1);
                if (connection.chunk == ChunkState::trailer) {
                    const bool last = line.empty();
                    in.erase(0, newline + 1);
                    if (last) {
                        answer(connection);
                        return;
                    }
                    break;
                }
                const auto size = hexadecimal(trim(line.substr(0, line.find(';'))));
                if (!size) {
                    answerAndClose(connection, 400);
                    return;
                }
                in.erase(0, newline + 1);
                connection.bodyTotal += *size;
                if (connection.bodyTotal > limits.maxBodyBytes) {
                    answerAndClose(connection, 413);
                    return;
                }
                connection.bodyLeft = *size;
                connection.chunk = *size == 0 ? ChunkState::trailer : ChunkState::data;
                break;
            }
            case ChunkState::data: {
                const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(connection.bodyLeft, in.size()));
                in.erase(0, take);
                connection.bodyLeft -= take;
                if (connection.bodyLeft > 0)
                    return;
                connection.chunk = ChunkState::dataEnd;
                break;
            }
            case ChunkState::dataEnd:
                if (in.empty())
                    return;
                if (in[0] == '\n') {
                    in.erase(0, 1);
                } else if (in.size() < 2) {
                    return;
                } else if (in.compare(0, 2, "\r\n") == 0) {
                    in.erase(0, 2);
                } else {
                    answerAndClose(connection, 400);
                    return;
                }
                connection.chunk = ChunkState::sizeLine;
                break;
            }
        }
    }

    // The request is complete: the handler answers it here, on this loop's
    // thread, and the answer starts on its way at once.
    void answer(Connection& connection)
    {
        connection.setPhase(Phase::working);
        connection.deadline = Clock::time_point::max();
        Request request = std::move(connection.request);
        connection.request = Request();
        request.serverPort = server.port;
        Response response;
        try {
            response = server.handler(request);
        } catch (...) {
            response = Response();
            response.status = 500;
        }

        const bool sayKeepAlive = !connection.closeAfter;
        const std::uint64_t length = response.file ? response.fileLength : response.body.size();
        std::string& out = connection.out;
        out.clear();
        appendHead(out, response.status, response.headers, length, connection.closeAfter,
                   sayKeepAlive && connection.minorVersion == 0);
        if (!connection.headOnly) {
            if (response.file) {
                connection.file = std::move(response.file);
                connection.fileOffset = response.fileOffset;
                connection.fileLeft = response.fileLength;
                connection.fileByCopy = false;
            } else {
                out += response.body;
            }
        }
        startWriting(connection);
    }

    // An answer made here, for requests that never reach the handler; the connection ends after it.
    void answerAndClose(Connection& connection, int status)
    {
        std::string body;
        if (status == 431)
            body = "Request header fields too large";
        connection.in.clear();
        connection.in.shrink_to_fit(); // what a client sent beyond the limits is not kept
        connection.closeAfter = true;
        connection.headOnly = false;
        connection.out.clear();
        appendHead(connection.out, status, {{"Content-Type", "text/plain; charset=utf-8"}}, body.size(), true, false);
        connection.out += body;
        startWriting(connection);
    }

    // --- writing ---------------------------------------------------------------

    void startWriting(Connection& connection)
    {
        connection.outSent = 0;
        connection.lastSent = Clock::now();
        connection.setPhase(Phase::writing);
        connection.deadline = connection.lastSent + std::chrono::milliseconds(limits.stallTimeoutMs);
        sendSome(connection);
    }

    void madeProgress(Connection& connection)
    {
        connection.lastSent = Clock::now();
        connection.deadline = connection.lastSent + std::chrono::milliseconds(limits.stallTimeoutMs);
        connection.publish();
    }

    void sendSome(Connection& connection)
    {
        std::size_t sent = 0;
        bool progress = false;
        while (sent < turnBytes) {
            if (connection.outSent < connection.out.size()) {
                // The head of a file's answer waits for the file's first bytes
                // and leaves in the same packets.
                const int flags = sendFlags | (moreFlag && connection.fileLeft > 0 ? moreFlag : 0);
                const ssize_t n = ::send(connection.socket.get(), connection.out.data() + connection.outSent,
                                         connection.out.size() - connection.outSent, flags);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                if (n <= 0) {
                    close(connection);
                    return;
                }
                connection.outSent += static_cast<std::size_t>(n);
                sent += static_cast<std::size_t>(n);
                progress = true;
                continue;
            }
            if (connection.fileLeft == 0)
                break;
#ifdef __linux__
            if (!connection.fileByCopy) {
                // The system copies from the file to the socket itself.
                off_t offset = static_cast<off_t>(connection.fileOffset);
                const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(turnBytes - sent, connection.fileLeft));
                const ssize_t n = ::sendfile(connection.socket.get(), connection.file.get(), &offset, step);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
                    connection.fileByCopy = true; // a file the system cannot send this way
                    continue;
                }
                if (n <= 0) {
                    close(connection); // the file shrank or cannot be read: the client sees a short body
                    return;
                }
                connection.fileOffset += static_cast<std::uint64_t>(n);
                connection.fileLeft -= static_cast<std::uint64_t>(n);
                sent += static_cast<std::size_t>(n);
                progress = true;
                continue;
            }
#endif
            const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(fileStep, connection.fileLeft));
            connection.out.resize(step);
            const ssize_t n = ::pread(connection.file.get(), connection.out.data(), step,
                                      static_cast<off_t>(connection.fileOffset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close(connection); // the file shrank or cannot be read: the client sees a short body
                return;
            }
            connection.out.resize(static_cast<std::size_t>(n));
            connection.outSent = 0;
            connection.fileOffset += static_cast<std::uint64_t>(n);
            connection.fileLeft -= static_cast<std::uint64_t>(n);
        }
        if (progress)
            madeProgress(connection);
        if (connection.outSent < connection.out.size() || connection.fileLeft > 0)
            return; // more when the socket is writable again
        finishAnswer(connection);
    }

    void finishAnswer(Connection& connection)
    {
        connection.file.reset();
        if (connection.out.capacity() > fileStep)
            std::string().swap(connection.out);
        else
            connection.out.clear(); // kept for the next answer
        connection.outSent = 0;
        const auto now = Clock::now();
        if (connection.closeAfter || server.stopping) {
            ::shutdown(connection.socket.get(), SHUT_WR);
            std::string().swap(connection.in);
            connection.setPhase(Phase::linger);
            connection.deadline = now + std::chrono::milliseconds(lingerMs);
            return;
        }
        ++connection.served;
        connection.headStarted = false;
        connection.scanned = 0;
        connection.waitingSince = now;
        connection.setPhase(Phase::head);
        connection.deadline = now + std::chrono::milliseconds(limits.idleTimeoutMs);
        if (connection.in.capacity() > readStep * 2 && connection.in.size() < readStep)
            connection.in.shrink_to_fit();
        // A request the client sent before this answer (pipelining) may be
        // waiting in `in`: taken up on the loop's next turn, not from here, so
        // that a long row of them does not pile up on the stack.
        if (!connection.in.empty())
            pipelined.push_back(connection.id);
    }
};

void Shared::wake()
{
    wakeThrough(wakeWrite);
}

void Shared::acceptLoop()
{
    while (!stopping) {
        const auto now = Clock::now();
        const bool listening = now >= listenerPausedUntil;
        pollfd polled[2] = {{wakeRead.get(), POLLIN, 0},
                            {listener.get(), static_cast<short>(listening ? POLLIN : 0), 0}};
        int wait = -1;
        if (!listening)
            wait = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(listenerPausedUntil - now).count() + 1);
        const int ready = ::poll(polled, 2, wait);
        if (stopping)
            break;
        if (ready < 0 && errno != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ready > 0 && (polled[0].revents & POLLIN))
            drain(wakeRead);
        if (ready > 0 && (polled[1].revents & POLLIN))
            acceptNew();
    }
}

void Shared::acceptNew()
{
    for (int i = 0; i < 64; ++i) {
        const int fd = ::accept(listener.get(), nullptr, nullptr);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: make room, and stop accepting for a moment
                // instead of waking at once for the same waiting client.
                bool madeRoom = false;
                {
                    std::lock_guard lock(registryMutex);
                    madeRoom = evictOneLocked();
                }
                listenerPausedUntil =
                    Clock::now() + std::chrono::milliseconds(madeRoom ? evictPauseMs : fullPauseMs);
            }
            return;
        }
        FileDescriptor socket(fd);
        configureSocket(fd);
        int on = 1;
        // Answers leave as soon as they are complete, without waiting for the
        // client's acknowledgement of what went before.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
#ifdef SO_NOSIGPIPE
        ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on));
#endif
        auto connection = std::make_unique<Connection>();
        connection->id = nextId++;
        connection->socket = std::move(socket);
        const auto now = Clock::now();
        connection->waitingSince = now;
        connection->deadline = now + std::chrono::milliseconds(limits.idleTimeoutMs);
        connection->publish();
        {
            std::lock_guard lock(registryMutex);
            if (registry.size() >= limits.maxConnections && !evictOneLocked())
                continue; // everyone is being answered: this one waits no better
            connection->registryIndex = registry.size();
            connection->registered = true;
            registry.push_back(connection.get());
        }
        // To the loop with the fewest connections.
        EventLoop* target = loops.front().get();
        for (const auto& loop : loops)
            if (loop->load.load(std::memory_order_relaxed) < target->load.load(std::memory_order_relaxed))
                target = loop.get();
        connection->loop = target;
        target->give(std::move(connection));
    }
}

// Takes a place from the connection its client has held up longest: one
// waiting for a request (idle, or its head or body still coming) since that
// wait began; one whose answer the client does not take since it last took
// some; one answered and ending. Those being answered stay. The connection is
// shut at once and leaves the register; its loop closes it. False when only
// connections being answered are left.
bool Shared::evictOneLocked()
{
    Connection* oldest = nullptr;
    Clock::rep oldestSince = 0;
    for (Connection* connection : registry) {
        if (connection->evicted.load(std::memory_order_relaxed) ||
            connection->sharedPhase.load(std::memory_order_relaxed) == Phase::working)
            continue;
        const Clock::rep since = connection->sharedSince.load(std::memory_order_relaxed);
        if (!oldest || since < oldestSince || (since == oldestSince && connection->id < oldest->id)) {
            oldest = connection;
            oldestSince = since;
        }
    }
    if (!oldest)
        return false;
    oldest->evicted.store(true, std::memory_order_relaxed);
    // Its loop sees the end at once, whatever it waits for.
    ::shutdown(oldest->socket.get(), SHUT_RDWR);
    Connection* last = registry.back();
    registry[oldest->registryIndex] = last;
    last->registryIndex = oldest->registryIndex;
    registry.pop_back();
    oldest->registered = false;
    if (oldest->loop)
        oldest->loop->wake();
    return true;
}

void Shared::unregister(Connection& connection)
{
    std::lock_guard lock(registryMutex);
    if (!connection.registered)
        return;
    Connection* last = registry.back();
    registry[connection.registryIndex] = last;
    last->registryIndex = connection.registryIndex;
    registry.pop_back();
    connection.registered = false;
}

} // namespace

struct LoopbackHttpServer::Impl : Shared {};

LoopbackHttpServer::LoopbackHttpServer(const std::string& address, std::uint16_t port, Handler handler,
                                       ServerLimits limits)
    : m_impl(std::make_unique<Impl>())
{
    Impl& impl = *m_impl;
    impl.handler = std::move(handler);
    impl.limits = limits;

    auto fail = [] { throw Error(std::strerror(errno)); };

    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1)
        throw Error("not an IPv4 address: " + address);
    // This machine's own programs only: never an address other machines reach.
    if ((ntohl(bound.sin_addr.s_addr) >> 24) != 127)
        throw Error("not a loopback address: " + address);
    impl.listener = FileDescriptor(::socket(AF_INET, SOCK_STREAM, 0));
    if (!impl.listener)
        fail();
    configureSocket(impl.listener.get());
    // Exclusive use of the port: no SO_REUSEPORT, so no other process can bind
    // it beside us and receive our requests.
    int on = 1;
    ::setsockopt(impl.listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (::bind(impl.listener.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof(bound)) != 0)
        fail();
    if (::listen(impl.listener.get(), SOMAXCONN) != 0)
        fail();
    sockaddr_in actual{};
    socklen_t length = sizeof(actual);
    if (::getsockname(impl.listener.get(), reinterpret_cast<sockaddr*>(&actual), &length) != 0)
        fail();
    impl.port = ntohs(actual.sin_port);

    auto makePipe = [&](FileDescriptor& readEnd, FileDescriptor& writeEnd) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            fail();
        readEnd = FileDescriptor(pipeEnds[0]);
        writeEnd = FileDescriptor(pipeEnds[1]);
        configureSocket(pipeEnds[0]);
        configureSocket(pipeEnds[1]);
    };
    makePipe(impl.wakeRead, impl.wakeWrite);
    // As many loops as the machine runs threads at once, up to the limit.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t loopCount = std::clamp<std::size_t>(cores, 1, std::max<std::size_t>(1, limits.workerThreads));
    for (std::size_t i = 0; i < loopCount; ++i) {
        auto loop = std::make_unique<EventLoop>(impl);
        makePipe(loop->wakeRead, loop->wakeWrite);
        impl.loops.push_back(std::move(loop));
    }

    try {
        for (auto& loop : impl.loops)
            loop->thread = std::thread([loop = loop.get()] { loop->run(); });
        impl.acceptThread = std::thread([&impl] { impl.acceptLoop(); });
    } catch (const std::system_error& e) {
        stop();
        throw Error(e.what());
    }
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop();
}

std::uint16_t LoopbackHttpServer::port() const
{
    return m_impl->port;
}

void LoopbackHttpServer::stop()
{
    Impl& impl = *m_impl;
    impl.stopping = true;
    impl.wake();
    if (impl.acceptThread.joinable())
        impl.acceptThread.join();
    impl.listener.reset();
    for (auto& loop : impl.loops) {
        loop->wake();
        if (loop->thread.joinable())
            loop->thread.join();
    }
}

} // namespace kivra::http
