// UIAnimator: a property animator set up in the layout, for the small idle and entry motions of
// the menus. Four channels, each switched on by its flag: translate (anchored position; the end
// may be the position the node had when created), scale (x, y), rotate (degrees about the depth
// axis) and colour (of the node's Image, or of its Label for RichText and Text). Each time the
// node is switched on every enabled channel jumps to its start value and tweens to its end
// with its own curve, loop, time and delay (or a time drawn evenly from its random range);
// when it is switched off the channels go back to their start values.
//
// Layout fields per channel c in translate, scale, rotate, color: "<c>Ease" (easing name),
// "<c>Loop" ("once", "clamp" or "pingPong"), "<c>Time", "<c>Delay", "<c>RandomTime" and
// "<c>RandomRange" [min, max].
#pragma once

#include <array>
#include <random>

#include "engine/anim/Easing.h"
#include "engine/anim/TweenRunner.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Color.h"
#include "engine/core/Vector.h"

namespace varn {

enum class UIAnimatorComponentType { Image = 0, RichText = 1, Text = 2 };

class UIAnimator : public engine::Behaviour {
  public:
    struct Channel {
        bool enabled = false;
        engine::Ease ease = engine::Ease::Linear;
        engine::LoopType loop = engine::LoopType::None;
        double time = 1;
        double delay = 0;
        bool randomTime = false;
        engine::Vector2 randomRange{1, 1};
    };

    void Play();

    void Deserialize(engine::Fields& fields) override;

    Channel translate, scale, rotate, color;
    engine::Vector2 translateFrom, translateTo;
    bool translateToCurrentPostion = false;
    engine::Vector2 translateToCurPos;
    engine::Vector2 scaleFrom{1, 1}, scaleTo{1, 1};
    float rotateZFrom = 0, rotateZTo = 0;
    UIAnimatorComponentType componentType = UIAnimatorComponentType::Image;
    engine::Color colorFrom = engine::Color::White(), colorTo = engine::Color::White();

  protected:
    void Awake() override;
    void OnEnable() override { Play(); }
    void OnDisable() override;

  private:
    double Duration(const Channel& channel);
    engine::TweenSettings Settings(const Channel& channel) const;
    void SetColor(const engine::Color& c);
    void ResetToStart();

    std::minstd_rand _random{0xa11ce};
};

}  // namespace varn
