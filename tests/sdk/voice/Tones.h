// Tones for the voice tests: a sine generator and a Goertzel detector that tells how strongly a
// recording holds one frequency (as the amplitude of that sine, 0 to 32768).
#pragma once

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

}  // namespace varn::voice::test
