// MatchScreenLook: the small pieces of motion and placement that make the match screen read at
// a glance, kept apart from the round logic that decides what is shown:
// - a row of seat tiles centred for the number of seats in use, along the shallow arc that the
//   layout's five places draw (a four-seat match shows three opponents in the middle, not at
//   the left);
// - the slider's handle and fill placed at its value (the engine's slider has no handle);
// - the timer ring's colour, which warns in the last seconds of a phase;
// - a slide-in (a node rises to its place), used for the dealt cards: moving keeps the card's
//   size, so the renderer reuses what it made for it instead of rebuilding it every frame;
// - a pop-in (a node grows from small to its rest scale with a slight overshoot), used for the
//   winner's marks, which are small.
// Limits: it moves and tints nodes only; it never shows, hides or creates one. A slide or a pop
// is bound to an owner behaviour and stops when that owner is destroyed.
#pragma once

#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Color.h"
#include "engine/core/Vector.h"

namespace engine {
class InputField;
class Node;
class Slider;
}  // namespace engine

namespace varn {

class MatchScreenLook {
  public:
    static constexpr float kWarningSeconds = 10;
    static constexpr float kPopStartScale = 0.3f;
    static constexpr double kPopSeconds = 0.25;
    static constexpr double kSlideSeconds = 0.3;
    // Spacing of a row of three or fewer tiles: wider than the layout's, so they fill the row.
    static constexpr float kSparseSpacing = 140;

    // A row of tiles whose layout places (all of them in use) are the arc to follow.
    class TileRow {
      public:
        // Remembers the tiles and their laid-out positions, left to right.
        void Capture(std::vector<engine::Node*> tiles);
        // Places the first `shown` tiles centred on the row; the others keep their places.
        void Arrange(int shown) const;
        const std::vector<engine::Node*>& tiles() const { return _tiles; }

      private:
        std::vector<engine::Node*> _tiles;
        std::vector<engine::Vector2> _places;
    };

    // Puts the slider's "Handle" child (and its "Fill", when there is one) at its value.
    static void PlaceSliderHandle(engine::Slider& slider);
    // White while time is comfortable, warm red in the last kWarningSeconds.
    static engine::Color RingColor(float secondsLeft);
    // Moves `node` from `offset` away from `rest` (its place) to its place after `delay` seconds.
    static void SlideIn(engine::Behaviour& owner, engine::Node& node, engine::Vector2 rest,
                        engine::Vector2 offset, double delay = 0);
    // Grows `node` from kPopStartScale of `rest` to `rest` after `delay` seconds.
    static void PopIn(engine::Behaviour& owner, engine::Node& node, engine::Vector3 rest, double delay = 0);
    // A "37/140" counter just over the right end of a typed card's field, kept up to date as
    // the player types (or the field is cleared); it turns red once the field is full and takes
    // no more.
    static void AttachLengthCounter(engine::InputField& field);
    static constexpr const char* kCounterName = "LengthCounter";
};

// The counter's behaviour: reads the field's length every frame, as the field can change
// without telling (a new round clears it silently).
class LengthCounter : public engine::Behaviour {
  public:
    engine::InputField* field = nullptr;

  protected:
    void Update() override;

  private:
    int _shownLength = -1;
    int _shownLimit = -1;
};

}  // namespace varn
