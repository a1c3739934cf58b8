// The chat core's rules, one group per behaviour: sign-in by ticket, channels, private messages
// (held, persisted, delivered once), presence and the limits that cut off one client alone.
#include "tests/services/chat/ChatFixture.h"

namespace varn::chat::test {
namespace {

using SignInTest = ChatFixture;
using ChannelTest = ChatFixture;
using PrivateMessageTest = ChatFixture;
using PresenceTest = ChatFixture;
using LimitsTest = ChatFixture;

TEST_F(SignInTest, TheUserIdIsTheTicketsAccountAndBadTicketsAreRefused) {
    // Three accounts whose tickets take different ways: one stays live while its device logs in
    // again, one runs out of time, and one is pushed out by later logins.
    const Player good = Login("device-good");
    const Player expiring = Login("device-expiring");
    const Player retired = Login("device-retired");
    for (int i = 0; i < 4; ++i) Login("device-retired");  // a fifth login retires the first ticket
    // Half a lifetime on, the tickets above are still in time, so in the loop below only the
    // retired one is refused for what happened to it.
    now += ticketLifetimeMs / 2;
    Login("device-good");  // keeps working: tickets are per login
    struct Case {
        const char* what;
        std::string ticket;
        bool accepted;
        DisconnectCause cause;
    };
    const std::vector<Case> cases = {
        {"live", good.ticket, true, DisconnectCause::None},
        {"missing", "", false, DisconnectCause::InvalidClient},
        {"forged", std::string(64, 'a'), false, DisconnectCause::InvalidClient},
        {"retired", retired.ticket, false, DisconnectCause::InvalidClient},
    };
    // An accepted connection gets exactly one Welcome and stays open; a refused one gets none and
    // is closed with the cause. The user id comes from the ticket's account, so the client has no
    // say in it.
    for (const auto& c : cases) {
        const ConnectionId id = SignIn(c.ticket);
        auto welcome = sink.Of<msg::Welcome>(id);
        EXPECT_EQ(welcome.size(), c.accepted ? 1u : 0u) << c.what;
        EXPECT_EQ(Closed(id), !c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(welcome.front().userId, good.accountId) << c.what;
        } else {
            EXPECT_EQ(sink.closed[id], c.cause) << c.what << ": " << DisconnectReason(id);
        }
    }
    // That makes one and a half lifetimes since this ticket was issued.
    now += ticketLifetimeMs;  // the expiring ticket is past its life now
    const ConnectionId late = SignIn(expiring.ticket);
    EXPECT_TRUE(Closed(late));
    EXPECT_NE(DisconnectReason(late).find("not live"), std::string::npos);

    // The ticket is fresh, but it cannot be checked. The connection is still closed, with a cause
    // that blames the server, so the client is not told that its ticket is invalid.
    tickets.unreachable = true;
    const ConnectionId unchecked = SignIn(Login("device-other").ticket);
    EXPECT_EQ(sink.closed[unchecked], DisconnectCause::DisconnectByServerLogic);
}

TEST_F(SignInTest, NothingButHelloBeforeSignInAndASecondSignInReplacesTheFirst) {
    const Player p = Login("twice");
    // Connected but no Hello sent: the first other message closes the connection.
    const ConnectionId early = Connect();
    Say(early, msg::Subscribe{{"friends_varn1"}});
    EXPECT_TRUE(Closed(early));

    // Messages while the ticket is being checked are refused too.
    const ConnectionId checking = Connect();
    // The ticket's answer is still outstanding until Pump runs, so Publish arrives between Hello
    // and Welcome. The answer then comes for a connection already closed and must not sign it in
    // after all.
    Say(checking, msg::Hello{msg::kChatProtocolVersion, "varn", "1", p.ticket, "n"});
    Say(checking, msg::Publish{"c", "x"});
    Pump();
    EXPECT_TRUE(Closed(checking));
    EXPECT_TRUE(sink.Of<msg::Welcome>(checking).empty());

    const ConnectionId first = SignIn(p.ticket);
    // The same account again: the newer connection wins, so a client coming back after a lost link
    // is not locked out by its old one.
    const ConnectionId second = SignIn(p.ticket);
    EXPECT_EQ(sink.closed[first], DisconnectCause::DisconnectByServerLogic);
    EXPECT_FALSE(Closed(second));

    // After a shutdown nobody is signed in, and the same account signs in afresh.
    core->Shutdown();
    // Counts must fall to zero as well; an entry left over from before the shutdown would be taken
    // for a live sign-in by the next one.
    EXPECT_EQ(core->stats().signedIn, 0u);
    const ConnectionId after = SignIn(p.ticket);
    EXPECT_EQ(sink.Of<msg::Welcome>(after).size(), 1u);
    // Replacing works as before after the shutdown, and the account counts once, not twice.
    const ConnectionId replaced = SignIn(p.ticket);
    EXPECT_FALSE(Closed(replaced));
    EXPECT_TRUE(Closed(after));
    EXPECT_EQ(core->stats().signedIn, 1u);
}

TEST_F(ChannelTest, OnlySubscribersPublishAndEverySubscriberGetsEachSendersMessagesInOrder) {
    auto a = Join("a"), b = Join("b"), outsider = Join("c");
    // Signed in under another app id. It subscribes to the same channel name below, to show that a
    // channel is told apart by app as well as by name.
    const ConnectionId otherApp = SignIn(Login("d").ticket, "another-app");
    for (ConnectionId id : {a.id, b.id, otherApp}) Say(id, msg::Subscribe{{"roomChat_r1"}});
    EXPECT_EQ(sink.Of<msg::Subscribed>(a.id).at(0).channels, std::vector<std::string>{"roomChat_r1"});

    // Publishing without a subscription is answered with OpFailed but does not close the
    // connection: it is a refused operation, not a broken rule of the protocol.
    Say(outsider.id, msg::Publish{"roomChat_r1", "let me in"});
    auto refused = sink.Of<msg::OpFailed>(outsider.id);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].code, wire::ResultCode::OperationNotAllowed);
    EXPECT_FALSE(Closed(outsider.id));

