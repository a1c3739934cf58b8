// UIChatPreset: one button of the chat panel, carrying a fixed chat text. A tap raises the one
// event shared by every preset button of the device (onButtonClick) with that text; the chat
// panel listens to it while it is shown. Picture messages go through the same event as a
// rich-text sprite tag at size 100.
#pragma once

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"

namespace engine {
class Label;
}

namespace varn {

class UIChatPreset : public engine::Behaviour {
  public:
    static constexpr int kSmileySize = 100;

    // Raised on the current App with the text to send.
    static engine::Event<const std::string&>& onButtonClick();
    // The message text of the sprite `index` of the text engine's sprite set.
    static std::string SmileyText(int index);

    engine::Label* chatLabel = nullptr;
    const std::string& chatPreset() const { return _chatPreset; }

    void UpdateData(const std::string& chatText);
    void OnChatClick();
    void SendSmily(int index);

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;

  private:
    std::string _labelPath = "Label";
    std::string _chatPreset;
    engine::Subscription _click;
};

}  // namespace varn
