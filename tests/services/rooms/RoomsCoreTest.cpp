// The room core at its transport seam: raw messages in, decoded deliveries and closes out.
// Hostile and faulty clients are cut off with a reason while everyone else keeps being served.
#include <gtest/gtest.h>

#include <map>
#include <msgpack.hpp>

#include "sdk/wire/Codec.h"
#include "services/rooms/RoomsCore.h"

namespace varn::rooms {
namespace {

using namespace varn::wire;

// Keeps what the core sends to each connection in three forms: decoded messages in order, the raw
// bytes run together, and the cause of the latest close. The raw bytes let a test prove that a
// secret string went to nobody else, in whatever field it might have travelled.
class RecordingSink : public ConnectionSink {
  public:
    std::map<ConnectionId, std::vector<ServerMessage>> got;
    std::map<ConnectionId, DisconnectCause> closed;
    std::map<ConnectionId, std::string> raw;
    void Send(ConnectionId c, const SharedBytes& bytes) override {
        // Stored before decoding, so the bytes are on record even when the assertion below ends
        // the call.
        raw[c].append(bytes->begin(), bytes->end());
        auto m = DecodeServerMessage(*bytes);
        ASSERT_TRUE(m.ok()) << m.error().message;
        got[c].push_back(std::move(m).value());
    }
    void Close(ConnectionId c, DisconnectCause cause) override { closed[c] = cause; }
    template <typename T>
    std::vector<T> All(ConnectionId c) {
        std::vector<T> out;
        for (auto& m : got[c])
            if (auto* t = std::get_if<T>(&m)) out.push_back(*t);
        return out;
    }
};

// Drives one core on a simulated clock: the core reads `now` through a callback, and time moves
// only when a test changes it. SetUp builds a core with the default config, so a test that changes
// `config` calls Start again before it connects anyone.
class RoomsCoreTest : public ::testing::Test {
  public:
    std::int64_t now = 0;
    RoomsConfig config;
    RecordingSink sink;
    std::unique_ptr<RoomsCore> core;
    std::vector<std::string> logs;

