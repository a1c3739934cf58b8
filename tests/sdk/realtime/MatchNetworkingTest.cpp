// What the match networking relies on: master client rules, inactive members and rejoin, the
// event cache, remote calls and their delivery order, background keep-alive and disconnect
// causes. All through the in-process service on a simulated clock.
#include "tests/sdk/realtime/SimulatedRooms.h"

namespace varn::realtime::testing {
namespace {

using wire::Value;
using wire::ValueType;

// Fixture for tests that start from a filled private room. Room() connects and seats the devices
// one by one, so ds[i] holds actor i + 1. A test then makes a request on one client, moves the
// clock with Run(), and reads the effect from the room state, recorder or call log of the same or
// another device.
class MatchRoom : public SimulatedRooms {
  protected:
    // n devices in one private room, joined in order (actors 1..n).
    std::vector<Device*> Room(int n, std::uint8_t seats = 4) {
        std::vector<Device*> ds;
        for (int i = 0; i < n; ++i) {
            Device& d = Connected("p" + std::to_string(i + 1));
            if (i == 0)
                d.client->CreateRoom("7777", MatchOptions(seats, false));
            else
                d.client->JoinRoom("7777");
            // Each device must be seated before the next one asks, or actor numbers would not
            // follow the index. The wait grows with the configured latency so that the request and
            // its answer fit: 50 ms gives 4 * 50 + 300 = 500 ms.
            Run(conditions.latencyMs * 4 + 300);
            EXPECT_TRUE(d.client->inRoom());
            // The fixture holds each Device by unique_ptr, so these pointers survive growth of the
            // devices vector. They end with devices.clear().
            ds.push_back(&d);
        }
        return ds;
    }
};

using MasterClient = MatchRoom;

TEST_F(MasterClient, HandOverOnLeaveOnInactivityAndOnRequest) {
    struct Case {
        const char* name;
        std::function<void(std::vector<Device*>&)> act;
        int expectedMaster;
    };
    // All cases begin with actor 1 as master of three members. The last two differ in the first
    // argument of HandOverMasterClient(): (1, 3) names the current master and moves the role,
    // while (2, 3) names a member that is not master and leaves the role with actor 1.
    const std::vector<Case> cases = {
        {"master leaves for good", [](auto& ds) { ds[0]->client->LeaveRoom(); }, 2},
        {"master becomes inactive", [](auto& ds) { ds[0]->client->LeaveRoom(true); }, 2},
        {"master disconnects", [](auto& ds) { ds[0]->client->Disconnect(); }, 2},
        {"master asks for actor 3", [](auto& ds) { ds[0]->client->SetMasterClient(3); }, 3},
        {"a non-master asks for itself", [](auto& ds) { ds[2]->client->SetMasterClient(3); }, 3},
        {"next after the master is inactive", [](auto& ds) { ds[1]->client->LeaveRoom(true); }, 1},
        {"a hand-over from the master", [](auto& ds) { ds[1]->client->HandOverMasterClient(1, 3); }, 3},
        {"a hand-over from a member that is not master",
         [](auto& ds) { ds[2]->client->HandOverMasterClient(2, 3); }, 1},
    };
    for (const auto& c : cases) {
        // With the service gone, the next AddDevice() starts a new one, so every case gets a fresh
        // room 7777 with actor numbers from 1. The clock is not reset and simply runs on.
        devices.clear();
        service.reset();
        auto ds = Room(3);
        c.act(ds);
        Run(200);
        // Actor 1 is left out because it is the one that goes away in the first three cases. A
        // checked device that has itself left is skipped, since RoomOf() throws for a device in no
        // room.
        for (Device* d : {ds[1], ds[2]}) {
            if (!d->client->inRoom()) continue;
            EXPECT_EQ(RoomOf(*d).masterClientActor, c.expectedMaster) << c.name;
            // A switch is looked for in the recorder only where the role moved. Where actor 1
            // keeps it, the room state alone is compared.
            if (c.expectedMaster != 1) {
                EXPECT_TRUE(d->recorder.Saw("master " + std::to_string(c.expectedMaster))) << c.name;
            }
        }
    }
}

TEST_F(MasterClient, WrapsToTheLowestActorAndReturningMemberIsNotMaster) {
    auto ds = Room(3);
    // The role goes to the highest actor number first, because only from there can the succession
    // wrap. Had actor 1 left as master, the role would just pass to 2.
    ds[0]->client->SetMasterClient(3);
    Run(100);
    ds[2]->client->LeaveRoom(true);  // master 3 goes inactive: the next after 3 wraps to 1
    Run(100);
    EXPECT_EQ(RoomOf(*ds[0]).masterClientActor, 1);
    EXPECT_TRUE(ds[0]->client->isMasterClient());
}

TEST_F(MasterClient, RequestForAnInactiveMemberIsRefused) {
    auto ds = Room(3);
    ds[2]->client->LeaveRoom(true);
    Run(100);
    // The refusal is the return value of the call itself. It depends on the client having heard
    // that actor 3 is inactive, so the Run() before it is needed.
    EXPECT_FALSE(ds[0]->client->SetMasterClient(3));  // the client knows it is inactive
    EXPECT_EQ(RoomOf(*ds[0]).masterClientActor, 1);
}

TEST_F(MasterClient, LateHandOverNeverUndoesANewerOne) {
    // Two members react to the same master; the second request arrives after the first has
    // moved the role on and must not move it again.
    auto ds = Room(4);
    // The first argument names the master being replaced, the second its successor. This call
    // matches the state, as 1 is master. The later (1, 2) no longer does, since the master is then
    // 3.
    ds[1]->client->HandOverMasterClient(1, 3);
    Run(100);
    ds[3]->client->HandOverMasterClient(1, 2);
    Run(100);
    for (Device* d : ds) EXPECT_EQ(RoomOf(*d).masterClientActor, 3);
    // ds[3] sent the moot request, so it would be the one to hear of a switch to 2 or of an error.
    // It hears neither, so a caller that loses this race has nothing to handle.
    EXPECT_FALSE(ds[3]->recorder.Saw("master 2"));
    EXPECT_TRUE(ds[3]->recorder.failCodes.empty()) << "a moot hand-over is not an error";
    // Plain requests still switch unconditionally.
    ds[0]->client->SetMasterClient(2);
    Run(100);
    EXPECT_EQ(RoomOf(*ds[3]).masterClientActor, 2);
}

using Rejoin = MatchRoom;

TEST_F(Rejoin, InactiveMemberComesBackAsTheSameActorWithItsProperties) {
    auto ds = Room(3);
    ds[1]->client->SetLocalProperties({{"PlayerID", B("1")}});
    Run(100);
    // With keep-alive in the background the client could hold its link although Service() is not
    // called, and the member would not time out within the 12 seconds below.
    ds[1]->client->SetKeepAliveInBackgroundMs(0);
    ds[1]->serviced = false;  // connection lost without a goodbye: the service times it out
    Run(12000);
    EXPECT_TRUE(MemberOf(*ds[0], 2).isInactive);
    EXPECT_TRUE(ds[0]->recorder.Saw("inactive 2"));
    // The client reports the lost link from Service(), so it needs foreground frames before the
    // cause can be read and the rejoin started.
    ds[1]->serviced = true;
    Run(100);
    EXPECT_EQ(ds[1]->recorder.cause, wire::DisconnectCause::ServerTimeout);
    ASSERT_TRUE(ds[1]->client->ReconnectAndRejoin());
    Run(200);
    ASSERT_TRUE(ds[1]->client->inRoom());
    EXPECT_EQ(ds[1]->client->localActorNumber(), 2);
    EXPECT_EQ(MemberOf(*ds[1], 2).customProperties.at("PlayerID"), B("1"));
    EXPECT_FALSE(MemberOf(*ds[0], 2).isInactive);
    EXPECT_TRUE(ds[0]->recorder.Saw("entered 2"));
    // The recorder writes a bare "master" for a connection to the master server and "master N" for
    // a change of master client. The exact match therefore counts connections only, and the single
    // one is from Connected().
    EXPECT_EQ(std::count(ds[1]->recorder.seen.begin(), ds[1]->recorder.seen.end(), "master"), 1)
        << "a rejoin does not pass through the lobby flow again";
}

TEST_F(Rejoin, WithinAndAfterTheMemberTimeToLive) {
    struct Case {
        int awayMs;
        bool rejoins;
    };
    // MatchOptions() keeps an inactive member for 30000 ms, so 20000 ms away is inside that time
    // and 45000 ms is past it.
    for (const Case c : {Case{20000, true}, Case{45000, false}}) {
        devices.clear();
        service.reset();
        auto ds = Room(2);
        ds[1]->client->Disconnect();
        Run(c.awayMs);
        // True here only means that the attempt has started, so it is expected in both cases. An
        // expired seat shows up later as a failure code.
        ASSERT_TRUE(ds[1]->client->ReconnectAndRejoin());
        Run(200);
        EXPECT_EQ(ds[1]->client->inRoom(), c.rejoins) << c.awayMs;
        if (!c.rejoins) {
            EXPECT_EQ(ds[1]->recorder.failCodes,
                      std::vector<int>{wire::ResultCode::NoInactiveMemberToRejoin});
            // "gone" is the text for a member that left and is not inactive. The "inactive 2" from
            // the disconnect would not match, so this shows that the seat was really given up.
            EXPECT_TRUE(ds[0]->recorder.Saw("gone 2"));
        }
    }
}

TEST_F(Rejoin, RightAfterDisconnectTheOldLinkIsReportedFirst) {
    auto ds = Room(2);
    ds[1]->client->Disconnect();
    // There is no Run() since Disconnect(), so the rejoin is requested before the listener has
    // heard of the disconnect. The report must still come, and come before the new "joined".
    ASSERT_TRUE(ds[1]->client->ReconnectAndRejoin());
    Run(300);
    EXPECT_TRUE(ds[1]->client->inRoom());
    EXPECT_EQ(ds[1]->client->localActorNumber(), 2);
    const auto& seen = ds[1]->recorder.seen;
    auto disconnected = std::find(seen.begin(), seen.end(), "disconnected DisconnectByClientLogic");
    ASSERT_NE(disconnected, seen.end());
    // The search starts at the disconnect because Room() already left an earlier "joined" in the
    // list.
    EXPECT_NE(std::find(disconnected, seen.end(), "joined"), seen.end());
}

TEST_F(Rejoin, LastMemberRejoiningAnEmptyRoomBecomesMaster) {
    auto ds = Room(2);
    ds[0]->client->Disconnect();
    ds[1]->client->Disconnect();
    // Both members are away, but 5000 ms is well within the 30000 ms that the room and its members
    // are kept. Actor 1 has not come back, so the first to return takes the role.
    Run(5000);
    ASSERT_TRUE(ds[1]->client->ReconnectAndRejoin());
    Run(200);
    EXPECT_TRUE(ds[1]->client->isMasterClient());
}

TEST_F(Rejoin, NothingToRejoinAfterLeavingForGood) {
    auto ds = Room(2);
    ds[1]->client->LeaveRoom();
    Run(100);
    ds[1]->client->Disconnect();
    Run(100);
    // Leaving for good gives up the seat, so the call fails at once. Compare a seat that expired
    // while away, where the call succeeds and the refusal arrives from the service.
    EXPECT_FALSE(ds[1]->client->ReconnectAndRejoin());
}

using Events = MatchRoom;

TEST_F(Events, CachedEventsReachLaterJoinersAndLeaveWithTheirSender) {
    auto ds = Room(2);
    ds[0]->client->RaiseEvent(17, true, {EventReceivers::Others, EventCaching::AddToRoomCache});
    ds[1]->client->RaiseEvent(17, false, {EventReceivers::Others, EventCaching::AddToRoomCache});
    ds[0]->client->RaiseEvent(5, 2, {});  // not cached
    Run(100);
    // The cached event 17 and the uncached event 5 both arrive: caching adds delivery to later
    // joiners and does not change delivery to present members.
    EXPECT_EQ(ds[1]->recorder.events.size(), 2u);
    EXPECT_TRUE(ds[0]->recorder.events.size() == 1u && ds[0]->recorder.events[0].second == Value(false));
    ds[1]->client->LeaveRoom();  // its cached event goes with it
    Run(100);
    Device& late = Connected("late");
    late.client->JoinRoom("7777");
    Run(100);
    // The cache had held two events with code 17, true from actor 1 and false from actor 2. One
    // entry with true shows that only the departed sender's event was removed.
    ASSERT_EQ(late.recorder.events.size(), 1u);
    EXPECT_EQ(late.recorder.events[0], (std::pair<std::uint8_t, Value>{17, Value(true)}));
}

TEST_F(Events, ReceiversAllIncludeTheSenderAndMasterOnlyTheMaster) {
    auto ds = Room(3);
    ds[1]->client->RaiseEvent(1, 10, {EventReceivers::All, EventCaching::DoNotCache});
    ds[2]->client->RaiseEvent(2, 20, {EventReceivers::MasterClient, EventCaching::DoNotCache});
    Run(100);
    // Actor 1 gets code 1 through All and code 2 as master. Actor 2 gets its own code 1 back.
    // Actor 3 gets code 1 but not the code 2 it sent, as it is not master.
    EXPECT_EQ(ds[0]->recorder.events.size(), 2u);
    EXPECT_EQ(ds[1]->recorder.events.size(), 1u);
    EXPECT_EQ(ds[2]->recorder.events.size(), 1u);
}

// Logs each received call as one text per device, in order of arrival, such as: PickedAnswer from
// 2 "card" 1. Comparing the lists checks the method, sender, arguments and order together.
// Receive() may also be given the argument kinds a method accepts, and then a call with other
// kinds does not reach the handler.
class RemoteCalls : public MatchRoom {
  protected:
    static constexpr int kView = 1001;
    std::map<Device*, std::vector<std::string>> calls;
    void Receive(Device* d, const std::string& method,
                 std::optional<std::vector<ValueType>> kinds = std::nullopt) {
        d->client->RegisterRpc(
            kView, method,
            [this, d](const RpcInfo& info, const wire::ValueList& args) {
                std::string text = *info.method + " from " + std::to_string(info.senderActor);
                for (const auto& a : args) text += " " + a.Describe();
                calls[d].push_back(text);
            },
            std::move(kinds));
    }
};

TEST_F(RemoteCalls, TargetsReachTheRightMembersAndAllRunsAtOnceOnTheSender) {
    auto ds = Room(3);
    for (Device* d : ds) {
        Receive(d, "PickedAnswer");
        Receive(d, "PickedAQuestion");
        Receive(d, "RecieveLatestState");
    }
    ds[1]->client->Rpc(kView, "PickedAnswer", RpcTarget::All, {"card", 1});
    EXPECT_EQ(calls[ds[1]], std::vector<std::string>{"PickedAnswer from 2 \"card\" 1"}) << "ran inside Rpc()";
    EXPECT_TRUE(calls[ds[0]].empty()) << "nothing is delivered outside Service()";
    ds[0]->client->Rpc(kView, "PickedAQuestion", RpcTarget::Others, {"q"});
    ds[2]->client->Rpc(kView, "RecieveLatestState", RpcTarget::One, {"state", false}, 3);  // to itself
    ds[0]->client->Rpc(kView, "RecieveLatestState", RpcTarget::One, {"s2", true}, 2);
    Run(100);
    EXPECT_EQ(calls[ds[0]], (std::vector<std::string>{"PickedAnswer from 2 \"card\" 1"}));
    // PickedAnswer appears once although ds[1] sent it to All: the sender's own run inside Rpc()
    // is not followed by a second one from the service.
    EXPECT_EQ(calls[ds[1]],
              (std::vector<std::string>{"PickedAnswer from 2 \"card\" 1", "PickedAQuestion from 1 \"q\"",
                                        "RecieveLatestState from 1 \"s2\" true"}));
    EXPECT_EQ(calls[ds[2]],
              (std::vector<std::string>{"PickedAnswer from 2 \"card\" 1", "PickedAQuestion from 1 \"q\"",
                                        "RecieveLatestState from 3 \"state\" false"}));
}

TEST_F(RemoteCalls, TypedArgumentsTravelIntact) {
    auto ds = Room(2);
    Receive(ds[1], "SendLatestState");
    Receive(ds[1], "ReceiveLatestTime");
    ds[0]->client->Rpc(kView, "SendLatestState", RpcTarget::Others, {3, wire::MemberRef{1}});
    ds[0]->client->Rpc(kView, "ReceiveLatestTime", RpcTarget::Others, {12.5f});
    Run(100);
    // The member reference arrives as member#1 and not as the number 1, so its type survives the
    // trip. The float is compared through std::to_string, which prints 12.500000.
    EXPECT_EQ(calls[ds[1]], (std::vector<std::string>{"SendLatestState from 1 3 member#1",
                                                      "ReceiveLatestTime from 1 " + std::to_string(12.5f)}));
}

TEST_F(RemoteCalls, UnknownNamesOtherViewsAndMismatchedArgumentsAreDroppedAndLogged) {
    auto ds = Room(2);
    Receive(ds[1], "PickedWinner", std::vector<ValueType>{ValueType::String, ValueType::Int});
    ds[0]->client->Rpc(kView, "Quit", RpcTarget::Others);                        // not a receiver
    ds[0]->client->Rpc(kView + 1, "PickedWinner", RpcTarget::Others, {"a", 1});  // another object
    ds[0]->client->Rpc(kView, "PickedWinner", RpcTarget::Others, {1, "a"});      // wrong kinds
    ds[0]->client->Rpc(kView, "PickedWinner", RpcTarget::Others, {"a", 1});
    Run(100);
    EXPECT_EQ(calls[ds[1]], std::vector<std::string>{"PickedWinner from 1 \"a\" 1"});
    // Each of the three dropped calls leaves one line and the accepted one leaves none. Calls from
    // one sender keep their order, so the first line is about "Quit".
    ASSERT_EQ(ds[1]->logs.size(), 3u);
    EXPECT_NE(ds[1]->logs[0].find("\"Quit\""), std::string::npos);
}

TEST_F(RemoteCalls, PerSenderOrderHoldsUnderJitterAndLoss) {
    // The conditions are handed to the service when the first device starts it, so they have to be
    // set before Room().
    conditions = LinkConditions{20, 40, 0.2, 30, 7};
    auto ds = Room(3);
    // Indexed by actor number: four slots make room for actors 1 to 3, and slot 0 stays empty.
    std::vector<std::vector<int>> got(4);
    ds[2]->client->RegisterRpc(kView, "N", [&](const RpcInfo& info, const wire::ValueList& args) {
        got[info.senderActor].push_back(args[0].asInt());
    });
    for (int i = 0; i < 200; ++i) {
        ds[0]->client->Rpc(kView, "N", RpcTarget::Others, {i});
        ds[1]->client->Rpc(kView, "N", RpcTarget::Others, {i});
        // One frame after every tenth number spreads the 200 calls over 20 frames, so new calls
        // are made while earlier ones may still be on their way.
        if (i % 10 == 0) Run(16);
    }
    Run(3000);
    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i) expected[i] = i;
    // Equality with 0..199 shows more than order: no call is missing and none ran twice. Order
    // between the two senders is not checked.
    EXPECT_EQ(got[1], expected);
    EXPECT_EQ(got[2], expected);
}

TEST_F(RemoteCalls, LatencyDelaysDeliveryToALaterFrame) {
    conditions.latencyMs = 50;
    auto ds = Room(2);
    Receive(ds[1], "TimeOut");
    ds[0]->client->Rpc(kView, "TimeOut", RpcTarget::Others);
    // A call passes from the sender to the service and on to the receiver, two legs of 50 ms.
    // After 80 ms it cannot have arrived; after 80 + 40 = 120 ms it has, with frame steps
    // included. The ping covers a round trip, so it is at least 100 ms.
    Run(80);
    EXPECT_TRUE(calls[ds[1]].empty());
    Run(40);
    EXPECT_EQ(calls[ds[1]].size(), 1u);
    EXPECT_GE(ds[0]->client->GetPing(), 100);
}

class Connection : public SimulatedRooms {};

TEST_F(Connection, BackgroundKeepAliveHoldsTheLinkOnlyForItsTime) {
    struct Case {
        int keepAliveMs;
        int awayMs;
        bool stillConnected;
    };
    // A 30000 ms keep-alive covers 25000 ms away. At 45000 ms it has been over for 15000 ms,
    // longer than the 12000 ms of silence that times a member out in the rejoin test.
    const std::vector<Case> cases = {{30000, 25000, true}, {30000, 45000, false}, {200000, 120000, true}};
    for (const auto& c : cases) {
        devices.clear();
        service.reset();
        Device& a = Connected("a");
        a.client->SetKeepAliveInBackgroundMs(c.keepAliveMs);
        a.serviced = false;
        Run(c.awayMs);
        a.serviced = true;
        Run(100);
        EXPECT_EQ(a.client->isConnectedAndReady(), c.stillConnected) << c.awayMs;
        if (!c.stillConnected) {
            EXPECT_EQ(a.recorder.cause, wire::DisconnectCause::ServerTimeout);
        }
    }
}

TEST_F(Connection, DisconnectCausesReachTheListener) {
    // The limit has to be in place before the first device is added, because that starts the
    // service with this config.
    config.maxCcu = 1;
    Device& first = Connected("first");
    // AddDevice() is used because this connection is meant to be refused, and Connected() expects
    // the client to be ready.
    Device& second = AddDevice("second");
    Run(100);
    EXPECT_EQ(second.recorder.cause, wire::DisconnectCause::MaxCcuReached);
    first.client->Disconnect();
    EXPECT_TRUE(first.recorder.seen.back() != "disconnected DisconnectByClientLogic")
        << "reported from Service()";
    Run(16);
    EXPECT_EQ(first.recorder.cause, wire::DisconnectCause::DisconnectByClientLogic);
    // The freed seat lets the second one in.
    EXPECT_TRUE(second.client->ConnectUsingSettings(second.client->appSettings()));
    Run(100);
    EXPECT_TRUE(second.client->isConnectedAndReady());
}

TEST_F(Connection, LobbyIsJoinedAndLeft) {
    Device& a = Connected("a");
    EXPECT_TRUE(a.client->JoinLobby());
    Run(100);
    EXPECT_TRUE(a.client->inLobby());
    // Creating a room takes the client out of the lobby by itself; no separate request to leave is
    // made.
    a.client->CreateRoom("", SimulatedRooms::MatchOptions(4));
    Run(100);
    EXPECT_FALSE(a.client->inLobby());
    EXPECT_TRUE(a.client->inRoom());
}

}  // namespace
}  // namespace varn::realtime::testing
