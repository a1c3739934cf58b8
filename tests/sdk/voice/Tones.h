// Tones for the voice tests: a sine generator and a Goertzel detector that tells how strongly a
// recording holds one frequency (as the amplitude of that sine, 0 to 32768).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace varn::voice::test {

inline constexpr double kToneAmplitude = 6000;
inline constexpr double kPresent = 1200;  // a tone this strong is heard
inline constexpr double kAbsent = 300;    // weaker than this, it is not there

inline void FillTone(int16_t* out, int count, uint64_t first, double hz, double amplitude = kToneAmplitude) {
    for (int i = 0; i < count; ++i)
        out[i] = int16_t(amplitude * std::sin(2 * M_PI * hz * double(first + uint64_t(i)) / 48000.0));
}

// The amplitude of `hz` in `samples`, from the Goertzel recurrence over all of them.
inline double ToneAmplitude(const std::vector<int16_t>& samples, double hz, std::size_t from = 0) {
    if (samples.size() <= from) return 0;
    const std::size_t n = samples.size() - from;
    const double w = 2 * M_PI * hz / 48000.0, coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < samples.size(); ++i) {
        const double s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(n);
}

// How a tone sounds in what real-time audio played, block by block (40 ms, Hann windowed): the
// median and the mean of its amplitude over the blocks that carry any sound, and their count.
// Summed over a whole recording, the silences and the phase jumps that a loaded machine puts in
// (a device served late, a jitter buffer that conceals or skips a frame) would weigh as much as
// the tone, and they say nothing about who hears whom.
struct ToneInSound {
    double median = 0, mean = 0;
    int blocks = 0;
};

inline ToneInSound ToneInSoundBlocks(const std::vector<int16_t>& samples, double hz, std::size_t from = 0) {
    constexpr std::size_t kBlock = 1920;
    constexpr double kSoundRms = 500;  // decoded silence and comfort noise stay far below
    std::vector<double> window(kBlock);
    double windowSum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(kBlock - 1));
        windowSum += window[i];
    }
    const double w = 2 * M_PI * hz / 48000.0, coeff = 2 * std::cos(w);
    std::vector<double> amplitudes;
    for (std::size_t start = from; start + kBlock <= samples.size(); start += kBlock) {
        double energy = 0, s1 = 0, s2 = 0;
        for (std::size_t i = 0; i < kBlock; ++i) {
            const double x = samples[start + i];
            energy += x * x;
            const double s0 = x * window[i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        if (std::sqrt(energy / double(kBlock)) < kSoundRms) continue;
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        amplitudes.push_back(2 * std::sqrt(std::max(power, 0.0)) / windowSum);
    }
    ToneInSound out;
    out.blocks = int(amplitudes.size());
    if (amplitudes.empty()) return out;
    for (double a : amplitudes) out.mean += a / double(amplitudes.size());
    std::nth_element(amplitudes.begin(), amplitudes.begin() + long(amplitudes.size() / 2), amplitudes.end());
    out.median = amplitudes[amplitudes.size() / 2];
    return out;
}

}  // namespace varn::voice::test
