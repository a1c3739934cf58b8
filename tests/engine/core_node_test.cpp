// The node tree: lifecycle order, activation spreading, lookups, copies and rectangles.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/core/Event.h"
#include "engine/ui/GroupOpacity.h"

namespace engine::testing {
namespace {

using Lines = std::vector<std::string>;

// Gives each test a device with the layout "Tree" written but not loaded, so a test decides when
// waking happens. The tree holds the three cases that matter for hooks: active nodes nested two
// deep under Root, an inactive node B, and an active node C whose behaviour is disabled.
struct NodeFixture : ::testing::Test {
    NodeFixture() {
        device.WriteLayout("Tree", R"({"nodes": [
          {"name": "Root", "components": [{"type": "Recorder", "label": "root"}], "children": [
            {"name": "A", "components": [{"type": "Recorder", "label": "a"}], "children": [
              {"name": "A1", "components": [{"type": "Recorder", "label": "a1"}]}]},
            {"name": "B", "active": false, "components": [{"type": "Recorder", "label": "b"}]},
            {"name": "C", "components": [{"type": "Recorder", "label": "c", "enabled": false}]}]}]})");
    }
    // The lines live in a slot of the app, so they start empty for each test and keep growing
    // until cleared.
    Lines& log() { return device.app.Slot<HookLog>().lines; }
    // Dereferences the lookup directly, so the path must name a node that exists and is not marked
    // destroyed.
    Node& N(const char* path) { return *device.app.scenes().FindInScenes(path); }

    TestDevice device;
};

using NodeLifecycle = NodeFixture;

TEST_F(NodeLifecycle, LoadingWakesInHierarchyOrderAndStartComesBeforeTheFirstUpdate) {
    device.app.scenes().LoadScene("Tree");
    // Each behaviour gets Awake and OnEnable together before the next one wakes, while Start waits
    // until the whole tree is awake. C wakes because its node is active but gets no OnEnable, and
    // B gets nothing.
    device.Step();
    // The load happens at the start of the frame, so the first Start/Update are in it too.
    EXPECT_EQ(log(), (Lines{"root.Awake", "root.OnEnable", "a.Awake", "a.OnEnable", "a1.Awake", "a1.OnEnable",
                            "c.Awake", "root.Start", "a.Start", "a1.Start", "root.Update", "a.Update",
                            "a1.Update", "root.LateUpdate", "a.LateUpdate", "a1.LateUpdate"}));
}

TEST_F(NodeLifecycle, ActivationSpreadsDownInHierarchyOrderOnlyWhereItChangesAnything) {
    device.Load("Tree");
    log().clear();
    // With A1 already off, switching Root off changes only Root and A, so A1 must not get a second
    // OnDisable.
    N("Root/A/A1").SetActive(false);
    N("Root").SetActive(false);
    EXPECT_EQ(log(), (Lines{"a1.OnDisable", "root.OnDisable", "a.OnDisable"}));
    log().clear();
    N("Root").SetActive(true);
    EXPECT_EQ(log(), (Lines{"root.OnEnable", "a.OnEnable"})) << "A1 stays off by its own flag";
    EXPECT_FALSE(N("Root/A/A1").activeInHierarchy());
    EXPECT_TRUE(N("Root/A").activeInHierarchy());
    log().clear();
    N("Root/B").SetActive(true);
    EXPECT_EQ(log(), (Lines{"b.Awake", "b.OnEnable"})) << "a node first shown wakes then";
}

TEST_F(NodeLifecycle, EnablingABehaviourAndDestroyingNodesAtTheEndOfTheFrame) {
    device.Load("Tree");
    log().clear();
    auto* c = N("Root/C").GetComponent<Recorder>();
    // C woke at load, so enabling brings OnEnable without another Awake; its Start comes in the
    // next frame, before any Update.
    c->SetEnabled(true);
    device.Step();
    EXPECT_EQ(log(), (Lines{"c.OnEnable", "c.Start", "root.Update", "a.Update", "a1.Update", "c.Update",
                            "root.LateUpdate", "a.LateUpdate", "a1.LateUpdate", "c.LateUpdate"}));
    log().clear();
    NodeRef a = &N("Root/A");
    a->Destroy();
    EXPECT_TRUE(a) << "freed at the end of the frame, not at once";
    EXPECT_EQ(device.app.scenes().FindInScenes("Root/A"), nullptr) << "but no longer found";
    device.Step();
    EXPECT_FALSE(a);
    // A and A1 get no updates in the frame that frees them. Their hooks come after LateUpdate:
    // OnDisable through the whole subtree, then OnDestroy, parents first.
    EXPECT_EQ(log(), (Lines{"root.Update", "c.Update", "root.LateUpdate", "c.LateUpdate", "a.OnDisable",
                            "a1.OnDisable", "a.OnDestroy", "a1.OnDestroy"}));
}

