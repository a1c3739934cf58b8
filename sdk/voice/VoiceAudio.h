// VoiceAudio: the microphone and the speakers of a voice client through SDL2 audio (48 kHz mono,
// 16-bit, 10 ms device buffers). The capture thread gathers 20 ms frames for
// VoiceClient::CaptureFrame; the playback thread asks VoiceClient::PlaybackFrame for as many
// frames as the device wants.
//
// Test seam: a capture generator, when set, writes the samples in place of the microphone's
// (the device still paces capture), and a playback recorder sees every sample the speakers are
// given. With SDL's "dummy" driver this runs anywhere at the real pace: the real encoder, relay,
// jitter buffer, decoder and mixer run; only the sound card is absent.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/Result.h"

namespace varn::voice {

class VoiceClient;

struct VoiceAudioOptions {
    bool capture = true;
    bool playback = true;
    std::string captureDevice;   // empty: the system's default
    std::string playbackDevice;  // empty: the system's default
    // Fills `samples` (48 kHz mono) in place of the microphone; the argument is the sample index.
    std::function<void(int16_t* samples, int count, uint64_t first)> captureGenerator;
    std::function<void(const int16_t* samples, int count)> playbackRecorder;
};

class VoiceAudio {
  public:
    VoiceAudio() = default;
    ~VoiceAudio();
    VoiceAudio(const VoiceAudio&) = delete;
    VoiceAudio& operator=(const VoiceAudio&) = delete;

    // Opens the devices asked for and starts them, feeding `client`.
    Status Open(VoiceClient& client, VoiceAudioOptions options);
    void Close();
    bool isOpen() const { return _capture != 0 || _playback != 0; }
    bool captureOpen() const { return _capture != 0; }

  private:
    static void CaptureCallback(void* self, Uint8* stream, int len);
    static void PlaybackCallback(void* self, Uint8* stream, int len);

    VoiceClient* _client = nullptr;
    VoiceAudioOptions _options;
    SDL_AudioDeviceID _capture = 0, _playback = 0;
    bool _sdlAudio = false;
    std::vector<int16_t> _captured;  // capture thread only
    uint64_t _capturedTotal = 0;
    std::vector<int16_t> _ready;  // playback thread only: decoded samples not yet given
    std::size_t _readyAt = 0;
};

}  // namespace varn::voice
