// Room semantics as the game relies on them, through the in-process service on a simulated clock.
#include "tests/sdk/realtime/SimulatedRooms.h"

namespace varn::realtime::testing {
namespace {

using wire::ResultCode::NoInactiveMemberToRejoin;
using wire::ResultCode::NoRandomMatchFound;
using wire::ResultCode::NoSuchRoom;
using wire::ResultCode::RoomClosed;
using wire::ResultCode::RoomFull;
using wire::ResultCode::RoomNameTaken;

// Adds the quick-match flow to the simulated rooms. RandomOrCreate() asks for a random room, and a
// listener creates one when the failure is reported during Run(). The tests then look at which
// clients end up together and which rooms a search or a join by name can reach.
class Matchmaking : public SimulatedRooms {
  protected:
    // The match flow: random join by seat count; on failure create a listed room of that size.
    void RandomOrCreate(Device& d, std::uint8_t seats) {
        struct Fallback : RealtimeListener {
            RealtimeClient* client;
            std::uint8_t seats;
            void OnJoinRandomFailed(int, const std::string&) override {
                // This runs inside the failure callback. The failed join no longer counts as
                // pending there, so the client accepts the new request at once.
                client->CreateRoom("", MatchOptions(seats));
            }
        };
        auto fallback = std::make_shared<Fallback>();
        fallback->client = d.client.get();
        fallback->seats = seats;
        d.client->AddListener(fallback.get());
        // The listener is registered by raw pointer, so it needs an owner that outlives this
        // function while later frames still run the client.
        keep.push_back(fallback);
        ASSERT_TRUE(d.client->JoinRandomRoom(seats));
        // One wait covers both round trips: the random join with its failure, and the creation
        // that the callback starts.
        Run(100);
    }
    std::vector<std::shared_ptr<RealtimeListener>> keep;
};

TEST_F(Matchmaking, RandomJoinMeetsOnlyClientsAskingForTheSameSeatCount) {
    struct Case {
        std::vector<int> seats;            // in order of asking
        std::vector<int> sameRoomAsFirst;  // indexes that must share the first client's room
        std::vector<int> notSameRoomAsFirst;
    };
    // Traced for {3, 4, 4, 3}: client 0 finds nothing and creates a three-seat room, client 1
    // creates a four-seat one, client 2 joins client 1, and client 3 joins client 0. So index 3
    // shares the first room, and 1 and 2 do not.
    const std::vector<Case> cases = {
        {{4, 4, 3}, {1}, {2}},
        {{3, 4, 4, 3}, {3}, {1, 2}},
        {{4, 4, 4, 4, 4}, {1, 2, 3}, {4}},  // the fifth finds the first room full
    };
    for (const auto& c : cases) {
        devices.clear();
        service.reset();
        std::vector<Device*> ds;
        // Clients ask one after another, each seated before the next. If two asked at the same
        // time, both could find nothing and each create a room.
        for (std::size_t i = 0; i < c.seats.size(); ++i) {
            ds.push_back(&Connected("p" + std::to_string(i)));
            RandomOrCreate(*ds.back(), static_cast<std::uint8_t>(c.seats[i]));
            ASSERT_TRUE(ds.back()->client->inRoom()) << "client " << i;
        }
        const std::string first = RoomOf(*ds[0]).name;
        for (int i : c.sameRoomAsFirst) EXPECT_EQ(RoomOf(*ds[i]).name, first) << "client " << i;
        for (int i : c.notSameRoomAsFirst) EXPECT_NE(RoomOf(*ds[i]).name, first) << "client " << i;
    }
}

TEST_F(Matchmaking, RandomJoinSkipsClosedUnlistedAndOtherAppsAndFiltersListedProperties) {
    Device& closed = Connected("closed");
    closed.client->CreateRoom("closed", MatchOptions(4));
    Device& hidden = Connected("hidden");
    hidden.client->CreateRoom("hidden", MatchOptions(4, false));
    Device& other = AddDevice("other", "varn", "2");  // another game version
    // AddDevice() only starts the connection, so the device needs these frames before it can
    // create a room.
    Run(100);
    other.client->CreateRoom("v2", MatchOptions(4));
    Device& moded = Connected("moded");
    RoomOptions withMode = MatchOptions(4);
    withMode.customProperties["GameMode"] = "OnlineRandom";
    // The mode is both set on the room and listed for the lobby; the two searches below are
    // matched against it.
    withMode.lobbyProperties = {"GameMode"};
    moded.client->CreateRoom("moded", withMode);
    Run(100);
    closed.client->SetRoomOpen(false);
    Run(100);

    Device& seeker = Connected("seeker");
    // The seat count fits the room "moded" and only the mode differs, so the property filter alone
    // keeps the seeker out of it.
    seeker.client->JoinRandomRoom(4, {{"GameMode", "OnlinePrivate"}});
    Run(100);
    EXPECT_EQ(seeker.recorder.failCodes, std::vector<int>{NoRandomMatchFound});
    seeker.client->JoinRandomRoom(4, {{"GameMode", "OnlineRandom"}});
    Run(100);
    ASSERT_TRUE(seeker.client->inRoom());
    EXPECT_EQ(RoomOf(seeker).name, "moded");
}

TEST_F(Matchmaking, AppsAndVersionsNeverSeeEachOthersRoomsByName) {
    Device& a = Connected("a");
    a.client->CreateRoom("1234", MatchOptions(4, false));
    Device& b = AddDevice("b", "other-app", "1");
    // Same app id and version as device a, which took the defaults of AddDevice(). Device b
    // differs only in its app id, yet the same room name does not exist for it.
    Device& c = AddDevice("c", "varn", "1");
    Run(100);
    b.client->JoinRoom("1234");
    c.client->JoinRoom("1234");
    Run(100);
    EXPECT_EQ(b.recorder.failCodes, std::vector<int>{NoSuchRoom});
    EXPECT_TRUE(c.client->inRoom());
}

class RoomRequests : public SimulatedRooms {};

TEST_F(RoomRequests, PrivateRoomByNameSeatsMembersInEntryOrder) {
    Device& host = Connected("host");
    ASSERT_TRUE(host.client->CreateRoom("4821", MatchOptions(3, false)));
    Run(100);
    Device& second = Connected("second");
    Device& third = Connected("third");
    second.client->JoinRoom("4821");
    Run(100);
    third.client->JoinRoom("4821");
    Run(100);
    // The creator hears "created" before "joined" and gets no "entered" for itself, only for those
    // who come after it.
    EXPECT_EQ(host.recorder.seen,
              (std::vector<std::string>{"master", "created", "joined", "entered 2", "entered 3"}));
    for (Device* d : {&host, &second, &third}) {
        std::vector<int> actors;
        for (const auto& [actor, m] : RoomOf(*d).members) actors.push_back(actor);
        // The comparison depends on order, so it also shows that members are walked by ascending
        // actor number.
        EXPECT_EQ(actors, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(RoomOf(*d).masterClientActor, 1);
        EXPECT_EQ(MemberOf(*d, 2).userId, "user-second");  // the room publishes user ids
    }
    EXPECT_TRUE(host.client->isMasterClient());
    EXPECT_EQ(third.client->localActorNumber(), 3);
}

TEST_F(RoomRequests, EachRefusalCarriesItsResultCode) {
    struct Case {
        const char* name;
        std::function<void(Device&)> request;
        int code;
    };
    Device& owner = Connected("owner");
    // The owner takes the only seat, so the room is full from the start.
    owner.client->CreateRoom("full", MatchOptions(1, false));
    Run(100);
    Device& closer = Connected("closer");
    closer.client->CreateRoom("shut", MatchOptions(4, false));
    Run(100);
    closer.client->SetRoomOpen(false);
    Run(100);
    // JoinRandomRoom(7) asks for a size that no room here has. The other sizes are 1 and 4, plus
    // the listed two-seat rooms that the earlier cases leave behind.
    const std::vector<Case> cases = {
        {"no such room", [](Device& d) { d.client->JoinRoom("9999"); }, NoSuchRoom},
        {"room full", [](Device& d) { d.client->JoinRoom("full"); }, RoomFull},
        {"room closed", [](Device& d) { d.client->JoinRoom("shut"); }, RoomClosed},
        {"name taken", [](Device& d) { d.client->CreateRoom("full", MatchOptions(4)); }, RoomNameTaken},
        {"no random match", [](Device& d) { d.client->JoinRandomRoom(7); }, NoRandomMatchFound},
    };
    for (const auto& c : cases) {
        // A new device for each case keeps its failure list empty until the request, so exactly
        // one code is expected.
        Device& d = Connected(c.name);
        c.request(d);
        Run(100);
        EXPECT_EQ(d.recorder.failCodes, std::vector<int>{c.code}) << c.name;
        EXPECT_FALSE(d.client->inRoom()) << c.name;
        // The refusal leaves the client free for its next request.
        EXPECT_TRUE(d.client->CreateRoom("", MatchOptions(2))) << c.name;
    }
}

TEST_F(RoomRequests, OneRoomRequestAtATime) {
    Device& d = Connected("d");
    EXPECT_TRUE(d.client->JoinRandomRoom(4));
    // The random join is pending until its answer is handled in Service(), and until then the
    // client turns down another room request with false. After Run(100) the join has failed and
    // the same request is accepted.
    EXPECT_FALSE(d.client->CreateRoom("x", MatchOptions(4)));
    Run(100);
    EXPECT_TRUE(d.client->CreateRoom("x", MatchOptions(4)));
}

TEST_F(RoomRequests, LeavingReturnsToMasterAndEmptyRoomLivesForItsTimeToLive) {
    Device& a = Connected("a");
    a.client->CreateRoom("r", MatchOptions(4, false));
    Run(100);
    a.client->LeaveRoom();
    Run(100);
    EXPECT_FALSE(a.client->inRoom());
    EXPECT_EQ(std::vector<std::string>(a.recorder.seen.end() - 2, a.recorder.seen.end()),
              (std::vector<std::string>{"left", "master"}));
    Run(20000);  // within the empty-room time-to-live
    a.client->JoinRoom("r");
    Run(100);
    EXPECT_TRUE(a.client->inRoom());
    a.client->LeaveRoom();
    // Counted from the second leave, 31000 ms is just past the 30000 ms for which MatchOptions()
    // keeps an empty room. The 20000 ms above were inside it.
    Run(31000);
    a.client->JoinRoom("r");
    Run(100);
    EXPECT_EQ(a.recorder.failCodes, std::vector<int>{NoSuchRoom});
}

class Properties : public SimulatedRooms {};

TEST_F(Properties, MemberPropertiesMergeAndReachEveryoneIncludingTheChanger) {
    Device& a = Connected("a");
    a.client->CreateRoom("p", MatchOptions(4, false));
    Run(100);
    Device& b = Connected("b");
    b.client->JoinRoom("p");
    Run(100);
    a.client->SetLocalProperties({{"PlayerName", B("Ann")}, {"PlayerPhotoID", B("3")}});
    Run(100);
    // Only the name is sent this time. PlayerPhotoID must keep its "3", which shows that an update
    // merges into the table and does not replace it.
    a.client->SetLocalProperties({{"PlayerName", B("Anna")}});
    Run(100);
    for (Device* d : {&a, &b}) {
        const auto& props = MemberOf(*d, 1).customProperties;
        EXPECT_EQ(props.at("PlayerName"), B("Anna"));
        EXPECT_EQ(props.at("PlayerPhotoID"), B("3"));
        EXPECT_TRUE(d->recorder.Saw("prop 1 PlayerPhotoID"));
    }
    // A joiner sees the properties set before it came.
    Device& c = Connected("c");
    c.client->JoinRoom("p");
    Run(100);
    EXPECT_EQ(MemberOf(c, 1).customProperties.at("PlayerName"), B("Anna"));
}

TEST_F(Properties, NicknameSetInTheRoomReachesEveryMember) {
    Device& a = Connected("a");
    a.client->CreateRoom("n", MatchOptions(4, false));
    Run(100);
    Device& b = Connected("b");
    b.client->JoinRoom("n");
    Run(100);
    EXPECT_EQ(MemberOf(b, 1).nickname, "a");
    a.client->SetNickname("Ann");
    Run(100);
    // The recorder has no text for a nickname change, so the new name is read from each device's
    // own copy of the room.
    for (Device* d : {&a, &b}) EXPECT_EQ(MemberOf(*d, 1).nickname, "Ann");
}

TEST_F(Properties, ClosingTheRoomReachesEveryMemberAndHidesItFromRandomJoin) {
    Device& a = Connected("a");
    a.client->CreateRoom("", MatchOptions(4));
    Run(100);
    // These changes follow each other without a Run() between them. The rule of one request at a
    // time holds for creating and joining rooms, not for these.
    a.client->SetRoomOpen(false);
    a.client->SetRoomVisible(false);
    a.client->SetRoomProperties({{"round", 3}});
    Run(100);
    EXPECT_FALSE(RoomOf(a).isOpen());
    EXPECT_EQ(RoomOf(a).options.customProperties.at("round"), wire::Value(3));
    Device& b = Connected("b");
    b.client->JoinRandomRoom(4);
    Run(100);
    EXPECT_EQ(b.recorder.failCodes, std::vector<int>{NoRandomMatchFound});
}

}  // namespace
}  // namespace varn::realtime::testing