    // The two senders take turns, so their messages are mixed in the channel.
    for (int i = 0; i < 5; ++i) {
        Say(a.id, msg::Publish{"roomChat_r1", "a" + std::to_string(i)});
        Say(b.id, msg::Publish{"roomChat_r1", "b" + std::to_string(i)});
    }
    // Sorted by sender before comparing: each sender's own order is required, the order between
    // the two is not. Both subscribers are checked for both lists, so a sender also gets its own
    // messages back.
    for (ConnectionId to : {a.id, b.id}) {
        std::vector<std::string> fromA, fromB;
        for (const auto& m : sink.Of<msg::ChannelMessage>(to)) {
            EXPECT_EQ(m.channel, "roomChat_r1");
            (m.sender == a.userId ? fromA : fromB).push_back(m.text);
        }
        EXPECT_EQ(fromA, (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4"}));
        EXPECT_EQ(fromB, (std::vector<std::string>{"b0", "b1", "b2", "b3", "b4"}));
    }
    EXPECT_TRUE(sink.Of<msg::ChannelMessage>(outsider.id).empty());
    EXPECT_TRUE(sink.Of<msg::ChannelMessage>(otherApp).empty()) << "apps share no channel";

    Say(b.id, msg::Unsubscribe{{"roomChat_r1"}});
    Say(a.id, msg::Publish{"roomChat_r1", "after"});
    // b4 was the last message before b left, so a delivered "after" would stand here instead.
    EXPECT_EQ(sink.Of<msg::ChannelMessage>(b.id).back().text, "b4");
    // Leaving takes away the right to publish too: this is b's first and only OpFailed.
    Say(b.id, msg::Publish{"roomChat_r1", "gone"});
    EXPECT_EQ(sink.Of<msg::OpFailed>(b.id).size(), 1u);
}

TEST_F(PrivateMessageTest, DeliveredAtOnceToSomeoneSignedInAndNeverToOneself) {
    auto a = Join("a"), b = Join("b");
    Say(a.id, msg::SendPrivate{b.userId, "Ann|FRIENDREQUEST"});
    // Dropped in silence: not sent back to a, and not held either, as the count at the end shows.
    Say(a.id, msg::SendPrivate{a.userId, "me|FRIENDREQUEST"});
    auto got = sink.Of<msg::PrivateMessage>(b.id);
    // Exactly one, so the message a wrote to itself did not go astray to b.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sender, a.userId);
    EXPECT_EQ(got[0].text, "Ann|FRIENDREQUEST");
    EXPECT_TRUE(sink.Of<msg::PrivateMessage>(a.id).empty());
    EXPECT_EQ(core->stats().held, 0u) << "nothing kept for oneself";
}

TEST_F(PrivateMessageTest, HeldForSomeoneOfflineArrivesOnceAtTheNextSignInAlsoAcrossRestarts) {
    auto a = Join("a");
    // b has an account and a ticket but no chat connection yet, so both messages below are held.
    const Player b = Login("b");
    Say(a.id, msg::SendPrivate{b.accountId, "one"});
    Say(a.id, msg::SendPrivate{b.accountId, "two"});
    EXPECT_EQ(core->stats().held, 2u);

    // The new core starts without the old one's memory, so what b gets next must come from
    // storage, in the order it was sent.
    StartCore();  // the daemon restarts before b signs in: nothing is lost
    const ConnectionId first = SignIn(b.ticket);
    auto got = sink.Of<msg::PrivateMessage>(first);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "one");
    EXPECT_EQ(got[1].text, "two");
    EXPECT_EQ(got[0].sender, a.userId);

    // Delivery has to remove the messages from storage as well; if it cleared only memory, they
    // would arrive a second time here.
    StartCore();  // and after delivery a restart does not bring them back
    const ConnectionId again = SignIn(b.ticket);
    EXPECT_TRUE(sink.Of<msg::PrivateMessage>(again).empty());
}

TEST_F(PrivateMessageTest, HeldMessagesAreBoundedPerUserAndInAge) {
    // Limits are changed before StartCore, so that the core under test is started with them.
    config.maxHeldPerUser = 3;
    config.maxHeldAgeMs = 3600 * 1000;
    StartCore();
    auto a = Join("a");
    const Player b = Login("b"), c = Login("c");
    // m0 to m2 fill the three places and m3 is refused. The older ones are kept rather than pushed
    // out, and the sender keeps its connection.
    for (int i = 0; i < 4; ++i) Say(a.id, msg::SendPrivate{b.accountId, "m" + std::to_string(i)});
    auto refused = sink.Of<msg::OpFailed>(a.id);
    ASSERT_EQ(refused.size(), 1u) << "the fourth one is refused, and the sender told";
    EXPECT_FALSE(Closed(a.id));
    // The limit is counted per receiver: b's full store does not stop a message to c.
    Say(a.id, msg::SendPrivate{c.accountId, "old"});
    // Two hours, against a limit of one: everything held so far is now too old.
    now += 2 * 3600 * 1000;
    a.id = Join("a").id;  // keep a's link alive across the wait
    core->Tick();
    // Sent after the wait, so c has one expired and one fresh message, and only the fresh one may
    // arrive.
    Say(a.id, msg::SendPrivate{c.accountId, "new"});
    const ConnectionId bLater = SignIn(Login("b").ticket), cLater = SignIn(Login("c").ticket);
    // Shows that b really signed in; otherwise the missing messages could just mean a refused
    // sign-in.
    ASSERT_EQ(sink.Of<msg::Welcome>(bLater).size(), 1u);
    EXPECT_EQ(sink.Of<msg::PrivateMessage>(bLater).size(), 0u) << "older than the limit";
    auto fresh = sink.Of<msg::PrivateMessage>(cLater);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].text, "new");
}

