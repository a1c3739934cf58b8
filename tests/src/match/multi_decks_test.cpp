// The decks: the first Czar deals both decks to every device at the start; one that did not
// arrive (the first Czar dropped just after sending them) is asked for again until it is there,
// and a returning device never applies a state that would leave a seat without a hand.
#include <gtest/gtest.h>

#include "src/match/GameSnapshot.h"
#include "tests/src/match/multi_harness.h"

namespace varn::testing {
namespace {

using namespace multi;

// Both decks are on the device, with a hand for every seat.
bool Whole(Device& d) {
    return !d.gm().Match.Questions.empty() &&
           d.gm().Match.Answers.size() >=
               static_cast<std::size_t>(MatchState::kHandSize * d.gm().NumberOfPlayers);
}

class DeckTable : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"Ann", "Ben", "Cat"})
            table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
        table.SeatPrivateRoom(3);
        ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
        table.RunFor(0.5);
        ASSERT_TRUE(Whole(ben()));
    }
    // The large answer deck never reached the device: no deck, no hand.
    void LoseAnswerDeck(Device& d) {
        d.Call([&] {
            d.gm().Match.Answers.clear();
            d.gm().GenerateAnswerCards();
        });
        ASSERT_TRUE(d.gm().HandCards().empty());
    }
    Device& ann() { return *table.devices[0]; }
    Device& ben() { return *table.devices[1]; }
    Device& cat() { return *table.devices[2]; }
    MatchTable table{151};
};

TEST_F(DeckTable, AnswerDeckThatDidNotArriveIsAskedForUntilItIsThere) {
    LoseAnswerDeck(ben());
    ASSERT_TRUE(table.RunUntil([&] { return Whole(ben()); }, 8));
    EXPECT_EQ(ben().gm().Match.Answers, ann().gm().Match.Answers);
    EXPECT_EQ(ben().gm().HandCards().size(), static_cast<std::size_t>(MatchState::kHandSize));
    table.ExpectAgreement();
}

TEST_F(DeckTable, FirstCzarBackFromADropNeverTakesAStateThatLeavesItWithoutAHand) {
    // Ann, the first Czar and master, drops just after dealing: the answer deck reached nobody.
    LoseAnswerDeck(ben());
    LoseAnswerDeck(cat());
    ann().LoseConnection();
    table.RunFor(5);
    ASSERT_TRUE(ben().rooms->isMasterClient());
    ann().NetworkBack();
    ASSERT_TRUE(table.RunUntil(
        [&] {
            return !ann().Shown(ann().gm().ReconnectingScreen) && !ann().net->IsRejoiningPhase &&
                   Whole(ben()) && Whole(cat());
        },
        30));
    EXPECT_FALSE(ann().rooms->openAlert().has_value());
    for (Device* d : {&ann(), &ben(), &cat()}) {
        EXPECT_TRUE(Whole(*d));
        EXPECT_EQ(d->gm().HandCards().size(), static_cast<std::size_t>(MatchState::kHandSize));
    }
    table.ExpectAgreement();
    for (Device* d : {&ann(), &ben(), &cat()}) d->autoplay = true;
    ASSERT_TRUE(table.RunUntil(
        [&] {
            return std::all_of(table.devices.begin(), table.devices.end(),
                               [](const auto& d) { return d->gm().RoundNumber == 2; });
        },
        300));
    table.ExpectAgreement();
}

TEST_F(DeckTable, DeviceThatDroppedBeforeItsDeckArrivedRejoinsAndGetsIt) {
    LoseAnswerDeck(ben());
    ben().LoseConnection();
    table.RunFor(3);
    ben().NetworkBack();
    ASSERT_TRUE(table.RunUntil(
        [&] { return !ben().Shown(ben().gm().ReconnectingScreen) && !ben().net->IsRejoiningPhase; }, 30));
    EXPECT_FALSE(ben().rooms->openAlert().has_value());
    EXPECT_TRUE(Whole(ben()));
    EXPECT_EQ(ben().gm().HandCards().size(), static_cast<std::size_t>(MatchState::kHandSize));
    table.ExpectAgreement();
}

// The first Czar answers a request for the decks from the moment it hears it: back from the
// background, it may answer one sent rounds ago with the decks as they stood then. A device
// that holds its decks already keeps them, or its hands would differ from everyone else's.
TEST_F(DeckTable, LateCopyOfTheDecksNeverReplacesDecksADeviceHolds) {
    for (Device* d : {&ann(), &ben(), &cat()}) d->autoplay = true;
    ASSERT_TRUE(table.RunUntil([&] { return cat().gm().RoundNumber == 2; }, 300));
    for (Device* d : {&ann(), &ben(), &cat()}) d->autoplay = false;
    table.RunFor(1);
    const auto catsAnswers = cat().gm().Match.Answers;
    const auto catsQuestions = cat().gm().Match.Questions;
    std::vector<std::string> earlier(1, std::string("a card dealt rounds ago"));
    earlier.insert(earlier.end(), catsAnswers.begin(), catsAnswers.end());
    const std::string earlierAnswers = GameSnapshot::JoinShareText(earlier);
    const int catsActor = cat().rooms->client().localActorNumber();
    ann().Call([&] {
        ann().rooms->client().Rpc(ann().net->MyRoomView, "ShareAnswersToParticipants", wire::RpcTarget::One,
                                  {earlierAnswers}, catsActor);
        ann().rooms->client().Rpc(ann().net->MyRoomView, "ShareQuestionsToParticipants", wire::RpcTarget::One,
                                  {std::string("an old question")}, catsActor);
    });
    table.RunFor(1);
    EXPECT_EQ(cat().gm().Match.Answers, catsAnswers);
    EXPECT_EQ(cat().gm().Match.Questions, catsQuestions);
    table.ExpectAgreement();
}

}  // namespace
}  // namespace varn::testing
