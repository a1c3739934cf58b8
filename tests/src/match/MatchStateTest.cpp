// The rules of the round on the plain match model, without any scene.
#include "src/match/MatchState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/match/GameSnapshot.h"

namespace varn {
namespace {

// A four-seat match in round `round` (Czar: round % 4), the local device on `local`, decks of
// numbered cards, in `state` with the given seats' answers posted.
MatchState Match(GameState state, int local = 1, int round = 0, std::vector<int> answered = {}) {
    // The seat count, local seat and decks are set before DealHand, since the hand is dealt from
    // Answers.
    MatchState match;
    match.NumberOfPlayers = 4;
    match.MyLocalTurn = local;
    match.RoundNumber = round;
    for (int i = 0; i < 10; ++i) match.Questions.push_back("Q" + std::to_string(i));
    // The numbers make a card's origin readable: the hand of seat s is A(10s) to A(10s+9), so seat
    // 3 holds A30 to A39. Sixty cards cover four hands of ten and leave twenty. Dealing does not
    // shorten the deck; the cards leave it when the round advances.
    for (int i = 0; i < 60; ++i) match.Answers.push_back("A" + std::to_string(i));
    match.DealHand();
    match.CurrentGameState = state;
    // The answers are pushed directly rather than through ApplyAnswer, so nothing is refused and
    // the given order is kept: {1, 3, 2} puts seat 3's answer at index 1.
    for (int seat : answered) match.AnswersPosted.push_back({seat, "from " + std::to_string(seat)});
    return match;
}

// Draws by a table: the n-th draw answers picks[n] (a test fails if more are drawn).
struct Draws {
    std::vector<int> picks;
    // The position is kept in the object, not in the function Pick() returns, so several Pick()
    // calls in one test go on through the same table.
    std::size_t next = 0;
    MatchState::PickIndex Pick() {
        // The function holds a pointer to this Draws, which must therefore outlive it.
        return [this](int count) {
            EXPECT_LT(next, picks.size()) << "an unexpected draw";
            // Past the end of the table 0 is returned, so the failed expectation is reported
            // without reading outside the vector.
            const int pick = next < picks.size() ? picks[next++] : 0;
            // The table itself is checked here: a pick must fit the range the model asked for.
            EXPECT_LT(pick, count);
            return pick;
        };
    }
};

// All cases are in round 0 of a four-seat match, so seat 0 is the Czar and 4 is the first number
// beyond the seats.
TEST(MatchStateRules, AnswersAreRefusedFromTheCzarFromASecondTimeAndFromNoSeat) {
    struct Case {
        const char* name;
        int seat;
        std::vector<int> answered;
        PlayRefusal expected;
    };
    const std::vector<Case> cases = {
        {"a seat's first answer", 2, {}, PlayRefusal::None},
        {"after others answered", 3, {1, 2}, PlayRefusal::None},
        {"a play from the Czar", 0, {}, PlayRefusal::FromCzar},
        {"a second answer from one seat", 2, {2}, PlayRefusal::AlreadyAnswered},
        {"a seat beyond the match", 4, {}, PlayRefusal::NotASeat},
        {"a negative seat", -1, {}, PlayRefusal::NotASeat},
    };
    for (const Case& c : cases) {
        MatchState match = Match(GameState::PlayersYetToSubmitAnswers, 1, 0, c.answered);
        // The count is taken per case because the preset answers differ. A refusal must leave it
        // as it was, not merely return a reason.
        const auto before = match.AnswersPosted.size();
        EXPECT_EQ(match.ApplyAnswer(c.seat, "mine"), c.expected) << c.name;
        EXPECT_EQ(match.AnswersPosted.size(), before + (c.expected == PlayRefusal::None ? 1 : 0)) << c.name;
    }
}

// Refused plays must not count towards completion. With seats 0 and 2 in, the second answer of
// seat 2 still leaves two of the three needed, and only seat 3 completes the round.
TEST(MatchStateRules, TheRoundIsCompleteOnceEverySeatButTheCzarsHasAnswered) {
    MatchState match = Match(GameState::PlayersYetToSubmitAnswers, 1, 1);  // Czar: seat 1
    EXPECT_FALSE(match.IsRoundComplete());
    EXPECT_EQ(match.ApplyAnswer(1, "czar"), PlayRefusal::FromCzar);
    EXPECT_EQ(match.ApplyAnswer(0, "a"), PlayRefusal::None);
    EXPECT_EQ(match.ApplyAnswer(2, "b"), PlayRefusal::None);
    EXPECT_FALSE(match.IsRoundComplete());
    EXPECT_EQ(match.ApplyAnswer(2, "b again"), PlayRefusal::AlreadyAnswered);
    EXPECT_FALSE(match.IsRoundComplete());
    EXPECT_EQ(match.ApplyAnswer(3, "c"), PlayRefusal::None);
    EXPECT_TRUE(match.IsRoundComplete());
    // Neither the Czar's text nor "b again" leaves a trace: seat 2 keeps its first answer.
    EXPECT_EQ(match.AnswersPosted, (std::vector<PostedAnswer>{{0, "a"}, {2, "b"}, {3, "c"}}));
}

TEST(MatchStateRules, AVerdictScoresOnceAndNotAfterTheWinner) {
    MatchState match = Match(GameState::HostHasToDecideWinner, 0, 0, {1, 2, 3});
    // A verdict for a seat that does not exist leaves the phase open, so a valid one can still
    // follow.
    EXPECT_EQ(match.ApplyVerdict(7), PlayRefusal::NotASeat);
    EXPECT_EQ(match.CurrentGameState, GameState::HostHasToDecideWinner);
    EXPECT_EQ(match.ApplyVerdict(2), PlayRefusal::None);
    EXPECT_EQ(match.CurrentGameState, GameState::WinnerDeclared);
    EXPECT_EQ(match.WinnerSeat, 2);
    // A verdict after the winner (a repeated message, a second computer routine) changes nothing.
    EXPECT_EQ(match.ApplyVerdict(2), PlayRefusal::WinnerDeclared);
    // A different seat is refused just like a repeat: the first verdict stands, and only seat 2
    // has a point.
    EXPECT_EQ(match.ApplyVerdict(3), PlayRefusal::WinnerDeclared);
    EXPECT_EQ(match.Scores(), (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(match.WinnerSeat, 2);
}

// The local device is on seat 1 throughout, so the result must follow the seat asked about. While
// answers are open, a seat may act until its own answer is posted: with seat 2 posted, seats 1 and
// 3 are left.
TEST(MatchStateRules, WhoMayActFollowsThePhase) {
    struct Case {
        GameState state;
        std::vector<int> answered;
        std::vector<bool> mayAct;  // by seat; the Czar is seat 0
    };
    const std::vector<Case> cases = {
        {GameState::HostHasToPickAQuestion, {}, {true, false, false, false}},
        {GameState::PlayersYetToSubmitAnswers, {2}, {false, true, false, true}},
        {GameState::WaitingForOthersToAnswer, {1, 3}, {false, false, true, false}},
        {GameState::HostHasToDecideWinner, {1, 2, 3}, {true, false, false, false}},
        {GameState::WinnerDeclared, {1, 2, 3}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        const MatchState match = Match(c.state, 1, 0, c.answered);
        for (int seat = 0; seat < 4; ++seat)
            EXPECT_EQ(match.MayAct(seat), c.mayAct[static_cast<std::size_t>(seat)])
                << "state " << GameStateNumber(c.state) << ", seat " << seat;
        // A seat beyond the match may act in no phase.
        EXPECT_FALSE(match.MayAct(4));
    }
}

TEST(MatchStateRules, ATimeOutPlaysWhatTheLocalSeatOwesInEveryPhase) {
    struct Case {
        const char* name;
        GameState state;
        int local;
        std::vector<int> answered;
        // These are the draws the case must use up, in order; an empty list means the move is
        // settled without chance.
        std::vector<int> picks;
        // No value means the local seat owes nothing in this phase.
        std::optional<MatchMove> expected;
    };
    using K = MatchMove::Kind;
    // Seat 0 is the Czar; seat 2's hand is A20..A29.
    const std::vector<Case> cases = {
        {"the Czar posts the next question",
         GameState::HostHasToPickAQuestion,
         0,
         {},
         {},
         MatchMove{K::Question, "Q0", 0}},
        {"another seat waits for the question", GameState::HostHasToPickAQuestion, 2, {}, {}, std::nullopt},
        {"a seat submits a random card of its hand",
         GameState::PlayersYetToSubmitAnswers,
         2,
         {},
         {4},
         MatchMove{K::Answer, "A24", 2}},
        {"the Czar has no answer to give", GameState::PlayersYetToSubmitAnswers, 0, {}, {}, std::nullopt},
        {"a seat that answered waits", GameState::WaitingForOthersToAnswer, 2, {2}, {}, std::nullopt},
        {"the Czar picks a random answer",
         GameState::HostHasToDecideWinner,
         0,
         {1, 3, 2},
         {1},
         MatchMove{K::Verdict, "from 3", 3}},
        {"another seat waits for the verdict",
         GameState::HostHasToDecideWinner,
         1,
         {1, 2, 3},
         {},
         std::nullopt},
        {"the Czar with no answers to pick from", GameState::HostHasToDecideWinner, 0, {}, {}, std::nullopt},
        {"nothing is owed after the winner", GameState::WinnerDeclared, 0, {1, 2, 3}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The match is const: TimeOutMove only names the move, and playing it is a separate step.
        const MatchState match = Match(c.state, c.local, 0, c.answered);
        Draws draws{c.picks};
        EXPECT_EQ(match.TimeOutMove(draws.Pick()), c.expected) << c.name;
        // Draws already reports a draw too many; this catches one too few, such as a card chosen
        // without asking for a pick.
        EXPECT_EQ(draws.next, c.picks.size()) << c.name << ": draws taken";
    }
}

// The Czar still owes a question when the deck is empty, so the result is a move with empty text
// and not the absence of a move.
TEST(MatchStateRules, ATimedOutCzarWithAnEmptyDeckOffersAnEmptyQuestion) {
    MatchState match = Match(GameState::HostHasToPickAQuestion, 0);
    match.Questions.clear();
    // With no picks in the table, any draw fails the test.
    Draws draws;
    EXPECT_EQ(match.TimeOutMove(draws.Pick()), (MatchMove{MatchMove::Kind::Question, "", 0}));
}

TEST(MatchStateRules, ComputerSeatsChooseFromTheirDealtHandAndFromThePostedAnswers) {
    MatchState match = Match(GameState::PlayersYetToSubmitAnswers, 0, 0, {1, 2});
    // The three picks are spent in order. 7 gives seat 3 the card at 3 * 10 + 7, A37. 9 points at
    // index 39, past the 35 cards left by then. 1 selects the second posted answer, from seat 2.
    Draws draws{{7, 9, 1}};
    EXPECT_EQ(match.ComputerAnswer(3, draws.Pick()), (MatchMove{MatchMove::Kind::Answer, "A37", 3}));
    // A deck that no longer holds the seat's hand gives nothing (the draw is still taken).
    match.Answers.resize(35);
    EXPECT_EQ(match.ComputerAnswer(3, draws.Pick()), std::nullopt);
    EXPECT_EQ(match.ComputerVerdict(draws.Pick()), (MatchMove{MatchMove::Kind::Verdict, "from 2", 2}));
    match.AnswersPosted.clear();
    EXPECT_EQ(match.ComputerVerdict(draws.Pick()), std::nullopt);  // no draw on an empty area
    // Seat 9 is not in the match and must be turned away before any draw, as the table is used up
    // by now.
    EXPECT_EQ(match.ComputerAnswer(9, draws.Pick()), std::nullopt);
}

TEST(MatchStateRules, APostedQuestionOpensTheAnswersAndTheNextRoundMovesTheCzar) {
    MatchState match = Match(GameState::WinnerDeclared, 1, 0, {1, 2, 3});
    match.WinnerSeat = 2;
    // The question is removed by its text from the middle of the deck, so Q0 stays at the front.
    match.DropQuestion("Q3");
    EXPECT_EQ(match.Questions.size(), 9U);
    EXPECT_EQ(match.TakeQuestion(), "Q0");
    // Posting a question also clears the last round: its three answers and its winner must be gone
    // before new answers arrive.
    match.ApplyQuestion("Q0");
    EXPECT_EQ(match.CurrentGameState, GameState::PlayersYetToSubmitAnswers);
    EXPECT_EQ(match.QuestionAsked, "Q0");
    EXPECT_TRUE(match.AnswersPosted.empty());
    EXPECT_EQ(match.WinnerSeat, -1);

    // False means the match goes on; the tests of the match's end expect true from the same call.
    EXPECT_FALSE(match.AdvanceRound());
    EXPECT_EQ(match.RoundNumber, 1);
    EXPECT_EQ(match.CzarSeat(), 1);
    // The local seat is 1, so it becomes the host merely because the Czar moved from seat 0 to
    // seat 1.
    EXPECT_TRUE(match.IsHost());
    EXPECT_EQ(match.CurrentGameState, GameState::HostHasToPickAQuestion);
    EXPECT_EQ(match.Answers.size(), 20U);  // four hands of ten left the deck
    // The forty cards go from the front of the deck, A0 to A39.
    EXPECT_EQ(match.Answers.front(), "A40");
}

TEST(MatchStateRules, TheMatchEndsAtFivePointsOrAfterTheLastRound) {
    MatchState match = Match(GameState::HostHasToDecideWinner);
    // One point short of the limit: the match goes on until the verdict below raises seat 2 from 4
    // to 5.
    match.Players[2].Score = 4;
    EXPECT_FALSE(match.MatchEndsThisRound());
    EXPECT_EQ(match.ApplyVerdict(2), PlayRefusal::None);
    EXPECT_TRUE(match.MatchEndsThisRound());
    EXPECT_TRUE(match.AdvanceRound());

    // Rounds count from 0, so kMaxRounds - 1 is the last one. It ends the match with no points
    // scored and before any verdict.
    MatchState last = Match(GameState::HostHasToDecideWinner, 1, MatchState::kMaxRounds - 1);
    EXPECT_TRUE(last.MatchEndsThisRound());
    EXPECT_TRUE(last.AdvanceRound());
}

TEST(MatchStateSnapshot, TheSnapshotCarriesTheModelAndAppliesBackToIt) {
    MatchState master = Match(GameState::WaitingForOthersToAnswer, 0, 2, {0, 1});
    master.QuestionAsked = "Q9";
    master.Timer = 12.5f;
    master.Players[3].Score = 2;
    master.Players[1].IsAI = true;
    // This shortening keeps Q0 to Q3, yet the receiver ends up with Q6 to Q9. It takes over how
    // many cards are left and keeps that many from the end of its own full deck.
    master.Questions.resize(4);
    master.Answers.resize(30);

    auto text = GameSnapshot::Of(master).Write();
    ASSERT_TRUE(text.ok());
    auto read = GameSnapshot::Read(text.value(), 4);
    ASSERT_TRUE(read.ok()) << read.error().message;

    // The receiver starts with another round, phase and local seat than the master, so the checks
    // can tell what was overwritten from what was kept.
    MatchState back = Match(GameState::HostHasToPickAQuestion, 3);
    // A leftover winner is set on purpose: a state still waiting for answers has none, so applying
    // it must bring this back to -1.
    back.WinnerSeat = 1;
    read.value().ApplyTo(back);
    EXPECT_EQ(back.RoundNumber, 2);
    EXPECT_FLOAT_EQ(back.Timer, 12.5f);
    EXPECT_EQ(back.CurrentGameState, GameState::WaitingForOthersToAnswer);
    EXPECT_EQ(back.QuestionAsked, "Q9");
    EXPECT_EQ(back.AnswersPosted, master.AnswersPosted);
    EXPECT_EQ(back.Scores(), master.Scores());
    EXPECT_TRUE(back.Players[1].IsAI);
    EXPECT_EQ(back.WinnerSeat, -1);
    // The decks keep their last entries: the ones dealt first are gone on the master.
    EXPECT_EQ(back.Questions, (std::vector<std::string>{"Q6", "Q7", "Q8", "Q9"}));
    EXPECT_EQ(back.Answers.size(), 30U);
    EXPECT_EQ(back.Answers.front(), "A30");
    EXPECT_EQ(back.MyLocalTurn, 3);  // the local seat is the receiver's own
}

}  // namespace
}  // namespace varn
