#include "core/services/local_web_server_service.h"
#include "core/util/error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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
    while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

std::string rawGet(int port, const std::string& target)
{
    return rawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

class LocalWebServerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        root = dir / "project";
        test::writeText(root / "index.html", "<html>tour</html>");
        test::writeText(root / "panoramas" / "Hall One.JPG", "jpeg bytes");
        test::writeText(root / "images" / "a.png", "png bytes");
        test::writeText(root / "a+b.txt", "plus");
        test::writeText(root / "\xC3\xA9t\xC3\xA9.txt", "summer");
        test::writeText(root / "%2e%2e" / "name.txt", "a folder literally named %2e%2e");
        test::writeText(root / "empty.bin", "");
        test::writeText(root / "data.bin", pattern(1000));
        // Outside the served folder.
        test::writeText(dir / "KVRProject.kvr", "secret project file");
        test::writeText(dir / "secret.txt", "secret");
        test::writeText(dir / "project-secret" / "x.txt", "secret sibling");

        url = server.start(root);
        port = portOf(*server.baseUrl());
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_url_encode(false); // targets go out exactly as written
    }

    httplib::Result get(const std::string& target, httplib::Headers headers = {})
    {
        return client->Get(target, headers);
    }

    static void expectCommonHeaders(const httplib::Response& response)
    {
        EXPECT_EQ(response.get_header_value("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(response.get_header_value("Cache-Control"), "no-cache");
    }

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto response = get(c.target);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, c.body);
        EXPECT_EQ(response->get_header_value("Content-Type"), c.contentType);
        EXPECT_EQ(response->get_header_value("Content-Length"), std::to_string(c.body.size()));
        EXPECT_EQ(response->get_header_value("Accept-Ranges"), "bytes");
        expectCommonHeaders(*response);
    }
}

TEST_F(LocalWebServerTest, AnEmptyPathServesTheIndex)
{
    // An absolute request target without a path.
    const std::string answer = rawGet(port, "http://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("<html>tour</html>"), std::string::npos);
}

TEST_F(LocalWebServerTest, ContentTypeFollowsTheExtension)
{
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
        test::writeText(root / "types" / name, "x");
        auto response = get("/types/" + name);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->get_header_value("Content-Type"), type);
    }
}

TEST_F(LocalWebServerTest, MissingFilesAndFoldersAnswer404WithTheDecodedPath)
{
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

TEST_F(LocalWebServerTest, PathsLeavingTheProjectFolderAnswer403)
{
    const std::string absoluteSecret = (dir / "secret.txt").string();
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
        EXPECT_EQ(response->get_header_value("Content-Length"), "0");
        expectCommonHeaders(*response);
    }
}

TEST_F(LocalWebServerTest, MalformedEscapesAnswer500AndTheServerGoesOn)
{
    const std::vector<std::string> cases = {
        "/%", "/%4", "/%zz", "/images/a%G1.png", "/index.html%", "/%ff", "/%C3%28", "/%ED%A0%80",
    };
    for (const auto& target : cases) {
        SCOPED_TRACE(target);
        auto response = get(target);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 500);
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
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files regardless of their permissions";
    fs::permissions(root / "images" / "a.png", fs::perms::none);
    auto response = get("/images/a.png");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 500);
    expectCommonHeaders(*response);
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
        EXPECT_EQ(response->get_header_value("Content-Range"), c.contentRange);
        EXPECT_EQ(response->get_header_value("Content-Length"), std::to_string(c.length));
        EXPECT_EQ(response->get_header_value("Accept-Ranges"), "bytes");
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

TEST_F(LocalWebServerTest, UnreadableRangeHeadersAreRefusedWithTheCommonHeaders)
{
    // The HTTP library refuses these before the request reaches the file handler.
    for (const std::string range : {"items=0-5", "bytes=9-2", "bytes=a-b"}) {
        SCOPED_TRACE(range);
        auto response = get("/data.bin", {{"Range", range}});
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 416);
        EXPECT_EQ(response->body, "");
        expectCommonHeaders(*response);
    }
    EXPECT_EQ(get("/data.bin")->status, 200);
}

