// One round across three devices, step by step: the answer road (question, answers, verdict,
// next round) as every device sees it, the time-outs of each phase when nobody acts, and the
// calls a peer may not make for others.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "tests/src/match/multi_harness.h"

namespace varn::testing {
namespace {

using namespace multi;

std::vector<std::pair<int, std::string>> Answered(Device& d) {
    std::vector<std::pair<int, std::string>> out;
    for (auto* card : d.gm().AnsweredCards()) out.emplace_back(card->GetParticipantID(), card->GetAnswer());
    return out;
}

// Three people in a private room, seated and on the match screen, nobody playing by itself.
class ThreeAtATable : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"Ann", "Ben", "Cat"})
            table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
        table.SeatPrivateRoom(3);
        ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
        ASSERT_TRUE(ann().rooms->isMasterClient());
        ASSERT_TRUE(ann().gm().IsHost());
    }
    Device& ann() { return *table.devices[0]; }
    Device& ben() { return *table.devices[1]; }
    Device& cat() { return *table.devices[2]; }
    void PostQuestion() {
        ann().Tap(ann().gm().QuestionBank);
        ann().Tap(ann().gm().QuestionCardOptions->Find("SendButton"));
        table.RunFor(0.5);
    }
    void Answer(Device& d, std::size_t card) {
        d.Tap(&d.gm().HandCards().at(card)->node());
        d.Tap(d.gm().AnswerConfirmScreen->Find("SubmitButton"));
        table.RunFor(0.5);
    }
    MatchTable table{41};
};

TEST_F(ThreeAtATable, AnswerRoadReachesEveryDeviceAndThePointLandsEverywhere) {
    const std::string question = ann().gm().Questions.front();
    PostQuestion();
    for (Device* d : {&ann(), &ben(), &cat()}) {
        EXPECT_EQ(d->gm().CurrentGameState, GameState::PlayersYetToSubmitAnswers);
        EXPECT_EQ(d->gm().QuestionCardTextLabel->text(), question);
        EXPECT_EQ(d->gm().Questions.size(), ann().gm().Questions.size())
            << "the posted question left every deck";
    }

    const std::string bensCard = ben().gm().HandCards().at(3)->GetAnswer();
    Answer(ben(), 3);
    EXPECT_EQ(ben().gm().CurrentGameState, GameState::WaitingForOthersToAnswer);
    for (Device* d : {&ann(), &ben(), &cat()}) {
        // Once on every device, the sender's included (its call comes back to it exactly once).
        EXPECT_EQ(Answered(*d), (std::vector<std::pair<int, std::string>>{{1, bensCard}}));
    }
    EXPECT_EQ(ann().gm().CurrentGameState, GameState::PlayersYetToSubmitAnswers)
        << "one answer is still missing";

    Answer(cat(), 0);
    for (Device* d : {&ann(), &ben(), &cat()}) {
        EXPECT_EQ(d->gm().CurrentGameState, GameState::HostHasToDecideWinner);
        EXPECT_EQ(d->gm().AnsweredCards().size(), 2u);
    }

    // The Czar picks Ben's card.
    AnswersHandler* pick = nullptr;
    for (auto* card : ann().gm().AnsweredCards())
        if (card->GetParticipantID() == 1) pick = card;
    ASSERT_NE(pick, nullptr);
    ann().Tap(&pick->node());
    ann().Tap(ann().gm().AnswerConfirmScreen->Find("SubmitButton"));
    table.RunFor(0.5);
    for (Device* d : {&ann(), &ben(), &cat()}) {
        EXPECT_EQ(d->gm().CurrentGameState, GameState::WinnerDeclared);
        EXPECT_EQ(d->Scores(), (std::vector<int>{0, 1, 0}));
        EXPECT_TRUE(d->Shown(d->gm().NewRoundButton));
    }

    // The master client starts the next round when the countdown ends.
    ASSERT_TRUE(table.RunUntil([&] { return cat().gm().RoundNumber == 1; }, 12));
    table.RunFor(0.5);
    for (Device* d : {&ann(), &ben(), &cat()})
        EXPECT_EQ(d->gm().CurrentGameState, GameState::HostHasToPickAQuestion);
    EXPECT_TRUE(ben().gm().IsHost()) << "the Czar moves to the next seat";
    table.ExpectAgreement();
}

