// Whole matches across several devices in one process: the room fills (with computer players
// after the 15-second wait, or with people), every device seats itself, and the match plays to
// the result screen with every device holding the same scores, round and decks.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "src/net/match/MatchRoomFlow.h"
#include "tests/src/match/multi_harness.h"
#include "tests/src/retention/WindowShot.h"

namespace varn::testing {
namespace {

using namespace multi;

// Upper limit, in simulated seconds, for playing a match to its end: 20 * 120 = 2400. It only
// bounds the wait, so a match that stalls fails the assertion instead of hanging the test.
constexpr double kWholeMatch = 20 * 120.0;

TEST(MultiRoom, RandomRoomNobodyJoinsFillsWithThreeComputerPlayersAfterTheWait) {
    MatchTable table;
    Device& d = table.Add(PlayModes::OnlineRandom, "Ann");
    ASSERT_TRUE(table.RunUntil([&] { return d.rooms->inRoom(); }, 5));
    EXPECT_TRUE(d.Shown(d.gm().ConnectScreen));

    // Counted from entering the room, 12 seconds stop short of the 15-second wait, and the 5
    // allowed below reach 17, just past it. Together the two checks pin the start of the match to
    // the end of the wait.
    table.RunFor(12);
    EXPECT_FALSE(d.Shown(d.gm().GameScreen)) << "the seats are filled only when the wait ends";
    ASSERT_TRUE(table.RunUntil([&] { return d.Shown(d.gm().GameScreen); }, 5));
    EXPECT_EQ(d.gm().NumberOfPlayers, 4);
    EXPECT_EQ(d.gm().MyLocalTurn, 0);
    EXPECT_FALSE(d.gm().Players[0].IsAI);
    for (int seat = 1; seat < 4; ++seat) {
        EXPECT_TRUE(d.gm().Players[static_cast<std::size_t>(seat)].IsAI) << seat;
        EXPECT_FALSE(d.gm().Players[static_cast<std::size_t>(seat)].Name.empty()) << seat;
    }
    // The pointer can be null when the device is in no room, so it is asserted before it is used.
    const auto* room = d.rooms->currentRoom();
    ASSERT_NE(room, nullptr);
    EXPECT_FALSE(room->isOpen()) << "a started match takes nobody else";

    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnResultScreen(); }, kWholeMatch));
    const auto scores = d.Scores();
    // A match may end in two ways: a seat has five points, or the round counter stands at 19
    // without anyone getting there. Testing for five points alone would fail on a long, evenly
    // split match.
    EXPECT_TRUE(std::any_of(scores.begin(), scores.end(), [](int s) { return s == 5; }) ||
                d.gm().RoundNumber == 19);
    table.ExpectAgreement();
}

TEST(MultiRoom, TwoPeopleInARandomRoomGetTwoComputerSeatsAndSeeTheSameMatch) {
    MatchTable table(21);
    Device& a = table.Add(PlayModes::OnlineRandom, "Ann");
    // Ann has to be in her room before Ben is added. That gives matchmaking an open room to find
    // and fixes the order of entry, on which the seat numbers 0 and 1 below depend.
    ASSERT_TRUE(table.RunUntil([&] { return a.rooms->inRoom(); }, 5));
    Device& b = table.Add(PlayModes::OnlineRandom, "Ben");
    ASSERT_TRUE(table.RunUntil([&] { return b.rooms->inRoom(); }, 5));
    EXPECT_EQ(a.rooms->roomCode(), b.rooms->roomCode()) << "random matchmaking finds the open room";

    // Two people leave two of the four seats empty, so the match starts only after the 15-second
    // wait; 20 seconds cover it.
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 20));
    EXPECT_EQ(a.gm().MyLocalTurn, 0);
    EXPECT_EQ(b.gm().MyLocalTurn, 1);
    for (Device* d : {&a, &b}) {
        EXPECT_FALSE(d->gm().Players[0].IsAI);
        EXPECT_FALSE(d->gm().Players[1].IsAI);
        EXPECT_TRUE(d->gm().Players[2].IsAI);
        EXPECT_TRUE(d->gm().Players[3].IsAI);
        EXPECT_EQ(d->gm().Players[0].Name, "Ann");
        EXPECT_EQ(d->gm().Players[1].Name, "Ben");
    }
    // The name of a computer player is not known in advance, so the two devices are compared with
    // each other rather than with a fixed text.
    EXPECT_EQ(a.gm().Players[2].Name, b.gm().Players[2].Name);

    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnResultScreen(); }, kWholeMatch));
    table.ExpectAgreement();
}

