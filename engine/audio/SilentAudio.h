// SilentAudio: the audio player that makes no sound. It keeps every source's state as a real
// player would (clip, volume, mute, loop, paused) and writes each sound that would have been
// heard to `plays()`, stamped with the App's game time, so that tests can assert what played.
// A muted source still records its plays with `muted` set: a real player would start the
// sound silently. Clips "load" when their file exists and is a regular file; sounds never end
// by themselves (a playing source stays playing until it is stopped).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/Audio.h"

namespace engine {

class Time;

struct SilentPlay {
    enum class Kind { Play, OneShot };
    Kind kind = Kind::Play;
    std::string clip;
    // The source's volume times the one-off's scale, before the listener volume.
    float volume = 1;
    bool muted = false;
    bool loop = false;
    double time = 0;
    int source = 0;  // the source's number, in order of creation from 1
};

class SilentAudio final : public Audio {
  public:
    // `time` (may be null) stamps the records.
    explicit SilentAudio(const Time* time = nullptr);
    ~SilentAudio() override;

    std::shared_ptr<AudioClip> LoadClip(const std::filesystem::path& file) override;
    std::unique_ptr<AudioSource> CreateSource() override;
    void SetListenerVolume(float volume) override { _listenerVolume = volume; }
    float listenerVolume() const override { return _listenerVolume; }

    const std::vector<SilentPlay>& plays() const { return _state->plays; }
    void ClearPlays() { _state->plays.clear(); }
    // How many files LoadClip was asked for (a cache in front of it shows as fewer loads).
    int loadCount() const { return _state->loads; }

    struct State {
        const Time* time = nullptr;
        std::vector<SilentPlay> plays;
        int loads = 0;
        int nextSource = 1;
    };

  private:
    std::shared_ptr<State> _state;
    float _listenerVolume = 1;
};

}  // namespace engine
