/*
 * Fills a recycled cell from the panel's friends vector and acts on its button. A cell keeps only
 * a handle to the panel and an index, and looks the friend up again at each press. What must
 * survive recycling, such as a made-up name, a chosen picture or a sent invitation, is written
 * back into the friend's entry. The press goes one of two ways, depending on whether the game
 * screen is the match.
 */
#include "src/ui/menus/UIFriendItem.h"

#include <random>

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/LayoutError.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "src/backend/BackendManager.h"
#include "src/net/services/PushNotificationManager.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"
#include "src/ui/menus/UIFriendsPanel.h"
#include "src/util/ExtensionUtils.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIFriendItem);

void UIFriendItem::Awake() {
    loader = &RequireNode("Loader");
    nameLabel = RequireNode("NameLabel").GetComponent<engine::Label>();
    profilePic = RequireNode("ProfilePic").GetComponent<engine::Image>();
    onlineStatusIcon = RequireNode("OnlineStatusIcon").GetComponent<engine::Image>();
    challengeButton = RequireNode("ChallengeButton").GetComponent<UIButton>();
    challengeButtonText = RequireNode("ChallengeButton/Text").GetComponent<engine::Label>();
    // RequireNode vouches for the nodes, not for the components on them, so a missing component is
    // reported here with the cell's path instead of surfacing later as a null pointer.
    if (!nameLabel || !profilePic || !onlineStatusIcon || !challengeButton || !challengeButtonText)
        throw engine::LayoutError(node().Path() + ": a friend cell needs its label, pictures and button");
    _pressed = challengeButton->onButtonPressAction.Subscribe([this] { ChallengeFriend(); });
}

void UIFriendItem::OnDestroy() {
    _pressed.Reset();
}

FriendItem* UIFriendItem::item() const {
    UIFriendsPanel* panel = _panel.get();
    // Looked up at each use, because the panel clears, refills and shortens the vector and a
    // stored pointer would dangle. Null when the panel is gone or the index is past the end.
    return panel && _index < panel->friends.size() ? &panel->friends[_index] : nullptr;
}

void UIFriendItem::UpdateContent(UIFriendsPanel& panel, std::size_t index) {
    ++_pictureRequest;  // the picture of the previous friend no longer matters
    _panel = &panel;
    _index = index;
    // The index must be in range; the panel's binder checks it before calling.
    FriendItem& friendItem = panel.friends[index];
    if (friendItem.name.empty()) {
        // Both bounds are included, so the number runs from 100 to 998.
        std::uniform_int_distribution<int> number(kNameNumberMin, kNameNumberMax);
        friendItem.SetName("Player_" + std::to_string(number(ExtensionUtils::Rng())));
    }
    nameLabel->SetText(friendItem.name);
    loader->SetActive(!friendItem.profileSprite);
    onlineStatusIcon->SetColor(friendItem.isOnline ? onlineColor : offlineColor);
    // Taken from the friend on each bind, or the cell would carry over the state of the friend it
    // showed before.
    invited = friendItem.invited;
    if (!UIFriendsPanel::InMatch()) {
        challengeButtonText->SetText("Unfollow");
        challengeButton->ChangeButtonState(ButtonState::Enabled);
        challengeButton->node().SetActive(true);
    } else if (invited) {
        ShowInviteSent();
    } else {
        challengeButtonText->SetText(Game::GetLocTxt(LKeys::INVITE));
        challengeButton->ChangeButtonState(ButtonState::Enabled);
        challengeButton->node().SetActive(true);
    }
    ShowPicture(friendItem);
}

void UIFriendItem::ShowPicture(FriendItem& friendItem) {
    // A picture chosen earlier is used again, so a random avatar stays the same while the list
    // scrolls.
    if (friendItem.profileSprite) {
        profilePic->SetSprite(*friendItem.profileSprite);
        loader->SetActive(false);
        return;
    }
    if (ExtensionUtils::IsValidURL(friendItem.pictureURL)) {
        // Pictures by web address are not fetched by this build: the spinner stays.
        engine::Log::Debug("Friend picture by address not loaded: " + friendItem.pictureURL);
        return;
    }
    const auto& avatars = GameSkinData::gameSkin().currentGameData().guestAvatars;
    std::optional<int> index = BackendManager::ParseInt(friendItem.pictureURL);
    // The picture text counts as an index into the skin's avatars. With ten avatars "3" gives
    // entry 3, while "12" or text that is no number leads to a random draw. The negative check
    // comes before the cast, which would turn -1 into a huge value.
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= avatars.size()) {
        if (avatars.size() < 2) return;
        // The upper bound is included, so size minus 2 leaves the last avatar out of the draw: ten
        // avatars give 0 to 8. With fewer than two there is nothing to draw from, and the method
        // has already returned.
        std::uniform_int_distribution<int> pick(0, static_cast<int>(avatars.size()) - 2);
        index = pick(ExtensionUtils::Rng());
    }
    friendItem.profileSprite = avatars[static_cast<std::size_t>(*index)];
    profilePic->SetSprite(*friendItem.profileSprite);
    loader->SetActive(false);
}

void UIFriendItem::ShowInviteSent() {
    challengeButtonText->SetText("Invite Sent");
    challengeButton->ChangeButtonState(ButtonState::Disabled);
}

void UIFriendItem::ChallengeFriend() {
    FriendItem* friendItem = item();
    UIFriendsPanel* panel = _panel.get();
    if (!friendItem || !panel) return;
    if (UIFriendsPanel::InMatch()) {
        if (invited) return;
        // The cell's flag stops a second press now; the friend's flag brings the sent state back
        // when the friend is bound to a cell again.
        invited = true;
        friendItem->invited = true;
        ShowInviteSent();
        if (PushNotificationManager* push = PushNotificationManager::instance())
            push->InviteFriend(friendItem->pushID);
        DialogBox::ShowToastMessage("Invitation sent to " + friendItem->name, UIFriendsPanel::kToastSeconds);
        return;
    }
    if (!Game::isConnectedToInternet()) {
        DialogBox::Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::CHECKCONNECTION),
                        Game::GetLocTxt(LKeys::OK), [](bool, bool) {});
        return;
    }
    // Copied before the question opens: friendItem points into the panel's vector, which can
    // change before the answer comes.
    const std::string name = friendItem->name;
    const std::string backendID = friendItem->backendID;
    engine::Handle<UIFriendsPanel> target(panel);
    DialogBox::Show("Unfollow", "Do you want to unfollow " + name + "?", "Yes", "No",
                    [target, name, backendID](bool yes, bool) {
                        UIFriendsPanel* me = target.get();
                        // A refusal or a destroyed panel ends it here, before the backend is told
                        // anything.
                        if (!yes || !me) return;
                        if (BackendManager* backend = BackendManager::instance())
                            backend->RemoveFriend(backendID);
                        DialogBox::ShowToastMessage("You unfollowed " + name + ".",
                                                    UIFriendsPanel::kToastSeconds);
                        // The list may have been rebuilt while the question was up: find the friend again.
                        for (std::size_t i = 0; i < me->friends.size(); ++i)
                            if (me->friends[i].backendID == backendID) {
                                // Removal shifts the entries behind it and rebinds the list, so
                                // the loop ends right after it.
                                me->RemoveFriend(i);
                                return;
                            }
                    });
}

}  // namespace varn