TEST(MultiRoom, RandomMatchmakingMeetsOnlyTheSameSeatCount) {
    MatchTable table(5);
    // This device keeps the default seat count, which is four, and its room is already open when
    // the other two start looking.
    Device& four = table.Add(PlayModes::OnlineRandom, "Four");
    ASSERT_TRUE(table.RunUntil([&] { return four.rooms->inRoom(); }, 5));
    // Two devices that want three seats (set before their lobby request goes out).
    Device& threeA = table.Add(PlayModes::OnlineRandom, "ThreeA");
    threeA.gm().NumberOfPlayers = 3;
    ASSERT_TRUE(table.RunUntil([&] { return threeA.rooms->inRoom(); }, 5));
    Device& threeB = table.Add(PlayModes::OnlineRandom, "ThreeB");
    threeB.gm().NumberOfPlayers = 3;
    ASSERT_TRUE(table.RunUntil([&] { return threeB.rooms->inRoom(); }, 5));

    // Three codes are compared pairwise: the first three-seat device must pass over the open
    // four-seat room and get its own, and the second must then find that one.
    EXPECT_NE(threeA.rooms->roomCode(), four.rooms->roomCode());
    EXPECT_EQ(threeA.rooms->roomCode(), threeB.rooms->roomCode());
    const auto* room = threeA.rooms->currentRoom();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->maxPlayers(), 3);
    // By now all three devices are in rooms. A count of 1 here means that neither of the others
    // ended up beside the first.
    EXPECT_EQ(four.rooms->totalActivePlayers(), 1);
}

TEST(MultiRoom, PausingAnOfflineMatchHoldsTheComputerPlayersUntilItResumes) {
    MatchTable table;
    Device& d = table.Add(PlayModes::Offline, "Ann");
    // The test makes the moves of Ann's seat itself, so that nothing but the computer players can
    // add an answer while it watches.
    d.autoplay = false;
    d.Call([&] { d.gm().NoOfPlayersSlider->SetValue(4); });
    d.Tap(d.gm().SetupScreen->Find("PlayButton"));
    ASSERT_TRUE(table.RunUntil([&] { return d.Shown(d.gm().GameScreen); }, 10));
    // Whoever is the Czar, a question is on the table and the computers are to answer it.
    if (d.gm().IsHost()) {
        // When Ann is the Czar nobody else can send the question, so it is tapped through here.
        // Otherwise a computer Czar sends it, and the wait below covers both cases.
        d.Tap(d.gm().QuestionBank);
        d.Tap(d.gm().QuestionCardOptions->Find("SendButton"));
    }
    ASSERT_TRUE(
        table.RunUntil([&] { return d.gm().CurrentGameState == GameState::PlayersYetToSubmitAnswers; }, 15));
    // Taken as soon as answers are being awaited, while computer players still have theirs to
    // post. If all the answers were already in, the count could not rise after the resume and the
    // last check would fail.
    const std::size_t before = d.gm().Match.AnswersPosted.size();
    // The back key works as a toggle here: this press pauses the match and the second one below
    // resumes it. Each is followed by a second of frames so that the change has taken effect
    // before it is read.
    d.Call([&] { d.app().input().BackKey(); });
    table.RunFor(1);
    ASSERT_TRUE(d.gm().MatchPaused);
    const float timer = d.gm().Timer;
    // Twenty seconds is twice the time the resumed match gets to show a new answer, so a computer
    // player that was not held back would have had ample time to play.
    table.RunFor(20);
    EXPECT_EQ(d.gm().Match.AnswersPosted.size(), before) << "no computer plays while the match is paused";
    // The half second of tolerance allows for small differences around the pause; a clock that had
    // kept counting through the 20 seconds would be far outside it.
    EXPECT_NEAR(d.gm().Timer, timer, 0.5f);
    d.Call([&] { d.app().input().BackKey(); });
    table.RunFor(1);
    EXPECT_FALSE(d.gm().MatchPaused);
    EXPECT_TRUE(table.RunUntil([&] { return d.gm().Match.AnswersPosted.size() > before; }, 10))
        << "resumed, the computers play again";
}

