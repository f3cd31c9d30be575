#include "core/cli/cli.h"

#include "core/cli/commands.h"
#include "core/util/error.h"

#include <iostream>
#include <new>

namespace kivra::cli {

std::string helpText()
{
    std::string text = "Usage: kivra [command] [arguments]\n"
                       "\n"
                       "Without a command, the Kivra window opens.\n"
                       "\n"
                       "Commands:\n";
    for (const auto& command : commands()) {
        std::string head = "  " + command.usage;
        if (head.size() < 40)
            head.resize(40, ' ');
        else
            head += "  ";
        text += head + command.summary + "\n";
    }
    text += "  --version                             print the version\n"
            "  --help                                show this help\n";
    return text;
}

std::optional<int> run(const std::vector<std::string>& args)
{
    if (args.empty())
        return std::nullopt;
    const std::string& first = args.front();
    if (first == "--version" || first == "-v") {
        std::cout << "kivra " << KIVRA_VERSION << "\n";
        return 0;
    }
    if (first == "--help" || first == "-h" || first == "help") {
        std::cout << helpText();
        return 0;
    }
    // Toolkit options (-platform, -style, …) belong to the GUI.
    if (!first.empty() && first.front() == '-' && first.rfind("--", 0) != 0)
        return std::nullopt;
    for (const auto& command : commands()) {
        if (command.name == first) {
            std::vector<std::string> rest(args.begin() + 1, args.end());
            try {
                return command.run(rest);
            } catch (const Error& e) {
                std::cerr << "kivra " << command.name << ": " << e.what() << "\n";
                return 1;
            } catch (const std::bad_alloc&) {
                std::cerr << "kivra " << command.name << ": not enough memory\n";
                return 1;
            } catch (const std::exception& e) {
                // Whatever slipped past the core's own errors still ends in a
                // message and an exit code, never an abort.
                std::cerr << "kivra " << command.name << ": " << e.what() << "\n";
                return 1;
            } catch (...) {
                std::cerr << "kivra " << command.name << ": an unexpected error stopped the command\n";
                return 1;
            }
        }
    }
    std::cerr << "kivra: unknown command \"" << first << "\"\n\n" << helpText();
    return 2;
}

} // namespace kivra::cli
