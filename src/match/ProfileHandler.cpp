/*
 * Binds one seat's tile to its child nodes and passes its two buttons on to the match engine.
 * Resolve fills the part pointers and may run before Awake, which calls it again and then
 * subscribes the clicks.
 */
#include "src/match/ProfileHandler.h"

#include "engine/core/BehaviourRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "src/match/VarnGameManager.h"

namespace varn {

void ProfileHandler::Resolve() {
    // PictureImage doubles as the mark that the parts were found, so a repeated call returns at
    // once.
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

void ProfileHandler::OnAddFriend() {
    AddButtonObject->SetActive(false);
    // With no match engine behind the handle, the tap still hides the button but asks for nothing.
    if (VarnGame) VarnGame->OnAddFriend(ParticipantID);
}

void ProfileHandler::OnToggleMute() {
    if (VarnGame) VarnGame->OnToggleMute(this);
}

}  // namespace varn
