/*
 * Plays background music on one audio source and effects on another, both created when an instance
 * wins the claim in Awake. Calls that name an effect go through the clip cache to the overloads
 * taking a clip, and those check the stored switch before touching the source. Repeated and
 * delayed effects run as routines that end in the same PlayOneShot. The mute operations keep three
 * things in step: the stored preference, the source's mute flag and the toggle event.
 */
#include "src/match/SoundManager.h"

#include <string>

#include "engine/app/App.h"
#include "engine/app/SingleInstance.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Log.h"
#include "engine/platform/Resources.h"
#include "src/player/Currency.h"
#include "src/player/GameData.h"
#include "src/player/PlayerPreference.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(SoundManager);

namespace {

// Both events are reached through the current App and not through a manager, so listeners can
// subscribe without an instance.
struct SoundEvents {
    SoundManager::OnToggle onMusicToggle;
    SoundManager::OnToggle onFXToggle;
};

std::shared_ptr<engine::AudioClip> LoadAsset(engine::App& app, const std::string& name,
                                             const std::vector<std::string_view>& extensions) {
    // A name that resolves to no path gives nullptr, and the callers log the warning. Music passes
    // no extensions, while effects offer .ogg and .wav.
    auto path = app.resources().Path(name, extensions);
    if (!path) return nullptr;
    return app.audio().LoadClip(path.value());
}

}  // namespace

SoundManager* SoundManager::instance() {
    return engine::SingleInstance<SoundManager>::Get();
}

SoundManager::OnToggle& SoundManager::onMusicToggleEvent() {
    return engine::App::Current().Slot<SoundEvents>().onMusicToggle;
}

SoundManager::OnToggle& SoundManager::onFXToggleEvent() {
    return engine::App::Current().Slot<SoundEvents>().onFXToggle;
}

void SoundManager::Deserialize(engine::Fields& fields) {
    _musicVolume = fields.Get<float>("musicVolume", _musicVolume);
    _sfxVolume = fields.Get<float>("sfxVolume", _sfxVolume);
    _loopMusic = fields.Get<bool>("loopMusic", _loopMusic);
}

void SoundManager::Awake() {
    // A copy that loses the claim leaves before it has sources or a subscription. Its _isInstance
    // stays false, which turns Start and OnDestroy into no-ops, and its null sources make the play
    // methods return early.
    if (!engine::SingleInstance<SoundManager>::Claim(*this)) return;
    _isInstance = true;
    engine::Audio& audio = app()->audio();
    _musicSource = audio.CreateSource();
    _sfxSource = audio.CreateSource();
    _musicSource->SetVolume(_musicVolume);
    _musicSource->SetIgnoreListenerVolume(true);
    _musicSource->SetLoop(_loopMusic);
    _musicSource->SetMute(!PlayerPreference::isMusicEnabled());
    _sfxSource->SetVolume(_sfxVolume);
    _sfxSource->SetMute(!PlayerPreference::isSFXEnabled());
    // The models play nothing themselves: their sounds are cues that this manager listens to.
    _coinBalanceSet =
        Currency::onCoinBalanceSetEvent().Subscribe([this] { PlayOneShot(AudioClips::CoinJingle, 1.0f); });
}

void SoundManager::Start() {
    if (!_isInstance) return;
    if (PlayerPreference::isMusicEnabled()) PlayBGMusic();
}

void SoundManager::OnDestroy() {
    if (!_isInstance) return;
    // The subscription's callback captures this, so it is dropped before the sources stop and the
    // claim is released.
    _coinBalanceSet.Reset();
    if (_musicSource) _musicSource->Stop();
    if (_sfxSource) _sfxSource->Stop();
    engine::SingleInstance<SoundManager>::Release(*this);
}

void SoundManager::PlayBGMusic() {
    if (!_musicSource) return;
    // The clip is loaded once and then kept. A failed load leaves _musicClip null, so the next
    // call tries again, unlike effects, whose misses are cached.
    if (!_musicClip) {
        const std::string& file = GameSkinData::gameSkin().currentGameData().backgroundMusicClip;
        if (file.empty()) return;
        _musicClip = LoadAsset(*app(), file, {});
        if (!_musicClip) {
            engine::Log::Warning("sound: no background music at " + file);
            return;
        }
    }
    _musicSource->SetClip(_musicClip);
    // With music switched off, the clip is still attached to the source but not started.
    if (PlayerPreference::isMusicEnabled()) _musicSource->Play();
}

void SoundManager::PauseBGMusic() {
    if (_musicSource) _musicSource->Pause();
}

void SoundManager::ResumeBGMusic() {
    if (!_musicSource || !PlayerPreference::isMusicEnabled()) return;
    // A paused source continues from its place, a stopped one starts through PlayBGMusic, and one
    // already playing is left alone.
    if (_musicSource->isPaused())
        _musicSource->UnPause();
    else if (!_musicSource->isPlaying())
        PlayBGMusic();
}

