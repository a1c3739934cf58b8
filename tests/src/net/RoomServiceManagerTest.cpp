// The app-wide room service manager on its own (no match scene): room requests that wait for
// the lobby, the member properties it publishes, the master hand-over when the master goes to
// the background, the ping broadcast, join failures and disconnects with their alerts and logs.
#include <gtest/gtest.h>

#include "engine/app/Input.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/ui/Label.h"
#include "loopback/InProcessRoomService.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/player/Game.h"
#include "src/player/PlayerProfile.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"
#include "tests/src/support/GameTestDevice.h"

namespace varn::testing {
namespace {

// The simulated time, in seconds, that one pass of Run stands for. Run(1) therefore makes about
// sixty passes, and no real time has to go by for any wait in these tests.
constexpr double kFrame = 1.0 / 60.0;

// One simulated device with its own app, its own room manager and a record of the events that
// manager logs. Several of them share one clock and one room service, which is how they meet in a
// room. The service is kept as a bare pointer in the link, so it has to outlive the phone.
struct Phone {
    Phone(std::shared_ptr<varn::SimulatedClock> clock, realtime::InProcessRoomService& service,
          PlayModes mode, const std::string& name)
        : device(std::move(clock)) {
        RoomServiceManager::Link link;
        link.kind = RoomServiceManager::Link::Kind::Shared;
        link.shared = &service;
        // The link goes into the app's slot before Boot, so it is already there for whatever first
        // asks for the manager during start-up.
        device.app.Slot<RoomServiceManager::Link>() = link;
        device.Boot();
        // The boot scene goes on to the menu after its delay; the menu is not under test here.
        for (engine::Scene* scene : device.app.scenes().scenes())
            for (auto* behaviour : scene->root().GetComponentsInChildren<engine::Behaviour>(true))
                if (engine::BehaviourRegistry::Instance().NameOf(typeid(*behaviour)) == "UIBootScene")
                    behaviour->Destroy();
        // This frame runs before the mode, the screen and the name are set, so nothing it does can
        // overwrite them.
        device.Step();
        // These static calls take no app argument, so they run inside Call, with this phone's app
        // as the current one.
        Call([&] {
            Game::SetGameMode(mode);
            Game::SetUIState(UIScreens::GameplayScreen);
            PlayerProfile::SetPlayerName(name);
            rooms = RoomServiceManager::instance(device.app);
        });
        // The hook captures this, so a Phone must stay at its address once built. The fixture sees
        // to that by holding each one in a unique_ptr.
        rooms->ui().logEvent = [this](GameEvents e, const std::string& cause) {
            logged.emplace_back(e, cause);
        };
    }
    // Makes this phone's app the current one for as long as f runs. With several apps in one
    // process, static calls such as Game::GetLocTxt need this to work on the right phone.
    void Call(const std::function<void()>& f) {
        engine::ScopedCurrentApp current(device.app);
        f();
    }
    GameTestDevice device;
    RoomServiceManager* rooms = nullptr;
    std::vector<std::pair<GameEvents, std::string>> logged;
};

class RoomServiceTable : public ::testing::Test {
  protected:
    // The returned reference stays good when more phones are added: the vector may move its
    // pointers, but not the phones they point to.
    Phone& Add(PlayModes mode, const std::string& name) {
        phones.push_back(std::make_unique<Phone>(clock, service, mode, name));
        return *phones.back();
    }
    // Each pass moves the clock first, then gives every phone in the foreground a frame, then
    // pumps the service. A phone in the background gets no frame, as if frozen, while the clock
    // and the service go on without it. The timeout test rests on this.
    void Run(double seconds) {
        for (double t = 0; t < seconds; t += kFrame) {
            clock->Advance(kFrame);
            for (auto& p : phones)
                if (!p->device.app.inBackground()) p->device.app.RunFrame();
            service.Pump();
        }
    }
    std::shared_ptr<varn::SimulatedClock> clock = std::make_shared<varn::SimulatedClock>();
    // The service gets the shared simulated time in whole milliseconds. Adding 0.5 rounds to the
    // nearest one: after a single frame 16.67 becomes 17, where a plain cast would give 16. The
    // clock is declared above because this initialiser copies it.
    realtime::InProcessRoomService service{
        rooms::RoomsConfig{}, [c = clock] { return static_cast<std::int64_t>(c->Now() * 1000.0 + 0.5); }};
    // Declared last so that the phones are destroyed first, while the service their links point to
    // still exists.
    std::vector<std::unique_ptr<Phone>> phones;
};

TEST_F(RoomServiceTable, RoomRequestsWaitForTheLobbyAndTheNewestOneWins) {
    Phone& host = Add(PlayModes::OnlinePrivate, "Ann");
    // Called with no connection yet. The request has to be kept until the lobby is reached, and
    // since no frame has run, the phone cannot be in the room on the next line.
    host.Call([&] { host.rooms->CreateRoom("TABLE", 4, {}, {}, true); });
    EXPECT_FALSE(host.rooms->isConnected() && host.rooms->inRoom());
    Run(1);
    ASSERT_TRUE(host.rooms->inRoom()) << "connect, lobby, then the room";
    EXPECT_EQ(host.rooms->roomCode(), "TABLE");

    Phone& guest = Add(PlayModes::OnlinePrivate, "Ben");
    // No frame runs between the two calls, so the first request cannot have been sent when the
    // second arrives. Had it been sent, joining a room that does not exist would have raised an
    // alert, which is checked below.
    guest.Call([&] {
        guest.rooms->JoinRoom("ELSEWHERE");
        guest.rooms->JoinRoom("TABLE");  // before the lobby: replaces the first request
    });
    Run(1);
    ASSERT_TRUE(guest.rooms->inRoom());
    EXPECT_EQ(guest.rooms->roomCode(), "TABLE");
    EXPECT_FALSE(guest.rooms->openAlert().has_value()) << "the replaced request never ran";

    // What joining publishes: the profile card and the background flag.
    const auto* ann = guest.rooms->currentRoom()->GetMember(host.rooms->localPlayerID());
    ASSERT_NE(ann, nullptr);
    PlayerProfileCC annsCard;
    // The card is read under the host's app and then compared with the copy that the guest sees in
    // its own view of the room.
    host.Call([&] { annsCard = PlayerProfile::GetProfileCC(); });
    EXPECT_EQ(guest.rooms->GetCustomProperties<PlayerProfileCC>(RoomServiceManager::kProfileKey, *ann),
              annsCard);
    // The result is an optional, so comparing it with false also proves that the flag was
    // published. A key nobody set gives nullopt, as the next line shows.
    EXPECT_EQ(guest.rooms->GetCustomProperties<bool>(RoomServiceManager::kWentToBackgroundKey, *ann), false);
    EXPECT_EQ(guest.rooms->GetCustomProperties<int>("NoSuchKey", *ann), std::nullopt);
}

TEST_F(RoomServiceTable, MasterGoingToTheBackgroundPicksTheFirstActiveMemberNotInTheBackground) {
    Phone& a = Add(PlayModes::OnlinePrivate, "Ann");
    a.Call([&] { a.rooms->CreateRoom("BG", 4, {}, {}, true); });
    Run(1);
    Phone& b = Add(PlayModes::OnlinePrivate, "Ben");
    Phone& c = Add(PlayModes::OnlinePrivate, "Cat");
    // Ben joins before Cat, so he would be the first choice for the role if his flag did not rule
    // him out.
    for (Phone* p : {&b, &c}) p->Call([&] { p->rooms->JoinRoom("BG"); });
    Run(1);
    ASSERT_EQ(a.rooms->totalActivePlayers(), 3);
    ASSERT_TRUE(a.rooms->isMasterClient());
    // Ben says he is in the background: the role skips him.
    b.Call([&] { b.rooms->UpdateCustomProperties(RoomServiceManager::kWentToBackgroundKey, true); });
    // Gives Ben's flag time to reach Ann, who has to know it when she picks her successor.
    Run(0.5);
    // From here Run gives Ann no more frames, so neither the hand-over nor her own flag can wait
    // for a later frame of hers.
    a.device.app.SetInBackground(true);
    Run(0.5);
    EXPECT_TRUE(c.rooms->isMasterClient());
    EXPECT_FALSE(b.rooms->isMasterClient());
    const auto* annOnCat = c.rooms->currentRoom()->GetMember(a.rooms->localPlayerID());
    ASSERT_NE(annOnCat, nullptr);
    EXPECT_EQ(c.rooms->GetCustomProperties<bool>(RoomServiceManager::kWentToBackgroundKey, *annOnCat), true);
    a.device.app.SetInBackground(false);
    Run(0.5);
    // Back in the foreground, Ann must publish the flag as false again, or the others would go on
    // passing her over.
    EXPECT_EQ(
        c.rooms->GetCustomProperties<bool>(RoomServiceManager::kWentToBackgroundKey,
                                           *c.rooms->currentRoom()->GetMember(a.rooms->localPlayerID())),
        false);
}

TEST_F(RoomServiceTable, PingIsBroadcastEveryTenSecondsOnlyWhileConnected) {
    Phone& p = Add(PlayModes::OnlineRandom, "Ann");
    std::vector<int> pings;
    auto subscription = p.rooms->onRoomPingBroadcastEvent.Subscribe([&](int ms) { pings.push_back(ms); });
    // Longer than two ping periods, so a broadcast without a connection would show up here.
    Run(25);
    EXPECT_TRUE(pings.empty()) << "not connected";
    p.Call([&] { p.rooms->Connect(); });
    // Three periods of ten seconds, with half a second to spare for connecting.
    Run(30.5);
    EXPECT_EQ(pings.size(), 3u);
    for (int ms : pings) EXPECT_GE(ms, 0);
    p.Call([&] { p.rooms->DisconnectFromRealtime(); });
    Run(25);
    EXPECT_EQ(pings.size(), 3u);
}

TEST_F(RoomServiceTable, JoinFailuresOutsideAMatchShowOneAlert) {
    Phone& host = Add(PlayModes::OnlinePrivate, "Ann");
    // The room has one place and its creator takes it, so the next phone to join finds it full.
    host.Call([&] { host.rooms->CreateRoom("FULL", 1, {}, {}, true); });
    Run(1);
    struct Case {
        const char* name;
        PlayModes mode;
        const char* room;
        LKeys text;
        // Added to the localised text when the expected alert is built. The full-room alert is the
        // ROOMISFULL text followed by a full stop, while the other two use the bare text.
        const char* suffix;
    };
    const Case cases[] = {
        {"private, no such room", PlayModes::OnlinePrivate, "NONE", LKeys::INVALIDROOMCODE, ""},
        {"random, no such room", PlayModes::OnlineRandom, "NONE", LKeys::NOTCONNECTEDTOROOMSERVICE, ""},
        {"room full", PlayModes::OnlinePrivate, "FULL", LKeys::ROOMISFULL, "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new phone for every case, so no alert or notice is left over from the case before.
        Phone& p = Add(c.mode, "Ben");
        p.Call([&] { p.rooms->JoinRoom(c.room); });
        Run(1);
        ASSERT_TRUE(p.rooms->openAlert().has_value());
        p.Call([&] {
            EXPECT_EQ(p.rooms->openAlert()->title, Game::GetLocTxt(LKeys::ALERT));
            EXPECT_EQ(p.rooms->openAlert()->text, Game::GetLocTxt(c.text) + c.suffix);
        });
        // One failure must give one notice, even if more than one callback hears of it.
        EXPECT_EQ(p.rooms->notices().size(), 1u);
    }
}

TEST_F(RoomServiceTable, DisconnectsAreLoggedAndOnlyAnUnaskedOneShowsAnAlert) {
    Phone& p = Add(PlayModes::OnlinePrivate, "Ann");
    p.Call([&] { p.rooms->CreateRoom("DROP", 4, {}, {}, true); });
    Run(1);
    ASSERT_TRUE(p.rooms->inRoom());
    // A disconnect the player asked for is still logged with its cause, but it raises no alert.
    p.Call([&] { p.rooms->DisconnectFromRealtime(); });
    Run(0.5);
    ASSERT_EQ(p.logged.size(), 1u);
    EXPECT_EQ(p.logged[0], std::make_pair(GameEvents::DisconnectReasonDisconnectByClientLogic,
                                          std::string("DisconnectByClientLogic")));
    EXPECT_FALSE(p.rooms->openAlert().has_value()) << "the player asked for it";
    EXPECT_EQ(p.rooms->retryJoinRoomMaxCount(), 3);

    // The device stops answering (frozen past its background keep-alive of 200 seconds): the
    // service drops it.
    p.Call([&] { p.rooms->Connect(); });
    Run(1);
    p.device.app.SetInBackground(true);
    // The service's clock runs on for 215 seconds while the phone gets no frame. That is 15
    // seconds past the keep-alive, which is enough for the service to give the phone up.
    Run(215);
    p.device.app.SetInBackground(false);
    // The phone can only find out about the drop once it gets frames again.
    Run(1);
    ASSERT_EQ(p.logged.size(), 2u);
    // Either side may be the first to notice the silence, so both timeout reasons are accepted.
    EXPECT_TRUE(p.logged[1].first == GameEvents::DisconnectReasonServerTimeout ||
                p.logged[1].first == GameEvents::DisconnectReasonClientTimeout);
    ASSERT_TRUE(p.rooms->openAlert().has_value());
    p.Call(
        [&] { EXPECT_EQ(p.rooms->openAlert()->text, Game::GetLocTxt(LKeys::ROOMSERVICEGOTDISCONNECTED)); });
}

TEST_F(RoomServiceTable, ItsAlertIsTheOverlaysDialogAndClosingEitherOneRunsTheCloseOnce) {
    const struct {
        const char* name;
        bool byTheManager;  // CloseAlert (a headless runner) or a tap on the dialog's button
    } cases[] = {{"closed by the manager", true}, {"closed on screen", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Phone& p = Add(PlayModes::OnlineRandom, "Ann");
        int closes = 0;
        // The callback holds closes by reference, and the phone lives longer than this loop pass.
        // The dialog therefore has to be closed before the pass ends.
        p.Call([&] { p.rooms->ShowNoInternetDialog([&](bool, bool) { ++closes; }); });
        // Lets the dialog open before it is inspected and tapped.
        Run(0.7);
        p.Call([&] {
            ASSERT_TRUE(DialogBox::showingDialog());
            EXPECT_EQ(DialogBox::dialog()->body().text(), Game::GetLocTxt(LKeys::CHECKCONNECTION));
            if (c.byTheManager)
                p.rooms->CloseAlert();
            else
                p.device.app.input().TapNode(DialogBox::dialog()->okButton().node());
        });
        Run(1.0);
        // Closing through the manager also takes the dialog off the screen, and tapping the button
        // also clears the manager's alert. Neither route may run the callback a second time.
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(p.rooms->openAlert().has_value());
        p.Call([&] { EXPECT_FALSE(DialogBox::showingDialog()); });
    }
}

}  // namespace
}  // namespace varn::testing
