// The game in a real window, on a virtual X display: it draws its screen into the window and
// quits cleanly when the system asks it to; on a small laptop display it fits, and it reopens
// where it was left. Skipped where no virtual display server exists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/SettingsStore.h"
#include "engine/render/WindowPlacement.h"
#include "tests/engine/platform_test_dir.h"
#include "tests/support/PngPicture.h"

extern char** environ;

namespace {

using varn::testing::PngPicture;
using varn::testing::ReadPng;

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int fd3 = -1) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("SDL_VIDEODRIVER=", 0) == 0) continue;
        envStrings.push_back(entry);
    }
    for (const auto& e : extraEnv) envStrings.push_back(e);
    std::vector<char*> env;
    for (auto& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int devnull = ::open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_adddup2(&actions, devnull, 1);
    posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(devnull);
    return pid;
}

bool OnPath(const std::string& program) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (std::filesystem::exists(std::filesystem::path(dir) / program)) return true;
    return false;
}

// Distinct colours in the root window's picture (0 when it cannot be taken).
std::size_t Colours(const std::string& display, const std::filesystem::path& file) {
    const std::string command =
        "DISPLAY=" + display + " import -window root png:" + file.string() + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return 0;
    const PngPicture picture = ReadPng(file);
    std::vector<std::uint32_t> seen;
    for (int y = 0; y < picture.height; y += 4)
        for (int x = 0; x < picture.width; x += 4) {
            const std::uint32_t p = picture.at(x, y);
            if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
        }
    return seen.size();
}

// A virtual X display of that size, stopped with the object.
struct VirtualDisplay {
    pid_t server = -1;
    std::string name;
    explicit VirtualDisplay(const std::string& size) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        server = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", size + "x24", "-nolisten", "tcp"}, {},
                       pipeFds[1]);
        ::close(pipeFds[1]);
        std::string number;
        char c = 0;
        while (server > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(pipeFds[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~VirtualDisplay() {
        if (server <= 0) return;
        ::kill(server, SIGTERM);
        int status = 0;
        ::waitpid(server, &status, 0);
    }
};

// Asks the running game to quit as the system would and answers whether it ended well.
bool Stop(pid_t game) {
    ::kill(game, SIGTERM);  // the system's request to quit arrives as the window's quit event
    int status = 0;
    ::waitpid(game, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The game window's box on the display ("WxH+X+Y" in xwininfo's tree), once it is mapped.
std::optional<engine::render::WindowBox> GameWindowBox(const std::string& display) {
    const std::string command = "DISPLAY=" + display + " xwininfo -root -tree 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return std::nullopt;
    std::optional<engine::render::WindowBox> found;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        const char* title = std::strstr(line, "\"Varn\"");
        if (!title) continue;
        engine::render::WindowBox box;
        for (const char* p = title; *p && !found; ++p)
            if (std::sscanf(p, " %dx%d+%d+%d", &box.width, &box.height, &box.x, &box.y) == 4 && box.width > 1)
                found = box;
    }
    ::pclose(out);
    return found;
}

TEST(VarnWindow, FitsASmallLaptopDisplayAndReopensWhereItWasLeft) {
    if (!OnPath("Xvfb") || !OnPath("xwininfo")) GTEST_SKIP() << "no virtual X display server here";
    engine::testing::TestDir dir;
    VirtualDisplay display("1366x768");
    ASSERT_FALSE(display.name.empty()) << "the display server did not start";
    const std::vector<std::string> env = {"DISPLAY=" + display.name, "SDL_AUDIODRIVER=dummy"};
    const std::vector<std::string> game = {VARN_GAME_PATH, "--data-dir", (dir / "data").string()};
    auto waitForBox = [&] {
        std::optional<engine::render::WindowBox> box;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!box && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            box = GameWindowBox(display.name);
        }
        return box;
    };

    pid_t pid = Spawn(game, env);
    ASSERT_GT(pid, 0);
    auto box = waitForBox();
    ASSERT_TRUE(box) << "no game window on the display";
    EXPECT_GE(box->x, 0);
    EXPECT_GE(box->y, 0);
    EXPECT_LE(box->y + box->height, 768) << "the window's bottom is off the display";
    EXPECT_LE(box->height, 768 * 0.9 + 1) << "no room left for a title bar";
    EXPECT_NEAR(static_cast<double>(box->width) / box->height, 540.0 / 960.0, 0.01);
    EXPECT_TRUE(Stop(pid));

    // Where the player left it (as the settings keep it) is where it opens next time.
    {
        engine::SettingsStore settings(dir / "data" / engine::SettingsStore::kFileName);
        ASSERT_TRUE(settings.Load());
        ASSERT_TRUE(engine::render::StoredWindowBox(settings)) << "the window's place was not kept";
        engine::render::StoreWindowBox(settings, {120, 30, 360, 640});
        ASSERT_TRUE(settings.Save());
    }
    pid = Spawn(game, env);
    ASSERT_GT(pid, 0);
    box = waitForBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, (engine::render::WindowBox{120, 30, 360, 640}));
    EXPECT_TRUE(Stop(pid));
}

