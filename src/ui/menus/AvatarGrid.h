// AvatarGrid: one grid of guest avatar cells of the main menu (the guest login window's and the
// update-profile window's), made from the shared template, one cell per avatar picture of the
// skin in order, painted with the two selection colours. The grid's owner says what a tap does.
// Limits: the cells are nodes of the scene; Clear() destroys them. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Object.h"

namespace engine {
class Image;
class Node;
}  // namespace engine

namespace varn {

class UIGuestAvatar;
struct UIColorStyle;

class AvatarGrid {
  public:
    using OnSelected = std::function<void(engine::Image& bg, int index)>;

    // The template (kept switched off), the container of the cells, the two colours.
    void Bind(engine::Node& cellTemplate, engine::Node& parent, std::shared_ptr<UIColorStyle> selected,
              std::shared_ptr<UIColorStyle> deselected);
    // Destroys the cells there are and makes one per avatar picture.
    void Build(OnSelected onSelected);
    // Every cell in the deselected colour, `selected` (a cell's background, or none) in the
    // selected one.
    void Paint(engine::Image* selected);
    void PaintIndex(int index);

    const std::vector<engine::Handle<UIGuestAvatar>>& cells() const { return _cells; }

  private:
    engine::Node* _template = nullptr;
    engine::Node* _parent = nullptr;
    std::shared_ptr<UIColorStyle> _selected;
    std::shared_ptr<UIColorStyle> _deselected;
    std::vector<engine::Handle<UIGuestAvatar>> _cells;
};

}  // namespace varn
