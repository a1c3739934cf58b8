// Taps: which node receives them, through the one hit path that TapNode also uses.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/ui/Button.h"
#include "engine/ui/GroupOpacity.h"
#include "engine/ui/Image.h"

namespace engine::testing {
namespace {

// Full-screen stack in one scene, buttons 200 x 100 at the centre of a 540 x 960 screen:
//   Back (button) < Panel (group) > [Middle (button)] < Front (button)
const char* kStack =
    R"({"nodes": [{"name": "Canvas", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0],
  "children": [
    {"name": "Back", "sizeDelta": [200, 100], "components": [{"type": "Image"}, {"type": "Button"}]},
    {"name": "Panel", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0],
     "components": [{"type": "GroupOpacity"}],
     "children": [{"name": "Middle", "sizeDelta": [200, 100],
                   "components": [{"type": "Image"}, {"type": "Button"}],
                   "children": [{"name": "Caption", "components": [{"type": "Label", "raycastTarget": true}]}]}]},
    {"name": "Front", "sizeDelta": [200, 100], "components": [{"type": "Image"}, {"type": "Button"}]},
    {"name": "Corner", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [50, 50],
     "components": [{"type": "Image"}, {"type": "Button"}]}]}]})";

// Kept apart from the googletest fixture so that a test can also build extra scenes of its own,
// one for each row of a table.
struct HitScene {
    HitScene() {
        device.WriteLayout("Stack", kStack);
        device.Load("Stack");
        for (const char* name : {"Back", "Panel/Middle", "Front", "Corner"}) {
            auto& button = Comp<Button>(N(std::string("Canvas/") + name));
            // The captured name points to a string literal, so it stays valid after the loop.
            // Clicks are recorded as the path below Canvas, for example "Panel/Middle".
            subs.push_back(button.onClick.Subscribe([this, name] { clicks.push_back(name); }));
        }
    }
    // The result is dereferenced at once, so the path must exist in a loaded scene.
    Node& N(const std::string& path) { return *device.app.scenes().FindInScenes(path); }
    // "none" covers two situations: nothing lies under the point, or something was hit but no
    // handler takes the tap.
    std::string Receiver(Vector2 point) {
        Node* r = device.app.input().HitTest(point).receiver;
        return r ? r->name() : "none";
    }

    // Declared before subs, so the subscriptions are destroyed while the device still exists.
    TestDevice device;
    std::vector<Subscription> subs;
    std::vector<std::string> clicks;
};

struct HitTesting : ::testing::Test, HitScene {};

TEST_F(HitTesting, TheTopmostActiveInteractableTargetWins) {
    struct Case {
        const char* change;
        std::function<void(HitScene&)> apply;
        const char* receiver;
    };
    // Back, Middle and Front all cover x 170 to 370 and y 430 to 530, so the point (270, 480) lies
    // in each, and sibling order decides. A button that is not interactable lets the tap through
    // to Middle, but one whose component is disabled does not: its image is still hit and, with no
    // handler left, the receiver is "none". Settings on Panel reach down to Middle, which leaves
    // Back.
    const Case cases[] = {
        {"nothing changed: the last child is on top", [](HitScene&) {}, "Front"},
        {"Front inactive", [](HitScene& f) { f.N("Canvas/Front").SetActive(false); }, "Middle"},
        {"Front not interactable",
         [](HitScene& f) { Comp<Button>(f.N("Canvas/Front")).SetInteractable(false); }, "Middle"},
        {"Front's image not a raycast target",
         [](HitScene& f) { Comp<Image>(f.N("Canvas/Front")).SetRaycastTarget(false); }, "Middle"},
        {"Front's button disabled: its image still blocks",
         [](HitScene& f) { Comp<Button>(f.N("Canvas/Front")).SetEnabled(false); }, "none"},
        {"Front gone, Panel stops raycasts",
         [](HitScene& f) {
             f.N("Canvas/Front").SetActive(false);
             Comp<GroupOpacity>(f.N("Canvas/Panel")).SetBlocksRaycasts(false);
         },
         "Back"},
        {"Front gone, Panel not interactable",
         [](HitScene& f) {
             f.N("Canvas/Front").SetActive(false);
             Comp<GroupOpacity>(f.N("Canvas/Panel")).SetInteractable(false);
         },
         "Back"},
        {"Front gone, Middle moved under Back",
         [](HitScene& f) {
             f.N("Canvas/Front").SetActive(false);
             f.N("Canvas/Back").SetAsLastSibling();
         },
         "Back"},
    };
    for (const Case& c : cases) {
        // The changes are not undone, so each row starts from an untouched scene.
        HitScene fresh;
        c.apply(fresh);
        EXPECT_EQ(fresh.Receiver({270, 480}), c.receiver) << c.change;
    }
    // Corner is 50 x 50 and anchored at the top left, so (5, 5) falls inside it. The same distance
    // from the bottom edge, (5, 955), meets no target.
    EXPECT_EQ(Receiver({5, 5}), "Corner") << "screen points are y down from the top-left";
    EXPECT_EQ(Receiver({5, 955}), "none");
}