TEST_F(NodeLifecycle, UnloadingAndClosingTheAppDeliverOnDestroyOnlyToAwokenBehaviours) {
    {
        TestDevice another;
        another.WriteLayout("Tree", R"({"nodes": [{"name": "X", "components": [{"type": "Recorder"}]},
            {"name": "T", "template": true, "components": [{"type": "Recorder"}]}]})");
        another.Load("Tree");
        another.app.Slot<HookLog>().Clear();
        auto* lines = &another.app.Slot<HookLog>().lines;
        // The scene goes in the next step. The template T was never active and so never woke,
        // which is why it gets neither OnDisable nor OnDestroy.
        another.app.scenes().UnloadScene("Tree");
        another.Step();
        EXPECT_EQ(*lines, (Lines{"X.OnDisable", "X.OnDestroy"}));
    }
}

// A behaviour that deactivates its sibling when it is enabled, to check that hooks changing
// the tree mid-change are delivered once and in order.
class DisablesSibling : public Behaviour {
  protected:
    // Needs a parent, and relies on First standing before Second so that the sibling is switched
    // off before the wake reaches it.
    void OnEnable() override {
        if (Node* sibling = node().parent()->Find("Second")) sibling->SetActive(false);
    }
};

TEST_F(NodeLifecycle, HooksThatChangeTheTreeWhileItIsBeingWokenDeliverNothingTwice) {
    device.WriteLayout("Mid", R"({"nodes": [{"name": "P", "active": false, "children": [
        {"name": "First"}, {"name": "Second", "components": [{"type": "Recorder", "label": "second"}]}]}]})");
    device.Load("Mid");
    // P is inactive here, so OnEnable waits until P is switched on and then runs in the middle of
    // waking the children.
    N("P/First").AddComponent<DisablesSibling>();
    log().clear();
    N("P").SetActive(true);
    EXPECT_TRUE(log().empty()) << "switched off before its turn came: not woken";
    N("P/Second").SetActive(true);
    // Setting the state a node already has is no change, so the hooks below appear once.
    N("P/Second").SetActive(true);
    EXPECT_EQ(log(), (Lines{"second.Awake", "second.OnEnable"}));
}

TEST(NodeTree, FindPathsSiblingOrderAndComponentsInChildren) {
    Node root("Root");
    Node& a = root.CreateChild("A");
    Node& b = root.CreateChild("B");
    Node& deep = a.CreateChild("Deep");
    deep.AddComponent<Recorder>();
    b.AddComponent<Recorder>();
    b.SetActive(false);
    struct Case {
        const char* path;
        Node* expected;
    };
    // Lookups start below the node itself: an empty path gives the node, \"..\" goes up one level,
    // a doubled slash is ignored, and a missing step anywhere gives null.
    const Case cases[] = {{"A", &a},   {"A/Deep", &deep},    {"A/Deep/..", &a},           {"A/../B", &b},
                          {"", &root}, {"Missing", nullptr}, {"A/Missing/Deep", nullptr}, {"A//Deep", &deep}};
    for (const Case& c : cases) EXPECT_EQ(root.Find(c.path), c.expected) << c.path;
    EXPECT_EQ(deep.Path(), "Root/A/Deep");

    EXPECT_EQ(root.GetComponentsInChildren<Recorder>().size(), 1u) << "inactive B skipped";
    EXPECT_EQ(root.GetComponentsInChildren<Recorder>(true).size(), 2u);
    // The search upwards begins with the node's own components.
    EXPECT_EQ(deep.GetComponentInParent<Recorder>(), deep.GetComponent<Recorder>());

    b.SetAsFirstSibling();
    EXPECT_EQ(&root.child(0), &b);
    EXPECT_EQ(a.siblingIndex(), 1);
    // An index past the end is held to the last place, here 1 of two children.
    b.SetSiblingIndex(99);
    EXPECT_EQ(&root.child(1), &b);
    // Moving a node changes what both parents find. B is still inactive, and Find does not mind
    // that.
    deep.SetParent(b);
    EXPECT_EQ(root.Find("B/Deep"), &deep);
    EXPECT_EQ(root.Find("A/Deep"), nullptr);
}

