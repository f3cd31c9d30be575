// The command line's choice between a command, the window, and the window on a
// project folder; the window toolkit's options pass through.
#include "core/cli/cli.h"

#include "core/temp_dir.h"

#include <gtest/gtest.h>

using namespace kivra::test;
namespace fs = std::filesystem;

namespace {

// What launch decided, together with everything it printed to stdout and to stderr.
struct Outcome {
    kivra::cli::Launch launch;
    std::string out;
    std::string err;
};

// Captures both streams around one launch call and returns its result with the captured text.
Outcome launchWith(const std::vector<std::string>& args)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome outcome{kivra::cli::launch(args), "", ""};
    outcome.out = testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    return outcome;
}

// Runs from `folder` and goes back afterwards.
class InFolder {
  public:
    // Keeps the current folder before switching, so the destructor switches back even when a
    // failed assertion ends the test early.
    explicit InFolder(const fs::path& folder) : m_old(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(m_old); }

  private:
    fs::path m_old;
};

} // namespace

TEST(CommandLine, OpensTheWindowOnAProjectFolderWithToolkitOptionsAnywhere)
{
    TempDir dir;
    const fs::path project = dir / "Villa";
    fs::create_directories(project / "panoramas");
    // From here relative arguments such as Villa resolve against dir.
    InFolder here(dir.path());
    // Each case pairs the arguments with the folder launch should pick, or nullopt for the window
    // alone; a trailing slash, a bare name and a path through .. all give the same project path,
    // and toolkit options and their values may stand before or after it.
    const std::vector<std::pair<std::vector<std::string>, std::optional<fs::path>>> cases = {
        {{}, std::nullopt},
        {{project.string()}, project},
        {{project.string() + "/"}, project},
        {{"Villa"}, project},
        {{"./Villa/panoramas/.."}, project},
        {{"-platform", "offscreen"}, std::nullopt},
        {{"-platform", "offscreen", project.string()}, project},
        {{project.string(), "--style", "fusion", "-reverse"}, project},
        {{"-style=fusion", "-stylesheet", "my.qss", "Villa", "-widgetcount"}, project},
        {{"--qwindowgeometry", "900x600+0+0", "-qwindowtitle", "Tours", "Villa"}, project},
        // A value that looks like a folder is still the option's value.
        {{"-session", "Villa"}, std::nullopt},
    };
    for (const auto& [args, expected] : cases) {
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        const Outcome run = launchWith(args);
        // No exit code means the program goes on to open the window.
        EXPECT_EQ(run.launch.exitCode, std::nullopt) << shown << run.err;
        EXPECT_EQ(run.launch.project, expected) << shown;
        // A successful launch prints nothing.
        EXPECT_EQ(run.out + run.err, "") << shown;
    }
}

TEST(CommandLine, UnknownOptionsAndArgumentsPrintTheHelpWithExitCodeTwo)
{
    TempDir dir;
    fs::create_directories(dir / "Villa");
    fs::create_directories(dir / "Barn");
    writeText(dir / "notes.txt", "not a folder");
    InFolder here(dir.path());
    // Each case pairs the arguments with the first line of stderr; that line is followed by the
    // help text.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--frobnicate"}, "kivra: unknown option \"--frobnicate\"\n"},
        {{"-x", "Villa"}, "kivra: unknown option \"-x\"\n"},
        {{"Villa", "--port", "8080"}, "kivra: unknown option \"--port\"\n"},
        {{"-reverse=1"}, "kivra: unknown option \"-reverse=1\"\n"},
        {{"Villa", "-platform"}, "kivra: the option \"-platform\" needs a value\n"},
        {{"publish", "Villa"}, "kivra: unknown command \"publish\"\n"},
        {{"Nowhere"}, "kivra: unknown command \"Nowhere\"\n"},
        {{"notes.txt"}, "kivra: unknown command \"notes.txt\"\n"},
        {{"-reverse", "Nowhere"}, "kivra: \"Nowhere\" is not a folder\n"},
        {{"Villa", "Barn"}, "kivra: only one project folder can be opened, found another: \"Barn\"\n"},
    };
    // Every rejected launch exits with 2, picks no project and prints only to stderr.
    for (const auto& [args, firstLine] : cases) {
        const Outcome run = launchWith(args);
        EXPECT_EQ(run.launch.exitCode, 2) << firstLine;
        EXPECT_EQ(run.launch.project, std::nullopt) << firstLine;
        EXPECT_EQ(run.out, "") << firstLine;
        EXPECT_EQ(run.err, firstLine + "\n" + kivra::cli::helpText());
    }
}

TEST(CommandLine, CommandsAndHelpComeFirst)
{
    TempDir dir;
    // A folder named like a command does not hide the command.
    fs::create_directories(dir / "build");
    InFolder here(dir.path());
    const Outcome help = launchWith({"--help"});
    EXPECT_EQ(help.launch.exitCode, 0);
    EXPECT_EQ(help.out, kivra::cli::helpText());
    EXPECT_NE(help.out.find("kivra [project-folder]"), std::string::npos);
    const Outcome version = launchWith({"--version"});
    EXPECT_EQ(version.launch.exitCode, 0);
    EXPECT_EQ(version.out.rfind("kivra ", 0), 0u);
    // The first build is taken as the command and the second as its folder; that empty folder has
    // no page, so the command fails with 1 and opens no project.
    const Outcome build = launchWith({"build", "build"});
    EXPECT_EQ(build.launch.exitCode, 1);
    EXPECT_EQ(build.launch.project, std::nullopt);
    // run gives an exit code for a command and nullopt when the window should open; stdout is
    // captured only to keep the version text out of the test output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(kivra::cli::run({"--version"}), 0);
    EXPECT_EQ(kivra::cli::run({"-platform", "offscreen"}), std::nullopt);
    testing::internal::GetCapturedStdout();
}
