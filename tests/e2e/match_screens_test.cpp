// Pictures of the match screen in the moments a player must be able to read: a seat the
// computer took over after its person left is marked on the others' screens; the pause screen
// of an online match says that the match goes on; a long typed question fits the black card. The pictures are
// kept under the build tree (test-artifacts/screens/) for a look.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "base/Utf8.h"
#include "engine/core/Node.h"
#include "engine/render/Renderer.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "src/match/MatchScreenLook.h"
#include "tests/apps/support/ScreenShotCheck.h"
#include "tests/src/match/multi_harness.h"
#include "tests/support/PngPicture.h"

namespace varn::testing {
namespace {

namespace fs = std::filesystem;
using namespace multi;

// Draws one device's screen as its window would and keeps the picture.
fs::path Draw(engine::render::Renderer& renderer, Device& d, const std::string& name) {
    engine::ScopedCurrentApp current(d.app());
    renderer.Draw(d.app());
    const fs::path file = fs::path(VARN_E2E_SCREENS) / (name + ".png");
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    auto saved = renderer.SavePNG(file);
    EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error().message);
    return file;
}

// The share of a screen rectangle's pixels within `tolerance` of the colour.
double ShareOfColour(const fs::path& file, const engine::Rect& box, SDL_Color colour, int tolerance) {
    const PngPicture picture = ReadPng(file);
    int hits = 0;
    int total = 0;
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.height); ++y)
        for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.width); ++x) {
            if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) continue;
            const std::uint8_t* p = picture.bytes(x, y);
            ++total;
            hits += std::abs(p[0] - colour.r) <= tolerance && std::abs(p[1] - colour.g) <= tolerance &&
                    std::abs(p[2] - colour.b) <= tolerance;
        }
    return total ? static_cast<double>(hits) / total : 0;
}

class MatchScreens : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::render::RendererOptions options;
        options.offscreen = true;
        options.resizable = false;
        auto created = engine::render::Renderer::Create(options);
        ASSERT_TRUE(created.ok()) << created.error().message;
        renderer = std::move(created).value();
    }
    std::unique_ptr<engine::render::Renderer> renderer;
    MatchTable table{51};
};

TEST_F(MatchScreens, ASeatTheComputerTookOverIsMarkedOnTheOthersScreens) {
    for (const char* name : {"Ann", "Ben", "Cat"}) table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
    table.SeatPrivateRoom(3);
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
    Device& ann = *table.devices[0];
    Device& cat = *table.devices[2];
    cat.Call([&] { cat.net->Disconnect(); });
    cat.app().RunFrame();
    cat.present = false;
    table.RunFor(1.5);

    const ProfileHandler* tile = ann.gm().ParticipantTileForSeat(2);
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(tile->ComputerMark, nullptr);
    const fs::path file = Draw(*renderer, ann, "match-computer-seat");
    ExpectNotBlank(ReadShot(file));
    engine::Rect chip;
    ann.Call([&] { chip = tile->ComputerMark->ScreenRect(); });
    // The chip is inside its tile and the screen, under the name, and drawn in its grey.
    engine::Rect name;
    ann.Call([&] { name = tile->NameLabel->node().ScreenRect(); });
    EXPECT_GE(chip.y, name.y + name.height - 1);
    EXPECT_GE(chip.x, 0);
    EXPECT_LE(chip.x + chip.width, 540);
    EXPECT_GT(ShareOfColour(file, {chip.x + 6, chip.y + 3, chip.width - 12, chip.height - 6},
                            {91, 103, 112, 255}, 30),
              0.4);
    // The tile of a person still playing has none.
    const ProfileHandler* ben = ann.gm().ParticipantTileForSeat(1);
    ASSERT_NE(ben, nullptr);
    EXPECT_TRUE(!ben->ComputerMark || !ann.Shown(ben->ComputerMark));
}

