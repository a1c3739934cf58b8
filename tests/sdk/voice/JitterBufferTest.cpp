// The jitter buffer: what it plays for each arrival pattern, on a simulated clock.
#include "sdk/voice/JitterBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace varn::voice {
namespace {

// A buffer and the clock its frames arrive and play by: each turn is 20 ms.
struct Sim {
    JitterBuffer b;
    int64_t now = 0;

    // A frame arriving now (or `laterMs` into the next turn).
    void Push(uint16_t seq, bool end = false, int64_t laterMs = 0) {
        const uint8_t frame[1] = {uint8_t(seq)};
        b.Push(seq, uint32_t(seq) * 960, end, frame, now + laterMs);
    }
    // `frames` turns: '.' silence, a digit a frame, 'c' concealed, 'f' rebuilt from the next
    // frame's error correction.
    std::string Play(int frames, int turnMs = 20) {
        std::string out;
        for (int i = 0; i < frames; ++i, now += turnMs) {
            auto f = b.Pop(now);
            out += f.kind == JitterBuffer::Kind::Silent  ? '.'
                   : f.kind == JitterBuffer::Kind::Frame ? char('0' + f.frame[0] % 10)
                   : f.frame.empty()                     ? 'c'
                                                         : 'f';
        }
        return out;
    }
};

TEST(JitterBuffer, WaitsForTheStartWaitThenPlaysInOrder) {
    Sim s;
    EXPECT_EQ(s.Play(1), ".");
    s.Push(11);
    EXPECT_EQ(s.Play(1), ".") << "one frame that has not waited 20 ms";
    s.Push(10);
    EXPECT_EQ(s.Play(2), "01") << "two frames cover the wait: the oldest first";
    s.Push(12);
    s.Push(13, true);
    EXPECT_EQ(s.Play(3), "23.") << "the end of the spurt stops it at once";

    Sim lone;
    lone.Push(7, false, 5);
    EXPECT_EQ(lone.Play(3), "..7") << "a lone frame plays once it has waited the 20 ms";
}

TEST(JitterBuffer, ALostFrameIsRebuiltFromTheNextOneOrConcealed) {
    Sim s;
    for (uint16_t seq : {1, 2, 4, 5, 8, 9}) s.Push(seq);
    EXPECT_EQ(s.Play(9), "12f45cf89");
    EXPECT_EQ(s.b.concealed(), 3u);
}

TEST(JitterBuffer, SequenceNumbersWrap) {
    Sim s;
    for (uint16_t seq : {65534, 65535, 0, 1}) s.Push(seq);
    EXPECT_EQ(s.Play(4), "4501");
}

TEST(JitterBuffer, ALateFrameIsWaitedForAndAFrameLostIsNot) {
    Sim s;
    s.Push(1);
    s.Push(2);
    EXPECT_EQ(s.Play(2), "12");
    EXPECT_EQ(s.Play(1), "c") << "dry in mid-spurt: concealed";
    s.Push(3);
    s.Push(4);
    EXPECT_EQ(s.Play(2), "34") << "the late frame plays in its place, a frame later";
    EXPECT_EQ(s.b.late(), 0u);

    s.Push(6);
    EXPECT_EQ(s.Play(1), "f") << "5 is missing while 6 is here: lost, rebuilt from 6";
    s.Push(5);
    EXPECT_EQ(s.b.late(), 1u) << "5 came after its turn";
    EXPECT_EQ(s.Play(1), "6");
    EXPECT_EQ(s.Play(5), "ccc..") << "three frames concealed, then silence";
}

TEST(JitterBuffer, TheStartWaitFollowsTheMeasuredJitter) {
    struct Case {
        const char* what;
        int lateEvery;  // every n-th frame arrives lateMs later (0: none)
        int lateMs;
        int atLeast, atMost;
    };
    const Case cases[] = {
        {"no jitter: the margin only", 0, 0, JitterBuffer::kMarginMs, JitterBuffer::kMarginMs + 2},
        {"every fourth frame 45 ms late", 4, 45, 40, 70},
        {"every tenth frame 15 ms late", 10, 15, 15, 25},
    };
    for (const auto& c : cases) {
        // Spurts of 40 frames with a second of silence between: silence is no jitter.
        Sim s;
        uint16_t seq = 0;
        for (int spurt = 0; spurt < 3; ++spurt) {
            for (int i = 0; i < 40; ++i, ++seq) {
                s.Push(seq, i == 39, c.lateEvery && seq % c.lateEvery == 0 ? c.lateMs : 0);
                s.Play(1);
            }
            s.Play(50);
        }
        EXPECT_GE(s.b.startWaitMs(), c.atLeast) << c.what;
        EXPECT_LE(s.b.startWaitMs(), c.atMost) << c.what;
    }
}

TEST(JitterBuffer, TheDelayComesBackDownWhenFramesWaitLongerThanNeeded) {
    // A stall, then six frames at once, then steady: the backlog goes and the delay with it.
    Sim burst;
    for (uint16_t seq = 0; seq < 6; ++seq) burst.Push(seq);
    for (uint16_t seq = 6; seq < 200; ++seq) {
        burst.Push(seq);
        burst.Play(1);
    }
    EXPECT_LE(burst.b.buffered(), 2u);
    EXPECT_GE(burst.b.dropped(), 3u);

    // The speakers' clock runs 5 % slower than the sender's: without leaving frames out the
    // buffer would gain a frame a second.
    JitterBuffer drift;
    const uint8_t frame[1] = {0};
    std::size_t most = 0;
    for (int64_t ms = 0, seq = 0; ms < 20'000; ++ms) {
        if (ms % 20 == 0) drift.Push(uint16_t(seq), uint32_t(seq) * 960, false, frame, ms), ++seq;
        if (ms % 21 == 10) {
            EXPECT_NE(drift.Pop(ms).kind, JitterBuffer::Kind::Missing) << "at " << ms << " ms";
            if (ms > 2000) most = std::max(most, drift.buffered());
        }
    }
    EXPECT_LE(most, 4u) << "it would hold a frame more every 0.4 s";
    EXPECT_GE(drift.dropped(), 40u);
}

}  // namespace
}  // namespace varn::voice
