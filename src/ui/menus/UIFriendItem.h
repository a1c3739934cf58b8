// UIFriendItem: one cell of the friends panel's recycling list. UpdateContent shows a friend
// (a missing name becomes "Player_" and a number, kept with the friend); its button unfollows
// the friend in the menus and invites the friend by push during a match, once.
//
// Widgets below the cell: Loader, NameLabel, ProfilePic, OnlineStatusIcon, ChallengeButton and
// ChallengeButton/Text. Main thread only.
#pragma once

#include <cstddef>

#include "engine/core/Behaviour.h"
#include "engine/core/Color.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"

namespace engine {
class Image;
class Label;
class Node;
}  // namespace engine

namespace varn {

class UIButton;
class UIFriendsPanel;
struct FriendItem;

class UIFriendItem : public engine::Behaviour {
  public:
    static constexpr int kNameNumberMin = 100;
    static constexpr int kNameNumberMax = 998;
    static constexpr float kMinPictureWidth = 9;

    void UpdateContent(UIFriendsPanel& panel, std::size_t index);
    void ChallengeFriend();

    engine::Node* loader = nullptr;
    engine::Label* nameLabel = nullptr;
    engine::Image* profilePic = nullptr;
    engine::Image* onlineStatusIcon = nullptr;
    engine::Color onlineColor = engine::Color::White();
    engine::Color offlineColor = engine::Color::White();
    UIButton* challengeButton = nullptr;
    engine::Label* challengeButtonText = nullptr;
    bool invited = false;
    std::size_t index() const { return _index; }

  protected:
    void Awake() override;
    void OnDestroy() override;

  private:
    FriendItem* item() const;
    void ShowPicture(FriendItem& item);
    void ShowInviteSent();

    engine::Handle<UIFriendsPanel> _panel;
    std::size_t _index = 0;
    std::size_t _pictureRequest = 0;  // a newer item makes an older answer stale
    engine::Subscription _pressed;
};

}  // namespace varn
