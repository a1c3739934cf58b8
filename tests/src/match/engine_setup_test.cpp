// The screens that lead into a match: random play, private room creation and joining, the
// room code, the back key on each screen, the turning spinners of the waiting screens.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/platform/DeviceServices.h"
#include "engine/ui/InputField.h"
#include "src/backend/BackendManager.h"
#include "src/ui/framework/UIPanelAnimator.h"
#include "tests/src/match/engine_match_support.h"

namespace varn::testing {
namespace {

// A code is accepted only when it has exactly four characters, each from '1' to '9'. Zero is out
// of range, so "4721" passes, "1034" fails at its second character, and an empty code already
// fails on its length.
bool IsRoomCode(const std::string& code) {
    if (code.size() != 4) return false;
    for (char c : code)
        if (c < '1' || c > '9') return false;
    return true;
}

// Building the device in this mode is the whole action: without a tap the setup screen is already
// gone, the connecting screen is up and the player count is fixed at 4.
TEST(EngineSetup, RandomPlayLeavesTheSetupAtOnceForFourSeats) {
    MatchDevice d(PlayModes::OnlineRandom);
    EXPECT_FALSE(d.Shown("Canvas/SetupScreen"));
    EXPECT_TRUE(d.Shown("Canvas/ConnectScreen"));
    EXPECT_FALSE(d.Shown("Canvas/CreateOrJoinScreen"));
    EXPECT_EQ(d.gm().NumberOfPlayers, 4);
}

TEST(EngineSetup, WithoutReachabilityPlayAndJoinShowTheNetworkErrorAndStay) {
    MatchDevice d(PlayModes::OnlinePrivate);
    // The override is set after the device is built and before the first tap. Create still opens
    // the setup screen; the connection matters at Play, which raises the dialog and leaves the
    // setup screen up.
    d.device.app.device().SetReachabilityOverride(engine::NetworkReachability::NotReachable);
    d.Tap("Canvas/CreateOrJoinScreen/CreateButton");
    d.Tap("Canvas/SetupScreen/PlayButton");
    EXPECT_EQ(d.DialogShown(), "NETWORK ERROR!: No Internet Connection found.");
    EXPECT_TRUE(d.Shown("Canvas/SetupScreen"));
    EXPECT_FALSE(d.Shown("Canvas/PrivateRoomScreen"));
}

TEST(EngineSetup, TheCreatorGetsANewRoomCodeAndSeesFriendsJoin) {
    MatchDevice d(PlayModes::OnlinePrivate);
    // With no Network object to answer, the test plays the room service's part itself and calls
    // OnCreatedRoom and ShowNumberOfPlayers by hand further down.
    d.Call([](VarnGameManager& gm) { gm.Network = nullptr; });
    EXPECT_TRUE(d.Shown("Canvas/CreateOrJoinScreen"));
    EXPECT_FALSE(d.Shown("Canvas/SetupScreen"));

    ASSERT_TRUE(d.Tap("Canvas/CreateOrJoinScreen/CreateButton"));
    EXPECT_TRUE(d.Shown("Canvas/SetupScreen"));
    EXPECT_EQ(d.Text("Canvas/SetupScreen/PlayButton/Label"), "Create");
    // The slider must be moved before Play, because that tap turns its value into NumberOfPlayers.
    // The 5 returns below as the second number of "Friends Joined: 2/5".
    d.Call([](VarnGameManager& gm) { gm.NoOfPlayersSlider->SetValue(5); });
    ASSERT_TRUE(d.Tap("Canvas/SetupScreen/PlayButton"));
    VarnGameManager& gm = d.gm();
    EXPECT_TRUE(gm.IsCreateMode);
    EXPECT_EQ(gm.NumberOfPlayers, 5);
    EXPECT_TRUE(IsRoomCode(gm.RoomCode)) << gm.RoomCode;
    EXPECT_TRUE(d.Shown("Canvas/PrivateRoomScreen"));
    // Until OnCreatedRoom arrives the screen says "Creating" and hides the share button, although
    // gm.RoomCode is already filled. A code given out now would name a room that is not confirmed
    // yet.
    EXPECT_EQ(d.Text("Canvas/PrivateRoomScreen/PrivateRoomStatusMessage"), "Creating");
    EXPECT_FALSE(d.Shown("Canvas/PrivateRoomScreen/ShareButton"));

    d.Call([](VarnGameManager& m) {
        m.OnCreatedRoom();
        m.ShowNumberOfPlayers(2);
    });
    EXPECT_EQ(d.Text("Canvas/PrivateRoomScreen/PrivateRoomStatusMessage"), "Room Code: " + gm.RoomCode);
    EXPECT_TRUE(d.Shown("Canvas/PrivateRoomScreen/ShareButton"));
    EXPECT_TRUE(d.Shown("Canvas/PrivateRoomScreen/PrivateRoomInviteList"));
    EXPECT_EQ(d.Text("Canvas/PrivateRoomScreen/JoinedRoomToast/JoinedRoomNoLabel"), "Friends Joined: 2/5");
    EXPECT_FALSE(d.Shown("Canvas/PrivateRoomScreen/RoomCodeToast")) << "the creator has the code on screen";

    d.Tap("Canvas/PrivateRoomScreen/ShareButton");
    const std::string shared = d.device.app.device().lastSharedText();
    // Searching backwards from position 0 can match only at position 0, so this is a "starts with"
    // check. Together with the next check it pins the two ends of the message and leaves the words
    // between them open.
    EXPECT_EQ(shared.rfind("Hey!\nI want to play ", 0), 0u) << shared;
    EXPECT_NE(shared.find("enter " + gm.RoomCode + " as the room code.\nThanks."), std::string::npos)
        << shared;
}

TEST(EngineSetup, AJoinerTypesTheCodeWhichIsCheckedBeforeItNamesARoom) {
    struct Case {
        std::string typed;
        std::string roomCode;  // empty: refused
        std::string notice;
    };
    // The field holds four characters, as many as a code has: longer text keeps its first four.
    const Case cases[] = {
        {"4721", "4721", ""}, {"01234", "", ""},     {"", "", "ALERT: Room code cannot be empty!"},
        {"12a4", "", ""},     {"99999", "9999", ""}, {"1034", "", ""},
    };
    // Each case gets its own device, so a dialog or room code left by one case cannot satisfy the
    // checks of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        MatchDevice d(PlayModes::OnlinePrivate);
        d.Call([](VarnGameManager& gm) { gm.Network = nullptr; });
        d.Tap("Canvas/CreateOrJoinScreen/JoinButton");
        ASSERT_TRUE(d.Shown("Canvas/JoinRoomScreen"));
        d.Call([&](VarnGameManager& gm) {
            // The text passes through the field's limit before OnJoin reads it. "99999" arrives as
            // "9999" and is accepted, while "01234" arrives as "0123" and is refused for its zero,
            // not for its length.
            gm.RoomCodeInputField->SetText(c.typed);
            gm.OnJoin();
        });
        if (c.roomCode.empty()) {
            EXPECT_TRUE(d.Shown("Canvas/JoinRoomScreen"));
            EXPECT_FALSE(d.Shown("Canvas/PrivateRoomScreen"));
            const std::string notice = d.DialogShown();
            // A refused case without a notice of its own compares only the first seven characters,
            // "ALERT: ", and leaves the wording open. With no dialog text the cut gives an empty
            // string, which fails the comparison.
            EXPECT_EQ(c.notice.empty() ? notice.substr(0, 7) : notice,
                      c.notice.empty() ? "ALERT: " : c.notice)
                << notice;
            continue;
        }
        EXPECT_EQ(d.gm().RoomCode, c.roomCode);
        EXPECT_FALSE(d.gm().IsCreateMode);
        EXPECT_EQ(d.Text("Canvas/PrivateRoomScreen/PrivateRoomStatusMessage"), "Joining");
        d.Call([](VarnGameManager& gm) {
            // A joiner has not set the slider, so the size of the room is filled in by hand before
            // the count of players is shown.
            gm.NumberOfPlayers = 3;
            gm.ShowNumberOfPlayers(2);
        });
        // This is the counterpart of the creator's case: the joiner's status message does not
        // carry the code, so the toast shows it.
        EXPECT_TRUE(d.Shown("Canvas/PrivateRoomScreen/RoomCodeToast"));
        EXPECT_EQ(d.Text("Canvas/PrivateRoomScreen/RoomCodeToast/RoomCodeLabel"), "Room Code: " + c.roomCode);
    }
}

TEST(EngineSetup, TheBackKeyStepsBackThroughThePrivateScreensAndPausesTheMatch) {
    MatchDevice d(PlayModes::OnlinePrivate);
    d.Call([](VarnGameManager& gm) { gm.Network = nullptr; });
    // It starts as true so that the first false must come from OnBackButton. The result tells the
    // caller whether to pause: false means the key was dealt with here.
    bool pause = true;
    d.Tap("Canvas/CreateOrJoinScreen/JoinButton");
    d.Call([&](VarnGameManager& gm) { pause = gm.OnBackButton(); });
    EXPECT_FALSE(pause);
    EXPECT_TRUE(d.Shown("Canvas/CreateOrJoinScreen"));
    EXPECT_FALSE(d.Shown("Canvas/JoinRoomScreen"));

    d.Tap("Canvas/CreateOrJoinScreen/CreateButton");
    d.Call([&](VarnGameManager& gm) { pause = gm.OnBackButton(); });
    EXPECT_FALSE(pause);
    EXPECT_TRUE(d.Shown("Canvas/CreateOrJoinScreen"));

    d.Tap("Canvas/CreateOrJoinScreen/CreateButton");
    d.Tap("Canvas/SetupScreen/PlayButton");
    // Inside a room the key does not step back at once. It asks first, and the room screen stays
    // up behind the question.
    d.Call([&](VarnGameManager& gm) { pause = gm.OnBackButton(); });
    EXPECT_FALSE(pause);
    EXPECT_EQ(d.DialogShown(), "ALERT: Do you want to leave the private room?");
    {
        // Backing out of the search for a random room asks in a sentence too.
        MatchDevice random(PlayModes::OnlineRandom);
        // The second device lives only in this block. The first one keeps its room screen and its
        // open question meanwhile, and both are used again after the block.
        random.Call([](VarnGameManager& gm) {
            gm.Network = nullptr;
            gm.ResetScreens();
        });
        ASSERT_TRUE(random.Shown("Canvas/ConnectScreen"));
        random.Call([](VarnGameManager& gm) { gm.OnBackButton(); });
        EXPECT_EQ(random.DialogShown(), "ALERT: Do you want to stop matchmaking?");
    }
    EXPECT_TRUE(d.Shown("Canvas/PrivateRoomScreen"));
    // The question is closed before the match starts, so the dialog text read at the end of the
    // test must come from the result screen.
    d.CloseDialog();

    d.StartWithoutNetwork(3, 0);
    d.Call([&](VarnGameManager& gm) { pause = gm.OnBackButton(); });
    EXPECT_TRUE(pause) << "during a match the in-game controller opens its pause screen";

    // Once the result screen is up, the key is handled by this class again and returns false,
    // unlike during the match just before.
    d.Call([](VarnGameManager& gm) { gm.ShowResultScreen(); });
    d.Call([&](VarnGameManager& gm) { pause = gm.OnBackButton(); });
    EXPECT_FALSE(pause);
    EXPECT_EQ(d.DialogShown(), "ALERT: Do you want to go to home screen?");
}

}  // namespace
}  // namespace varn::testing