TEST_F(PresenceTest, StatusReachesOnlyThoseWhoListedTheUser) {
    auto a = Join("a"), b = Join("b"), watcher = Join("w"), bystander = Join("x");
    // Being signed in is not the same as being online: a has set no status yet, so there is
    // nothing to report.
    Say(watcher.id, msg::AddFriends{{a.userId}});
    EXPECT_TRUE(sink.Of<msg::StatusUpdate>(watcher.id).empty()) << "a is signed in but not yet online";
    Say(a.id, msg::SetStatus{msg::Status::Online, false, ""});
    auto updates = sink.Of<msg::StatusUpdate>(watcher.id);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].userId, a.userId);
    EXPECT_EQ(updates[0].status, msg::Status::Online);
    // Not even a itself gets its own change back.
    for (ConnectionId other : {a.id, b.id, bystander.id})
        EXPECT_TRUE(sink.Of<msg::StatusUpdate>(other).empty());

    // Adding a user who is on sends the current status at once.
    Say(b.id, msg::AddFriends{{a.userId, watcher.userId}});
    // One update for two added users: a is online, while the watcher never set a status and is
    // passed over.
    ASSERT_EQ(sink.Of<msg::StatusUpdate>(b.id).size(), 1u);
    EXPECT_EQ(sink.Of<msg::StatusUpdate>(b.id)[0].userId, a.userId);

    // Invisible reads as offline; the same status twice is not news.
    Say(a.id, msg::SetStatus{msg::Status::Invisible, false, ""});
    Say(a.id, msg::SetStatus{msg::Status::Invisible, false, ""});
    EXPECT_EQ(sink.Of<msg::StatusUpdate>(watcher.id).back().status, msg::Status::Offline);
    // Two in all, Online and then Offline. The repeated Invisible adds nothing, since what others
    // see did not change.
    EXPECT_EQ(sink.Of<msg::StatusUpdate>(watcher.id).size(), 2u);

    Say(watcher.id, msg::RemoveFriends{{a.userId}});
    Say(a.id, msg::SetStatus{msg::Status::Online, false, ""});
    // Still two after the removal, while b, who keeps a on its list, sees the new Online. So the
    // change was sent out, only not to the watcher.
    EXPECT_EQ(sink.Of<msg::StatusUpdate>(watcher.id).size(), 2u);
    EXPECT_EQ(sink.Of<msg::StatusUpdate>(b.id).back().status, msg::Status::Online);
}

