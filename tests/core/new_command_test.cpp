/*
 * Runs the command line's "new" command in-process and checks its exit code, standard output,
 * standard error and the project files it creates. A refused name exits with 1, while a missing
 * argument exits with 2.
 */
#include "core/cli/cli.h"

#include "core/cli_run.h"
#include "core/temp_dir.h"

#include <gtest/gtest.h>

using namespace kivra::test;
namespace fs = std::filesystem;

TEST(NewCommand, CreatesAProjectAndPrintsItsFolder)
{
    TempDir dir;
    // The name " Villa.. " becomes "Villa": the surrounding spaces and the trailing dots are
    // dropped from the folder name.
    const CliRun run = runCli({"new", dir.path().string(), " Villa.. "});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, (dir / "Villa").string() + "\n");
    EXPECT_TRUE(fs::is_regular_file(dir / "Villa/KVRProject.kvr"));
    EXPECT_TRUE(fs::is_regular_file(dir / "Villa/panoramas/testpanorama.jpg"));
}

TEST(NewCommand, RefusalsGoToStandardErrorWithExitCodeOne)
{
    TempDir dir;
    fs::create_directories(dir / "Taken");
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"..", 1, "Invalid project name.\n"},
        {"Taken", 1, "Folder \"Taken\" already exists at that location.\n"},
    };
    for (const auto& [name, code, err] : cases) {
        const CliRun run = runCli({"new", dir.path().string(), name});
        EXPECT_EQ(run.code, code) << name;
        EXPECT_EQ(run.err, err) << name;
        EXPECT_EQ(run.out, "") << name;
    }
    // The project name is left out.
    EXPECT_EQ(runCli({"new", dir.path().string()}).code, 2);
}
