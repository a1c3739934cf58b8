// The sound manager: the stored switches decide what plays, the cache of sounds, repeats and
// delays on the game clock, the single instance, and the music's pause and unmute rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/SilentAudio.h"
#include "src/match/SoundManager.h"
#include "src/player/PlayerPreference.h"
#include "tests/src/ui/framework/UITestDevice.h"

namespace varn {
namespace {

using engine::SilentPlay;

constexpr const char* kSoundScene = R"({"nodes": [
  {"name": "SoundManager", "components": [{"type": "SoundManager", "musicVolume": 0.4, "sfxVolume": 1.0}]}
]})";

// What was heard is judged from the silent audio's log of plays, where the clip name "theme"
// separates music from effects. A test prepares preferences and assets first and calls Boot after
// that, because the manager acts on them as it starts.
class SoundManagerTest : public ::testing::Test {
  protected:
    // Runs before each test body, so both switches are on unless the test changes one ahead of
    // Boot.
    void SetUp() override {
        PlayerPreference::SetIsMusicEnabled(true);
        PlayerPreference::SetIsSFXEnabled(true);
    }
    // The single step lets Start run, so the music decision is already made on return. The null
    // check is an EXPECT because gtest's ASSERT macros only work in functions returning void.
    SoundManager& Boot() {
        device.LoadInline("Sound", kSoundScene);
        device.Step();  // Start
        SoundManager* manager = SoundManager::instance();
        EXPECT_NE(manager, nullptr);
        return *manager;
    }
    // Returns copies in playing order, so a result stays valid when more sounds are logged or the
    // log is cleared.
    std::vector<SilentPlay> Effects() const {
        std::vector<SilentPlay> out;
        for (const auto& play : device.audio().plays())
            if (play.clip != "theme") out.push_back(play);
        return out;
    }
    // Counts starts in the log, not whether music sounds now. That is how the pause tests tell a
    // resume (count unchanged) from a restart (count one higher).
    int MusicStarts() const {
        int n = 0;
        for (const auto& play : device.audio().plays()) n += play.clip == "theme";
        return n;
    }

    mutable testing::UITestDevice device;
};

TEST_F(SoundManagerTest, MusicStartsWithTheStoredSwitchAndLoopsOnItsOwnVolume) {
    SoundManager& sound = Boot();
    ASSERT_EQ(MusicStarts(), 1);
    // The front entry is the music because no effect has been asked for yet.
    const SilentPlay& music = device.audio().plays().front();
    EXPECT_TRUE(music.loop);
    EXPECT_FLOAT_EQ(music.volume, 0.4f);
    EXPECT_TRUE(sound.musicSource()->ignoreListenerVolume());
    EXPECT_TRUE(sound.musicSource()->isPlaying());
}

TEST_F(SoundManagerTest, NoMusicAtStartWhenTheStoredSwitchIsOff) {
    // Has to come before Boot: it overrides the value from SetUp, and Start decides on the music
    // during Boot's step.
    PlayerPreference::SetIsMusicEnabled(false);
    Boot();
    EXPECT_EQ(MusicStarts(), 0);
}

TEST_F(SoundManagerTest, WithEffectsOffNoOperationPlaysAnEffectButMusicGoesOn) {
    SoundManager& sound = Boot();
    sound.MuteSFX();
    EXPECT_FALSE(PlayerPreference::isSFXEnabled());
    sound.PlaySound(AudioClips::Tap, 1);
    sound.PlayOneShot(AudioClips::Tap, 1);
    // With three arguments the middle one is the repeat count, here 3, and the last is the volume.
    sound.PlayOneShot(AudioClips::Tap, 3, 1);
    sound.PlayDelayedOneShot(AudioClips::Tap, 0.1f, 1);
    // One second outlasts the 0.1 s delay and the repeats that would fall at 0.2 and 0.4 s, so an
    // effect that slipped past the switch late would still be logged.
    device.Run(1.0);
    EXPECT_TRUE(Effects().empty());
    EXPECT_TRUE(sound.musicSource()->isPlaying());
    EXPECT_FALSE(sound.musicSource()->mute());
}

