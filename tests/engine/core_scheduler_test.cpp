// Delayed calls and routines: due times, cancelling, owners destroyed, nesting, stopping.
#include <gtest/gtest.h>

#include <stdexcept>

#include "EngineTestSupport.h"
#include "engine/core/Log.h"

namespace engine::testing {
namespace {

// A scene with one node "Owner" carrying a plain behaviour, ready for timed work.
struct SchedulerFixture : ::testing::Test {
    // Loads the scene up front, so game time and the frame count may already have moved when a
    // test begins; tests therefore measure from now() or a saved frame number.
    SchedulerFixture() {
        device.WriteLayout("S", R"({"nodes": [{"name": "Owner"}, {"name": "Other"}]})");
        device.Load("S");
        owner = &device.app.scenes().FindInScenes("Owner")->AddComponent<Behaviour>();
        other = &device.app.scenes().FindInScenes("Other")->AddComponent<Behaviour>();
    }
    Scheduler& scheduler() { return device.app.scheduler(); }
    double now() const { return device.app.time().time(); }

    TestDevice device;
    Behaviour* owner = nullptr;
    Behaviour* other = nullptr;
};

using DelayedCalls = SchedulerFixture;

TEST_F(DelayedCalls, RunInTheFirstFrameWhoseTimeReachesTheDueTime) {
    struct Case {
        double delay;
        double step;
        int framesBeforeRun;  // frames that pass without the call
    };
    // A delay of 1.0 with steps of 0.3 misses at 0.3, 0.6 and 0.9 and runs at 1.2, so three frames
    // pass first. A delay equal to one step runs in the first frame, because reaching the due time
    // is enough.
    const Case cases[] = {
        {0.0, 1.0 / 60, 0}, {1.0 / 60, 1.0 / 60, 0}, {0.5, 1.0 / 60, 29}, {1.0, 1.0 / 60, 59},
        {1.0, 0.3, 3},      {0.25, 0.25, 0},         {2.0, 1.0 / 30, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "delay " << c.delay << " step " << c.step);
        int runs = 0;
        double ranAt = -1;
        // The cases share one device, so time keeps growing from case to case and each is measured
        // from its own start.
        const double scheduledAt = now();
        owner->InvokeDelayed("call", c.delay, [&] {
            ++runs;
            ranAt = now();
        });
        for (int i = 0; i < c.framesBeforeRun; ++i) {
            device.Step(c.step);
            ASSERT_EQ(runs, 0) << "ran early, in frame " << i + 1;
        }
        device.Step(c.step);
        EXPECT_EQ(runs, 1);
        // Game time is a sum of steps, so a call may run a rounding error short of its exact
        // delay.
        EXPECT_GE(ranAt - scheduledAt, c.delay - 1e-6);
        device.Step(c.step);
        EXPECT_EQ(runs, 1) << "a delayed call runs once";
    }
}

TEST_F(DelayedCalls, RunInDueOrderThenSchedulingOrder) {
    std::vector<std::string> order;
    owner->InvokeDelayed("late", 0.2, [&] { order.push_back("late"); });
    owner->InvokeDelayed("early", 0.1, [&] { order.push_back("early"); });
    other->InvokeDelayed("early-too", 0.1, [&] { order.push_back("early-too"); });
    // One long step makes all three due together. They still run by due time, and the two due at
    // 0.1 keep the order they were scheduled in although their owners differ.
    device.Step(0.5);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "early-too", "late"}));
}

TEST_F(DelayedCalls, CancelByNameTouchesOnlyThatOwnersCallsOfThatName) {
    int rejoin = 0, ping = 0, otherRejoin = 0;
    owner->InvokeDelayed("RejoinGame", 1, [&] { ++rejoin; });
    owner->InvokeDelayed("CheckPing", 1, [&] { ++ping; });
    other->InvokeDelayed("RejoinGame", 1, [&] { ++otherRejoin; });
    EXPECT_TRUE(owner->IsInvoking("RejoinGame"));
    // A call is matched by owner and name together: the owner's other call and the other owner's
    // call of the same name both survive.
    owner->CancelInvoke("RejoinGame");
    EXPECT_FALSE(owner->IsInvoking("RejoinGame"));
    EXPECT_TRUE(other->IsInvoking("RejoinGame"));
    device.Step(1.5);
    EXPECT_EQ(rejoin, 0);
    EXPECT_EQ(ping, 1);
    EXPECT_EQ(otherRejoin, 1);
}

TEST_F(DelayedCalls, CancelAllOfAnOwnerAndCancelFromInsideACall) {
    int runs = 0;
    owner->InvokeDelayed("a", 0.1, [&] { ++runs; });
    owner->InvokeDelayed("b", 0.1, [&] { ++runs; });
    // Without a name, everything the owner has pending is dropped.
    owner->CancelInvoke();
    EXPECT_FALSE(owner->IsInvoking("a"));
    // A call that cancels a sibling due in the same frame stops it.
    other->InvokeDelayed("first", 0.1, [&] {
        ++runs;
        other->CancelInvoke("second");
    });
    // Adds 100 so that a wrongly run second call would show as 101 and not be mistaken for another
    // of the small counts.
    other->InvokeDelayed("second", 0.1, [&] { runs += 100; });
    device.Step(0.2);
    EXPECT_EQ(runs, 1);
}