TEST_F(HitTesting, ALabelInsideAButtonReachesTheButtonAndTapNodeUsesTheSamePath) {
    N("Canvas/Front").SetActive(false);
    // The hit is the topmost target under the point, and the receiver is the node that handles the
    // tap. Here the caption is hit and the button above it in the tree receives.
    EXPECT_EQ(device.app.input().HitTest({270, 480}).hit->name(), "Caption");
    EXPECT_EQ(Receiver({270, 480}), "Middle");
    // Unlike Tap, TapNode acts at once: the click is recorded without a Step in between. It
    // returns the node that received the tap, which need not be the one asked for.
    EXPECT_EQ(device.app.input().TapNode("Canvas/Panel/Middle"), &N("Canvas/Panel/Middle"));
    EXPECT_EQ(clicks, std::vector<std::string>{"Panel/Middle"});

    // Tapping a covered node hits what covers it, as a finger would.
    N("Canvas/Front").SetActive(true);
    EXPECT_EQ(device.app.input().TapNode("Canvas/Panel/Middle"), &N("Canvas/Front"));
    EXPECT_EQ(device.app.input().TapNode("Canvas/Missing"), nullptr);
}

TEST_F(HitTesting, QueuedTapsRunAtTheStartOfTheNextFrameAndAClickNeedsDownAndUpOnTheSameHandler) {
    device.app.input().Tap({270, 480});
    EXPECT_TRUE(clicks.empty());
    device.Step();
    EXPECT_EQ(clicks, std::vector<std::string>{"Front"});
    clicks.clear();
    // All three events wait for one Step and are handled in order. The press goes to Front and the
    // release at (5, 5) to Corner, so neither button gets a click.
    device.app.input().PointerDown({270, 480});
    device.app.input().PointerMove({5, 5});
    device.app.input().PointerUp({5, 5});
    device.Step();
    EXPECT_TRUE(clicks.empty()) << "pressed on Front, released on Corner";
}

TEST_F(HitTesting, LaterScenesAreOnTopAndThePersistentSceneAboveAll) {
    device.WriteLayout("Overlay", R"({"nodes": [{"name": "Shade", "anchorMin": [0, 0], "anchorMax": [1, 1],
        "sizeDelta": [0, 0], "components": [{"type": "Image"}]}]})");
    // An additive scene is listed after the loaded ones and is therefore drawn and hit above them.
    // Shade fills the screen, so it covers the whole button stack.
    device.Load("Overlay", LoadMode::Additive);
    HitResult hit = device.app.input().HitTest({270, 480});
    ASSERT_NE(hit.hit, nullptr);
    EXPECT_EQ(hit.hit->name(), "Shade");
    EXPECT_EQ(hit.receiver, nullptr) << "a plain image blocks the tap";
    // Canvas moves to the persistent scene, which ranks above Overlay although Overlay was loaded
    // later. The next hit test sees this without a Step.
    device.app.scenes().DontDestroyOnLoad(N("Canvas"));
    EXPECT_EQ(Receiver({270, 480}), "Front");
}

TEST_F(HitTesting, BackKeyIsReportedForTheFrameThatHandledIt) {
    int raised = 0;
    auto sub = device.app.input().onBackKey.Subscribe([&] { ++raised; });
    device.app.input().BackKey();
    // The key is queued like a tap, so nothing is reported until Step handles it. The flag then
    // holds for that frame alone, and the following Step clears it.
    EXPECT_FALSE(device.app.input().GetBackKeyUp());
    device.Step();
    EXPECT_TRUE(device.app.input().GetBackKeyUp());
    EXPECT_EQ(raised, 1);
    device.Step();
    EXPECT_FALSE(device.app.input().GetBackKeyUp());
}

TEST(CanvasScaling, LayoutUnitsFollowTheReferenceResolution) {
    TestDevice device;
    device.WriteLayout("S", R"({"nodes": [{"name": "Canvas", "components": [{"type": "CanvasScaler",
        "referenceResolution": [1080, 1920], "matchWidthOrHeight": 1}],
        "children": [{"name": "Box", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
                      "anchoredPosition": [100, -200], "sizeDelta": [540, 960]}]}]})");
    device.Load("S");
    Node& box = *device.app.scenes().FindInScenes("Canvas/Box");
    // With match set to 1 the scale comes from the height: 960 / 1920 = 0.5. The position (100,
    // -200) becomes (50, 100), its y changing sign because layout y points up and screen y down,
    // and the size 540 x 960 becomes 270 x 480.
    EXPECT_EQ(box.ScreenRect(), (Rect{50, 100, 270, 480})) << "540 x 960 is half the reference";
    EXPECT_EQ(device.app.scenes().FindInScenes("Canvas")->LocalSize(), (Vector2{1080, 1920}));
    // The scale becomes 1920 / 1920 = 1, and ScreenRect follows immediately, with no Step needed.
    device.app.SetScreenSize({1080, 1920});
    EXPECT_EQ(box.ScreenRect(), (Rect{100, 200, 540, 960}));
}

}  // namespace
}  // namespace engine::testing
