// varn-notify, the desktop agent of a closed game, as a real process: a real varnd (backend and
// push), the agent on the game's data folder, a notification service on a private session bus
// started by the test, and the game's own push client standing for the game when it runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/platform/DeviceServices.h"
#include "sdk/http/HttpJsonClient.h"
#include "sdk/push/PushClient.h"
#include "sdk/realtime/EnetTransport.h"
#include "src/backend/BackendManager.h"
#include "src/net/services/PushNotificationManager.h"
#include "src/net/services/PushPayload.h"
#include "src/util/FileLock.h"
#include "tests/support/DaemonLogin.h"
#include "tests/support/PushDevice.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SessionBus.h"
#include "tests/support/VarndProcess.h"
#include "tests/support/Waiting.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using varn::FileLock;
using varn::PushNotificationManager;
using varn::PushPayload;
using varn::testing::ChildProcess;
using varn::testing::FakeNotificationServer;
using varn::testing::ReadTextFile;
using varn::testing::ScopedEnv;
using varn::testing::SessionBus;
using varn::testing::TempFolder;
using varn::testing::VarndProcess;
using varn::testing::WaitFor;

std::string Login(int httpPort, const std::string& customId) {
    return varn::testing::LogInToDaemon(httpPort, customId).ticket;
}

// A push client as the game runs it on `dataDir` (its device id and state file there), with the
// game's question answered.
struct GameLink : varn::testing::PushDevice {
    GameLink(int pushPort, const fs::path& dataDir, const std::string& ticket)
        : PushDevice(pushPort, Config(dataDir), PushNotificationManager::kDefaultAppID, ticket, true) {}
    static varn::push::PushClientConfig Config(const fs::path& dataDir) {
        varn::push::PushClientConfig config;
        config.deviceId = PushNotificationManager::StoredDeviceID(dataDir);
        config.statePath = (dataDir / PushNotificationManager::kStateFileName).string();
        return config;
    }
};

class NotifyAgentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        bus = SessionBus::Start(why);
        if (!bus) GTEST_SKIP() << why;
        daemon = std::make_unique<VarndProcess>(
            services.path(), std::vector<std::string>{"--no-rooms", "--no-chat", "--no-voice"});
        ASSERT_TRUE(daemon->ready()) << daemon->failure();
        http = daemon->port("http");
        push = daemon->port("push");
        // Bob's earlier run of the game: his device signed in, made its push id and allowed
        // notifications; then he closed the game.
        {
            engine::DeviceServices device(bobDir.path(), "Varn", {}, {});
            auto id = device.deviceUniqueIdentifier();
            ASSERT_TRUE(id) << id.error().message;
            std::ofstream(bobDir.path() / PushNotificationManager::kDeviceIDFileName) << "bob-desktop\n";
            GameLink game(push, bobDir.path(), Login(http, varn::BackendManager::CustomIdOf(id.value())));
            ASSERT_TRUE(WaitFor([&] { return !game.client->userId().empty(); }, 10s));
            bobPushId = game.client->userId();
        }
        std::ofstream(annDir.path() / PushNotificationManager::kDeviceIDFileName) << "ann-desktop\n";
        ann = std::make_unique<GameLink>(push, annDir.path(), Login(http, "ann"));
        ASSERT_TRUE(WaitFor([&] { return !ann->client->userId().empty(); }, 10s));
        // The game the agent starts: it only notes how it was started.
        gameScript = scratch.path() / "game.sh";
        std::ofstream(gameScript) << "#!/bin/sh\necho \"$@\" >> " << (scratch.path() / "started").string()
                                  << "\n";
        ::chmod(gameScript.c_str(), 0755);
    }

    void StartAgent() {
        agent = ChildProcess({VARN_NOTIFY_PATH, "--data-dir", bobDir.path().string(), "--game",
                              gameScript.string(), "--http-port", std::to_string(http), "--push-port",
                              std::to_string(push), "--bus", bus->address, "--retry-seconds", "1"},
                             scratch.path() / "agent.out");
    }

    void Invite(const std::string& room) {
        auto r = ann->client->PostNotification(
            {{{"en", "Ann has invited you to a match."}},
             {{"data", PushPayload::Invitation({room, "Ann", 3, ann->client->userId()})}},
             {bobPushId}});
        ASSERT_EQ(r.wait_for(10s), std::future_status::ready);
        auto result = r.get();
        ASSERT_TRUE(result) << result.error().message;
    }

    std::string started() { return ReadTextFile(scratch.path() / "started"); }
    std::string agentOutput() { return ReadTextFile(scratch.path() / "agent.out"); }

    std::unique_ptr<SessionBus> bus;
    TempFolder services{"varn-notify-services"}, bobDir{"varn-notify-bob"}, annDir{"varn-notify-ann"},
        scratch{"varn-notify-scratch"};
    std::unique_ptr<VarndProcess> daemon;
    int http = 0, push = 0;
    std::string bobPushId;
    std::unique_ptr<GameLink> ann;
    fs::path gameScript;
    ChildProcess agent;
};

