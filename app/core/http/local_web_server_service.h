#pragma once
#include "core/http/loopback_http_server.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kivra {

struct WebServerStartOptions {
    // Refuse to start when the folder has no index.html (the tour preview);
    // the 3D scene editor serves media only and switches this off.
    bool requireIndex = true;
    // 0: the system picks a free port (the app always does this).
    std::uint16_t port = 0;
    // Origins of the app's own pages that load from this server across origins
    // (the 3D scene editor page); only they get Access-Control-Allow-Origin.
    std::vector<std::string> allowedOrigins = {};
    // How many clients, and how slow ones, the server bears before it closes
    // connections (the defaults suit the app; tests shorten the deadlines).
    http::ServerLimits limits = {};
};

// Serves one project folder over HTTP on 127.0.0.1, so that a web view can load
// the built tour (or project media) with ordinary relative URLs. Static files
// only: no listings, no uploads. Each owning page keeps its own instance; an
// instance runs at most one server at a time.
//
// Only this machine's own pages are answered: a request must name the server
// itself in its Host ("127.0.0.1:PORT" or "localhost:PORT"), other web pages
// may not read answers across origins, and nothing outside the folder is
// served, through links neither. Slow or idle clients hold no thread.
//
// Requests are answered on the server's own threads. start, stop and baseUrl
// may be called from any thread; start and stop never overlap.
class LocalWebServerService {
  public:
    using StartOptions = WebServerStartOptions;

    LocalWebServerService();
    ~LocalWebServerService(); // stops the server
    LocalWebServerService(const LocalWebServerService&) = delete;
    LocalWebServerService& operator=(const LocalWebServerService&) = delete;

    // Stops any running server of this instance, then serves `root`. Returns the
    // address of the served index.html ("http://127.0.0.1:<port>/index.html").
    // Throws kivra::Error when index.html is required and missing, or when the
    // port cannot be bound; the instance then stays stopped.
    std::string start(const std::filesystem::path& root, StartOptions options = {});

    // Closes the running server, if any, dropping open connections, and returns
    // once it is closed. Safe to call when nothing runs.
    void stop();

    // "http://127.0.0.1:<port>/" while a server runs; nothing otherwise.
    std::optional<std::string> baseUrl() const;

  private:
    struct Running;

    void stopLocked();

    std::mutex m_lifecycle; // serialises start and stop
    mutable std::mutex m_state;
    std::unique_ptr<Running> m_running; // guarded by m_state
};

} // namespace kivra
