/*
 * Wires an avatar cell on demand: Bind finds or adds the parts it needs and turns a button press
 * into a call of onSelected.
 */
#include "src/ui/menus/UIGuestAvatar.h"

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/ui/Image.h"
#include "src/ui/framework/UIButton.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIGuestAvatar);

void UIGuestAvatar::Deserialize(engine::Fields& fields) {
    _avatarPath = fields.Get("avatarSprite", _avatarPath);
    index = fields.Get("index", index);
}

void UIGuestAvatar::Bind() {
    // A set picture marks the cell as bound, so waking after an early call doesn't subscribe to
    // the button twice.
    if (avatarSprite) return;
    bgSprite = node().GetComponent<engine::Image>();
    if (!bgSprite) bgSprite = &node().AddComponent<engine::Image>();
    avatarSprite = &Require<engine::Image>(_avatarPath);
    UIButton* button = node().GetComponent<UIButton>();
    if (!button) button = &node().AddComponent<UIButton>();
    _click = button->onButtonPress.Subscribe([this] {
        if (onSelected && bgSprite) onSelected(*bgSprite, index);
    });
}

}  // namespace varn
