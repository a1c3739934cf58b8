// The game binary: a screenshot of a fresh start needs no display and shows the game; the
// window without a display says so and stops; bad arguments are refused before anything runs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/apps/support/ScreenShotCheck.h"
#include "tests/engine/platform_test_dir.h"

namespace {

using varn::testing::ExpectNotBlank;
using varn::testing::ReadShot;
using varn::testing::Shot;

struct GameRun {
    int code = -1;
    std::string output;
};

GameRun RunGame(const std::string& args, const std::string& env = "") {
    const std::string command = env + " " VARN_GAME_PATH " " + args + " 2>&1";
    GameRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) run.output += buffer.data();
    const int status = ::pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void Keep(const std::filesystem::path& file, const std::string& name) {
    std::error_code ec;
    std::filesystem::create_directories(VARN_APP_ARTIFACTS, ec);
    std::filesystem::copy_file(file, std::filesystem::path(VARN_APP_ARTIFACTS) / name,
                               std::filesystem::copy_options::overwrite_existing, ec);
}

TEST(VarnScreenshot, FreshStartWritesAPictureOfTheGame) {
    struct Case {
        const char* name;
        std::string args;
    };
    // The boot scene hands over to the menu scene (the first launch is played from there);
    // the match scene's setup screen shows without any service.
    const Case cases[] = {{"fresh-start", "--after 2"}, {"match-setup", "--scene GameScene --after 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::testing::TestDir dir;
        const auto file = dir / "shots/first.png";  // the folder does not exist yet
        const GameRun run =
            RunGame("--data-dir " + (dir / "data").string() + " --screenshot " + file.string() + " " + c.args,
                    "env -u DISPLAY -u WAYLAND_DISPLAY");
        ASSERT_EQ(run.code, 0) << run.output;
        const Shot shot = ReadShot(file);
        Keep(file, std::string(c.name) + ".png");
        EXPECT_EQ(shot.width, 540);
        EXPECT_EQ(shot.height, 960);
        ExpectNotBlank(shot);
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".partial"));
    }
}

TEST(VarnScreenshot, SizeSetsThePicture) {
    engine::testing::TestDir dir;
    const auto file = dir / "wide.png";
    const GameRun run = RunGame("--data-dir " + (dir / "data").string() + " --size 720x960 --screenshot " +
                                file.string() + " --after 0");
    ASSERT_EQ(run.code, 0) << run.output;
    const Shot shot = ReadShot(file);
    EXPECT_EQ(shot.width, 720);
    EXPECT_EQ(shot.height, 960);
    // The portrait screen is letterboxed: black bars left and right.
    const auto black = shot.colours.find(0xFF000000u);
    ASSERT_NE(black, shot.colours.end());
    EXPECT_GE(black->second, 2 * 90 * 960);
}

TEST(VarnScreenshot, NoDisplayAndBadArgumentsAreClearErrors) {
    engine::testing::TestDir dir;
    struct Case {
        std::string args;
        int code;
        std::string says;
    };
    const Case cases[] = {
        {"--data-dir " + (dir / "data").string(), 3, "no display"},
        {"--after 2", 2, "--after goes with --screenshot"},
        {"--screenshot", 2, "--screenshot needs a value"},
        {"--screenshot x.png --after -1", 2, "--after takes seconds"},
        {"--size 10x10000", 2, "--size takes WIDTHxHEIGHT"},
        {"--bogus", 2, "unknown argument '--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const GameRun run = RunGame(c.args, "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen");
        EXPECT_EQ(run.code, c.code) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

}  // namespace
