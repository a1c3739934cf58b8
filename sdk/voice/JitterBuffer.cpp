#include "sdk/voice/JitterBuffer.h"

#include <algorithm>

namespace varn::voice {

namespace {
int16_t Distance(uint16_t from, uint16_t to) {
    return int16_t(uint16_t(to - from));
}
}  // namespace

void JitterBuffer::Grow() {
    _boost = std::min(4, _boost + 1);
    _calm = 0;
    UpdateTarget();
}

void JitterBuffer::UpdateTarget() {
    int spreadFrames = 0;
    if (_transits.size() >= 2) {
        std::vector<int64_t> sorted(_transits.begin(), _transits.end());
        std::sort(sorted.begin(), sorted.end());
        const int64_t spread = sorted[sorted.size() * 95 / 100] - sorted.front();
        spreadFrames = int((spread + 19) / 20);
    }
    _target = std::min(kMaxTarget, std::max(kMinTarget, 1 + spreadFrames) + _boost);
}

void JitterBuffer::NoteTransit(uint32_t timestamp, int64_t arrivalMs) {
    // The frame's place in the stream from its timestamp (48 kHz samples, wrapping): silence
    // between spurts advances it as it advances the clock, so only the network's spread stays.
    int64_t place = 0;
    if (!_haveStamp) {
        _haveStamp = true;
        _lastStamp = timestamp;
    } else {
        const int32_t ahead = int32_t(timestamp - _lastStamp);
        place = _streamMs + int64_t(ahead) / 48;
        if (ahead > 0) {
            _lastStamp = timestamp;
            _streamMs = place;
        }
    }
    _transits.push_back(arrivalMs - place);
    if (_transits.size() > 100) _transits.pop_front();
    UpdateTarget();
}

void JitterBuffer::Push(uint16_t seq, uint32_t timestamp, bool endOfSpurt, std::span<const uint8_t> frame,
                        int64_t arrivalMs) {
    NoteTransit(timestamp, arrivalMs);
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
    // Calm is counted in time (every 20 ms asked for), so silence between spurts counts too.
    if (++_calm >= kCalmFramesToShrink && _boost > 0) {
        --_boost;
        _calm = 0;
        UpdateTarget();
    }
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
        ++_dry;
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
