// VoiceMixer: the receiving side of voice. Each speaker of the channel has its own jitter
// buffer and decoder; every 20 ms Mix() takes one frame from each (decoded, rebuilt from error
// correction, or concealed), scales it by that speaker's gain (0 for a participant muted here)
// and sums them into one frame for the speakers. Frames arrive on the network thread and Mix()
// runs on the audio thread: one lock guards both.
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
    // One frame of kFrameSamples for the speakers; the speakers' levels go to `levels` if given.
    void Mix(int16_t* out, std::vector<SpeakerLevel>* levels = nullptr);

    void SetGain(uint32_t participant, float gain);
    void Forget(uint32_t participant);
    void Clear();

    struct Counters {
        uint64_t frames = 0, concealed = 0, fec = 0, late = 0;
    };
    Counters counters() const;
    int targetDelayFrames(uint32_t participant) const;

  private:
    struct Speaker {
        JitterBuffer buffer;
        std::unique_ptr<VoiceDecoder> decoder;
        float energy = 0;
        int hangover = 0;
    };
    mutable std::mutex _mutex;
    std::unordered_map<uint32_t, Speaker> _speakers;
    std::unordered_map<uint32_t, float> _gains;
    Counters _counters;
};

// The RMS of a frame, 0 to 1.
float FrameEnergy(const int16_t* pcm, int samples);

}  // namespace varn::voice
