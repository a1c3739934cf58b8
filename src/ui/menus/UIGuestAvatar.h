// UIGuestAvatar: one cell of an avatar grid, made from the grid's template: the avatar picture,
// the background painted to show the selection, and the cell's position in the skin's avatar
// list. Taps reach the grid's owner through onSelected (the cell's node carries a UIButton).
#pragma once

#include <functional>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"

namespace engine {
class Image;
}

namespace varn {

class UIButton;

class UIGuestAvatar : public engine::Behaviour {
  public:
    engine::Image* avatarSprite = nullptr;
    engine::Image* bgSprite = nullptr;
    int index = -1;

    // Called with the background and the index when the cell is tapped.
    std::function<void(engine::Image& bg, int index)> onSelected;

    // Finds the two pictures and connects the tap; done on waking, and safe to call earlier
    // (a copy made from the inactive template wakes only when it is switched on).
    void Bind();

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override { Bind(); }
    void OnDestroy() override { _click.Reset(); }

  private:
    std::string _avatarPath = "Avatar";
    engine::Subscription _click;
};

}  // namespace varn