TEST_F(SoundManagerTest, OneShotsOverlapWhilePlaySoundReplacesTheEffectsPlayersSound) {
    SoundManager& sound = Boot();
    sound.PlayOneShot(AudioClips::Win, 1);
    sound.PlayOneShot(AudioClips::Tap, 0.5f);
    // Both one-shots are in the log although no frame ran between them, so the second did not
    // displace the first.
    auto effects = Effects();
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0].kind, SilentPlay::Kind::OneShot);
    EXPECT_EQ(effects[1].clip, "Tap");
    EXPECT_FLOAT_EQ(effects[1].volume, 0.5f);
    EXPECT_EQ(sound.sfxSource()->clip(), nullptr) << "a one-off leaves the player's own sound alone";

    // The second call follows at once, and the effects source must end up with the second clip and
    // its volume, 0.9 instead of 0.7.
    sound.PlaySound(AudioClips::Slide, 0.7f);
    sound.PlaySound(AudioClips::ButtonTap, 0.9f);
    ASSERT_NE(sound.sfxSource()->clip(), nullptr);
    EXPECT_EQ(sound.sfxSource()->clip()->name(), "ButtonTap");
    EXPECT_FLOAT_EQ(sound.sfxSource()->volume(), 0.9f);
    EXPECT_EQ(Effects().back().kind, SilentPlay::Kind::Play);
}

TEST_F(SoundManagerTest, RepeatsAndDelaysRunOnTheGameClock) {
    struct Case {
        const char* what;
        int repeat;
        // Also selects the call under test: -1 takes the repeat overload with `repeat`, while 0.5
        // takes the delayed call and leaves `repeat` unused.
        double delay;  // < 0: a repeat
        std::vector<double> expectedTimes;
    };
    const std::vector<Case> cases = {
        {"three repeats", 3, -1, {0.0, 0.2, 0.4}}, {"one repeat", 1, -1, {0.0}}, {"no repeat", 0, -1, {}},
        {"negative repeat", -2, -1, {}},           {"delay", 0, 0.5, {0.5}},
    };
    SoundManager& sound = Boot();
    for (const Case& c : cases) {
        // Empties the log so that only this case's plays are counted; the clock is not reset,
        // hence times are compared relative to `start`.
        device.audio().ClearPlays();
        const double start = device.app.time().time();
        if (c.delay < 0)
            sound.PlayOneShot(AudioClips::CoinTick, c.repeat, 1);
        else
            sound.PlayDelayedOneShot(AudioClips::CoinTick, static_cast<float>(c.delay), 1);
        // Longer than the latest expected play at 0.5 s, so surplus repeats would show up and
        // nothing spills over into the next case.
        device.Run(1.0);
        auto effects = Effects();
        // Must stop the test on a mismatch, since the loop below indexes expectedTimes by the
        // number of effects found.
        ASSERT_EQ(effects.size(), c.expectedTimes.size()) << c.what;
        // A play can only happen on a frame, so it may be off by one frame at 60 per second, about
        // 0.017 s; 1e-6 absorbs rounding.
        for (std::size_t i = 0; i < effects.size(); ++i)
            EXPECT_NEAR(effects[i].time - start, c.expectedTimes[i], 1.0 / 60 + 1e-6) << c.what << " #" << i;
    }
}

TEST(SoundResources, AnEffectIsTheResourceFxSlashItsName) {
    EXPECT_EQ(SoundManager::SoundResourceName(AudioClips::Tap), "FX/Tap");
    EXPECT_EQ(SoundManager::SoundResourceName(AudioClips::ButtonTap), "FX/ButtonTap");
    EXPECT_EQ(SoundManager::SoundResourceName(AudioClips::CoinSlide), "FX/CoinSlide");
}

TEST_F(SoundManagerTest, MissingSoundIsLookedUpOnceAndPlaysNothing) {
    // Removed before Boot, so the manager never has a chance to load and keep this clip.
    device.RemoveAsset("sounds/FX/CoinSlide.ogg");
    SoundManager& sound = Boot();
    EXPECT_EQ(sound.LoadAudioClipWithName(AudioClips::CoinSlide), nullptr);
    sound.PlayOneShot(AudioClips::CoinSlide, 1);
    EXPECT_TRUE(Effects().empty());

    // Taken after CoinSlide has already failed. Of the next three calls only the first Tap may
    // load: the second comes from the cache, and the known miss adds nothing, giving loads + 1.
    const int loads = device.audio().loadCount();
    sound.PlayOneShot(AudioClips::Tap, 1);
    sound.PlayOneShot(AudioClips::Tap, 1);
    sound.PlayOneShot(AudioClips::CoinSlide, 1);
    EXPECT_EQ(device.audio().loadCount(), loads + 1) << "Tap loaded once, CoinSlide not again";
}

