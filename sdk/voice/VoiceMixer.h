// VoiceMixer: the receiving side of voice. Each speaker of the channel has its own jitter
// buffer and decoder; Mix() takes each speaker's next samples (from a frame decoded, rebuilt
// from error correction, or concealed), scales them by that speaker's gain (0 for a
// participant muted here) and sums them for the speakers. The device may ask for less than a
// frame at a time: a speaker's next frame is then taken when its last one is used up, so a
// frame that arrives waits for the next device buffer rather than for the next 20 ms. Frames
// arrive on the network thread and Mix() runs on the audio thread: one lock guards both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>

#include "sdk/voice/JitterBuffer.h"
#include "sdk/voice/VoiceCodec.h"

namespace varn::voice {

struct SpeakerLevel {
    uint32_t participant = 0;
    float energy = 0;  // RMS of the last frame, 0 to 1 of full scale, before the gain
    bool speaking = false;
};

class VoiceMixer {
  public:
    // A relayed media datagram (0x82 ...); anything else is ignored.
    void OnDatagram(std::span<const uint8_t> datagram);
    // `samples` (at most kFrameSamples) for the speakers; the speakers' levels go to `levels`
    // if given.
    void Mix(int16_t* out, int samples, std::vector<SpeakerLevel>* levels = nullptr);
    void Mix(int16_t* out, std::vector<SpeakerLevel>* levels = nullptr) { Mix(out, kFrameSamples, levels); }

    void SetGain(uint32_t participant, float gain);
    void Forget(uint32_t participant);
    void Clear();

    struct Counters {
        uint64_t frames = 0, concealed = 0, fec = 0, late = 0, dropped = 0;
    };
    Counters counters() const;
    // The wait a talk spurt of this speaker starts with, in milliseconds (0: not heard yet).
    int startWaitMs(uint32_t participant) const;

  private:
    struct Speaker {
        JitterBuffer buffer;
        std::unique_ptr<VoiceDecoder> decoder;
        float energy = 0;
        int hangover = 0;  // samples of quiet left before the speaker counts as silent
        int16_t pcm[kFrameSamples] = {};
        int used = kFrameSamples;  // samples of `pcm` already mixed
        bool sound = false;        // `pcm` holds sound (not silence)
    };
    // Decodes (or conceals) the speaker's next frame into its pcm.
    void Next(Speaker& s, int64_t nowMs);
    mutable std::mutex _mutex;
    std::unordered_map<uint32_t, Speaker> _speakers;
    std::unordered_map<uint32_t, float> _gains;
    Counters _counters;
};

// The RMS of a frame, 0 to 1.
float FrameEnergy(const int16_t* pcm, int samples);

}  // namespace varn::voice
