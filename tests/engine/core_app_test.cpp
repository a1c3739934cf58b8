// One App per device: state kept apart, the current App, slots, frame order, lifecycle.
#include <gtest/gtest.h>

#include <stdexcept>

#include "EngineTestSupport.h"
#include "engine/core/Scene.h"
#include "engine/scene/SceneManager.h"

namespace engine::testing {

// Runs whole App instances through TestDevice and FrameLoop, checking what stays separate between
// them and what order a frame keeps. Two apps may share a clock, but slots, scheduled calls and
// scenes belong to one app. The Recorder registered here is created from layout text by its type
// name and writes its hook calls to the HookLog slot of its app, which the lifecycle tests read
// back. Later tests cover the background, quitting, a hook that throws, and loops on simulated and
// real clocks.
VARN_REGISTER_BEHAVIOUR(Recorder);

namespace {

struct Counter {
    int value = 0;
};

TEST(AppDevices, TwoAppsOnOneClockKeepTheirOwnSlotsSchedulersAndScenes) {
    auto clock = std::make_shared<varn::SimulatedClock>();
    TestDevice a(clock), b(clock);
    a.WriteLayout("Menu", R"({"nodes": [{"name": "Canvas"}]})");
    b.WriteLayout("Game", R"({"nodes": [{"name": "Board"}]})");
    FrameLoop loop({&a.app, &b.app});

    a.app.Slot<Counter>().value = 7;
    // FindSlot only looks, while Slot creates on first use, so this check has to come before b's
    // own Slot call.
    EXPECT_EQ(b.app.FindSlot<Counter>(), nullptr);
    EXPECT_EQ(b.app.Slot<Counter>().value, 0);

    int ranOnA = 0, ranOnB = 0;
    // Both calls have a null owner and the same name, so only the scheduler they sit in tells them
    // apart. After 0.6 s the one due at 0.5 has run and the one due at 1.0 is still pending, which
    // lets the cancel on a be checked against b.
    a.app.scheduler().InvokeDelayed(nullptr, "tick", 0.5, [&] { ++ranOnA; });
    b.app.scheduler().InvokeDelayed(nullptr, "tick", 1.0, [&] { ++ranOnB; });
    a.app.scenes().LoadScene("Menu");
    b.app.scenes().LoadScene("Game");
    loop.RunFor(0.6);
    EXPECT_EQ(ranOnA, 1);
    EXPECT_EQ(ranOnB, 0);
    EXPECT_EQ(a.app.time().time(), b.app.time().time());
    ASSERT_EQ(a.app.scenes().scenes().size(), 1u);
    EXPECT_EQ(a.app.scenes().scenes()[0]->name(), "Menu");
    EXPECT_EQ(b.app.scenes().FindInScenes("Canvas"), nullptr);
    EXPECT_NE(b.app.scenes().FindInScenes("Board"), nullptr);
    a.app.scheduler().CancelInvoke(nullptr, "tick");
    EXPECT_TRUE(b.app.scheduler().IsInvoking(nullptr, "tick"));
}

TEST(AppDevices, CurrentAppIsTheOneRunningItsFrameAndScopesNest) {
    TestDevice a, b;
    EXPECT_EQ(App::CurrentOrNull(), nullptr);
    App* seenInFrame = nullptr;
    // This subscription is reset at once, so the one held in sub is the listener that remains for
    // the frame below.
    b.app.onServiceUpdate.Subscribe([&] { seenInFrame = &App::Current(); }).Reset();
    auto sub = b.app.onServiceUpdate.Subscribe([&] { seenInFrame = &App::Current(); });
    {
        ScopedCurrentApp outer(a.app);
        // The frame makes b current even inside a's scope, then puts a back when it ends.
        b.Step();
        EXPECT_EQ(seenInFrame, &b.app);
        EXPECT_EQ(&App::Current(), &a.app);
        {
            ScopedCurrentApp inner(b.app);
            EXPECT_EQ(&App::Current(), &b.app);
        }
        EXPECT_EQ(&App::Current(), &a.app);
    }
    EXPECT_EQ(App::CurrentOrNull(), nullptr);
}

struct OrderLog {
    std::vector<std::string> lines;
};
template <int N>
struct Tracked {
    OrderLog* log = nullptr;
    // N makes each Tracked a different type and so a different slot. The log is written to while
    // the app is torn down, so it has to outlive the device; a slot without a log stays silent.
    ~Tracked() {
        if (log) log->lines.push_back("free " + std::to_string(N));
    }
};

TEST(AppDevices, SlotsAreFreedInReverseOrderOfCreation) {
    OrderLog log;
    {
        TestDevice device;
        device.app.Slot<Tracked<1>>().log = &log;
        device.app.Slot<Tracked<2>>().log = &log;
        device.app.Slot<Tracked<3>>().log = &log;
        // Asking for an existing slot returns the same object and leaves its place in the freeing
        // order unchanged.
        EXPECT_EQ(&device.app.Slot<Tracked<2>>(), device.app.FindSlot<Tracked<2>>());
    }
    EXPECT_EQ(log.lines, (std::vector<std::string>{"free 3", "free 2", "free 1"}));
}

// A behaviour that writes where each pass reaches it.
class FramePasses : public Behaviour {
  public:
    // Must be set before the first frame, since the hooks use it without a null check.
    std::vector<std::string>* out = nullptr;

