/*
 * Plays clips through SDL_mixer, whose global state is opened once and held in a shared Device.
 * Open() starts the library, and the player then hands that Device to the clips it loads and the
 * sources it creates, so the mixer closes only after the last of them is gone. A source plays its
 * own clip on a reserved channel and starts one-offs on the channels above those. The Device also
 * records which reserved channels are taken and which source started a one-off on each channel,
 * and sources must keep both records up to date.
 */
#include "engine/audio/MixerAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <vector>

#include "engine/core/Log.h"

namespace engine {

struct MixerAudio::Device {
    float listenerVolume = 1;
    std::vector<bool> reservedInUse = std::vector<bool>(kReservedChannels, false);
    // Which source last started a one-off on each channel (0: none), so Stop() halts its own.
    std::vector<int> oneShotOwner = std::vector<int>(kChannels, 0);
    int nextSource = 1;

    // Undoes Open() in reverse order. Channels are halted first so that nothing is playing when
    // the device closes.
    ~Device() {
        Mix_HaltChannel(-1);
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

namespace {

// Maps 0..1 to SDL_mixer's 0..128, rounding to the nearest step: 0.3 gives 38.4 + 0.5, cut to 38.
// The clamp matters at the low end too, because Mix_Volume treats a negative value as a query and
// changes nothing.
int ToMixerVolume(float volume) {
    return static_cast<int>(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME + 0.5f);
}

class MixerClip final : public AudioClip {
  public:
    MixerClip(std::shared_ptr<MixerAudio::Device> device, Mix_Chunk* chunk, std::string name)
        : _device(std::move(device)), _chunk(chunk), _name(std::move(name)) {}
    // The body runs before _device is released, so the chunk is freed while the mixer is still
    // open. A source does not keep its one-off clips alive, so dropping the last reference to one
    // cuts its sound here.
    ~MixerClip() override {
        // A chunk must not be freed while a channel plays it.
        for (int ch = 0; ch < MixerAudio::kChannels; ++ch)
            if (Mix_Playing(ch) && Mix_GetChunk(ch) == _chunk) Mix_HaltChannel(ch);
        Mix_FreeChunk(_chunk);
    }
    const std::string& name() const override { return _name; }
    Mix_Chunk* chunk() const { return _chunk; }

  private:
    std::shared_ptr<MixerAudio::Device> _device;
    Mix_Chunk* _chunk;
    std::string _name;
};

class MixerSource final : public AudioSource {
  public:
    // _number is taken through the _device member, not the moved-from parameter, so _device must
    // stay declared before _number. Numbers start at 1, which leaves 0 to mean no owner.
    MixerSource(std::shared_ptr<MixerAudio::Device> device, int channel)
        : _device(std::move(device)), _channel(channel), _number(_device->nextSource++) {}
    // Stops the sound before giving the channel back, so the next source to get it does not
    // inherit a clip still playing.
    ~MixerSource() override {
        Stop();
        if (_channel >= 0) _device->reservedInUse[static_cast<std::size_t>(_channel)] = false;
    }

    void SetClip(std::shared_ptr<AudioClip> clip) override { _clip = std::move(clip); }
    const std::shared_ptr<AudioClip>& clip() const override { return _clip; }
    void SetVolume(float volume) override {
        _volume = volume;
        ApplyVolume();
    }
    float volume() const override { return _volume; }
    void SetMute(bool mute) override {
        _mute = mute;
        ApplyVolume();
    }
    bool mute() const override { return _mute; }
    void SetLoop(bool loop) override { _loop = loop; }
    bool loop() const override { return _loop; }
    void SetIgnoreListenerVolume(bool ignore) override {
        _ignoreListener = ignore;
        ApplyVolume();
    }
    bool ignoreListenerVolume() const override { return _ignoreListener; }

    // Restarts from the beginning if the clip is already playing. The volume is set before the
    // start so that no samples are mixed at the level a former user of the channel left behind.
    void Play() override {
        auto* clip = dynamic_cast<MixerClip*>(_clip.get());
        if (!clip || _channel < 0) return;
        Mix_HaltChannel(_channel);
        ApplyVolume();
        // The loop count is the number of extra repeats: -1 repeats without end, 0 plays once. It
        // is read here only, so SetLoop() on a playing source counts from the next Play().
        if (Mix_PlayChannel(_channel, clip->chunk(), _loop ? -1 : 0) < 0)
            Log::Warning(std::string("audio: cannot play ") + clip->name() + ": " + Mix_GetError());
    }
    void Pause() override {
        if (_channel >= 0) Mix_Pause(_channel);
    }
    void UnPause() override {
        if (_channel >= 0) Mix_Resume(_channel);
    }
    void Stop() override {
        if (_channel >= 0) Mix_HaltChannel(_channel);
        for (int ch = MixerAudio::kReservedChannels; ch < MixerAudio::kChannels; ++ch)
            if (_device->oneShotOwner[static_cast<std::size_t>(ch)] == _number) {
                Mix_HaltChannel(ch);
                _device->oneShotOwner[static_cast<std::size_t>(ch)] = 0;
            }
    }
    bool isPlaying() const override {
        // Mix_Playing also reports a paused channel as playing, so the pause state has to be
        // checked separately.
        return _channel >= 0 && Mix_Playing(_channel) && !Mix_Paused(_channel);
    }
    bool isPaused() const override { return _channel >= 0 && Mix_Playing(_channel) && Mix_Paused(_channel); }

    void PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volumeScale) override {
        auto* mixerClip = dynamic_cast<MixerClip*>(clip.get());
        if (!mixerClip) return;
        int ch = Mix_PlayChannel(-1, mixerClip->chunk(), 0);
        if (ch < 0) {
            // Every pool channel is busy: cut the oldest one-off.
            const int oldest = Mix_GroupOldest(-1);
            if (oldest < MixerAudio::kReservedChannels) return;
            Mix_HaltChannel(oldest);
            ch = Mix_PlayChannel(oldest, mixerClip->chunk(), 0);
            if (ch < 0) return;
        }
        // Set after the start because the channel is not known until the mixer picks it. Source
        // volume 0.5, scale 0.5 and listener 1 give 0.25, which is 32 of 128. A muted source still
        // starts the sound, at volume 0.
        Mix_Volume(ch, ToMixerVolume(_mute ? 0 : _volume * volumeScale * ListenerFactor()));
        _device->oneShotOwner[static_cast<std::size_t>(ch)] = _number;
    }

  private:
    float ListenerFactor() const { return _ignoreListener ? 1.0f : _device->listenerVolume; }
    void ApplyVolume() {
        if (_channel >= 0) Mix_Volume(_channel, ToMixerVolume(_mute ? 0 : _volume * ListenerFactor()));
    }

    std::shared_ptr<MixerAudio::Device> _device;
    int _channel;
    int _number;
    std::shared_ptr<AudioClip> _clip;
    float _volume = 1;
    bool _mute = false;
    bool _loop = false;
    bool _ignoreListener = false;
};

}  // namespace

std::unique_ptr<MixerAudio> MixerAudio::Open(std::string* error) {
    // Reads the SDL error at once, so callers must use it before any cleanup call that could
    // replace the message. `error` may be null.
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + SDL_GetError();
        return nullptr;
    };
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail("cannot start SDL audio");
    Mix_Init(MIX_INIT_OGG);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        auto result = fail("cannot open the audio device");
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return result;
    }
    Mix_AllocateChannels(kChannels);
    // Keeps channels 0 to 7 out of the mixer's own choice, so Mix_PlayChannel(-1, ...) picks from
    // 8 to 31 and cannot take a source's channel.
    Mix_ReserveChannels(kReservedChannels);
    // The Device is made only once everything is open, since its destructor closes it all. The
    // constructor is private, which rules out std::make_unique.
    return std::unique_ptr<MixerAudio>(new MixerAudio(std::make_shared<Device>()));
}

