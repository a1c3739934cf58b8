// Coming back: a device that loses its connection mid-match rejoins within the member
// time-to-live, receives the master client's state and plays on; one that stays away too long
// is told it can no longer come back while the others finish with the computer on its seat; a
// device sent to the background catches up from the master client's state when it returns.
#include <gtest/gtest.h>

#include "tests/src/match/multi_harness.h"

namespace varn::testing {
namespace {

using namespace multi;

constexpr double kWholeMatch = 20 * 120.0;

class RejoinTable : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"Ann", "Ben", "Cat"})
            table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
        table.SeatPrivateRoom(3);
        ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
        ann().Tap(ann().gm().QuestionBank);
        ann().Tap(ann().gm().QuestionCardOptions->Find("SendButton"));
        table.RunFor(0.5);
    }
    Device& ann() { return *table.devices[0]; }
    Device& ben() { return *table.devices[1]; }
    Device& cat() { return *table.devices[2]; }
    MatchTable table{71};
};

TEST_F(RejoinTable, LostConnectionRejoinsWithinTheTimeToLiveAndPlaysOn) {
    ben().LoseConnection();
    table.RunFor(0.2);
    EXPECT_TRUE(ben().Shown(ben().gm().ReconnectingScreen));
    EXPECT_TRUE(ben().net->isRejoining);
    table.RunFor(1.2);
    EXPECT_TRUE(ann().gm().Players[1].IsAI) << "the computer holds the seat meanwhile";

    // Twelve seconds without a network: the attempts fail every five seconds.
    table.RunFor(11);
    EXPECT_GE(ben().net->ReconnectsTried, 2);
    EXPECT_FALSE(ben().rooms->inRoom());
    ben().NetworkBack();
    ASSERT_TRUE(table.RunUntil([&] { return !ben().Shown(ben().gm().ReconnectingScreen); }, 12));
    EXPECT_TRUE(ben().rooms->inRoom());
    EXPECT_FALSE(ben().net->IsRejoiningPhase);
    EXPECT_FALSE(ben().rooms->openAlert().has_value());
    table.RunFor(0.5);
    for (Device* d : {&ann(), &ben(), &cat()})
        EXPECT_FALSE(d->gm().Players[1].IsAI) << "the seat is Ben's again";
    for (Device* d : {&ann(), &cat()}) {
        ASSERT_GE(d->toasts.size(), 2u);
        EXPECT_EQ(d->toasts[d->toasts.size() - 2], "Ben left the match. The computer plays for them.");
        EXPECT_EQ(d->toasts.back(), "Ben is back.");
        const ProfileHandler* tile = d->gm().ParticipantTileForSeat(1);
        ASSERT_NE(tile, nullptr);
        EXPECT_FALSE(tile->ComputerMark && d->Shown(tile->ComputerMark)) << "the computer mark goes";
    }
    EXPECT_EQ(ben().gm().RoundNumber, ann().gm().RoundNumber);
    EXPECT_EQ(ben().gm().CurrentGameState == GameState::WaitingForOthersToAnswer ||
                  ben().gm().CurrentGameState == ann().gm().CurrentGameState,
              true);
    table.ExpectAgreement();

    for (Device* d : {&ann(), &ben(), &cat()}) d->autoplay = true;
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnResultScreen(); }, kWholeMatch));
    table.ExpectAgreement();
}

TEST_F(RejoinTable, StayingAwayTooLongEndsInADialogWhileTheOthersFinish) {
    struct Case {
        const char* name;
        double networkBackAfter;  // < 0: never
        const char* text;
    };
    // Back after the 30-second time-to-live: the room no longer holds the member. Never back:
    // the ninth failed attempt gives up.
    const Case cases[] = {
        {"back too late", 36, "You can no longer reconnect to the room."},
        {"never back", -1, "You can no longer reconnect to the game."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) {
            table.devices.clear();
            SetUp();
        }
        ben().LoseConnection();
        const double lostAt = table.now;
        if (c.networkBackAfter >= 0) {
            table.RunFor(c.networkBackAfter);
            ASSERT_FALSE(ben().rooms->openAlert().has_value()) << "still trying";
            ben().NetworkBack();
            ASSERT_TRUE(table.RunUntil([&] { return ben().rooms->openAlert().has_value(); }, 15));
        } else {
            ASSERT_TRUE(table.RunUntil([&] { return ben().rooms->openAlert().has_value(); }, 60));
            EXPECT_GE(ben().net->ReconnectsTried, VarnNetworkManager::kMaxReconnectsTried);
            EXPECT_GE(table.now - lostAt, 40.0) << "attempts every five seconds";
        }
        EXPECT_EQ(ben().rooms->openAlert()->text, c.text);
        EXPECT_FALSE(ben().net->isRejoining);
        ben().Call([&] { ben().rooms->CloseAlert(); });
        ben().present = false;

        for (Device* d : {&ann(), &cat()}) {
            EXPECT_TRUE(d->gm().Players[1].IsAI);
            d->autoplay = true;
        }
        ASSERT_TRUE(table.RunUntil([&] { return table.AllOnResultScreen(); }, kWholeMatch));
        table.ExpectAgreement();
    }
}

