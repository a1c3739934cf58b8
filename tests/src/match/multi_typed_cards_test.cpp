// Typed cards across three devices: emoji are left out with a word to the player, words of the
// bad-word list reach the others starred out, "WRITE MY OWN" gives the field the keyboard, and the
// confirm panel of a typed answer says SUBMIT also right after its device judged a round; and a
// whole round played from the keyboard alone.
#include <gtest/gtest.h>

#include "engine/ui/InputField.h"
#include "src/match/TypedCards.h"
#include "tests/src/match/multi_harness.h"

namespace varn::testing {
namespace {

using namespace multi;

TEST(TypedCards, EmojiAreLeftOutAndEveryScriptsLettersAndSymbolsStay) {
    const struct {
        const char* typed;
        const char* kept;
        bool removed;
    } cases[] = {
        {"Hi \xF0\x9F\x98\x80", "Hi ", true},                                     // U+1F600
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok", " ok", true},                     // thumbs up, skin tone
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "", true},                           // a flag
        {"\xE2\x9D\xA4\xEF\xB8\x8F", "\xE2\x9D\xA4", true},                       // heart + emoji selector
        {"1\xEF\xB8\x8F\xE2\x83\xA3", "1", true},                                 // keycap one
        {"J\xC3\xBCrgen \xE2\x98\x85 \xE6\x97\xA5\xE6\x9C\xAC \xF0\xA0\x80\x8B",  // ü, ★, 日本, U+2000B
         "J\xC3\xBCrgen \xE2\x98\x85 \xE6\x97\xA5\xE6\x9C\xAC \xF0\xA0\x80\x8B", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        const auto cleaned = typed_cards::WithoutEmoji(c.typed);
        EXPECT_EQ(cleaned.text, c.kept) << c.typed;
        EXPECT_EQ(cleaned.removedEmoji, c.removed) << c.typed;
    }
    EXPECT_EQ(typed_cards::StarBadWords("What the shit, hello"), "What the ****, hello");
    EXPECT_EQ(typed_cards::StarBadWords("Shell shock"), "Shell shock") << "only whole words";
    EXPECT_EQ(typed_cards::StarBadWords(""), "");
}

class TypedCardsAtATable : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"Ann", "Ben", "Cat"})
            table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
        table.SeatPrivateRoom(3);
        ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
        ASSERT_TRUE(ann().gm().IsHost());
    }
    Device& ann() { return *table.devices[0]; }
    Device& ben() { return *table.devices[1]; }
    Device& cat() { return *table.devices[2]; }
    void Type(Device& d, engine::InputField& field, const std::string& text) {
        d.Tap(&field.node());
        d.Call([&] { d.app().input().TypeText(text); });
        table.RunFor(0.1);
    }
    std::string SubmitLabel(Device& d) { return d.gm().SubmitOrConfirmButtonLabel->text(); }
    MatchTable table{43};
};

TEST_F(TypedCardsAtATable, TypedCardsLoseTheirEmojiAndReachTheOthersStarred) {
    // The Czar types a question with an emoji and a listed word.
    ann().Tap(ann().gm().QuestionBank);
    ann().Tap(ann().gm().QuestionCardOptions->Find("PremadeButton"));
    Type(ann(), *ann().gm().QuestionInputField, "Who says shit \xF0\x9F\x98\x80 at _____?");
    EXPECT_EQ(ann().gm().QuestionInputField->text(), "Who says shit  at _____?");
    EXPECT_NE(std::find(ann().toasts.begin(), ann().toasts.end(),
                        "Emoji cannot be shown on the cards, so they were left out."),
              ann().toasts.end());
    ann().Tap(ann().gm().QuestionCardOptions->Find("SendButton"));
    table.RunFor(0.5);
    for (Device* d : {&ann(), &ben(), &cat()})
        EXPECT_EQ(d->gm().QuestionCardTextLabel->text(), "Who says ****  at _____?");

    // Ben picks a card, then writes his own instead: the field takes the keyboard at once.
    ben().Tap(&ben().gm().HandCards().at(0)->node());
    ASSERT_TRUE(ben().Shown(ben().gm().AnswerConfirmScreen));
    ben().Tap(ben().gm().AnswerConfirmScreen->Find("CustomAnswerButton"));
    EXPECT_TRUE(ben().gm().AnswerInputField->isFocused());
    ben().Call([&] { ben().app().input().TypeText("Holy shit \xF0\x9F\x8E\x89"); });
    table.RunFor(0.1);
    EXPECT_EQ(ben().gm().AnswerInputField->text(), "Holy shit ");
    ben().Tap(ben().gm().AnswerConfirmScreen->Find("SubmitButton"));
    table.RunFor(0.5);
    for (Device* d : {&ann(), &ben(), &cat()}) {
        ASSERT_EQ(d->gm().AnsweredCards().size(), 1u);
        EXPECT_EQ(d->gm().AnsweredCards()[0]->GetAnswer(), "Holy **** ");
    }
}