TEST_F(SoundManagerTest, EveryEffectHasItsSoundFile) {
    SoundManager& sound = Boot();
    // Walks the enum's name table, so an entry added there is checked without touching this test.
    // Comparing names as well catches an effect that resolves to another one's file.
    for (const auto& [clip, name] : EnumNames<AudioClips>::names) {
        auto loaded = sound.LoadAudioClipWithName(clip);
        ASSERT_NE(loaded, nullptr) << name;
        EXPECT_EQ(loaded->name(), name);
    }
}

TEST_F(SoundManagerTest, SwitchesAreStoredAndAnnounced) {
    SoundManager& sound = Boot();
    // Both events write to one list, which checks their order across music and effects too. The
    // flag they carry means muted, the opposite of the stored "enabled" switch.
    std::vector<std::string> heard;
    auto music = SoundManager::onMusicToggleEvent().Subscribe(
        [&](bool muted) { heard.push_back(muted ? "music muted" : "music on"); });
    auto fx = SoundManager::onFXToggleEvent().Subscribe(
        [&](bool muted) { heard.push_back(muted ? "fx muted" : "fx on"); });

    sound.ToggleMusic();
    EXPECT_FALSE(PlayerPreference::isMusicEnabled());
    EXPECT_TRUE(sound.musicSource()->mute());
    sound.ToggleFX();
    EXPECT_FALSE(PlayerPreference::isSFXEnabled());
    EXPECT_TRUE(sound.sfxSource()->mute());
    // Undone in reverse order, so the expected list ends with "fx on" before "music on".
    sound.ToggleFX();
    sound.ToggleMusic();
    EXPECT_TRUE(PlayerPreference::isMusicEnabled());
    EXPECT_TRUE(PlayerPreference::isSFXEnabled());
    EXPECT_EQ(heard, (std::vector<std::string>{"music muted", "fx muted", "fx on", "music on"}));
}

TEST_F(SoundManagerTest, UnmutingStartsStoppedMusicButOnlyUnmutesPausedMusic) {
    // With the switch off at Boot the source has never started, which makes it stopped and not
    // paused; unmuting then has to start it, taking the count from 0 to 1.
    PlayerPreference::SetIsMusicEnabled(false);
    SoundManager& sound = Boot();
    ASSERT_EQ(MusicStarts(), 0);
    sound.UnMuteMusic();
    EXPECT_EQ(MusicStarts(), 1) << "stopped music starts";
    EXPECT_TRUE(sound.musicSource()->isPlaying());

    // Pausing and muting are separate states: unmuting clears only the mute, and it takes
    // ResumeBGMusic to continue. The count stays at 1 throughout.
    sound.PauseBGMusic();
    sound.MuteMusic();
    sound.UnMuteMusic();
    EXPECT_EQ(MusicStarts(), 1) << "paused music is not restarted";
    EXPECT_TRUE(sound.musicSource()->isPaused());
    EXPECT_FALSE(sound.musicSource()->mute());
    sound.ResumeBGMusic();
    EXPECT_TRUE(sound.musicSource()->isPlaying());
    EXPECT_EQ(MusicStarts(), 1);

    // Muting first turns the stored switch off, so the later resume finds music disabled and
    // leaves the source paused.
    sound.MuteMusic();
    sound.PauseBGMusic();
    sound.ResumeBGMusic();
    EXPECT_TRUE(sound.musicSource()->isPaused()) << "resume obeys the stored switch";
}

TEST_F(SoundManagerTest, ASecondCopyRemovesItselfAndTheFirstSurvivesSceneChanges) {
    SoundManager& first = Boot();
    // The same scene under a new name brings a second manager node. It must be gone after the
    // step, while instance() keeps the first one's address.
    device.LoadInline("SoundAgain", kSoundScene);
    device.Step();
    EXPECT_EQ(SoundManager::instance(), &first);
    EXPECT_EQ(device.app.scenes().GetScene("SoundAgain")->Find("SoundManager"), nullptr);

    // This scene holds no manager at all, so the instance found afterwards can only be the first.
    // One music start in total shows that neither the copy nor the scene change began it again.
    device.WriteLayout("Empty", R"({"nodes": []})");
    device.Load("Empty");
    EXPECT_EQ(SoundManager::instance(), &first);
    EXPECT_EQ(MusicStarts(), 1);
}

}  // namespace
}  // namespace varn