TEST_F(MatchScreens, ThePauseScreenOfAnOnlineMatchSaysTheMatchGoesOn) {
    for (const char* name : {"Ann", "Ben", "Cat"}) table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
    table.SeatPrivateRoom(3);
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
    Device& ann = *table.devices[0];
    ann.Call([&] { ann.app().input().BackKey(); });
    table.RunFor(1);
    engine::Node* note = ann.app().scenes().FindInScenes("HudCanvas/PauseScreen/MatchGoesOnNote");
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(ann.Shown(note));
    const fs::path file = Draw(*renderer, ann, "match-paused-online");
    engine::Rect box;
    ann.Call([&] { box = note->ScreenRect(); });
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.y + box.height, 960);
    // White text on the dimmed table.
    EXPECT_GT(ShareOfColour(file, box, {255, 255, 255, 255}, 40), 0.03);
}

TEST_F(MatchScreens, ALongTypedQuestionFitsTheBlackCardAndTheFieldsCountWhatIsLeft) {
    for (const char* name : {"Ann", "Ben", "Cat"}) table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
    table.SeatPrivateRoom(3);
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
    Device& czar = *table.devices[0];
    ASSERT_TRUE(czar.gm().IsHost());
    czar.Tap(czar.gm().QuestionBank);
    table.RunFor(0.5);
    // Typed into the card's field up to its limit: the rest of the text is refused.
    // More than the field takes: it stops at its limit.
    const std::string longest =
        "When my grandmother finally discovered the internet, the very first thing she searched "
        "for was ____, and then she ordered ninety of them for the whole village";
    czar.Call([&] {
        czar.gm().QuestionInputField->ActivateInputField();
        czar.app().input().TypeText(longest);
    });
    table.RunFor(0.5);
    const std::string typed = czar.gm().QuestionInputField->text();
    EXPECT_EQ(varn::utf8::Decode(typed), varn::utf8::Decode(longest).substr(0, 140));
    engine::Node* counter = czar.gm().QuestionInputField->node().Find(MatchScreenLook::kCounterName);
    ASSERT_NE(counter, nullptr);
    const auto* counterLabel = counter->GetComponent<engine::Label>();
    ASSERT_NE(counterLabel, nullptr);
    EXPECT_EQ(counterLabel->text(), "140/140");
    EXPECT_GT(counterLabel->color().r, 0.9f) << "red at the limit";
    EXPECT_LT(counterLabel->color().g, 0.6f);
    ExpectNotBlank(ReadShot(Draw(*renderer, czar, "match-long-question-typing")));
    czar.Tap(czar.gm().QuestionCardOptions->Find("SendButton"));
    table.RunFor(1);
    ExpectNotBlank(ReadShot(Draw(*renderer, czar, "match-long-question-czar")));

    Device& ben = *table.devices[1];
    ASSERT_EQ(ben.gm().QuestionCardTextLabel->text(), typed);
    const fs::path file = Draw(*renderer, ben, "match-long-question");
    ExpectNotBlank(ReadShot(file));
    engine::Rect card;
    engine::Rect text;
    ben.Call([&] {
        card = ben.gm().QuestionCardObject->ScreenRect();
        text = ben.gm().QuestionCardTextLabel->node().ScreenRect();
    });
    // The question's white text stays in its box on the card: none shows just under the box.
    EXPECT_LE(text.y + text.height, card.y + card.height);
    EXPECT_EQ(
        ShareOfColour(file, {text.x, text.y + text.height + 2, text.width, 30}, {255, 255, 255, 255}, 40),
        0.0);
    EXPECT_EQ(
        ShareOfColour(file, {text.x + text.width + 2, text.y, 30, text.height}, {255, 255, 255, 255}, 40),
        0.0)
        << "nor beside it";
    EXPECT_GT(ShareOfColour(file, text, {255, 255, 255, 255}, 40), 0.02) << "the text is drawn";
    // The answer field counts too, and a new round's clearing shows as 0.
    engine::Node* answerCounter = ben.gm().AnswerInputField->node().Find(MatchScreenLook::kCounterName);
    ASSERT_NE(answerCounter, nullptr);
    ben.Call([&] {
        ben.gm().AnswerInputField->ActivateInputField();
        ben.app().input().TypeText("A spoon");
    });
    table.RunFor(0.2);
    EXPECT_EQ(answerCounter->GetComponent<engine::Label>()->text(), "7/120");
    ben.Call([&] { ben.gm().AnswerInputField->SetTextWithoutNotify(""); });
    table.RunFor(0.2);
    EXPECT_EQ(answerCounter->GetComponent<engine::Label>()->text(), "0/120");
}

}  // namespace
}  // namespace varn::testing
