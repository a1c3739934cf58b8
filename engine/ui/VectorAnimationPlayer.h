// VectorAnimationPlayer: plays a VectorClip over its node's rectangle, one frame of the current
// sequence at a time at the clip's frame rate, looping (`loop`, default) or holding the last
// frame. The clip comes from code (a style gives it); with none, or with its node inactive,
// nothing is drawn. `sequence` names the part of the clip to play (empty: the whole clip; a
// name the clip lacks plays the whole clip and is logged once). `playing` (default true)
// stops and restarts the clock. Not a raycast target: it never takes taps.
#pragma once

#include <memory>
#include <string>

#include "engine/anim/VectorClip.h"
#include "engine/core/Behaviour.h"

namespace engine {

class VectorAnimationPlayer : public Behaviour {
  public:
    const std::shared_ptr<const VectorClip>& clip() const { return _clip; }
    // A new clip starts its sequence from the first frame.
    void SetClip(std::shared_ptr<const VectorClip> clip);
    const std::string& sequence() const { return _sequence; }
    // Starts the named sequence from its first frame.
    void SetSequence(std::string name);
    bool loop() const { return _loop; }
    void SetLoop(bool loop) { _loop = loop; }
    bool playing() const { return _playing; }
    void SetPlaying(bool playing) { _playing = playing; }

    // The first and the last frame of the sequence.
    void Rewind();
    void JumpToEnd();
    // The frame shown now (an index into the clip's frames), or -1 without a clip.
    int frame() const { return _frame; }
    const std::vector<VectorShape>* currentShapes() const;

    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  protected:
    void Update() override;

  private:
    std::pair<int, int> Range();
    void Show(double elapsed);

    std::shared_ptr<const VectorClip> _clip;
    std::string _sequence;
    bool _loop = true;
    bool _playing = true;
    double _elapsed = 0;  // seconds into the sequence
    int _frame = -1;
    bool _warnedUnknown = false;
};

}  // namespace engine
