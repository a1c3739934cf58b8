// UIGameOverPanel: the win or lose animation panel of the result screen. Init(true) shows the
// win screen and plays its "win_once" sequence once, then loops "win_after_once_loop"; Init(false)
// shows the lose screen with "lost_once" and then "lost_loop". Winning advances the
// win achievements.
// Limits: the sequences are named states that the renderer draws; a sequence played once lasts
// `onceSeconds` (a layout field) before the loop takes over.
#pragma once

#include <string>

#include "engine/core/Behaviour.h"

namespace varn {

// One vector animation of the panel: which named sequence plays, and whether it loops.
struct PanelAnimation {
    std::string sequence;  // empty while nothing plays
    bool looping = false;
    double onceLeft = 0;  // seconds left of a sequence played once
    std::string next;     // the sequence looped when the one-off ends

    void PlayOnceThenLoop(std::string once, std::string loop, double onceSeconds);
    void Stop();
    void Advance(double seconds);
};

class UIGameOverPanel : public engine::Behaviour {
  public:
    engine::Node* winAnimationScreen = nullptr;
    engine::Node* looseAnimationScreen = nullptr;
    PanelAnimation winAnimation;
    PanelAnimation loseAnimation;

    void Init(bool won);

  protected:
    void Deserialize(engine::Fields& fields) override;
    void Awake() override;
    void Update() override;

  private:
    double _onceSeconds = 1.5;
};

}  // namespace varn