// Away while the others finish and leave: back within the time-to-live, the device is alone in
// the room with nobody to say the match is over, and must not play its stale match on.
TEST_F(RejoinTable, DeviceBackAfterTheOthersFinishedAndLeftIsToldTheMatchIsOver) {
    // One round from the end on every device: whoever wins it wins the match.
    for (Device* d : {&ann(), &ben(), &cat()})
        for (int seat = 0; seat < 3; ++seat) d->gm().Players[static_cast<std::size_t>(seat)].Score = 4;
    ben().LoseConnection();
    ann().autoplay = cat().autoplay = true;
    ASSERT_TRUE(table.RunUntil(
        [&] { return ann().Shown(ann().gm().ResultScreen) && cat().Shown(cat().gm().ResultScreen); }, 25));
    table.RunFor(0.5);
    for (Device* d : {&ann(), &cat()}) {
        d->Call([&] { d->net->Disconnect(); });
        d->app().RunFrame();
        d->present = false;
    }
    table.RunFor(1);
    ben().NetworkBack();
    ASSERT_TRUE(table.RunUntil([&] { return ben().rooms->openAlert().has_value(); }, 15))
        << "back alone, it must not play its stale match on";
    EXPECT_EQ(ben().rooms->openAlert()->text, "You cannot reconnect to the game anymore.");
    EXPECT_FALSE(ben().net->isRejoining);
}

TEST_F(RejoinTable, BackgroundSeatIsPlayedByTheMastersTimeOutAndCatchesUpFromTheMastersState) {
    ben().Background(true);
    EXPECT_TRUE(ben().net->IsMinized);
    // Cat answers and the time-out runs out while Ben is away: the master answers for Ben's
    // seat, as for any late seat, and the round goes on; Ben's device applies none of it.
    cat().Tap(&cat().gm().HandCards().front()->node());
    cat().Tap(cat().gm().AnswerConfirmScreen->Find("SubmitButton"));
    table.RunFor(ann().gm().TimerEachRound + 2.0);
    EXPECT_EQ(ann().gm().AnsweredCards().size(), 2u) << "the master's time-out answered for Ben";
    EXPECT_TRUE(ann().gm().Match.HasAnswered(1));
    EXPECT_EQ(ann().gm().CurrentGameState, GameState::HostHasToDecideWinner);
    EXPECT_EQ(cat().gm().CurrentGameState, GameState::HostHasToDecideWinner);
    EXPECT_EQ(ben().gm().CurrentGameState, GameState::PlayersYetToSubmitAnswers);

    ben().Background(false);
    table.RunFor(0.1);
    EXPECT_TRUE(ben().rooms->loadingShown());
    EXPECT_EQ(ben().rooms->notices().back(), "Fetching latest state.");
    ASSERT_TRUE(table.RunUntil([&] { return !ben().net->IsMinized; }, 5));
    EXPECT_FALSE(ben().rooms->loadingShown());
    EXPECT_EQ(ben().gm().AnsweredCards().size(), 2u) << "the snapshot brought both answers";
    EXPECT_EQ(ben().gm().CurrentGameState, GameState::HostHasToDecideWinner);
    EXPECT_TRUE(ben().Shown(ben().gm().QuestionCardObject)) << "the judged question stays in sight";
    table.ExpectAgreement();

    ann().Tap(&ann().gm().AnsweredCards().front()->node());
    ann().Tap(ann().gm().AnswerConfirmScreen->Find("SubmitButton"));
    table.RunFor(0.5);
    EXPECT_EQ(ben().gm().CurrentGameState, GameState::WinnerDeclared);
    table.ExpectAgreement();
}

