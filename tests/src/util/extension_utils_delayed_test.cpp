// Delayed calls bound to a component: they run after the delay in game time and never after
// their owner is gone; and the image transparency helper.
#include <gtest/gtest.h>

#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/platform/DeviceServices.h"
#include "engine/ui/Image.h"
#include "src/util/ExtensionUtils.h"
#include "tests/src/support/GameTestDevice.h"

namespace varn {
namespace {

// Drives delayed calls by stepping a simulated device by hand, so game time moves in known amounts
// and no test waits for real time. The fixture boots the device and hangs an empty behaviour on a
// node, which serves as the owner that a delayed call is tied to. Helpers are called while the
// device's app is the current one, and the steps that follow then run the action or drop it.
class Owner : public engine::Behaviour {};

struct DelayedFixture : ::testing::Test {
    DelayedFixture() {
        // Boot comes first because the next line takes the first scene from the app, and front()
        // needs a list that is not empty.
        device.Boot();
        node = &device.app.scenes().scenes().front()->root().CreateChild("Owner");
        owner = &node->AddComponent<Owner>();
    }
    testing::GameTestDevice device;
    engine::Node* node = nullptr;
    Owner* owner = nullptr;
};

TEST_F(DelayedFixture, TheActionRunsInTheFirstFrameAfterTheDelay) {
    int runs = 0;
    {
        // The app is current just while the call is booked; the steps below run without this
        // scope.
        engine::ScopedCurrentApp current(device.app);
        ExtensionUtils::InvokeDelayed(
            owner, [&] { ++runs; }, 0.5f);
    }
    // 29 frames make about 0.483 s, short of the delay. Frame 30 lands on 0.5 s, where rounding
    // can fall either way, so the test looks again after frame 31, at about 0.517 s.
    for (int frame = 0; frame < 29; ++frame) device.Step(1.0 / 60);
    EXPECT_EQ(runs, 0);
    device.Step(1.0 / 60);
    device.Step(1.0 / 60);
    EXPECT_EQ(runs, 1);
    for (int frame = 0; frame < 60; ++frame) device.Step(1.0 / 60);
    EXPECT_EQ(runs, 1) << "runs once";
}

TEST_F(DelayedFixture, AnOwnerDestroyedBeforeTheDelayEndsDropsTheCall) {
    int runs = 0;
    {
        engine::ScopedCurrentApp current(device.app);
        ExtensionUtils::InvokeDelayed(
            owner, [&] { ++runs; }, 0.5f);
        // A call without an owner is dropped as well, even with no delay to wait for.
        ExtensionUtils::InvokeDelayed(
            nullptr, [&] { ++runs; }, 0.0f);
    }
    // The owner goes halfway through the delay. The ten steps after that add 2.5 s, well past the
    // time the call was due.
    device.Step(0.25);
    node->Destroy();
    for (int frame = 0; frame < 10; ++frame) device.Step(0.25);
    EXPECT_EQ(runs, 0);
}

TEST_F(DelayedFixture, TransparencyKeepsTheColourAndClipboardReachesTheDevice) {
    engine::ScopedCurrentApp current(device.app);
    auto& image = node->AddComponent<engine::Image>();
    image.SetColor({0.2f, 0.4f, 0.6f, 1.0f});
    ExtensionUtils::SetTransparency(&image, 0.25f);
    EXPECT_FLOAT_EQ(image.color().r, 0.2f);
    EXPECT_FLOAT_EQ(image.color().b, 0.6f);
    EXPECT_FLOAT_EQ(image.color().a, 0.25f);
    // A null image must be accepted quietly; the test passes this line by getting beyond it.
    ExtensionUtils::SetTransparency(nullptr, 0.5f);

    ExtensionUtils::CopyStringToClipboard("4821");
    EXPECT_EQ(device.app.device().clipboard(), "4821");
    EXPECT_EQ(ExtensionUtils::convertToString(LKeys::LOGGINGIN), "LOGGINGIN");
    EXPECT_EQ(ExtensionUtils::convertToString(UIScreens::PauseScreen), "PauseScreen");
}

}  // namespace
}  // namespace varn
