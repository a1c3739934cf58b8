// scripts/start-game and the daemon it starts: a ports.json is trusted only while the daemon
// that wrote it still holds its lock, so a file left behind by a killed daemon is never taken
// for a running one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/integration/rooms_support.h"

namespace varn::realtime {
namespace {

// Whether some process holds `lock` (flock), as the daemon does for as long as it runs.
bool LockHeld(const fs::path& lock) {
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

int RoomsPortIn(const fs::path& portsFile) {
    const auto j = nlohmann::json::parse(ReadTextFile(portsFile), nullptr, false);
    return j.is_object() ? j.value("rooms", 0) : 0;
}

TEST(RoomsStartGame, StalePortsFileAfterAKillIsNotTrusted) {
    TempFolder data("start-game-test");
    const fs::path services = data.path() / "services";
    const fs::path build = fs::path(VARND_PATH).parent_path().parent_path().parent_path();
    // What a daemon killed with SIGKILL leaves: its ports.json and its (released) lock.
    {
        VarndProcess killed(services, {"--rooms-port", "0"});
        ASSERT_TRUE(killed.ready()) << killed.failure();
        killed.Stop(SIGKILL);
    }
    ASSERT_TRUE(fs::exists(services / "ports.json"));
    const int stalePort = RoomsPortIn(services / "ports.json");
    ASSERT_FALSE(LockHeld(services / "varnd.lock"));

    ::setenv("VARN_DATA_DIR", data.path().c_str(), 1);
    ::setenv("VARN_BUILD_DIR", build.c_str(), 1);
    const std::vector<std::string> startGame = {
        "/bin/bash", std::string(VARN_SOURCE_DIR) + "/scripts/start-game", "--services-only"};
    const auto run = RunToExit(startGame, data.path() / "start-game.out");
    EXPECT_EQ(run.code, 0) << run.output;
    // On its return a new daemon serves what ports.json names.
    EXPECT_TRUE(LockHeld(services / "varnd.lock"));
    const int port = RoomsPortIn(services / "ports.json");
    ASSERT_NE(port, 0);
    NetClient client(static_cast<std::uint16_t>(port), "player");
    EXPECT_TRUE(ServiceUntil({&client}, [&] { return client.client.isConnectedAndReady(); }))
        << "stale port " << stalePort << ", now " << port;

    // A second start finds it running and leaves it be.
    const auto again = RunToExit(startGame, data.path() / "start-game-again.out");
    EXPECT_EQ(again.code, 0) << again.output;
    EXPECT_EQ(RoomsPortIn(services / "ports.json"), port);
    ::unsetenv("VARN_DATA_DIR");
    ::unsetenv("VARN_BUILD_DIR");

    // The daemon was started by the script, in the background: stop it by the pid in its lock.
    const pid_t pid = static_cast<pid_t>(std::atoi(ReadTextFile(services / "varnd.lock").c_str()));
    ASSERT_GT(pid, 1);
    ::kill(pid, SIGTERM);
    const std::int64_t deadline = NowMs() + 10000;
    while (LockHeld(services / "varnd.lock") && NowMs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(LockHeld(services / "varnd.lock"));
}

}  // namespace
}  // namespace varn::realtime