TEST(MultiRejoin, DeviceBackFromADropDuringTheJudgingSeesTheQuestion) {
    MatchTable table(73);
    for (const char* name : {"Ann", "Ben", "Cat"}) table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
    table.SeatPrivateRoom(3);
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
    Device& ann = *table.devices[0];
    Device& ben = *table.devices[1];
    Device& cat = *table.devices[2];
    // Ben drops before the question: it is posted and answered while he is away, his seat the
    // computer's meanwhile, and the judging begins.
    ben.LoseConnection();
    table.RunFor(0.5);
    ann.Tap(ann.gm().QuestionBank);
    ann.Tap(ann.gm().QuestionCardOptions->Find("SendButton"));
    table.RunFor(0.5);
    cat.Tap(&cat.gm().HandCards().front()->node());
    cat.Tap(cat.gm().AnswerConfirmScreen->Find("SubmitButton"));
    ASSERT_TRUE(
        table.RunUntil([&] { return ann.gm().CurrentGameState == GameState::HostHasToDecideWinner; }, 12));
    ben.NetworkBack();
    ASSERT_TRUE(table.RunUntil([&] { return !ben.Shown(ben.gm().ReconnectingScreen); }, 12));
    table.RunFor(0.5);
    EXPECT_EQ(ben.gm().CurrentGameState, GameState::HostHasToDecideWinner);
    EXPECT_TRUE(ben.Shown(ben.gm().QuestionCardObject)) << "the judged question is in sight";
    EXPECT_EQ(ben.gm().Match.QuestionAsked, ann.gm().Match.QuestionAsked);
    table.ExpectAgreement();
}

TEST_F(RejoinTable, MasterGoingToTheBackgroundHandsTheRoleToTheNextActiveMember) {
    ann().Background(true);
    table.RunFor(0.5);
    EXPECT_TRUE(ben().rooms->isMasterClient());
    EXPECT_TRUE(cat().rooms->currentRoom() &&
                cat().rooms->currentRoom()->masterClientActor == ben().rooms->localPlayerID());
    // The new master drives the time-out of the round.
    ben().Tap(&ben().gm().HandCards().front()->node());
    ben().Tap(ben().gm().AnswerConfirmScreen->Find("SubmitButton"));
    table.RunFor(ben().gm().TimerEachRound + 1.0);
    EXPECT_EQ(cat().gm().AnsweredCards().size(), 2u) << "Cat's answer came with the new master's time-out";
    ann().Background(false);
    ASSERT_TRUE(table.RunUntil([&] { return !ann().net->IsMinized; }, 5));
    table.ExpectAgreement();
}

TEST_F(RejoinTable, StateRequestWhileTheWinnerIsShownIsAnsweredWhenTheNextRoundStarts) {
    for (Device* d : {&ben(), &cat()}) {
        d->Tap(&d->gm().HandCards().front()->node());
        d->Tap(d->gm().AnswerConfirmScreen->Find("SubmitButton"));
    }
    table.RunFor(0.5);
    ann().Tap(&ann().gm().AnsweredCards().front()->node());
    ann().Tap(ann().gm().AnswerConfirmScreen->Find("SubmitButton"));
    table.RunFor(1);
    ASSERT_EQ(ann().gm().CurrentGameState, GameState::WinnerDeclared);
    ben().Background(true);
    table.RunFor(2);
    ben().Background(false);
    table.RunFor(2);
    EXPECT_TRUE(ben().net->IsMinized) << "the master holds its answer back during the countdown";
    EXPECT_EQ(ann().gm().RoundNumber, 0);
    ASSERT_TRUE(table.RunUntil([&] { return !ben().net->IsMinized; }, 10));
    EXPECT_EQ(ann().gm().RoundNumber, 1) << "answered with the new round's state";
    EXPECT_EQ(ben().gm().RoundNumber, 1);
    EXPECT_EQ(ben().gm().CurrentGameState, GameState::HostHasToPickAQuestion);
    EXPECT_TRUE(ben().gm().IsHost());
    table.ExpectAgreement();
}

TEST_F(RejoinTable, RejoinRefusedBeforeTheServiceNoticedTheOldLinkIsTriedAgainWithinTheTimeToLive) {
    ben().LoseConnection();
    table.RunFor(0.5);
    ASSERT_TRUE(ben().net->isRejoining);
    // The service still counts the old link as active and has no inactive member to give back.
    ben().Call(
        [&] { ben().net->OnJoinRoomFailed(wire::ResultCode::NoInactiveMemberToRejoin, "still active"); });
    table.RunFor(0.5);
    EXPECT_FALSE(ben().rooms->openAlert().has_value()) << "the room keeps the seat for its time-to-live";
    EXPECT_TRUE(ben().net->isRejoining);
    ben().NetworkBack();
    ASSERT_TRUE(table.RunUntil([&] { return !ben().Shown(ben().gm().ReconnectingScreen); }, 15));
    EXPECT_TRUE(ben().rooms->inRoom());
    EXPECT_FALSE(ben().rooms->openAlert().has_value());
    table.RunFor(0.5);
    table.ExpectAgreement();
}