TEST_F(PresenceTest, ALostOrSilentConnectionGoesOfflineWithinTheTimeOut) {
    struct Case {
        const char* what;
        bool silent;  // else the transport reports the loss
    };
    // The names include the case, so the second round works with new accounts and connections.
    for (const Case c : {Case{"lost", false}, Case{"silent", true}}) {
        auto gone = Join(std::string("gone-") + c.what), friendOf = Join(std::string("friend-") + c.what);
        Say(friendOf.id, msg::AddFriends{{gone.userId}});
        Say(gone.id, msg::SetStatus{msg::Status::Online, false, ""});
        if (!c.silent) {
            core->OnDisconnected(gone.id);
        } else {
            // Half the time-out is not enough to drop the silent one. The friend sends a ping each
            // time before Tick, so that only `gone` runs out of time.
            now += config.serverTimeoutMs / 2;
            Say(friendOf.id, msg::Ping{1});
            core->Tick();
            EXPECT_EQ(sink.Of<msg::StatusUpdate>(friendOf.id).back().status, msg::Status::Online) << c.what;
            // With a time-out of 10000 this adds 5001 to the earlier 5000, so `gone` has been
            // silent for 10001 and the next Tick closes it.
            now += config.serverTimeoutMs / 2 + 1;
            Say(friendOf.id, msg::Ping{2});
            core->Tick();
            EXPECT_EQ(sink.closed[gone.id], DisconnectCause::ServerTimeout);
        }
        auto updates = sink.Of<msg::StatusUpdate>(friendOf.id);
        // Online and one Offline, whichever way the connection ended; a second Offline would also
        // fail here.
        ASSERT_EQ(updates.size(), 2u) << c.what;
        EXPECT_EQ(updates.back().status, msg::Status::Offline) << c.what;
        EXPECT_FALSE(Closed(friendOf.id)) << c.what;
    }
}

