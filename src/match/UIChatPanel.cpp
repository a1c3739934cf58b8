/*
 * Fills the chat window with buttons copied from one template and passes a tapped text on to the
 * room chat. Awake finds the parent and the template that Start then copies. The copies know
 * nothing of the panel: they raise the event shared by all presets, and the panel hears it between
 * OnEnable and OnDisable.
 */
#include "src/match/UIChatPanel.h"

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/platform/Localization.h"
#include "src/match/GameSceneUIController.h"
#include "src/match/UIChatPreset.h"
#include "src/net/services/RoomServiceChat.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/player/GameData.h"
#include "src/player/GameManager.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIChatPanel);

void UIChatPanel::Deserialize(engine::Fields& fields) {
    _parentPath = fields.Get("chatPanelParentRect", _parentPath);
    _templatePath = fields.Get("chatButtonPreset", _templatePath);
}

void UIChatPanel::Awake() {
    _chatPanelParentRect = &RequireNode(_parentPath);
    _chatButtonPreset = &Require<UIChatPreset>(_templatePath).node();
}

void UIChatPanel::Start() {
    _chatPreset =
        GameSkinData::gameSkin().currentGameData().ChatPresetsFor(app()->localization().currentLanguage());
    _presets.clear();
    for (const std::string& text : _chatPreset) {
        engine::Node& copy = engine::Instantiate(*_chatButtonPreset, *_chatPanelParentRect);
        // Activation comes before UpdateData, which writes through the label pointer that the
        // preset sets in its own Awake; a hidden node is not woken.
        copy.SetActive(true);
        copy.SetAsLastSibling();
        auto* preset = copy.GetComponent<UIChatPreset>();
        preset->UpdateData(text);
        _presets.push_back(preset);
    }
}

void UIChatPanel::OnEnable() {
    _presetClicked = UIChatPreset::onButtonClick().Subscribe(
        [this](const std::string& text) { OnChatPresetButtonClick(text); });
}

void UIChatPanel::OnDisable() {
    // Assigning an empty subscription ends the old one, so a hidden panel sends nothing.
    _presetClicked = {};
}

void UIChatPanel::OnChatPresetButtonClick(const std::string& chatText) {
    // A missing manager or controller only skips the closing; the text is still sent.
    if (GameManager* manager = GameManager::instance())
        if (auto controller = manager->gameSceneUIController) controller->CloseChatWindow();
    if (auto send = GameSceneUIController::externalServices(*app()).sendMessageToRoomChat)
        send(chatText);
    else if (RoomServiceManager* rooms = RoomServiceManager::instance())
        rooms->chat().SendMessageToRoomChat(chatText);  // over the room's chat channel
    else
        engine::Log::Info("No room chat: chat text not sent");
}

}  // namespace varn
