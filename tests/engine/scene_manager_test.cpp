// Scenes: loading layouts (and their errors), load modes, persistent objects, single instances.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/app/SingleInstance.h"
#include "engine/scene/LayoutLoader.h"
#include "engine/ui/GroupOpacity.h"

namespace engine::testing {
namespace {

using Lines = std::vector<std::string>;

// Joined from the VARN_SOURCE_DIR macro, because the layout read from here is a real file of the
// source tree, while the other tests write or pass their layouts as text.
const std::filesystem::path kFixtures = std::filesystem::path(VARN_SOURCE_DIR) / "tests/fixtures/engine";

// The returned root stands above the layout's own nodes. Paths given to Find therefore begin with
// a top-level name such as Canvas, and childCount counts those top-level nodes.
TEST(LayoutLoading, TheFixtureLayoutBuildsItsTreeWithFieldsTagsAndTemplates) {
    auto root = LayoutLoader::LoadFile(kFixtures / "layouts/Fixture.json", "Fixture", "Fixture.json");
    ASSERT_EQ(root->childCount(), 2u);
    Node* timer = root->Find("Canvas/Hud/Timer");
    // Stops the test here on a null result, since the lines below dereference timer.
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->rect().anchoredPosition, (Vector2{10, -20}));
    EXPECT_EQ(timer->rect().sizeDelta, (Vector2{64, 32}));
    EXPECT_EQ(timer->rect().pivot, (Vector2{0, 1}));
    EXPECT_EQ(timer->rect().anchorMin, (Vector2{0.5f, 0.5f})) << "defaults where the layout is silent";
    EXPECT_TRUE(root->Find("Canvas/Hud")->CompareTag("Hud"));
    EXPECT_FALSE(root->Find("Canvas/Hud/Score")->activeSelf());
    EXPECT_FALSE(root->Find("Canvas/CardTemplate")->activeSelf()) << "templates are kept inactive";
    const auto* group = root->Find("Canvas")->GetComponent<GroupOpacity>();
    // When the component is absent, -1 is compared with 0.8, which gives an ordinary failure
    // instead of a null dereference.
    EXPECT_FLOAT_EQ(group ? group->alpha() : -1, 0.8f);
}

// Each row holds a single mistake, so the message can be tied to it. The third argument of
// LoadText supplies the file name that opens every message; the scene name "GameScene" alone does
// not appear in them.
TEST(LayoutLoading, MistakesAreErrorsNamingTheFileTheNodeAndTheField) {
    struct Case {
        const char* layout;
        const char* message;
    };
    // A message narrows from the file to the node path, then the component type if there is one,
    // then the field. Mistakes outside any node skip the path: "nodes" and "format" follow the
    // file name directly. A top-level node without a name is reported at "(top)", while 'A/B' is
    // reported under its parent, whose path is empty. The slash is refused in names because Find
    // uses it to separate the steps of a path.
    const Case cases[] = {
        {R"({"nodes": [{"name": "Canvas", "children": [{"name": "Hud", "children": [
             {"name": "Timer", "anchorMin": [0]}]}]}]})",
         "assets/layouts/GameScene.json: Canvas/Hud/Timer: field 'anchorMin': expected [x, y]"},
        {R"({"nodes": [{"name": "Canvas", "activ": false}]})",
         "assets/layouts/GameScene.json: Canvas: field 'activ': unknown field"},
        {R"({"nodes": [{"name": "Canvas", "active": "yes"}]})",
         "assets/layouts/GameScene.json: Canvas: field 'active': expected true or false"},
        {R"({"nodes": [{"name": "Panel", "components": [{"type": "GroupOpacity", "alpah": 1}]}]})",
         "assets/layouts/GameScene.json: Panel: GroupOpacity: field 'alpah': unknown field"},
        {R"({"nodes": [{"name": "Panel", "components": [{"type": "GroupOpacty"}]}]})",
         "assets/layouts/GameScene.json: Panel: unknown component type 'GroupOpacty'"},
        {R"({"nodes": [{"name": "Panel", "components": [{"type": "Recorder", "enabled": 1}]}]})",
         "assets/layouts/GameScene.json: Panel: Recorder: field 'enabled': expected true or false"},
        {R"({"nodes": [{"children": []}]})",
         "assets/layouts/GameScene.json: (top): a node needs a \"name\" (a non-empty string)"},
        {R"({"nodes": [{"name": "A/B"}]})", "assets/layouts/GameScene.json: : node name 'A/B' contains '/'"},
        {R"({"nodes": {}})", "assets/layouts/GameScene.json: field 'nodes': expected a list of nodes"},
        {R"({"nodes": [], "format": 2})",
         "assets/layouts/GameScene.json: field 'format': this engine reads layout format 1"},
        {R"({"nodes": [{"name": "P", "localScale": [1, 1, "z"]}]})",
         "assets/layouts/GameScene.json: P: field 'localScale': expected [x, y, z]"},
        {R"({"nodes": [)", "assets/layouts/GameScene.json: not valid JSON"},
    };
    for (const Case& c : cases) {
        try {
            LayoutLoader::LoadText(c.layout, "GameScene", "assets/layouts/GameScene.json");
            // Reached when LoadText returns normally. ADD_FAILURE is not fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << "accepted: " << c.layout;
        } catch (const LayoutError& e) {
            // Only the start of the text is compared, which lets a message carry further detail,
            // for instance after "not valid JSON". If the real text is shorter than the expected
            // one, substr returns all of it and the comparison fails.
            EXPECT_EQ(std::string(e.what()).substr(0, std::string(c.message).size()), c.message) << e.what();
        }
    }
}