TEST_F(NotifyAgentTest, AClosedGamesInvitationShowsOnTheDesktopJoinStartsTheGameWhichStillGetsIt) {
    FakeNotificationServer desktop(bus->address);
    ASSERT_EQ(desktop.error(), "");
    StartAgent();
    ASSERT_TRUE(
        WaitFor([&] { return agentOutput().find("holding the push link") != std::string::npos; }, 15s))
        << agentOutput();
    Invite("4821");
    ASSERT_TRUE(WaitFor([&] { return desktop.shown().size() == 1; }, 10s)) << agentOutput();
    const auto shown = desktop.shown()[0];
    EXPECT_EQ(shown.appName, "Varn");
    EXPECT_EQ(shown.summary, "Varn");
    EXPECT_EQ(shown.body, "Ann has invited you to a match.");
    EXPECT_EQ(shown.actions, (std::vector<std::string>{"default", "Join", "join", "Join"}));
    EXPECT_EQ(shown.timeoutMs, 0) << "an invitation stays until it is answered";

    desktop.Press(shown.id, "join");
    ASSERT_TRUE(WaitFor([&] { return !started().empty(); }, 10s)) << agentOutput();
    EXPECT_EQ(started(), "--data-dir " + bobDir.path().string() + "\n");

    // The game comes up: it holds its lock and signs the device in itself. The invitation the
    // agent showed was never acknowledged, so the game gets it, once, and keeps its link.
    auto gameLock = FileLock::Take(bobDir.path() / FileLock::kGameLockName);
    ASSERT_TRUE(gameLock) << gameLock.error().message;
    engine::DeviceServices device(bobDir.path(), "Varn", {}, {});
    GameLink game(push, bobDir.path(),
                  Login(http, varn::BackendManager::CustomIdOf(device.deviceUniqueIdentifier().value())));
    ASSERT_TRUE(WaitFor([&] { return game.received().size() == 1; }, 10s));
    EXPECT_EQ(game.received()[0], PushPayload::Invitation({"4821", "Ann", 3, ann->client->userId()}));
    Invite("5932");
    ASSERT_TRUE(WaitFor([&] { return game.received().size() == 2; }, 10s));
    std::this_thread::sleep_for(1500ms);  // an agent that came back would take the link from the game
    EXPECT_TRUE(game.client->connected());
    EXPECT_EQ(game.received().size(), 2u);
    EXPECT_EQ(desktop.shown().size(), 1u) << "nothing shows on the desktop while the game runs";
    EXPECT_EQ(started(), "--data-dir " + bobDir.path().string() + "\n") << "the game was started once";

    // Closed again: the agent takes the link back and shows the next one, not those the game had.
    game.client.reset();
    gameLock = varn::FileLock();
    Invite("6043");
    ASSERT_TRUE(WaitFor([&] { return desktop.shown().size() == 2; }, 15s)) << agentOutput();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(desktop.shown().size(), 2u);
    const std::string log = agentOutput() + ReadTextFile(services.path() / "varnd.log");
    EXPECT_EQ(log.find("invited"), std::string::npos) << "contents never reach a log";
}

TEST_F(NotifyAgentTest, ShowsNothingWhenThePlayerDeclinedNotificationsOneServesAFolderAndTheSwitchEndsIt) {
    FakeNotificationServer desktop(bus->address);
    ASSERT_EQ(desktop.error(), "");
    // Started by the desktop session's entry, as the game's switch writes it.
    const fs::path entry =
        scratch.path() / "config" / "autostart" / PushNotificationManager::kAgentEntryFileName;
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\n";
    ScopedEnv config("XDG_CONFIG_HOME", (scratch.path() / "config").string());
    // The player answered No to the game's question since.
    std::ofstream(bobDir.path() / PushNotificationManager::kStateFileName)
        << R"({"lastHandedId":0,"permission":"denied"})";
    StartAgent();
    ASSERT_TRUE(
        WaitFor([&] { return agentOutput().find("not allowed notifications") != std::string::npos; }, 10s))
        << agentOutput();
    ChildProcess second({VARN_NOTIFY_PATH, "--data-dir", bobDir.path().string(), "--bus", bus->address},
                        scratch.path() / "second.out");
    ASSERT_TRUE(WaitFor([&] { return second.Exited(); }, 10s));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_NE(ReadTextFile(scratch.path() / "second.out").find("another varn-notify serves"),
              std::string::npos);
    Invite("4821");
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(desktop.shown().empty());
    EXPECT_FALSE(agent.Exited());

    // The player switches invitations while closed off in the game: the entry goes, and so does
    // the agent.
    fs::remove(entry);
    ASSERT_TRUE(WaitFor([&] { return agent.Exited(); }, 10s)) << agentOutput();
    EXPECT_EQ(agent.exitCode(), 0);
    EXPECT_NE(agentOutput().find("switched off"), std::string::npos) << agentOutput();
}

}  // namespace
