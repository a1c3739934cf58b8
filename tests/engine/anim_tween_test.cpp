// Tweens: the easing curves, and when values, start and end actions happen.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/anim/Easing.h"
#include "engine/anim/TweenRunner.h"

namespace engine::testing {
namespace {

// Checks the curves in three ways: exact values inside the range, fixed ends with a round trip
// through the name, and the handling of input outside the range.
TEST(EasingCurves, ValuesAtKnownPoints) {
    struct Case {
        Ease ease;
        float t;
        float value;
    };
    // The in-out curves are two scaled halves: InOutCirc at 0.25 is half of InCirc at 0.5
    // (0.1339746 / 2 = 0.0669873), and at 0.75 it is 1 minus that. The Back curves leave the 0 to
    // 1 range on purpose, so a result must not be clamped.
    const Case cases[] = {
        {Ease::Linear, 0.25f, 0.25f},       {Ease::InCirc, 0.5f, 0.1339746f},
        {Ease::OutCirc, 0.5f, 0.8660254f},  {Ease::InOutCirc, 0.25f, 0.0669873f},
        {Ease::InOutCirc, 0.5f, 0.5f},      {Ease::InOutCirc, 0.75f, 0.9330127f},
        {Ease::InCubic, 0.5f, 0.125f},      {Ease::OutCubic, 0.5f, 0.875f},
        {Ease::InOutCubic, 0.25f, 0.0625f}, {Ease::OutBack, 0.5f, 1.0876975f},
        {Ease::InBack, 0.5f, -0.0876975f},  {Ease::InQuad, 0.5f, 0.25f},
        {Ease::OutSine, 0.5f, 0.7071068f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Easing::Evaluate(c.ease, c.t), c.value, 1e-5) << Easing::Name(c.ease) << " at " << c.t;
    // The ends get a tighter tolerance because a tween has to begin and finish on its given values
    // whatever the curve.
    for (Ease e : {Ease::Linear, Ease::InCirc, Ease::OutCirc, Ease::InOutCirc, Ease::InCubic, Ease::OutCubic,
                   Ease::OutBack, Ease::InOutBack, Ease::InOutSine}) {
        EXPECT_NEAR(Easing::Evaluate(e, 0), 0, 1e-6) << Easing::Name(e);
        EXPECT_NEAR(Easing::Evaluate(e, 1), 1, 1e-6) << Easing::Name(e);
        EXPECT_EQ(Easing::FromName(Easing::Name(e)), e);
    }
    // Without clamping, the circle formula would give sqrt(1 - 0.5 * 0.5), about 0.866, for 1.5.
    EXPECT_FLOAT_EQ(Easing::Evaluate(Ease::OutCirc, 1.5f), 1) << "progress is clamped";
    EXPECT_EQ(Easing::FromName("easeOutBounce"), std::nullopt);
}

// The layout file must exist before Load reads it. The owner is a plain Behaviour on the Panel
// node, there only so that tweens have something to belong to and to be dropped with.
struct TweenFixture : ::testing::Test {
    TweenFixture() {
        device.WriteLayout("S", R"({"nodes": [{"name": "Panel"}]})");
        device.Load("S");
        owner = &device.app.scenes().FindInScenes("Panel")->AddComponent<Behaviour>();
    }
    TweenRunner& tweens() { return device.app.tweens(); }
    TestDevice device;
    Behaviour* owner = nullptr;
};

using Tweens = TweenFixture;

// The log records `value` at the time of each action, which proves the order: -1 at the start
// means no value had been set yet, and 10 at the end means the target was set before onComplete
// ran.
TEST_F(Tweens, StartActionOnTheFirstUpdateEndActionAfterTheExactTarget) {
    std::vector<std::string> log;
    float value = -1;
    TweenSettings settings;
    settings.ease = Ease::Linear;
    settings.onStart = [&] { log.push_back("start at " + std::to_string(value)); };
    settings.onComplete = [&] { log.push_back("end at " + std::to_string(value)); };
    tweens().TweenFloat(
        owner, 0, 10, 0.4, [&](float v) { value = v; }, settings);
    EXPECT_TRUE(log.empty()) << "nothing happens before an update";
    // The time of this first step isn't counted towards the tween. Progress then goes 0.1 s for
    // 2.5, 0.2 s for 5 and 0.3 s for 7.5.
    device.Step(0.1);
    EXPECT_EQ(log, std::vector<std::string>{"start at -1.000000"});
    EXPECT_FLOAT_EQ(value, 0) << "the first update sets the start value";
    device.Step(0.1);
    EXPECT_FLOAT_EQ(value, 2.5f);
    device.Step(0.1);
    device.Step(0.1);
    EXPECT_FLOAT_EQ(value, 7.5f);
    // This brings the elapsed time to 0.43 s, past the 0.4 s duration, so the exact comparison
    // below would catch a value carried beyond the target.
    device.Step(0.13);
    EXPECT_EQ(value, 10.0f) << "set exactly, not overshot";
    EXPECT_EQ(log.back(), "end at 10.000000");
    EXPECT_EQ(tweens().activeCount(), 0u);
}

TEST_F(Tweens, DelayPostponesTheStartAndZeroDurationEndsInItsFirstUpdate) {
    std::vector<std::string> log;
    TweenSettings delayed;
    delayed.delay = 0.1;
    delayed.onStart = [&] { log.push_back("delayed start"); };
    Vector2 position{};
    tweens().TweenVector2(
        owner, {0, 0}, {100, 50}, 0.2, [&](Vector2 v) { position = v; }, delayed);
    TweenSettings instant;
    instant.onStart = [&] { log.push_back("instant start"); };
    instant.onComplete = [&] { log.push_back("instant end"); };
    Color color{};
    tweens().TweenColor(
        owner, Color::Black(), Color::White(), 0, [&](Color c) { color = c; }, instant);
    // The first step isn't counted for the delay either. The second and third add up to 0.1 s and
    // start the tween at zero progress, and the last step of 0.1 s is half of its duration, hence
    // (50, 25).
    device.Step(0.05);
    EXPECT_EQ(log, (std::vector<std::string>{"instant start", "instant end"}));
    EXPECT_EQ(color, Color::White());
    device.Step(0.05);
    device.Step(0.05);
    EXPECT_EQ(log.back(), "delayed start");
    device.Step(0.1);
    EXPECT_NEAR(position.x, 50, 1e-3) << "half of the 0.2 s after the delay";
    EXPECT_NEAR(position.y, 25, 1e-3);
}

TEST_F(Tweens, DroppedWithTheOwnerCancellableByIdOrOwnerAlsoFromTheirOwnActions) {
    int completes = 0;
    float a = 0, b = 0, c = 0;
    TweenSettings counting;
    counting.onComplete = [&] { ++completes; };
    const TweenId first = tweens().TweenFloat(
        owner, 0, 1, 1, [&](float v) { a = v; }, counting);
    tweens().TweenFloat(
        owner, 0, 1, 1, [&](float v) { b = v; }, counting);
    TweenSettings selfCancel;
    TweenId third = 0;
    // The lambda reads `third` by reference when it runs. That works because no action happens
    // before an update, and by then the id has been assigned. With no owner, only this cancel ends
    // the tween; its first value would have been 5.
    selfCancel.onStart = [&] { tweens().Cancel(third); };
    third = tweens().TweenFloat(
        nullptr, 5, 6, 1, [&](float v) { c = v; }, selfCancel);
    device.Step(0.5);
    EXPECT_EQ(c, 0) << "cancelled by its own start action before any value";
    tweens().Cancel(first);
    EXPECT_FALSE(tweens().IsTweening(first));
    // The second tween still belongs to the owner, so cancelling one by id must leave the other
    // running.
    EXPECT_TRUE(tweens().IsTweening(owner));
    const float aBefore = a;
    owner->node().Destroy();
    // These two steps add 1.5 s, more than the tween's 1 s, so `b` would have reached 1 if the
    // tween had outlived its owner. Neither cancelling nor dropping calls onComplete.
    device.Step(0.5);
    device.Step(1);
    EXPECT_EQ(a, aBefore);
    EXPECT_LT(b, 1) << "dropped with its owner, no final value";
    EXPECT_EQ(completes, 0);
    EXPECT_EQ(tweens().activeCount(), 0u);
}

TEST_F(Tweens, LoopsRestartOrPingPongAndEndAfterTheLastRun) {
    std::vector<float> values;
    int completes = 0;
    TweenSettings pingPong;
    pingPong.loop = LoopType::PingPong;
    pingPong.loopCount = 3;
    pingPong.onComplete = [&] { ++completes; };
    tweens().TweenFloat(
        owner, 0, 1, 1, [&](float v) { values.push_back(v); }, pingPong);
    // loopCount counts single runs, not pairs: three runs of 1 s take seven updates at 0.5 s, the
    // first at zero progress. The eighth step must add no value, and onComplete comes once for the
    // whole loop.
    for (int i = 0; i < 8; ++i) device.Step(0.5);
    EXPECT_EQ(values, (std::vector<float>{0, 0.5f, 1, 0.5f, 0, 0.5f, 1})) << "up, down, up";
    EXPECT_EQ(completes, 1);

    values.clear();
    TweenSettings forever;
    forever.loop = LoopType::Restart;
    tweens().TweenFloat(
        owner, 0, 1, 1, [&](float v) { values.push_back(v); }, forever);
    for (int i = 0; i < 5; ++i) device.Step(0.5);
    // At exactly 1 s the value is already 0, since the boundary belongs to the new run, so a
    // restarting loop doesn't show its target there. With no loopCount set, the tween is still
    // active after two full runs.
    EXPECT_EQ(values, (std::vector<float>{0, 0.5f, 0, 0.5f, 0}));
    EXPECT_TRUE(tweens().IsTweening(owner));
}

}  // namespace
}  // namespace engine::testing
