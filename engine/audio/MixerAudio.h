// MixerAudio: the audio player of the game window, on SDL2_mixer. Clips are decoded whole into
// memory when loaded (OGG Vorbis or WAV; the game's effects are short and its music loop is
// small). Each source owns one reserved mixer channel for its own clip; one-off copies take any
// free channel from a shared pool of the rest, and the oldest is cut when all are busy.
//
// Open() fails (with the reason) when there is no audio device; SDL_AUDIODRIVER=dummy gives a
// device that plays into nothing, which is what the tests use. The device stays open while the
// player or any clip or source made by it lives. One per process (SDL's mixer is global).
#pragma once

#include <memory>
#include <string>

#include "engine/audio/Audio.h"

namespace engine {

class MixerAudio final : public Audio {
  public:
    static constexpr int kReservedChannels = 8;
    static constexpr int kChannels = 32;

    // nullptr with `error` filled when the device cannot be opened.
    static std::unique_ptr<MixerAudio> Open(std::string* error);
    ~MixerAudio() override;

    std::shared_ptr<AudioClip> LoadClip(const std::filesystem::path& file) override;
    std::unique_ptr<AudioSource> CreateSource() override;
    void SetListenerVolume(float volume) override;
    float listenerVolume() const override;

    struct Device;

  private:
    explicit MixerAudio(std::shared_ptr<Device> device);
    std::shared_ptr<Device> _device;
};

}  // namespace engine
