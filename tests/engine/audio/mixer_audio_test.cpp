// The SDL2_mixer player on SDL's dummy driver (no sound card needed): clips decode from the
// game's own files, sources keep their state, and one-offs overlap without taking the
// source's channel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/audio/MixerAudio.h"

namespace engine {
namespace {

const std::filesystem::path kSounds = std::filesystem::path(VARN_SOURCE_DIR) / "assets" / "sounds" / "FX";

class MixerAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        std::string error;
        audio = MixerAudio::Open(&error);
        ASSERT_NE(audio, nullptr) << error;
    }
    std::unique_ptr<MixerAudio> audio;
};

TEST_F(MixerAudioTest, LoadsTheGamesSoundsAndRefusesWhatIsNotASound) {
    auto tap = audio->LoadClip(kSounds / "Tap.ogg");
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(tap->name(), "Tap");
    EXPECT_EQ(audio->LoadClip(kSounds / "NoSuchSound.ogg"), nullptr);
    EXPECT_EQ(audio->LoadClip(std::filesystem::path(VARN_SOURCE_DIR) / "CMakeLists.txt"), nullptr);
}

TEST_F(MixerAudioTest, SourcePlaysPausesAndStops) {
    auto source = audio->CreateSource();
    source->SetClip(audio->LoadClip(kSounds / "Win.ogg"));
    source->SetLoop(true);
    source->Play();
    EXPECT_TRUE(source->isPlaying());
    source->Pause();
    EXPECT_TRUE(source->isPaused());
    EXPECT_FALSE(source->isPlaying());
    source->UnPause();
    EXPECT_TRUE(source->isPlaying());
    source->PlayOneShot(audio->LoadClip(kSounds / "Tap.ogg"), 0.5f);
    EXPECT_TRUE(source->isPlaying()) << "a one-off does not take the source's own channel";
    source->Stop();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_FALSE(source->isPaused());
}

TEST_F(MixerAudioTest, ManyOneOffsAtOnceNeverFail) {
    auto source = audio->CreateSource();
    auto tick = audio->LoadClip(kSounds / "CoinTick.ogg");
    for (int i = 0; i < 3 * MixerAudio::kChannels; ++i) source->PlayOneShot(tick, 1);
    source->Stop();
    SUCCEED();
}

}  // namespace
}  // namespace engine
