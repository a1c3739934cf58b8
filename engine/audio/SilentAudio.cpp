/*
 * Stands in for a real player by keeping flags and appending a record for each sound started. The
 * player and its sources share one State, which holds the records, the load count, the clock and
 * the next source number, so a source can still record after the player is gone. Play() and
 * PlayOneShot() both go through Record(), which reads the source's settings at that moment; later
 * changes do not alter a record.
 */
#include "engine/audio/SilentAudio.h"

#include <system_error>

#include "engine/core/Time.h"

namespace engine {

namespace {

class SilentClip final : public AudioClip {
  public:
    explicit SilentClip(std::string name) : _name(std::move(name)) {}
    const std::string& name() const override { return _name; }

  private:
    std::string _name;
};

class SilentSource final : public AudioSource {
  public:
    // _number is drawn through the _state member, so _state must stay declared before it.
    explicit SilentSource(std::shared_ptr<SilentAudio::State> state)
        : _state(std::move(state)), _number(_state->nextSource++) {}

    void SetClip(std::shared_ptr<AudioClip> clip) override { _clip = std::move(clip); }
    const std::shared_ptr<AudioClip>& clip() const override { return _clip; }
    void SetVolume(float volume) override { _volume = volume; }
    float volume() const override { return _volume; }
    void SetMute(bool mute) override { _mute = mute; }
    bool mute() const override { return _mute; }
    void SetLoop(bool loop) override { _loop = loop; }
    bool loop() const override { return _loop; }
    void SetIgnoreListenerVolume(bool ignore) override { _ignoreListener = ignore; }
    bool ignoreListenerVolume() const override { return _ignoreListener; }

    // Without a clip nothing is recorded. Calling it again while playing adds another record, and
    // it also ends a pause.
    void Play() override {
        if (!_clip) return;
        _playing = true;
        _paused = false;
        Record(SilentPlay::Kind::Play, _clip->name(), _volume);
    }
    void Pause() override {
        // Pausing a stopped source is ignored, so the paused flag is set only while _playing is.
        if (_playing) _paused = true;
    }
    void UnPause() override { _paused = false; }
    void Stop() override {
        _playing = false;
        _paused = false;
    }
    bool isPlaying() const override { return _playing && !_paused; }
    bool isPaused() const override { return _playing && _paused; }

    void PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volumeScale) override {
        if (!clip) return;
        // Leaves _playing alone, so a one-off does not make isPlaying() true. Source volume 0.5
        // with scale 0.5 is recorded as 0.25.
        Record(SilentPlay::Kind::OneShot, clip->name(), _volume * volumeScale);
    }

  private:
    void Record(SilentPlay::Kind kind, const std::string& clip, float volume) {
        SilentPlay play;
        play.kind = kind;
        play.clip = clip;
        play.volume = volume;
        play.muted = _mute;
        // A one-off is recorded as not looping even when the source's loop flag is set.
        play.loop = kind == SilentPlay::Kind::Play && _loop;
        // The clock is a plain pointer that State does not own, so it must outlive every source
        // that may still record. Without one the stamp is 0.
        play.time = _state->time ? _state->time->time() : 0;
        play.source = _number;
        _state->plays.push_back(std::move(play));
    }

    std::shared_ptr<SilentAudio::State> _state;
    int _number;
    std::shared_ptr<AudioClip> _clip;
    float _volume = 1;
    bool _mute = false;
    bool _loop = false;
    bool _ignoreListener = false;
    bool _playing = false;
    bool _paused = false;
};

}  // namespace

SilentAudio::SilentAudio(const Time* time) : _state(std::make_shared<State>()) {
    _state->time = time;
}

SilentAudio::~SilentAudio() = default;

std::shared_ptr<AudioClip> SilentAudio::LoadClip(const std::filesystem::path& file) {
    // Counted before the file is checked, so failed loads are included.
    ++_state->loads;
    std::error_code ec;
    // The error_code overload turns a file system error into false, so the caller gets nullptr and
    // not an exception.
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    return std::make_shared<SilentClip>(file.stem().string());
}

std::unique_ptr<AudioSource> SilentAudio::CreateSource() {
    return std::make_unique<SilentSource>(_state);
}

}  // namespace engine
