// The jitter buffer: what it plays for each arrival pattern.
#include "sdk/voice/JitterBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace varn::voice {
namespace {

// Draws playback as one character per frame. A played frame shows the last digit of its first
// byte, so 11 appears as '1'. For the remaining kind, an empty frame is concealed and a filled one
// rebuilt.
std::string Play(JitterBuffer& b, int frames) {
    std::string out;
    for (int i = 0; i < frames; ++i) {
        auto f = b.Pop();
        out += f.kind == JitterBuffer::Kind::Silent  ? '.'
               : f.kind == JitterBuffer::Kind::Frame ? char('0' + f.frame[0] % 10)
               : f.frame.empty()                     ? 'c'  // concealed
                                                     : 'f';                     // rebuilt from the next frame's FEC
    }
    return out;
}

// A frame sent at seq * 20 ms, arriving `delayMs` later.
void Push(JitterBuffer& b, uint16_t seq, bool end = false, int64_t delayMs = 5) {
    // Only the low byte of the sequence number fits: 65534 becomes 254 and plays as '4', 65535
    // becomes 255 and plays as '5'.
    const uint8_t frame[1] = {uint8_t(seq)};
    b.Push(seq, uint32_t(seq) * 960, end, frame, int64_t(seq) * 20 + delayMs);
}

TEST(JitterBuffer, WaitsForTheTargetThenPlaysInOrder) {
    JitterBuffer b;
    EXPECT_EQ(Play(b, 1), ".");
    Push(b, 11);
    EXPECT_EQ(Play(b, 1), ".") << "one frame is less than the 40 ms target";
    Push(b, 10);
    EXPECT_EQ(Play(b, 2), "01") << "the oldest first";
    Push(b, 12);
    Push(b, 13, true);
    EXPECT_EQ(Play(b, 3), "23.") << "the end of the spurt stops it at once";
}

TEST(JitterBuffer, ALostFrameIsRebuiltFromTheNextOneOrConcealed) {
    JitterBuffer b;
    for (uint16_t s : {1, 2, 4, 5, 8, 9}) Push(b, s);
    // Frame 3 is rebuilt from 4. Frame 6 cannot be, as 7 is lost too, so it is concealed; 7 is
    // rebuilt from 8. concealed() counts all three.
    EXPECT_EQ(Play(b, 9), "12f45cf89");
    EXPECT_EQ(b.concealed(), 3u);
}

TEST(JitterBuffer, SequenceNumbersWrap) {
    JitterBuffer b;
    for (uint16_t s : {65534, 65535, 0, 1}) Push(b, s);
    EXPECT_EQ(Play(b, 4), "4501");
}

TEST(JitterBuffer, TheTargetFollowsTheMeasuredJitter) {
    JitterBuffer steady;
    for (uint16_t s = 0; s < 50; ++s) Push(steady, s);
    EXPECT_EQ(steady.targetFrames(), 2) << "40 ms without jitter";

    JitterBuffer jittery;
    for (uint16_t s = 0; s < 50; ++s) Push(jittery, s, false, s % 4 == 0 ? 65 : 5);  // 60 ms of spread
    EXPECT_EQ(jittery.targetFrames(), 4);

    // Silence between spurts is no jitter: the timestamp keeps time while nothing is sent.
    JitterBuffer spurts;
    const uint8_t frame[1] = {0};
    // From frame 20 on, the timestamp is 48000 higher and arrival 1000 ms later. At 960 per 20 ms
    // these are the same second, so the gap cancels out.
    for (uint16_t s = 0; s < 40; ++s)
        spurts.Push(s, uint32_t(s) * 960 + (s >= 20 ? 48000 : 0), s == 19, frame,
                    int64_t(s) * 20 + (s >= 20 ? 1000 : 0) + 5);
    EXPECT_EQ(spurts.targetFrames(), 2);
}

TEST(JitterBuffer, ALateFrameAddsAFrameAndALongSilenceStopsIt) {
    JitterBuffer b;
    Push(b, 1);
    Push(b, 2);
    EXPECT_EQ(Play(b, 2), "12");
    EXPECT_EQ(Play(b, 1), "c") << "dry in mid-spurt: concealed";
    // Frame 3 was already concealed, so it counts as late and raises the target from two frames to
    // three.
    Push(b, 3);  // its turn passed
    EXPECT_EQ(b.late(), 1u);
    EXPECT_EQ(b.targetFrames(), 3);
    Push(b, 4);
    EXPECT_EQ(Play(b, 1), "4") << "a frame that is late but not past its turn plays on";
    EXPECT_EQ(Play(b, 5), "ccc..") << "three frames concealed, then silence";
}

}  // namespace
}  // namespace varn::voice
