// The push service as the daemon hosts it: real varnd processes, the real push client over
// ENet, session tickets from the daemon's backend over HTTP.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "sdk/http/HttpJsonClient.h"
#include "sdk/push/PushClient.h"
#include "sdk/realtime/EnetTransport.h"
#include "tests/support/DaemonLogin.h"
#include "tests/support/PushDevice.h"
#include "tests/support/VarndProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using varn::testing::Concat;
using varn::testing::TempFolder;
using varn::testing::VarndProcess;

// Polls the predicate on the calling thread every 5 ms. The predicate runs before the clock is
// checked, so it is tried at least once, and a condition that comes true during the last sleep
// still counts. The limit cannot interrupt a predicate that blocks.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds within = 10000ms) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string Ticket(int httpPort, const std::string& customId) {
    return varn::testing::LogInToDaemon(httpPort, customId).ticket;
}

// A device of its own id, as the push service sees it.
struct Device : varn::testing::PushDevice {
    Device(int pushPort, const std::string& deviceId, const std::string& ticket)
        : PushDevice(pushPort, Config(deviceId), "app", ticket) {}
    // Static because the constructor calls it to build the base class's argument, before the
    // Device itself exists.
    static varn::push::PushClientConfig Config(const std::string& deviceId) {
        varn::push::PushClientConfig config;
        config.deviceId = deviceId;
        return config;
    }
};

// Bob's device gets its push id and goes away, Ann posts five notifications to that id, the daemon
// is killed and started again on the same folder, and Bob's next connection must bring exactly
// those five, in order.
TEST(PushDaemon, AcknowledgedNotificationsSurviveSigkillAndArriveOnceAtTheNextConnection) {
    TempFolder dir("varnd-push");
    auto daemon = std::make_unique<VarndProcess>(dir.path(), std::vector<std::string>{"--no-rooms"});
    ASSERT_TRUE(daemon->ready()) << daemon->failure();
    const int http = daemon->port("http"), push = daemon->port("push");
    ASSERT_GT(push, 0) << daemon->ports().dump();

    // The id must outlive the block, while Bob's device must not: its link ends with the block, so
    // what Ann posts has to wait in the daemon.
    std::string bobId;
    {
        Device bob(push, "bob-pc", Ticket(http, "bob"));
        ASSERT_TRUE(WaitFor([&] { return !bob.client->userId().empty(); }));
        bobId = bob.client->userId();
    }
    std::vector<std::string> sent;
    {
        Device ann(push, "ann-pc", Ticket(http, "ann"));
        // Each post is answered before the next one goes out, so all five are acknowledged by the
        // time of the kill. The index at the end makes every payload distinct, which lets the
        // final comparison show a lost, repeated or reordered one.
        for (int i = 0; i < 5; ++i) {
            sent.push_back("Invitation@4821@Ann@3@" + std::to_string(i));
            auto r = ann.client->PostNotification(
                {{{"en", "Ann has invited you to a match."}}, {{"data", sent.back()}}, {bobId}});
            ASSERT_EQ(r.wait_for(10s), std::future_status::ready);
            auto result = r.get();
            ASSERT_TRUE(result) << result.error().message;
        }
        // Killed right after the last acknowledgement: nothing is flushed on the way out.
        daemon->Stop(SIGKILL, 0ms);
    }
    // 128 plus the signal number, 137 here, shows that the signal ended the process and not an
    // exit of its own.
    EXPECT_EQ(daemon->exitCode(), 128 + SIGKILL);
    // The same folder carries the stored state over, and the fixed ports keep `http` and `push`
    // valid below. The new process starts before the assignment destroys the old object, so the
    // old one must already have ended.
    daemon = std::make_unique<VarndProcess>(
        dir.path(), std::vector<std::string>{"--no-rooms", "--http-port", std::to_string(http), "--push-port",
                                             std::to_string(push)});
    ASSERT_TRUE(daemon->ready()) << daemon->failure();

    Device bob(push, "bob-pc", Ticket(http, "bob"));
    ASSERT_TRUE(WaitFor([&] { return bob.count() == sent.size(); })) << bob.count();
    EXPECT_EQ(bob.client->userId(), bobId) << "the device keeps its push id";
    std::this_thread::sleep_for(300ms);  // nothing more comes
    // Guards `got` during the comparison. Being declared after `bob`, the lock is released before
    // the device is destroyed.
    std::lock_guard lock(bob.mutex);
    EXPECT_EQ(bob.got, sent);
    const std::string log = varn::testing::ReadTextFile(dir.path() / "varnd.log");
    EXPECT_EQ(log.find("Invitation"), std::string::npos) << "contents never reach the log";
}

TEST(PushDaemon, HostileInputIsRefusedAndTheServiceKeepsServing) {
    TempFolder dir("varnd-push");
    VarndProcess daemon(dir.path(), {"--no-rooms"});
    ASSERT_TRUE(daemon.ready()) << daemon.failure();
    varn::realtime::EnetTransport raw({"127.0.0.1", static_cast<std::uint16_t>(daemon.port("push"))});
    raw.Open();
    std::vector<varn::realtime::TransportEvent> events;
    bool refused = false, closed = false, sentJunk = false;
    // The refusal and the disconnect may arrive in different polls, so the flags live outside the
    // lambda and both must be set. `sentJunk` limits the bad bytes to one send.
    ASSERT_TRUE(WaitFor([&] {
        raw.Poll(0, events);
        for (auto& e : events) {
            if (e.kind == varn::realtime::TransportEvent::Kind::Connected && !sentJunk) {
                raw.Send({0xc1, 0xff, 0x00});
                raw.Flush();
                sentJunk = true;
            }
            if (e.kind == varn::realtime::TransportEvent::Kind::Message) {
                auto m = varn::push::DecodePushServerMessage(e.bytes);
                // A message that fails to decode counts as no refusal, and the check on `m` comes
                // first so that `value()` is not reached then.
                refused = m && std::holds_alternative<varn::push::Refused>(m.value());
            }
            if (e.kind == varn::realtime::TransportEvent::Kind::Disconnected) closed = true;
        }
        events.clear();
        return refused && closed;
    }));
    // An ordinary device on the same daemon must still be given a push id after the bad link was
    // closed.
    Device fine(daemon.port("push"), "pc", Ticket(daemon.port("http"), "carl"));
    EXPECT_TRUE(WaitFor([&] { return !fine.client->userId().empty(); }));
}

TEST(PushDaemon, SwitchedOffOrWithoutABackendThereIsNoPushPort) {
    struct Case {
        std::vector<std::string> flags;
        bool push;
    } cases[] = {
        {{"--no-rooms", "--no-push"}, false},
        {{"--no-rooms", "--no-backend"}, false},
    };
    // A fresh folder and process for each case keep one daemon's state out of the next.
    for (const auto& c : cases) {
        TempFolder dir("varnd-push");
        VarndProcess daemon(dir.path(), c.flags);
        ASSERT_TRUE(daemon.ready()) << daemon.failure();
        EXPECT_EQ(daemon.ports().contains("push"), c.push) << daemon.ports().dump();
    }
    TempFolder dir("varnd-push");
    // Zero minutes is out of range: the daemon must exit with code 2 and name the option, not
    // start with another value.
    VarndProcess bad(dir.path(), {"--no-rooms", "--push-ttl-minutes", "0"});
    EXPECT_FALSE(bad.ready());
    EXPECT_EQ(bad.exitCode(), 2);
    EXPECT_NE(bad.output().find("--push-ttl-minutes must be"), std::string::npos) << bad.failure();
}

}  // namespace
