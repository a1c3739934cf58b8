// Dialogs, the loading screen and toasts, through the DialogBox facade and real taps on the
// overlay's buttons, on the simulated clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/Input.h"
#include "engine/core/Node.h"
#include "engine/ui/GroupOpacity.h"
#include "engine/ui/Label.h"
#include "src/player/PlayerPreference.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"
#include "tests/src/ui/framework/UITestDevice.h"

namespace varn {
namespace {

// The tests call the static DialogBox functions, tap the overlay's buttons and step the clock past
// the click delay and the fades, then compare the recorded answers with what is on screen. This
// boot scene is loaded before each fixture test, since the facade works through the dialog it
// creates. One dialog shows at a time and further requests are dropped; a dialog pushes a loading
// screen away, and toasts are independent of the dialog state. The last test runs without the
// fixture, on an overlay that holds no dialog.
constexpr const char* kBoot = R"({"nodes": [
  {"name": "SoundManager", "components": [{"type": "SoundManager"}]},
  {"name": "DialogBox", "components": [{"type": "DialogBox"}]}
]})";

// The two arguments of one callback: {true, false} is Ok or Yes, {false, false} is No and {false,
// true} is a cancel. Equality lets a test compare a whole vector, so number and order of the
// answers are checked together.
struct Answer {
    bool response;
    bool didCancel;
    friend bool operator==(const Answer&, const Answer&) = default;
};

// The leading :: is needed: inside varn, plain testing means varn::testing, where UITestDevice
// lives. Each test gets its own fixture, and so a new device, clock and assets folder.
class DialogBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Sound effects are switched on before anything loads, because the sound test counts the
        // clips played.
        PlayerPreference::SetIsSFXEnabled(true);
        device.LoadInline("Boot", kBoot);
        // A fatal failure here keeps the test body from running, so dialog() below can dereference
        // the pointer without a check.
        ASSERT_NE(DialogBox::dialog(), nullptr);
    }
    Dialog& dialog() { return *DialogBox::dialog(); }
    // The callback keeps a reference to the vector, so the vector must live until the dialog has
    // given its last answer.
    Dialog::Callback Record(std::vector<Answer>& into) {
        return [&into](bool response, bool didCancel) { into.push_back({response, didCancel}); };
    }
    // Lets fades and the buttons' appear animation finish.
    void Settle() { device.Run(0.7); }
    void Tap(UIButton& button) {
        // The node that took the tap must be the button's own, so a tap that lands elsewhere
        // fails. ASSERT leaves just this helper; the calling test goes on.
        ASSERT_EQ(device.app.input().TapNode(button.node()), &button.node()) << button.node().Path();
    }
    bool PanelShown() { return dialog().dialogPanel().activeInHierarchy(); }

    testing::UITestDevice device;
};

TEST_F(DialogBoxTest, OneButtonDialogShowsItsTextsAndAnswersOkAfterTheClosingFade) {
    std::vector<Answer> answers;
    DialogBox::Show("Où est-il?", "Cannot send something empty. Try something witty!", "Ok", Record(answers));
    EXPECT_TRUE(DialogBox::showingDialog());
    Settle();
    ASSERT_TRUE(PanelShown());
    // The title is shown in capitals, accented letters included (ù becomes Ù), while the body
    // keeps its case.
    EXPECT_EQ(dialog().title().text(), "OÙ EST-IL?");
    EXPECT_EQ(dialog().body().text(), "Cannot send something empty. Try something witty!");
    EXPECT_FLOAT_EQ(dialog().dialogScreenCanvasGroup().alpha(), 1.0f);
    EXPECT_TRUE(dialog().okButton().node().activeSelf());
    EXPECT_FALSE(dialog().yesButton().node().activeSelf());
    EXPECT_FALSE(dialog().noButton().node().activeSelf());
    EXPECT_FALSE(dialog().cancelButton().activeSelf());

    Tap(dialog().okButton());
    // The click delay and the fade together end between 0.5 s, where the answer must still be
    // missing, and 0.7 s, where it must have come.
    device.Run(0.1 + 0.4);
    EXPECT_TRUE(answers.empty()) << "the answer waits for the end of the fade";
    device.Run(0.2);
    EXPECT_EQ(answers, (std::vector<Answer>{{true, false}}));
    EXPECT_FALSE(DialogBox::showingDialog());
    EXPECT_FALSE(PanelShown());
}