TEST_F(LimitsTest, AClientThatBreaksALimitIsToldWhyAndCutOffAlone) {
    // Small limits let each case break one rule with one or two messages. They take effect with
    // StartCore below.
    config.maxTextBytes = 100;
    config.maxChannelsPerUser = 3;
    config.maxStatusListLength = 4;
    config.maxChannelNameLength = 20;
    config.rateMessagesPerSecond = 5;
    config.rateBurst = 10;
    StartCore();
    struct Case {
        const char* what;
        std::vector<msg::ClientMessage> messages;
        DisconnectCause cause;
        const char* reason;
    };
    // One message more than the burst of 10. The clock stands still meanwhile, so the 5 per second
    // add no allowance.
    std::vector<msg::ClientMessage> flood(11, msg::ClientMessage(msg::Ping{0}));
    // Lists are counted as distinct entries over all requests: c1, c2 and then c2, c3, c4 make
    // four channels against three allowed, and u1 to u5 make five users against four. Texts of 101
    // bytes and a name of 21 characters are each one over. The first case subscribes to c before
    // it publishes, so that size is the only thing wrong.
    const std::vector<Case> cases = {
        {"message size",
         {msg::Subscribe{{"c"}}, msg::Publish{"c", std::string(101, 'x')}},
         DisconnectCause::ProtocolViolation,
         "over the limit"},
        {"private size",
         {msg::SendPrivate{"someone", std::string(101, 'x')}},
         DisconnectCause::ProtocolViolation,
         "over the limit"},
        {"rate", flood, DisconnectCause::RateLimited, "per second"},
        {"channels",
         {msg::Subscribe{{"c1", "c2"}}, msg::Subscribe{{"c2", "c3", "c4"}}},
         DisconnectCause::ProtocolViolation,
         "channels"},
        {"status list",
         {msg::AddFriends{{"u1", "u2", "u3"}}, msg::AddFriends{{"u3", "u4", "u5"}}},
         DisconnectCause::ProtocolViolation,
         "status list"},
        {"channel name",
         {msg::Subscribe{{std::string(21, 'n')}}},
         DisconnectCause::ProtocolViolation,
         "channel names"},
        {"unknown status", {msg::SetStatus{9, false, ""}}, DisconnectCause::ProtocolViolation, "status"},
    };
    auto bystander = Join("bystander");
    Say(bystander.id, msg::Subscribe{{"c"}});
    // Every case has a player of its own, because each one ends with a closed connection.
    for (const auto& c : cases) {
        auto bad = Join(std::string("bad-") + c.what);
        for (const auto& m : c.messages) Say(bad.id, m);
        EXPECT_EQ(sink.closed[bad.id], c.cause) << c.what;
        EXPECT_NE(DisconnectReason(bad.id).find(c.reason), std::string::npos)
            << c.what << ": " << DisconnectReason(bad.id);
    }
    // Within the limits nothing happens, and the bystander was never touched.
    auto fine = Join("fine");
    // Exactly at each limit: three channels, four users and 100 bytes are still allowed.
    Say(fine.id, msg::Subscribe{{"c", "c2", "c3"}});
    Say(fine.id, msg::AddFriends{{"u1", "u2", "u3", "u4"}});
    Say(fine.id, msg::Publish{"c", std::string(100, 'y')});
    EXPECT_FALSE(Closed(fine.id));
    EXPECT_FALSE(Closed(bystander.id));
    // Only the 100-byte message from `fine`. The bystander is on the same channel as the first
    // case, so the oversized text was refused before it reached anyone.
    EXPECT_EQ(sink.Of<msg::ChannelMessage>(bystander.id).size(), 1u);

    // Bytes that are not a message at all.
    auto garbage = Join("garbage");
    const std::uint8_t junk[] = {0x93, 0x01, 0xc1, 0x00};
    // Say sends typed messages, so the raw bytes go straight to the core. Input that cannot be
    // decoded closes the connection like a broken limit does, instead of being skipped.
    core->OnMessage(garbage.id, junk);
    EXPECT_EQ(sink.closed[garbage.id], DisconnectCause::ProtocolViolation);
}

}  // namespace
}  // namespace varn::chat::test
