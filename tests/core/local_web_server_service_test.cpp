/*
 * Tests a loopback HTTP file server by starting LocalWebServerService on a temporary project
 * folder and checking its answers to requests sent through httplib clients or raw sockets. The
 * LocalWebServerTest fixture writes files inside the served folder and beside it, starts the
 * server in SetUp, and gives each test a client that sends targets exactly as written. The raw
 * socket helpers send requests that no client would build and read until the server closes;
 * statusOf and bodyOf split those answers. Tests that need their own options, folders or lifetimes
 * build a server of their own instead of using the fixture.
 */
#include "core/http/local_web_server_service.h"
#include "core/util/error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <fstream>
#include <thread>

using namespace kivra;
using kivra::test::TempDir;
namespace fs = std::filesystem;

namespace {

int portOf(const std::string& baseUrl)
{
    const auto colon = baseUrl.rfind(':');
    return std::stoi(baseUrl.substr(colon + 1));
}

// Bytes 0..n-1 with a recognisable pattern, so any slice can be checked.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `request` as written (for targets no HTTP client would send) and
// returns everything the server answers until it closes the connection.
std::string rawExchange(int port, const std::string& request)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return {};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    // Reads until recv returns 0 (the server closed) or an error. A request that leaves the
    // connection open blocks here, so callers end their requests with Connection: close or rely on
    // the server closing.
    while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

// The Host header line that names the server.
std::string hostLine(int port)
{
    // Names the server by the address and port it listens on, which is the form the Host checks in
    // AnswersOnlyRequestsThatNameThisServer accept.
    return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

std::string rawGet(int port, const std::string& target)
{
    // Connection: close makes the server close after one answer, which is what ends the read loop
    // in rawExchange.
    return rawExchange(port, "GET " + target + " HTTP/1.1\r\n" + hostLine(port) + "Connection: close\r\n\r\n");
}

// Each test gets a fresh temporary folder holding a "project" folder that is served, plus files
// beside it that must never be served.
class LocalWebServerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The served root is a subfolder, so its parent can hold files that paths climbing out
        // with ".." would reach.
        root = dir / "project";
        test::writeText(root / "index.html", "<html>tour</html>");
        test::writeText(root / "panoramas" / "Hall One.JPG", "jpeg bytes");
        test::writeText(root / "images" / "a.png", "png bytes");
        test::writeText(root / "a+b.txt", "plus");
        // A non-ASCII file name written as raw UTF-8 bytes; the case list requests it
        // percent-escaped.
        test::writeText(root / "\xC3\xA9t\xC3\xA9.txt", "summer");
        // A folder whose name holds literal percent escapes, so a server that decoded twice would
        // look for a different name.
        test::writeText(root / "%2e%2e" / "name.txt", "a folder literally named %2e%2e");
        test::writeText(root / "empty.bin", "");
        // 1000 pattern bytes are the target of the range tests, which compare each answer with a
        // slice of pattern(1000).
        test::writeText(root / "data.bin", pattern(1000));
        // Outside the served folder.
        test::writeText(dir / "KVRProject.kvr", "secret project file");
        test::writeText(dir / "secret.txt", "secret");
        test::writeText(dir / "project-secret" / "x.txt", "secret sibling");

        // start returns the URL of the index page, while baseUrl gives the root URL; the port is
        // taken from the latter.
        url = server.start(root);
        port = portOf(*server.baseUrl());
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_url_encode(false); // targets go out exactly as written
    }

    // Sends a GET with optional extra headers and returns the httplib result, which is empty when
    // no answer came.
    httplib::Result get(const std::string& target, httplib::Headers headers = {})
    {
        return client->Get(target, headers);
    }

    // Checks the headers that every answer must carry, success or error alike.
    static void expectCommonHeaders(const httplib::Response& response)
    {
        // No other page may read the answer.
        EXPECT_FALSE(response.has_header("Access-Control-Allow-Origin"));
        EXPECT_EQ(response.get_header_value("Cache-Control"), "no-cache");
    }

    // Members are destroyed in reverse order, so the client and then the server go before the
    // temporary folder is removed.
    TempDir dir;
    fs::path root;
    LocalWebServerService server;
    std::string url;
    int port = 0;
    std::unique_ptr<httplib::Client> client;
};

} // namespace

TEST_F(LocalWebServerTest, StartsOnLoopbackWithASystemPickedPort)
{
    // start's return value points at index.html, while the base URL ends at the root slash.
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port) + "/index.html");
    EXPECT_EQ(*server.baseUrl(), "http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_GT(port, 0);

    // Bound to 127.0.0.1 only.
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length);
    EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    ::close(fd);
}

TEST_F(LocalWebServerTest, ServesFilesOfTheProjectFolder)
{
    struct Case {
        std::string target;
        std::string body;
        std::string contentType;
    };
    // The cases show how the server treats targets. It drops the query, even one with a bad
    // escape, and the fragment. It reduces "//" and dot segments. It decodes %20 and %2B, but
    // keeps a raw '+' as a plus and not a space.
    const std::vector<Case> cases = {
        {"/", "<html>tour</html>", "text/html; charset=utf-8"},
        {"/index.html", "<html>tour</html>", "text/html; charset=utf-8"},
        {"/index.html?v=2&x=%zz", "<html>tour</html>", "text/html; charset=utf-8"},
        {"/?v=2", "<html>tour</html>", "text/html; charset=utf-8"},
        {"/index.html#top", "<html>tour</html>", "text/html; charset=utf-8"},
        {"//index.html", "<html>tour</html>", "text/html; charset=utf-8"},
        {"/./images/../index.html", "<html>tour</html>", "text/html; charset=utf-8"},
        {"/panoramas/Hall%20One.JPG", "jpeg bytes", "image/jpeg"},
        {"/images/a.png", "png bytes", "image/png"},
        {"/a+b.txt", "plus", "application/octet-stream"},
        {"/a%2Bb.txt", "plus", "application/octet-stream"},
        {"/%C3%A9t%C3%A9.txt", "summer", "application/octet-stream"},
        // A percent escape is decoded once: "%252e%252e" names the folder "%2e%2e".
        {"/%252e%252e/name.txt", "a folder literally named %2e%2e", "application/octet-stream"},
        // Climbing out and back in stays inside the project folder.
        {"/images/../../project/images/a.png", "png bytes", "image/png"},
    };
    // SCOPED_TRACE puts the target into any failure message from this iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto response = get(c.target);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, c.body);
        EXPECT_EQ(response->get_header_value("Content-Type"), c.contentType);
        // Content-Length must equal the body size, so nothing is appended to or cut from the file.
        EXPECT_EQ(response->get_header_value("Content-Length"), std::to_string(c.body.size()));
        // Accept-Ranges is advertised on whole-file answers too, not only on ranges.
        EXPECT_EQ(response->get_header_value("Accept-Ranges"), "bytes");
        expectCommonHeaders(*response);
    }
}

