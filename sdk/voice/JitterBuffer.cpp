#include "sdk/voice/JitterBuffer.h"

#include <algorithm>

namespace varn::voice {

namespace {
int16_t Distance(uint16_t from, uint16_t to) {
    return int16_t(uint16_t(to - from));
}
}  // namespace

void JitterBuffer::Push(uint16_t seq, uint32_t, bool endOfSpurt, std::span<const uint8_t> frame,
                        int64_t arrivalMs) {
    if (_playing && Distance(_next, seq) < 0) {  // its turn has passed: concealed already
        ++_late;
        return;
    }
    if (_frames.size() >= kMaxHeld) return;
    _frames[seq] = Held{std::vector<uint8_t>(frame.begin(), frame.end()), endOfSpurt, arrivalMs};
}

void JitterBuffer::LeaveOutNext() {
    _frames.erase(_next);
    ++_next;
    ++_dropped;
    for (auto& w : _waits) w -= kFrameMs;  // the frames after it play a frame sooner
    _loudExcess = 0;
}

void JitterBuffer::NoteWait(int64_t waitMs, bool quiet) {
    auto next = _frames.find(_next);
    const bool canLeaveOut = next != _frames.end() && !next->second.endOfSpurt;
    // A backlog (a burst after a stall) far over the start wait goes at once, a frame a turn.
    if (canLeaveOut && int(_frames.size()) > _startWait / kFrameMs + 4) return LeaveOutNext();
    _waits.push_back(waitMs);
    if (_waits.size() > kWindow) _waits.pop_front();
    if (_waits.size() < kMinMeasured) return;
    std::vector<int64_t> sorted(_waits.begin(), _waits.end());
    std::sort(sorted.begin(), sorted.end());
    const int64_t least = sorted.front();
    _startWait =
        int(std::clamp<int64_t>(sorted[sorted.size() * 95 / 100] - least + kMarginMs, kMarginMs, kMaxWaitMs));
    if (_waits.size() < kWindow) return;
    // Every frame of the last second waited a frame more than it needed: leave the next one out.
    if (least <= kFrameMs + kMarginMs || !canLeaveOut) {
        _loudExcess = 0;
        return;
    }
    if (!quiet && ++_loudExcess < kWindow) return;  // wait a while for a pause in the speech
    LeaveOutNext();
}

JitterBuffer::Out JitterBuffer::Pop(int64_t nowMs, bool quiet) {
    Out out;
    if (!_frames.empty()) {
        uint16_t oldest = _frames.begin()->first;
        for (const auto& [seq, held] : _frames)
            if (Distance(oldest, seq) < 0) oldest = seq;
        // Only frames far ahead of the turn (the speaker started over): play on from them.
        if (_playing && Distance(_next, oldest) > int(kMaxHeld)) _playing = false;
        if (!_playing) {
            const bool spurtEnded = std::any_of(_frames.begin(), _frames.end(),
                                                [](const auto& f) { return f.second.endOfSpurt; });
            // Frames that came in a bunch (or faster than real time) hold that wait already.
            const bool waited = nowMs - _frames[oldest].arrivalMs >= _startWait ||
                                int(_frames.size()) * kFrameMs >= _startWait + kFrameMs;
            if (!spurtEnded && !waited) return out;
            _next = oldest;
            _playing = true;
            _dry = 0;
            _waits.clear();
            _loudExcess = 0;
        }
    }
    if (!_playing) return out;
    auto it = _frames.find(_next);
    if (it != _frames.end()) {
        out.kind = Kind::Frame;
        out.frame = std::move(it->second.frame);
        const bool ended = it->second.endOfSpurt;
        const int64_t wait = nowMs - it->second.arrivalMs;
        _frames.erase(it);
        ++_next;
        _dry = 0;
        if (ended)
            _playing = false;
        else
            NoteWait(wait, quiet);
        return out;
    }
    out.kind = Kind::Missing;
    ++_concealed;
    if (_frames.empty()) {
        // Nothing after it either: late rather than lost. Conceal and wait for it; a spurt whose
        // last frame went astray ends after a few.
        for (auto& w : _waits) w += kFrameMs;  // the frames after it play a frame later
        if (++_dry > kMaxDry) {
            _playing = false;
            out.kind = Kind::Silent;
            --_concealed;
        }
        return out;
    }
    // A frame was lost: the one after it may carry its error correction.
    ++_next;
    _dry = 0;
    auto after = _frames.find(_next);
    if (after != _frames.end()) out.frame = after->second.frame;
    return out;
}

}  // namespace varn::voice
