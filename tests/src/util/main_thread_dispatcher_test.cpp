// Work handed over from foreign threads runs on the main loop, in order, and is dropped once the
// dispatcher is gone.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/app/SingleInstance.h"
#include "src/util/MainThreadDispatcher.h"
#include "tests/src/support/GameTestDevice.h"

namespace varn {
namespace {

// Queues closures and steps a simulated device to see when they run. The dispatcher is fetched
// from the booted device's app, and its queue is a separate shared object that threads can hold on
// their own. A frame runs what was queued before it, so the tests enqueue, check that nothing has
// happened yet, step, and then count.
TEST(MainThreadDispatcher, WorkFromOtherThreadsRunsOnTheNextFrameInOrderPerThread) {
    testing::GameTestDevice device;
    device.Boot();
    auto* dispatcher = engine::SingleInstance<MainThreadDispatcher>::Get(device.app);
    ASSERT_NE(dispatcher, nullptr);
    const auto queue = dispatcher->queue();
    const auto mainThread = std::this_thread::get_id();

    constexpr int kThreads = 4, kEach = 250;
    std::vector<std::vector<int>> seen(kThreads);
    // This flag and the vectors have no lock. That works because the actions touch them during
    // Step on the main thread, not while the workers enqueue.
    bool allOnMainThread = true;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                queue->Enqueue([&, t, i] {
                    allOnMainThread = allOnMainThread && std::this_thread::get_id() == mainThread;
                    seen[t].push_back(i);
                });
        });
    // Joining first puts all 4 * 250 actions in the queue before the frame, so a single Step must
    // run the lot.
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(seen[0].empty()) << "nothing runs before the frame";

    device.Step();
    EXPECT_TRUE(allOnMainThread);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
        // How the threads interleave is left open; what must hold is that one thread's numbers
        // come out as 0, 1, 2 and so on.
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

TEST(MainThreadDispatcher, WorkQueuedByAnActionRunsOnTheFollowingFrame) {
    testing::GameTestDevice device;
    device.Boot();
    auto queue = engine::SingleInstance<MainThreadDispatcher>::Get(device.app)->queue();
    int runs = 0;
    // The inner action joins the queue while the outer one is running. If a frame kept going until
    // the queue was empty, runs would already be 2 after the first step, and an action that
    // requeues itself would never let the frame end.
    queue->Enqueue([&] {
        ++runs;
        queue->Enqueue([&] { ++runs; });
    });
    device.Step();
    EXPECT_EQ(runs, 1);
    device.Step();
    EXPECT_EQ(runs, 2);
}

TEST(MainThreadDispatcher, WorkHandedOverAfterTheDispatcherIsGoneIsNotDone) {
    // Declared outside the block so that the queue outlives the device, as it would in a thread
    // still holding it.
    std::shared_ptr<DispatchQueue> queue;
    int runs = 0;
    {
        testing::GameTestDevice device;
        device.Boot();
        queue = engine::SingleInstance<MainThreadDispatcher>::Get(device.app)->queue();
        // No step follows, so this action is still waiting when the device goes away and must be
        // dropped with it.
        queue->Enqueue([&] { ++runs; });
    }
    queue->Enqueue([&] { ++runs; });
    EXPECT_TRUE(queue->TakeAll().empty());
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace varn