  protected:
    // Start runs before this frame's scheduler and tween passes, so the zero-delay call, the
    // zero-second wait and the tween all report in the same frame.
    void Start() override {
        out->push_back("start");
        InvokeDelayed("call", 0, [this] { out->push_back("delayed call"); });
        StartRoutine(Body());
        app()->tweens().TweenFloat(this, 0, 1, 1, [this](float) { out->push_back("tween"); });
    }
    void Update() override { out->push_back("update"); }
    void LateUpdate() override { out->push_back("late update"); }

  private:
    Routine Body() {
        // Even a wait of zero seconds suspends: the routine resumes in the scheduler pass, after
        // the delayed call, and not inside Start.
        co_await WaitSeconds(0);
        out->push_back("routine");
    }
};

TEST(AppDevices, OneFrameRunsUpdateThenSchedulerThenTweensThenLateUpdate) {
    TestDevice device;
    device.WriteLayout("S", R"({"nodes": [{"name": "N"}]})");
    device.Load("S");
    std::vector<std::string> out;
    Node* node = device.app.scenes().FindInScenes("N");
    node->AddComponent<FramePasses>().out = &out;
    device.Step();
    EXPECT_EQ(out, (std::vector<std::string>{"start", "update", "delayed call", "routine", "tween",
                                             "late update"}));
}

TEST(AppLifecycle, BackgroundPausesFramesAndTellsBehavioursAndQuitIsRecorded) {
    TestDevice device;
    device.WriteLayout("S", R"({"nodes": [{"name": "N", "components": [{"type": "Recorder"}]}]})");
    device.Load("S");
    std::vector<bool> pauses;
    auto sub = device.app.onApplicationPause.Subscribe([&](bool p) { pauses.push_back(p); });
    auto& log = device.app.Slot<HookLog>();
    // Drops the lines written while loading, so that front() below is the pause notice.
    log.Clear();

    device.app.SetInBackground(true);
    device.app.SetInBackground(true);  // no change, no second notice
    const auto frames = device.app.time().frameCount();
    const double gameTime = device.app.time().time();
    device.Step(5.0);
    EXPECT_EQ(device.app.time().frameCount(), frames) << "no frames run in the background";
    device.app.SetInBackground(false);
    // No frame ran during the long step, so this one faces a gap far longer than its own 0.01 s,
    // yet game time grows by just 1/3 s.
    device.Step(0.01);
    EXPECT_NEAR(device.app.time().time() - gameTime, 1.0 / 3.0, 1e-9) << "the first frame back is capped";
    EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
    EXPECT_EQ(log.lines.front(), "N.Pause(true)");

    EXPECT_FALSE(device.app.quitRequested());
    device.app.Quit();
    EXPECT_TRUE(device.app.quitRequested());
    EXPECT_EQ(log.lines.back(), "N.Quit");
}

class ThrowsOnce : public Behaviour {
  protected:
    void Update() override {
        if (_thrown) return;
        // Set before throwing, so the next frame passes through normally.
        _thrown = true;
        throw std::runtime_error("update failed");
    }