TEST(LayoutLoading, DeeplyNestedOrHugeInputIsRefusedCleanly) {
    std::string deep = R"({"nodes": [)";
    // Each round opens one object and one array, so 200 nodes make 400 JSON levels, or 402 with
    // the outer pair. The next loop closes them all: the text is balanced and only its depth is
    // out of the ordinary.
    for (int i = 0; i < 200; ++i) deep += R"({"name": "n", "children": [)";
    for (int i = 0; i < 200; ++i) deep += "]}";
    deep += "]}";
    EXPECT_THROW(LayoutLoader::LoadText(deep, "S", "S.json"), LayoutError);
    EXPECT_THROW(LayoutLoader::LoadText(std::string(LayoutLoader::kMaxFileBytes + 1, ' '), "S", "S.json"),
                 LayoutError);
}

// A controller that finds its widgets by path when it wakes.
class NeedsWidgets : public Behaviour {
  public:
    std::string path = "Hud/Timer";
    // The current value is passed as the fallback, so a layout without "path" keeps "Hud/Timer".
    void Deserialize(Fields& fields) override { path = fields.Get("path", path); }

  protected:
    // Deserialize has to run before this, or the lookup would use the default path instead of the
    // one from the layout. When Require throws, the assignment never happens and found stays null.
    void Awake() override { found = &Require<GroupOpacity>(path); }

  public:
    // Points to a component that belongs to the node tree; this class does not own it.
    GroupOpacity* found = nullptr;
};
// The layouts below create the behaviour through "type": "NeedsWidgets", which relies on this
// registration.
VARN_REGISTER_BEHAVIOUR(NeedsWidgets);

