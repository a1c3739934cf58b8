// JitterBuffer: the frames of one speaker, held long enough to play them at an even pace.
//
// A talk spurt starts playing once its oldest frame has waited the start wait (or as many
// frames are held as cover it and one more): 20 ms for a speaker not yet measured, then what the
// waits of the frames played lately say the jitter needs (their spread, 95th percentile less
// the least, plus a small margin; at most 200 ms). While a spurt plays, the delay follows what
// the network does:
// - a frame missing at its turn with nothing after it is late: it is concealed and waited for,
//   so the delay grows by a frame (after three such frames the spurt is taken as over);
// - a frame missing while later ones are here is lost: it is rebuilt from the next frame's
//   error correction or concealed, and play moves on;
// - when every frame of the last second waited more than a frame beyond the margin, one frame
//   is left out, preferably while the speaker is quiet, so the delay comes back down. The two
//   ends' clocks never run at quite the same pace; this keeps the delay from creeping up. A
//   backlog of more than four frames over the start wait (a burst after a stall) goes faster,
//   a frame a turn.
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

    static constexpr int kFrameMs = 20;
    static constexpr int kFirstWaitMs = 20, kMarginMs = 5, kMaxWaitMs = 200;
    // The waits are measured over the last kWindow frames of the spurt (at least kMinMeasured),
    // counted as if the frames waited for or left out since had been so all along.
    static constexpr std::size_t kWindow = 50, kMinMeasured = 10;

    // A frame (its sequence number and 48 kHz timestamp) that arrived at `arrivalMs` (a steady
    // clock, the one Pop is given).
    void Push(uint16_t seq, uint32_t timestamp, bool endOfSpurt, std::span<const uint8_t> frame,
              int64_t arrivalMs);
    // The next 20 ms, at `nowMs`. `quiet`: the speaker's last frame was below speech, so a frame
    // left out now goes unheard.
    Out Pop(int64_t nowMs, bool quiet = true);

    int startWaitMs() const { return _startWait; }
    std::size_t buffered() const { return _frames.size(); }
    uint64_t late() const { return _late; }
    uint64_t concealed() const { return _concealed; }
    uint64_t dropped() const { return _dropped; }

  private:
    struct Held {
        std::vector<uint8_t> frame;
        bool endOfSpurt = false;
        int64_t arrivalMs = 0;
    };
    static constexpr std::size_t kMaxHeld = 50;
    static constexpr int kMaxDry = 3;

    void NoteWait(int64_t waitMs, bool quiet);
    void LeaveOutNext();

    std::map<uint16_t, Held> _frames;  // by sequence number (compared by distance: it wraps)
    bool _playing = false;
    uint16_t _next = 0;  // the sequence number to play next
    int _dry = 0;        // frames in a row concealed while waiting for a late one
    int _startWait = kFirstWaitMs;
    std::deque<int64_t> _waits;   // of the frames played in this spurt
    std::size_t _loudExcess = 0;  // frames in a row that could have been left out but were speech
    uint64_t _late = 0, _concealed = 0, _dropped = 0;
};

}  // namespace varn::voice
