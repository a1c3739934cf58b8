// A returning device asks the master client for the match state; a call that another member
// sends while that state is on its way may miss it (the master wrote the state first) and still
// reach the returning device before the state does. Such a call must not be lost: a lost answer
// left a rejoined Czar counting answers that never came while everyone else waited for its
// verdict, and the match stood still. The links here have a one-way latency, so the order of
// arrival is fixed by when each device acts; the clock is simulated.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/src/match/multi_harness.h"

namespace varn::testing {
namespace {

using namespace multi;

constexpr int kLatencyMs = 100;

struct Crossing {
    const char* name;
    double answerAfter;  // seconds after the rejoin or the return, when Cat answers
    bool inState;        // whether the master has Cat's answer when it writes the state
};

class StateCrossing : public ::testing::Test {
  protected:
    void Seat() {
        realtime::LinkConditions slow;
        slow.latencyMs = kLatencyMs;
        table.reset();
        table = std::make_unique<MatchTable>(83, slow);
        for (const char* name : {"Ann", "Ben", "Cat"})
            table->Add(PlayModes::OnlinePrivate, name).autoplay = false;
        table->SeatPrivateRoom(3);
        ASSERT_TRUE(table->RunUntil([&] { return table->AllOnGameScreen(); }, 10));
        ASSERT_TRUE(ann().rooms->isMasterClient());
    }
    Device& ann() { return *table->devices[0]; }
    Device& ben() { return *table->devices[1]; }
    Device& cat() { return *table->devices[2]; }
    void PostQuestion(Device& czar) {
        czar.Tap(czar.gm().QuestionBank);
        czar.Tap(czar.gm().QuestionCardOptions->Find("SendButton"));
        table->RunFor(0.5);
    }
    void Answer(Device& d) {
        ASSERT_FALSE(d.gm().HandCards().empty());
        d.Tap(&d.gm().HandCards().front()->node());
        d.Tap(d.gm().AnswerConfirmScreen->Find("SubmitButton"));
    }
    void Judge(Device& czar) {
        ASSERT_FALSE(czar.gm().AnsweredCards().empty());
        czar.Tap(&czar.gm().AnsweredCards().front()->node());
        czar.Tap(czar.gm().AnswerConfirmScreen->Find("SubmitButton"));
    }
    // Runs until the returning device has applied the state; checks on the way that Cat's
    // answer was, or was not, in the state the master wrote, so each case tests what it says.
    void RunUntilStateApplied(const Crossing& c) {
        bool seen = false;
        ASSERT_TRUE(table->RunUntil(
            [&] {
                if (!seen && !ann().net->RequestLatestStatePlayers.empty()) {
                    seen = true;
                    EXPECT_EQ(ann().gm().AnsweredCards().size(), c.inState ? 1u : 0u)
                        << "Cat's answer when the master wrote the state";
                }
                return !ben().Shown(ben().gm().ReconnectingScreen) && !ben().net->IsMinized &&
                       !ben().net->IsRejoiningPhase;
            },
            8));
        EXPECT_TRUE(seen);
    }
    bool AllIn(GameState state) {
        return std::all_of(table->devices.begin(), table->devices.end(),
                           [&](const auto& d) { return d->gm().CurrentGameState == state; });
    }
    std::unique_ptr<MatchTable> table;
};

TEST_F(StateCrossing, RejoinedCzarGetsEveryAnswerAndGivesItsVerdict) {
    // The rejoined device asks for the state one second after it is back in the room.
    const Crossing crossings[] = {
        {"answer already in the state", 0.9, true},
        {"answer sent after the state was written", 1.1, false},
    };
    for (const Crossing& c : crossings) {
        SCOPED_TRACE(c.name);
        Seat();
        // Round one, judged by Ann; round two is Ben's to judge.
        PostQuestion(ann());
        Answer(ben());
        Answer(cat());
        table->RunFor(0.5);
        Judge(ann());
        ASSERT_TRUE(table->RunUntil(
            [&] { return ben().gm().RoundNumber == 1 && AllIn(GameState::HostHasToPickAQuestion); }, 20));
        ASSERT_TRUE(ben().gm().IsHost());
        PostQuestion(ben());
        ASSERT_TRUE(AllIn(GameState::PlayersYetToSubmitAnswers));

        ben().LoseConnection();
        table->RunFor(3);
        ben().NetworkBack();
        ASSERT_TRUE(table->RunUntil([&] { return ben().rooms->inRoom(); }, 10));
        table->RunFor(c.answerAfter);
        Answer(cat());
        RunUntilStateApplied(c);
        table->RunFor(0.5);
        Answer(ann());
        table->RunFor(1);

        EXPECT_EQ(ben().gm().CurrentGameState, GameState::HostHasToDecideWinner);
        EXPECT_EQ(ben().gm().AnsweredCards().size(), 2u) << "one card from each of the other two";
        ASSERT_TRUE(AllIn(GameState::HostHasToDecideWinner));
        Judge(ben());
        ASSERT_TRUE(table->RunUntil([&] { return AllIn(GameState::WinnerDeclared); }, 2));
        table->ExpectAgreement();
        ASSERT_TRUE(table->RunUntil([&] { return AllIn(GameState::HostHasToPickAQuestion); }, 15))
            << "the next round starts for everyone";
        EXPECT_EQ(ben().gm().RoundNumber, 2);
    }
}

TEST_F(StateCrossing, DeviceBackFromTheBackgroundShowsEveryAnswer) {
    // The device asks for the state within a second of its return; a negative time: Cat
    // answers while Ben is still away.
    const Crossing crossings[] = {
        {"answer already in the state", -0.2, true},
        {"answer sent after the state was written", 0.75, false},
    };
    for (const Crossing& c : crossings) {
        SCOPED_TRACE(c.name);
        Seat();
        PostQuestion(ann());
        ben().Background(true);
        table->RunFor(2 + std::min(c.answerAfter, 0.0));
        if (c.answerAfter < 0) Answer(cat());
        table->RunFor(-std::min(c.answerAfter, 0.0));
        ben().Background(false);
        table->RunFor(std::max(c.answerAfter, 0.0));
        if (c.answerAfter >= 0) Answer(cat());
        RunUntilStateApplied(c);
        table->RunFor(0.5);
        EXPECT_EQ(ben().gm().AnsweredCards().size(), 1u) << "Cat's card, once";
        Answer(ben());
        table->RunFor(1);
        ASSERT_TRUE(AllIn(GameState::HostHasToDecideWinner));
        for (Device* d : {&ann(), &ben(), &cat()}) EXPECT_EQ(d->gm().AnsweredCards().size(), 2u);
        table->ExpectAgreement();
    }
}

TEST_F(StateCrossing, StateAskedOfAMasterThatLeavesComesFromTheNextMaster) {
    // The role passes from Ann to Ben, the next member in entry order. Ben, still catching up
    // (its round may be stale), passes it on to Cat, who is up to date, and takes Cat's state.
    struct Case {
        const char* name;
        int rejoiner;
        int master;
    };
    const Case cases[] = {
        {"Cat asks Ben", 2, 1},
        {"Ben, master for a moment, passes the role to Cat and asks Cat", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seat();
        Device& back = *table->devices[static_cast<std::size_t>(c.rejoiner)];
        PostQuestion(ann());
        back.LoseConnection();
        table->RunFor(3);
        back.NetworkBack();
        ASSERT_TRUE(table->RunUntil([&] { return back.rooms->inRoom(); }, 10));
        // The request is on its way when Ann, the master, leaves without having seen it.
        table->RunFor(1.05);
        ASSERT_TRUE(back.net->IsRejoiningPhase);
        ASSERT_TRUE(ann().net->RequestLatestStatePlayers.empty());
        ann().Call([&] { ann().net->Disconnect(); });
        ann().app().RunFrame();
        ann().present = false;

        ASSERT_TRUE(table->RunUntil([&] { return !back.Shown(back.gm().ReconnectingScreen); }, 5));
        EXPECT_TRUE(table->devices[static_cast<std::size_t>(c.master)]->rooms->isMasterClient());
        EXPECT_FALSE(back.net->IsRejoiningPhase);
        // Ann's seat, the Czar's, is the computer's now and judges the round.
        table->RunFor(1);
        Answer(ben());
        Answer(cat());
        ASSERT_TRUE(table->RunUntil(
            [&] {
                return ben().gm().CurrentGameState == GameState::WinnerDeclared &&
                       cat().gm().CurrentGameState == GameState::WinnerDeclared;
            },
            10));
        table->ExpectAgreement();
    }
}

// The master's time-out gives a late Czar's verdict; the Czar's own call that the judging began,
// and then its verdict, arrive after it on another device (they come from another sender, so
// they can). The round must keep its one verdict: the judging call must not reopen it.
TEST(VerdictCrossing, TheCzarsLateJudgingCallAndVerdictNeverScoreASecondTimeInARound) {
    MatchTable table(87);
    for (const char* name : {"Ann", "Ben", "Cat"}) table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
    table.SeatPrivateRoom(3);
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
    Device& ann = *table.devices[0];
    Device& ben = *table.devices[1];
    Device& cat = *table.devices[2];
    ASSERT_TRUE(ann.gm().IsHost());
    ann.Tap(ann.gm().QuestionBank);
    ann.Tap(ann.gm().QuestionCardOptions->Find("SendButton"));
    table.RunFor(0.5);
    for (Device* d : {&ben, &cat}) {
        ASSERT_FALSE(d->gm().HandCards().empty());
        d->Tap(&d->gm().HandCards().front()->node());
        d->Tap(d->gm().AnswerConfirmScreen->Find("SubmitButton"));
    }
    ASSERT_TRUE(
        table.RunUntil([&] { return cat.gm().CurrentGameState == GameState::HostHasToDecideWinner; }, 5));

    cat.Call([&] { cat.net->PickedWinner("the time-out's pick", 1); });  // the master's time-out
    ASSERT_EQ(cat.gm().CurrentGameState, GameState::WinnerDeclared);
    cat.Call([&] { cat.net->HostHasToSelectAWinner(); });  // the Czar's late judging call
    EXPECT_EQ(cat.gm().CurrentGameState, GameState::WinnerDeclared);
    cat.Call([&] { cat.net->PickedWinner("the Czar's pick", 2); });  // and its verdict
    EXPECT_EQ(cat.Scores(), (std::vector<int>{0, 1, 0})) << "one verdict per round";
}

}  // namespace
}  // namespace varn::testing
