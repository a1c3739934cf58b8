// Audio: the sound output of one App, behind an interface with two players: the SDL2_mixer
// player of the game window (MixerAudio) and a silent player (SilentAudio) that plays nothing
// and records what would have sounded, for tests, bots and machines without a sound card.
//
// A clip is a sound file loaded once and shared; a source is one voice that plays its own clip
// (music, a replaced effect) and can fire overlapping one-off copies of any clip. The listener
// volume scales every source that does not ignore it. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace engine {

class AudioClip {
  public:
    virtual ~AudioClip() = default;
    // The file's stem ("Tap" for .../FX/Tap.ogg): what the silent player records.
    virtual const std::string& name() const = 0;
};

class AudioSource {
  public:
    virtual ~AudioSource() = default;

    virtual void SetClip(std::shared_ptr<AudioClip> clip) = 0;
    virtual const std::shared_ptr<AudioClip>& clip() const = 0;
    virtual void SetVolume(float volume) = 0;
    virtual float volume() const = 0;
    virtual void SetMute(bool mute) = 0;
    virtual bool mute() const = 0;
    virtual void SetLoop(bool loop) = 0;
    virtual bool loop() const = 0;
    virtual void SetIgnoreListenerVolume(bool ignore) = 0;
    virtual bool ignoreListenerVolume() const = 0;

    // Plays the source's clip from the start, replacing what it played.
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void UnPause() = 0;
    // Stops the clip and every one-off copy started from this source.
    virtual void Stop() = 0;
    // Playing and not paused.
    virtual bool isPlaying() const = 0;
    virtual bool isPaused() const = 0;

    // One overlapping copy of `clip` at volume() * volumeScale, leaving the source's clip alone.
    virtual void PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volumeScale) = 0;
};

class Audio {
  public:
    virtual ~Audio() = default;

    // nullptr when the file is missing or cannot be decoded.
    virtual std::shared_ptr<AudioClip> LoadClip(const std::filesystem::path& file) = 0;
    virtual std::unique_ptr<AudioSource> CreateSource() = 0;

    virtual void SetListenerVolume(float volume) = 0;
    virtual float listenerVolume() const = 0;
};

}  // namespace engine
