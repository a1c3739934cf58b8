// The helper the daemon tests stand on: a refused start is never taken for a ready daemon and its
// message names the output file, a restart on the same folder keeps the earlier output, stopping
// falls back to SIGKILL, and a child's two output streams share one file without overwriting.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/VarndProcess.h"

namespace varn::testing {
namespace {

namespace fs = std::filesystem;

TEST(VarndProcessHelper, ARefusedStartIsNeverReadyAndSaysWhere) {
    struct Case {
        std::vector<std::string> flags;
        int exitCode;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--rooms-prot", "1"}, 2, "unknown flag --rooms-prot"},
        {{"--max-ccu", "many"}, 2, "whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags[0]);
        TempFolder dir("varnd-helper");
        // A killed daemon's leftover must not pass for this one's readiness.
        std::ofstream(dir.path() / "ports.json") << R"({"rooms":1,"http":2})";
        VarndProcess varnd(dir.path(), c.flags);
        EXPECT_FALSE(varnd.ready());
        EXPECT_EQ(varnd.pid(), -1);
        EXPECT_EQ(varnd.exitCode(), c.exitCode);
        EXPECT_EQ(varnd.port("rooms"), 0);
        const std::string failure = varnd.failure();
        EXPECT_NE(failure.find("exit code " + std::to_string(c.exitCode)), std::string::npos) << failure;
        EXPECT_NE(failure.find(varnd.outputFile().string()), std::string::npos) << failure;
        EXPECT_NE(failure.find(c.says), std::string::npos) << failure;
    }
}

TEST(VarndProcessHelper, ARestartOnTheSameFolderKeepsTheEarlierOutput) {
    TempFolder dir("varnd-helper");
    {
        VarndProcess first(dir.path(), {"--rooms-prot", "1"});
        EXPECT_NE(first.output().find("--rooms-prot"), std::string::npos) << first.failure();
    }
    VarndProcess ready(dir.path(), {"--no-rooms", "--http-port", "0"});
    ASSERT_TRUE(ready.ready()) << ready.failure();
    EXPECT_GT(ready.port("http"), 0);
    EXPECT_EQ(ready.output().find("--rooms-prot"), std::string::npos) << "this run's output only";
    EXPECT_EQ(ready.Stop(SIGTERM), 0);
    EXPECT_EQ(ready.pid(), -1);
    VarndProcess third(dir.path(), {"--max-ccu", "many"});
    EXPECT_NE(third.output().find("whole number"), std::string::npos) << third.failure();
    const std::string all = ReadTextFile(third.outputFile());
    EXPECT_NE(all.find("--rooms-prot"), std::string::npos) << all;
    EXPECT_NE(all.find("whole number"), std::string::npos) << all;
}

TEST(VarndProcessHelper, StopFallsBackToSigkill) {
    TempFolder dir("varnd-helper");
    struct Case {
        const char* script;
        int exitCode;
    };
    const Case cases[] = {
        {"echo ready; exec sleep 30", 128 + SIGTERM},
        // An ignored signal stays ignored over exec.
        {"trap '' TERM; echo ready; exec sleep 30", 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        ChildProcess child({"/bin/sh", "-c", c.script}, dir.path() / "out");
        ASSERT_GT(child.pid(), 0) << child.startError();
        // The signal goes only once the shell has set its trap.
        for (int i = 0; i < 1000 && ReadTextFile(dir.path() / "out").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(ReadTextFile(dir.path() / "out"), "ready\n") << c.script;
        EXPECT_FALSE(child.Exited());
        EXPECT_EQ(child.Stop(SIGTERM, std::chrono::milliseconds(200)), c.exitCode) << c.script;
        EXPECT_EQ(child.pid(), -1);
    }
}

TEST(VarndProcessHelper, RunsToTheEndWithBothStreamsInOneFile) {
    TempFolder dir("varnd-helper");
    const auto run = RunToExit(
        {"/bin/sh", "-c", "echo first-out; echo the-error >&2; echo second-out; exit 3"}, dir.path() / "out");
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.output, "first-out\nthe-error\nsecond-out\n");

    const auto missing = RunToExit({(dir.path() / "no-such-program").string()}, dir.path() / "out");
    EXPECT_NE(missing.code, 0);
    EXPECT_NE(missing.output.find("no-such-program"), std::string::npos) << missing.output;
}

}  // namespace
}  // namespace varn::testing
