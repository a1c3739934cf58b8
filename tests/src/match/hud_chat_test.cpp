// The chat window's presets (made from the skin's chat texts, sent to the room chat) and the
// question card's pop-up.
#include <gtest/gtest.h>

#include "engine/ui/ScrollView.h"
#include "src/match/AnimatorHelper.h"
#include "src/match/UIChatPanel.h"
#include "src/match/UIChatPreset.h"
#include "src/match/UIChatPresetButton.h"
#include "src/player/GameData.h"
#include "tests/src/match/hud_device.h"

namespace varn::testing {
namespace {

constexpr const char* kChatWindow = "HudCanvas/ChatWindow";

// Throws when the panel is missing, so the test fails there and not on a null pointer. The
// reference belongs to the device's node and must not outlive the device.
UIChatPanel& Panel(HudDevice& d) {
    auto* panel = d.Node("HudCanvas/ChatWindow/ChatPanel").GetComponent<UIChatPanel>();
    if (!panel) throw std::runtime_error("no chat panel");
    return *panel;
}

TEST(HudChat, ThePanelOffersEveryConfiguredTextInOrderAndATapSendsItAndClosesTheWindow) {
    HudDevice d;
    d.Settle();
    d.Tap("HudCanvas/GameplayScreen/TopBar/ChatButton");
    d.Settle();
    ASSERT_TRUE(d.Shown(kChatWindow));

    // The texts are copied inside the lambda because the skin is read with this device's app made
    // current, and that ends when the lambda returns.
    const std::vector<std::string> configured = [&] {
        engine::ScopedCurrentApp current(d.device.app);
        return GameSkinData::gameSkin().currentGameData().chatPresets;
    }();
    // The test taps the second preset. Using index 1 shows that a button sends its own text and
    // not just the first one.
    ASSERT_GE(configured.size(), 2u);
    const auto& presets = Panel(d).presets();
    ASSERT_EQ(presets.size(), configured.size());
    engine::Node& content = d.Node("HudCanvas/ChatWindow/ChatPanel/Presets/Viewport/Content");
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(presets[i]->chatLabel->text(), configured[i]);
        EXPECT_EQ(presets[i]->node().parent(), &content);
        EXPECT_TRUE(presets[i]->node().activeInHierarchy());
    }

    d.Tap(presets[1]->node());
    d.Settle();
    // Comparing the whole list also proves that the tap sent one message and no more.
    EXPECT_EQ(d.roomChat, std::vector<std::string>{configured[1]});
    EXPECT_FALSE(d.Shown(kChatWindow));
}

TEST(HudChat, PictureMessagesAreSpriteTagsAndNothingIsSentWhileThePanelIsHidden) {
    HudDevice d;
    d.Settle();
    d.Do([](GameSceneUIController& c) { c.ShowChatWindow(); });
    d.Settle();
    {
        engine::ScopedCurrentApp current(d.device.app);
        // The number goes into the sprite tag, and sending a picture closes the window just as a
        // text does.
        Panel(d).presets()[0]->SendSmily(3);
    }
    d.Settle();
    EXPECT_EQ(d.roomChat, std::vector<std::string>{"<size=100><sprite=3>"});
    ASSERT_FALSE(d.Shown(kChatWindow));

    {
        engine::ScopedCurrentApp current(d.device.app);
        // The event is shared by the presets and can be raised without a button, so only the
        // panel's own listening decides whether a message goes out.
        UIChatPreset::onButtonClick().Raise("late");
    }
    EXPECT_EQ(d.roomChat.size(), 1u) << "a hidden panel does not listen";
}

TEST(HudChat, DraggingOnAPresetScrollsItsArea) {
    HudDevice d;
    d.Settle();
    d.Do([](GameSceneUIController& c) { c.ShowChatWindow(); });
    d.Settle();
    auto* button = Panel(d).presets()[0]->node().GetComponent<UIChatPresetButton>();
    ASSERT_NE(button, nullptr);
    engine::ScopedCurrentApp current(d.device.app);
    engine::ScrollView* scroll = button->scrollRect();
    ASSERT_NE(scroll, nullptr);
    // Starting from the middle leaves room to move both ways before the ends are reached.
    scroll->SetVerticalNormalizedPosition(0.5f);
    // Frames of 1/60 s: a drag of 6% of the screen height moves the area by 0.06 * 100 / 60.
    const float height = d.device.app.screenSize().y;
    // 0.06 * 100 / 60 = 0.1, and a positive drag lowers the position: 0.5 - 0.1 = 0.4. The next
    // drag is twice as long and opposite, giving 0.4 + 0.2 = 0.6.
    button->OnDrag({0, height * 0.06f});
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0.4f, 1e-3f);
    button->OnDrag({0, -height * 0.12f});
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0.6f, 1e-3f);
    button->OnDrag({0, height * 10});
    EXPECT_EQ(scroll->verticalNormalizedPosition(), 0.0f) << "the area stops at its end";
}

TEST(HudQuestionPopup, EveryShowingOfTheQuestionCardReplaysThePopupFromSmallToItsOwnScale) {
    HudDevice d;
    d.StartWithoutNetwork(4, 0, {1, 2, 3});
    d.Settle();
    engine::Node* card = &d.Node("Canvas/GameScreen/QuestionCard");
    auto* helper = card->GetComponent<AnimatorHelper>();
    ASSERT_NE(helper, nullptr) << "the match's question card carries the pop-up";
    {
        engine::ScopedCurrentApp current(d.device.app);
        // The card is hidden first, because the pop-up starts when the card becomes active.
        card->SetActive(false);
    }
    // The second pass shows that the pop-up is not used up by the first.
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        {
            engine::ScopedCurrentApp current(d.device.app);
            card->SetActive(true);
        }
        EXPECT_EQ(helper->mAnimator.currentState(), AnimatorHelper::kQuestionPopup);
        // One frame in, the card must still be clearly small; half a second later it has reached
        // its own scale and the animator has stopped.
        d.Step();
        EXPECT_LT(card->rect().localScale.x, 0.9f);
        d.RunFor(0.5);
        EXPECT_FLOAT_EQ(card->rect().localScale.x, 1.0f);
        EXPECT_FALSE(helper->mAnimator.isPlaying());
        engine::ScopedCurrentApp current(d.device.app);
        card->SetActive(false);
    }
    // An unknown state name is answered with false.
    EXPECT_FALSE(helper->mAnimator.Play("NoSuchState"));
}

}  // namespace
}  // namespace varn::testing
