// The master client plays the computer seats. When it goes away (leaves, drops for a few
// seconds, goes to the background) while a computer seat owes its answer, its question or its
// verdict, the new master takes that move over and the round ends; and the master's time-out
// plays for every seat that no device plays for itself, a computer's or a person's in the
// background, so that nobody holds the table.
#include <gtest/gtest.h>

#include "tests/src/match/multi_harness.h"

namespace varn::testing {
namespace {

using namespace multi;

enum class Fault { Leave, Drop, Background };
enum class Owed { Answer, Question, Verdict };

struct TakeoverCase {
    const char* name;
    Fault fault;
    Owed owed;
};

// Four people; Ben (seat 1) leaves at once, so seat 1 is a computer's: it answers in round 0
// and is the Czar of round 1. Ann (seat 0) is the master.
class MasterTakeover : public ::testing::TestWithParam<TakeoverCase> {
  protected:
    void SetUp() override {
        for (const char* name : {"Ann", "Ben", "Cat", "Dan"})
            table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
        table.SeatPrivateRoom(4);
        ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
        ben().Call([&] { ben().net->Disconnect(); });
        ben().app().RunFrame();
        ben().present = false;
        ASSERT_TRUE(
            table.RunUntil([&] { return ann().gm().Players[1].IsAI && cat().gm().Players[1].IsAI; }, 3));
        ASSERT_TRUE(ann().rooms->isMasterClient());
        for (Device* d : {&ann(), &cat(), &dan()}) d->autoplay = true;
    }
    Device& ann() { return *table.devices[0]; }
    Device& ben() { return *table.devices[1]; }
    Device& cat() { return *table.devices[2]; }
    Device& dan() { return *table.devices[3]; }

    // Runs until the computer seat owes the move of the case on the master's device.
    bool RunUntilOwed(Owed owed) {
        return table.RunUntil(
            [&] {
                const VarnGameManager& g = ann().gm();
                switch (owed) {
                    case Owed::Answer:
                        return g.RoundNumber == 0 && g.Match.AnswersOpen() && !g.Match.HasAnswered(1);
                    case Owed::Question:
                        return g.RoundNumber == 1 && g.CurrentGameState == GameState::HostHasToPickAQuestion;
                    case Owed::Verdict:
                        return g.RoundNumber == 1 && g.CurrentGameState == GameState::HostHasToDecideWinner;
                }
                return false;
            },
            200);
    }

    void Apply(Fault fault) {
        switch (fault) {
            case Fault::Leave:
                ann().Call([&] { ann().net->Disconnect(); });
                ann().app().RunFrame();
                ann().present = false;
                return;
            case Fault::Drop:
                ann().LoseConnection();
                table.RunFor(5);
                ann().NetworkBack();
                return;
            case Fault::Background:
                ann().Background(true);
                table.RunFor(5);
                ann().Background(false);
                return;
        }
    }

    MatchTable table{131};
};

TEST_P(MasterTakeover, TheNewMasterMakesTheComputerSeatsPendingMoveAndTheRoundEnds) {
    const TakeoverCase& c = GetParam();
    ASSERT_TRUE(RunUntilOwed(c.owed));
    // Every device has seen the phase begin; the computer's move waits on the master.
    table.RunFor(0.5);
    const int round = ann().gm().RoundNumber;
    Apply(c.fault);
    // Within the phase limits of the round, with room for the rejoin: never a frozen table.
    ASSERT_TRUE(
        table.RunUntil([&] { return cat().gm().RoundNumber > round && dan().gm().RoundNumber > round; },
                       3 * cat().gm().TimerEachRound + 30))
        << "the round stayed in state " << static_cast<int>(cat().gm().CurrentGameState);
    if (c.fault != Fault::Leave) {
        ASSERT_TRUE(table.RunUntil([&] { return ann().gm().RoundNumber == cat().gm().RoundNumber; }, 30));
    }
    table.ExpectAgreement();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MasterTakeover,
    ::testing::Values(TakeoverCase{"LeaveOwingAnswer", Fault::Leave, Owed::Answer},
                      TakeoverCase{"LeaveOwingQuestion", Fault::Leave, Owed::Question},
                      TakeoverCase{"LeaveOwingVerdict", Fault::Leave, Owed::Verdict},
                      TakeoverCase{"DropOwingAnswer", Fault::Drop, Owed::Answer},
                      TakeoverCase{"DropOwingQuestion", Fault::Drop, Owed::Question},
                      TakeoverCase{"DropOwingVerdict", Fault::Drop, Owed::Verdict},
                      TakeoverCase{"BackgroundOwingAnswer", Fault::Background, Owed::Answer},
                      TakeoverCase{"BackgroundOwingQuestion", Fault::Background, Owed::Question},
                      TakeoverCase{"BackgroundOwingVerdict", Fault::Background, Owed::Verdict}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace varn::testing
