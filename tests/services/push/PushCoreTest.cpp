// The push core: registration by session ticket, posting, store and forward with
// acknowledgements, expiry and the limits.
#include <gtest/gtest.h>

#include <regex>

#include "tests/services/push/PushFixture.h"

namespace varn::push::test {
namespace {

using Registration = PushFixture;

// Exercises the push core through the fixture: links register with a ticket, post to push ids and
// acknowledge what they receive, and the tests read the sink and the store. Link numbers are
// picked by hand, and a device that reconnects uses a new number, so the sink keeps its earlier
// deliveries apart. Time moves only when a test moves it. A changed limit is followed by
// StartCore, which must come before any link registers because a new core knows no links.
TEST_F(Registration, MissingForgedOrRetiredTicketsAreRefused) {
    const std::string ticket = Ticket("ann");
    const struct {
        std::string ticket;
        int code;
    } cases[] = {
        {"", PushCode::NotAuthenticated},
        {std::string(64, '0'), PushCode::NotAuthenticated},
        {ticket + "x", PushCode::NotAuthenticated},
        {ticket.substr(1), PushCode::NotAuthenticated},
    };
    // Raised before each use, so the links are 1 to 4. After the loop it still names the last
    // refused link, which the post below uses.
    ConnectionId id = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(Register(++id, c.ticket), "") << c.ticket;
        auto refused = sink.All<Refused>(id);
        ASSERT_EQ(refused.size(), 1u) << c.ticket;
        EXPECT_EQ(refused[0].code, c.code);
        EXPECT_TRUE(sink.closed.count(id));
    }
    // A refused link cannot post either: it is gone.
    Send(id, PostNotification{1, {}, {}, {"x"}});
    Pump();
    EXPECT_TRUE(sink.All<PostResult>(id).empty());
}

TEST_F(Registration, PushIdIsRandomAndKeptPerAccountAndDevice) {
    const std::string ann = Ticket("ann"), bob = Ticket("bob");
    const std::string first = Register(1, ann, "laptop");
    ASSERT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{32}"))) << first;
    // The push id belongs to the account and device name together: another ticket for the same
    // pair finds it again, while another device or another account gets a different one.
    EXPECT_EQ(Register(2, Ticket("ann"), "laptop"), first) << "a new login of the same device";
    EXPECT_TRUE(sink.closed.count(1)) << "the older link of the device makes way";
    const std::string other = Register(3, ann, "desktop");
    const std::string bobs = Register(4, bob, "laptop");
    EXPECT_NE(other, first);
    EXPECT_NE(bobs, first);
    EXPECT_NE(bobs, other);
    // The new core has only the database to go by, so an equal id below must have been read from
    // there.
    StartCore();
    EXPECT_EQ(Register(5, ann, "laptop"), first) << "kept across a restart";
}

TEST_F(Registration, PostsAndAcknowledgementsNeedARegisteredDevice) {
    _core->OnConnected(1);
    // The link is connected but never sent Register, so even a well-formed post is refused and the
    // link closed.
    Send(1, PostNotification{1, {{"en", "hi"}}, {}, {"0123"}});
    Pump();
    ASSERT_EQ(sink.All<Refused>(1).size(), 1u);
    EXPECT_EQ(sink.All<Refused>(1)[0].code, PushCode::NotRegistered);
    EXPECT_TRUE(sink.closed.count(1));

    // A fresh link, because the first one is already closed. Bytes that are no valid message give
    // InvalidOperation, not the NotRegistered of the case above.
    _core->OnConnected(2);
    const wire::Bytes junk = {0x93, 0x01, 0x02};
    _core->OnMessage(2, junk);
    Pump();
    ASSERT_EQ(sink.All<Refused>(2).size(), 1u);
    EXPECT_EQ(sink.All<Refused>(2)[0].code, PushCode::InvalidOperation);
}

TEST_F(Registration, ALinkThatNeverRegistersIsClosed) {
    _core->OnConnected(1);
    // Moves past the timeout with a margin. No ticket check is pending here, so it is the single
    // closing Poll in Pump that notices the late link.
    now += config.registerTimeoutMs + 1001;
    Pump();
    EXPECT_TRUE(sink.closed.count(1));
}

using StoreAndForward = PushFixture;

TEST_F(StoreAndForward, OfflineDeviceGetsItsNotificationsInOrderAfterARestart) {
    const std::string bobId = Register(1, Ticket("bob"));
    // Bob is offline from here on, so the posts below can only be stored.
    _core->OnDisconnected(1);
    const std::string annTicket = Ticket("ann");
    Register(2, annTicket);
    std::vector<std::uint64_t> posted;
    for (int i = 0; i < 3; ++i) {
        // The counter at the end tells the three apart: the second one delivered must end in @1.
        auto r = Post(2, {bobId}, {{"data", "Invitation@1234@Ann@3@" + std::to_string(i)}});
        // Stops the test before the id list is indexed, as a refused post may carry no ids.
        ASSERT_EQ(r.code, PushCode::Ok) << r.message;
        ASSERT_EQ(r.notificationIds.size(), 1u);
        posted.push_back(r.notificationIds[0]);
    }
    EXPECT_TRUE(std::is_sorted(posted.begin(), posted.end()));
    // A restart with nothing in memory: what was acknowledged is on disk.
    StartCore();
    EXPECT_EQ(Register(3, Ticket("bob")), bobId);
    // Compares the order as well as the ids: the backlog must arrive oldest first.
    EXPECT_EQ(NotificationIds(3), posted);
    auto got = sink.All<Notification>(3);
    EXPECT_EQ(got[1].data.at("data"), "Invitation@1234@Ann@3@1");
    EXPECT_EQ(got[1].contents.at("en"), "hello");
    // The post names no sender, so the core must have filled this in from the registered link.
    EXPECT_FALSE(got[1].senderAccountId.empty());
    // The log text is kept across StartCore, so this covers posting in the first core as well as
    // delivery in the second.
    EXPECT_EQ(logged.find("Invitation"), std::string::npos) << "contents never reach the log";
    EXPECT_EQ(logged.find("hello"), std::string::npos);
}

TEST_F(StoreAndForward, UnacknowledgedNotificationsComeAgainAcknowledgedOnesNever) {
    const std::string bobTicket = Ticket("bob");
    const std::string bobId = Register(1, bobTicket);
    Register(2, Ticket("ann"));
    const auto first = Post(2, {bobId}).notificationIds.at(0);
    const auto second = Post(2, {bobId}).notificationIds.at(0);
    EXPECT_EQ(NotificationIds(1), (std::vector<std::uint64_t>{first, second})) << "delivered live";
    // Only the first is acknowledged; the second has been delivered but must stay stored.
    Send(1, Acknowledge{{first}});
    Pump();
    _core->OnDisconnected(1);
    Register(3, bobTicket);
    EXPECT_EQ(NotificationIds(3), std::vector<std::uint64_t>{second})
        << "the redelivery of the unacknowledged one";
    // Naming an id twice and adding 999 must not spoil the acknowledgement: the store has to end
    // up empty.
    Send(3, Acknowledge{{second, second, 999}});
    Pump();
    _core->OnDisconnected(3);
    Register(4, bobTicket);
    EXPECT_TRUE(NotificationIds(4).empty());
    EXPECT_EQ(_core->store().CountAll().value(), 0u);
}

TEST_F(StoreAndForward, ADeviceCannotAcknowledgeAnothersNotifications) {
    const std::string bobId = Register(1, Ticket("bob"));
    const std::string eveId = Register(3, Ticket("eve"));
    Register(2, Ticket("ann"));
    const auto id = Post(2, {bobId}).notificationIds.at(0);
    // Eve's link is registered and the id is a real one, so only its belonging to bob's device can
    // keep it stored.
    Send(3, Acknowledge{{id}});
    Pump();
    EXPECT_EQ(_core->store().CountAll().value(), 1u);
    EXPECT_TRUE(NotificationIds(3).empty());
    (void)eveId;
}

TEST_F(StoreAndForward, DeliveryWindowKeepsOrderWhileNewOnesArrive) {
    // The core receives the config when it is built, hence the restart right after.
    config.deliveryWindow = 2;
    StartCore();
    const std::string bobTicket = Ticket("bob");
    const std::string bobId = Register(1, bobTicket);
    _core->OnDisconnected(1);
    Register(2, Ticket("ann"));
    std::vector<std::uint64_t> posted;
    for (int i = 0; i < 4; ++i) posted.push_back(Post(2, {bobId}).notificationIds.at(0));
    Register(3, bobTicket);
    // Four are waiting, but no more than two may be unacknowledged at once, so only the oldest two
    // are sent.
    EXPECT_EQ(NotificationIds(3), std::vector<std::uint64_t>(posted.begin(), posted.begin() + 2));
    posted.push_back(Post(2, {bobId}).notificationIds.at(0));  // waits behind the older ones
    EXPECT_EQ(NotificationIds(3).size(), 2u);
    // NotificationIds lists everything the link was ever sent, so later rounds repeat old
    // acknowledgements. Round one acknowledges the first two and brings the third and fourth,
    // round two brings the fifth, and round three finds nothing more to send.
    for (int round = 0; round < 3; ++round) {
        Send(3, Acknowledge{NotificationIds(3)});
        Pump();
    }
    EXPECT_EQ(NotificationIds(3), posted);
}

TEST_F(StoreAndForward, NotificationsExpireAfterTheTimeToLive) {
    const std::string bobTicket = Ticket("bob");
    const std::string bobId = Register(1, bobTicket);
    _core->OnDisconnected(1);
    Register(2, Ticket("ann"));
    Post(2, {bobId});
    now += config.timeToLiveMs / 2;
    const auto fresh = Post(2, {bobId}).notificationIds.at(0);
    // With a lifetime of 1000 ms, the first post is now 1001 ms old and the second 501 ms, so
    // exactly one has expired.
    now += config.timeToLiveMs / 2 + 1;
    Pump();
    // Counted while bob is still offline: expiry happens on a poll and does not wait for the
    // device to return.
    EXPECT_EQ(_core->stats().expired, 1u);
    Register(3, bobTicket);
    EXPECT_EQ(NotificationIds(3), std::vector<std::uint64_t>{fresh});
}

using Posting = PushFixture;

TEST_F(Posting, UnknownRecipientsAndBrokenLimitsAreRefusedAndNothingIsStored) {
    config.maxRecipientsPerPost = 3;
    // The key counts too: "data" is 4 bytes, so a value of 61 makes 65 and is refused, while 60
    // makes 64 and passes.
    config.maxDataBytes = 64;
    StartCore();
    const std::string bobId = Register(1, Ticket("bob"));
    Register(2, Ticket("ann"));
    // The first row mixes a known id with an unknown one, and bob must still get nothing: a post
    // is taken whole or not at all. The row with four recipients holds unknown ids as well, so its
    // code shows that the count is checked before the ids.
    const struct {
        const char* what;
        std::vector<std::string> to;
        TextMap data;
        int code;
    } cases[] = {
        {"unknown push id", {bobId, "0123456789abcdef0123456789abcdef"}, {}, PushCode::UnknownPushId},
        {"overlong push id", {std::string(5000, 'a')}, {}, PushCode::UnknownPushId},
        {"nobody", {}, {}, PushCode::InvalidOperation},
        {"too many", {bobId, "a", "b", "c"}, {}, PushCode::TooManyRecipients},
        {"data too large", {bobId}, {{"data", std::string(61, 'x')}}, PushCode::DataTooLarge},
    };
    for (const auto& c : cases) EXPECT_EQ(Post(2, c.to, c.data).code, c.code) << c.what;
    EXPECT_EQ(_core->store().CountAll().value(), 0u);
    EXPECT_TRUE(NotificationIds(1).empty());
    // The same recipient twice is one notification; data at the limit passes.
    auto ok = Post(2, {bobId, bobId}, {{"data", std::string(60, 'x')}});
    EXPECT_EQ(ok.code, PushCode::Ok) << ok.message;
    // Bob is named twice, yet only one id comes back.
    EXPECT_EQ(ok.notificationIds.size(), 1u);
}

TEST_F(Posting, EachSenderHasAnAllowancePerMinute) {
    // The allowance counts recipients, not posts: two posts to two devices use up all four, and
    // the next single one is refused.
    config.notificationsPerSenderPerMinute = 4;
    StartCore();
    const std::string bobId = Register(1, Ticket("bob"));
    const std::string carlId = Register(3, Ticket("carl"));
    Register(2, Ticket("ann"));
    Register(4, Ticket("dora"));
    EXPECT_EQ(Post(2, {bobId, carlId}).code, PushCode::Ok);
    EXPECT_EQ(Post(2, {bobId, carlId}).code, PushCode::Ok);
    EXPECT_EQ(Post(2, {bobId}).code, PushCode::RateLimited);
    EXPECT_EQ(Post(4, {bobId}).code, PushCode::Ok) << "another sender has its own";
    // Four a minute is one every 15,000 ms, so exactly one more post passes before the limit
    // applies again.
    now += 15'000;  // a quarter of the minute gives one back
    EXPECT_EQ(Post(2, {bobId}).code, PushCode::Ok);
    EXPECT_EQ(Post(2, {bobId}).code, PushCode::RateLimited);
    // Two from the double posts, one from dora and one after the wait; the refused posts left
    // nothing behind.
    EXPECT_EQ(NotificationIds(1).size(), 4u);
}

}  // namespace
}  // namespace varn::push::test