TEST_F(LocalWebServerTest, AnEmptyPathServesTheIndex)
{
    // An absolute request target without a path.
    const std::string answer = rawGet(port, "http://127.0.0.1:" + std::to_string(port));
    // rfind with start 0 only matches at position 0, so this checks that the answer begins with a
    // 200 status line.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("<html>tour</html>"), std::string::npos);
}

TEST_F(LocalWebServerTest, ContentTypeFollowsTheExtension)
{
    // The extension is compared without regard to case, and only the last one counts.
    // "photo.backup.png" is served as PNG, but "archive.tar.gz" falls back to octet-stream. ".png"
    // is a dotted name with no extension, and unlisted types such as ".txt" also get octet-stream.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"page.htm", "text/html; charset=utf-8"},
        {"PAGE.HTML", "text/html; charset=utf-8"},
        {"style.css", "text/css"},
        {"app.js", "text/javascript"},
        {"mod.mjs", "text/javascript"},
        {"data.json", "application/json; charset=utf-8"},
        {"p.JPEG", "image/jpeg"},
        {"anim.gif", "image/gif"},
        {"icon.svg", "image/svg+xml"},
        {"pic.webp", "image/webp"},
        {"favicon.ico", "image/x-icon"},
        {"clip.mp4", "video/mp4"},
        {"clip.webm", "video/webm"},
        {"song.mp3", "audio/mpeg"},
        {"sound.wav", "audio/wav"},
        {"sound.ogg", "audio/ogg"},
        {"voice.M4A", "audio/aac"},
        {"voice.aac", "audio/aac"},
        {"doc.pdf", "application/pdf"},
        {"f.woff", "font/woff"},
        {"f.woff2", "font/woff2"},
        {"f.ttf", "font/ttf"},
        {"notes.txt", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {".png", "application/octet-stream"},
        {"archive.tar.gz", "application/octet-stream"},
        {"photo.backup.png", "image/png"},
    };
    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        // Each file is written just before it is requested, which works because the server looks
        // files up on disk per request.
        test::writeText(root / "types" / name, "x");
        auto response = get("/types/" + name);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->get_header_value("Content-Type"), type);
    }
}

TEST_F(LocalWebServerTest, MissingFilesAndFoldersAnswer404WithTheDecodedPath)
{
    // The 404 body names the decoded path without its query. Folders, a trailing slash after a
    // file, and the bare dot segments "/." and "/images/.." all answer 404.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/images", "404 Not Found: /images"},
        {"/images/", "404 Not Found: /images/"},
        {"/missing.png", "404 Not Found: /missing.png"},
        {"/panoramas/No%20Such.JPG?x=1", "404 Not Found: /panoramas/No Such.JPG"},
        {"/index.html/", "404 Not Found: /index.html/"},
        {"/.", "404 Not Found: /."},
        {"/images/..", "404 Not Found: /images/.."},
        // Leading slashes are removed, so these name paths inside the project folder.
        {"//etc/hosts", "404 Not Found: //etc/hosts"},
        {"/%2Fetc%2Fhosts", "404 Not Found: //etc/hosts"},
        {"/index.html%00.png", std::string("404 Not Found: /index.html\0.png", 31)},
    };
    for (const auto& [target, body] : cases) {
        SCOPED_TRACE(target);
        auto response = get(target);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 404);
        EXPECT_EQ(response->body, body);
        EXPECT_EQ(response->get_header_value("Content-Type"), "text/plain; charset=utf-8");
        expectCommonHeaders(*response);
    }
}

TEST_F(LocalWebServerTest, NamedPipesAnswer404WithoutHoldingTheServer)
{
    // Nothing ever writes into the pipe: opening it to read must not wait.
    ASSERT_EQ(::mkfifo((root / "live.mp4").c_str(), 0644), 0);
    // A symlink to the pipe must be refused the same way as the pipe itself.
    fs::create_symlink("live.mp4", root / "live-link.mp4");
    for (const std::string target : {"/live.mp4", "/live-link.mp4"}) {
        SCOPED_TRACE(target);
        auto response = get(target);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 404);
        EXPECT_EQ(response->body, "404 Not Found: " + target);
    }
    // A normal request still succeeds after both pipe requests, so no worker was left waiting on
    // the pipe.
    auto page = get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, "<html>tour</html>");
}

TEST_F(LocalWebServerTest, PathsLeavingTheProjectFolderAnswer403)
{
    // The absolute path of a file beside the project is appended after many ".." segments, so the
    // target would climb to the filesystem root and back down to that file.
    const std::string absoluteSecret = (dir / "secret.txt").string();
    // Every form of climbing out must give 403 with an empty body. The forms are raw "..", escaped
    // dots, escaped slashes, and backslashes raw or escaped (%5C).
    const std::vector<std::string> cases = {
        "/../KVRProject.kvr",
        "/..",
        "/../",
        "/images/../../secret.txt",
        "/%2e%2e/%2e%2e/etc/hosts",
        "/%2E%2E/secret.txt",
        "/..%2Fsecret.txt",
        "/..%2fproject-secret/x.txt", // shares the folder name as a text prefix
        "/../project-secret/x.txt",
        "/..\\secret.txt",
        "/..%5Csecret.txt",
        "/images%5C..%5C..%5Csecret.txt",
        "/%5C..%5Csecret.txt",
        "/../../../../../../../../.." + absoluteSecret,
        "/%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e" + absoluteSecret,
    };
    for (const auto& target : cases) {
        SCOPED_TRACE(target);
        auto response = get(target);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 403);
        EXPECT_EQ(response->body, "");
        // A zero Content-Length is checked, not only an empty body, so the answer is known to
        // carry no bytes.
        EXPECT_EQ(response->get_header_value("Content-Length"), "0");
        expectCommonHeaders(*response);
    }
}