TEST_F(LocalWebServerTest, RangesOfMissingFilesStillAnswer404)
{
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
    EXPECT_EQ(response->get_header_value("Content-Length"), "0");
}

TEST_F(LocalWebServerTest, HeadGivesTheHeadersWithoutABody)
{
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
        rawExchange(port, "HEAD /index.html HTTP/1.1\r\nHost: x\r\n\r\n"
                          "GET /images/a.png HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(answer.find("<html>"), std::string::npos);
    EXPECT_NE(answer.find("\r\n\r\npng bytes"), std::string::npos) << answer;
}

TEST_F(LocalWebServerTest, EveryMethodIsAnsweredTheSameWay)
{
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
    EXPECT_TRUE(response->body == data);

    // A range across chunk boundaries.
    auto part = get("/videos/tour.mp4", {{"Range", "bytes=65000-200000"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_TRUE(part->body == data.substr(65000, 135001));
}

TEST_F(LocalWebServerTest, ServesManyConcurrentRequests)
{
    const std::string data = pattern(1000);
    test::writeText(root / "big.bin", pattern(300 * 1024));
    const std::string big = pattern(300 * 1024);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 24; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client own("127.0.0.1", port);
            own.set_url_encode(false);
            own.set_keep_alive(t % 2 == 0);
            for (int i = 0; i < 20; ++i) {
                const int kind = (t + i) % 4;
                bool ok = false;
                if (kind == 0) {
                    auto r = own.Get("/index.html");
                    ok = r && r->status == 200 && r->body == "<html>tour</html>";
                } else if (kind == 1) {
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
        EXPECT_EQ(std::string(e.what()), "index.html not found in:\n" + dir.path().string());
    }
    EXPECT_FALSE(server.baseUrl());

    server.start(dir.path(), {.requireIndex = false});
    ASSERT_TRUE(server.baseUrl());
    httplib::Client client("127.0.0.1", portOf(*server.baseUrl()));
    auto index = client.Get("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 404);
    EXPECT_EQ(index->body, "404 Not Found: /index.html");
    auto image = client.Get("/images/a.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->body, "png");

    // A folder named index.html is not an index.
    TempDir other;
    fs::create_directories(other / "index.html");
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
    server.stop(); // nothing runs: fine

    server.start(dir.path());
    const int first = portOf(*server.baseUrl());
    server.stop();
    EXPECT_FALSE(server.baseUrl());
    EXPECT_LT(connectTo(first), 0) << "the stopped server still accepts connections";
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
    picker.start(dir.path());
    const int port = portOf(*picker.baseUrl());
    picker.stop();

    LocalWebServerService server;
    server.start(dir.path(), {.port = static_cast<std::uint16_t>(port)});
    EXPECT_EQ(*server.baseUrl(), "http://127.0.0.1:" + std::to_string(port) + "/");

    // The port is ours alone: a second server cannot bind it.
    LocalWebServerService second;
    EXPECT_THROW(second.start(dir.path(), {.port = static_cast<std::uint16_t>(port)}), Error);
    EXPECT_FALSE(second.baseUrl());
    httplib::Client client("127.0.0.1", port);
    EXPECT_EQ(client.Get("/")->body, "fixed");
}

TEST(LocalWebServer, StopDropsIdleAndStalledConnections)
{
    TempDir dir;
    test::writeText(dir / "index.html", "tour");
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
    const std::string request = "GET /videos/big.mp4 HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(stalled, request.data(), request.size(), MSG_NOSIGNAL);
    char first[16];
    ASSERT_GT(::recv(stalled, first, sizeof(first), 0), 0);

    // Others are still served meanwhile.
    httplib::Client other("127.0.0.1", port);
    EXPECT_EQ(other.Get("/")->body, "tour");

    server.stop(); // returns instead of waiting for the clients
    EXPECT_FALSE(server.baseUrl());

    // The stalled connection was closed by the server.
    char buffer[65536];
    ssize_t n;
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
        httplib::Client idle("127.0.0.1", port);
        idle.set_keep_alive(true);
        ASSERT_EQ(idle.Get("/")->status, 200);
    }
    EXPECT_LT(connectTo(port), 0);
}
