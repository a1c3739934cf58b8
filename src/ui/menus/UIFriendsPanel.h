// UIFriendsPanel: the player's backend friends in a recycling list, each with name, avatar and
// a button (UIFriendItem). In the menus the button unfollows the friend; during a match it
// invites the friend to the room by push. Only friends who published a push id ("PushID") are
// listed. It lives in the main menu's friends window and in the match's invite window (both
// the window FriendsWindow of their scene's controller) and fetches the list each time it opens.
//
// Layout fields: `list`, the path of the node with the RecyclingList (cells carry UIFriendItem);
// `noFriendsFound`, an optional placeholder shown for an empty list. Failures end in the error
// window (ALERT with the reason), whose closing closes the panel's window. Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "src/player/LKeys.h"
#include "src/ui/menus/FriendItem.h"

namespace engine {
class Node;
class RecyclingList;
}  // namespace engine

namespace varn {

class UIFriendsPanel : public engine::Behaviour {
  public:
    static constexpr double kOpenDelay = 0.1;
    static constexpr float kToastSeconds = 2.0f;

    std::vector<FriendItem> friends;
    std::size_t friendsCount = 0;
    std::size_t fetchedFriends = 0;
    engine::RecyclingList* friendsPanelScrollView = nullptr;
    engine::Node* NoFriendsFound = nullptr;

    // The list view shows `items` from the top.
    void StartScrollView();
    // Unfollowed: gone from the panel (and the backend), the list shortened or the error window.
    void RemoveFriend(std::size_t index);
    void ShowErrorWindow(LKeys text);
    void CloseFriendsWindow();
    // During a match the button invites; elsewhere it unfollows.
    static bool InMatch();

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

  private:
    void FetchFriends();
    void OnFriends(bool success, std::size_t friendCount);
    void Finish();

    std::string _listPath = "List";
    std::string _placeholderPath;
    int _generation = 0;  // answers of an earlier opening are dropped
};

}  // namespace varn