TEST_F(DelayedCalls, NeverRunOnceTheOwnerIsDestroyedEvenBeforeItIsFreed) {
    int runs = 0;
    owner->InvokeDelayed("call", 0.1, [&] { ++runs; });
    owner->InvokeRepeating("repeat", 0, 0.1, [&] { ++runs; });
    owner->node().Destroy();
    // The node is only marked so far, so owner can still be used here. The steps below free it,
    // and the pointer must not be touched after them.
    EXPECT_FALSE(owner->IsInvoking("call")) << "marked destroyed counts as gone";
    device.Step(0.5);
    device.Step(0.5);
    EXPECT_EQ(runs, 0);
}

TEST_F(DelayedCalls, RepeatingCallsKeepTheirRhythmUntilCancelled) {
    std::vector<double> times;
    const double start = now();
    owner->InvokeRepeating("tick", 0.5, 1.0, [&] { times.push_back(now() - start); });
    // Three seconds cover the runs at 0.5, 1.5 and 2.5. The next would be due at 3.5, inside the
    // two-second step after the cancel, so the last check shows that the cancel worked.
    for (int i = 0; i < 60 * 3; ++i) device.Step(1.0 / 60);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[0], 0.5, 1.0 / 60);
    EXPECT_NEAR(times[1], 1.5, 1.0 / 60);
    EXPECT_NEAR(times[2], 2.5, 1.0 / 60);
    owner->CancelInvoke("tick");
    device.Step(2);
    EXPECT_EQ(times.size(), 3u);
}

TEST_F(DelayedCalls, ACallScheduledDuringThePassRunsInALaterFrame) {
    int inner = 0;
    // A zero delay asked for during the pass waits for the next frame, so a call that keeps
    // rescheduling itself cannot hold up a frame for ever.
    owner->InvokeDelayed("outer", 0, [&] { owner->InvokeDelayed("inner", 0, [&] { ++inner; }); });
    device.Step();
    EXPECT_EQ(inner, 0);
    device.Step();
    EXPECT_EQ(inner, 1);
}

// --- routines

using Routines = SchedulerFixture;

// The references are kept in the suspended frame, so the log and the scheduler must outlive the
// routine.
Routine Steps(std::vector<std::string>& log, Scheduler& scheduler) {
    log.push_back("begin");
    co_await WaitFrame();
    log.push_back("after frame " + std::to_string(scheduler.time().frameCount()));
    co_await WaitSeconds(1.0);
    log.push_back("after seconds " + std::to_string(static_cast<int>(scheduler.time().time() + 1e-6)));
    // The log already has three lines here, so the condition holds at once and the routine goes
    // straight on in the same frame.
    co_await WaitUntil([&] { return log.size() >= 3; });
    log.push_back("after until");
}

TEST_F(Routines, RunSynchronouslyToTheFirstWaitThenResumeAsEachAwaitableSays) {
    std::vector<std::string> log;
    const auto frame = device.app.time().frameCount();
    const RoutineHandle handle = owner->StartRoutine(Steps(log, scheduler()));
    EXPECT_EQ(log, std::vector<std::string>{"begin"}) << "runs up to the first suspension at once";
    device.Step();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "after frame " + std::to_string(frame + 1));
    // The one-second wait began in the previous step, so 59 steps of 1/60 s fall just short and
    // the sixtieth completes it.
    for (int i = 0; i < 59; ++i) device.Step(1.0 / 60);
    EXPECT_EQ(log.size(), 2u);
    device.Step(1.0 / 60);
    ASSERT_EQ(log.size(), 4u) << "WaitUntil that already holds does not suspend";
    EXPECT_EQ(log[3], "after until");
    EXPECT_FALSE(scheduler().IsRunning(handle));
}

Routine WaitForFlag(bool& flag, int& resumed) {
    co_await WaitUntil([&] { return flag; });
    ++resumed;
}

TEST_F(Routines, WaitUntilIsCheckedEveryFrame) {
    bool flag = false;
    int resumed = 0;
    owner->StartRoutine(WaitForFlag(flag, resumed));
    device.Step();
    device.Step();
    EXPECT_EQ(resumed, 0);
    flag = true;
    device.Step();
    EXPECT_EQ(resumed, 1);
}

// Records whether its frame was destroyed (the local's destructor ran) and whether it resumed.
struct FrameProbe {
    bool* destroyed;
    // Runs both when a routine finishes and when its suspended frame is destroyed. The flag it
    // points to has to outlive the frame.
    ~FrameProbe() { *destroyed = true; }
};

// The probe is created before the wait, so destroyed set with resumed still false means that the
// frame was thrown away in the middle of its wait.
Routine Guarded(bool& destroyed, bool& resumed) {
    FrameProbe probe{&destroyed};
    co_await WaitSeconds(1);
    resumed = true;
}

