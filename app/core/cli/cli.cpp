/*
 * Decides what the arguments ask for. --version and --help print and exit, a first argument
 * matching a name in commands() runs that command with the remaining arguments, and anything else
 * is read as the window's arguments. launch returns a Launch that carries either an exit code or,
 * when the window should open, an optional project folder. Any exception a command throws becomes
 * a message on standard error and exit code 1, while misused window arguments print the help and
 * give 2.
 */
#include "core/cli/cli.h"

#include "core/cli/commands.h"
#include "core/util/error.h"

#include <array>
#include <iostream>
#include <new>
#include <string_view>

namespace kivra::cli {
namespace {

// One option of the window toolkit; takesValue tells whether a value follows, either after "=" or
// as the next argument.
struct ToolkitOption {
    std::string_view name; // without its leading dash
    bool takesValue;
};

// The options Qt's application objects and its X11 platform take from the
// command line; they may come with one dash or two, and a value either as the
// next argument or after "=".
constexpr std::array kToolkitOptions{
    ToolkitOption{"platform", true},   ToolkitOption{"platformpluginpath", true},
    ToolkitOption{"platformtheme", true}, ToolkitOption{"plugin", true},
    ToolkitOption{"qwindowgeometry", true}, ToolkitOption{"qwindowtitle", true},
    ToolkitOption{"qwindowicon", true}, ToolkitOption{"geometry", true},
    ToolkitOption{"title", true},      ToolkitOption{"icon", true},
    ToolkitOption{"display", true},    ToolkitOption{"name", true},
    ToolkitOption{"session", true},    ToolkitOption{"style", true},
    ToolkitOption{"stylesheet", true}, ToolkitOption{"qmljsdebugger", true},
    ToolkitOption{"reverse", false},   ToolkitOption{"widgetcount", false},
    ToolkitOption{"testability", false}, ToolkitOption{"sync", false},
    ToolkitOption{"nograb", false},    ToolkitOption{"dograb", false},
};

// Searches the fixed table in order and returns nullptr for a name that is not in it.
const ToolkitOption* toolkitOption(std::string_view name)
{
    for (const auto& option : kToolkitOptions) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

Launch exitWith(int code)
{
    // An exit code and no project: the process ends instead of opening the window.
    return Launch{.exitCode = code, .project = std::nullopt};
}

Launch refuse(const std::string& message)
{
    // The help follows the message so the valid forms are shown; exit code 2 marks misuse.
    std::cerr << "kivra: " << message << "\n\n" << helpText();
    return exitWith(2);
}

bool isDirectory(const std::string& arg)
{
    std::error_code ec;
    // With the error_code overload, a missing or unreadable path counts as not a folder instead of
    // throwing.
    return std::filesystem::is_directory(std::filesystem::path(arg), ec);
}

std::filesystem::path absoluteFolder(const std::string& arg)
{
    std::error_code ec;
    auto path = std::filesystem::absolute(std::filesystem::path(arg), ec);
    if (ec)
        path = std::filesystem::path(arg);
    // lexically_normal turns "/a/./b/../c/" into "/a/c/"; the step below then drops the trailing
    // separator, but not from the root itself.
    path = path.lexically_normal();
    // "/a/b/" and "/a/b" name the same project.
    if (path.filename().empty() && path.has_parent_path() && path != path.root_path())
        path = path.parent_path();
    return path;
}

// The window: toolkit options pass through, at most one project folder.
Launch windowLaunch(const std::vector<std::string>& args)
{
    Launch launch;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is not taken as an option; it falls through to the folder checks.
        if (arg.size() > 1 && arg.front() == '-') {
            std::string_view name(arg);
            // One dash and two name the same option; for "--style=fusion" the name becomes
            // "style=fusion", and only the part before "=" is looked up.
            name.remove_prefix(name.rfind("--", 0) == 0 ? 2 : 1);
            const auto equals = name.find('=');
            const bool inlineValue = equals != std::string_view::npos;
            const ToolkitOption* option = toolkitOption(name.substr(0, equals));
            // Refuses an unknown option, and a value given to an option that takes none, such as
            // "-reverse=1".
            if (!option || (inlineValue && !option->takesValue))
                return refuse("unknown option \"" + arg + "\"");
            if (option->takesValue && !inlineValue) {
                if (i + 1 >= args.size())
                    return refuse("the option \"" + arg + "\" needs a value");
                // Skips the value so that, e.g., "-style fusion" does not take "fusion" for a
                // project folder.
                ++i;
            }
            continue;
        }
        if (launch.project)
            return refuse("only one project folder can be opened, found another: \"" + arg + "\"");
        if (!isDirectory(arg)) {
            // A first argument that is neither a command nor a folder is reported as an unknown
            // command; later ones are reported as not being a folder.
            if (i == 0)
                return refuse("unknown command \"" + arg + "\"");
            return refuse("\"" + arg + "\" is not a folder");
        }
        // Stored in absolute, normal form without a trailing separator, so "/a/b/" and "/a/b" open
        // the same project.
        launch.project = absoluteFolder(arg);
    }
    return launch;
}

} // namespace

std::string helpText()
{
    std::string text = "Usage: kivra [command] [arguments]\n"
                       "       kivra [project-folder]\n"
                       "\n"
                       "Without a command, the Kivra window opens, on the project in project-folder\n"
                       "when one is given. The window toolkit's options (-platform, -style, ...)\n"
                       "are passed on to it.\n"
                       "\n"
                       "Commands:\n";
    for (const auto& command : commands()) {
        std::string head = "  " + command.usage;
        // Pads the usage to 40 columns so the summaries line up; a longer usage gets two spaces
        // and its summary follows on the same line.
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

Launch launch(const std::vector<std::string>& args)
{
    // With no arguments both fields stay empty, so the window opens with no project.
    if (args.empty())
        return {};
    const std::string& first = args.front();
    if (first == "--version" || first == "-v") {
        std::cout << "kivra " << KIVRA_VERSION << "\n";
        return exitWith(0);
    }
    if (first == "--help" || first == "-h" || first == "help") {
        std::cout << helpText();
        return exitWith(0);
    }
    // Command names are matched before folders, so an argument equal to a command name always runs
    // that command, even when a folder of that name exists.
    for (const auto& command : commands()) {
        if (command.name == first) {
            std::vector<std::string> rest(args.begin() + 1, args.end());
            try {
                return exitWith(command.run(rest));
            } catch (const Error& e) {
                std::cerr << "kivra " << command.name << ": " << e.what() << "\n";
                return exitWith(1);
            } catch (const std::bad_alloc&) {
                std::cerr << "kivra " << command.name << ": not enough memory\n";
                return exitWith(1);
            } catch (const std::exception& e) {
                // Whatever slipped past the core's own errors still ends in a
                // message and an exit code, never an abort.
                std::cerr << "kivra " << command.name << ": " << e.what() << "\n";
                return exitWith(1);
            } catch (...) {
                std::cerr << "kivra " << command.name << ": an unexpected error stopped the command\n";
                return exitWith(1);
            }
        }
    }
    // Not a command: the arguments are checked as toolkit options and at most one project folder.
    return windowLaunch(args);
}

std::optional<int> run(const std::vector<std::string>& args)
{
    // Only the exit code is kept; an empty result means the window should start.
    return launch(args).exitCode;
}

} // namespace kivra::cli
