// The match speaks the game's language: its setup, tips, buttons, timer, rules, chat presets and
// the room-code refusal come from the text table; English keeps its texts exactly.
#include <gtest/gtest.h>

#include "engine/ui/InputField.h"
#include "src/match/UIChatPanel.h"
#include "src/match/UIChatPreset.h"
#include "tests/src/match/engine_match_support.h"
#include "tests/src/match/hud_device.h"

namespace varn::testing {
namespace {

// Plays the same checks once for each language in a table, with English, German and Portuguese
// rows. A row reaches the tests through GetParam, and its language goes to the device's
// constructor, so the scene is in that language from the start. The expected texts are written out
// here instead of being looked up, so a wrong entry in the game's text table makes a test fail.
// The first two tests need the HUD and use HudDevice; the room code test needs only MatchDevice.
struct LanguageCase {
    const char* language;
    const char* setupTitle;
    const char* playButton;
    const char* czarTip;
    const char* submit;
    const char* confirm;
    const char* timerEnd;  // what the timer's text ends with
    // Only the opening words of the rules are compared, not the whole text.
    const char* howToPlayStart;
    const char* firstPreset;
    const char* codeRefusal;
    const char* questionPlaceholder;
};

const LanguageCase kCases[] = {
    {"en", "Number of players", "Play", "You are the card Czar. Tap on the Black Card.", "SUBMIT", "CONFIRM",
     " sec", "Czar: tap the black card, then SEND", "Hello everyone!",
     "Room code must be four digits from 1 to 9.", "Or write your own"},
    {"de", "Anzahl der Spieler", "Spielen", "Du bist der Czar. Tippe auf die schwarze Karte.", "ABGEBEN",
     "BESTÄTIGEN", " s", "Czar: Tippe auf die schwarze Karte", "Hallo zusammen!",
     "Der Raumcode hat vier Ziffern von 1 bis 9.", "Oder schreib eine eigene"},
    {"pt", "Número de jogadores", "Jogar", "Você é o Czar. Toque na carta preta.", "ENVIAR", "CONFIRMAR",
     " s", "Czar: toque na carta preta", "Olá, pessoal!", "O código da sala tem quatro dígitos de 1 a 9.",
     "Ou escreva a sua"},
};

class MatchLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(MatchLanguage, SetupTipsButtonsTimerAndRulesAreInTheGamesLanguage) {
    const LanguageCase& c = GetParam();
    HudDevice d(PlayModes::Offline, c.language);
    d.Settle();
    EXPECT_EQ(d.Text("Canvas/SetupScreen/Title"), c.setupTitle);
    EXPECT_EQ(d.Text("Canvas/SetupScreen/PlayButton/Label"), c.playButton);
    d.Do([](GameSceneUIController& hud) { hud.ShowHowToPlayWindow(); });
    d.Settle();
    ASSERT_TRUE(d.Shown("HudCanvas/HowToPlayWindow"));
    EXPECT_EQ(d.Text("HudCanvas/HowToPlayWindow/Panel/Body").rfind(c.howToPlayStart, 0), 0u)
        << d.Text("HudCanvas/HowToPlayWindow/Panel/Body");

    // The local player must be the Czar of this round, since the tip expected next is the Czar's.
    // The calls below then follow the order of a round: open the question, pick it, let the timer
    // run.
    d.StartWithoutNetwork(3, 0, {1, 2});
    d.RunFor(0.5);
    EXPECT_EQ(d.Tip(), c.czarTip);
    d.Call([](VarnGameManager& gm) { gm.OnOpenQuestion(); });
    d.RunFor(0.2);
    EXPECT_EQ(d.gm().QuestionInputField->placeholder(), c.questionPlaceholder);
    d.Call([](VarnGameManager& gm) { gm.OnPickedAQuestion(); });
    d.RunFor(1.5);
    const std::string timer = d.Text("Canvas/GameScreen/TimerLabel");
    // The text must be longer than its ending, so a number has to stand before the unit. The size
    // test comes first because compare throws when its start lies beyond the text. For "28 s" and
    // " s" the sizes are 4 and 2, and the comparison starts at position 2.
    EXPECT_TRUE(timer.size() > std::string(c.timerEnd).size() &&
                timer.compare(timer.size() - std::string(c.timerEnd).size(), std::string::npos, c.timerEnd) ==
                    0)
        << timer;
    d.Call([](VarnGameManager& gm) { gm.SelectedWinner("A1", 1); });
    EXPECT_EQ(d.Text("Canvas/GameScreen/AnswerConfirmScreen/SubmitButton/Label"), c.confirm);
    // The same button serves both confirmations, so choosing a card must replace the label left by
    // choosing a winner.
    d.Call([](VarnGameManager& gm) { gm.SelectedCard("A2"); });
    EXPECT_EQ(d.Text("Canvas/GameScreen/AnswerConfirmScreen/SubmitButton/Label"), c.submit);
}

TEST_P(MatchLanguage, ChatPresetsAreTheLanguagesOwn) {
    const LanguageCase& c = GetParam();
    HudDevice d(PlayModes::Offline, c.language);
    d.Settle();
    d.Tap("HudCanvas/GameplayScreen/TopBar/ChatButton");
    d.Settle();
    auto* panel = d.Node("HudCanvas/ChatWindow/ChatPanel").GetComponent<UIChatPanel>();
    ASSERT_NE(panel, nullptr);
    // The first preset is read below, which needs a list that is not empty.
    ASSERT_FALSE(panel->presets().empty());
    EXPECT_EQ(panel->presets().front()->chatLabel->text(), c.firstPreset);
}

TEST_P(MatchLanguage, AWrongRoomCodeIsRefusedInTheGamesLanguage) {
    const LanguageCase& c = GetParam();
    MatchDevice d(PlayModes::OnlinePrivate, 7, c.language);
    d.RunFor(0.2);
    d.Call([](VarnGameManager& gm) {
        gm.OnJoinPrivateRoom();
        // The code has the right length but contains a 0, so it is the range of the digits that
        // gets it refused.
        gm.RoomCodeInputField->SetText("1204");
        gm.OnJoin();
    });
    const std::string shown = d.DialogShown();
    // The dialog's text is searched, not compared whole, because DialogShown can put a title
    // before the message.
    EXPECT_NE(shown.find(c.codeRefusal), std::string::npos) << shown;
}

// The language code becomes the end of each test's name. GoogleTest requires these names to be
// unique and free of characters such as spaces or dashes, so a new row needs a code that fits.
INSTANTIATE_TEST_SUITE_P(Languages, MatchLanguage, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.language); });

}  // namespace
}  // namespace varn::testing