// Malformed escapes answer 500; paths that decode to no UTF-8 (overlong forms
// included) answer 400; either way the server answers the next request.
TEST_F(LocalWebServerTest, BadPathsAreRefusedAndTheServerGoesOn)
{
    // Each bad target is followed by a good one, checking that the server keeps answering after
    // refusing.
    const struct {
        std::string target;
        int status;
    } cases[] = {
        {"/%", 500}, {"/%4", 500}, {"/%zz", 500}, {"/images/a%G1.png", 500}, {"/index.html%", 500},
        // Overlong forms: "." and "/" written in more bytes than they take.
        {"/%C0%AE%C0%AE/KVRProject.kvr", 400}, {"/%C0%AF", 400}, {"/images%E0%80%AFa.png", 400},
        {"/%F0%80%80%AE%F0%80%80%AE", 400}, {"/%C1%BF", 400},
        // The same sent as raw bytes, not escaped.
        {"/\xC0\xAE\xC0\xAE/KVRProject.kvr", 400},
        // No UTF-8 at all: a lone byte, a broken sequence, a surrogate.
        {"/%ff", 400}, {"/%C3%28", 400}, {"/%ED%A0%80", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto response = get(c.target);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->body, "");
        expectCommonHeaders(*response);

        auto next = get("/index.html");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->status, 200);
        EXPECT_EQ(next->body, "<html>tour</html>");
    }
}

TEST_F(LocalWebServerTest, UnreadableFileAnswers500AndTheServerGoesOn)
{
    // Permissions do not stop root, so the 500 case cannot be produced and the test is skipped.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files regardless of their permissions";
    // With no permission bits, the file exists but cannot be opened, so the server must answer 500
    // instead of 404.
    fs::permissions(root / "images" / "a.png", fs::perms::none);
    auto response = get("/images/a.png");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 500);
    expectCommonHeaders(*response);
    // The same server still answers the next request normally.
    EXPECT_EQ(get("/index.html")->status, 200);
}

TEST_F(LocalWebServerTest, AnswersByteRanges)
{
    const std::string data = pattern(1000);
    struct Case {
        std::string range;
        int status;
        std::string contentRange;
        std::size_t first;
        std::size_t length;
    };
    // Examples against the 1000-byte file. "bytes=-100" is the last 100 bytes, 900-999. "-5000"
    // asks for more than the file and gets all 1000. "990-5000" is cut at 999, giving 10 bytes.
    // "999-999" is the single last byte.
    const std::vector<Case> cases = {
        {"bytes=0-9", 206, "bytes 0-9/1000", 0, 10},
        {"bytes=500-599", 206, "bytes 500-599/1000", 500, 100},
        {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
        {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
        {"bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
        {"bytes=990-5000", 206, "bytes 990-999/1000", 990, 10},
        {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
        // Several ranges: the whole file.
        {"bytes=0-1,5-6", 200, "", 0, 1000},
        {"bytes=0-1, -5", 200, "", 0, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto response = get("/data.bin", {{"Range", c.range}});
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        // get_header_value returns an empty string for a missing header, so "" in the cases means
        // no Content-Range header at all.
        EXPECT_EQ(response->get_header_value("Content-Range"), c.contentRange);
        EXPECT_EQ(response->get_header_value("Content-Length"), std::to_string(c.length));
        EXPECT_EQ(response->get_header_value("Accept-Ranges"), "bytes");
        // The body must be exactly the bytes from first, length bytes long, of the same pattern
        // the file holds.
        EXPECT_EQ(response->body, data.substr(c.first, c.length));
        expectCommonHeaders(*response);
    }
}

TEST_F(LocalWebServerTest, RangesPastTheEndAnswer416)
{
    for (const std::string range : {"bytes=1000-", "bytes=1000-1001", "bytes=5000-6000", "bytes=-0"}) {
        SCOPED_TRACE(range);
        auto response = get("/data.bin", {{"Range", range}});
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 416);
        EXPECT_EQ(response->get_header_value("Content-Range"), "bytes */1000");
        EXPECT_EQ(response->body, "");
        expectCommonHeaders(*response);
    }
    auto empty = get("/empty.bin", {{"Range", "bytes=0-"}});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 416);
    EXPECT_EQ(empty->get_header_value("Content-Range"), "bytes */0");
}

TEST_F(LocalWebServerTest, UnreadableByteRangesAreRefusedWithTheCommonHeaders)
{
    // Malformed byte ranges get 416 as well: a reversed range, non-digits, no numbers, no dash, or
    // one bad part in a list.
    for (const std::string range : {"bytes=9-2", "bytes=a-b", "bytes=", "bytes=5", "bytes=0-1,x-2"}) {
        SCOPED_TRACE(range);
        auto response = get("/data.bin", {{"Range", range}});
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 416);
        EXPECT_EQ(response->body, "");
        expectCommonHeaders(*response);
    }
    // Without a Range header the same file is still served whole.
    EXPECT_EQ(get("/data.bin")->status, 200);
}

TEST_F(LocalWebServerTest, RangesOfMissingFilesStillAnswer404)
{
    // The file lookup comes first: a missing file gives 404 whatever the Range header says.
    auto response = get("/missing.bin", {{"Range", "bytes=0-3"}});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->body, "404 Not Found: /missing.bin");
}

TEST_F(LocalWebServerTest, EmptyFileHasAZeroLength)
{
    auto response = get("/empty.bin");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "");
    // Content-Length 0 must be present for an empty file rather than left out.
    EXPECT_EQ(response->get_header_value("Content-Length"), "0");
}