TEST(MultiRoom, OfflinePlayNeedsNoNetworkAndFillsTheSeatsAtOnce) {
    MatchTable table(9);
    Device& d = table.Add(PlayModes::Offline, "Ann");
    // The network is taken away before the match is started, so that every later step, from
    // seating to the result screen, has to manage without it.
    d.Call([&] { d.app().device().SetReachabilityOverride(engine::NetworkReachability::NotReachable); });
    d.Call([&] { d.gm().NoOfPlayersSlider->SetValue(5); });
    d.Tap(d.gm().SetupScreen->Find("PlayButton"));
    ASSERT_TRUE(table.RunUntil([&] { return d.Shown(d.gm().GameScreen); }, 3)) << "no 15-second wait offline";
    // Starting with the network unreachable must not raise a connection alert in this mode.
    EXPECT_FALSE(d.rooms->openAlert().has_value());
    EXPECT_EQ(d.gm().NumberOfPlayers, 5);
    for (int seat = 1; seat < 5; ++seat)
        EXPECT_TRUE(d.gm().Players[static_cast<std::size_t>(seat)].IsAI) << seat;
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnResultScreen(); }, kWholeMatch));
    table.ExpectAgreement();
}

// One run of the full-room test below. A further case needs a name not used yet and a seat count
// that the test has player names for.
struct PrivateCase {
    // Becomes the end of the test's name, so it must be unique and made of letters and digits, as
    // googletest requires.
    const char* name;
    // Number of devices to add, all of them people. The test has six player names, so 6 is the
    // largest value it can take.
    int seats;
};

class MultiPrivateRoom : public ::testing::TestWithParam<PrivateCase> {};

TEST_P(MultiPrivateRoom, FullRoomOfPeoplePlaysToTheResult) {
    const int seats = GetParam().seats;
    // The argument differs between the cases: 31 + 3 = 34 for three seats and 31 + 6 = 37 for six.
    MatchTable table(31 + static_cast<std::uint32_t>(seats));
    // Indexed by seat without a bounds check, both when the devices are added and when the names
    // are compared, so it needs at least as many entries as the largest case has seats.
    const char* names[] = {"Ann", "Ben", "Cat", "Dan", "Eve", "Fay"};
    for (int i = 0; i < seats; ++i) table.Add(PlayModes::OnlinePrivate, names[i]);
    table.SeatPrivateRoom(seats);
    Device& host = *table.devices.front();
    Device& last = *table.devices.back();
    EXPECT_EQ(last.gm().NumberOfPlayers, seats) << "a joiner takes the room's seat count";

    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
    // Every device is checked against the same list. With six seats that is 6 devices times 6
    // names, 36 comparisons, so a single device that ordered the people differently is found.
    for (int i = 0; i < seats; ++i) {
        Device& d = *table.devices[static_cast<std::size_t>(i)];
        EXPECT_EQ(d.gm().MyLocalTurn, i) << "seats follow the order of entry";
        for (int s = 0; s < seats; ++s) {
            EXPECT_FALSE(d.gm().Players[static_cast<std::size_t>(s)].IsAI);
            EXPECT_EQ(d.gm().Players[static_cast<std::size_t>(s)].Name, names[s]);
        }
    }
    const auto* room = host.rooms->currentRoom();
    ASSERT_NE(room, nullptr);
    EXPECT_FALSE(room->isOpen());

    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnResultScreen(); }, kWholeMatch));
    table.ExpectAgreement();
}

