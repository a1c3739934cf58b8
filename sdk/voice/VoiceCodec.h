// VoiceCodec: Opus at 48 kHz mono in 20 ms frames, set for speech: about 24 kbit/s VBR with
// in-band forward error correction (a frame carries a coarse copy of the one before, so one
// lost packet is rebuilt from the next). The decoder conceals a frame that never came.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/Result.h"

struct OpusEncoder;
struct OpusDecoder;

namespace varn::voice {

inline constexpr int kSampleRate = 48000;
inline constexpr int kFrameSamples = 960;  // 20 ms
inline constexpr int kMaxOpusFrameBytes = 400;

class VoiceEncoder {
  public:
    static Result<VoiceEncoder> Create(int bitrate = 24000, int complexity = 5);
    VoiceEncoder(VoiceEncoder&& other) noexcept : _encoder(other._encoder) { other._encoder = nullptr; }
    VoiceEncoder& operator=(VoiceEncoder&&) = delete;
    ~VoiceEncoder();
    // One frame of kFrameSamples into `out`; the number of bytes written (0 on failure).
    int Encode(const int16_t* pcm, uint8_t* out, int capacity);

  private:
    explicit VoiceEncoder(OpusEncoder* e) : _encoder(e) {}
    OpusEncoder* _encoder;
};

class VoiceDecoder {
  public:
    static Result<VoiceDecoder> Create();
    VoiceDecoder(VoiceDecoder&& other) noexcept : _decoder(other._decoder) { other._decoder = nullptr; }
    VoiceDecoder& operator=(VoiceDecoder&&) = delete;
    ~VoiceDecoder();
    // A received frame into kFrameSamples of `pcm`; false when it is not Opus.
    bool Decode(std::span<const uint8_t> frame, int16_t* pcm);
    // The frame before `next` rebuilt from the forward error correction that `next` carries.
    bool DecodeFec(std::span<const uint8_t> next, int16_t* pcm);
    // A frame that never came, concealed from what came before.
    void Conceal(int16_t* pcm);

  private:
    explicit VoiceDecoder(OpusDecoder* d) : _decoder(d) {}
    OpusDecoder* _decoder;
};

}  // namespace varn::voice
