// JitterBuffer: the frames of one speaker, held long enough to play them at an even pace. It
// starts playing a talk spurt once `target` frames are buffered; a frame that is missing when
// its turn comes is concealed (with the next frame's error correction when that one is already
// here). The target follows the measured jitter: the spread (95th percentile less the minimum)
// of the frames' transit times over the last 2 s, in frames, plus one; at least 40 ms, at most
// 200 ms. A frame that arrives after its turn adds a frame more, taken back after 10 s of calm.
// Not thread-safe: the mixer guards it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <vector>

namespace varn::voice {

class JitterBuffer {
  public:
    enum class Kind { Silent, Frame, Missing };
    struct Out {
        Kind kind = Kind::Silent;
        std::vector<uint8_t> frame;  // Frame: the frame; Missing: the next frame when here (for FEC)
    };

    // A frame (its sequence number and 48 kHz timestamp) that arrived at `arrivalMs` (any
    // steady clock).
    void Push(uint16_t seq, uint32_t timestamp, bool endOfSpurt, std::span<const uint8_t> frame,
              int64_t arrivalMs);
    // The next 20 ms.
    Out Pop();

    int targetFrames() const { return _target; }
    std::size_t buffered() const { return _frames.size(); }
    uint64_t late() const { return _late; }
    uint64_t concealed() const { return _concealed; }

  private:
    struct Held {
        std::vector<uint8_t> frame;
        bool endOfSpurt = false;
    };
    static constexpr int kMinTarget = 2, kMaxTarget = 10, kCalmFramesToShrink = 500;
    static constexpr std::size_t kMaxHeld = 50;

    void Grow();
    void NoteTransit(uint32_t timestamp, int64_t arrivalMs);
    void UpdateTarget();

    std::map<uint16_t, Held> _frames;  // by sequence number (compared by distance: it wraps)
    bool _playing = false;
    uint16_t _next = 0;   // the sequence number to play next
    bool _ended = false;  // the last frame played closed its spurt
    int _dry = 0;         // frames in a row with nothing to play
    int _target = kMinTarget;
    int _boost = 0;  // frames added for late arrivals
    int _calm = 0;
    // Transit times (arrival less the frame's place in the stream) of the last 100 frames.
    std::deque<int64_t> _transits;
    bool _haveStamp = false;
    uint32_t _lastStamp = 0;
    int64_t _streamMs = 0;  // the newest frame's place in the stream
    uint64_t _late = 0, _concealed = 0;
};

}  // namespace varn::voice