namespace varn::testing {
namespace {

TEST(EngineSeatTiles, FollowingAPlayerHidesTheButtonToastsAndRemembersTheFriend) {
    MatchDevice d(PlayModes::Offline);
    d.StartWithoutNetwork(3, 1);
    // Tiles are numbered from the seat after the local one: tile k shows seat (local + 1 + k)
    // modulo the seats. Here that is (1 + 1 + 1) % 3 = 0.
    const std::string button = "Canvas/GameScreen/Table/Participant1/AddButton";  // seat 0
    ASSERT_TRUE(d.Shown(button));
    ASSERT_TRUE(d.Tap(button));
    EXPECT_FALSE(d.Shown(button));
    d.RunFor(0.1);
    {
        // The dialog and the backend manager are reached through static accessors, so this
        // device's app is made current while they are read.
        engine::ScopedCurrentApp current(d.device.app);
        ASSERT_NE(DialogBox::dialog(), nullptr);
        EXPECT_EQ(DialogBox::dialog()->toastText().text(), "You started following Seat0.");
        ASSERT_NE(BackendManager::instance(), nullptr);
        const auto& friends = BackendManager::instance()->FriendsBackendIDs;
        EXPECT_NE(std::find(friends.begin(), friends.end(), "backend-0"), friends.end());
    }
}

TEST(EngineSeatTiles, TheMicrophoneElementMutesAndUnmutesTheSeat) {
    MatchDevice d(PlayModes::Offline);
    d.StartWithoutNetwork(3, 1);
    // The backend id leads to the seat and the voice id is stored there: "backend-2" is seat 2,
    // whose VoiceParticipant becomes "voice-2".
    d.Call([](VarnGameManager& gm) { gm.CacheParticipant("backend-2", "voice-2"); });
    const std::string mic = "Canvas/GameScreen/Table/Participant0/Mic";  // seat 2
    ASSERT_TRUE(d.Shown(mic));
    EXPECT_EQ(d.gm().Players[2].VoiceParticipant, std::optional<std::string>("voice-2"));
    // The image is looked up anew at each call. A missing one gives a readable text that fails the
    // comparison, where a null pointer would end the run.
    const auto sprite = [&] {
        const auto* image = d.Node(mic).GetComponent<engine::Image>();
        return image ? image->sprite() : std::string("(no image)");
    };
    EXPECT_EQ(sprite(), d.gm().MicOnSprite);
    d.Tap(mic);
    EXPECT_TRUE(d.gm().Players[2].Muted);
    EXPECT_EQ(sprite(), d.gm().MicOffSprite);
    d.Tap(mic);
    EXPECT_FALSE(d.gm().Players[2].Muted);
    EXPECT_EQ(sprite(), d.gm().MicOnSprite);
}

TEST(EngineSetup, TheWaitingScreensSpinnersTurnOnlyWhileShown) {
    MatchDevice d(PlayModes::Offline);
    engine::Node& spinner = d.Node("Canvas/ReconnectingScreen/Spinner");
    const auto* turning = spinner.GetComponent<UIPanelAnimator>();
    ASSERT_NE(turning, nullptr);
    ASSERT_TRUE(turning->Has("Spin"));
    ASSERT_NE(d.Node("Canvas/ConnectScreen/Spinner").GetComponent<UIPanelAnimator>(), nullptr);
    constexpr float kDegreesPerSecond = 270;  // one turn in 4/3 s, as the layout says
    ASSERT_FALSE(d.Shown("Canvas/ReconnectingScreen"));
    d.RunFor(0.5);
    // The comparison is exact on purpose: a hidden spinner must not be turned at all during the
    // half second.
    EXPECT_EQ(spinner.rect().rotation.z, 0.0f);
    d.Call([](VarnGameManager& m) { m.ReconnectingScreen->SetActive(true); });
    // The angle is taken after the screen is shown, so the check measures only the turning. Half a
    // second at 270 degrees per second is 135 degrees; the allowed 6 degrees are about 0.022 s of
    // turning.
    const float start = spinner.rect().rotation.z;
    d.RunFor(0.5);
    // Clockwise on the screen: the layout's angle falls.
    EXPECT_NEAR(start - spinner.rect().rotation.z, kDegreesPerSecond * 0.5f, 6.0f);
    d.Call([](VarnGameManager& m) { m.ReconnectingScreen->SetActive(false); });
    const float stopped = spinner.rect().rotation.z;
    d.RunFor(0.5);
    // Hiding the screen freezes the angle where it was, again compared exactly.
    EXPECT_EQ(spinner.rect().rotation.z, stopped);
}

}  // namespace
}  // namespace varn::testing