// The closing animation shrinks the panel; the next dialog must come in at its full size.
TEST_F(DialogBoxTest, EveryDialogAfterTheFirstComesInAtFullSize) {
    std::vector<Answer> answers;
    for (int i = 0; i < 3; ++i) {
        DialogBox::Show("Title", "Body", "Ok", Record(answers));
        Settle();
        ASSERT_TRUE(PanelShown()) << i;
        const auto scale = dialog().dialogPanel().rect().localScale;
        EXPECT_FLOAT_EQ(scale.x, 1.0f) << "dialog " << i + 1;
        EXPECT_FLOAT_EQ(scale.y, 1.0f) << "dialog " << i + 1;
        Tap(dialog().okButton());
        // The closing must be over before the next round, or its Show would be dropped as a
        // request made while a dialog is up.
        Settle();
    }
    EXPECT_EQ(answers.size(), 3u);
}

TEST_F(DialogBoxTest, ADialogAskedForWhileOneShowsIsNeverShownNorAnswered) {
    std::vector<Answer> first, second, third;
    DialogBox::Show("First", "one", "Ok", Record(first));
    DialogBox::Show("Second", "two", "Ok", Record(second));
    DialogBox::Show("Third", "three", "Yes", "No", Record(third));
    Settle();
    EXPECT_EQ(dialog().title().text(), "FIRST");
    // The third request had two buttons; a hidden Yes shows that it did not change the dialog on
    // screen either.
    EXPECT_FALSE(dialog().yesButton().node().activeSelf());
    Tap(dialog().okButton());
    // A second covers the closing and leaves time for a queued dialog to come up, if there were a
    // queue.
    device.Run(1.0);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_TRUE(second.empty());
    EXPECT_TRUE(third.empty());
    EXPECT_FALSE(DialogBox::showingDialog()) << "the dropped requests were not queued";
}

TEST_F(DialogBoxTest, YesWithSkipDelayAnswersAtOnceWhileNoAlwaysWaitsForTheFade) {
    struct Case {
        const char* button;
        bool skip;
        bool answeredAtClick;
        Answer answer;
    };
    const Case cases[] = {
        {"Yes", true, true, {true, false}},
        {"No", true, false, {false, false}},
        {"Yes", false, false, {true, false}},
        {"No", false, false, {false, false}},
    };
    for (const Case& c : cases) {
        std::vector<Answer> answers;
        // Of the flags after the callback, the second adds the cancel button, the third skips the
        // delay for Yes and the fourth keeps the dialog open after an answer.
        DialogBox::Show("Leave", "Leave the match?", "Yes", "No", Record(answers), false, false, c.skip);
        Settle();
        Tap(std::string(c.button) == "Yes" ? dialog().yesButton() : dialog().noButton());
        // A press is handled after the click delay and not in the tap itself; the extra frame
        // steps past that moment while the fade is still running.
        device.Run(UIButton::kClickDelay + 1.0 / 60);
        EXPECT_EQ(answers.size(), c.answeredAtClick ? 1u : 0u) << c.button << " skip=" << c.skip;
        device.Run(Dialog::TWEENSPEED + 0.05);
        // Still exactly one answer: an early Yes must not be given again when the fade ends.
        ASSERT_EQ(answers.size(), 1u) << c.button << " skip=" << c.skip;
        EXPECT_EQ(answers[0], c.answer);
        EXPECT_FALSE(DialogBox::showingDialog());
    }
}