// The last argument builds the suffix from the case's name, giving for example
// Seats/MultiPrivateRoom.FullRoomOfPeoplePlaysToTheResult/three, which can be used in a test
// filter.
INSTANTIATE_TEST_SUITE_P(Seats, MultiPrivateRoom,
                         ::testing::Values(PrivateCase{"three", 3}, PrivateCase{"six", 6}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(MultiRoom, ThePrivateRoomScreenListsWhoHasJoined) {
    MatchTable table;
    table.Add(PlayModes::OnlinePrivate, "Ann");
    table.Add(PlayModes::OnlinePrivate, "Ben");
    table.SeatPrivateRoom(3);  // two of three seats: the room waits
    const auto names = [](Device& d) { return d.gm().JoinedRoomNamesLabel->text(); };
    // The list is polled because a second name appears only once that player's entry has reached
    // the device. Each device is waited for separately, and both must show the names in the order
    // of entry.
    ASSERT_TRUE(table.RunUntil([&] { return names(*table.devices[0]) == "Ann, Ben"; }, 5))
        << names(*table.devices[0]);
    ASSERT_TRUE(table.RunUntil([&] { return names(*table.devices[1]) == "Ann, Ben"; }, 5))
        << names(*table.devices[1]);
    // A label can hold the right text while it is hidden, so visibility is checked apart from the
    // text.
    for (auto& d : table.devices) {
        EXPECT_TRUE(d->Shown(d->gm().PrivateRoomScreen));
        EXPECT_TRUE(d->Shown(&d->gm().JoinedRoomNamesLabel->node()));
    }
    WindowShot(table.devices[0]->app(), "private-room-names",
               {"Canvas/PrivateRoomScreen/JoinedRoomToast/JoinedNames",
                "Canvas/PrivateRoomScreen/JoinedRoomToast/JoinedRoomNoLabel"});
}

TEST(MultiRoom, PrivateCodeThatNamesNoRoomShowsTheInvalidCodeAlertAndStaysOnTheJoinScreen) {
    MatchTable table;
    Device& d = table.Add(PlayModes::OnlinePrivate, "Ann");
    d.Tap(d.gm().CreateOrJoinScreen->Find("JoinButton"));
    // The field takes four digits, what a code has.
    d.Tap(&d.gm().RoomCodeInputField->node());
    // Six digits are sent as typed input, not set on the field, so that the field's own limit
    // applies: of 432198 it keeps 4321. The tap before gives it the focus.
    d.Call([&] { d.app().input().TypeText("432198"); });
    table.RunFor(0.1);
    EXPECT_EQ(d.gm().RoomCodeInputField->text(), "4321");
    // The same code typed again and again: each try ends in an alert on the join screen, never
    // in a wait on "Joining", also once the service makes the tries wait.
    std::vector<std::string> texts;
    // Six tries are enough to bring on the service's limit on wrong codes. The expectations inside
    // the loop are the same for both kinds of refusal; only the text differs, which is why it is
    // collected.
    for (int attempt = 1; attempt <= 6; ++attempt) {
        SCOPED_TRACE(attempt);
        d.Tap(d.gm().JoinRoomScreen->Find("JoinButton"));
        ASSERT_TRUE(table.RunUntil([&] { return d.rooms->openAlert().has_value(); }, 5));
        texts.push_back(d.rooms->openAlert()->text);
        // The notices add up over the tries and closing an alert does not remove them, so after
        // try 3 there must be exactly 3. A second alert for the same failure would make the count
        // run ahead.
        EXPECT_EQ(d.rooms->notices().size(), static_cast<std::size_t>(attempt))
            << "one alert, not one per manager";
        // The alert must be closed before the next try, or the wait for an open alert would be
        // satisfied at once by the old one.
        d.Call([&] { d.rooms->CloseAlert(); });
        table.RunFor(0.1);
        EXPECT_TRUE(d.Shown(d.gm().JoinRoomScreen)) << "the player can correct the code";
        EXPECT_FALSE(d.Shown(d.gm().PrivateRoomScreen));
        EXPECT_EQ(d.toMainMenu, 0);
        EXPECT_EQ(d.gm().Match.Phase, MatchPhase::Setup);
        EXPECT_EQ(d.gm().RoomCodeInputField->text(), "4321");
    }
    // The localized text is looked up inside Call so that it is read in this device's context, as
    // there can be several devices in the process. Only the first and last texts are checked, so
    // the try at which the message changes is left open.
    d.Call([&] { EXPECT_EQ(texts.front(), Game::GetLocTxt(LKeys::INVALIDROOMCODE)); });
    EXPECT_EQ(texts.back(), "Too many wrong codes. Please wait a moment and try again.");
}

TEST(MultiRoom, CancelLeavesAPrivateRoomBeingJoinedOrWaitedInAndTheCodeWorksAgain) {
    MatchTable table;
    Device& ann = table.Add(PlayModes::OnlinePrivate, "Ann");
    Device& ben = table.Add(PlayModes::OnlinePrivate, "Ben");
    ann.Tap(ann.gm().CreateOrJoinScreen->Find("CreateButton"));
    ann.Tap(ann.gm().SetupScreen->Find("PlayButton"));
    EXPECT_TRUE(ann.Shown(ann.gm().CancelRoomButton)) << "creating can be cancelled";
    ASSERT_TRUE(table.RunUntil([&] { return ann.rooms->inRoom(); }, 5));
    EXPECT_FALSE(ann.Shown(ann.gm().CancelRoomButton)) << "the share button takes its place";
    // Read only after the room exists, since a code that is already taken is replaced by a fresh
    // one while the room is being created.
    const std::string code = ann.gm().RoomCode;

    auto join = [&] {
        ben.Tap(ben.gm().CreateOrJoinScreen->Find("JoinButton"));
        ben.Call([&] { ben.gm().RoomCodeInputField->SetText(code); });
        ben.Tap(ben.gm().JoinRoomScreen->Find("JoinButton"));
    };
    // Cancelled while "Joining" shows, before the service answered.
    join();
    EXPECT_EQ(ben.gm().PrivateRoomStatusMessage->text(), "Joining");
    ASSERT_TRUE(ben.Tap(ben.gm().CancelRoomButton));
    // This second lets a late answer to the abandoned join arrive. The checks that follow then
    // show that it neither pulls Ben into the room nor raises an alert.
    table.RunFor(1);
    EXPECT_TRUE(ben.Shown(ben.gm().JoinRoomScreen));
    EXPECT_FALSE(ben.Shown(ben.gm().PrivateRoomScreen));
    EXPECT_FALSE(ben.rooms->inRoom());
    EXPECT_FALSE(ben.rooms->openAlert().has_value());
    EXPECT_EQ(ben.toMainMenu, 0);
    // The same code again joins.
    ben.Tap(ben.gm().JoinRoomScreen->Find("JoinButton"));
    ASSERT_TRUE(table.RunUntil([&] { return ben.rooms->inRoom(); }, 5));
    // Counts the members as Ann's device sees them, with 0 when she has no room. Looking from the
    // other side shows that Ben's place was really given up, not merely that his own screen
    // changed.
    auto members = [&] {
        const auto* room = ann.rooms->currentRoom();
        return room ? room->memberCount() : 0;
    };
    ASSERT_TRUE(table.RunUntil([&] { return members() == 2; }, 5));
    // Cancelled while waiting in the room for the others.
    ASSERT_TRUE(ben.Tap(ben.gm().CancelRoomButton));
    ASSERT_TRUE(table.RunUntil([&] { return members() == 1; }, 5));
    EXPECT_TRUE(ben.Shown(ben.gm().JoinRoomScreen));
    EXPECT_EQ(ben.gm().Match.Phase, MatchPhase::Setup);
}

TEST(MultiRoom, PrivateCodeOfAStartedMatchShowsTheRoomClosedAlertAndGoesBackToTheJoinScreen) {
    MatchTable table;
    for (const char* name : {"Ann", "Ben", "Cat"}) table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
    table.SeatPrivateRoom(3);
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
    // Added only when the other three are on the game screen, so that the code he enters belongs
    // to a match under way and not to a room that is still filling.
    Device& dan = table.Add(PlayModes::OnlinePrivate, "Dan");
    dan.autoplay = false;
    dan.Tap(dan.gm().CreateOrJoinScreen->Find("JoinButton"));
    dan.Call([&] { dan.gm().RoomCodeInputField->SetText(table.devices[0]->gm().RoomCode); });
    dan.Tap(dan.gm().JoinRoomScreen->Find("JoinButton"));
    ASSERT_TRUE(table.RunUntil([&] { return dan.rooms->openAlert().has_value(); }, 5));
    EXPECT_EQ(dan.rooms->openAlert()->text, "This room's match has already started.");
    dan.Call([&] { dan.rooms->CloseAlert(); });
    table.RunFor(0.5);
    EXPECT_TRUE(dan.Shown(dan.gm().JoinRoomScreen)) << "the code can be typed again";
    EXPECT_FALSE(dan.Shown(dan.gm().PrivateRoomScreen));
    EXPECT_EQ(dan.toMainMenu, 0);
    // Back in the setup phase, with the join screen showing, the device is ready for another try.
    EXPECT_EQ(dan.gm().Match.Phase, MatchPhase::Setup);
}

TEST(MultiRoom, TakenPrivateCodeGetsAFreshCodeThatIsTheRoomsName) {
    MatchTable table;
    Device& first = table.Add(PlayModes::OnlinePrivate, "Ann");
    Device& second = table.Add(PlayModes::OnlinePrivate, "Ben");
    first.Tap(first.gm().CreateOrJoinScreen->Find("CreateButton"));
    first.Tap(first.gm().SetupScreen->Find("PlayButton"));
    ASSERT_TRUE(table.RunUntil([&] { return first.rooms->inRoom(); }, 5));
    // The second creator happens to draw the same code.
    second.Tap(second.gm().CreateOrJoinScreen->Find("CreateButton"));
    // Both statements run in one Call, with no frame between them. The code has to be overwritten
    // after OnPlay and before the request goes out, so that the service receives a name that is
    // already in use.
    second.Call([&] {
        second.gm().OnPlay();
        second.gm().RoomCode = first.gm().RoomCode;
    });
    ASSERT_TRUE(table.RunUntil([&] { return second.rooms->inRoom(); }, 5));
    EXPECT_NE(second.gm().RoomCode, first.gm().RoomCode);
    // The code shown to the player must be the new room's name, or friends given that code would
    // not find the room.
    EXPECT_EQ(second.rooms->roomCode(), second.gm().RoomCode);
    const auto* room = second.rooms->currentRoom();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->maxPlayers(), second.gm().NumberOfPlayers);
}

// A UDP port on loopback that takes datagrams and never answers: a room service that the
// connection probe cannot reach although the device has a network.
class SilentService {
  public:
    // The port in the zeroed address is 0, which asks the system for any free port. This keeps the
    // test from clashing with other programs or with parallel test runs.
    SilentService() : _fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The order matters: bind needs a valid socket, and getsockname can report the chosen port
        // only after bind. The failure is recorded with ADD_FAILURE because the fatal ASSERT
        // macros return from the function and cannot be used in a constructor.
        if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "no loopback UDP socket";
        _port = ntohs(address.sin_port);
    }
    // The socket stays open as long as the object lives. A port that nobody holds could answer
    // with an ICMP error, which is not the silence the test needs.
    ~SilentService() {
        if (_fd >= 0) ::close(_fd);
    }
    ProbeTarget target() const { return {ProbeTarget::Kind::Rooms, "127.0.0.1", _port, "/", 0.05}; }

  private:
    int _fd;
    // Kept in host byte order, converted once in the constructor.
    int _port = 0;
};

