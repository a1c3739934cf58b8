#include "src/match/ProfileHandler.h"

#include "engine/core/BehaviourRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "src/match/VarnGameManager.h"

namespace varn {

void ProfileHandler::Resolve() {
    if (PictureImage) return;
    PictureImage = &Require<engine::Image>("Picture");
    NameLabel = &Require<engine::Label>("Name");
    ScoreLabel = &Require<engine::Label>("Score");
    HostIndicator = &RequireNode("HostIndicator");
    TimerIndicator = &Require<engine::Image>("TimerIndicator");
    WinnerIndicator = &RequireNode("WinnerIndicator");
    AnsweredIndicator = &RequireNode("AnsweredIndicator");
    SpeakingIndicator = &RequireNode("SpeakingIndicator");
    AddButtonObject = &RequireNode("AddButton");
    MicObject = &RequireNode("Mic");
    MicImage = &Require<engine::Image>("Mic");
}

void ProfileHandler::Awake() {
    Resolve();
    _addFriendClick = Require<engine::Button>("AddButton").onClick.Subscribe([this] { OnAddFriend(); });
    _micClick = Require<engine::Button>("Mic").onClick.Subscribe([this] { OnToggleMute(); });
}

void ProfileHandler::SetComputerMark(bool shown, const std::string& text) {
    if (!ComputerMark) {
        if (!shown) return;
        engine::Node& chip = node().CreateChild("ComputerMark");
        engine::RectTransform& r = chip.rect();
        r.anchorMin = r.anchorMax = {0.5f, 1};
        r.pivot = {0.5f, 0.5f};
        r.anchoredPosition = {0, -115};
        r.sizeDelta = {84, 17};
        auto& back = chip.AddComponent<engine::Image>();
        back.SetSprite("ui/round_8.png");
        back.SetImageType(engine::ImageType::Sliced);
        back.SetBorder({10, 10, 10, 10});
        back.SetBorderScale(0.5f);
        back.SetColor(engine::Color::FromHex("#5B6770E6").value_or(engine::Color::Black()));
        back.SetRaycastTarget(false);
        auto& label = chip.AddComponent<engine::Label>();
        label.SetFontSize(12);
        label.SetBold(true);
        label.SetAutoSize(true);
        label.SetWrap(false);
        label.SetColor(engine::Color::FromHex("#FFFFFF").value_or(engine::Color::Black()));
        ComputerMark = &chip;
    }
    if (auto* label = ComputerMark->GetComponent<engine::Label>()) label->SetText(text);
    ComputerMark->SetActive(shown);
}

void ProfileHandler::OnAddFriend() {
    AddButtonObject->SetActive(false);
    if (VarnGame) VarnGame->OnAddFriend(ParticipantID);
}

void ProfileHandler::OnToggleMute() {
    if (VarnGame) VarnGame->OnToggleMute(this);
}

}  // namespace varn