std::shared_ptr<engine::AudioClip> SoundManager::LoadAudioClipWithName(AudioClips clipName) {
    const auto index = static_cast<std::size_t>(clipName);
    // Guards the fixed-size cache: an enum value of 11 or more would index past its end.
    if (index >= _audioClipsMap.size()) return nullptr;
    auto& entry = _audioClipsMap[index];
    // This tests the optional, not the pointer inside it. A disengaged entry was never looked up,
    // while an engaged null was looked up and found missing, so neither the search nor the warning
    // repeats.
    if (!entry) {
        const std::string name = "sounds/FX/" + std::string(EnumName(clipName));
        entry = LoadAsset(*app(), name, {".ogg", ".wav"});
        if (!*entry) engine::Log::Warning("sound: no sound file for " + name);
    }
    return *entry;
}

bool SoundManager::CanPlayEffects() const {
    return _sfxSource && PlayerPreference::isSFXEnabled();
}

void SoundManager::PlaySound(AudioClips clipName, float volume) {
    // Checked before the clip is looked up, so no file is loaded while effects are off. The
    // overload taking a clip checks again because it can be called directly.
    if (!CanPlayEffects()) return;
    PlaySound(LoadAudioClipWithName(clipName), volume);
}

void SoundManager::PlaySound(const std::shared_ptr<engine::AudioClip>& clip, float volume) {
    if (!clip || !CanPlayEffects()) return;
    _sfxSource->SetVolume(volume);
    _sfxSource->SetIgnoreListenerVolume(true);
    _sfxSource->SetClip(clip);
    _sfxSource->SetLoop(false);
    _sfxSource->Play();
}

void SoundManager::PlayOneShot(AudioClips clipName, float volume) {
    if (!CanPlayEffects()) return;
    PlayOneShot(LoadAudioClipWithName(clipName), volume);
}

void SoundManager::PlayOneShot(const std::shared_ptr<engine::AudioClip>& clip, float volume) {
    if (!clip || !CanPlayEffects()) return;
    _sfxSource->SetIgnoreListenerVolume(true);
    _sfxSource->PlayOneShot(clip, volume);
}

void SoundManager::PlayOneShot(AudioClips clipName, int repeatCount, float volume) {
    // The effects switch is not tested here, because each play in the routine tests it at its own
    // moment.
    if (repeatCount <= 0 || !_sfxSource) return;
    StartRoutine(RepeatOneShot(clipName, repeatCount, volume));
}

void SoundManager::PlayDelayedOneShot(AudioClips clipName, float delay, float volume) {
    if (!_sfxSource) return;
    StartRoutine(DelayedOneShot(clipName, delay, volume));
}

engine::Routine SoundManager::RepeatOneShot(AudioClips clipName, int repeatCount, float volume) {
    for (int i = 0; i < repeatCount; ++i) {
        // Waiting before every play but the first leaves no idle wait at the end: a count of 3
        // plays at about 0, 0.2 and 0.4 seconds after the first. Switching effects off midway
        // silences the remaining plays.
        if (i > 0) co_await engine::WaitSeconds(kOneShotRepeatInterval);
        PlayOneShot(clipName, volume);
    }
}

engine::Routine SoundManager::DelayedOneShot(AudioClips clipName, float delay, float volume) {
    // The switch counts when the wait ends: an effect requested while muted is heard if effects
    // are back on by then.
    co_await engine::WaitSeconds(delay);
    PlayOneShot(clipName, volume);
}

void SoundManager::ToggleMusic() {
    if (PlayerPreference::isMusicEnabled())
        MuteMusic();
    else
        UnMuteMusic();
}

void SoundManager::MuteMusic() {
    PlayerPreference::SetIsMusicEnabled(false);
    if (_musicSource) _musicSource->SetMute(true);
    onMusicToggleEvent().Raise(true);
}

void SoundManager::UnMuteMusic() {
    // The preference has to be stored first, since PlayBGMusic below reads it and would otherwise
    // attach the clip without playing it.
    PlayerPreference::SetIsMusicEnabled(true);
    if (_musicSource) {
        _musicSource->SetMute(false);
        // A paused player keeps its place: unmuting does not restart it.
        if (!_musicSource->isPlaying() && !_musicSource->isPaused()) PlayBGMusic();
    }
    onMusicToggleEvent().Raise(false);
}

void SoundManager::ToggleFX() {
    if (PlayerPreference::isSFXEnabled())
        MuteSFX();
    else
        UnMuteSFX();
}

void SoundManager::MuteSFX() {
    if (_sfxSource) _sfxSource->SetMute(true);
    PlayerPreference::SetIsSFXEnabled(false);
    onFXToggleEvent().Raise(true);
}

void SoundManager::UnMuteSFX() {
    if (_sfxSource) _sfxSource->SetMute(false);
    PlayerPreference::SetIsSFXEnabled(true);
    onFXToggleEvent().Raise(false);
}

void SoundManager::StopAllSFX() {
    // Stops only what the source is playing now. Routines still waiting in RepeatOneShot or
    // DelayedOneShot go on and play when their wait ends.
    if (_sfxSource) _sfxSource->Stop();
}

}  // namespace varn