TEST_F(ThreeAtATable, TimeOutsMoveEveryPhaseOnWhenNobodyActs) {
    const int seconds = ann().gm().TimerEachRound;
    // Phase 0: the Czar does not post; the time-out posts the deck's first question.
    const std::string first = ann().gm().Questions.front();
    table.RunFor(seconds + 1.0);
    for (Device* d : {&ann(), &ben(), &cat()}) {
        EXPECT_EQ(d->gm().CurrentGameState, GameState::PlayersYetToSubmitAnswers);
        EXPECT_EQ(d->gm().QuestionCardTextLabel->text(), first);
    }
    // Phase 1: nobody answers; each answerer's device submits one of its own cards.
    const auto bensHand = ben().gm().HandCards();
    std::vector<std::string> bensTexts;
    for (auto* card : bensHand) bensTexts.push_back(card->GetAnswer());
    table.RunFor(seconds + 1.0);
    for (Device* d : {&ann(), &ben(), &cat()}) {
        EXPECT_EQ(d->gm().CurrentGameState, GameState::HostHasToDecideWinner);
        ASSERT_EQ(d->gm().AnsweredCards().size(), 2u);
    }
    for (const auto& [seat, text] : Answered(ann())) {
        if (seat == 1) {
            EXPECT_NE(std::find(bensTexts.begin(), bensTexts.end(), text), bensTexts.end());
        }
    }
    // Phase 3: the Czar does not judge; one posted card wins.
    table.RunFor(seconds + 1.0);
    for (Device* d : {&ann(), &ben(), &cat()}) {
        const auto scores = d->Scores();
        EXPECT_EQ(std::accumulate(scores.begin(), scores.end(), 0), 1);
        EXPECT_EQ(scores[0], 0) << "the Czar cannot win its own round";
    }
    // The winner's countdown ends and the next round really starts, with the next seat as Czar.
    ASSERT_TRUE(table.RunUntil(
        [&] {
            return std::all_of(table.devices.begin(), table.devices.end(), [](const auto& d) {
                return d->gm().RoundNumber == 1 &&
                       d->gm().CurrentGameState == GameState::HostHasToPickAQuestion;
            });
        },
        12))
        << "the round after the verdict's time-out never started";
    EXPECT_FALSE(ann().gm().IsHost());
    EXPECT_TRUE(ben().gm().IsHost());
    for (Device* d : {&ann(), &ben(), &cat()}) {
        const auto scores = d->Scores();
        EXPECT_EQ(std::accumulate(scores.begin(), scores.end(), 0), 1) << "the point stays";
    }
    table.ExpectAgreement();
}

TEST_F(ThreeAtATable, PeersCannotDecideForOthers) {
    PostQuestion();
    auto& bensClient = ben().rooms->client();
    const int view = ben().net->MyRoomView;
    struct Case {
        const char* name;
        std::string method;
        wire::ValueList args;
    };
    const Case cases[] = {
        {"an answer for another seat", "PickedAnswer", {std::string("forged"), 2}},
        {"a verdict though not the Czar", "PickedWinner", {std::string("forged"), 1}},
        {"a time-out though not the master", "TimeOut", {}},
        {"a next round though not the master", "StartNextRound", {}},
        {"computer details though not the master", "ShareFakeDetails", {std::string("Mallory"), 0, 2}},
        {"a method that is no receiver", "ContinueToMainMenu", {}},
        {"a receiver with the wrong arguments", "PickedAnswer", {5, std::string("x")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ben().Call([&] { bensClient.Rpc(view, c.method, wire::RpcTarget::Others, c.args); });
        table.RunFor(0.5);
        for (Device* d : {&ann(), &cat()}) {
            EXPECT_TRUE(d->gm().AnsweredCards().empty());
            EXPECT_EQ(d->gm().CurrentGameState, GameState::PlayersYetToSubmitAnswers);
            EXPECT_EQ(d->gm().RoundNumber, 0);
            EXPECT_EQ(d->gm().Players[2].Name, "Cat");
            EXPECT_FALSE(d->gm().Players[2].IsAI);
        }
    }
    // Its own answer still goes through.
    Answer(ben(), 0);
    EXPECT_EQ(cat().gm().AnsweredCards().size(), 1u);
    table.ExpectAgreement();
}

TEST_F(ThreeAtATable, FollowingShowsItsToastOnlyOnTheFollowedPlayersDevice) {
    const auto before = cat().rooms->notices().size();
    ann().Call([&] { ann().net->StartedFollowing("Ann started following you.", 1); });
    table.RunFor(0.5);
    EXPECT_EQ(ben().rooms->notices().back(), "Ann started following you.");
    EXPECT_EQ(cat().rooms->notices().size(), before);
    table.ExpectAgreement();
}

}  // namespace
}  // namespace varn::testing
