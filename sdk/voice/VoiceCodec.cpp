/*
 * Wraps libopus encoder and decoder state in types that can only be moved, and turns its status
 * codes into a Result, a byte count or a bool. Both sides keep history between calls, so one
 * object serves one stream, with its frames passed in order. When Opus yields no full frame, the
 * decoding methods still fill all 960 samples, with silence as the last resort.
 */
#include "sdk/voice/VoiceCodec.h"

#include <opus/opus.h>

#include <cstring>

namespace varn::voice {

Result<VoiceEncoder> VoiceEncoder::Create(int bitrate, int complexity) {
    int error = 0;
    OpusEncoder* e = opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (!e || error != OPUS_OK)
        return Error{1, std::string("cannot create the Opus encoder: ") + opus_strerror(error)};
    opus_encoder_ctl(e, OPUS_SET_BITRATE(bitrate));
    opus_encoder_ctl(e, OPUS_SET_VBR(1));
    opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(complexity));
    opus_encoder_ctl(e, OPUS_SET_INBAND_FEC(1));
    // The encoder adds error correction only when it expects loss; at 0 percent DecodeFec would
    // have no copy to rebuild from.
    opus_encoder_ctl(e, OPUS_SET_PACKET_LOSS_PERC(10));
    // No DTX: the client's own speech detection stops sending in silence, and DTX takes
    // steady sounds (a held note, a test tone) for background noise.
    opus_encoder_ctl(e, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    return VoiceEncoder(e);
}

VoiceEncoder::~VoiceEncoder() {
    // Null after a move, so only the last owner destroys the state.
    if (_encoder) opus_encoder_destroy(_encoder);
}

int VoiceEncoder::Encode(const int16_t* pcm, uint8_t* out, int capacity) {
    const int n = opus_encode(_encoder, pcm, kFrameSamples, out, capacity);
    return n < 0 ? 0 : n;
}

Result<VoiceDecoder> VoiceDecoder::Create() {
    int error = 0;
    OpusDecoder* d = opus_decoder_create(kSampleRate, 1, &error);
    if (!d || error != OPUS_OK)
        return Error{1, std::string("cannot create the Opus decoder: ") + opus_strerror(error)};
    return VoiceDecoder(d);
}

VoiceDecoder::~VoiceDecoder() {
    if (_decoder) opus_decoder_destroy(_decoder);
}

bool VoiceDecoder::Decode(std::span<const uint8_t> frame, int16_t* pcm) {
    const int n = opus_decode(_decoder, frame.data(), opus_int32(frame.size()), pcm, kFrameSamples, 0);
    // A valid packet of another length fails too: 10 ms decodes to 480 samples and is replaced by
    // silence.
    if (n == kFrameSamples) return true;
    std::memset(pcm, 0, kFrameSamples * sizeof(int16_t));
    return false;
}

bool VoiceDecoder::DecodeFec(std::span<const uint8_t> next, int16_t* pcm) {
    // The final 1 asks for the previous frame's copy; `next` itself still needs its own Decode
    // afterwards.
    const int n = opus_decode(_decoder, next.data(), opus_int32(next.size()), pcm, kFrameSamples, 1);
    if (n == kFrameSamples) return true;
    Conceal(pcm);
    return false;
}

void VoiceDecoder::Conceal(int16_t* pcm) {
    if (opus_decode(_decoder, nullptr, 0, pcm, kFrameSamples, 0) != kFrameSamples)
        std::memset(pcm, 0, kFrameSamples * sizeof(int16_t));
}

}  // namespace varn::voice
