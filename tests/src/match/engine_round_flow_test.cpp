// The round state machine on one device, with the messages of the other devices delivered by
// the test as the networking layer delivers them, and the player's part played by tapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "engine/platform/Localization.h"
#include "engine/ui/InputField.h"
#include "src/match/GameSnapshot.h"
#include "tests/src/match/engine_match_support.h"

namespace varn::testing {
namespace {

// Plays rounds on one VarnGameManager and checks its state together with what the screen shows.
// The tests call the manager directly for what would come from other devices and tap widgets for
// the local player, though some call the local steps directly too. A round goes from
// HostHasToPickAQuestion to PlayersYetToSubmitAnswers, HostHasToDecideWinner and WinnerDeclared,
// and StartNextRound then opens the next one or the result screen. StartWithoutNetwork deals
// numbered cards, so a card's number tells its seat and round. The deck tests at the end load the
// real text files instead.
constexpr const char* kBank = "Canvas/GameScreen/QuestionBank";
constexpr const char* kSend = "Canvas/GameScreen/QuestionCard/Options/SendButton";
constexpr const char* kQuestionText = "Canvas/GameScreen/QuestionCard/Text";
constexpr const char* kConfirm = "Canvas/GameScreen/AnswerConfirmScreen";
constexpr const char* kSubmit = "Canvas/GameScreen/AnswerConfirmScreen/SubmitButton";
constexpr const char* kSubmitLabel = "Canvas/GameScreen/AnswerConfirmScreen/SubmitButton/Label";
constexpr const char* kHand = "Canvas/GameScreen/AnswersScrollView";
constexpr const char* kAnswered = "Canvas/GameScreen/AnsweredScrollView";

TEST(EngineSeats, ParticipantTilesFollowTheLocalSeatInCircularOrder) {
    MatchDevice d(PlayModes::Offline);
    struct Case {
        int seats, local, seat, tile;
    };
    // Expected tiles count seats onward from the one after the local seat, wrapping at the end:
    // (seat - local - 1 + seats) % seats. For 4 seats and local seat 2, seat 3 gets (3 - 2 - 1 +
    // 4) % 4 = 0 and seat 0 gets 1.
    for (const Case& c : {Case{4, 2, 3, 0}, Case{4, 2, 0, 1}, Case{4, 2, 1, 2}, Case{6, 0, 5, 4},
                          Case{6, 5, 0, 0}, Case{3, 1, 0, 1}}) {
        d.Call([&](VarnGameManager& gm) {
            gm.NumberOfPlayers = c.seats;
            gm.MyLocalTurn = c.local;
            EXPECT_EQ(gm.ParticipantTileForSeat(c.seat), gm.Participants[static_cast<std::size_t>(c.tile)])
                << c.seats << " seats, local " << c.local << ", seat " << c.seat;
            EXPECT_EQ(gm.ParticipantTileForSeat(c.local), nullptr);
            EXPECT_EQ(gm.TileForSeat(c.local), gm.Host);
            EXPECT_EQ(gm.ParticipantTileForSeat(c.seats), nullptr) << "a number past the seats is no seat";
        });
    }
    d.Call([](VarnGameManager& gm) {
        gm.NumberOfPlayers = 4;
        // The Czar moves one seat a round and wraps: with four seats, round 4 is back at seat 0.
        const int czars[] = {0, 1, 2, 3, 0, 1};
        for (int round = 0; round < 6; ++round) {
            gm.RoundNumber = round;
            EXPECT_EQ(gm.CzarSeat(), czars[round]) << "round " << round;
        }
    });
}

TEST(EngineSeats, SeatDetailsAreAppliedOnceAndShownOnTheSeatsTile) {
    MatchDevice d(PlayModes::Offline);
    d.Call([](VarnGameManager& gm) {
        gm.Network = nullptr;
        // The seat count and local seat come first, because they decide which tile shows a seat's
        // details.
        gm.NumberOfPlayers = 3;
        gm.MyLocalTurn = 1;
        gm.SetProfileDetails(0, "Ada", 2, "id-ada");
        // A seat keeps the first details it gets, so this second set must leave Ada in place.
        gm.SetProfileDetails(0, "Impostor", 3, "id-other");
        gm.SetProfileDetails(2, "Bot", 1, "");
        gm.SetProfileDetails(1, "Me", 0, "id-me");
        // Seat 9 lies past the three seats, so the call must change nothing.
        gm.SetProfileDetails(9, "Nobody", 0, "");
        EXPECT_TRUE(gm.AllProfilesSetup());
        EXPECT_EQ(gm.Players[0].Name, "Ada");
        EXPECT_EQ(gm.Players[0].BackendID, "id-ada");
    });
    // Seat 0 sits after seat 2 in circular order from seat 1: the second participant tile.
    EXPECT_EQ(d.Text("Canvas/GameScreen/Table/Participant1/Name"), "Ada");
    EXPECT_EQ(d.Text("Canvas/GameScreen/Table/Participant0/Name"), "Bot");
    EXPECT_EQ(d.Text("Canvas/GameScreen/Table/Host/Name"), "Me");
    EXPECT_EQ(d.Text("Canvas/GameScreen/Table/Participant1/Score"), "0");
    // Only a human seat that is not yet a friend can be followed.
    EXPECT_TRUE(d.Node("Canvas/GameScreen/Table/Participant1/AddButton").activeSelf());
    EXPECT_FALSE(d.Node("Canvas/GameScreen/Table/Participant0/AddButton").activeSelf());
}

TEST(EngineRoundFlow, TheCzarsDevicePostsJudgesAndScores) {
    MatchDevice d(PlayModes::Offline);
    d.StartWithoutNetwork(3, 0);
    VarnGameManager& gm = d.gm();
    EXPECT_EQ(d.Tip(), "You are the card Czar. Tap on the Black Card.");
    // Ten answers a seat in seat order: seat 0 holds A0 to A9, seat 1 A10 to A19, seat 2 A20 to
    // A29.
    EXPECT_EQ(d.HandTexts().front(), "A0");

    d.ClearSounds();
    ASSERT_TRUE(d.Tap(kBank));
    EXPECT_EQ(d.Sounds(), std::vector<std::string>{"Tap"});
    EXPECT_TRUE(d.Shown(kSend));
    EXPECT_EQ(d.Text(kQuestionText), "Q0");
    // An emptied card cannot be posted: the dialog says so and nothing changes.
    d.Call([](VarnGameManager& m) {
        m.QuestionInputField->SetText("x");
        m.QuestionInputField->SetText("");
    });
    ASSERT_TRUE(d.Tap(kSend));
    EXPECT_EQ(d.DialogShown(), "OOPS!: Cannot send something empty. Try something witty!");
    EXPECT_EQ(gm.CurrentGameState, GameState::HostHasToPickAQuestion);
    EXPECT_EQ(gm.Questions.front(), "Q0");
    d.CloseDialog();
    // Puts a text back on the card, so the same Send button now posts it.
    d.Tap("Canvas/GameScreen/QuestionCard/Options/PremadeButton");
    ASSERT_TRUE(d.Tap(kSend));
    EXPECT_EQ(gm.CurrentGameState, GameState::PlayersYetToSubmitAnswers);
    EXPECT_EQ(d.Tip(), "Waiting for others to Answer.");
    EXPECT_EQ(gm.Questions.front(), "Q1") << "the posted question leaves the deck";
    EXPECT_FALSE(d.Shown(kSend));
    EXPECT_TRUE(d.Shown(kAnswered));

    // Three seats less the Czar leave two answers to wait for, so the first must not open the
    // judging.
    d.Call([](VarnGameManager& m) { m.ParticipantPickedAnAnswer("A10", 1); });
    EXPECT_EQ(gm.CurrentGameState, GameState::PlayersYetToSubmitAnswers);
    // A card that is not the Czar's to pick yet does nothing when tapped.
    d.Tap(gm.AnsweredCards().front()->node());
    EXPECT_FALSE(d.Shown(kConfirm));

    d.Call([](VarnGameManager& m) { m.ParticipantPickedAnAnswer("A20", 2); });
    EXPECT_EQ(gm.CurrentGameState, GameState::HostHasToDecideWinner);
    EXPECT_EQ(d.Tip(), "Tap on the best Answer.");
    ASSERT_EQ(gm.AnsweredCards().size(), 2u);

    // Index 1 is the second card to arrive, A20 from seat 2, so the point belongs to Players[2],
    // whose tile is Participant1 as seen from seat 0.
    ASSERT_TRUE(d.Tap(gm.AnsweredCards()[1]->node()));
    EXPECT_TRUE(d.Shown(kConfirm));
    EXPECT_EQ(d.Text(kSubmitLabel), "CONFIRM");
    EXPECT_FALSE(d.Shown("Canvas/GameScreen/AnswerConfirmScreen/CustomAnswerButton"));
    ASSERT_TRUE(d.Tap(kSubmit));
    EXPECT_EQ(gm.CurrentGameState, GameState::WinnerDeclared);
    EXPECT_EQ(gm.Players[2].Score, 1);
    EXPECT_EQ(d.Tip(), "Seat2 won the round.");
    EXPECT_TRUE(d.Shown("Canvas/GameScreen/Table/Participant1/WinnerIndicator"));
    EXPECT_EQ(d.Text("Canvas/GameScreen/Table/Participant1/Score"), "1");
    EXPECT_TRUE(gm.AnsweredCards()[1]->IsWinnerShown());
    EXPECT_FALSE(gm.AnsweredCards()[0]->IsWinnerShown());
    EXPECT_TRUE(d.Shown("Canvas/GameScreen/NewRoundButton"));

    d.RunFor(3.0);
    EXPECT_EQ(d.Tip(), "Seat2 won the round. New round starts in <size=45>6</size>.");
    EXPECT_EQ(d.Text("Canvas/GameScreen/NewRoundButton/TimerLabel"), "6 sec");

    // The countdown ends; the next round comes from the master client's message.
    d.Call([](VarnGameManager& m) { m.StartNextRound(); });
    EXPECT_EQ(gm.RoundNumber, 1);
    EXPECT_EQ(gm.CurrentGameState, GameState::HostHasToPickAQuestion);
    // Three seats used 30 cards, which leave the front of the deck; A30 is now first and falls to
    // seat 0 again.
    EXPECT_EQ(gm.Answers.front(), "A30") << "each round uses ten answers per seat";
    EXPECT_EQ(d.HandTexts().front(), "A30");
    EXPECT_EQ(d.Tip(), "Wait for Question Card.");
    EXPECT_FALSE(d.Shown(kBank));
    EXPECT_FALSE(d.Shown("Canvas/GameScreen/Table/Participant1/WinnerIndicator"));
    EXPECT_TRUE(d.Shown("Canvas/GameScreen/Table/Participant0/HostIndicator"));
    EXPECT_FALSE(d.Shown("Canvas/GameScreen/Table/Host/HostIndicator"));
}

TEST(EngineRoundFlow, TheTilesOfSeatsThatAnsweredShowATickUntilTheVerdict) {
    MatchDevice d(PlayModes::Offline);
    d.StartWithoutNetwork(3, 0);  // seat 1 on the first participant tile, seat 2 on the second
    // One digit a tile in the order Host, Participant0, Participant1, so 010 means that only seat
    // 1 has a tick.
    const auto ticks = [&] {
        std::string shown;
        for (const char* tile : {"Host", "Participant0", "Participant1"})
            shown +=
                d.Shown("Canvas/GameScreen/Table/" + std::string(tile) + "/AnsweredIndicator") ? "1" : "0";
        return shown;
    };
    d.Call([](VarnGameManager& m) {
        m.OnOpenQuestion();
        m.OnPickedAQuestion();
    });
    EXPECT_EQ(ticks(), "000");
    d.Call([](VarnGameManager& m) { m.ParticipantPickedAnAnswer("A10", 1); });
    EXPECT_EQ(ticks(), "010");
    d.Call([](VarnGameManager& m) { m.ParticipantPickedAnAnswer("A20", 2); });
    EXPECT_EQ(d.gm().CurrentGameState, GameState::HostHasToDecideWinner);
    EXPECT_EQ(ticks(), "011");
    d.Call([](VarnGameManager& m) { m.OnPickedWinner("A20", 2); });
    EXPECT_EQ(ticks(), "000") << "the winner's star takes over";
    d.Call([](VarnGameManager& m) { m.StartNextRound(); });
    EXPECT_EQ(ticks(), "000");
}

TEST(EngineRoundFlow, AHandDealtOutOfSightRisesIntoViewWithTheQuestion) {
    MatchDevice d(PlayModes::Offline);
    d.StartWithoutNetwork(3, 1);  // not the Czar: the hand waits for the question, hidden
    ASSERT_FALSE(d.Shown("Canvas/GameScreen/AnswersScrollView"));
    // Gives the dealt cards a second to settle, so the places read next are the resting ones.
    d.RunFor(1);
    const auto places = [&] {
        std::vector<engine::Vector2> at;
        for (AnswersHandler* card : d.gm().HandCards()) at.push_back(card->node().rect().anchoredPosition);
        return at;
    };
    const std::vector<engine::Vector2> rest = places();
    ASSERT_EQ(rest.size(), 10u);
    d.Call([](VarnGameManager& m) { m.HostPickedAQuestion("Q0"); });
    ASSERT_TRUE(d.Shown("Canvas/GameScreen/AnswersScrollView"));
    // Read before another step runs, so the cards are still where their rise begins.
    const std::vector<engine::Vector2> shown = places();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        EXPECT_FLOAT_EQ(shown[i].x, rest[i].x) << i;
        // y grows upwards in anchoredPosition, so a smaller value is lower on the screen.
        EXPECT_LT(shown[i].y, rest[i].y) << i << " starts below its place";
    }
    // A card on its way up still takes the tap that chooses it.
    ASSERT_TRUE(d.Tap(d.gm().HandCards()[7]->node()));
    EXPECT_TRUE(d.Shown("Canvas/GameScreen/AnswerConfirmScreen"));
    EXPECT_EQ(d.Text("Canvas/GameScreen/AnswerConfirmScreen/Card/AnswerLabel"), d.HandTexts()[7]);
    d.RunFor(1);
    // Exact equality: the rise must end on the resting places themselves and leave no drift, even
    // with a card chosen on the way.
    EXPECT_EQ(places(), rest);
}

TEST(EngineRoundFlow, AnotherPlayersDeviceAnswersAndWaitsForTheVerdict) {
    MatchDevice d(PlayModes::Offline);
    d.StartWithoutNetwork(3, 1);
    VarnGameManager& gm = d.gm();
    EXPECT_EQ(d.Tip(), "Waiting for the Czar to Start.");
    EXPECT_FALSE(d.Shown(kBank));
    EXPECT_EQ(d.HandTexts().front(), "A10") << "seat 1 holds entries 10 to 19";

    // Taps before the question is posted change nothing.
    d.Tap(gm.HandCards().front()->node());
    EXPECT_FALSE(d.Shown(kConfirm));

    d.Call([](VarnGameManager& m) { m.HostPickedAQuestion("Q0"); });
    EXPECT_EQ(gm.CurrentGameState, GameState::PlayersYetToSubmitAnswers);
    EXPECT_EQ(d.Tip(), "Tap on the best Answer.");
    EXPECT_TRUE(d.Shown(kHand));
    EXPECT_EQ(d.Text(kQuestionText), "Q0");
    // This device drops the posted question too, as the Czar's does, so the front of the deck
    // stays the same on both.
    EXPECT_EQ(gm.Questions.front(), "Q1");

    ASSERT_TRUE(d.Tap(gm.HandCards()[3]->node()));
    EXPECT_EQ(d.Text(kSubmitLabel), "SUBMIT");
    EXPECT_EQ(gm.SelectedAnswer, "A13");
    ASSERT_TRUE(d.Tap(kSubmit));
    EXPECT_EQ(gm.CurrentGameState, GameState::WaitingForOthersToAnswer);
    EXPECT_FALSE(d.Shown(kHand));
    EXPECT_TRUE(d.Shown(kAnswered));
    EXPECT_EQ(d.Tip(), "Waiting for others to Answer.");

    // Of these three messages one counts. Two answers are needed, so if the repeat or the Czar's
    // were counted, judging would open before seat 2 had answered.
    d.Call([](VarnGameManager& m) {
        m.ParticipantPickedAnAnswer("A13", 1);
        m.ParticipantPickedAnAnswer("A14", 1);  // a second answer from the same seat
        m.ParticipantPickedAnAnswer("A5", 0);   // the Czar does not answer
    });
    EXPECT_EQ(gm.AnsweredCards().size(), 1u);
    EXPECT_EQ(gm.CurrentGameState, GameState::WaitingForOthersToAnswer);
    d.Call([](VarnGameManager& m) { m.ParticipantPickedAnAnswer("A22", 2); });
    EXPECT_EQ(gm.CurrentGameState, GameState::HostHasToDecideWinner);
    EXPECT_EQ(d.Tip(), "Czar deciding the Winner.");

    d.Call([](VarnGameManager& m) {
        m.OnPickedWinner("A13", 1);
        m.OnPickedWinner("A13", 1);  // repeated: scores once
    });
    EXPECT_EQ(gm.Players[1].Score, 1);
    EXPECT_EQ(d.Text("Canvas/GameScreen/Table/Host/Score"), "1");
    EXPECT_TRUE(d.Shown("Canvas/GameScreen/Table/Host/WinnerIndicator"));
    EXPECT_EQ(d.Tip(), "You won the round.");
    EXPECT_EQ(d.Sounds().back(), "Win");
}

TEST(EngineRoundFlow, StartingTheMatchAgainDoesNotResetARoundUnderWay) {
    MatchDevice d(PlayModes::Offline);
    d.StartWithoutNetwork(3, 1);
    // The second start comes after the question is posted; a reset would go back to waiting for
    // the question and change the tip.
    d.Call([](VarnGameManager& m) {
        m.HostPickedAQuestion("Q0");
        m.OnMatchStart();
    });
    EXPECT_EQ(d.gm().CurrentGameState, GameState::PlayersYetToSubmitAnswers);
    EXPECT_EQ(d.Tip(), "Tap on the best Answer.");
}

TEST(EngineRoundFlow, TheFifthPointAnnouncesTheMatchAndTheNextRoundShowsTheResults) {
    MatchDevice d(PlayModes::Offline);
    d.StartWithoutNetwork(4, 2);
    VarnGameManager& gm = d.gm();
    // Sets up the verdict directly rather than playing up to it. In round 7 with four seats the
    // Czar is seat 7 % 4 = 3, so seat 0 can win, and its score goes from 4 to 5.
    d.Call([](VarnGameManager& m) {
        m.Players[0].Score = 4;
        m.Players[1].Score = 2;
        m.Players[2].Score = 2;
        m.RoundNumber = 7;
        m.CurrentGameState = GameState::HostHasToDecideWinner;
        m.OnPickedWinner("", 0);
    });
    EXPECT_EQ(gm.WinnerThisRoundText, "Seat0 won the match.");
    d.RunFor(1.5);
    EXPECT_EQ(d.Tip(), "Seat0 won the match. Game ends in <size=45>8</size>.");
    // The same call that opens a new round shows the results once the match is decided.
    d.Call([](VarnGameManager& m) { m.StartNextRound(); });
    EXPECT_TRUE(d.Shown("Canvas/ResultScreen"));
    EXPECT_FALSE(d.Shown("Canvas/GameScreen"));
    EXPECT_FALSE(gm.EnableTimer);
    // Scores 5, 2, 2, 0 with the local seat 2: "2nd" here, the other seats in seat order.
    EXPECT_EQ(d.Text("Canvas/ResultScreen/LocalProfile/Score"), "2nd");
    EXPECT_EQ(d.Text("Canvas/ResultScreen/LocalProfile/Name"), "Seat2\n2");
    EXPECT_TRUE(d.Shown("Canvas/ResultScreen/YouLostHeader"));
    EXPECT_FALSE(d.Shown("Canvas/ResultScreen/YouWonHeader"));
    const std::pair<std::string, std::string> remotes[] = {
        {"Seat0\n5", "1st"}, {"Seat1\n2", "2nd"}, {"Seat3\n0", "4th"}};
    for (int i = 0; i < 3; ++i) {
        const std::string tile = "Canvas/ResultScreen/RemoteProfiles/Remote" + std::to_string(i);
        EXPECT_TRUE(d.Shown(tile));
        EXPECT_EQ(d.Text(tile + "/Name"), remotes[i].first);
        EXPECT_EQ(d.Text(tile + "/Score"), remotes[i].second);
    }
    EXPECT_FALSE(d.Shown("Canvas/ResultScreen/RemoteProfiles/Remote3"));
    EXPECT_TRUE(d.Shown("Canvas/ResultScreen/GameOverPanel/LoseAnimationScreen"));
}

TEST(EngineRoundFlow, TiedLeadersAllWinAndTheLastRoundEndsTheMatch) {
    MatchDevice d(PlayModes::Offline);
    d.StartWithoutNetwork(6, 3);
    VarnGameManager& gm = d.gm();
    d.Call([](VarnGameManager& m) {
        const int scores[] = {4, 4, 4, 3, 1, 3};
        for (int seat = 0; seat < 6; ++seat) m.Players[static_cast<std::size_t>(seat)].Score = scores[seat];
        // Rounds count from 0, so 19 is the twentieth and last. It ends the match although nobody
        // has five points: seat 3 goes from 3 to 4 and joins three others in the lead.
        m.RoundNumber = 19;
        m.CurrentGameState = GameState::HostHasToDecideWinner;
        m.OnPickedWinner("", 3);  // the last round: 4, 4, 4, 4, 1, 3
    });
    EXPECT_EQ(gm.WinnerThisRoundText, "Seat0 won the match.");
    d.RunFor(0.5);
    EXPECT_NE(d.Tip().find(" Game ends in <size=45>"), std::string::npos) << d.Tip();
    d.Call([](VarnGameManager& m) { m.StartNextRound(); });
    EXPECT_TRUE(d.Shown("Canvas/ResultScreen"));
    EXPECT_EQ(d.Text("Canvas/ResultScreen/LocalProfile/Score"), "1st");
    EXPECT_TRUE(d.Shown("Canvas/ResultScreen/YouWonHeader"));
    // Seats 0, 1, 2, 4 and 5, without local seat 3. Four seats share 1st, so seat 5 with 3 points
    // is 5th and seat 4 with 1 point is 6th.
    const char* standings[] = {"1st", "1st", "1st", "6th", "5th"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(d.Text("Canvas/ResultScreen/RemoteProfiles/Remote" + std::to_string(i) + "/Score"),
                  standings[i]);
    EXPECT_TRUE(d.Shown("Canvas/ResultScreen/GameOverPanel/WinAnimationScreen"));
}

}  // namespace
}  // namespace varn::testing

