/*
 * Runs the serve command. It parses one folder and an optional --port, starts a
 * LocalWebServerService on that folder and prints its base URL. The main thread then checks a flag
 * every 50 ms until SIGINT or SIGTERM sets it, and then stops the server. The signal handler only
 * stores into the atomic flag; all other work stays on the main thread.
 */
#include "core/cli/serve_command.h"

#include "core/http/local_web_server_service.h"
#include "core/util/error.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <thread>

namespace kivra::cli {

namespace {

// Set by onInterrupt and read by the wait loop; atomic so that the handler's write is seen by the
// loop.
std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int)
{
    interrupted = true;
}

constexpr const char* usage = "Usage: kivra serve <project-folder> [--port N]\n";

} // namespace

int runServe(const std::vector<std::string>& args)
{
    std::string folder;
    // Port 0, the default, lets the server pick a free port.
    int port = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--port") {
            if (i + 1 >= args.size()) {
                std::cerr << "kivra serve: --port needs a number\n" << usage;
                return 2;
            }
            const std::string& value = args[++i];
            // At most five digits keeps stoi from overflowing before the 65535 check, e.g. "70000"
            // passes the digit tests and is refused by the range test.
            if (value.empty() || value.size() > 5 ||
                value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) > 65535) {
                std::cerr << "kivra serve: \"" << value << "\" is not a port number (0 to 65535)\n";
                return 2;
            }
            port = std::stoi(value);
        } else if (!arg.empty() && arg.front() == '-') {
            std::cerr << "kivra serve: unknown option \"" << arg << "\"\n" << usage;
            return 2;
        } else if (folder.empty()) {
            folder = arg;
        } else {
            std::cerr << "kivra serve: only one project folder can be served\n" << usage;
            return 2;
        }
    }
    if (folder.empty()) {
        std::cerr << usage;
        return 2;
    }

    std::error_code error;
    const auto root = std::filesystem::absolute(folder, error);
    // Thrown as an Error so that launch prints it with the command name and gives exit code 1.
    if (error || !std::filesystem::is_directory(root, error))
        throw Error(folder + ": no such folder");

    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);

    LocalWebServerService server;
    // requireIndex is off, so a folder without index.html is still served; the note below says so.
    server.start(root, {.requireIndex = false, .port = static_cast<std::uint16_t>(port)});
    // std::endl flushes, so a process reading the output gets the URL as soon as the server runs.
    std::cout << server.baseUrl().value_or("") << std::endl;
    if (!std::filesystem::is_regular_file(root / "index.html", error))
        std::cerr << "Note: " << root.string() << " has no index.html\n";
    std::cerr << "Serving " << root.string() << " on 127.0.0.1. Press Ctrl+C to stop.\n";

    // Polls every 50 ms, because the signal handler does nothing but set the flag.
    while (!interrupted)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    server.stop();
    std::cerr << "Stopped.\n";
    return 0;
}

} // namespace kivra::cli
