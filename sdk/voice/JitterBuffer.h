// JitterBuffer: the frames of one speaker, held long enough to play them at an even pace. It
// starts playing a talk spurt once `target` frames (40 ms at first) are buffered; a frame that
// is missing when its turn comes is concealed (with the next frame's error correction when that
// one is already here). The target grows by a frame when frames arrive too late or the buffer
// runs dry in mid-spurt, up to 200 ms, and shrinks again after 10 s without either.
// Not thread-safe: the mixer guards it.
#pragma once

#include <cstdint>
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

    void Push(uint16_t seq, bool endOfSpurt, std::span<const uint8_t> frame);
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

    std::map<uint16_t, Held> _frames;  // by sequence number (compared by distance: it wraps)
    bool _playing = false;
    uint16_t _next = 0;   // the sequence number to play next
    bool _ended = false;  // the last frame played closed its spurt
    int _dry = 0;         // frames in a row with nothing to play
    int _target = kMinTarget;
    int _calm = 0;
    uint64_t _late = 0, _concealed = 0;
};

}  // namespace varn::voice