TEST_F(LocalWebServerTest, HeadGivesTheHeadersWithoutABody)
{
    // HEAD must report the length and type of the full body while sending none.
    auto response = client->Head("/data.bin");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->get_header_value("Content-Length"), "1000");
    EXPECT_EQ(response->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(response->body, "");
    expectCommonHeaders(*response);

    auto part = client->Head("/data.bin", {{"Range", "bytes=10-19"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 10-19/1000");
    EXPECT_EQ(part->get_header_value("Content-Length"), "10");

    // The connection stays usable: no body bytes were sent after the headers.
    const std::string answer =
        rawExchange(port, "HEAD /index.html HTTP/1.1\r\n" + hostLine(port) + "\r\n"
                          "GET /images/a.png HTTP/1.1\r\n" + hostLine(port) + "Connection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(answer.find("<html>"), std::string::npos);
    EXPECT_NE(answer.find("\r\n\r\npng bytes"), std::string::npos) << answer;
}

TEST_F(LocalWebServerTest, EveryMethodIsAnsweredTheSameWay)
{
    // The method does not matter: POST is served like GET and its body is ignored. DELETE goes
    // through the same path checks, and OPTIONS gets the file with the usual headers.
    auto post = client->Post("/index.html", "ignored body", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 200);
    EXPECT_EQ(post->body, "<html>tour</html>");

    auto del = client->Delete("/../secret.txt");
    ASSERT_TRUE(del);
    EXPECT_EQ(del->status, 403);

    auto options = client->Options("/images/a.png");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->status, 200);
    expectCommonHeaders(*options);
}

TEST_F(LocalWebServerTest, LargeFilesAreStreamedWhole)
{
    // Several read chunks, with an odd size so the last chunk is partial.
    const std::string data = pattern(5 * 1024 * 1024 + 123);
    test::writeText(root / "videos" / "tour.mp4", data);
    auto response = get("/videos/tour.mp4");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->get_header_value("Content-Type"), "video/mp4");
    EXPECT_EQ(response->get_header_value("Content-Length"), std::to_string(data.size()));
    // EXPECT_TRUE on the comparison keeps a failure from printing two strings of several
    // megabytes.
    EXPECT_TRUE(response->body == data);

    // A range across chunk boundaries.
    auto part = get("/videos/tour.mp4", {{"Range", "bytes=65000-200000"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_TRUE(part->body == data.substr(65000, 135001));

    // Ranges that start deep in the file and run over several of the server's
    // turns, to the end or short of it, as a video player seeking asks.
    struct Case {
        std::string range;
        std::size_t first;
        std::size_t length;
    };
    // For example, 1048575-4194305 is 4194305 - 1048575 + 1 = 3145731 bytes. The suffix "-2100000"
    // starts at 5243003 - 2100000 = 3143003.
    const std::vector<Case> cases = {
        {"bytes=3000001-", 3000001, data.size() - 3000001},
        {"bytes=1048575-4194305", 1048575, 3145731},
        {"bytes=-2100000", data.size() - 2100000, 2100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto piece = get("/videos/tour.mp4", {{"Range", c.range}});
        ASSERT_TRUE(piece);
        EXPECT_EQ(piece->status, 206);
        // The expected Content-Range end is first + length - 1, the last byte's index, followed by
        // the total size.
        EXPECT_EQ(piece->get_header_value("Content-Range"), "bytes " + std::to_string(c.first) + "-" +
                                                                std::to_string(c.first + c.length - 1) + "/" +
                                                                std::to_string(data.size()));
        EXPECT_TRUE(piece->body == data.substr(c.first, c.length));
    }
}

TEST_F(LocalWebServerTest, ServesManyConcurrentRequests)
{
    const std::string data = pattern(1000);
    test::writeText(root / "big.bin", pattern(300 * 1024));
    // pattern is deterministic, so generating it again gives the same bytes that were written to
    // big.bin.
    const std::string big = pattern(300 * 1024);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // 24 threads each send 20 requests (480 in all). Half keep their connection alive and half
    // reconnect for each request.
    for (int t = 0; t < 24; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client own("127.0.0.1", port);
            own.set_url_encode(false);
            own.set_keep_alive(t % 2 == 0);
            for (int i = 0; i < 20; ++i) {
                // The kind cycles with (t + i) % 4, so every thread mixes all four request kinds.
                const int kind = (t + i) % 4;
                bool ok = false;
                if (kind == 0) {
                    auto r = own.Get("/index.html");
                    ok = r && r->status == 200 && r->body == "<html>tour</html>";
                } else if (kind == 1) {
                    // first stays below 900, so first + 49 is at most 948 and every range lies
                    // inside the 1000-byte file. For example, t = 3 and i = 2 give 111 + 22 = 133,
                    // asking for bytes 133-182.
                    const int first = (t * 37 + i * 11) % 900;
                    auto r = own.Get("/data.bin", {{"Range", "bytes=" + std::to_string(first) + "-" +
                                                                 std::to_string(first + 49)}});
                    ok = r && r->status == 206 && r->body == data.substr(first, 50);
                } else if (kind == 2) {
                    auto r = own.Get("/big.bin");
                    ok = r && r->status == 200 && r->body == big;
                } else {
                    auto r = own.Get("/../secret.txt");
                    ok = r && r->status == 403;
                }
                // Failures are counted across threads in an atomic instead of asserting inside the
                // threads.
                if (!ok)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}

TEST(LocalWebServer, RequiresAnIndexUnlessToldNotTo)
{
    TempDir dir;
    test::writeText(dir / "images" / "a.png", "png");
    LocalWebServerService server;
    try {
        server.start(dir.path());
        FAIL() << "started without index.html";
    } catch (const Error& e) {
        // The error message names the folder on a new line after a fixed prefix.
        EXPECT_EQ(std::string(e.what()), "index.html not found in:\n" + dir.path().string());
    }
    // A failed start leaves no running server and no base URL.
    EXPECT_FALSE(server.baseUrl());

    server.start(dir.path(), {.requireIndex = false});
    ASSERT_TRUE(server.baseUrl());
    httplib::Client client("127.0.0.1", portOf(*server.baseUrl()));
    auto index = client.Get("/");
    ASSERT_TRUE(index);
    // With the index not required, "/" still maps to index.html, so it answers 404 naming that
    // path.
    EXPECT_EQ(index->status, 404);
    EXPECT_EQ(index->body, "404 Not Found: /index.html");
    auto image = client.Get("/images/a.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->body, "png");

    // A folder named index.html is not an index.
    TempDir other;
    fs::create_directories(other / "index.html");
    // A start that fails the index check stops the server that was running from the previous
    // start.
    EXPECT_THROW(server.start(other.path()), Error);
    // The running server was stopped first, so nothing runs now.
    EXPECT_FALSE(server.baseUrl());
}

TEST(LocalWebServer, StopAndRestart)
{
    TempDir dir;
    test::writeText(dir / "index.html", "one");
    LocalWebServerService server;
    EXPECT_FALSE(server.baseUrl());
    // stop on a service that never started does nothing and does not throw.
    server.stop(); // nothing runs: fine

    server.start(dir.path());
    const int first = portOf(*server.baseUrl());
    server.stop();
    EXPECT_FALSE(server.baseUrl());
    // Once stopped, the old port refuses connections.
    EXPECT_LT(connectTo(first), 0) << "the stopped server still accepts connections";
    // A second stop in a row is also harmless.
    server.stop();

    server.start(dir.path());
    ASSERT_TRUE(server.baseUrl());
    const int second = portOf(*server.baseUrl());
    EXPECT_EQ(*server.baseUrl(), "http://127.0.0.1:" + std::to_string(second) + "/");
    httplib::Client client("127.0.0.1", second);
    auto response = client.Get("/");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "one");

    // Starting again replaces the running server.
    server.start(dir.path(), {.requireIndex = true});
    const int third = portOf(*server.baseUrl());
    // The system may hand out the same port again, so the old port is only checked when the new
    // one differs.
    if (third != second) {
        EXPECT_LT(connectTo(second), 0) << "the replaced server still accepts connections";
    }
    httplib::Client again("127.0.0.1", third);
    EXPECT_EQ(again.Get("/")->body, "one");
}

TEST(LocalWebServer, ServesAnExplicitPort)
{
    TempDir dir;
    test::writeText(dir / "index.html", "fixed");
    LocalWebServerService picker;
    // Starting and stopping a server is a way to get a port that is free at this moment.
    picker.start(dir.path());
    const int port = portOf(*picker.baseUrl());
    picker.stop();

    LocalWebServerService server;
    server.start(dir.path(), {.port = static_cast<std::uint16_t>(port)});
    EXPECT_EQ(*server.baseUrl(), "http://127.0.0.1:" + std::to_string(port) + "/");

    // The port is ours alone: a second server cannot bind it.
    LocalWebServerService second;
    // A failed bind throws Error and leaves that service without a base URL, while the first
    // server keeps serving.
    EXPECT_THROW(second.start(dir.path(), {.port = static_cast<std::uint16_t>(port)}), Error);
    EXPECT_FALSE(second.baseUrl());
    httplib::Client client("127.0.0.1", port);
    EXPECT_EQ(client.Get("/")->body, "fixed");
}

TEST(LocalWebServer, StopDropsIdleAndStalledConnections)
{
    TempDir dir;
    test::writeText(dir / "index.html", "tour");
    // 16 MiB is far more than the socket buffers hold, so an unread answer leaves the server
    // blocked in its write.
    test::writeText(dir / "videos" / "big.mp4", pattern(16 * 1024 * 1024));
    LocalWebServerService server;
    server.start(dir.path());
    const int port = portOf(*server.baseUrl());

    // An idle keep-alive connection, as a browser leaves behind.
    httplib::Client idle("127.0.0.1", port);
    idle.set_keep_alive(true);
    ASSERT_EQ(idle.Get("/")->status, 200);

    // A client that asks for a big file and stops reading: the server's write blocks.
    const int stalled = connectTo(port);
    ASSERT_GE(stalled, 0);
    const std::string request = "GET /videos/big.mp4 HTTP/1.1\r\n" + hostLine(port) + "\r\n";
    ::send(stalled, request.data(), request.size(), MSG_NOSIGNAL);
    char first[16];
    // Receiving the first bytes proves that the server has started sending before the client stops
    // reading.
    ASSERT_GT(::recv(stalled, first, sizeof(first), 0), 0);

    // Others are still served meanwhile.
    httplib::Client other("127.0.0.1", port);
    EXPECT_EQ(other.Get("/")->body, "tour");

    server.stop(); // returns instead of waiting for the clients
    EXPECT_FALSE(server.baseUrl());

    // The stalled connection was closed by the server.
    char buffer[65536];
    ssize_t n;
    // Drains whatever the server managed to send. recv returns 0 only on an orderly close and a
    // negative value on an error.
    while ((n = ::recv(stalled, buffer, sizeof(buffer), 0)) > 0) {
    }
    EXPECT_EQ(n, 0);
    ::close(stalled);
}

TEST(LocalWebServer, DestroyingARunningServerStopsIt)
{
    TempDir dir;
    test::writeText(dir / "index.html", "tour");
    int port = 0;
    {
        LocalWebServerService server;
        server.start(dir.path());
        port = portOf(*server.baseUrl());
        // The keep-alive connection is left open when the block ends, so destroying the server
        // must not wait on it.
        httplib::Client idle("127.0.0.1", port);
        idle.set_keep_alive(true);
        ASSERT_EQ(idle.Get("/")->status, 200);
    }
    // After the scope ends, the service's destructor has run and the port refuses connections.
    EXPECT_LT(connectTo(port), 0);
}

namespace {

// The status code of a raw answer ("HTTP/1.1 403 Forbidden..." gives 403); 0 when there is none.
int statusOf(const std::string& answer)
{
    // Requires the 9-character "HTTP/1.1 " prefix and three more characters, then parses the code
    // at offsets 9-11. An empty answer (no connection) gives 0.
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12)
        return 0;
    return std::stoi(answer.substr(9, 3));
}

std::string bodyOf(const std::string& answer)
{
    // Takes everything after the first blank line. With one answer per connection, that is the
    // answer's body.
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

} // namespace

TEST_F(LocalWebServerTest, AnswersOnlyRequestsThatNameThisServer)
{
    const std::string p = std::to_string(port);
    // Picks a different port number without overflowing past 65535.
    const std::string other = std::to_string(port == 65535 ? port - 1 : port + 1);
    struct Case {
        std::string hostLines;
        std::string target;
        int status;
    };
    const std::vector<Case> cases = {
        {"Host: 127.0.0.1:" + p + "\r\n", "/index.html", 200},
        {"Host: localhost:" + p + "\r\n", "/index.html", 200},
        {"Host: LocalHost:" + p + "\r\n", "/index.html", 200},
        // A page elsewhere that reaches the port through a name of its own (DNS rebinding).
        {"Host: evil.example:" + p + "\r\n", "/index.html", 403},
        {"Host: evil.example\r\n", "/index.html", 403},
        {"Host: 127.0.0.1:" + p + ".evil.example\r\n", "/index.html", 403},
        {"Host: user@127.0.0.1:" + p + "\r\n", "/index.html", 403},
        // Not this server's address and port.
        {"Host: 127.0.0.1\r\n", "/index.html", 403},
        {"Host: localhost\r\n", "/index.html", 403},
        {"Host: 127.0.0.1:" + other + "\r\n", "/index.html", 403},
        {"Host: [::1]:" + p + "\r\n", "/index.html", 403}, // it does not listen there
        {"Host: 127.0.0.2:" + p + "\r\n", "/index.html", 403},
        {"Host: \r\n", "/index.html", 403},
        {"", "/index.html", 403},
        {"Host: 127.0.0.1:" + p + "\r\nHost: evil.example\r\n", "/index.html", 403},
        // Refused before the path is looked at.
        {"Host: evil.example\r\n", "/missing.png", 403},
        {"Host: evil.example\r\n", "/../secret.txt", 403},
        // An absolute target names the server itself; the Host header is then ignored.
        {"Host: evil.example\r\n", "http://127.0.0.1:" + p + "/index.html", 200},
        {"Host: 127.0.0.1:" + p + "\r\n", "http://evil.example/index.html", 403},
        {"Host: 127.0.0.1:" + p + "\r\n", "http://evil.example:" + p + "/index.html", 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostLines + " " + c.target);
        const std::string answer =
            rawExchange(port, "GET " + c.target + " HTTP/1.1\r\n" + c.hostLines + "Connection: close\r\n\r\n");
        EXPECT_EQ(statusOf(answer), c.status) << answer;
        EXPECT_EQ(bodyOf(answer), c.status == 200 ? "<html>tour</html>" : "");
        // No answer, accepted or refused, carries a cross-origin header, since this server was
        // started without allowed origins.
        EXPECT_EQ(answer.find("Access-Control-Allow-Origin"), std::string::npos);
    }
}

TEST(LocalWebServer, OnlyTheAppsOwnPagesMayReadAcrossOrigins)
{
    TempDir dir;
    test::writeText(dir / "images" / "a.png", "png bytes");
    // What the app's 3D editor page (loaded from qrc:/threed/editor.html) sends.
    const std::string editorOrigin = "qrc:";
    LocalWebServerService server;
    // "*" is never sent, whoever asks for it.
    server.start(dir.path(), {.requireIndex = false, .allowedOrigins = {editorOrigin, "*"}});
    const int port = portOf(*server.baseUrl());
    httplib::Client client("127.0.0.1", port);

    struct Case {
        std::optional<std::string> origin;
        std::string target;
        int status;
        std::string allowed; // empty: no Access-Control-Allow-Origin
    };
    // Only an exact, case-sensitive match of the configured origin gets it echoed, on errors too.
    // No Origin, other origins, "null", "*", a longer qrc origin and "QRC:" get none, and the
    // status is unchanged.
    const std::vector<Case> cases = {
        {editorOrigin, "/images/a.png", 200, editorOrigin},
        {editorOrigin, "/images/missing.png", 404, editorOrigin},
        {std::nullopt, "/images/a.png", 200, ""},
        {"http://evil.example", "/images/a.png", 200, ""},
        {"null", "/images/a.png", 200, ""},
        {"*", "/images/a.png", 200, ""},
        {"qrc://evil", "/images/a.png", 200, ""},
        {"QRC:", "/images/a.png", 200, ""},
        {"http://127.0.0.1:" + std::to_string(port + 1), "/images/a.png", 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin.value_or("(no origin)") + " " + c.target);
        httplib::Headers headers;
        if (c.origin)
            headers.emplace("Origin", *c.origin);
        auto response = client.Get(c.target, headers);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->get_header_value("Access-Control-Allow-Origin"), c.allowed);
        // Vary: Origin is expected on every answer, whether or not the origin was echoed.
        EXPECT_EQ(response->get_header_value("Vary"), "Origin");
        EXPECT_EQ(response->get_header_value("Cache-Control"), "no-cache");
    }
}

TEST_F(LocalWebServerTest, LinksAreFollowedOnlyInsideTheProjectFolder)
{
    // Links are resolved to their target first, which must then lie inside the project folder. The
    // targets are given as absolute and relative paths, to files and folders, dangling and
    // looping.
    fs::create_symlink(dir / "secret.txt", root / "secret-link.txt");
    fs::create_symlink("../../secret.txt", root / "images" / "up.txt");
    fs::create_directory_symlink(dir / "project-secret", root / "linked-folder");
    fs::create_directory_symlink(dir.path(), root / "parent");
    fs::create_symlink(root / "images" / "a.png", root / "inner-link.png");
    fs::create_symlink("images/a.png", root / "relative-link.png");
    fs::create_directory_symlink("images", root / "pictures");
    fs::create_symlink(dir / "nowhere.txt", root / "dangling.txt");
    fs::create_symlink("loop-b", root / "loop-a");
    fs::create_symlink("loop-a", root / "loop-b");
    struct Case {
        std::string target;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"/secret-link.txt", 403, ""},
        {"/images/up.txt", 403, ""},
        {"/linked-folder/x.txt", 403, ""},
        {"/parent/secret.txt", 403, ""},
        {"/parent/project/images/a.png", 200, "png bytes"}, // back inside after all
        {"/inner-link.png", 200, "png bytes"},
        {"/relative-link.png", 200, "png bytes"},
        {"/pictures/a.png", 200, "png bytes"},
        {"/dangling.txt", 404, "404 Not Found: /dangling.txt"},
        {"/loop-a", 404, "404 Not Found: /loop-a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto response = get(c.target);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->body, c.body);
        expectCommonHeaders(*response);
    }

    // A project folder reached through a link is served as usual.
    fs::create_directory_symlink(root, dir / "linked-project");
    LocalWebServerService linked;
    linked.start(dir / "linked-project");
    httplib::Client other("127.0.0.1", portOf(*linked.baseUrl()));
    EXPECT_EQ(other.Get("/images/a.png")->body, "png bytes");
    EXPECT_EQ(other.Get("/inner-link.png")->body, "png bytes");
    EXPECT_EQ(other.Get("/secret-link.txt")->status, 403);
}

TEST_F(LocalWebServerTest, WriterScratchAndRemovedFilesAreNeverServed)
{
    // Temporary files of the atomic writer (in progress, or left behind by a
    // writer that died), media copies in progress and the project file's lock.
    const std::vector<std::string> scratch = {
        ".KVRProject.kvr.tmp-1234-0",
        ".index.html.tmp-99-12",
        "panoramas/.Hall One.JPG.tmp-5-a1b2c3f",
        "videos/.clip.mp4.77-3.partial",
        ".KVRProject.kvr.lock",
        // Removed files that the user's trash could not take.
        ".kivra-trash/hall.jpg",
    };
    for (const auto& name : scratch)
        test::writeText(root / name, "half written");
    // Links into scratch files or the trash folder are refused as well, so the check applies to
    // where a link leads.
    fs::create_symlink(".index.html.tmp-99-12", root / "peek.txt");
    fs::create_symlink(".kivra-trash", root / "removed");
    // Each target must give 404, including an escaped leading dot and a route through "..", so the
    // refused files appear not to exist.
    for (const std::string target :
         {"/.KVRProject.kvr.tmp-1234-0", "/.index.html.tmp-99-12", "/panoramas/.Hall%20One.JPG.tmp-5-a1b2c3f",
          "/videos/.clip.mp4.77-3.partial", "/.KVRProject.kvr.lock", "/peek.txt", "/.kivra-trash/hall.jpg",
          "/%2Ekivra-trash/hall.jpg", "/panoramas/../.kivra-trash/hall.jpg", "/removed/hall.jpg"}) {
        SCOPED_TRACE(target);
        auto response = get(target);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 404);
        // Whatever the status, the half-written content must never appear in an answer.
        EXPECT_EQ(response->body.find("half written"), std::string::npos);
    }
    // Names that only look alike are ordinary files.
    for (const std::string name : {".tmp-1-2", "notes.tmp-1-2", ".a.tmp-x-1", ".hidden", "a.77-3.partial",
                                   "KVRProject.kvr.lock", ".b.tmp-1-a.b"}) {
        SCOPED_TRACE(name);
        test::writeText(root / name, "ordinary");
        auto response = get("/" + name);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, "ordinary");
    }
}

TEST_F(LocalWebServerTest, RangesOfUnknownUnitsGetTheWholeFile)
{
    const std::string data = pattern(1000);
    // Unknown units and headers with no unit give the whole file with 200. This differs from
    // malformed "bytes=" ranges, which give 416.
    for (const std::string range : {"items=0-1", "Items=0-5", "pages=1", "=0-1", "0-1", "none"}) {
        SCOPED_TRACE(range);
        auto response = get("/data.bin", {{"Range", range}});
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_FALSE(response->has_header("Content-Range"));
        EXPECT_EQ(response->get_header_value("Content-Length"), "1000");
        // The whole-file answer still advertises byte ranges.
        EXPECT_EQ(response->get_header_value("Accept-Ranges"), "bytes");
        EXPECT_TRUE(response->body == data);
    }
}

TEST_F(LocalWebServerTest, FileNamesWithABackslashAreServed)
{
    // On POSIX a backslash is an ordinary character in a file name.
    test::writeText(root / "a\\b.txt", "backslash");
    test::writeText(root / "images" / "x\\y.png", "in a folder");
    // The backslash may be sent raw or escaped in either hex case, and it is matched literally as
    // part of the name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a%5Cb.txt", "backslash"},
        {"/a%5cb.txt", "backslash"},
        {"/a\\b.txt", "backslash"},
        {"/images/x%5Cy.png", "in a folder"},
    };
    for (const auto& [target, body] : cases) {
        SCOPED_TRACE(target);
        auto response = get(target);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, body);
    }
    // "..\" still never climbs out (PathsLeavingTheProjectFolderAnswer403 has more).
    EXPECT_EQ(get("/images%5C..%5C..%5Csecret.txt")->status, 403);
    // Climbing out with backslashes is still refused even when the segments before it name a real
    // file.
    EXPECT_EQ(get("/a%5Cb.txt%5C..%5C..%5C..%5Csecret.txt")->status, 403);
}

TEST_F(LocalWebServerTest, OversizedRequestHeadsAnswer431)
{
    std::string manyLines;
    // Each filler line takes about 55 bytes, so the loop adds about 1900 lines, roughly 100 KiB of
    // headers in all.
    for (int i = 0; manyLines.size() < 100 * 1024; ++i)
        manyLines += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n";
    struct Case {
        std::string name;
        std::string request;
        int status;
    };
    // The 60 KiB header gets 200 while the 70 KiB header and the 70 KiB target get 431. The limit
    // on the request head therefore lies between those sizes.
    const std::vector<Case> cases = {
        {"many header lines", "GET /index.html HTTP/1.1\r\n" + hostLine(port) + manyLines + "\r\n", 431},
        {"one long header", "GET /index.html HTTP/1.1\r\n" + hostLine(port) + "X-Long: " + std::string(70 * 1024, 'x') + "\r\n\r\n", 431},
        {"a long target", "GET /" + std::string(70 * 1024, 'a') + " HTTP/1.1\r\n" + hostLine(port) + "\r\n", 431},
        {"just under the limit", "GET /index.html HTTP/1.1\r\n" + hostLine(port) + "X-Long: " + std::string(60 * 1024, 'x') + "\r\nConnection: close\r\n\r\n", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = rawExchange(port, c.request);
        EXPECT_EQ(statusOf(answer), c.status) << answer.substr(0, 200);
        if (c.status == 431) {
            // Each 431 answer closes the connection, since the rest of the oversized head is not
            // read.
            EXPECT_NE(answer.find("Connection: close"), std::string::npos);
        }
    }

    // Header lines without end: the client is answered while it is still sending,
    // and the server goes on serving.
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    // The request is sent from a thread while this thread reads, so the answer can arrive while
    // sending is still going on.
    std::thread sender([fd, port = port] {
        std::string piece = "GET /index.html HTTP/1.1\r\n" + hostLine(port);
        const std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
        // The first piece is a valid start of a request padded with 1000-byte header lines to 64
        // KiB. Later pieces are 64 KiB of 'x' with no line end.
        while (piece.size() < 64 * 1024)
            piece += line;
        // At most 320 pieces of 64 KiB are sent (20 MiB). The loop stops when send fails because
        // the server closed.
        for (int i = 0; i < 320; ++i) { // 20 MB at most
            if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0)
                break;
            piece = std::string(64 * 1024, 'x');
        }
        ::shutdown(fd, SHUT_WR);
    });
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    // The sender is joined before the socket is closed, so it never sends on a closed or reused
    // descriptor.
    sender.join();
    ::close(fd);
    EXPECT_EQ(statusOf(answer), 431) << answer.substr(0, 200);
    auto after = get("/index.html");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

TEST(LocalWebServer, StalledAndIdleConnectionsDoNotStarveOthers)
{
    TempDir dir;
    test::writeText(dir / "index.html", "tour");
    LocalWebServerService server;
    server.start(dir.path());
    const int port = portOf(*server.baseUrl());

    // 200 connections: half send a request head one byte a second, half send nothing.
    constexpr int count = 200;
    std::vector<int> sockets;
    for (int i = 0; i < count; ++i) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
    }
    const std::string head = "GET /index.html HTTP/1.1\r\n" + hostLine(port) + "X-Slow: " + std::string(64, 's');
    std::atomic<int> rounds{0};
    std::atomic<bool> finished{false};
    std::thread dripper([&] {
        // Even-numbered sockets get one more byte of the head each round, up to 4 rounds. The head
        // never completes, so those connections stay in the middle of a request.
        for (std::size_t b = 0; b < 4 && !finished; ++b) { // a few seconds at most
            for (int i = 0; i < count; i += 2)
                ::send(sockets[i], &head[b], 1, MSG_NOSIGNAL);
            ++rounds;
            // Each round waits about 1 s in 50 ms ticks, so setting finished ends the thread
            // quickly.
            for (int tick = 0; tick < 20 && !finished; ++tick)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // After two rounds, every slow connection has been held for about a second before the real
    // request is made.
    while (rounds < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // A generous timeout: a server whose threads the others hold answers late or never.
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10);
    client.set_read_timeout(10);
    auto response = client.Get("/index.html");
    const bool answered = response && response->status == 200 && response->body == "tour";

    // Every stalled and idle connection is still open: none was dropped to make room.
    int open = 0;
    for (int fd : sockets) {
        char byte;
        // A non-blocking recv failing with EAGAIN means the connection is open and nothing was
        // sent on it. A return of 0 would mean it was closed, and data would mean the server
        // answered it.
        if (::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            ++open;
    }
    // finished stops the dripper before the sockets it writes to are closed.
    finished = true;
    dripper.join();
    for (int fd : sockets)
        ::close(fd);
    EXPECT_TRUE(answered);
    EXPECT_EQ(open, count);
}

namespace {

// Clients that hold a connection without finishing with it, as a slow or
// hostile program on this machine would.
enum class Holder {
    // Held in the middle of a request body that never arrives.
    slowBody,    // sent a request head and only a byte of its body
    // Held in the middle of an answer the client never reads.
    unreadAnswer // asked for a large file and stopped reading the answer
};

// The project of the holder tests: a page and a video much larger than what
// the system buffers for one connection (a sparse file: no disk used).
void writeHolderProject(const fs::path& dir)
{
    test::writeText(dir / "index.html", "tour");
    fs::create_directories(dir / "videos");
    { std::ofstream(dir / "videos" / "big.mp4"); }
    // The file is created empty and then extended to 64 MiB, so its content is all zero bytes.
    fs::resize_file(dir / "videos" / "big.mp4", 64u * 1024 * 1024);
}

// Opens a connection and brings it to the state `holder` holds it in; -1 when
// the server did not get it there.
int openHolder(int port, Holder holder)
{
    // Like connectTo, but with socket options set before connecting.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A small receive buffer: an unread answer fills it soon.
    const int small = 16 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    // A generous bound, so that a server that never answers fails the test instead of hanging it.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    // The POST claims a 100000-byte body and asks for 100-continue, so the server must say it is
    // ready before the body comes. The GET asks for the 64 MiB video.
    const std::string head =
        holder == Holder::slowBody
            ? "POST /index.html HTTP/1.1\r\n" + hostLine(port) +
                  "Content-Length: 100000\r\nExpect: 100-continue\r\n\r\n"
            : "GET /videos/big.mp4 HTTP/1.1\r\n" + hostLine(port) + "\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    // The server's first bytes tell that it has the request: "100 Continue"
    // once it waits for the body, the start of the answer once it sends it.
    // The interim answer is read whole, the final one only in part.
    const std::string expected = holder == Holder::slowBody ? "HTTP/1.1 100 Continue\r\n\r\n" : "HTTP/1.1 200 ";
    std::string first;
    char buffer[64];
    while (first.size() < expected.size()) {
        // Only the bytes still missing are requested, so no more of the video answer than the
        // status-line prefix is consumed. Both expected strings fit in the 64-byte buffer.
        const ssize_t n = ::recv(fd, buffer, expected.size() - first.size(), 0);
        if (n <= 0)
            break;
        first.append(buffer, std::size_t(n));
    }
    // A timeout, a close or any other first answer means the connection is not in the wanted
    // state.
    if (first != expected) {
        ::close(fd);
        return -1;
    }
    // One body byte puts the server in the middle of reading the body.
    if (holder == Holder::slowBody)
        ::send(fd, "x", 1, MSG_NOSIGNAL);
    return fd;
}

} // namespace

TEST(LocalWebServer, SlowBodiesAndUnreadAnswersDoNotLockOthersOut)
{
    // A full server: every place is taken by a connection its client holds.
    // The deadlines are far off, so only making room lets others in.
    constexpr int places = 16;
    for (const Holder holder : {Holder::slowBody, Holder::unreadAnswer}) {
        SCOPED_TRACE(holder == Holder::slowBody ? "slow bodies" : "unread answers");
        TempDir dir;
        writeHolderProject(dir.path());
        LocalWebServerService server;
        WebServerStartOptions options;
        // The connection limit is set to the number of held connections, and both deadlines are
        // two minutes, so no holder times out during the test.
        options.limits.maxConnections = places;
        options.limits.bodyTimeoutMs = 120'000;
        options.limits.stallTimeoutMs = 120'000;
        server.start(dir.path(), options);
        const int port = portOf(*server.baseUrl());

        std::vector<int> held;
        // All places are taken before any other client comes.
        for (int i = 0; i < places; ++i) {
            const int fd = openHolder(port, holder);
            ASSERT_GE(fd, 0) << "connection " << i;
            held.push_back(fd);
        }

        // Others are still answered, one after the other, each taking a place.
        int answered = 0;
        // Five more clients must each be answered within 10 s, so the server must give up a held
        // connection for each one.
        for (int i = 0; i < 5; ++i) {
            httplib::Client client("127.0.0.1", port);
            client.set_connection_timeout(10);
            client.set_read_timeout(10);
            const auto response = client.Get("/index.html");
            if (response && response->status == 200 && response->body == "tour")
                ++answered;
        }
        // The held sockets are closed before the result is checked, so a failure leaves no open
        // connections behind.
        for (int fd : held)
            ::close(fd);
        EXPECT_EQ(answered, 5);
    }
}

TEST(LocalWebServer, SlowBodiesAndUnreadAnswersAreDroppedAtTheirDeadlines)
{
    for (const Holder holder : {Holder::slowBody, Holder::unreadAnswer}) {
        SCOPED_TRACE(holder == Holder::slowBody ? "slow body" : "unread answer");
        TempDir dir;
        writeHolderProject(dir.path());
        LocalWebServerService server;
        WebServerStartOptions options;
        // The deadline of the case is short, the other one far off.
        options.limits.bodyTimeoutMs = holder == Holder::slowBody ? 300 : 120'000;
        options.limits.stallTimeoutMs = holder == Holder::slowBody ? 120'000 : 300;
        server.start(dir.path(), options);
        const int port = portOf(*server.baseUrl());

        const int fd = openHolder(port, holder);
        ASSERT_GE(fd, 0);
        bool dropped = false;
        if (holder == Holder::slowBody) {
            // A byte of the body every 50 ms: always some progress, never the end.
            for (int i = 0; i < 400 && !dropped; ++i) {
                pollfd watched{fd, POLLIN, 0};
                if (::poll(&watched, 1, 50) > 0) {
                    char byte;
                    // Readable with recv returning 0 or an error means the server closed the
                    // connection. Data means the server answered instead, which counts as not
                    // dropped.
                    dropped = ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
                    if (!dropped)
                        break; // an answer instead of the end: not what a body still coming gets
                } else {
                    ::send(fd, "x", 1, MSG_NOSIGNAL);
                }
            }
        } else {
            // Nothing more is read: the server's end breaks off (the socket reports
            // the reset) instead of waiting for ever for the client to read.
            pollfd watched{fd, 0, 0};
            // Even with no events requested, poll reports POLLERR and POLLHUP. Either one within
            // 20 s shows that the server broke the connection off.
            dropped = ::poll(&watched, 1, 20'000) > 0 && (watched.revents & (POLLERR | POLLHUP)) != 0;
        }
        ::close(fd);
        EXPECT_TRUE(dropped);

        // The server goes on.
        httplib::Client client("127.0.0.1", port);
        // A new client is served normally after the drop.
        const auto response = client.Get("/index.html");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, "tour");
    }
}
