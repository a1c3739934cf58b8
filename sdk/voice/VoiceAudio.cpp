/*
 * Joins the SDL audio devices to a VoiceClient, regrouping device buffers into the client's frames
 * in both directions. Open starts the devices, after which SDL calls CaptureCallback and
 * PlaybackCallback on its own threads. Each keeps leftover samples in its own buffer for its next
 * call. The client is held by pointer and must outlive the open devices.
 */
#include "sdk/voice/VoiceAudio.h"

#include <algorithm>
#include <cstring>

#include "sdk/voice/VoiceClient.h"

namespace varn::voice {

VoiceAudio::~VoiceAudio() {
    Close();
}

Status VoiceAudio::Open(VoiceClient& client, VoiceAudioOptions options) {
    Close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Error{1, std::string("no audio: ") + SDL_GetError()};
    // Set before a device is opened, so that Close also undoes the SDL start on the failure paths
    // below.
    _sdlAudio = true;
    _client = &client;
    _options = std::move(options);
    SDL_AudioSpec want{}, have{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    // Two capture callbacks fill one frame. The final 0 passed to SDL_OpenAudioDevice allows no
    // format change, so SDL converts and the callbacks can count on 16-bit mono.
    want.samples = kFrameSamples / 2;
    want.userdata = this;
    if (_options.playback) {
        want.callback = &VoiceAudio::PlaybackCallback;
        _playback = SDL_OpenAudioDevice(
            _options.playbackDevice.empty() ? nullptr : _options.playbackDevice.c_str(), 0, &want, &have, 0);
        if (_playback == 0) {
            // Copied first, because the SDL calls in Close may replace the error text.
            const std::string why = SDL_GetError();
            Close();
            return Error{1, "cannot open the speakers: " + why};
        }
    }
    if (_options.capture) {
        want.callback = &VoiceAudio::CaptureCallback;
        _capture = SDL_OpenAudioDevice(
            _options.captureDevice.empty() ? nullptr : _options.captureDevice.c_str(), 1, &want, &have, 0);
        if (_capture == 0) {
            const std::string why = SDL_GetError();
            Close();
            return Error{1, "cannot open the microphone: " + why};
        }
    }
    // Devices open paused; starting them only now means no callback runs when either open fails.
    if (_playback) SDL_PauseAudioDevice(_playback, 0);
    if (_capture) SDL_PauseAudioDevice(_capture, 0);
    return Success();
}

void VoiceAudio::Close() {
    // SDL returns from closing a device once its callback has ended, so the buffers below need no
    // lock.
    if (_capture) SDL_CloseAudioDevice(_capture);
    if (_playback) SDL_CloseAudioDevice(_playback);
    _capture = _playback = 0;
    if (_sdlAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    _sdlAudio = false;
    _captured.clear();
    _ready.clear();
    _readyAt = 0;
}

void VoiceAudio::CaptureCallback(void* self, Uint8* stream, int len) {
    auto& a = *static_cast<VoiceAudio*>(self);
    auto* samples = reinterpret_cast<int16_t*>(stream);
    const int count = len / int(sizeof(int16_t));
    if (a._options.captureGenerator) a._options.captureGenerator(samples, count, a._capturedTotal);
    a._capturedTotal += uint64_t(count);
    a._captured.insert(a._captured.end(), samples, samples + count);
    std::size_t used = 0;
    // Only whole frames go out: of 1200 samples gathered, 960 are passed on and 240 stay for the
    // next callback.
    for (; used + kFrameSamples <= a._captured.size(); used += kFrameSamples)
        a._client->CaptureFrame(a._captured.data() + used);
    a._captured.erase(a._captured.begin(), a._captured.begin() + std::ptrdiff_t(used));
}

void VoiceAudio::PlaybackCallback(void* self, Uint8* stream, int len) {
    auto& a = *static_cast<VoiceAudio*>(self);
    auto* out = reinterpret_cast<int16_t*>(stream);
    const int count = len / int(sizeof(int16_t));
    int written = 0;
    while (written < count) {
        // Ask for a new frame only when the last is used up: a 480-sample request takes half of a
        // 960-sample frame, and the next request takes the rest.
        if (a._readyAt >= a._ready.size()) {
            a._ready.resize(kFrameSamples);
            a._readyAt = 0;
            a._client->PlaybackFrame(a._ready.data());
        }
        const int n = std::min(count - written, int(a._ready.size() - a._readyAt));
        std::memcpy(out + written, a._ready.data() + a._readyAt, std::size_t(n) * sizeof(int16_t));
        a._readyAt += std::size_t(n);
        written += n;
    }
    if (a._options.playbackRecorder) a._options.playbackRecorder(out, count);
}

}  // namespace varn::voice