TEST_F(NodeFixture, InstantiateCopiesTheSubtreeWithComponentsAndWakesTheCopy) {
    device.WriteLayout("Cards", R"({"nodes": [{"name": "Hand"},
        {"name": "CardTemplate", "template": true, "tag": "Card", "sizeDelta": [80, 120],
         "components": [{"type": "Recorder", "label": "card"}, {"type": "GroupOpacity", "alpha": 0.5}],
         "children": [{"name": "Face", "components": [{"type": "Recorder", "label": "face"}]}]}]})");
    device.Load("Cards");
    log().clear();
    Node& original = N("CardTemplate");
    // The copy takes on the template's inactive state, so none of its hooks run until it is shown;
    // that leaves time to set it up first.
    Node& copy = Instantiate(original, N("Hand"));
    EXPECT_TRUE(log().empty()) << "the template was inactive, so is the copy";
    copy.SetActive(true);
    EXPECT_EQ(log(), (Lines{"card.Awake", "card.OnEnable", "face.Awake", "face.OnEnable"}));
    EXPECT_EQ(copy.tag(), "Card");
    EXPECT_EQ(copy.rect().sizeDelta, (Vector2{80, 120}));
    const auto* group = copy.GetComponent<GroupOpacity>();
    // The fallback value makes a missing component fail the check instead of dereferencing null.
    EXPECT_FLOAT_EQ(group ? group->alpha() : -1, 0.5f);
    const auto* recorder = copy.GetComponent<Recorder>();
    EXPECT_EQ(recorder ? recorder->label : "none", "card") << "behaviour fields come along";
    EXPECT_NE(copy.Find("Face"), nullptr);
    EXPECT_EQ(&copy, &N("Hand").child(0));
    EXPECT_FALSE(original.activeSelf()) << "the template is left alone";
}

TEST(NodeRect, WorldRectanglesFollowAnchorsPivotsSizesAndScales) {
    // Parent: a 200 x 100 rectangle at (50, 60) in pixels.
    WorldRect parent{{50, 60, 200, 100}, {1, 1}};
    struct Case {
        const char* name;
        RectTransform rect;
        Rect expected;
    };
    RectTransform centred;  // anchors and pivot at the centre, 100 x 100
    RectTransform stretched;
    stretched.anchorMin = {0, 0};
    stretched.anchorMax = {1, 1};
    // With anchors at opposite corners the size is the parent's plus sizeDelta: 200 - 20 by 100 -
    // 10 gives 180 x 90, centred at (150, 110), so it starts at (60, 65).
    stretched.sizeDelta = {-20, -10};
    RectTransform corner;
    corner.anchorMin = corner.anchorMax = {1, 1};
    corner.pivot = {1, 1};
    corner.sizeDelta = {40, 20};
    // The parent's far corner is (250, 160). Moving by -5 puts the pivot at (245, 155), and as the
    // pivot is that same corner of the 40 x 20 box, the box starts at (205, 135).
    corner.anchoredPosition = {-5, -5};
    RectTransform scaled = centred;
    // Scaling keeps the pivot at (150, 110) in place: 100 x 100 becomes 50 x 200, starting at
    // (125, 10).
    scaled.localScale = {0.5f, 2, 1};
    const Case cases[] = {
        {"centred", centred, {100, 60, 100, 100}},
        {"stretched with margins", stretched, {60, 65, 180, 90}},
        {"top-right corner", corner, {205, 135, 40, 20}},
        {"scaled about the pivot", scaled, {125, 10, 50, 200}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rect.Place(parent).rect, c.expected) << c.name;

    // Scales multiply down: a child of a half-scale parent is drawn at half size.
    WorldRect half{{0, 0, 100, 100}, {0.5f, 0.5f}};
    RectTransform child;
    child.sizeDelta = {40, 40};
    // The 40 x 40 child shrinks to 20 x 20 around the parent's centre (50, 50), so it starts at
    // (40, 40).
    EXPECT_EQ(child.Place(half).rect, (Rect{40, 40, 20, 20}));
}

TEST(Events, ListenersMayUnsubscribeThemselvesAndOthersDuringARaise) {
    Event<int> event;
    std::vector<std::string> calls;
    // Declared ahead of the lambdas, since the first listener resets two of these from inside its
    // own call.
    Subscription first, second, third;
    first = event.Subscribe([&](int v) {
        calls.push_back("first " + std::to_string(v));
        first.Reset();
        second.Reset();
    });
    second = event.Subscribe([&](int v) { calls.push_back("second " + std::to_string(v)); });
    third = event.Subscribe([&](int v) {
        calls.push_back("third " + std::to_string(v));
        // The returned subscription is thrown away at once, which ends it, so this listener is
        // called neither in this raise nor in the next.
        static_cast<void>(event.Subscribe([&](int) { calls.push_back("added mid-raise"); }));
    });
    event.Raise(1);
    event.Raise(2);
    EXPECT_EQ(calls, (Lines{"first 1", "third 1", "third 2"}));
    EXPECT_EQ(event.listenerCount(), 1u);
}

}  // namespace
}  // namespace engine::testing
