#include "core/http/loopback_http_server.h"

#include "core/util/error.h"
#include "core/util/text.h"

#include <algorithm>
#include <atomic>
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
#include <unistd.h>

namespace kivra::http {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef MSG_NOSIGNAL
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0; // SO_NOSIGPIPE is set on each socket instead
#endif

// Bytes taken from a socket in one read.
constexpr std::size_t readStep = 16 * 1024;
// Bytes of a file read and sent per step, so that a large video never sits in memory.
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

std::string serializeHead(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                          std::uint64_t contentLength, bool close, bool sayKeepAlive)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonPhrase(status)) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    if (close)
        head += "Connection: close\r\n";
    else if (sayKeepAlive)
        head += "Connection: keep-alive\r\n";
    head += "\r\n";
    return head;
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

// ---------------------------------------------------------------------------

namespace {

enum class Phase {
    head,    // waiting for (the rest of) a request head
    body,    // dropping a request body
    working, // a worker is answering
    writing, // sending the answer
    linger,  // answer sent, connection ending: dropping what still comes
};

enum class ChunkState { sizeLine, data, dataEnd, trailer };

struct Connection {
    std::uint64_t id = 0;
    FileDescriptor socket;
    Phase phase = Phase::head;
    Clock::time_point deadline;
    Clock::time_point waitingSince; // start of the current wait for a request
    std::size_t served = 0;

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
};

struct Job {
    std::uint64_t connection;
    Request request;
};

struct Done {
    std::uint64_t connection;
    Response response;
};

} // namespace

struct LoopbackHttpServer::Impl {
    Handler handler;
    ServerLimits limits;
    FileDescriptor listener;
    FileDescriptor wakeRead;
    FileDescriptor wakeWrite;
    std::uint16_t port = 0;

    std::atomic<bool> stopping{false};
    std::thread loopThread;
    std::vector<std::thread> workers;

    std::mutex jobsMutex;
    std::condition_variable jobsReady;
    std::deque<Job> jobs;
    bool workersStop = false;

    std::mutex doneMutex;
    std::vector<Done> done;

    // Loop thread only.
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
    std::uint64_t nextId = 1;
    Clock::time_point listenerPausedUntil;

    void wake()
    {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(wakeWrite.get(), &byte, 1); // a full pipe wakes as well
    }

    // --- workers -------------------------------------------------------------

    void work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(jobsMutex);
                jobsReady.wait(lock, [this] { return workersStop || !jobs.empty(); });
                if (workersStop)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            Response response;
            try {
                response = handler(job.request);
            } catch (...) {
                response = Response();
                response.status = 500;
            }
            {
                std::lock_guard lock(doneMutex);
                done.push_back({job.connection, std::move(response)});
            }
            wake();
        }
    }

    // --- the loop --------------------------------------------------------------

    void run()
    {
        std::vector<pollfd> polled;
        std::vector<std::uint64_t> polledIds;
        while (!stopping) {
            polled.clear();
            polledIds.clear();
            const auto now = Clock::now();
            auto next = now + std::chrono::seconds(1);
            polled.push_back({wakeRead.get(), POLLIN, 0});
            const bool listening = now >= listenerPausedUntil;
            polled.push_back({listener.get(), static_cast<short>(listening ? POLLIN : 0), 0});
            if (!listening)
                next = std::min(next, listenerPausedUntil);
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
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
            const int ready = ::poll(polled.data(), static_cast<nfds_t>(polled.size()),
                                     static_cast<int>(std::clamp<long long>(wait + 1, 0, 1000)));
            if (stopping)
                break;
            if (ready < 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));

            for (std::size_t i = 2; ready > 0 && i < polled.size(); ++i) {
                if (polled[i].revents == 0)
                    continue;
                const auto found = connections.find(polledIds[i - 2]);
                if (found == connections.end())
                    continue;
                Connection& connection = *found->second;
                if (connection.phase == Phase::writing)
                    sendSome(connection);
                else
                    receive(connection);
            }
            if (ready > 0 && (polled[0].revents & POLLIN)) {
                char sink[256];
                while (::read(wakeRead.get(), sink, sizeof(sink)) > 0) {
                }
            }
            takeFinishedWork();
            if (ready > 0 && (polled[1].revents & POLLIN))
                acceptNew();
            closeExpired();
        }
        for (auto& [id, connection] : connections)
            ::shutdown(connection->socket.get(), SHUT_RDWR);
        connections.clear();
        listener.reset();
    }

    void close(Connection& connection) { connections.erase(connection.id); }

    void acceptNew()
    {
        for (int i = 0; i < 64; ++i) {
            const int fd = ::accept(listener.get(), nullptr, nullptr);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: make room, or stop accepting for a moment
                    // instead of waking at once for the same waiting client.
                    if (!evictOne())
                        listenerPausedUntil = Clock::now() + std::chrono::milliseconds(100);
                }
                return;
            }
            FileDescriptor socket(fd);
            configureSocket(fd);
            int on = 1;
            // Head and body leave in separate writes; without this the body
            // waits for the client's delayed acknowledgement of the head.
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
#ifdef SO_NOSIGPIPE
            ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on));
