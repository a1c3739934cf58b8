/*
 * Turns a tap on one preset button into the shared event carrying that button's text. UpdateData
 * stores the text, and OnChatClick later raises the stored copy, not what the label shows.
 */
#include "src/match/UIChatPreset.h"

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/ui/Label.h"
#include "src/ui/framework/UIButton.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIChatPreset);

namespace {
struct ChatPresetEvents {
    engine::Event<const std::string&> onButtonClick;
};
}  // namespace

engine::Event<const std::string&>& UIChatPreset::onButtonClick() {
    return engine::App::Current().Slot<ChatPresetEvents>().onButtonClick;
}

std::string UIChatPreset::SmileyText(int index) {
    // Index 3 gives a size tag of 100 followed by a sprite tag of 3. The index is not
    // range-checked.
    return "<size=" + std::to_string(kSmileySize) + "><sprite=" + std::to_string(index) + ">";
}

void UIChatPreset::Deserialize(engine::Fields& fields) {
    _labelPath = fields.Get("chatLabel", _labelPath);
}

void UIChatPreset::Awake() {
    chatLabel = &Require<engine::Label>(_labelPath);
    // The button on the same node delivers the tap (after its press feedback).
    if (auto* button = node().GetComponent<UIButton>())
        _click = button->onButtonPress.Subscribe([this] { OnChatClick(); });
}

void UIChatPreset::UpdateData(const std::string& chatText) {
    _chatPreset = chatText;
    // chatLabel is null until Awake has run, so the button must be awake before this call.
    chatLabel->SetText(chatText);
}

void UIChatPreset::OnChatClick() {
    onButtonClick().Raise(_chatPreset);
}

void UIChatPreset::SendSmily(int index) {
    onButtonClick().Raise(SmileyText(index));
}

}  // namespace varn
