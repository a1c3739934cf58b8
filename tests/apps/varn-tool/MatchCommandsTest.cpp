// varn-tool badwords and roomcode run as a process, as an operator would use them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "src/match/RoomCode.h"

namespace {

struct ToolOutput {
    int exitCode = -1;
    std::string output;  // stdout, then stderr
};

// Arguments are passed single-quoted to the shell; the texts below contain no single quote.
ToolOutput Tool(const std::string& args) {
    const std::string command = std::string(VARN_TOOL_PATH) + " " + args + " 2>&1";
    ToolOutput run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ToolBadWords, PrintsWhetherAWordIsListedAndTheStarredText) {
    const std::pair<std::string, std::string> cases[] = {
        {"'you dumb ass!'", "{\"contains\":true,\"cleaned\":\"you dumb ***!\"}\n"},
        {"'Hello'", "{\"contains\":false,\"cleaned\":\"Hello\"}\n"},
        {"'say \"crap\" \\ now'", "{\"contains\":true,\"cleaned\":\"say \\\"****\\\" \\\\ now\"}\n"},
        {"\"$(printf 'tab\\there')\"", "{\"contains\":false,\"cleaned\":\"tab\\there\"}\n"},
    };
    for (const auto& [args, expected] : cases) {
        const ToolOutput run = Tool("badwords " + args);
        EXPECT_EQ(run.exitCode, 0) << args;
        EXPECT_EQ(run.output, expected) << args;
    }
}

TEST(ToolBadWords, EmptyOrMissingTextIsAnErrorWithAMessage) {
    const ToolOutput empty = Tool("badwords ''");
    EXPECT_NE(empty.exitCode, 0);
    EXPECT_NE(empty.output.find("Text is required"), std::string::npos) << empty.output;
    const ToolOutput missing = Tool("badwords");
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.output.find("one argument"), std::string::npos) << missing.output;
}

TEST(ToolRoomCode, PrintsANewCode) {
    const ToolOutput run = Tool("roomcode");
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), 5U) << run.output;
    EXPECT_TRUE(varn::RoomCode::IsRoomCode(run.output.substr(0, 4))) << run.output;
    EXPECT_NE(Tool("roomcode extra").exitCode, 0);
}

}  // namespace
