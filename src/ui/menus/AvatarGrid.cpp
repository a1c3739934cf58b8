/*
 * Fills a container with one tappable picture cell per guest avatar of the current skin and
 * recolours the cells' backgrounds to show the choice. Bind must come before Build, which uses the
 * stored template and parent without a test. Paint reads both styles anew on each call, and
 * PaintIndex turns a picture's index into a Paint call.
 */
#include "src/ui/menus/AvatarGrid.h"

#include <string>

#include "engine/core/LayoutError.h"
#include "engine/core/Node.h"
#include "engine/ui/Image.h"
#include "src/player/GameData.h"
#include "src/ui/framework/UIStyle.h"
#include "src/ui/menus/UIGuestAvatar.h"

namespace varn {

void AvatarGrid::Bind(engine::Node& cellTemplate, engine::Node& parent,
                      std::shared_ptr<UIColorStyle> selected, std::shared_ptr<UIColorStyle> deselected) {
    _template = &cellTemplate;
    _parent = &parent;
    _selected = std::move(selected);
    _deselected = std::move(deselected);
}

void AvatarGrid::Build(OnSelected onSelected) {
    _template->SetActive(false);
    // A cell may already have gone with its scene nodes, so each handle is tested before its node
    // is destroyed.
    for (auto& cell : _cells)
        if (cell) cell->node().Destroy();
    _cells.clear();
    const auto& pictures = GameSkinData::gameSkin().currentGameData().guestAvatars;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        engine::Node& copy = engine::Instantiate(*_template, *_parent);
        copy.SetName("Avatar" + std::to_string(i));
        copy.SetActive(true);
        UIGuestAvatar* cell = copy.GetComponent<UIGuestAvatar>();
        if (!cell) throw engine::LayoutError("IntroScene: the avatar template has no UIGuestAvatar");
        cell->Bind();
        cell->avatarSprite->SetSprite(pictures[i]);
        // The picture's place in the skin's list equals the cell's place in _cells, which
        // PaintIndex relies on.
        cell->index = static_cast<int>(i);
        cell->onSelected = onSelected;
        _cells.emplace_back(cell);
    }
}

void AvatarGrid::Paint(engine::Image* selected) {
    const UIColorStyleEntry* off = _deselected ? _deselected->currentStyle() : nullptr;
    const UIColorStyleEntry* on = _selected ? _selected->currentStyle() : nullptr;
    for (auto& cell : _cells)
        if (cell && cell->bgSprite && off) cell->bgSprite->SetColor(off->color);
    // Painted after the loop, as this background can be one of those just set to the deselected
    // colour.
    if (selected && on) selected->SetColor(on->color);
}

void AvatarGrid::PaintIndex(int index) {
    // An index outside the list, such as -1 for no avatar chosen, changes no colour, so an earlier
    // selection stays painted.
    if (index < 0 || static_cast<std::size_t>(index) >= _cells.size()) return;
    if (auto& cell = _cells[static_cast<std::size_t>(index)]; cell) Paint(cell->bgSprite);
}

}  // namespace varn
