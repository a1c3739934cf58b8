/*
 * Maps elapsed time to a frame of a vector clip. Update() adds the frame's delta and calls Show(),
 * which wraps or holds the time and picks the frame; changing the clip or sequence rewinds through
 * the same path. The range is looked up on each Show(), so a sequence name may be set before its
 * clip.
 */
#include "engine/ui/VectorAnimationPlayer.h"

#include <cmath>

#include "engine/core/Fields.h"
#include "engine/core/Host.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace engine {

void VectorAnimationPlayer::SetClip(std::shared_ptr<const VectorClip> clip) {
    _clip = std::move(clip);
    _warnedUnknown = false;
    Rewind();
}

void VectorAnimationPlayer::SetSequence(std::string name) {
    _sequence = std::move(name);
    _warnedUnknown = false;
    Rewind();
}

// Both ends are inclusive. Needs a clip, so callers check for one first.
std::pair<int, int> VectorAnimationPlayer::Range() {
    const int last = static_cast<int>(_clip->frames.size()) - 1;
    if (_sequence.empty()) return {0, last};
    if (auto it = _clip->sequences.find(_sequence); it != _clip->sequences.end()) return it->second;
    if (!_warnedUnknown) {
        Log::Warning("vector animation on '" + node().Path() + "': no sequence '" + _sequence +
                     "'; playing the whole clip");
        _warnedUnknown = true;
    }
    return {0, last};
}

void VectorAnimationPlayer::Show(double elapsed) {
    if (!_clip) {
        _frame = -1;
        _elapsed = 0;
        return;
    }
    const auto [first, last] = Range();
    const int length = last - first + 1;
    const double duration = length / _clip->frameRate;
    // Four frames at 10 per second last 0.4 s: at 0.45 a loop wraps to 0.05 and shows the first
    // frame, while a single run stays at 0.4.
    if (elapsed >= duration) elapsed = _loop ? std::fmod(elapsed, duration) : duration;
    _elapsed = elapsed;
    const int step = static_cast<int>(std::floor(elapsed * _clip->frameRate));
    // At exactly the full duration step equals length, one too many; the min keeps it on the last
    // frame.
    _frame = first + std::min(step, length - 1);
}

void VectorAnimationPlayer::Rewind() {
    Show(0);
}

void VectorAnimationPlayer::JumpToEnd() {
    if (!_clip) return;
    const auto [first, last] = Range();
    // Half way into the last frame: a loop goes on from there, a single run holds it.
    Show((last - first + 0.5) / _clip->frameRate);
}

const std::vector<VectorShape>* VectorAnimationPlayer::currentShapes() const {
    // The frame is checked against the clip because a sequence's range is used as the clip gives
    // it.
    if (!_clip || _frame < 0 || _frame >= static_cast<int>(_clip->frames.size())) return nullptr;
    return &_clip->frames[static_cast<std::size_t>(_frame)];
}

void VectorAnimationPlayer::Update() {
    if (!_playing || !_clip) return;
    // Without a host there is no clock, and the frame stays.
    if (Host* h = host()) Show(_elapsed + h->time().deltaTime());
}

void VectorAnimationPlayer::Deserialize(Fields& fields) {
    _sequence = fields.Get("sequence", _sequence);
    _loop = fields.Get("loop", _loop);
    _playing = fields.Get("playing", _playing);
}

nlohmann::json VectorAnimationPlayer::Serialize() const {
    return {{"sequence", _sequence}, {"loop", _loop}, {"playing", _playing}};
}

}  // namespace engine