// A link so slow that connecting and joining again takes longer than the rejoin's watchdog: the
// attempt under way is left to finish instead of being doubled by another that cannot start,
// and once the device is back no earlier retry may count it out ("You can no longer reconnect
// to the game." while it plays).
TEST_F(RejoinTable, RejoinSlowerThanTheWatchdogGetsBackAndStaysBack) {
    ben().LoseConnection();
    table.RunFor(2);
    realtime::LinkConditions slow;
    slow.latencyMs = 4500;  // one way: connect, hello and join take about 18 s
    table.service.SetConditions(slow);
    ben().NetworkBack();
    ASSERT_TRUE(table.RunUntil([&] { return ben().rooms->inRoom(); }, 40));
    table.service.SetConditions({});
    table.RunFor(60);
    EXPECT_FALSE(ben().rooms->openAlert().has_value()) << ben().rooms->openAlert().value_or(RoomAlert{}).text;
    EXPECT_TRUE(ben().rooms->inRoom());
    EXPECT_FALSE(ben().net->isRejoining);
    EXPECT_FALSE(ben().Shown(ben().gm().ReconnectingScreen));
    EXPECT_LT(ben().net->ReconnectsTried, VarnNetworkManager::kMaxReconnectsTried);
    table.ExpectAgreement();

    for (Device* d : {&ann(), &ben(), &cat()}) d->autoplay = true;
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnResultScreen(); }, kWholeMatch));
    table.ExpectAgreement();
}

TEST_F(RejoinTable, RejoinRefusedAfterTheTimeToLiveEndsInTheDialog) {
    ben().LoseConnection();
    table.RunFor(VarnNetworkManager::kRoomTtlMs / 1000.0 + 1);
    ben().Call([&] { ben().net->OnJoinRoomFailed(wire::ResultCode::NoInactiveMemberToRejoin, "gone"); });
    ASSERT_TRUE(ben().rooms->openAlert().has_value());
    EXPECT_EQ(ben().rooms->openAlert()->text, "You can no longer reconnect to the room.");
}

TEST_F(RejoinTable, ProbeAnsweringAfterTheMatchSceneIsGoneTouchesNothingOfIt) {
    // The link goes; the rejoin's connectivity probe is under way when the match scene (and
    // the network manager with it) is unloaded; the probe belongs to the app and answers later.
    ben().present = false;
    ben().Call([&] {
        ben().rooms->client().Disconnect();
        ben().rooms->client().Service();
    });
    ASSERT_TRUE(ben().net->isRejoining);
    ASSERT_TRUE(ben().rooms->probe().busy());
    ben().app().scenes().UnloadScene("GameScene");
    ben().app().scenes().UnloadScene("GameSceneHUD");
    for (int i = 0; i < 120; ++i) {
        table.clock->Advance(kFrame);
        ben().app().RunFrame();
    }
    EXPECT_FALSE(ben().rooms->probe().busy());
    EXPECT_EQ(ben().rooms->client().state(), realtime::ClientState::Disconnected)
        << "nobody rejoins for a match that is gone";
    EXPECT_FALSE(ben().rooms->openAlert().has_value());
}

TEST(MultiRejoin, RejoiningARoomEveryoneElseLeftMakesTheDeviceMasterOfItsOwnState) {
    MatchTable table(91);
    Device& ann = table.Add(PlayModes::OnlineRandom, "Ann");
    ASSERT_TRUE(table.RunUntil([&] { return ann.rooms->inRoom(); }, 5));
    Device& ben = table.Add(PlayModes::OnlineRandom, "Ben");
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 20));
    ann.autoplay = ben.autoplay = false;
    ASSERT_TRUE(ann.gm().IsHost());
    ann.Tap(ann.gm().QuestionBank);
    ann.Tap(ann.gm().QuestionCardOptions->Find("SendButton"));
    table.RunFor(0.5);

    ben.LoseConnection();
    table.RunFor(2);
    ann.Call([&] { ann.net->Disconnect(); });
    ann.app().RunFrame();
    ann.present = false;
    table.RunFor(3);
    ben.NetworkBack();
    ASSERT_TRUE(table.RunUntil([&] { return !ben.Shown(ben.gm().ReconnectingScreen); }, 15));
    EXPECT_TRUE(ben.rooms->isMasterClient());
    EXPECT_FALSE(ben.net->IsRejoiningPhase);
    EXPECT_EQ(ben.gm().CurrentGameState, GameState::PlayersYetToSubmitAnswers) << "its own state, re-applied";
    // Alone with the computer players (Ann's seat among them), the match still ends.
    ben.autoplay = true;
    ASSERT_TRUE(table.RunUntil([&] { return ben.Shown(ben.gm().ResultScreen); }, 20 * 120.0));
}

