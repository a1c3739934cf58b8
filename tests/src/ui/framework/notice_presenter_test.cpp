// The one way up: what the layers under the UI raise as Notices reaches the player only through
// the NoticePresenter that the DialogBox instance owns, with the texts as raised; with no
// presenter the same raises do nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/Input.h"
#include "engine/core/Node.h"
#include "engine/ui/Label.h"
#include "src/player/Notices.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"
#include "tests/src/ui/framework/UITestDevice.h"

namespace varn {
namespace {

// Boots a device with a layout holding one DialogBox, raises notices through the static Notices
// calls, and reads the result back from the dialog's labels, its buttons and the Notices queries.
// The fixture's Alert builds notices whose callback appends to answers, so a case can check what
// was shown and what was answered. Frames pass when a case calls Run or Step on the device, which
// is why cases run some before they tap a button or look for a late answer. The cases with no
// presenter build their own device, because they need a different boot layout or must destroy the
// box.
constexpr const char* kBoot = R"({"nodes": [
  {"name": "DialogBox", "components": [{"type": "DialogBox"}]}
]})";

// The two flags an alert's callback receives. The defaulted equality lets a case compare the whole
// list of answers, so a missing, extra or wrong answer fails the same check.
struct Answer {
    bool ok;
    bool cancel;
    friend bool operator==(const Answer&, const Answer&) = default;
};

class NoticePresenterTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so dialog() can dereference the
    // pointer without a check.
    void SetUp() override {
        device.LoadInline("Boot", kBoot);
        ASSERT_NE(DialogBox::dialog(), nullptr);
    }
    Dialog& dialog() { return *DialogBox::dialog(); }
    // An empty no gives the one-button form with "Ok"; any other text gives "Yes" beside it. The
    // callback holds this and appends rather than overwrites, so a second answer to the same alert
    // stays visible.
    AlertNotice Alert(std::string no = {}) {
        return {"Alert", "Room is full.", no.empty() ? "Ok" : "Yes", no, [this](bool ok, bool cancel) {
                    answers.push_back({ok, cancel});
                }};
    }
    // Comparing the node the tap resolved to with the button's own node makes a covered or hidden
    // button fail here, with its path, instead of later as a missing answer. The fatal assertion
    // leaves this helper only, not the calling test.
    void Tap(UIButton& button) {
        ASSERT_EQ(device.app.input().TapNode(button.node()), &button.node()) << button.node().Path();
    }

    testing::UITestDevice device;
    std::vector<Answer> answers;
};

TEST_F(NoticePresenterTest, AnAlertIsShownWithItsTextsAndAnsweredOnce) {
    const struct {
        const char* name;
        std::string no;
        bool yesShown;
    } cases[] = {{"one button", "", false}, {"two buttons", "No", true}};
    // Both rounds use the same dialog, so the second also proves that the first alert left it
    // usable.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        Notices::Alert(Alert(c.no));
        // Asked before a frame has run: the alert must count as showing as soon as it is raised.
        EXPECT_TRUE(Notices::showingDialog());
        device.Run(0.7);
        // The title appears in capitals, "Alert" as "ALERT", while the body keeps its case.
        EXPECT_EQ(dialog().title().text(), "ALERT");
        EXPECT_EQ(dialog().body().text(), "Room is full.");
        EXPECT_EQ(dialog().yesButton().node().activeSelf(), c.yesShown);
        EXPECT_EQ(dialog().okButton().node().activeSelf(), !c.yesShown);
        Tap(c.yesShown ? dialog().yesButton() : dialog().okButton());
        device.Run(1.0);
        // Compared a second after the tap, so a repeated callback in that time would show as a
        // second entry.
        EXPECT_EQ(answers, (std::vector<Answer>{{true, false}}));
        EXPECT_FALSE(Notices::showingDialog());
    }
}