TEST(VarnWindow, DrawsIntoAWindowAndQuitsWhenAsked) {
    if (!OnPath("Xvfb") || !OnPath("import")) GTEST_SKIP() << "no virtual X display server here";
    engine::testing::TestDir dir;
    VirtualDisplay screen("640x1000");
    ASSERT_FALSE(screen.name.empty()) << "the display server did not start";
    const std::string display = screen.name;

    const pid_t game = Spawn({VARN_GAME_PATH, "--data-dir", (dir / "data").string(), "--scene", "GameScene"},
                             {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy"});
    ASSERT_GT(game, 0);
    // Wait (up to 20 s on a busy machine) until the window shows the screen.
    std::size_t colours = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (colours < 10 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        colours = Colours(display, dir / "root.png");
    }
    EXPECT_GE(colours, 10u);

    EXPECT_TRUE(Stop(game));
}

// Whether a process holds the lock on `file` (a shared probe fails only against its holder).
bool LockHeld(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

// While its window is open the game holds game.lock in its data folder (the desktop agent then
// leaves the push link alone); with invitations while closed switched on, it starts the agent
// as it closes, naming its data folder and itself.
TEST(VarnWindow, HoldsItsLockWhileOpenAndStartsTheInvitationAgentAsItCloses) {
    if (!OnPath("Xvfb") || !OnPath("import")) GTEST_SKIP() << "no virtual X display server here";
    engine::testing::TestDir dir;
    VirtualDisplay screen("640x1000");
    ASSERT_FALSE(screen.name.empty()) << "the display server did not start";
    const std::filesystem::path data = dir / "data", config = dir / "config", started = dir / "agent-started";
    std::filesystem::create_directories(config / "autostart");
    std::FILE* entry = std::fopen((config / "autostart" / "varn-notify.desktop").c_str(), "w");
    ASSERT_NE(entry, nullptr);
    std::fputs("[Desktop Entry]\nType=Application\n", entry);
    std::fclose(entry);
    const std::filesystem::path agent = dir / "varn-notify";
    std::FILE* script = std::fopen(agent.c_str(), "w");
    ASSERT_NE(script, nullptr);
    std::fprintf(script, "#!/bin/sh\necho \"$@\" > %s\n", started.c_str());
    std::fclose(script);
    ::chmod(agent.c_str(), 0755);

    const pid_t game = Spawn({VARN_GAME_PATH, "--data-dir", data.string()},
                             {"DISPLAY=" + screen.name, "SDL_AUDIODRIVER=dummy",
                              "XDG_CONFIG_HOME=" + config.string(), "VARN_NOTIFY_PATH=" + agent.string()});
    ASSERT_GT(game, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Colours(screen.name, dir / "root.png") < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(std::chrono::steady_clock::now() < deadline) << "the window never showed the game";
    EXPECT_TRUE(LockHeld(data / "game.lock"));
    EXPECT_FALSE(std::filesystem::exists(started)) << "the agent waits for the game to close";

    EXPECT_TRUE(Stop(game));
    EXPECT_FALSE(LockHeld(data / "game.lock"));
    for (int i = 0; i < 50 && !std::filesystem::exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string args;
    if (std::FILE* in = std::fopen(started.c_str(), "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, in)) args = line;
        std::fclose(in);
    }
    EXPECT_NE(args.find("--data-dir " + data.string() + " --game "), std::string::npos) << args;
    EXPECT_NE(args.find(" --join-label Join"), std::string::npos) << args;
}

}  // namespace