  private:
    bool _thrown = false;
};

TEST(AppFrames, AHookThatThrowsEndsThatFrameOnlyAndTheAppGoesOn) {
    TestDevice device;
    device.WriteLayout("S",
                       R"({"nodes": [{"name": "N", "components": [{"type": "Recorder"}]}, {"name": "M"}]})");
    device.Load("S");
    Node& n = *device.app.scenes().FindInScenes("N");
    n.AddComponent<ThrowsOnce>();
    float value = 0;
    device.app.tweens().TweenFloat(&n, 0, 1, 0.1, [&](float v) { value = v; });
    // The exception reaches the caller of Step. The following frames must still free M, which is
    // destroyed only after the failure, and finish the 0.1 s tween at exactly 1.
    EXPECT_THROW(device.Step(), std::runtime_error);
    NodeRef m = device.app.scenes().FindInScenes("M");
    m->Destroy();
    device.Step(0.2);
    device.Step(0.2);
    EXPECT_FALSE(m) << "destruction still happens";
    EXPECT_EQ(value, 1) << "tweens still run";
    EXPECT_EQ(device.app.tweens().activeCount(), 0u);
    auto& lines = device.app.Slot<HookLog>().lines;
    EXPECT_EQ(lines.back(), "N.LateUpdate");
}

TEST(FrameLoops, RunUntilReportsWhetherThePredicateHeldInTime) {
    TestDevice device;
    FrameLoop loop({&device.app});
    // Thirty frames of 1/60 s make 0.5 s; the small tolerance keeps rounding in the sum from
    // costing a 31st. The failed wait of 0.25 s adds 15 more, giving 45.
    EXPECT_TRUE(loop.RunUntil([&] { return device.app.time().time() >= 0.5 - 1e-9; }, 1.0));
    EXPECT_EQ(device.app.time().frameCount(), 30);
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 0.25));
    EXPECT_EQ(device.app.time().frameCount(), 45);
}

TEST(FrameLoops, ARealClockLoopRunsFramesUntilEveryAppHasQuit) {
    TestDir dir;
    AppOptions options;
    options.dataDir = dir / "data";
    options.assetsDir = dir / "assets";
    App app(options);
    auto sub = app.onServiceUpdate.Subscribe([&] {
        // Quitting in the third frame makes the loop drop the app, and with no apps left Run
        // returns. The callback has then run once per round, three times.
        if (app.time().frameCount() == 3) app.Quit();
    });
    FrameLoop loop({&app});
    int rounds = 0;
    loop.Run(1000, [&] { ++rounds; });
    EXPECT_EQ(app.time().frameCount(), 3);
    EXPECT_EQ(rounds, 3);
    EXPECT_TRUE(loop.apps().empty());
}

TEST(AppTime, TimeScaleScalesGameTimeButNotRealtime) {
    TestDevice device;
    device.Step(1.0);
    device.app.time().SetTimeScale(0.5);
    // The first second counts in full and this one by half, so game time is 1.5 while real time is
    // 2.0.
    device.Step(1.0);
    EXPECT_DOUBLE_EQ(device.app.time().time(), 1.5);
    EXPECT_DOUBLE_EQ(device.app.time().deltaTime(), 0.5);
    EXPECT_DOUBLE_EQ(device.app.time().unscaledDeltaTime(), 1.0);
    EXPECT_DOUBLE_EQ(device.app.time().realtimeSinceStartup(), 2.0);
    EXPECT_EQ(device.app.time().frameCount(), 2);
}

}  // namespace
}  // namespace engine::testing
