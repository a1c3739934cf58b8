// Departures across devices: a person leaving mid-round is replaced by the computer on the same
// seat one second later (the others are told, and the seat is marked) and the round goes on; the master
// client leaving while the winner is shown hands the role on and the match continues; a departure while the
// others still wait for the room to fill sends them back to the menu.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/src/match/multi_harness.h"

namespace varn::testing {
namespace {

using namespace multi;

constexpr double kWholeMatch = 20 * 120.0;

class SeatedTable : public ::testing::Test {
  protected:
    void Seat(int seats) {
        const char* names[] = {"Ann", "Ben", "Cat", "Dan"};
        for (int i = 0; i < seats; ++i) table.Add(PlayModes::OnlinePrivate, names[i]).autoplay = false;
        table.SeatPrivateRoom(seats);
        ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
    }
    Device& at(int i) { return *table.devices[static_cast<std::size_t>(i)]; }
    void Leave(Device& d) {
        d.Call([&] { d.net->Disconnect(); });
        d.app().RunFrame();
        d.present = false;
    }
    void PostQuestion(Device& czar) {
        czar.Tap(czar.gm().QuestionBank);
        czar.Tap(czar.gm().QuestionCardOptions->Find("SendButton"));
        table.RunFor(0.5);
    }
    void Answer(Device& d) {
        d.Tap(&d.gm().HandCards().front()->node());
        d.Tap(d.gm().AnswerConfirmScreen->Find("SubmitButton"));
        table.RunFor(0.5);
    }
    MatchTable table{51};
};

TEST_F(SeatedTable, PersonLeavingMidRoundIsPlayedByTheComputerOneSecondLater) {
    Seat(3);
    PostQuestion(at(0));
    Leave(at(2));
    table.RunFor(0.5);
    EXPECT_FALSE(at(0).gm().Players[2].IsAI) << "the seat changes hands only after a second";
    table.RunFor(0.7);
    for (int i : {0, 1}) {
        EXPECT_TRUE(at(i).gm().Players[2].IsAI);
        auto* tile = at(i).gm().ParticipantTileForSeat(2);
        ASSERT_NE(tile, nullptr);
        EXPECT_FALSE(at(i).Shown(tile->MicObject));
        EXPECT_FALSE(at(i).Shown(tile->AddButtonObject));
        // The others are told, and the seat is marked as the computer's.
        EXPECT_EQ(std::count(at(i).toasts.begin(), at(i).toasts.end(),
                             "Cat left the match. The computer plays for them."),
                  1);
        ASSERT_NE(tile->ComputerMark, nullptr);
        EXPECT_TRUE(at(i).Shown(tile->ComputerMark));
        const auto* mark = tile->ComputerMark->GetComponent<engine::Label>();
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->text(), "Computer");
    }
    Answer(at(1));
    // The master client answers for the departed seat within the computer's longest wait.
    ASSERT_TRUE(
        table.RunUntil([&] { return at(1).gm().CurrentGameState == GameState::HostHasToDecideWinner; }, 9));
    EXPECT_EQ(at(0).gm().CurrentGameState, GameState::HostHasToDecideWinner);

    for (int i : {0, 1}) at(i).autoplay = true;
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnResultScreen(); }, kWholeMatch));
    table.ExpectAgreement();
}

TEST_F(SeatedTable, MasterClientLeavingWhileTheWinnerIsShownHandsOnAndTheMatchGoesOn) {
    Seat(3);
    PostQuestion(at(0));
    Answer(at(1));
    Answer(at(2));
    at(0).Tap(&at(0).gm().AnsweredCards().front()->node());
    at(0).Tap(at(0).gm().AnswerConfirmScreen->Find("SubmitButton"));
    table.RunFor(0.5);
    ASSERT_EQ(at(1).gm().CurrentGameState, GameState::WinnerDeclared);
    ASSERT_TRUE(at(0).rooms->isMasterClient());

    Leave(at(0));
    table.RunFor(1.2);
    EXPECT_TRUE(at(1).rooms->isMasterClient()) << "the next member in entry order takes over";
    EXPECT_TRUE(at(1).gm().Players[0].IsAI);
    // The new master starts the next round when its countdown ends; the computer is Czar of
    // nothing this round, and the match plays on to its end.
    ASSERT_TRUE(table.RunUntil([&] { return at(2).gm().RoundNumber == 1; }, 12));
    for (int i : {1, 2}) at(i).autoplay = true;
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnResultScreen(); }, kWholeMatch));
    table.ExpectAgreement();
}

TEST_F(SeatedTable, NewMasterStartsTheNextRoundAtOnceWhenItsCountdownIsOver) {
    Seat(3);
    PostQuestion(at(0));
    Answer(at(1));
    Answer(at(2));
    at(0).Tap(&at(0).gm().AnsweredCards().front()->node());
    at(0).Tap(at(0).gm().AnswerConfirmScreen->Find("SubmitButton"));
    // The master's device freezes just before its countdown ends, so its "next round" never
    // goes; the others' countdowns end and they wait.
    table.RunFor(9.8);
    at(0).present = false;
    table.RunFor(1.0);
    ASSERT_EQ(at(1).gm().RoundNumber, 0);
    ASSERT_FALSE(at(1).Shown(at(1).gm().NewRoundButton));
    // Its link is kept for the background keep-alive, then times out; the service hands the
    // role to Ben, who starts the round at once.
    ASSERT_TRUE(table.RunUntil([&] { return at(1).rooms->isMasterClient(); }, 60));
    table.RunFor(0.5);
    EXPECT_EQ(at(1).gm().RoundNumber, 1);
    EXPECT_EQ(at(2).gm().RoundNumber, 1);
    table.ExpectAgreement();
}

TEST(MultiDeparture, LeavingWhileOthersWaitForTheRoomSendsThemBackToTheMenu) {
    MatchTable table(61);
    for (const char* name : {"Ann", "Ben", "Cat"}) table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
    // A four-seat room with three in it: it never fills.
    table.SeatPrivateRoom(4);
    table.RunFor(1);
    ASSERT_TRUE(table.devices[0]->Shown(table.devices[0]->gm().PrivateRoomScreen));
    Device& cat = *table.devices[2];
    cat.Call([&] { cat.net->Disconnect(); });
    cat.app().RunFrame();
    cat.present = false;
    table.RunFor(1.5);
    for (int i : {0, 1}) {
        Device& d = *table.devices[static_cast<std::size_t>(i)];
        ASSERT_TRUE(d.rooms->openAlert().has_value());
        EXPECT_EQ(d.rooms->openAlert()->title, "Alert");
        EXPECT_EQ(d.rooms->openAlert()->text, "One of your friends left the game.");
        d.Call([&] { d.rooms->CloseAlert(); });
        table.RunFor(0.5);
        EXPECT_FALSE(d.rooms->isConnected()) << "closing it leaves the match";
        EXPECT_EQ(d.toMainMenu, 1);
    }
}

}  // namespace
}  // namespace varn::testing
