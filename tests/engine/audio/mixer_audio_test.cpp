// The SDL2_mixer player on SDL's dummy driver (no sound card needed): clips decode from the
// game's own files, sources keep their state, and one-offs overlap without taking the
// source's channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <SDL_mixer.h>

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

TEST_F(MixerAudioTest, ManyOneOffsAtOnceStayWithinThePoolAndNeverCutASourcesOwnClip) {
    auto music = audio->CreateSource();
    music->SetClip(audio->LoadClip(kSounds / "Win.ogg"));
    music->SetLoop(true);
    music->Play();
    auto source = audio->CreateSource();
    auto tick = audio->LoadClip(kSounds / "CoinTick.ogg");
    constexpr int kPool = MixerAudio::kChannels - MixerAudio::kReservedChannels;
    for (int i = 0; i < 3 * MixerAudio::kChannels; ++i) {
        source->PlayOneShot(tick, 1);
        // The pool fills and then the oldest one-off makes way: never more than the pool, plus
        // the looping source on its own reserved channel.
        EXPECT_EQ(Mix_Playing(-1), std::min(i + 1, kPool) + 1) << "after one-off " << i;
        ASSERT_TRUE(music->isPlaying()) << "a one-off took a source's own channel at " << i;
    }
    source->Stop();
    EXPECT_TRUE(music->isPlaying());
}

}  // namespace
}  // namespace engine
