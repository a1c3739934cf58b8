// Desktop notifications against a notification service on a private session bus started by the
// test: what is asked to be shown, the action pressed coming back, a forged signal from another
// bus client ignored, and a clear error where the desktop has no such service.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/notify/DesktopNotifications.h"
#include "tests/support/SessionBus.h"
#include "tests/support/Waiting.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using varn::testing::FakeNotificationServer;
using varn::testing::SessionBus;

using varn::testing::WaitFor;

// Gives each test its own bus, held for the length of the test, so that a service registered by
// one test is not there for the next.
class DesktopNotificationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        bus = SessionBus::Start(why);
        // Skipping in SetUp also keeps the test body from running, which is why the bodies use
        // `bus` without checking it for null.
        if (!bus) GTEST_SKIP() << why;
    }
    std::unique_ptr<SessionBus> bus;
};

TEST_F(DesktopNotificationsTest, ShowsWithActionsAndHandsBackThePressedOneOnlyFromTheService) {
    FakeNotificationServer desktop(bus->address);
    ASSERT_EQ(desktop.error(), "");
    auto notes = DesktopNotifications::Connect("Varn", bus->address);
    ASSERT_TRUE(notes) << notes.error().message;
    // Guards `pressed`, which the handler fills while the test is polling it.
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::string>> pressed;
    notes.value()->SetActionHandler([&](std::uint32_t id, const std::string& key) {
        std::lock_guard lock(mutex);
        pressed.emplace_back(id, key);
    });

    auto id = notes.value()->Show("Varn", "Ann has invited you to a match.",
                                  {{"default", "Join"}, {"join", "Join"}}, 0);
    ASSERT_TRUE(id) << id.error().message;
    auto shown = desktop.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, id.value());
    EXPECT_EQ(shown[0].appName, "Varn");
    EXPECT_EQ(shown[0].summary, "Varn");
    EXPECT_EQ(shown[0].body, "Ann has invited you to a match.");
    // The key and label pairs arrive as one flat list, each key followed by its label, so two
    // actions make four strings.
    EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"default", "Join", "join", "Join"}));
    EXPECT_EQ(shown[0].timeoutMs, 0);

    // Another client of the bus sends the same signal first: it is not the service, so nothing.
    FakeNotificationServer forger(bus->address, /*ownName=*/false);
    ASSERT_EQ(forger.error(), "");
    // The forged press carries the real notification id and an offered key, so the sender is all
    // that sets it apart from a true one.
    forger.Press(id.value(), "join");
    // Nothing signals that a press was ignored, so the test gives the forged one a fixed time to
    // arrive before checking.
    std::this_thread::sleep_for(200ms);
    {
        // The inner scope releases the lock before WaitFor, whose condition takes the same
        // non-recursive mutex.
        std::lock_guard lock(mutex);
        EXPECT_TRUE(pressed.empty()) << "a signal from another bus client was taken as a press";
    }
    desktop.Press(id.value(), "join");
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return !pressed.empty();
    }));
    std::lock_guard lock(mutex);
    // Comparing the whole list also catches a forged press that arrived after the sleep, since
    // that would make two entries.
    EXPECT_EQ(pressed, (std::vector<std::pair<std::uint32_t, std::string>>{{id.value(), "join"}}));
}

TEST_F(DesktopNotificationsTest, CloseReachesTheService) {
    FakeNotificationServer desktop(bus->address);
    auto notes = DesktopNotifications::Connect("Varn", bus->address);
    ASSERT_TRUE(notes) << notes.error().message;
    auto id = notes.value()->Show("Varn", "x", {});
    ASSERT_TRUE(id);
    notes.value()->Close(id.value());
    // Polls because the service may record the close only after Close has returned.
    EXPECT_TRUE(WaitFor([&] { return desktop.closed() == std::vector<std::uint32_t>{id.value()}; }));
}

TEST_F(DesktopNotificationsTest, WithoutANotificationServiceConnectFailsSayingSo) {
    // The bus is running but no FakeNotificationServer was made on it, so reaching the bus works
    // and the service is what is lacking.
    auto notes = DesktopNotifications::Connect("Varn", bus->address);
    ASSERT_FALSE(notes);
    EXPECT_NE(notes.error().message.find("no notification service"), std::string::npos)
        << notes.error().message;
}

// Uses no fixture because it needs no running bus, so it also runs where the tests above are
// skipped.
TEST(DesktopNotificationsNoBus, AnAddressNobodyListensOnIsAClearError) {
    auto notes = DesktopNotifications::Connect("Varn", "unix:path=/nonexistent/varn-no-bus");
    ASSERT_FALSE(notes);
    EXPECT_NE(notes.error().message.find("cannot reach the session bus"), std::string::npos)
        << notes.error().message;
}

}  // namespace
}  // namespace engine