TEST_F(NoticePresenterTest, CloseAlertAnswersTheAlertOnScreenAsCancelled) {
    Notices::CloseAlert();  // nothing on screen: nothing to answer
    Notices::Alert(Alert());
    device.Run(0.7);
    Notices::CloseAlert();
    device.Run(1.0);
    // One entry also covers the first CloseAlert: had it answered something, the list would hold
    // two.
    EXPECT_EQ(answers, (std::vector<Answer>{{false, true}}));
}

TEST_F(NoticePresenterTest, ToastsAndTheLoadingScreenAreShownAsRaised) {
    Notices::Toast("You started following Ann.", 2.0);
    device.Step();
    EXPECT_TRUE(dialog().toastScreen().activeInHierarchy());
    EXPECT_EQ(dialog().toastText().text(), "You started following Ann.");

    Notices::ShowLoading("Fetching latest state.");
    EXPECT_TRUE(Notices::showingLoadingScreen());
    // No frame runs between raising and reading, so the text must be set within the call itself.
    EXPECT_EQ(dialog().loadingText().text(), "Fetching latest state.");
    Notices::HideLoading();
    device.Run(1.0);
    EXPECT_FALSE(Notices::showingLoadingScreen());

    // An alert that asks for it goes over a loading screen that is taken away first.
    Notices::ShowLoading("Joining.");
    AlertNotice alert = Alert();
    alert.hideLoadingScreen = true;
    Notices::Alert(alert);
    // Both queries are read straight after the raise, so the loading screen must give way within
    // the Alert call and not in a later frame.
    EXPECT_FALSE(Notices::showingLoadingScreen());
    EXPECT_TRUE(Notices::showingDialog());
}

TEST_F(NoticePresenterTest, ALaterCopyOfTheDialogBoxNeitherShowsTwiceNorTakesTheQueriesAway) {
    // The same layout again gives a second DialogBox beside the instance. If both presented the
    // alert, or the newcomer took over the queries, the checks below would differ.
    device.LoadInline("Second", kBoot);
    device.Run(0.1);
    Notices::Alert(Alert());
    EXPECT_TRUE(Notices::showingDialog()) << "the instance still answers";
    device.Run(0.7);
    Tap(dialog().okButton());
    device.Run(1.0);
    EXPECT_EQ(answers.size(), 1u);
}

TEST(NoticesWithoutPresenter, RaisingDoesNothingAndNoCallbackRuns) {
    const struct {
        const char* name;
        const char* boot;
    } cases[] = {
        {"no dialog box", R"({"nodes": [{"name": "Empty"}]})"},
        {"an overlay that cannot be made",
         R"({"nodes": [{"name": "DialogBox", "components": [{"type": "DialogBox", "overlay": "Broken"}]}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::UITestDevice device;
        // Written before the boot layout loads, since the second case names it as its overlay.
        device.WriteLayout("Broken", R"({"nodes": [{"name": "NotADialog"}]})");
        device.LoadInline("Boot", c.boot);
        bool called = false;
        Notices::Alert({"A", "b", "Ok", {}, [&](bool, bool) { called = true; }});
        Notices::Toast("t", 2.0);
        Notices::ShowLoading("l");
        Notices::CloseAlert();
        Notices::HideLoading();
        // Gives a deferred callback a second to run before called is checked.
        device.Run(1.0);
        EXPECT_FALSE(called);
        EXPECT_FALSE(Notices::showingDialog());
        EXPECT_FALSE(Notices::showingLoadingScreen());
    }
}

TEST(NoticesWithoutPresenter, AnAlertRaisedAfterTheOverlayIsGoneReachesNothing) {
    testing::UITestDevice device;
    device.LoadInline("Boot", kBoot);
    engine::Node* box = device.app.scenes().FindInScenes("DialogBox");
    ASSERT_NE(box, nullptr);
    box->Destroy();
    // The frame after Destroy lets the removal take effect, so the alert is raised with the box
    // gone rather than on its way out.
    device.Step();
    bool called = false;
    Notices::Alert({"A", "b", "Ok", {}, [&](bool, bool) { called = true; }});
    device.Run(1.0);
    EXPECT_FALSE(called);
    EXPECT_FALSE(Notices::showingDialog());
}

}  // namespace
}  // namespace varn
