// The event-loop HTTP server under the preview server: request framing, the
// limits that keep it from being held up, and what it does when they are hit.
#include "core/http/loopback_http_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace kivra::http;

namespace {

// Opens a TCP connection to the IPv4 loopback address on `port`. It returns -1 when the connection
// is refused, closing the socket first so that no descriptor is left open. Callers check for a
// negative result: exchange then returns an empty string, and the tests stop through ASSERT_GE.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the fields that are not set below are zero.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    // A generous bound, so that a server that never answers fails the test instead of hanging it.
    timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    return fd;
}

// Everything the server sends until it closes the connection (or the bound above passes).
std::string readAll(int fd)
{
    std::string answer;
    char buffer[4096];
    ssize_t n;
    // Stops when recv returns 0, meaning the server closed, or -1, meaning an error or the 20 s
    // receive timeout. The result therefore holds every pipelined response in order.
    while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    return answer;
}

// Sends the whole request in one call and reads until the server closes. A pipelined request
// therefore needs a last request with "Connection: close", or a refusal that closes, or the read
// waits out the 20 s bound. MSG_NOSIGNAL keeps a write to an already closed socket from raising
// SIGPIPE.
std::string exchange(int port, const std::string& request)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer = readAll(fd);
    ::close(fd);
    return answer;
}

// Counts overlapping occurrences, because each search restarts one character after the last match:
// "aaa" holds "aa" twice.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Answers every request with its method and target.
Response echo(const Request& request)
{
    // Lets a test make the handler throw, to see the 500 answer.
    if (request.target == "/throw")
        throw std::runtime_error("broken handler");
    Response response;
    // Request bodies are never echoed, so the tests find "\r\n\r\nMETHOD target" only where the
    // server put it as a response body.
    response.body = request.method + " " + request.target;
    return response;
}

} // namespace

TEST(LoopbackHttpServer, RequestBodiesAreReadAndDroppedAndTheConnectionGoesOn)
{
    // Port 0 lets the system choose a free port, which the tests read back through port().
    LoopbackHttpServer server("127.0.0.1", 0, echo);
    // A body that the server left unread would be parsed as the head of the next request. Four
    // correct answers therefore show that the sized body, the chunked body with its extension and
    // trailer, and the 100-continue body were each consumed exactly.
    const std::string answer = exchange(
        server.port(),
        "POST /sized HTTP/1.1\r\nHost: h\r\nContent-Length: 11\r\n\r\nhello world"
        "POST /chunked HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nTrailer: x\r\n\r\n"
        "PUT /continue HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc"
        "GET /last HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(count(answer, "HTTP/1.1 200 OK"), 4u) << answer;
    for (const std::string body : {"POST /sized", "POST /chunked", "PUT /continue", "GET /last"})
        EXPECT_NE(answer.find("\r\n\r\n" + body), std::string::npos) << body;
}

TEST(LoopbackHttpServer, MalformedRequestsAreRefusedAndClosed)
{
    // With maxBodyBytes at 100, a Content-Length of 101 is refused with 413. So is the chunk size
    // "65": chunk sizes are hexadecimal, so it means 101 bytes, one over the limit.
    LoopbackHttpServer server("127.0.0.1", 0, echo, {.maxBodyBytes = 100});
    const std::vector<std::pair<std::string, int>> cases = {
        {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\n folded\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\nHost: h\r\n\r\n", 400},
        {"GET /\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 101\r\n\r\n", 413},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n65\r\n", 413},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
    };
    for (const auto& [request, status] : cases) {
        SCOPED_TRACE(request);
        const std::string answer = exchange(server.port(), request);
        // rfind with position 0 only tests whether the answer starts with the status line.
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(status), 0), 0u) << answer;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    }
    // Lines may end in a bare LF, and empty lines before a request are skipped.
    const std::string answer = exchange(server.port(), "\r\n\nGET /lf HTTP/1.0\nHost: h\n\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\n\r\nGET /lf"), std::string::npos);
}

TEST(LoopbackHttpServer, AHandlerThatThrowsGives500)
{
    LoopbackHttpServer server("127.0.0.1", 0, echo);
    const std::string answer =
        exchange(server.port(), "GET /throw HTTP/1.1\r\nHost: h\r\n\r\nGET /next HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 500", 0), 0u) << answer;
    EXPECT_NE(answer.find("GET /next"), std::string::npos);
}

TEST(LoopbackHttpServer, HeadsThatNeverEndAreClosedAtTheirDeadline)
{
    // Both timeouts are far below the 20 s receive bound. This keeps the test short, and a server
    // that ignored them would fail on that bound instead of hanging. One connection stops in the
    // middle of its head; the other sends nothing.
    LoopbackHttpServer server("127.0.0.1", 0, echo, {.headTimeoutMs = 200, .idleTimeoutMs = 200});
    const int stalled = connectTo(server.port());
    ASSERT_GE(stalled, 0);
    const std::string part = "GET / HTTP/1.1\r\nHost: h\r\nX-Slow: ";
    ::send(stalled, part.data(), part.size(), MSG_NOSIGNAL);
    const int idle = connectTo(server.port());
    ASSERT_GE(idle, 0);
    // The server closes both (recv sees the end) instead of waiting for ever.
    EXPECT_EQ(readAll(stalled), "");
    EXPECT_EQ(readAll(idle), "");
    char byte;
    EXPECT_EQ(::recv(stalled, &byte, 1, 0), 0);
    EXPECT_EQ(::recv(idle, &byte, 1, 0), 0);
    ::close(stalled);
    ::close(idle);
}

TEST(LoopbackHttpServer, AFullServerMakesRoomByClosingTheLongestWaiting)
{
    // Eight silent connections fill every place. The ninth is still served because the server
    // closes the connection that has waited longest, which is the first one opened.
    LoopbackHttpServer server("127.0.0.1", 0, echo, {.maxConnections = 8});
    std::vector<int> waiting;
    for (int i = 0; i < 8; ++i) {
        const int fd = connectTo(server.port());
        ASSERT_GE(fd, 0);
        waiting.push_back(fd);
    }
    // All 8 places are taken by connections that send nothing; a ninth still gets its answer.
    const std::string answer = exchange(server.port(), "GET /ninth HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    EXPECT_NE(answer.find("GET /ninth"), std::string::npos) << answer;
    // The first connection made room.
    char byte;
    EXPECT_EQ(::recv(waiting.front(), &byte, 1, 0), 0);
    for (int fd : waiting)
        ::close(fd);
}

TEST(LoopbackHttpServer, ServesOnLoopbackAddressesOnly)
{
    // Each of these is refused, including the wildcard 0.0.0.0. FAIL runs only if the constructor
    // returned.
    for (const std::string address : {"0.0.0.0", "10.0.0.1", "192.168.1.1", "8.8.8.8"}) {
        SCOPED_TRACE(address);
        try {
            LoopbackHttpServer server(address, 0, echo);
            FAIL() << "serves on " << address;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("not a loopback address"), std::string::npos) << e.what();
        }
    }
    LoopbackHttpServer server("127.0.0.1", 0, echo);
    EXPECT_NE(exchange(server.port(), "GET /here HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n").find("GET /here"),
              std::string::npos);
}

TEST(LoopbackHttpServer, ABusyPortIsReported)
{
    LoopbackHttpServer first("127.0.0.1", 0, echo);
    try {
        // Binding the port the first server already holds must throw, and the message must say the
        // port is in use.
        LoopbackHttpServer second("127.0.0.1", first.port(), echo);
        FAIL() << "bound a port that is in use";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
}
