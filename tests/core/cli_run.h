#pragma once
// Runs the command line in this process and keeps what it printed.
#include "core/cli/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivra::test {

struct CliRun {
    int code;
    std::string out;
    std::string err;
};

inline CliRun runCli(const std::vector<std::string>& args)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto code = kivra::cli::run(args);
    CliRun run{code.value_or(-1), testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return run;
}

} // namespace kivra::test
