// A whole offline match on one device: the setup screen, the seats filled by computer players
// at once, and rounds played to the result screen by tapping the widgets a player would.
#include <gtest/gtest.h>

#include <set>

#include "src/player/GameData.h"
#include "src/player/PlayerProfile.h"
#include "tests/src/match/engine_match_support.h"

namespace varn::testing {
namespace {

// Plays the local player's part of the current phase by tapping, as a person would.
void PlayLocalTurn(MatchDevice& d) {
    VarnGameManager& gm = d.gm();
    // Checked before the phase, because answering and judging both go through this screen and the
    // phase does not change until Submit is tapped. Without this branch the switch would tap a
    // card again instead of confirming the one chosen.
    if (d.Shown("Canvas/GameScreen/AnswerConfirmScreen")) {
        d.Tap("Canvas/GameScreen/AnswerConfirmScreen/SubmitButton");
        return;
    }
    switch (gm.CurrentGameState) {
        case GameState::HostHasToPickAQuestion:
            // Posting takes two taps on separate calls: the bank opens the question card, then
            // Send posts it.
            if (gm.IsHost() && d.Shown("Canvas/GameScreen/QuestionBank"))
                d.Tap("Canvas/GameScreen/QuestionBank");
            else if (gm.IsHost() && d.Shown("Canvas/GameScreen/QuestionCard/Options/SendButton"))
                d.Tap("Canvas/GameScreen/QuestionCard/Options/SendButton");
            return;
        case GameState::PlayersYetToSubmitAnswers:
            // The choice of card does not matter here, so the last of the hand is taken; the empty
            // check keeps back() valid.
            if (!gm.IsHost() && !gm.HandCards().empty()) d.Tap(gm.HandCards().back()->node());
            return;
        case GameState::HostHasToDecideWinner:
            if (gm.IsHost() && !gm.AnsweredCards().empty()) d.Tap(gm.AnsweredCards().front()->node());
            return;
        // Other phases, such as the countdown after a verdict, pass with time, so there is nothing
        // to tap.
        default:
            return;
    }
}

TEST(EngineOfflineMatch, SetupScreenAsksForSeatsAndFillsThemWithComputerPlayersAtOnce) {
    MatchDevice d(PlayModes::Offline);
    EXPECT_TRUE(d.Shown("Canvas/SetupScreen"));
    EXPECT_FALSE(d.Shown("Canvas/CreateOrJoinScreen"));
    EXPECT_EQ(d.Text("Canvas/SetupScreen/PlayButton/Label"), "Play");

    d.Call([](VarnGameManager& gm) { gm.NoOfPlayersSlider->SetValue(3); });
    EXPECT_EQ(d.Text("Canvas/SetupScreen/NoOfPlayersTL"), "3");
    ASSERT_TRUE(d.Tap("Canvas/SetupScreen/PlayButton"));
    EXPECT_FALSE(d.Shown("Canvas/SetupScreen"));

    // No 15-second wait: the match starts within a few frames.
    ASSERT_TRUE(d.RunUntil([&] { return d.Shown("Canvas/GameScreen"); }, 2.0));
    VarnGameManager& gm = d.gm();
    EXPECT_EQ(gm.NumberOfPlayers, 3);
    EXPECT_EQ(gm.MyLocalTurn, 0);
    EXPECT_FALSE(gm.Players[0].IsAI);
    EXPECT_TRUE(gm.Players[1].IsAI);
    EXPECT_TRUE(gm.Players[2].IsAI);
    // Three seats need two participant tiles, since the local seat is shown on the Host tile;
    // seats 1 and 2 fill the first two and the third stays hidden.
    EXPECT_TRUE(d.Shown("Canvas/GameScreen/Table/Participant0"));
    EXPECT_TRUE(d.Shown("Canvas/GameScreen/Table/Participant1"));
    EXPECT_FALSE(d.Shown("Canvas/GameScreen/Table/Participant2"));
    EXPECT_EQ(d.Text("Canvas/GameScreen/Table/Participant0/Name"), gm.Players[1].Name);
    EXPECT_FALSE(gm.Players[1].Name.empty());
    // Seat 0 is the first Czar: the black card and the Czar's tip.
    EXPECT_TRUE(d.Shown("Canvas/GameScreen/QuestionBank"));
    EXPECT_EQ(d.Tip(), "You are the card Czar. Tap on the Black Card.");
    EXPECT_TRUE(d.Shown("Canvas/GameScreen/Table/Host/HostIndicator"));
    EXPECT_EQ(d.HandTexts().size(), 10u);
}

TEST(EngineOfflineMatch, PlaysByTapsToTheResultScreen) {
    MatchDevice d(PlayModes::Offline);
    d.Call([](VarnGameManager& gm) { gm.NoOfPlayersSlider->SetValue(4); });
    d.Tap("Canvas/SetupScreen/PlayButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.Shown("Canvas/GameScreen"); }, 2.0));

    VarnGameManager& gm = d.gm();
    // The condition does the playing: RunUntil calls it before each step of 1/60 second, so at
    // most one tap falls in a frame. The limit is 2400 simulated seconds, two minutes for each of
    // twenty rounds.
    const bool finished = d.RunUntil(
        [&] {
            PlayLocalTurn(d);
            return d.Shown("Canvas/ResultScreen");
        },
        20 * 120.0);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(d.Shown("Canvas/GameScreen"));

    int total = 0;
    int best = 0;
    for (int seat = 0; seat < 4; ++seat) {
        total += gm.Players[static_cast<std::size_t>(seat)].Score;
        best = std::max(best, gm.Players[static_cast<std::size_t>(seat)].Score);
    }
    // One point per round played; with four seats someone reaches five before round 20.
    EXPECT_EQ(total, gm.RoundNumber);
    // The match stops at the first five, so no score passes it. Four seats can hold at most 16
    // points without one reaching five, so the 17th point settles it at the latest.
    EXPECT_EQ(best, 5);
    const bool won = gm.Players[0].Score == 5;
    EXPECT_EQ(d.Shown("Canvas/ResultScreen/YouWonHeader"), won);
    EXPECT_EQ(d.Shown("Canvas/ResultScreen/YouLostHeader"), !won);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(d.Shown("Canvas/ResultScreen/RemoteProfiles/Remote" + std::to_string(i)));
    EXPECT_FALSE(d.Shown("Canvas/ResultScreen/RemoteProfiles/Remote3"));
}

TEST(EngineOfflineMatch, ComputerPlayersNeverWearThePlayersAvatarNorEachOthers) {
    // Read from a device of its own that is gone before the loop starts; the set drops repeated
    // ids.
    std::set<int> listed;
    {
        MatchDevice probe(PlayModes::Offline);
        engine::ScopedCurrentApp current(probe.device.app);
        for (const auto& profile : GameSkinData::gameSkin().currentGameData().aiPlayerProfiles)
            listed.insert(profile.avatarID);
    }
    for (const int own : listed) {
        SCOPED_TRACE(own);
        // A different seed for each avatar varies the random choices: avatar 3 runs with seed 10.
        MatchDevice d(PlayModes::Offline, 7 + static_cast<std::uint32_t>(own));
        // The player's avatar has to be set before Play is tapped, because that tap leads to the
        // other seats being filled.
        d.Call([&](VarnGameManager& gm) {
            PlayerProfile::SetGuestAvatarIndex(own);
            gm.NoOfPlayersSlider->SetValue(6);
        });
        ASSERT_TRUE(d.Tap("Canvas/SetupScreen/PlayButton"));
        ASSERT_TRUE(d.RunUntil([&] { return d.Shown("Canvas/GameScreen"); }, 2.0));
        std::set<std::string> photos;
        for (int seat = 0; seat < 6; ++seat) {
            const std::string& photo = d.gm().Players[static_cast<std::size_t>(seat)].Photo;
            EXPECT_FALSE(photo.empty()) << "seat " << seat;
            // insert().second is false when the photo is already in the set. Seat 0 is among the
            // six, so one check covers the player and the computer players alike.
            EXPECT_TRUE(photos.insert(photo).second) << "seat " << seat << " wears " << photo << " again";
        }
    }
}

}  // namespace
}  // namespace varn::testing