TEST_F(DialogBoxTest, KeptDialogAnswersEachPressAndStaysUntilForcedClosed) {
    std::vector<Answer> answers;
    DialogBox::Show("Invite", "Join the room?", "Join", "Later", Record(answers), false, false, false, true);
    Settle();
    Tap(dialog().yesButton());
    // A kept dialog answers without a closing fade, so the next button can be tapped soon after
    // the first.
    device.Run(0.2);
    Tap(dialog().noButton());
    device.Run(0.8);
    EXPECT_EQ(answers, (std::vector<Answer>{{true, false}, {false, false}}));
    EXPECT_TRUE(DialogBox::showingDialog());
    EXPECT_TRUE(PanelShown());
    EXPECT_EQ(dialog().title().text(), "INVITE");
    EXPECT_TRUE(dialog().yesButton().node().activeSelf());
    EXPECT_TRUE(dialog().noButton().node().activeSelf());

    DialogBox::CloseDialogWithCancelCallback();  // the back key's path
    // The wait is as long as a closing would take, which shows that an ordinary cancel neither
    // closes a kept dialog nor calls its callback.
    device.Run(0.8);
    EXPECT_TRUE(PanelShown());
    EXPECT_EQ(answers.size(), 2u);

    // The forced close works within the call: no frame runs before the panel is checked, and the
    // callback has already had its cancelled answer.
    DialogBox::ForceCloseDialogWithCancelCallback();
    EXPECT_FALSE(PanelShown());
    EXPECT_FALSE(DialogBox::showingDialog());
    EXPECT_EQ(answers.back(), (Answer{false, true}));
    DialogBox::ForceCloseDialogWithCancelCallback();
    EXPECT_EQ(answers.size(), 3u) << "nothing on screen: nothing answered again";
}

TEST_F(DialogBoxTest, CancelRequestsAnswerCancelled) {
    std::vector<Answer> answers;
    DialogBox::Show("Quit", "Quit the game?", "Yes", "No", Record(answers), false, true);
    Settle();
    ASSERT_TRUE(dialog().cancelButton().activeInHierarchy());
    // cancelButton() gives a node, not a UIButton as the other accessors do, so the component is
    // looked up for the tap.
    Tap(*dialog().cancelButton().GetComponent<UIButton>());
    // A cancel answers within 0.2 s, before the fade ends, whereas No waits for it.
    device.Run(0.2);
    EXPECT_EQ(answers, (std::vector<Answer>{{false, true}}));
    device.Run(0.6);
    EXPECT_FALSE(DialogBox::showingDialog());
    EXPECT_FALSE(PanelShown());
}

