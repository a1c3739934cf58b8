// AnimatorHelper: starts the question card's pop-up each time the card is shown. Its animation
// controller (mAnimator) knows one state, "QuestionPopup": the node grows from kStartScale to
// slightly past full size and settles at its own scale. Showing the node again resets the
// controller and plays the state from its start.
#pragma once

#include <string>

#include "engine/anim/TweenRunner.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Vector.h"

namespace varn {

class AnimatorHelper : public engine::Behaviour {
  public:
    static constexpr const char* kQuestionPopup = "QuestionPopup";
    static constexpr float kStartScale = 0.6f;
    static constexpr double kGrowSeconds = 0.2;
    static constexpr double kSettleSeconds = 0.1;

    // The animation controller of the node: plays named states on the node's scale.
    class Animator {
      public:
        explicit Animator(AnimatorHelper& owner) : _owner(owner) {}
        // Stops what plays and puts the node back at its rest scale.
        void Rebind();
        // False (and nothing plays) for a state the controller does not have.
        bool Play(const std::string& state);
        const std::string& currentState() const { return _state; }
        bool isPlaying() const;

      private:
        AnimatorHelper& _owner;
        std::string _state;
        engine::TweenId _tween = 0;
    };

    Animator mAnimator{*this};

  protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

  private:
    engine::Vector3 _restScale{1, 1, 1};
};

}  // namespace varn