// The role can reach a device in the background: the service gives it to the next active
// member when the master's link goes, and a member whose view is late can hand it to a device
// that went away since. That device has missed the round's calls; the others must move the role
// on at once (or the table waits for it), and back, it catches up from an up-to-date device
// instead of dealing its own stale round to itself and the others.
TEST(MultiRejoin, MasterRoleThatReachesADeviceInTheBackgroundIsMovedOnAndItCatchesUp) {
    MatchTable table(73);
    for (const char* name : {"Ann", "Ben", "Cat", "Dan"})
        table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
    table.SeatPrivateRoom(4);
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
    Device& ann = *table.devices[0];
    Device& ben = *table.devices[1];
    Device& cat = *table.devices[2];
    Device& dan = *table.devices[3];
    ASSERT_TRUE(ann.rooms->isMasterClient());
    ASSERT_TRUE(ann.gm().IsHost());

    dan.Background(true);
    table.RunFor(1);
    const std::string question = ann.gm().Questions.front();
    ann.Tap(ann.gm().QuestionBank);
    ann.Tap(ann.gm().QuestionCardOptions->Find("SendButton"));
    table.RunFor(1);
    ASSERT_EQ(cat.gm().CurrentGameState, GameState::PlayersYetToSubmitAnswers);
    // What a member with a late view of the room sends when it hands the role on.
    const int dansActor = dan.rooms->client().localActorNumber();
    cat.Call([&] { cat.rooms->client().SetMasterClient(dansActor); });
    table.RunFor(2);
    for (Device* d : {&ann, &ben, &cat}) {
        const auto* room = d->rooms->client().currentRoom();
        ASSERT_NE(room, nullptr);
        EXPECT_NE(room->masterClientActor, dansActor) << "the table does not wait for a device that is away";
    }
    EXPECT_TRUE(ann.rooms->isMasterClient() || ben.rooms->isMasterClient() || cat.rooms->isMasterClient());

    dan.Background(false);
    ASSERT_TRUE(table.RunUntil([&] { return !dan.net->IsMinized; }, 10)) << "Dan never caught up";
    table.RunFor(0.5);
    EXPECT_EQ(dan.gm().CurrentGameState, GameState::PlayersYetToSubmitAnswers);
    EXPECT_EQ(dan.gm().QuestionCardTextLabel->text(), question);
    EXPECT_EQ(cat.gm().CurrentGameState, GameState::PlayersYetToSubmitAnswers)
        << "the others keep the round they are in";
    table.ExpectAgreement();

    for (Device* d : {&ann, &ben, &cat, &dan}) d->autoplay = true;
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnResultScreen(); }, kWholeMatch));
    table.ExpectAgreement();
}

// The table moves the role on from a master in the background to the next member that can
// hold it; when the service refuses that choice (the member's link went a moment before this
// device heard of it), the role moves on past that member as soon as its departure is known.
TEST(MultiRejoin, RoleRefusedForAMemberWhoseLinkJustWentMovesOnPastIt) {
    realtime::LinkConditions link;
    link.latencyMs = 50;
    MatchTable table(75, link);
    for (const char* name : {"Ann", "Ben", "Cat", "Dan"})
        table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
    table.SeatPrivateRoom(4);
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
    Device& ann = *table.devices[0];
    Device& ben = *table.devices[1];
    Device& cat = *table.devices[2];
    Device& dan = *table.devices[3];
    ASSERT_TRUE(ann.rooms->isMasterClient());
    const int bensActor = ben.rooms->client().localActorNumber();
    const int dansActor = dan.rooms->client().localActorNumber();
    const auto dansMaster = [&] {
        const auto* room = dan.rooms->client().currentRoom();
        return room ? room->masterClientActor : -1;
    };

    ben.Background(true);
    table.RunFor(1);
    // Ann's link goes, then Cat's: the service gives the role to Ben, who is away; Dan, not yet
    // told of Cat, hands it on to Cat, and the service refuses that.
    ann.LoseConnection();
    cat.LoseConnection();
    ASSERT_TRUE(table.RunUntil([&] { return dansMaster() == bensActor; }, 2));
    ASSERT_TRUE(table.RunUntil([&] { return dan.rooms->isMasterClient(); }, 3))
        << "the role stayed with Ben, in the background; master is #" << dansMaster();
    EXPECT_EQ(dansMaster(), dansActor);
}

}  // namespace
}  // namespace varn::testing