#endif
            if (connections.size() >= limits.maxConnections && !evictOne())
                continue; // everyone is being answered: this one waits no better
            auto connection = std::make_unique<Connection>();
            connection->id = nextId++;
            connection->socket = std::move(socket);
            const auto now = Clock::now();
            connection->waitingSince = now;
            connection->deadline = now + std::chrono::milliseconds(limits.idleTimeoutMs);
            connections.emplace(connection->id, std::move(connection));
        }
    }

    // Closes the connection its client has held up longest: one waiting for a
    // request (idle, or its head or body still coming) since that wait began;
    // one whose answer the client does not take since it last took some; one
    // answered and ending. Those a worker is answering stay. False when only
    // they are left.
    bool evictOne()
    {
        Connection* oldest = nullptr;
        Clock::time_point oldestSince;
        for (const auto& [id, connection] : connections) {
            Clock::time_point since;
            switch (connection->phase) {
            case Phase::head:
            case Phase::body:
            case Phase::linger: since = connection->waitingSince; break;
            case Phase::writing: since = connection->lastSent; break;
            case Phase::working: continue;
            }
            if (!oldest || since < oldestSince || (since == oldestSince && connection->id < oldest->id)) {
                oldest = connection.get();
                oldestSince = since;
            }
        }
        if (!oldest)
            return false;
        drop(*oldest);
        return true;
    }

    void closeExpired()
    {
        const auto now = Clock::now();
        std::vector<std::uint64_t> expired;
        for (const auto& [id, connection] : connections)
            if (connection->phase != Phase::working && connection->deadline <= now)
                expired.push_back(id);
        for (auto id : expired)
            drop(*connections.at(id));
    }

    // Closes a connection the server gives up on. An answer its client stopped
    // taking is cut off at once (a reset): what is still queued for the client
    // is thrown away instead of being held by the system for a client that
    // does not read.
    void drop(Connection& connection)
    {
        if (connection.phase == Phase::writing) {
            const linger cutOff{1, 0};
            ::setsockopt(connection.socket.get(), SOL_SOCKET, SO_LINGER, &cutOff, sizeof(cutOff));
        }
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
        }
    }

    // Moves the connection on with the bytes it has received.
    void advance(Connection& connection)
    {
        const auto now = Clock::now();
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
            connection.deadline = now + std::chrono::milliseconds(limits.headTimeoutMs);
        }

        std::size_t end = std::string::npos;
        const std::string& in = connection.in;
        for (std::size_t i = std::max<std::size_t>(connection.scanned, 1); i < in.size(); ++i) {
            if (in[i] != '\n')
                continue;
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
            connection.phase = Phase::body;
            connection.bodyDeadline = Clock::now() + std::chrono::milliseconds(limits.bodyTimeoutMs);
            dropBody(connection);
        } else {
            dispatch(connection);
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
                dispatch(connection);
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
                        dispatch(connection);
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

    void dispatch(Connection& connection)
    {
        connection.phase = Phase::working;
        connection.deadline = Clock::time_point::max();
        {
            std::lock_guard lock(jobsMutex);
            connection.request.serverPort = port;
            jobs.push_back({connection.id, std::move(connection.request)});
        }
        connection.request = Request();
        jobsReady.notify_one();
    }

    // --- writing ---------------------------------------------------------------

    void takeFinishedWork()
    {
        std::vector<Done> finished;
        {
            std::lock_guard lock(doneMutex);
            finished.swap(done);
        }
        for (auto& item : finished) {
            const auto found = connections.find(item.connection);
            if (found == connections.end())
                continue;
            Connection& connection = *found->second;
            const bool sayKeepAlive = !connection.closeAfter;
            Response& response = item.response;
            const std::uint64_t length = response.file ? response.fileLength : response.body.size();
            connection.out = serializeHead(response.status, response.headers, length, connection.closeAfter,
                                           sayKeepAlive && connection.minorVersion == 0);
            if (!connection.headOnly) {
                if (response.file) {
                    connection.file = std::move(response.file);
                    connection.fileOffset = response.fileOffset;
                    connection.fileLeft = response.fileLength;
                } else {
                    connection.out += response.body;
                }
            }
            startWriting(connection);
        }
    }

    // An answer made here, for requests that never reach a worker; the connection ends after it.
    void answerAndClose(Connection& connection, int status)
    {
        std::string body;
        if (status == 431)
            body = "Request header fields too large";
        connection.in.clear();
        connection.in.shrink_to_fit(); // what a client sent beyond the limits is not kept
        connection.closeAfter = true;
        connection.headOnly = false;
        connection.out = serializeHead(status, {{"Content-Type", "text/plain; charset=utf-8"}}, body.size(),
                                       true, false) +
                         body;
        startWriting(connection);
    }

    void startWriting(Connection& connection)
    {
        connection.phase = Phase::writing;
        connection.outSent = 0;
        connection.lastSent = Clock::now();
        connection.deadline = connection.lastSent + std::chrono::milliseconds(limits.stallTimeoutMs);
        sendSome(connection);
    }

    void sendSome(Connection& connection)
    {
        std::size_t sent = 0;
        while (sent < turnBytes) {
            if (connection.outSent < connection.out.size()) {
                const ssize_t n = ::send(connection.socket.get(), connection.out.data() + connection.outSent,
                                         connection.out.size() - connection.outSent, sendFlags);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    return;
                if (n <= 0) {
                    close(connection);
                    return;
                }
                connection.outSent += static_cast<std::size_t>(n);
                sent += static_cast<std::size_t>(n);
                connection.lastSent = Clock::now();
                connection.deadline = connection.lastSent + std::chrono::milliseconds(limits.stallTimeoutMs);
                continue;
            }
            if (connection.fileLeft == 0)
                break;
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
        if (connection.outSent < connection.out.size() || connection.fileLeft > 0)
            return; // more when the socket is writable again
        finishAnswer(connection);
    }

    void finishAnswer(Connection& connection)
    {
        connection.file.reset();
        std::string().swap(connection.out);
        connection.outSent = 0;
        const auto now = Clock::now();
        if (connection.closeAfter || stopping) {
            ::shutdown(connection.socket.get(), SHUT_WR);
            std::string().swap(connection.in);
            connection.phase = Phase::linger;
            connection.deadline = now + std::chrono::milliseconds(lingerMs);
            return;
        }
        ++connection.served;
        connection.phase = Phase::head;
        connection.headStarted = false;
        connection.scanned = 0;
        connection.waitingSince = now;
        connection.deadline = now + std::chrono::milliseconds(limits.idleTimeoutMs);
        if (connection.in.capacity() > readStep * 2 && connection.in.size() < readStep)
            connection.in.shrink_to_fit();
        // A request the client sent before this answer (pipelining) is waiting in `in`.
        advance(connection);
    }
};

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

    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        fail();
    impl.wakeRead = FileDescriptor(pipeEnds[0]);
    impl.wakeWrite = FileDescriptor(pipeEnds[1]);
    configureSocket(pipeEnds[0]);
    configureSocket(pipeEnds[1]);

    try {
        for (std::size_t i = 0; i < std::max<std::size_t>(1, limits.workerThreads); ++i)
            impl.workers.emplace_back([&impl] { impl.work(); });
        impl.loopThread = std::thread([&impl] { impl.run(); });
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
    if (impl.loopThread.joinable())
        impl.loopThread.join();
    {
        std::lock_guard lock(impl.jobsMutex);
        impl.workersStop = true;
        impl.jobs.clear();
    }
    impl.jobsReady.notify_all();
    for (auto& worker : impl.workers)
        if (worker.joinable())
            worker.join();
    impl.workers.clear();
    std::lock_guard lock(impl.doneMutex);
    impl.done.clear();
}

} // namespace kivra::http
