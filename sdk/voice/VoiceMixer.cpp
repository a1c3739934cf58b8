/*
 * Turns relayed datagrams from many speakers into one output frame. OnDatagram files each payload
 * in its speaker's jitter buffer, creating the decoder on first contact; Mix then pops one entry
 * per speaker, decodes or fills it in, measures its level and adds it to the sum. Gains are kept
 * apart from the speakers, so one can be set before that speaker's first datagram. Every public
 * method takes the same lock, so a datagram arriving during Mix waits for it.
 */
#include "sdk/voice/VoiceMixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "sdk/wire/VoicePackets.h"

namespace varn::voice {

namespace {
constexpr float kSpeakingEnergy = 0.01f;  // about -40 dBFS
constexpr int kHangoverFrames = 15;       // 300 ms
}  // namespace

// A steady amplitude of 328 gives 328 / 32768, about 0.01, which just counts as speaking.
// `samples` must be above 0, as it is the divisor.
float FrameEnergy(const int16_t* pcm, int samples) {
    double sum = 0;
    for (int i = 0; i < samples; ++i) sum += double(pcm[i]) * pcm[i];
    return float(std::sqrt(sum / samples) / 32768.0);
}

void VoiceMixer::OnDatagram(std::span<const uint8_t> d) {
    // The size test comes first because the fixed offsets below, up to the flags in byte 11, are
    // read without further checks; a header with no payload is dropped too.
    if (d.size() <= kRelayedHeaderBytes || d[0] != kRelayedMedia) return;
    const uint32_t participant = GetU32(d.data() + 1);
    const uint16_t seq = GetU16(d.data() + 5);
    const bool end = (d[11] & kFlagEndOfSpurt) != 0;
    std::lock_guard lock(_mutex);
    Speaker& s = _speakers[participant];
    if (!s.decoder) {
        auto decoder = VoiceDecoder::Create();
        if (!decoder) return;
        s.decoder = std::make_unique<VoiceDecoder>(std::move(decoder).value());
    }
    // The steady clock keeps arrival times comparable when the system's wall clock is changed.
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    s.buffer.Push(seq, GetU32(d.data() + 7), end, d.subspan(kRelayedHeaderBytes), now);
}

void VoiceMixer::Mix(int16_t* out, std::vector<SpeakerLevel>* levels) {
    // 32-bit sums leave room above the 16-bit range: two speakers at 30000 add up to 60000, and
    // only the final clamp brings that to 32767.
    int32_t sum[kFrameSamples] = {};
    int16_t pcm[kFrameSamples];
    std::lock_guard lock(_mutex);
    if (levels) levels->clear();
    for (auto& [id, s] : _speakers) {
        const uint64_t lateBefore = s.buffer.late();
        auto frame = s.buffer.Pop();
        _counters.late += s.buffer.late() - lateBefore;
        bool sound = true;
        switch (frame.kind) {
            case JitterBuffer::Kind::Silent:
                sound = false;
                break;
            case JitterBuffer::Kind::Frame:
                // The result can be ignored: on failure Decode has filled `pcm` with silence.
                s.decoder->Decode(frame.frame, pcm);
                ++_counters.frames;
                break;
            case JitterBuffer::Kind::Missing:
                if (!frame.frame.empty()) {
                    s.decoder->DecodeFec(frame.frame, pcm);
                    ++_counters.fec;
                } else {
                    s.decoder->Conceal(pcm);
                    ++_counters.concealed;
                }
                break;
        }
        s.energy = sound ? FrameEnergy(pcm, kFrameSamples) : 0.f;
        // One loud frame sets 15; the next 14 quiet frames still report speaking, and the
        // fifteenth brings it to 0.
        if (s.energy >= kSpeakingEnergy)
            s.hangover = kHangoverFrames;
        else if (s.hangover > 0)
            --s.hangover;
        if (levels) levels->push_back({id, s.energy, s.hangover > 0});
        if (!sound) continue;
        auto g = _gains.find(id);
        const float gain = g == _gains.end() ? 1.f : g->second;
        // Skipped only after decoding, so a muted speaker's buffer keeps draining, its decoder
        // stays in step and its level is still reported.
        if (gain == 0.f) continue;
        if (gain == 1.f) {
            for (int i = 0; i < kFrameSamples; ++i) sum[i] += pcm[i];
        } else {
            for (int i = 0; i < kFrameSamples; ++i) sum[i] += int32_t(float(pcm[i]) * gain);
        }
    }
    for (int i = 0; i < kFrameSamples; ++i) out[i] = int16_t(std::clamp(sum[i], -32768, 32767));
}

void VoiceMixer::SetGain(uint32_t participant, float gain) {
    std::lock_guard lock(_mutex);
    _gains[participant] = std::clamp(gain, 0.f, 4.f);
}

void VoiceMixer::Forget(uint32_t participant) {
    std::lock_guard lock(_mutex);
    // A later datagram from the same id starts over with a new buffer and decoder, at gain 1 until
    // SetGain is called again.
    _speakers.erase(participant);
    _gains.erase(participant);
}

void VoiceMixer::Clear() {
    std::lock_guard lock(_mutex);
    _speakers.clear();
    _gains.clear();
}

VoiceMixer::Counters VoiceMixer::counters() const {
    std::lock_guard lock(_mutex);
    return _counters;
}

int VoiceMixer::targetDelayFrames(uint32_t participant) const {
    std::lock_guard lock(_mutex);
    auto it = _speakers.find(participant);
    return it == _speakers.end() ? 0 : it->second.buffer.targetFrames();
}

}  // namespace varn::voice