    void SetUp() override { Start(); }
    // Replaces the core, and with it every room and connection. The sink, the logs and `now` carry
    // over, so a test that restarts midway clears what it counts.
    void Start() {
        core = std::make_unique<RoomsCore>(
            config, [this] { return now; }, sink,
            [this](LogLevel, std::string_view l) { logs.emplace_back(l); });
    }
    void Send(ConnectionId c, const ClientMessage& m) {
        Bytes b = Encode(m);
        core->OnMessage(c, b);
    }
    void Hello(ConnectionId c, const std::string& app = "varn") {
        core->OnConnected(c);
        Send(c, wire::Hello{kProtocolVersion, app, "1", "user" + std::to_string(c), "n" + std::to_string(c)});
    }
    // Connections 1..n in room "r" (4 seats, 30 s member time-to-live).
    void Room(int n) {
        RoomOptionsData o;
        o.maxPlayers = 4;
        o.playerTtlMs = 30000;
        o.emptyRoomTtlMs = 30000;
        // Connection 1 creates and the rest join in order, so connection c becomes actor c. The
        // tests count on this when they name actor 2 for connection 2.
        for (ConnectionId c = 1; c <= static_cast<ConnectionId>(n); ++c) {
            Hello(c);
            if (c == 1)
                Send(c, CreateRoom{"r", o});
            else
                Send(c, JoinRoom{"r", 0, {}});
        }
    }
    // Takes the latest join, so after a rejoin it gives the token sent then. The connection must
    // have joined a room, as back() on an empty vector is undefined.
    std::string TokenOf(ConnectionId c) { return sink.All<JoinedRoom>(c).back().rejoinToken; }
};

// Runs each fault on a fresh core with three members: connection 2 misbehaves, connection 1
// watches and speaks, and connection 3 must still hear it. The faulty one has to be told the cause
// in a Disconnect message and also be closed at the sink with that same cause.
TEST_F(RoomsCoreTest, FaultyClientsAreCutOffWithAReasonAndTheRoomGoesOn) {
    using Packer = msgpack::packer<msgpack::sbuffer>;
    struct Case {
        const char* name;
        std::function<void(RoomsCoreTest&)> act;  // by connection 2, a member of the room
        DisconnectCause cause;
    };
    const std::vector<Case> cases = {
        {"garbage",
         [](RoomsCoreTest& t) {
             // 0xc1 is the one leading byte that MessagePack never assigns, so decoding fails at
             // the first byte.
             Bytes b{0xc1, 0x00, 0x13};
             t.core->OnMessage(2, b);
         },
         DisconnectCause::ProtocolViolation},
        {"truncated",
         [](RoomsCoreTest& t) {
             // The first half of a valid message: it starts well and runs out, which is a
             // different path from bytes that are wrong at once.
             Bytes b = Encode(ClientMessage(SendRpc{1, "PickedAnswer", RpcTarget::All, 0, {"answer"}}));
             b.resize(b.size() / 2);
             t.core->OnMessage(2, b);
         },
         DisconnectCause::ProtocolViolation},
        {"oversized",
         [](RoomsCoreTest& t) {
             // One byte past the limit, the smallest size that must be refused.
             Bytes b(t.config.limits.maxMessageBytes + 1, 0x90);
             t.core->OnMessage(2, b);
         },
         DisconnectCause::ProtocolViolation},
        {"hello twice",
         [](RoomsCoreTest& t) {
             t.Send(2, wire::Hello{kProtocolVersion, "varn", "1", "", ""});
         },
         DisconnectCause::ProtocolViolation},
        {"a map as the message",
         [](RoomsCoreTest& t) {
             msgpack::sbuffer buf;
             Packer pk(buf);
             pk.pack_map(1);
             pk.pack(1);
             pk.pack(2);
             t.core->OnMessage(2, std::span(reinterpret_cast<const std::uint8_t*>(buf.data()), buf.size()));
         },
         DisconnectCause::ProtocolViolation},
        {"flood",
         [](RoomsCoreTest& t) {
             // The simulated clock stands still during the loop, so all 1000 pings fall in the
             // same instant however slow the machine is.
             for (int i = 0; i < 1000; ++i) t.Send(2, Ping{i});
         },
         DisconnectCause::RateLimited},
        {"goodbye", [](RoomsCoreTest& t) { t.Send(2, Bye{}); }, DisconnectCause::DisconnectByClientLogic},
    };
    for (const auto& c : cases) {
        // The sink outlives the core, so without this the closes and messages of the case before
        // would satisfy the checks of this one.
        sink.got.clear();
        sink.closed.clear();
        Start();
        Room(3);
        c.act(*this);
        ASSERT_EQ(sink.closed.count(2), 1u) << c.name;
        EXPECT_EQ(sink.closed[2], c.cause) << c.name;
        auto told = sink.All<Disconnect>(2);
        ASSERT_FALSE(told.empty()) << c.name;
        EXPECT_EQ(told.back().cause, c.cause) << c.name;
        // The others see an inactive member and keep talking.
        EXPECT_EQ(sink.All<MemberLeft>(1).back().becameInactive, true) << c.name;
        Send(1, SendRpc{7, "PickedAQuestion", RpcTarget::Others, 0, {"q"}});
        // Exactly one: connection 3 gets the call once, and nothing of the cut-off member's
        // traffic shows up as a call.
        ASSERT_EQ(sink.All<RpcCall>(3).size(), 1u) << c.name;
        EXPECT_EQ(sink.All<RpcCall>(3)[0].method, "PickedAQuestion");
        // Bytes that still arrive for the closed connection are ignored.
        Send(2, Ping{1});
        // The flood is the exception because its pings before the limit were rightly answered. In
        // the other cases connection 2 sent no ping while it was open, so a Pong could only come
        // from the late one.
        EXPECT_TRUE(sink.All<Pong>(2).empty() || c.cause == DisconnectCause::RateLimited) << c.name;
    }
}

TEST_F(RoomsCoreTest, HelloIsRequiredFirstAndRefusedForBadClients) {
    struct Case {
        const char* name;
        ClientMessage first;
        DisconnectCause cause;
    };
    const std::vector<Case> cases = {
        {"request before hello", JoinLobby{}, DisconnectCause::ProtocolViolation},
        {"other protocol", wire::Hello{99, "varn", "1", "", ""}, DisconnectCause::InvalidClient},
        {"no app id", wire::Hello{kProtocolVersion, "", "1", "", ""}, DisconnectCause::InvalidClient},
        {"huge nickname", wire::Hello{kProtocolVersion, "varn", "1", "", std::string(1000, 'n')},
         DisconnectCause::InvalidClient},
    };
    ConnectionId id = 100;
    for (const auto& c : cases) {
        // The cases share one core, so each takes a new id and its close cannot be mistaken for an
        // earlier one.
        core->OnConnected(++id);
        Send(id, c.first);
        EXPECT_EQ(sink.closed[id], c.cause) << c.name;
    }
}

TEST_F(RoomsCoreTest, RejoinNeedsTheMembershipsOwnToken) {
    Room(2);
    const std::string token = TokenOf(2);
    // Leaves member 2 inactive for its 30 s time-to-live, the state in which a membership can be
    // claimed by another connection.
    core->OnDisconnected(2);
    Hello(3);
    // A wrong token for the right actor, and then the right token for the wrong actor, get the
    // same code, so the answer does not tell which half was wrong.
    Send(3, JoinRoom{"r", 2, "guessed"});
    EXPECT_EQ(sink.All<OpFailed>(3).back().code, ResultCode::NoInactiveMemberToRejoin);
    Send(3, JoinRoom{"r", 1, token});  // the token of another member
    EXPECT_EQ(sink.All<OpFailed>(3).back().code, ResultCode::NoInactiveMemberToRejoin);
    Send(3, JoinRoom{"r", 2, token});
    ASSERT_EQ(sink.All<JoinedRoom>(3).size(), 1u);
    EXPECT_EQ(sink.All<JoinedRoom>(3)[0].localActor, 2);
    EXPECT_TRUE(sink.All<JoinedRoom>(3)[0].rejoined);
    // The token never reaches the other members.
    EXPECT_EQ(sink.raw[1].find(token), std::string::npos);
}

// Here the core is never told that connection 2 dropped. The right token is enough: the membership
// moves to connection 3, the old link is closed, and a later call reaches the member on its new
// link once.
TEST_F(RoomsCoreTest, RejoinTakesOverAMembershipWhoseOldLinkHasNotTimedOut) {
    Room(2);
    Hello(3);
    Send(3, JoinRoom{"r", 2, TokenOf(2)});
    EXPECT_EQ(sink.closed[2], DisconnectCause::DisconnectByServerLogic);
    EXPECT_EQ(sink.All<JoinedRoom>(3).back().localActor, 2);
    Send(1, SendRpc{7, "TimeOut", RpcTarget::Others, 0, {}});
    EXPECT_EQ(sink.All<RpcCall>(3).size(), 1u);
}

TEST_F(RoomsCoreTest, MembersSetOnlyTheirOwnPropertiesWithinTheLimit) {
    config.maxMemberPropertyBytes = 100;
    Start();
    Room(2);
    // Connection 2 names actor 1 as the target, so this is refused for whose properties they are,
    // before size matters.
    Send(2, SetMemberProperties{1, {{"PlayerName", Bytes{1}}}});
    EXPECT_EQ(sink.All<OpFailed>(2).back().code, ResultCode::OperationNotAllowed);
    // 80 bytes fit under the limit of 100; 80 more under another key would make at least 160, so
    // the second set is refused and the first stays.
    Send(2, SetMemberProperties{2, {{"big", Bytes(80, 1)}}});
    Send(2, SetMemberProperties{2, {{"more", Bytes(80, 1)}}});
    EXPECT_EQ(sink.All<OpFailed>(2).back().code, ResultCode::InvalidOperation);
    // One broadcast in all: neither refused request may reach the other member.
    ASSERT_EQ(sink.All<MemberPropertiesChanged>(1).size(), 1u);
    EXPECT_EQ(sink.All<MemberPropertiesChanged>(1)[0].changed.count("big"), 1u);
}

TEST_F(RoomsCoreTest, EventCacheIsBounded) {
    config.maxCachedEvents = 3;
    Start();
    Room(1);
    for (int i = 0; i < 5; ++i)
        Send(1, RaiseEvent{1, i, EventReceivers::Others, EventCaching::AddToRoomCache});
    // Of five events the first three fill the cache and the last two are refused. The full cache
    // drops nothing old to make place, so a later joiner is sent three.
    EXPECT_EQ(sink.All<OpFailed>(1).size(), 2u);
    EXPECT_EQ(sink.All<OpFailed>(1)[0].code, ResultCode::CacheLimitReached);
    Hello(2);
    Send(2, JoinRoom{"r", 0, {}});
    EXPECT_EQ(sink.All<EventData>(2).size(), 3u);
}

TEST_F(RoomsCoreTest, TimeToLiveIsCappedSoNoRoomLivesForever) {
    config.maxTtlMs = 60000;
    Start();
    Hello(1);
    RoomOptionsData o;
    // A negative time and one of about 12 days are both over what is allowed. The options sent
    // back with the join show the capped value, so the client learns what really applies.
    o.playerTtlMs = -1;
    o.emptyRoomTtlMs = 1 << 30;
    Send(1, CreateRoom{"forever", o});
    EXPECT_EQ(sink.All<JoinedRoom>(1)[0].room.options.playerTtlMs, 60000);
    core->OnDisconnected(1);
    // The member's time and the empty room's time must run side by side from the disconnect at 0.
    // Were one to start when the other ends, the room would last until 120000 and still be there
    // now.
    now += 60001;
    core->Tick();
    EXPECT_EQ(core->stats().rooms, 0u);
}

TEST_F(RoomsCoreTest, SilentClientsTimeOutAndTheConcurrentUserLimitHolds) {
    config.maxCcu = 2;
    Start();
    Room(2);
    Hello(3);
    EXPECT_EQ(sink.closed[3], DisconnectCause::MaxCcuReached);
    // Connection 1 speaks at 5000 and the tick comes at 11000: it has been silent for 6 s,
    // connection 2 for 11 s. With the time-out at 10 s only the second is closed, which leaves one
    // connection, as the third was never let in.
    now += 5000;
    Send(1, Ping{now});
    now += 6000;
    core->Tick();
    EXPECT_EQ(sink.closed.count(1), 0u);
    EXPECT_EQ(sink.closed[2], DisconnectCause::ServerTimeout);
    EXPECT_EQ(core->stats().connections, 1u);
}

// The tick looks only at what falls due; a rejoin or a message since must move that time on,
// and a time that has come must still be kept to, for members, rooms and silent links alike.
TEST_F(RoomsCoreTest, ExpiryFollowsTheLatestTimesOfMembersRoomsAndLinks) {
    Room(2);  // 30 s member and empty-room time-to-live; 10 s silence time-out
    // Counts final departures only. A member that merely goes inactive also causes a MemberLeft,
    // so without the second condition each disconnect would count as an expiry.
    const auto gone = [&](int actor) {
        int n = 0;
        for (const auto& m : sink.All<MemberLeft>(1)) n += m.actorNumber == actor && !m.becameInactive;
        return n;
    };
    // The ping comes before the tick on purpose: connection 1 is the observer, and the step from
    // 20000 to 31000 is longer than the 10 s silence time-out, so the tick would close it
    // otherwise.
    const auto tickAt = [&](std::int64_t at) {
        now = at;
        Send(1, Ping{now});
        core->Tick();
    };
    const std::string token = TokenOf(2);
    core->OnDisconnected(2);  // inactive from 0: would expire at 30 s
    now = 10000;
    Hello(3);
    Send(3, JoinRoom{"r", 2, token});  // back at 10 s
    ASSERT_TRUE(sink.All<JoinedRoom>(3).back().rejoined);
    for (std::int64_t t = 15000; t <= 20000; t += 5000) {
        tickAt(t);
        // Connection 3 has to speak too, or it would time out as a silent link and blur when the
        // member became inactive.
        Send(3, Ping{now});
    }
    core->OnDisconnected(3);  // inactive again from 20 s: expires at 50 s, not at 30 s
    tickAt(31000);
    EXPECT_EQ(gone(2), 0);
    for (std::int64_t t = 35000; t < 50000; t += 5000) tickAt(t);
    EXPECT_EQ(gone(2), 0);
    // 20 s plus 30 s: the member is gone at exactly 50000, not one tick later, and the count of 1
    // shows that it leaves only once.
    tickAt(50000);
    EXPECT_EQ(gone(2), 1);

    // A link that spoke last at 52 s is silent past 62 s, and only then.
    Hello(4);
    now = 52000;
    Send(4, Ping{now});
    tickAt(55000);
    tickAt(60000);
    // Silence of exactly 10 s is still allowed and one millisecond more is not. Member and room
    // expiry differ: they fall due at the exact time.
    tickAt(62000);
    EXPECT_EQ(sink.closed.count(4), 0u);
    tickAt(62001);
    EXPECT_EQ(sink.closed[4], DisconnectCause::ServerTimeout);
    EXPECT_EQ(sink.closed.count(1), 0u);

    // The room, empty from 65 s, is kept until 95 s; a member coming back at 70 s and leaving
    // again at 80 s keeps it until 110 s.
    now = 65000;
    Send(1, LeaveRoom{false});
    Hello(5);
    core->Tick();
    EXPECT_EQ(core->stats().rooms, 1u);
    now = 70000;
    Send(1, Ping{now});
    Send(5, JoinRoom{"r", 0, {}});
    ASSERT_EQ(sink.All<JoinedRoom>(5).size(), 1u);
    now = 80000;
    Send(1, Ping{now});
    Send(5, LeaveRoom{false});
    // The ticks pass 95000, when the room would have ended had the stay from 70 s to 80 s not
    // moved its time on. Both links ping each round, so that no silence time-out interferes.
    for (std::int64_t t = 85000; t < 110000; t += 5000) {
        now = t;
        Send(1, Ping{now});
        Send(5, Ping{now});
        core->Tick();
    }
    EXPECT_EQ(core->stats().rooms, 1u);
    now = 110000;
    core->Tick();
    EXPECT_EQ(core->stats().rooms, 0u);
}

// Every way a room's bytes come and go, on the simulated clock: what is counted while the rooms
// live is bounded, and it all comes back once they are gone, so the budget never drifts.
TEST_F(RoomsCoreTest, BytesHeldForRoomsAreBoundedAndAllComeBack) {
    config.maxRoomBytes = 64 * 1024;
    config.maxRoomsPerConnection = 2;
    Start();
    Room(3);
    // The three members alone already cost bytes, so names and member records are part of the
    // count and not just cached events.
    const std::size_t base = core->stats().roomBytes;
    EXPECT_GT(base, 0u);
    std::size_t refused = 0;
    for (int i = 0; i < 20; ++i) {
        Send(1 + i % 3,
             RaiseEvent{1, std::string(4000, 'e'), EventReceivers::Others, EventCaching::AddToRoomCache});
        refused = sink.All<OpFailed>(1).size() + sink.All<OpFailed>(2).size() + sink.All<OpFailed>(3).size();
    }
    // 16 payloads of 4000 bytes make 64000 of the 65536 allowed, so payload alone would refuse 4
    // of the 20. What the members and each event cost on top pushes it to 5 or more.
    EXPECT_GE(refused, 5u);  // 64 KiB hold about 15 of them, not the 512 the count allows
    EXPECT_LE(core->stats().roomBytes, config.maxRoomBytes);
    Send(2, SetMemberProperties{0, {{"k", Bytes(100, 1)}}});
    Send(2, SetMemberProperties{0, {{"k", Bytes(10, 1)}}});  // shrinking gives bytes back
    Send(3, SetNickname{"a longer nickname than before"});
    Send(1, SetRoomProperties{{{"p", std::string(50, 'p')}}, -1, -1});
    Send(3, LeaveRoom{false});  // for good: its cached events go (cleanupCacheOnLeave)
    core->OnDisconnected(2);    // inactive: its events and properties stay until it expires
    Send(1, LeaveRoom{true});
    RoomOptionsData o;
    o.emptyRoomTtlMs = 1000;
    Send(1, CreateRoom{"second", o});
    Send(1, LeaveRoom{false});
    // Connection 1 is in neither "r" nor "second" by now, yet both count against its limit of 2:
    // what counts is the rooms it created that still live, not the rooms it sits in.
    Send(1, CreateRoom{"third", o});
    EXPECT_EQ(sink.All<OpFailed>(1).back().code, ResultCode::TooManyRooms);
    now += 31000;  // past every time-to-live
    // Moves the link's last sign of life on without a message. After 31 s of silence the tick
    // would otherwise close connection 1, which still has to create the fourth room.
    core->NoteAlive(1, now);
    core->Tick();
    EXPECT_EQ(core->stats().rooms, 0u);
    // Must be exactly zero: a path above that adds and takes off different amounts leaves a
    // remainder here.
    EXPECT_EQ(core->stats().roomBytes, 0u);
    // The creator's rooms are gone, so it may create again.
    Send(1, CreateRoom{"fourth", o});
    EXPECT_EQ(sink.All<JoinedRoom>(1).back().room.name, "fourth");
}

TEST_F(RoomsCoreTest, ServiceNearItsBudgetRefusesNewRoomsAndSaysSo) {
    config.maxRoomBytes = 16 * 1024;
    config.memoryBudgetBytes = 40 * 1024;
    // Zero lifts the limit on rooms per connection, so the third room is refused for memory and
    // not with TooManyRooms.
    config.maxRoomsPerConnection = 0;
    Start();
    Hello(1);
    RoomOptionsData o;
    o.emptyRoomTtlMs = 1000;
    // The creator leaves each room at once; its events must outlast it, or the bytes would come
    // back and the budget would never run short.
    o.cleanupCacheOnLeave = false;
    for (int room = 0; room < 3; ++room) {
        Send(1, CreateRoom{"r" + std::to_string(room), o});
        // Four events are 14000 bytes of payload, under the 16384 a room may hold. Two such rooms
        // take over 28000 of 40960, so less than 12960 is left, not enough for one more full room.
        for (int i = 0; i < 4; ++i)
            Send(1,
                 RaiseEvent{1, std::string(3500, 'e'), EventReceivers::Others, EventCaching::AddToRoomCache});
        Send(1, LeaveRoom{false});
    }
    const auto failed = sink.All<OpFailed>(1);
    ASSERT_FALSE(failed.empty());  // the third room (then its events and leaving it, outside any room)
    EXPECT_EQ(failed[0].code, ResultCode::ServiceFull);
    EXPECT_EQ(core->stats().rooms, 2u);
    EXPECT_EQ(std::count_if(
                  logs.begin(), logs.end(),
                  [](const std::string& l) { return l.find("new rooms are refused") != std::string::npos; }),
              1);
    // Both rooms have been empty for their 1000 ms, so the tick drops them and their bytes, and
    // creating works again without a restart.
    now += 1000;
    core->Tick();
    Send(1, CreateRoom{"again", o});
    EXPECT_EQ(sink.All<JoinedRoom>(1).back().room.name, "again");
}

TEST_F(RoomsCoreTest, FailedJoinsByNameBackOffPerConnectionAndPerAddress) {
    config.joinFailuresFree = 2;
    config.joinFailuresFreePerAddress = 3;
    config.joinBackoffMs = 100;
    config.joinBackoffMaxMs = 400;
    Start();
    core->OnConnected(1, "10.1.1.1");
    Send(1, wire::Hello{kProtocolVersion, "varn", "1", "u", "n"});
    // try at `at` ms: the answer expected.
    struct Try {
        std::int64_t at;
        int code;
    };
    // Each failure past the free ones doubles the wait: the third blocks until 100, the fourth, at
    // 100, until 300, and the fifth, at 300, until 700. Throttled tries neither count as failures
    // nor extend the wait, and a try at the very end of a wait is let through.
    const std::vector<Try> tries = {
        {0, ResultCode::NoSuchRoom},      {0, ResultCode::NoSuchRoom},
        {0, ResultCode::NoSuchRoom},                                      // 3rd waits 100
        {50, ResultCode::JoinThrottled},  {100, ResultCode::NoSuchRoom},  // the address's 4th: 200
        {250, ResultCode::JoinThrottled}, {300, ResultCode::NoSuchRoom},  // 400, the cap
        {650, ResultCode::JoinThrottled}, {700, ResultCode::NoSuchRoom},  // 400 again
    };
    for (std::size_t i = 0; i < tries.size(); ++i) {
        now = tries[i].at;
        Send(1, JoinRoom{"code" + std::to_string(i), 0, {}});
        EXPECT_EQ(sink.All<OpFailed>(1).back().code, tries[i].code) << "try " << i << " at " << tries[i].at;
    }
    // Another connection from the same address waits with it; one from elsewhere does not.
    core->OnConnected(2, "10.1.1.1");
    Send(2, wire::Hello{kProtocolVersion, "varn", "1", "u2", "n2"});
    // Connection 2 has no failure of its own, so only the count kept for the address can hold it
    // back. Connection 3 asks at the same simulated time and gets the plain answer.
    Send(2, JoinRoom{"x", 0, {}});
    EXPECT_EQ(sink.All<OpFailed>(2).back().code, ResultCode::JoinThrottled);
    core->OnConnected(3, "10.2.2.2");
    Send(3, wire::Hello{kProtocolVersion, "varn", "1", "u3", "n3"});
    Send(3, JoinRoom{"x", 0, {}});
    EXPECT_EQ(sink.All<OpFailed>(3).back().code, ResultCode::NoSuchRoom);
    EXPECT_NE(std::find_if(logs.begin(), logs.end(),
                           [](const std::string& l) {
                               return l.find("possible room code scan") != std::string::npos;
                           }),
              logs.end());
    // Quiet for long enough, the address is forgotten.
    now += 10000;
    core->NoteAlive(2, now);
    core->Tick();
    Send(2, JoinRoom{"y", 0, {}});
    EXPECT_EQ(sink.All<OpFailed>(2).back().code, ResultCode::NoSuchRoom);
}

// A ping is the exception to the rule that the hello comes first: it gets no answer and does not
// close the link, while another request sent too early does. The hello that follows is still
// accepted.
TEST_F(RoomsCoreTest, PingBeforeTheHelloIsIgnored) {
    core->OnConnected(1);
    Send(1, Ping{5});
    EXPECT_EQ(sink.closed.count(1), 0u);
    EXPECT_TRUE(sink.got[1].empty());
    Send(1, wire::Hello{kProtocolVersion, "varn", "1", "u", "n"});
    EXPECT_EQ(sink.All<Welcome>(1).size(), 1u);
}

// A master holds no rooms: it sends each request to the game server that holds or will hold the
// room, and tells a client that cannot follow where to go instead.
TEST_F(RoomsCoreTest, AMasterSendsRoomRequestsToTheirGameServer) {
    // Both directories use this one store in memory, so what the game server registers is visible
    // to the master without a Redis.
    const auto store = RoomDirectory::MemoryStore();
    RecordingSink gameSink;
    RoomsConfig gameConfig;
    gameConfig.directory = std::make_shared<RoomDirectory>(store);
    gameConfig.directory->SetAddress("10.0.0.2:7002");
    RoomsCore game(
        gameConfig, [this] { return now; }, gameSink);
    game.Tick();  // registers
    config.directory = std::make_shared<RoomDirectory>(store);
    // The fixture's core plays the master: unlike `game` it has a function that places new rooms,
    // and its directory is given no address.
    config.placeNewRooms = [] { return std::string("10.0.0.2:7002"); };
    Start();
    // Returns a copy of the latest message, so a result stays valid when the vector grows. The
    // connection must have received something already.
    auto last = [&](RecordingSink& s, ConnectionId c) { return s.got[c].back(); };
    auto gameSend = [&](ConnectionId c, const ClientMessage& m) {
        Bytes b = Encode(m);
        game.OnMessage(c, b);
    };

    Hello(1);
    Send(1, CreateRoom{"K7Q2", {}});
    EXPECT_EQ(std::get<GameServerAssigned>(last(sink, 1)).host, "10.0.0.2");
    EXPECT_EQ(std::get<GameServerAssigned>(last(sink, 1)).port, 7002);
    EXPECT_EQ(core->stats().rooms, 0u) << "the master holds no room";
    Send(1, CreateRoom{"", {}});
    const std::string picked = std::get<GameServerAssigned>(last(sink, 1)).roomName;
    EXPECT_EQ(picked.size(), 16u) << "a room without a name gets one from the master";

    // The client follows: the game server makes the room and lists it for random joins.
    RoomOptionsData open;
    // Two seats with one member leave the room open. The filter cases match on CardLanguage, which
    // is both set as a property and named among those the lobby shows.
    open.maxPlayers = 2;
    open.customProperties = {{"CardLanguage", "de"}};
    open.lobbyProperties = {"CardLanguage"};
    game.OnConnected(11);
    gameSend(11, wire::Hello{kProtocolVersion, "varn", "1", "u11", "n11"});
    gameSend(11, CreateRoom{"K7Q2", open});
    ASSERT_TRUE(std::holds_alternative<JoinedRoom>(last(gameSink, 11)));

    struct Case {
        const char* name;
        ClientMessage request;
        // When sent on, the answer names the kind of request it belongs to, so a join by name and
        // a random join can be told apart though both lead to the same room.
        std::uint8_t op;  // 0: refused
        int code;
    };
    const std::vector<Case> cases = {
        {"join by name", JoinRoom{"K7Q2", 0, {}}, JoinRoom::kOpcode, 0},
        {"rejoin by name", JoinRoom{"K7Q2", 1, "tok"}, JoinRoom::kOpcode, 0},
        {"random by seats and filter", JoinRandomRoom{2, {{"CardLanguage", "de"}}}, JoinRandomRoom::kOpcode,
         0},
        {"random of any seat count", JoinRandomRoom{0, {}}, JoinRandomRoom::kOpcode, 0},
        {"random of other seats", JoinRandomRoom{4, {}}, 0, ResultCode::NoRandomMatchFound},
        {"random with another filter", JoinRandomRoom{2, {{"CardLanguage", "en"}}}, 0,
         ResultCode::NoRandomMatchFound},
        {"create with a name that is held", CreateRoom{"K7Q2", {}}, 0, ResultCode::RoomNameTaken},
        {"join an unknown name", JoinRoom{"NONE", 0, {}}, 0, ResultCode::NoSuchRoom},
    };
    ConnectionId id = 20;
    for (const auto& c : cases) {
        // A new connection per case, so the last message it got is the answer to its own request.
        Hello(++id);
        Send(id, c.request);
        if (c.op != 0) {
            const auto* to = std::get_if<GameServerAssigned>(&sink.got[id].back());
            ASSERT_NE(to, nullptr) << c.name;
            EXPECT_EQ(to->requestOp, c.op) << c.name;
            EXPECT_EQ(to->roomName, "K7Q2") << c.name;
        } else {
            const auto* refused = std::get_if<OpFailed>(&sink.got[id].back());
            ASSERT_NE(refused, nullptr) << c.name;
            EXPECT_EQ(refused->code, c.code) << c.name;
        }
    }

    // A full room is no longer offered; a client of protocol 1 is told where to go instead.
    game.OnConnected(12);
    gameSend(12, wire::Hello{kProtocolVersion, "varn", "1", "u12", "n12"});
    // Takes the second of two seats. The same seat count found this room in the cases above, so
    // the refusal below comes from the room being full.
    gameSend(12, JoinRoom{"K7Q2", 0, {}});
    ASSERT_TRUE(std::holds_alternative<JoinedRoom>(last(gameSink, 12)));
    Hello(40);
    Send(40, JoinRandomRoom{2, {}});
    EXPECT_EQ(std::get<OpFailed>(last(sink, 40)).code, ResultCode::NoRandomMatchFound);
    core->OnConnected(41);
    Send(41, wire::Hello{1, "varn", "1", "u41", "n41"});
    Send(41, CreateRoom{"NEW1", {}});
    const auto refused = std::get<OpFailed>(last(sink, 41));
    // The placement itself worked, as the message carries the address; the code is a refusal only
    // because this client cannot be sent there.
    EXPECT_EQ(refused.code, ResultCode::ServiceUnavailable);
    EXPECT_NE(refused.message.find("10.0.0.2:7002"), std::string::npos) << refused.message;
}

}  // namespace
}  // namespace varn::rooms
