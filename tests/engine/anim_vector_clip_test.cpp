// Vector animations: the clip file is read strictly, and the player steps through a sequence at
// the clip's frame rate, looping or holding, rewinding and jumping to the end.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/anim/VectorClip.h"
#include "engine/core/LayoutError.h"
#include "engine/ui/VectorAnimationPlayer.h"
#include "tests/engine/EngineTestSupport.h"

namespace engine::testing {
namespace {

// Feeds JSON text to VectorClip::Read, checking the clip it builds and the LayoutError it throws
// for malformed text, then drives a VectorAnimationPlayer on a TestDevice. The player test fills
// its clip by hand, so it does not depend on the reader. Time reaches the player through
// device.Step(), while SetClip, Rewind, JumpToEnd and SetSequence show in frame() at once, with no
// step between.
constexpr const char* kSquare =
    R"({"shapes": [{"color": "#FF0000", "points": [[0, 0], [1, 0], [1, 1], [0, 1]]}]})";

TEST(VectorClipRead, AGoodClipReadsAndABrokenOneNamesThePlace) {
    // Three frames, the last with no shapes: an empty list is a valid frame, and the sequence [1,
    // 2] ends exactly on the last index.
    const std::string frames = std::string("[") + kSquare + ", " + kSquare + R"(, {"shapes": []}])";
    const VectorClip clip = VectorClip::Read(
        nlohmann::json::parse(R"({"frameRate": 12, "sequences": {"Flash": [1, 2]}, "frames": )" + frames +
                              "}"),
        "animations/a.json");
    EXPECT_DOUBLE_EQ(clip.frameRate, 12);
    ASSERT_EQ(clip.frames.size(), 3u);
    ASSERT_EQ(clip.frames[0].size(), 1u);
    EXPECT_EQ(clip.frames[0][0].points.size(), 4u);
    EXPECT_EQ(clip.frames[0][0].color, *Color::FromHex("#FF0000"));
    EXPECT_TRUE(clip.frames[2].empty());
    EXPECT_EQ(clip.sequences.at("Flash"), (std::pair{1, 2}));

    // Each case breaks one rule, and mentions is the piece of the message that must point at it.
    // With a single frame, [0, 1] runs past the last index 0 and [1, 0] is also refused.
    const struct {
        std::string json;
        std::string mentions;
    } broken[] = {
        {R"({"frames": []})", "frames"},
        {R"({"frameRate": 0, "frames": [{"shapes": []}]})", "frameRate"},
        {R"({"frames": [{"shapes": [{"points": [[0, 0], [1, 1]]}]}]})",
         "frames[0]: shapes[0]: field 'points'"},
        {R"({"frames": [{"shapes": [{"points": [[0, 0], [1, "x"], [1, 1]]}]}]})", "points[1]"},
        {R"({"frames": [{"shapes": [{"colour": "#FFFFFF", "points": [[0, 0], [1, 0], [1, 1]]}]}]})",
         "colour"},
        {R"({"frames": [{"shapes": []}], "sequences": {"Flash": [0, 1]}})", "sequences: Flash"},
        {R"({"frames": [{"shapes": []}], "sequences": {"Flash": [1, 0]}})", "sequences: Flash"},
        {R"({"frames": [{"shapes": []}], "loops": true})", "loops"},
    };
    for (const auto& c : broken) {
        try {
            VectorClip::Read(nlohmann::json::parse(c.json), "animations/a.json");
            // Reached only when Read accepts the text. The failure is non-fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "read " << c.json;
        } catch (const LayoutError& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find("animations/a.json"), std::string::npos) << what;
            EXPECT_NE(what.find(c.mentions), std::string::npos) << c.json << " -> " << what;
        }
    }
}

TEST(VectorAnimationPlayer, StepsThroughItsSequenceLoopingOrHolding) {
    auto clip = std::make_shared<VectorClip>();
    // At 10 frames a second each frame lasts 0.1 s, so the sequence 2 to 4, both ends included,
    // takes 0.3 s.
    clip->frameRate = 10;
    clip->frames.resize(6);
    clip->sequences.emplace("Flash", std::pair{2, 4});

    TestDevice device;
    device.WriteLayout("Anim", R"({"nodes": [{"name": "Flash", "components": [
        {"type": "VectorAnimationPlayer", "sequence": "Flash"}]}]})");
    Scene& scene = device.Load("Anim");
    auto& player = Comp<VectorAnimationPlayer>(*scene.Find("Flash"));
    EXPECT_EQ(player.frame(), -1) << "no clip yet";
    EXPECT_EQ(player.currentShapes(), nullptr);

    player.SetClip(clip);
    EXPECT_EQ(player.frame(), 2) << "a new clip starts its sequence";
    auto runFrames = [&](int frames) {
        for (int i = 0; i < frames; ++i) device.Step();
    };
    // 0.15 s is 1.5 frames in, which shows index 1 of the sequence, frame 3. The checks fall
    // mid-frame so that rounding in the summed steps cannot tip them. At 0.35 s index 3 wraps to
    // 0, frame 2.
    runFrames(9);  // 0.15 s
    EXPECT_EQ(player.frame(), 3);
    runFrames(6);  // 0.25 s
    EXPECT_EQ(player.frame(), 4);
    runFrames(6);  // 0.35 s: round again
    EXPECT_EQ(player.frame(), 2);

    player.SetLoop(false);
    player.Rewind();
    runFrames(30);
    EXPECT_EQ(player.frame(), 4) << "a single run holds its last frame";
    player.Rewind();
    EXPECT_EQ(player.frame(), 2);
    player.JumpToEnd();
    EXPECT_EQ(player.frame(), 4);

    // Stopping freezes the advance of time only: Rewind still moves the player from frame 4 to 2.
    player.SetPlaying(false);
    player.Rewind();
    runFrames(30);
    EXPECT_EQ(player.frame(), 2) << "stopped";

    player.SetPlaying(true);
    // The range becomes 0 to 5, and 0.55 s is 5.5 frames in, so the last of the six frames shows.
    player.SetSequence("Nowhere");
    EXPECT_EQ(player.frame(), 0) << "an unknown sequence plays the whole clip";
    runFrames(33);  // 0.55 s
    EXPECT_EQ(player.frame(), 5);
}

}  // namespace
}  // namespace engine::testing