// The probe waits in real time: frames are paced (a millisecond each) while it may be running.
bool RunPacedUntil(MatchTable& table, const std::function<bool()>& condition, double seconds) {
    // The limit is in simulated time while the pacing is in real time: 60 seconds take 60 / kFrame
    // frames, and at least that many milliseconds. The condition is tested before each step, so
    // one that already holds costs no frame.
    for (double t = 0; t < seconds; t += kFrame) {
        if (condition()) return true;
        table.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The last step of the loop may have fulfilled the condition, so it is tested once more.
    return condition();
}

// The probe before a match connects is one handshake with the service, which a lossy or busy
// link can lose: a failed probe is tried again, and a player it never gets through for is told
// to check the connection and goes back to the menu, instead of waiting on "Joining" for ever.
TEST(MultiRoom, JoinWhoseConnectionProbeFailsTriesAgainAndTellsThePlayerWhenItNeverGetsThrough) {
    struct Case {
        const char* name;
        bool serviceAnswersAgain;  // after the first failed probe
    };
    // Each case gets its own table, so no room, alert or menu count carries over from one to the
    // other.
    for (const Case& c : {Case{"one probe lost", true}, Case{"never reached", false}}) {
        SCOPED_TRACE(c.name);
        MatchTable table(31);
        Device& host = table.Add(PlayModes::OnlinePrivate, "Ann");
        Device& guest = table.Add(PlayModes::OnlinePrivate, "Ben");
        host.Tap(host.gm().CreateOrJoinScreen->Find("CreateButton"));
        host.Tap(host.gm().SetupScreen->Find("PlayButton"));
        ASSERT_TRUE(table.RunUntil([&] { return host.rooms->inRoom(); }, 10));

        SilentService silent;
        // Only the guest's probe is redirected, and before the join is tapped, so the first probe
        // already meets silence while the host's room stays up and reachable.
        guest.rooms->probe().SetTarget(silent.target());
        guest.Tap(guest.gm().CreateOrJoinScreen->Find("JoinButton"));
        guest.Call([&] { guest.gm().RoomCodeInputField->SetText(host.gm().RoomCode); });
        guest.Tap(guest.gm().JoinRoomScreen->Find("JoinButton"));
        // The first probe fails: another is due.
        ASSERT_TRUE(RunPacedUntil(
            table, [&] { return guest.net->IsInvoking("ConnectProbe"); }, 60));
        // A single lost probe is not shown to the player, since the next one may get through.
        EXPECT_FALSE(guest.rooms->openAlert().has_value());
        if (c.serviceAnswersAgain) {
            // Replaced while the retry is still pending and before another frame runs, so the
            // pending probe uses the default target instead of the silent one.
            guest.rooms->probe().SetTarget({});
            ASSERT_TRUE(table.RunUntil([&] { return guest.rooms->inRoom(); }, 10)) << "the retry gets in";
            EXPECT_EQ(guest.rooms->roomCode(), host.rooms->roomCode());
            EXPECT_FALSE(guest.rooms->openAlert().has_value());
            continue;
        }
        // Here the target stays silent, so the retries fail as well until the device gives up and
        // shows the alert.
        ASSERT_TRUE(RunPacedUntil(
            table, [&] { return guest.rooms->openAlert().has_value(); }, 60))
            << "the player is told";
        guest.Call(
            [&] { EXPECT_EQ(guest.rooms->openAlert()->text, Game::GetLocTxt(LKeys::CHECKCONNECTION)); });
        EXPECT_FALSE(guest.rooms->inRoom());
        guest.Call([&] { guest.rooms->CloseAlert(); });
        // The player is sent to the main menu once the alert is closed, unlike after a wrong code,
        // where the join screen stays and this count remains 0.
        EXPECT_EQ(guest.toMainMenu, 1);
    }
}

}  // namespace
}  // namespace varn::testing
