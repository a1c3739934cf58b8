// The game in a real window, on a virtual X display: it draws its screen into the window and
// quits cleanly when the system asks it to. Skipped where no virtual display server exists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_image.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/platform_test_dir.h"

extern char** environ;

namespace {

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
    SDL_Surface* loaded = IMG_Load(file.c_str());
    if (!loaded) return 0;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    std::vector<Uint32> seen;
    for (int y = 0; y < s->h; y += 4)
        for (int x = 0; x < s->w; x += 4) {
            const Uint32 p = static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x];
            if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
        }
    SDL_FreeSurface(s);
    return seen.size();
}

TEST(VarnWindow, DrawsIntoAWindowAndQuitsWhenAsked) {
    if (!OnPath("Xvfb") || !OnPath("import")) GTEST_SKIP() << "no virtual X display server here";
    engine::testing::TestDir dir;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t server =
        Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "640x1000x24", "-nolisten", "tcp"}, {}, pipeFds[1]);
    ::close(pipeFds[1]);
    ASSERT_GT(server, 0);
    std::string number;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipeFds[0]);
    ASSERT_FALSE(number.empty()) << "the display server did not start";
    const std::string display = ":" + number;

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

    ::kill(game, SIGTERM);  // the system's request to quit arrives as the window's quit event
    int status = 0;
    ::waitpid(game, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::kill(server, SIGTERM);
    ::waitpid(server, &status, 0);
}

}  // namespace