TEST(SceneLoading, ReferencesResolvedInAwakeReportTheSceneBehaviourAndPath) {
    struct Case {
        const char* path;
        const char* message;
    };
    // An empty message marks a path that must resolve. Paths start at the node that carries the
    // behaviour, so "Hud/Timer" is looked up below Canvas; a leading slash starts at the top of
    // the scene, so Canvas itself must be named. A missing node and a node without the component
    // give different messages.
    const Case cases[] = {
        {"Hud/Timer", ""},
        {"Hud/Timr", "Game: NeedsWidgets on 'Canvas': 'Hud/Timr': no node at this path"},
        {"Hud", "Game: NeedsWidgets on 'Canvas': 'Hud': has no GroupOpacity"},
        {"/Canvas/Hud/Timer", ""},
    };
    for (const Case& c : cases) {
        // A new device for each row keeps a failed load from affecting the next one.
        TestDevice device;
        device.WriteLayout("Game", std::string(R"({"nodes": [{"name": "Canvas", "components": [
            {"type": "NeedsWidgets", "path": ")") +
                                       c.path + R"("}], "children": [{"name": "Hud", "children": [
            {"name": "Timer", "components": [{"type": "GroupOpacity"}]}]}]}]})");
        // This only queues the load. Awake runs inside Step, which is why the try block below
        // surrounds Step and not this call.
        device.app.scenes().LoadScene("Game");
        if (std::string(c.message).empty()) {
            device.Step();
            auto* controller = device.app.scenes().FindInScenes("Canvas")->GetComponent<NeedsWidgets>();
            EXPECT_NE(controller ? controller->found : nullptr, nullptr) << c.path;
            continue;
        }
        try {
            device.Step();
            ADD_FAILURE() << "loaded with a broken reference: " << c.path;
        } catch (const LayoutError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_FALSE(device.app.scenes().IsLoaded("Game")) << "a scene that failed to wake is not kept";
        // Must not throw again: the failed load has left the queue and is not retried.
        device.Step();  // the App goes on
    }
}

// Only writes the layouts; each test decides what to load and when. googletest builds a new
// fixture for every test, so no scene carries over from one to another.
struct ScenesFixture : ::testing::Test {
    ScenesFixture() {
        device.WriteLayout("Menu",
                           R"({"nodes": [{"name": "MenuCanvas", "components": [{"type": "Recorder"}]}]})");
        device.WriteLayout("Game", R"({"nodes": [{"name": "Board", "components": [{"type": "Recorder"}]}]})");
        device.WriteLayout("Hud", R"({"nodes": [{"name": "HudCanvas"}]})");
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        // Keeps the order of the scene manager's list, and the tests compare that order as well as
        // the names.
        for (Scene* s : device.app.scenes().scenes()) names.push_back(s->name());
        return names;
    }
    TestDevice device;
};

using SceneModes = ScenesFixture;

TEST_F(SceneModes, LoadsCompleteAtTheStartOfTheNextFrameSingleReplacesAdditiveStacks) {
    Lines loaded;
    auto sub =
        device.app.scenes().onSceneLoaded.Subscribe([&](const std::string& n) { loaded.push_back(n); });
    bool callback = false;
    device.app.scenes().LoadScene("Menu", LoadMode::Single, [&](Scene& s) { callback = s.name() == "Menu"; });
    EXPECT_TRUE(Names().empty()) << "not at once";
    device.Step();
    EXPECT_EQ(Names(), Lines{"Menu"});
    EXPECT_TRUE(callback);
    // Both requests wait for the same Step and are carried out in the order they were made: Game
    // replaces Menu, then Hud is added beside it. In the opposite order the Single load of Game
    // would have removed Hud again.
    device.app.scenes().LoadScene("Game");
    device.app.scenes().LoadScene("Hud", LoadMode::Additive);
    device.Step();
    EXPECT_EQ(Names(), (Lines{"Game", "Hud"}));
    EXPECT_EQ(loaded, (Lines{"Menu", "Game", "Hud"}));
    device.app.scenes().UnloadScene("Game");
    device.Step();
    EXPECT_EQ(Names(), Lines{"Hud"});
}

