#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivra::http {

// One request as it arrived. Its body, if any, has been read and dropped: the
// servers built on this answer from the target and the headers alone.
struct Request {
    std::string method;
    std::string target; // raw, exactly as sent
    int minorVersion = 1; // HTTP/1.<minorVersion>
    std::uint16_t serverPort = 0; // the port the server listens on
    std::vector<std::pair<std::string, std::string>> headers; // names as sent, values trimmed

    // The value of the first header of that name (names compare case-insensitively).
    std::optional<std::string_view> header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
};

// An open file descriptor, closed when the owner goes.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset();

  private:
    int m_fd = -1;
};

struct Response {
    int status = 200;
    // Besides Content-Length and Connection, which the server writes itself.
    std::vector<std::pair<std::string, std::string>> headers;
    // Either a small body held here...
    std::string body;
    // ...or `fileLength` bytes of an open file from `fileOffset` on, sent by the
    // system straight from the file, piece by piece as the client takes them.
    FileDescriptor file;
    std::uint64_t fileOffset = 0;
    std::uint64_t fileLength = 0;
};

// Answers one request. Runs on one of the server's event loops, on several at
// once; it should only touch the disk (open, stat), never wait on a client or
// on other programs. What it throws is answered with 500.
using Handler = std::function<Response(const Request&)>;

struct ServerLimits {
    // Event loops serving connections: one per processor the machine has, at most this many.
    std::size_t workerThreads = 4;
    // Request line and header lines of one request, in bytes; more is answered with 431.
    std::size_t maxHeadBytes = 64 * 1024;
    // Request bodies are read and dropped; a larger one is answered with 413.
    std::uint64_t maxBodyBytes = 1024 * 1024;
    // Open connections. Past this, the one its client has held up longest is
    // closed to make room: waiting for a request (idle, or its head or body
    // still coming) since that wait began, or not taking its answer since it
    // last took some. Connections whose request is being answered are kept.
    std::size_t maxConnections = 512;
    // From the first byte of a request until its head is complete.
    int headTimeoutMs = 10'000;
    // From the end of a request's head until its body is complete, however
    // steadily it comes: a body sent a byte at a time cannot keep a connection.
    int bodyTimeoutMs = 10'000;
    // An open connection between requests.
    int idleTimeoutMs = 5'000;
    // Sending an answer (or reading a body) without any progress: a client that
    // does not read its answer is dropped after this.
    int stallTimeoutMs = 30'000;
    std::size_t maxRequestsPerConnection = 1000;
};

// A small HTTP/1.1 server on one loopback address. One thread accepts
// connections and hands each to the least busy of a few event loops; each loop
// waits on all of its connections at once (poll), reads request heads, answers
// complete requests and writes the answers without ever blocking on a client,
// each connection with its own deadline. So clients that send slowly, stop
// half-way or stay idle hold no thread, and every other request is still
// answered at once. When all places are taken, the connection held up longest,
// whichever loop has it, makes room.
class LoopbackHttpServer {
  public:
    // Binds `address` ("127.0.0.1"; a loopback address, nothing else) on `port`
    // (0: any free port) and starts serving. Throws kivra::Error when the
    // address is not a loopback one or the port cannot be bound.
    LoopbackHttpServer(const std::string& address, std::uint16_t port, Handler handler,
                       ServerLimits limits = {});
    ~LoopbackHttpServer(); // stop()
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const;

    // Closes the listening socket and every connection, and returns once the
    // server's threads have ended. Safe to call more than once.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The standard reason phrase of a status code ("Not Found").
std::string_view reasonPhrase(int status);

} // namespace kivra::http
