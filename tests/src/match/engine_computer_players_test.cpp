// Computer players, driven by this device as the room's master client in an offline match: what
// they answer, when they judge and ask, and that each seat answers once per round.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "tests/src/match/engine_match_support.h"

namespace varn::testing {
namespace {

TEST(EngineComputerPlayers, AnswerFromTheirOwnHandOncePerRoundAndRunTheirOwnRoundsAsCzar) {
    MatchDevice d(PlayModes::Offline, 11);
    d.Call([](VarnGameManager& gm) { gm.NoOfPlayersSlider->SetValue(5); });
    d.Tap("Canvas/SetupScreen/PlayButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.Shown("Canvas/GameScreen"); }, 2.0));
    VarnGameManager& gm = d.gm();

    std::map<int, std::set<int>> answeredSeatsByRound;
    std::set<int> roundsJudgedByComputer;
    int checkedCards = 0;
    const bool finished = d.RunUntil(
        [&] {
            const int czar = gm.CzarSeat();
            std::set<int> seats;
            // Until the next question, the answered area still holds the last round's cards.
            const bool currentRound = gm.CurrentGameState != GameState::HostHasToPickAQuestion;
            for (AnswersHandler* card : currentRound ? gm.AnsweredCards() : std::vector<AnswersHandler*>{}) {
                const int seat = card->GetParticipantID();
                EXPECT_NE(seat, czar) << "round " << gm.RoundNumber;
                EXPECT_TRUE(seats.insert(seat).second) << "seat " << seat << " answered twice";
                if (seat == gm.MyLocalTurn) continue;
                // A computer answer is one of the ten entries of its seat's hand.
                const auto first = gm.Answers.begin() + 10 * seat;
                EXPECT_NE(std::find(first, first + 10, card->GetAnswer()), first + 10)
                    << "seat " << seat << " answered " << card->GetAnswer();
                ++checkedCards;
            }
            answeredSeatsByRound[gm.RoundNumber].insert(seats.begin(), seats.end());
            if (gm.CurrentGameState == GameState::WinnerDeclared && czar != gm.MyLocalTurn)
                roundsJudgedByComputer.insert(gm.RoundNumber);

            // The local player: answers with the first card, judges the first answer, and lets
            // the time-out post the question for it.
            if (gm.CurrentGameState == GameState::PlayersYetToSubmitAnswers && !gm.IsHost()) {
                d.Tap(gm.HandCards().front()->node());
                d.Tap("Canvas/GameScreen/AnswerConfirmScreen/SubmitButton");
            } else if (gm.CurrentGameState == GameState::HostHasToDecideWinner && gm.IsHost()) {
                d.Tap(gm.AnsweredCards().front()->node());
                d.Tap("Canvas/GameScreen/AnswerConfirmScreen/SubmitButton");
            }
            return d.Shown("Canvas/ResultScreen");
        },
        20 * 150.0);
    ASSERT_TRUE(finished);
    EXPECT_GT(checkedCards, 0);
    for (const auto& [round, seats] : answeredSeatsByRound) {
        if (round >= gm.RoundNumber) continue;  // the result screen's round number
        EXPECT_EQ(seats.size(), 4u) << "round " << round << ": every seat but the Czar's answers";
    }
    // Rounds 1 to 4 of every five have a computer Czar, which asks and judges on its own.
    EXPECT_FALSE(roundsJudgedByComputer.empty());
    for (int round : roundsJudgedByComputer) EXPECT_NE(round % 5, 0);
}

TEST(EngineComputerPlayers, AComputerCzarAsksAndJudgesButNeverAnswers) {
    MatchDevice d(PlayModes::Offline, 3);
    d.Call([](VarnGameManager& gm) { gm.NoOfPlayersSlider->SetValue(3); });
    d.Tap("Canvas/SetupScreen/PlayButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.Shown("Canvas/GameScreen"); }, 2.0));
    VarnGameManager& gm = d.gm();
    // The local Czar posts; the two computer seats answer within 8 seconds.
    d.Tap("Canvas/GameScreen/QuestionBank");
    d.Tap("Canvas/GameScreen/QuestionCard/Options/SendButton");
    ASSERT_TRUE(d.RunUntil([&] { return gm.CurrentGameState == GameState::HostHasToDecideWinner; }, 8.5));
    d.Tap(gm.AnsweredCards().front()->node());
    d.Tap("Canvas/GameScreen/AnswerConfirmScreen/SubmitButton");

    // Round 1: seat 1, a computer, is the Czar: it posts its question within 1 + 5 seconds.
    ASSERT_TRUE(d.RunUntil([&] { return gm.RoundNumber == 1; }, 11));
    EXPECT_EQ(d.Tip(), "Wait for Question Card.");
    ASSERT_TRUE(d.RunUntil([&] { return gm.CurrentGameState == GameState::PlayersYetToSubmitAnswers; }, 6.5));
    EXPECT_FALSE(d.Text("Canvas/GameScreen/QuestionCard/Text").empty());
    d.Tap(gm.HandCards().front()->node());
    d.Tap("Canvas/GameScreen/AnswerConfirmScreen/SubmitButton");
    // Seat 2 answers, this device (the master) counts the answers, enters the judging phase for
    // the computer Czar, which picks a winner within 5 seconds.
    ASSERT_TRUE(d.RunUntil([&] { return gm.CurrentGameState == GameState::HostHasToDecideWinner; }, 8.5));
    EXPECT_EQ(d.Tip(), "Czar deciding the Winner.");
    ASSERT_TRUE(d.RunUntil([&] { return gm.CurrentGameState == GameState::WinnerDeclared; }, 5.5));
    std::set<int> seats;
    for (AnswersHandler* card : gm.AnsweredCards()) seats.insert(card->GetParticipantID());
    EXPECT_EQ(seats, (std::set<int>{0, 2}));
    EXPECT_EQ(gm.Players[0].Score + gm.Players[1].Score + gm.Players[2].Score, 2) << "one point per round";
}

}  // namespace
}  // namespace varn::testing
