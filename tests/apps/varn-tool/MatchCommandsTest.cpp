// varn-tool badwords and roomcode run as a process, as an operator would use them.
#include <gtest/gtest.h>

#include <string>

#include "src/match/RoomCode.h"
#include "tests/apps/varn-tool/ToolProcess.h"

namespace {

using varn::testing::Tool;
using varn::testing::ToolOutput;

TEST(ToolBadWords, PrintsWhetherAWordIsListedAndTheStarredText) {
    // The shell reads these arguments as they stand, so each brings its own quotes. In the last
    // one the shell runs printf to make a real tab, which the JSON output must write as \t.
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
    // Two quotes pass one empty argument, while the call further down passes none; the tool tells
    // the two apart by its message.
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
    // Four characters of code and a line feed make 5. The length is asserted first, so that the
    // code can be cut out below.
    ASSERT_EQ(run.output.size(), 5U) << run.output;
    EXPECT_TRUE(varn::RoomCode::IsRoomCode(run.output.substr(0, 4))) << run.output;
    EXPECT_NE(Tool("roomcode extra").exitCode, 0);
}

}  // namespace