namespace varn::testing {
namespace {

// Reads a text resource from the source tree, one card a line, skipping blank lines. A file that
// cannot be opened gives an empty list, which is why the callers assert that the result is not
// empty before comparing.
std::vector<std::string> FileLines(const std::string& name) {
    std::ifstream in(std::string(VARN_SOURCE_DIR) + "/assets/text/" + name + ".txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(EngineDecks, TheFirstCzarShufflesBothDecksFromTheTextResourcesAndDealsTenCardsASeat) {
    MatchDevice d(PlayModes::Offline);
    // StartWithoutNetwork would replace the decks with numbered cards, so the match is started by
    // hand. Seat 0 is the Czar of round 0, the device that builds the decks.
    d.Call([](VarnGameManager& gm) {
        gm.Network = nullptr;
        gm.NumberOfPlayers = 4;
        gm.MyLocalTurn = 0;
        gm.OnMatchStart();
    });
    VarnGameManager& gm = d.gm();
    for (const auto& [deck, name] :
         {std::pair{&gm.Questions, "Questions"}, std::pair{&gm.Answers, "Answers"}}) {
        std::vector<std::string> expected = FileLines(name);
        ASSERT_FALSE(expected.empty()) << name;
        EXPECT_NE(*deck, expected) << name << " is shuffled";
        // Sorted copies compare the contents and ignore the order; a lost, added or doubled card
        // makes them differ. The deck itself stays unsorted, since the hand is checked against its
        // order below.
        std::vector<std::string> got = *deck;
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << name << " holds every card once";
        for (const std::string& card : *deck) EXPECT_TRUE(GameSnapshot::IsShareableCard(card)) << card;
    }
    // 6 seats x 10 cards x 20 rounds = 1200 answers, and one question a round makes 20, enough for
    // the longest match.
    EXPECT_GE(gm.Answers.size(), 1200u) << "six seats for twenty rounds";
    EXPECT_GE(gm.Questions.size(), 20u);
    const std::vector<std::string> hand(gm.Answers.begin(), gm.Answers.begin() + 10);
    EXPECT_EQ(d.HandTexts(), hand);
    // The share texts carry the decks exactly.
    const std::vector<std::string> before = gm.Answers;
    d.Call([](VarnGameManager& m) { m.AnswersShared(m.GetAnswers()); });
    EXPECT_EQ(gm.Answers, before);
}

TEST(EngineDecks, TheDecksAreTheOnesOfTheGamesLanguage) {
    MatchDevice d(PlayModes::Offline);
    // One device goes through the languages in turn, so a load has to replace the deck before it;
    // if it added to it, German would still hold the French cards. English last covers coming to
    // it from another language.
    for (const char* language : {"fr", "de", "es", "it", "pt", "en"}) {
        {
            engine::ScopedCurrentApp current(d.device.app);
            ASSERT_TRUE(d.device.app.localization().SetLanguage(language).ok()) << language;
        }
        d.Call([](VarnGameManager& gm) {
            gm.LoadQuestions();
            gm.LoadAnswers();
        });
        // English files lie directly in the text folder and the others in a folder of their
        // language: fr gives fr/Questions.
        const std::string folder = std::string(language) == "en" ? "" : std::string(language) + "/";
        for (const auto& [deck, name] :
             {std::pair{&d.gm().Questions, "Questions"}, std::pair{&d.gm().Answers, "Answers"}}) {
            std::vector<std::string> expected = FileLines(folder + name);
            ASSERT_FALSE(expected.empty()) << language << " " << name;
            std::vector<std::string> got = *deck;
            std::sort(got.begin(), got.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(got, expected) << language << " " << name;
        }
    }
}

}  // namespace
}  // namespace varn::testing
