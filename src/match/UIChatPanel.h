// UIChatPanel: the chat window's panel of fixed chat texts. When it starts it makes one preset
// button per configured chat text (the skin's configuration), in order, from its template;
// while it is shown, a tap on any preset (or a picture message) closes the chat window and sends
// the text to the room chat.
//
// Limits: the room chat travels through the chat platform the App provides
// (GameSceneUIController::ExternalServices::sendMessageToRoomChat), else over the room channel of
// the chat service (RoomServiceChat); without either the text is not sent and the window closes.
#pragma once

#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"

namespace engine {
class Node;
}

namespace varn {

class UIChatPreset;

class UIChatPanel : public engine::Behaviour {
  public:
    const std::vector<std::string>& chatPreset() const { return _chatPreset; }
    // The preset buttons made, in order.
    const std::vector<UIChatPreset*>& presets() const { return _presets; }

    void OnChatPresetButtonClick(const std::string& chatText);

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

  private:
    std::string _parentPath = "Presets/Viewport/Content";
    std::string _templatePath = "ChatPresetTemplate";
    std::vector<std::string> _chatPreset;
    engine::Node* _chatPanelParentRect = nullptr;
    engine::Node* _chatButtonPreset = nullptr;
    std::vector<UIChatPreset*> _presets;
    engine::Subscription _presetClicked;
};

}  // namespace varn