TEST_F(DialogBoxTest, PressesDuringTheClosingFadeGiveNoSecondAnswer) {
    std::vector<Answer> answers;
    DialogBox::Show("Alert", "Once only", "Ok", Record(answers));
    Settle();
    Tap(dialog().okButton());
    device.Run(0.15);
    // The tap goes straight to TapNode, as the Tap helper would demand that the closing button
    // takes it; here it may just as well miss.
    device.app.input().TapNode(dialog().okButton().node());
    device.Run(1.0);
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(DialogBoxTest, ACallbackMayOpenTheNextDialog) {
    std::vector<Answer> second;
    DialogBox::Show(
        "First", "one", "Yes", "No",
        [&](bool, bool) { DialogBox::Show("Second", "two", "Ok", Record(second)); }, false, false, true);
    Settle();
    Tap(dialog().yesButton());
    Settle();
    EXPECT_TRUE(DialogBox::showingDialog());
    EXPECT_TRUE(PanelShown());
    EXPECT_EQ(dialog().title().text(), "SECOND");
    EXPECT_FLOAT_EQ(dialog().dialogScreenCanvasGroup().alpha(), 1.0f);
}

TEST_F(DialogBoxTest, ASecondLoadingRequestOnlyChangesTheStatusText) {
    int firstCancels = 0, secondCancels = 0;
    DialogBox::ShowLoadingScreen("Connecting...", true, [&] { ++firstCancels; });
    Settle();
    // This request asks for no cancelling and brings its own callback; both are ignored, so the
    // back key still cancels and calls the first callback alone.
    DialogBox::ShowLoadingScreen("Fetching latest state.", false, [&] { ++secondCancels; });
    EXPECT_EQ(dialog().loadingText().text(), "Fetching latest state.");
    EXPECT_TRUE(dialog().canCancelLoadingScreen()) << "the first request's cancel settings stay";
    device.app.input().BackKey();
    device.Run(1.0);
    EXPECT_EQ(firstCancels, 1);
    EXPECT_EQ(secondCancels, 0);
}

TEST_F(DialogBoxTest, BackKeyCancelsOnlyACancellableLoadingScreenAndCallsBackOnceHalfASecondLater) {
    int cancels = 0;
    DialogBox::ShowLoadingScreen("Finding players...", true, [&] { ++cancels; });
    Settle();
    ASSERT_TRUE(dialog().loadingScreen().activeInHierarchy());
    EXPECT_FALSE(dialog().cancelLoadingButton().activeSelf()) << "cancelling is by the back key";
    device.app.input().BackKey();
    // The screen counts as gone one frame after the back key, but the callback comes later: not
    // yet at about 0.4 s, and once by 0.6 s.
    device.Step();
    EXPECT_FALSE(DialogBox::showingLoadingScreen());
    device.Run(0.4);
    EXPECT_EQ(cancels, 0);
    device.Run(0.2);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(dialog().loadingScreen().activeInHierarchy());
    // With no loading screen left, another back key must not call the old callback again.
    device.app.input().BackKey();
    device.Run(1.0);
    EXPECT_EQ(cancels, 1);

    // A callback given to a screen that cannot be cancelled is not called by the back key, so the
    // count stays at 1.
    DialogBox::ShowLoadingScreen("Please wait", false, [&] { ++cancels; });
    Settle();
    device.app.input().BackKey();
    device.Run(1.0);
    EXPECT_TRUE(DialogBox::showingLoadingScreen());
    EXPECT_TRUE(dialog().loadingScreen().activeInHierarchy());
    EXPECT_EQ(cancels, 1);
}

TEST_F(DialogBoxTest, EitherDialogReplacesALoadingScreenAtOnce) {
    for (bool twoButtons : {false, true}) {
        DialogBox::ShowLoadingScreen("Loading", false);
        Settle();
        ASSERT_TRUE(DialogBox::showingLoadingScreen());
        if (twoButtons)
            DialogBox::Show("Alert", "Update?", "Update", "Cancel", {});
        else
            DialogBox::Show("Disconnected", "You were disconnected from the game.", "Ok", {});
        // These checks come before any frame has run, so the swap has to happen inside Show.
        EXPECT_FALSE(DialogBox::showingLoadingScreen());
        EXPECT_FALSE(dialog().loadingScreen().activeSelf());
        EXPECT_TRUE(DialogBox::showingDialog());
        Settle();
        EXPECT_TRUE(PanelShown());
        EXPECT_FALSE(dialog().loadingScreen().activeSelf()) << "the old fade-out does not come back";
        // The dialog is cleared for the next round, which starts with a loading screen; its empty
        // callback has to be tolerated.
        DialogBox::ForceCloseDialogWithCancelCallback();
    }
}

TEST_F(DialogBoxTest, ToastBreaksLongMessagesBeforeTheEighthWord) {
    struct Case {
        std::string message;
        std::string shown;
    };
    // Up to 14 words stay on one line. From 15 on there is one break, before w8, and all later
    // words share the second line however many there are. The broken form keeps a space after each
    // word, so one stands before the line break and one at the end.
    const Case cases[] = {
        {"You started following Ana.", "You started following Ana."},
        {"w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14", "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14"},
        {"w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15",
         "w1 w2 w3 w4 w5 w6 w7 \nw8 w9 w10 w11 w12 w13 w14 w15 "},
        {"w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16",
         "w1 w2 w3 w4 w5 w6 w7 \nw8 w9 w10 w11 w12 w13 w14 w15 w16 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DialogBox::BreakToastLines(c.message), c.shown);
        DialogBox::ShowToastMessage(c.message);
        EXPECT_EQ(dialog().toastText().text(), c.shown);
    }
}

TEST_F(DialogBoxTest, ASecondToastReplacesTheTextAndRestartsTheTimer) {
    DialogBox::ShowToastMessage("first", 2.0f);
    device.Run(1.5);
    EXPECT_TRUE(dialog().toastScreen().activeInHierarchy());
    DialogBox::ShowToastMessage("second", 2.0f);
    EXPECT_EQ(dialog().toastText().text(), "second");
    // At 1.9 s after the second toast its own 2 s are not over, while the first toast's would have
    // ended 1.4 s earlier.
    device.Run(1.9);
    EXPECT_TRUE(dialog().toastScreen().activeInHierarchy())
        << "hidden 2 s after the second toast, not the first";
    device.Run(0.8);
    EXPECT_FALSE(dialog().toastScreen().activeInHierarchy());
    EXPECT_FALSE(DialogBox::showingDialog()) << "toasts are not dialogs";
}

TEST_F(DialogBoxTest, AToastSlidesUpWhenItComesUpButNotWhenItsTextIsReplaced) {
    engine::Node& toast = dialog().toastScreen();
    // The resting place is copied before the first toast moves the node, as the later checks
    // compare against it.
    const engine::Vector2 rest = toast.rect().anchoredPosition;
    DialogBox::ShowToastMessage("first", 2.0f);
    device.Run(0.1);
    EXPECT_LT(toast.rect().anchoredPosition.y, rest.y) << "on its way up";
    // Now 0.7 s in, the slide is over but the 2 s toast is still up, so the next message replaces
    // its text.
    device.Run(0.6);
    EXPECT_EQ(toast.rect().anchoredPosition, rest);
    DialogBox::ShowToastMessage("second", 2.0f);
    device.Run(0.1);
    EXPECT_EQ(toast.rect().anchoredPosition, rest) << "a replaced text stays in place";
}

TEST_F(DialogBoxTest, DialogsPlayTheirSounds) {
    // Clips played while the scene loaded are dropped, so the list holds just those of Show, which
    // plays both before any frame runs.
    device.audio().ClearPlays();
    DialogBox::Show("A", "b", "Ok", {});
    std::vector<std::string> played;
    for (const auto& play : device.audio().plays()) played.push_back(play.clip);
    EXPECT_EQ(played, (std::vector<std::string>{"Slide", "ButtonTap"}));
    Settle();
    device.audio().ClearPlays();
    Tap(dialog().okButton());
    device.Run(0.2);
    played.clear();
    for (const auto& play : device.audio().plays()) played.push_back(play.clip);
    EXPECT_EQ(played, (std::vector<std::string>{"ButtonTap", "Slide"}))
        << "the button's tap, the closing slide";
}

// A plain TEST, because the fixture's SetUp demands a dialog. The overlay layout has a node
// without a dialog component, so DialogBox::dialog() stays null and requests are dropped without
// calling back.
TEST(DialogBoxWithoutOverlay, EveryOperationDoesNothing) {
    testing::UITestDevice device;
    // The overlay's layout has to be written before the boot scene that names it is loaded.
    device.WriteLayout("Broken", R"({"nodes": [{"name": "NotADialog"}]})");
    device.LoadInline(
        "Boot",
        R"({"nodes": [{"name": "DialogBox", "components": [{"type": "DialogBox", "overlay": "Broken"}]}]})");
    bool called = false;
    DialogBox::Show("A", "b", "Ok", [&](bool, bool) { called = true; });
    DialogBox::ShowLoadingScreen("x");
    DialogBox::ShowToastMessage("x");
    DialogBox::ForceCloseDialogWithCancelCallback();
    device.Run(1.0);
    EXPECT_EQ(DialogBox::dialog(), nullptr);
    EXPECT_FALSE(DialogBox::showingDialog());
    EXPECT_FALSE(DialogBox::showingLoadingScreen());
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace varn
