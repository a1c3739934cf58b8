// SoundManager: the one player of the app's background music and sound effects. One per App
// for the whole run: the first copy becomes instance() and moves to the persistent scene; a
// later copy destroys itself. Effects are named by AudioClips and loaded on first use from the
// assets' sounds/FX/<name> (.ogg or .wav), cached, a missing file cached as missing so it is
// looked up once. The music is the skin's backgroundMusicClip.
//
// The stored switches (PlayerPreference isMusicEnabled / isSFXEnabled) are obeyed by every
// operation and changed by the Mute/UnMute/Toggle operations, which also raise
// onMusicToggleEvent / onFXToggleEvent (true: just muted). The instance is also the listener of
// the models' sound cues: every coin balance set (Currency::onCoinBalanceSetEvent) plays
// CoinJingle at full volume. Sound goes to the App's audio
// player (engine/audio), so tests read what played from the silent player. Main thread only.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "engine/audio/Audio.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "src/match/AudioClips.h"

namespace varn {

class SoundManager : public engine::Behaviour {
  public:
    // Argument: true when the sound was just muted, false when unmuted.
    using OnToggle = engine::Event<bool>;
    static constexpr double kOneShotRepeatInterval = 0.2;

    static SoundManager* instance();
    static OnToggle& onMusicToggleEvent();
    static OnToggle& onFXToggleEvent();

    void PlayBGMusic();
    void PauseBGMusic();
    void ResumeBGMusic();

    // On the effects player, replacing what it plays.
    void PlaySound(AudioClips clipName, float volume);
    void PlaySound(const std::shared_ptr<engine::AudioClip>& clip, float volume);
    // Overlapping one-off effects.
    void PlayOneShot(AudioClips clipName, float volume);
    void PlayOneShot(const std::shared_ptr<engine::AudioClip>& clip, float volume);
    // repeatCount plays in all, kOneShotRepeatInterval apart; nothing when repeatCount <= 0.
    void PlayOneShot(AudioClips clipName, int repeatCount, float volume);
    void PlayDelayedOneShot(AudioClips clipName, float delay, float volume);

    // The cached sound, or nullptr when the effect has no sound file.
    std::shared_ptr<engine::AudioClip> LoadAudioClipWithName(AudioClips clipName);
    // A sound effect's resource name, "FX/" and the effect's name (FX/Tap); sound resources
    // live under kSoundResources of the assets.
    static std::string SoundResourceName(AudioClips clipName);
    static constexpr const char* kSoundResources = "sounds/";

    void ToggleMusic();
    void MuteMusic();
    void UnMuteMusic();
    void ToggleFX();
    void MuteSFX();
    void UnMuteSFX();
    void StopAllSFX();

    engine::AudioSource* musicSource() const { return _musicSource.get(); }
    engine::AudioSource* sfxSource() const { return _sfxSource.get(); }
    float musicVolume() const { return _musicVolume; }
    float sfxVolume() const { return _sfxVolume; }

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

  private:
    bool CanPlayEffects() const;
    engine::Routine RepeatOneShot(AudioClips clipName, int repeatCount, float volume);
    engine::Routine DelayedOneShot(AudioClips clipName, float delay, float volume);

    std::unique_ptr<engine::AudioSource> _musicSource;
    std::unique_ptr<engine::AudioSource> _sfxSource;
    float _musicVolume = 0.5f;
    float _sfxVolume = 1.0f;
    bool _loopMusic = true;
    // Indexed by the AudioClips value; an engaged empty pointer is a sound found missing.
    std::array<std::optional<std::shared_ptr<engine::AudioClip>>, 11> _audioClipsMap;
    std::shared_ptr<engine::AudioClip> _musicClip;
    bool _isInstance = false;
    engine::Subscription _coinBalanceSet;
};

}  // namespace varn