Routine Inner(std::vector<std::string>& log, bool& innerDestroyed) {
    FrameProbe probe{&innerDestroyed};
    log.push_back("inner begin");
    co_await WaitSeconds(0.5);
    log.push_back("inner end");
}

Routine Outer(std::vector<std::string>& log, bool& innerDestroyed) {
    log.push_back("outer begin");
    // The inner routine starts at once, up to its own first wait, and the outer one goes on only
    // when it has finished.
    co_await Inner(log, innerDestroyed);
    log.push_back("outer after inner");
    co_await WaitFrame();
    log.push_back("outer end");
}

TEST_F(Routines, AwaitingAnotherRoutineRunsItToCompletionFirst) {
    std::vector<std::string> log;
    bool innerDestroyed = false;
    owner->StartRoutine(Outer(log, innerDestroyed));
    EXPECT_EQ(log, (std::vector<std::string>{"outer begin", "inner begin"}));
    // 0.6 s passes the inner wait of 0.5 s. The outer routine continues in that same frame and
    // stops at its own WaitFrame.
    device.Step(0.6);
    EXPECT_EQ(log,
              (std::vector<std::string>{"outer begin", "inner begin", "inner end", "outer after inner"}));
    EXPECT_TRUE(innerDestroyed) << "the finished inner frame is freed";
    device.Step();
    EXPECT_EQ(log.back(), "outer end");
    EXPECT_EQ(scheduler().routineCount(), 0u);
}

TEST_F(Routines, OwnerDestroyedMidWaitDestroysTheFramesWithoutResuming) {
    bool destroyed = false, resumed = false;
    std::vector<std::string> log;
    bool innerDestroyed = false;
    owner->StartRoutine(Guarded(destroyed, resumed));
    owner->StartRoutine(Outer(log, innerDestroyed));
    device.Step(0.1);
    owner->node().Destroy();
    device.Step(0.1);  // freed at the end of this frame
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(innerDestroyed) << "the nested frame goes with its parent";
    EXPECT_EQ(scheduler().routineCount(), 0u);
    // Long enough for both the 1 s and the 0.5 s wait to have ended, had either routine survived.
    device.Step(2);
    EXPECT_FALSE(resumed);
    EXPECT_EQ(log, (std::vector<std::string>{"outer begin", "inner begin"}));
}

// Takes the handle by reference because it is only known once StartRoutine has returned. The first
// wait makes sure it has been assigned before it is read.
Routine StopsItself(Scheduler& scheduler, RoutineHandle& self, int& after) {
    co_await WaitFrame();
    scheduler.StopRoutine(self);
    // Stopping a running routine does not cut it off on the spot: it carries on to this wait and
    // is never resumed from it.
    co_await WaitFrame();
    ++after;
}

TEST_F(Routines, StopByHandleByOwnerAndFromInside) {
    bool destroyedA = false, resumedA = false, destroyedB = false, resumedB = false;
    const RoutineHandle a = owner->StartRoutine(Guarded(destroyedA, resumedA));
    other->StartRoutine(Guarded(destroyedB, resumedB));
    // The frame is destroyed inside the call, with no step needed.
    owner->StopRoutine(a);
    EXPECT_TRUE(destroyedA);
    other->StopAllRoutines();
    EXPECT_TRUE(destroyedB);

    RoutineHandle self;
    int after = 0;
    self = owner->StartRoutine(StopsItself(scheduler(), self, after));
    device.Step();
    device.Step();
    device.Step();
    EXPECT_EQ(after, 0);
    EXPECT_FALSE(scheduler().IsRunning(self));
    EXPECT_FALSE(resumedA || resumedB);
}

Routine Throws() {
    co_await WaitFrame();
    throw std::runtime_error("broken step");
}

Routine CatchesInner(std::string& caught) {
    try {
        // An exception from the awaited routine is thrown again here, so an ordinary try block can
        // catch it.
        co_await Throws();
    } catch (const std::runtime_error& e) {
        caught = e.what();
    }
}

TEST_F(Routines, AnExceptionEndsTheRoutineAndReachesTheAwaitingOne) {
    std::vector<std::string> lines;
    // The sink holds a reference to the local lines, so it is removed before the checks, where a
    // failed ASSERT would leave the test early.
    Log::SetSink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
    owner->StartRoutine(Throws());
    std::string caught;
    owner->StartRoutine(CatchesInner(caught));
    device.Step();
    Log::SetSink(nullptr);
    EXPECT_EQ(caught, "broken step");
    // Only the routine that nobody awaits is logged; the exception caught by its awaiting routine
    // leaves no line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("broken step"), std::string::npos);
    EXPECT_EQ(scheduler().routineCount(), 0u);
}

TEST_F(Routines, RoutinesStillWaitingWhenTheAppCloseAreFreed) {
    bool destroyed = false, resumed = false;
    {
        TestDevice another;
        // With no owner to be destroyed, closing the app is what frees this routine. The flags sit
        // outside the block because the probe writes to one during that teardown.
        another.app.scheduler().StartRoutine(nullptr, Guarded(destroyed, resumed));
    }
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(resumed);
}

}  // namespace
}  // namespace engine::testing