TEST_F(TypedCardsAtATable, ATypedAnswerAfterJudgingARoundIsSubmittedNotConfirmed) {
    // Round 0: Ann judges, so her panel last said CONFIRM.
    ann().Tap(ann().gm().QuestionBank);
    ann().Tap(ann().gm().QuestionCardOptions->Find("SendButton"));
    table.RunFor(0.5);
    for (Device* d : {&ben(), &cat()}) {
        d->Tap(&d->gm().HandCards().at(0)->node());
        d->Tap(d->gm().AnswerConfirmScreen->Find("SubmitButton"));
        table.RunFor(0.5);
    }
    ASSERT_EQ(ann().gm().AnsweredCards().size(), 2u);
    ann().Tap(&ann().gm().AnsweredCards()[0]->node());
    EXPECT_EQ(SubmitLabel(ann()), "CONFIRM");
    ann().Tap(ann().gm().AnswerConfirmScreen->Find("SubmitButton"));
    ASSERT_TRUE(table.RunUntil([&] { return ann().gm().RoundNumber == 1; }, 12));
    table.RunFor(0.5);

    // Round 1: Ben asks; Ann types her answer straight into the field.
    ben().Tap(ben().gm().QuestionBank);
    ben().Tap(ben().gm().QuestionCardOptions->Find("SendButton"));
    table.RunFor(0.5);
    Type(ann(), *ann().gm().AnswerInputField, "My own answer");
    ASSERT_TRUE(ann().Shown(ann().gm().AnswerConfirmScreen));
    EXPECT_EQ(SubmitLabel(ann()), "SUBMIT");
}

TEST_F(TypedCardsAtATable, ARoundPlaysFromTheKeyboard) {
    auto key = [&](Device& d, engine::Key k) {
        d.Call([&] { d.app().input().PressKey(k); });
        table.RunFor(0.2);
    };
    auto type = [&](Device& d, const std::string& text) {
        d.Call([&] { d.app().input().TypeText(text); });
        table.RunFor(0.2);
    };
    // The Czar: Enter draws the question, Enter again sends it.
    key(ann(), engine::Key::Enter);
    ASSERT_TRUE(ann().Shown(ann().gm().QuestionCardOptions));
    key(ann(), engine::Key::Enter);
    for (Device* d : {&ann(), &ben(), &cat()})
        ASSERT_EQ(d->gm().CurrentGameState, GameState::PlayersYetToSubmitAnswers);

    // Ben: 3 picks his third card, Escape backs out, 0 picks the tenth and Enter submits it.
    type(ben(), "3");
    ASSERT_TRUE(ben().Shown(ben().gm().AnswerConfirmScreen));
    EXPECT_EQ(ben().gm().SelectedAnswer, ben().gm().HandCards().at(2)->GetAnswer());
    key(ben(), engine::Key::Escape);
    EXPECT_FALSE(ben().Shown(ben().gm().AnswerConfirmScreen));
    const engine::Node* pause = ben().app().scenes().FindInScenes("HudCanvas/PauseScreen");
    ASSERT_NE(pause, nullptr);
    EXPECT_FALSE(pause->activeInHierarchy()) << "Escape closed the card, not the match";
    const std::string tenth = ben().gm().HandCards().at(9)->GetAnswer();
    type(ben(), "0");
    key(ben(), engine::Key::Enter);
    type(cat(), "1");
    key(cat(), engine::Key::Enter);
    for (Device* d : {&ann(), &ben(), &cat()})
        ASSERT_EQ(d->gm().CurrentGameState, GameState::HostHasToDecideWinner);

    // The Czar: the number of Ben's answer among the answers, then Enter.
    const auto answers = ann().gm().AnsweredCards();
    std::size_t bens = 0;
    while (bens < answers.size() && answers[bens]->GetParticipantID() != 1) ++bens;
    ASSERT_LT(bens, answers.size());
    EXPECT_EQ(answers[bens]->GetAnswer(), tenth);
    type(ann(), std::to_string(bens + 1));
    key(ann(), engine::Key::Enter);
    for (Device* d : {&ann(), &ben(), &cat()}) {
        EXPECT_EQ(d->gm().CurrentGameState, GameState::WinnerDeclared);
        EXPECT_EQ(d->Scores(), (std::vector<int>{0, 1, 0}));
    }
}

}  // namespace
}  // namespace varn::testing