TEST_F(SceneModes, ABrokenLayoutLeavesTheLoadedScenesAlone) {
    device.Load("Menu");
    device.WriteLayout("Broken", R"({"nodes": [{"name": "X", "sizeDelta": 5}]})");
    device.app.scenes().LoadScene("Broken");
    // Menu must still be listed after the throw, so the new layout has to be parsed before the old
    // scene is given up.
    EXPECT_THROW(device.Step(), LayoutError);
    EXPECT_EQ(Names(), Lines{"Menu"});
    // A well-formed name with no layout behind it is accepted here and fails in Step, whereas a
    // name containing path parts is refused by LoadScene at once.
    device.app.scenes().LoadScene("Missing");
    EXPECT_THROW(device.Step(), LayoutError);
    EXPECT_THROW(device.app.scenes().LoadScene("../../etc/passwd"), LayoutError)
        << "scene names are plain names";
}

// An app-wide manager: one per App, surviving scene changes.
class Manager : public Behaviour {
  protected:
    void Awake() override {
        // False means another Manager already holds this App's claim, and this copy must return
        // before it does any work. For the first one, Claim also brings about the move to the
        // persistent scene, as nothing else in this class asks for it.
        if (!SingleInstance<Manager>::Claim(*this)) return;
        app()->Slot<HookLog>().lines.emplace_back("claimed");
    }
    void Start() override { app()->Slot<HookLog>().lines.push_back("manager started"); }
    // Called without checking whether this instance holds the claim, so a refused copy must not be
    // able to release the first one's.
    void OnDestroy() override { SingleInstance<Manager>::Release(*this); }
};
VARN_REGISTER_BEHAVIOUR(Manager);

TEST_F(SceneModes, PersistentNodesSurviveSingleLoadsAndASecondManagerDestroysItself) {
    // Keep shows what happens to the children of a manager, and Other shows that a sibling of the
    // claimed node stays in its own scene.
    device.WriteLayout("WithManager", R"({"nodes": [{"name": "Managers", "components": [{"type": "Manager"}],
        "children": [{"name": "Keep", "components": [{"type": "Recorder"}]}]}, {"name": "Other"}]})");
    device.Load("WithManager");
    Manager* first = SingleInstance<Manager>::Get(device.app);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(device.app.scenes().GetScene(SceneManager::kPersistentSceneName)->Find("Managers"),
              &first->node());

    // Loading Menu drops the WithManager scene, Other included. Managers lives on because it has
    // moved to the persistent scene, so the second load meets an existing claim.
    device.Load("Menu");
    device.Load("WithManager");  // brings a second copy
    device.Step();
    EXPECT_EQ(SingleInstance<Manager>::Get(device.app), first);
    EXPECT_EQ(Names(), (Lines{"WithManager", SceneManager::kPersistentSceneName}));
    EXPECT_EQ(device.app.scenes().GetScene("WithManager")->Find("Managers"), nullptr) << "the copy is gone";
    EXPECT_NE(device.app.scenes().FindInScenes("Other"), nullptr);
    // The log belongs to the App and is never cleared here, so the counts cover both loads. A
    // count of 1 for "Keep.Awake" means that the copy was stopped in its own Awake, before its
    // child's turn came.
    auto& lines = device.app.Slot<HookLog>().lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "claimed"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "manager started"), 1) << "the copy did nothing else";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Keep.Awake"), 1) << "the copy's children never woke";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Keep.OnDestroy"), 0);
    EXPECT_NE(device.app.scenes().FindInScenes("Managers/Keep"), nullptr);

    // Another App has its own instance.
    TestDevice other;
    // The claim is kept per App and not per process: while the first App still holds its manager,
    // this one can claim another.
    other.WriteLayout("WithManager",
                      R"({"nodes": [{"name": "Managers", "components": [{"type": "Manager"}]}]})");
    other.Load("WithManager");
    EXPECT_NE(SingleInstance<Manager>::Get(other.app), first);
    EXPECT_NE(SingleInstance<Manager>::Get(other.app), nullptr);
}

}  // namespace
}  // namespace engine::testing