MixerAudio::MixerAudio(std::shared_ptr<Device> device) : _device(std::move(device)) {}

MixerAudio::~MixerAudio() = default;

std::shared_ptr<AudioClip> MixerAudio::LoadClip(const std::filesystem::path& file) {
    Mix_Chunk* chunk = Mix_LoadWAV(file.c_str());
    if (!chunk) {
        Log::Warning("audio: cannot load " + file.string() + ": " + Mix_GetError());
        return nullptr;
    }
    return std::make_shared<MixerClip>(_device, chunk, file.stem().string());
}

// Takes the lowest free reserved channel; the source's destructor frees it again. With eight
// sources alive, a ninth gets -1, and its Play(), Pause() and UnPause() do nothing.
std::unique_ptr<AudioSource> MixerAudio::CreateSource() {
    int channel = -1;
    for (int i = 0; i < kReservedChannels; ++i)
        if (!_device->reservedInUse[static_cast<std::size_t>(i)]) {
            channel = i;
            _device->reservedInUse[static_cast<std::size_t>(i)] = true;
            break;
        }
    // Out of reserved channels: the source still works for one-offs.
    if (channel < 0) Log::Warning("audio: no channel left for another source");
    return std::make_unique<MixerSource>(_device, channel);
}

void MixerAudio::SetListenerVolume(float volume) {
    _device->listenerVolume = std::clamp(volume, 0.0f, 1.0f);
}

float MixerAudio::listenerVolume() const {
    return _device->listenerVolume;
}

}  // namespace engine
