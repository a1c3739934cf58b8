#include "sdk/voice/JitterBuffer.h"

#include <algorithm>

namespace varn::voice {

namespace {
int16_t Distance(uint16_t from, uint16_t to) {
    return int16_t(uint16_t(to - from));
}
}  // namespace

void JitterBuffer::Grow() {
    _target = std::min(kMaxTarget, _target + 1);
    _calm = 0;
}

void JitterBuffer::Push(uint16_t seq, bool endOfSpurt, std::span<const uint8_t> frame) {
    if (_playing) {
        const int16_t d = Distance(_next, seq);
        if (d < 0) {  // its turn has passed: concealed already
            ++_late;
            Grow();
            return;
        }
    }
    if (_frames.size() >= kMaxHeld) return;
    _frames[seq] = Held{std::vector<uint8_t>(frame.begin(), frame.end()), endOfSpurt};
}

JitterBuffer::Out JitterBuffer::Pop() {
    Out out;
    if (!_playing) {
        if (_frames.empty()) return out;
        const bool spurtEnded =
            std::any_of(_frames.begin(), _frames.end(), [](const auto& f) { return f.second.endOfSpurt; });
        if (int(_frames.size()) < _target && !spurtEnded) return out;
        // Start at the oldest frame held.
        uint16_t first = _frames.begin()->first;
        for (const auto& [seq, held] : _frames)
            if (Distance(first, seq) < 0) first = seq;
        _next = first;
        _playing = true;
        _ended = false;
        _dry = 0;
    }
    auto it = _frames.find(_next);
    if (it != _frames.end()) {
        out.kind = Kind::Frame;
        out.frame = std::move(it->second.frame);
        _ended = it->second.endOfSpurt;
        _frames.erase(it);
        ++_next;
        _dry = 0;
        if (_ended) _playing = false;
        if (++_calm >= kCalmFramesToShrink && _target > kMinTarget) {
            --_target;
            _calm = 0;
        }
        // Far more held than the target: skip one frame to bring the delay back down.
        if (int(_frames.size()) > _target + 3 && _frames.count(_next)) {
            _frames.erase(_next);
            ++_next;
        }
        return out;
    }
    out.kind = Kind::Missing;
    ++_concealed;
    if (_frames.empty()) {
        // Dry in mid-spurt: conceal a few frames; frames arriving meanwhile carry on in order.
        if (++_dry == 1) Grow();
        ++_next;
        if (_dry > 3) {
            _playing = false;
            out.kind = Kind::Silent;
            --_concealed;
        }
        return out;
    }
    // A frame was lost: the one after it may carry its error correction.
    ++_next;
    auto after = _frames.find(_next);
    if (after != _frames.end()) out.frame = after->second.frame;
    return out;
}

}  // namespace varn::voice
