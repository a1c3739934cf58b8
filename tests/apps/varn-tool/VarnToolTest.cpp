// varn-tool run as a process: zip and unzip print what Compression writes and reads, the help
// lists the commands, and bad input exits non-zero with a message.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/util/Compression.h"

namespace {

// Keeps stdout and stderr apart, so that a test can require a failed command to print nothing on
// stdout.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Wraps an argument in single quotes for the shell. A single quote cannot stand inside such
// quotes, so it closes them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Reads stdout through the pipe and sends stderr to a temporary file, because popen gives only one
// stream to read.
ToolRun Tool(const std::vector<std::string>& args) {
    char errPath[] = "/tmp/varn-tool-test-XXXXXX";
    // mkstemp creates the file and writes its final name into errPath. The descriptor is closed at
    // once, as the shell opens the file again by name.
    const int fd = mkstemp(errPath);
    EXPECT_GE(fd, 0);
    close(fd);
    std::string command = VARN_TOOL_PATH;
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " 2>" + std::string(errPath);
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    char buffer[4096];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
    // pclose waits for the command to end, so the stderr file is complete when it is read below.
    const int status = pclose(pipe);
    // A process ended by a signal has no exit code; it leaves -1, which no test here expects.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream errFile(errPath);
    std::stringstream errText;
    errText << errFile.rdbuf();
    run.err = errText.str();
    unlink(errPath);
    return run;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    // Room for two digits and the terminating zero; the byte 7 becomes "07", so each byte takes
    // exactly two digits.
    char pair[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// Checks the tool against the library in both directions: zip must print the same bytes as
// Compression::Zip, and unzip must turn those bytes into the expected JSON.
TEST(VarnToolValues, ZipPrintsCompressionBytesAndUnzipReadsThemBack) {
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int, and
    // its negation would have a wider type. The last profile gives its members in another order
    // than the expected JSON, so unzip must print them in its own fixed order.
    const struct {
        std::vector<std::string> zipArgs;
        std::vector<std::uint8_t> expected;
        std::string json;
    } cases[] = {
        {{"zip", "int", "42"}, varn::Compression::Zip(42), "42"},
        {{"zip", "int", "-2147483648"}, varn::Compression::Zip(-2147483647 - 1), "-2147483648"},
        {{"zip", "bool", "true"}, varn::Compression::Zip(true), "true"},
        {{"zip", "string", "Ann"}, varn::Compression::Zip("Ann").value(), "\"Ann\""},
        {{"zip", "string", ""}, varn::Compression::Zip("").value(), "\"\""},
        {{"zip", "string", "Zo\xc3\xab \"q\""},
         varn::Compression::Zip("Zo\xc3\xab \"q\"").value(),
         "\"Zo\xc3\xab \\\"q\\\"\""},
        {{"zip", "profile", R"({"playerName":"Ann","backendID":"4F2A","avatarID":3,"totalCoins":250})"},
         varn::Compression::Zip(varn::PlayerProfileCC("Ann", "4F2A", 3, 250)).value(),
         R"({"playerName":"Ann","backendID":"4F2A","avatarID":3,"totalCoins":250})"},
        {{"zip", "--library", "Other, Version=2.0.0.0", "profile",
          R"({"totalCoins":-1,"avatarID":0,"backendID":"","playerName":"B"})"},
         varn::Compression::Zip(varn::PlayerProfileCC("B", "", 0, -1), {"Other, Version=2.0.0.0"}).value(),
         R"({"playerName":"B","backendID":"","avatarID":0,"totalCoins":-1})"},
    };
    for (const auto& c : cases) {
        const ToolRun zip = Tool(c.zipArgs);
        ASSERT_EQ(zip.exitCode, 0) << c.zipArgs[2] << ": " << zip.err;
        EXPECT_EQ(zip.out, Hex(c.expected) + "\n");
        std::vector<std::string> unzipArgs{"unzip"};
        // A profile zipped under another library name is read back only when unzip is given the
        // same name, so the option is repeated here.
        if (c.zipArgs[1] == "--library") unzipArgs.insert(unzipArgs.end(), {"--library", c.zipArgs[2]});
        unzipArgs.push_back(Hex(c.expected));
        const ToolRun unzip = Tool(unzipArgs);
        ASSERT_EQ(unzip.exitCode, 0) << unzip.err;
        EXPECT_EQ(unzip.out, c.json + "\n");
    }
    // Upper-case hex is read too.
    std::string upper = Hex(varn::Compression::Zip(7));
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Tool({"unzip", upper}).out, "7\n");
}

TEST(VarnToolValues, HelpListsTheCommands) {
    const ToolRun help = Tool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("zip [--library NAME] TYPE VALUE"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("unzip [--library NAME] HEX"), std::string::npos) << help.out;
    const ToolRun one = Tool({"help", "zip"});
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_NE(one.out.find("int, bool, string or profile"), std::string::npos) << one.out;
}

// Exit code 2 means the command line itself is wrong, such as an unknown command, type or option;
// 1 means the command was understood but its value was refused.
TEST(VarnToolValues, BadInputExitsNonZeroWithAMessage) {
    // Zipped under the library "Other" and later unzipped without --library, so the class is
    // refused although the bytes are whole.
    const std::string wrongClass =
        Hex(varn::Compression::Zip(varn::PlayerProfileCC("A", "B", 1, 2), {"Other"}).value());
    // Twenty digits are ten whole bytes, so the text passes the check for an even number of digits
    // and fails only when the value is read. By contrast "abc" fails that check by its length and
    // "zz" by its letters.
    const std::string cut = Hex(varn::Compression::Zip(42)).substr(0, 20);
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{}, 2, "no command given"},
        {{"frobnicate"}, 2, "no command named 'frobnicate'"},
        {{"zip", "int"}, 2, "zip needs TYPE and VALUE"},
        {{"zip", "float", "1.5"}, 2, "unknown TYPE 'float'"},
        {{"zip", "--colour", "int", "1"}, 2, "unknown option --colour"},
        {{"zip", "int", "12x"}, 1, "not a whole number"},
        {{"zip", "int", "2147483648"}, 1, "not a whole number"},
        {{"zip", "bool", "yes"}, 1, "true or false"},
        {{"zip", "profile", "[1,2]"}, 1, "a profile is a JSON object"},
        {{"zip", "profile", "{\"playerName\":\"A\""}, 1, "a profile is a JSON object"},
        {{"zip", "profile", R"({"playerName":"A","backendID":"B","avatarID":1})"}, 1, "totalCoins"},
        {{"zip", "profile", R"({"playerName":1,"backendID":"B","avatarID":1,"totalCoins":2})"},
         1,
         "playerName"},
        {{"zip", "profile", R"({"playerName":"A","backendID":"B","avatarID":1.5,"totalCoins":2})"},
         1,
         "avatarID"},
        {{"zip", "profile", R"({"playerName":"A","backendID":"B","avatarID":1,"totalCoins":2,"x":0})"},
         1,
         "no member 'x'"},
        {{"unzip"}, 2, "unzip needs HEX"},
        {{"unzip", "abc"}, 1, "even number of hexadecimal digits"},
        {{"unzip", "zz"}, 1, "even number of hexadecimal digits"},
        {{"unzip", "00"}, 1, "cannot read the value"},
        {{"unzip", cut}, 1, "cannot read the value"},
        {{"unzip", wrongClass}, 1, "PlayerProfileCC of library Other is not accepted"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Tool(c.args);
        // A label for failure messages; the second argument is used only when there is one, as in
        // {"unzip"} there is not.
        const std::string line =
            c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(run.exitCode, c.exitCode) << line;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << line << ": " << run.err;
        // Errors belong on stderr alone, so a script that reads stdout cannot take a message for a
        // value.
        EXPECT_TRUE(run.out.empty()) << line << ": " << run.out;
    }
}

}  // namespace
