// ProfileWindows: the main menu's two windows about the player's own profile, a part that
// IntroScreenUIController owns and whose entry points it forwards (its buttons and the back key
// reach them through the controller):
// - the profile window: picture (the loader shows until it arrives), name, level with its bar,
//   coins, games played, the account id with its "copied" hint, and the update buttons;
// - the update-profile window: an avatar grid made afresh each time it opens, the name field,
//   save (the name rules, then the profile and the backend's display name and avatar) and close
//   (back to the avatar the window opened with).
// Widgets are found below the controller's node (ProfileWindow/..., UpdateProfileWindow/...).
// Limits: only while the controller lives; the windows' opening and closing are the controller's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "src/ui/menus/AvatarGrid.h"

namespace engine {
class Image;
class InputField;
class Label;
class Node;
class ScrollView;
class Slider;
}  // namespace engine

namespace varn {

class IntroScreenUIController;
class UIGuestAvatar;
struct UIColorStyle;

class ProfileWindows {
  public:
    explicit ProfileWindows(IntroScreenUIController& menu) : _menu(menu) {}

    // Finds the widgets (from the controller's Awake).
    void Bind(engine::Node& avatarTemplate, std::shared_ptr<UIColorStyle> selected,
              std::shared_ptr<UIColorStyle> deselected);

    void ShowPlayerProfileWindow();
    void CopyUserID();
    void ShowUpdateProfileWindow();
    void CloseUpdateProfileWindow();
    void SelectUpdateAvatar(engine::Image& spriteBG, int index);
    void SubmitUpdateUserName();
    void UpdateProfile(const std::string& typedName);

    // -1: no avatar picked in this opening of the update window.
    int selectedUpdatePlayerProfileIndex = -1;
    // The avatar index when the update window opened (restored by closing it).
    int tmpGuestAvatarIndex = -1;
    const std::vector<engine::Handle<UIGuestAvatar>>& updateGuestAvatars() const {
        return _updateGrid.cells();
    }
    engine::Slider& levelSlider() const { return *_profileWindowProfileLevelSlider; }

  private:
    IntroScreenUIController& _menu;
    AvatarGrid _updateGrid;
    engine::InputField* _updateGuestNameInputField = nullptr;
    engine::ScrollView* _updateAvatarScrollView = nullptr;

    engine::Image* _profileWindowPlayerProfileSprite = nullptr;
    engine::Node* _profileLoader = nullptr;
    engine::Label* _profileWindowPlayerNameLabel = nullptr;
    engine::Label* _profileWindowPlayerLevelLabel = nullptr;
    engine::Slider* _profileWindowProfileLevelSlider = nullptr;
    engine::Label* _profileWindowPlayerCoinsLabel = nullptr;
    engine::Label* _profileWindowGamePlayedStatsLabel = nullptr;
    engine::Label* _accountIDLabel = nullptr;
    engine::Node* _accountIDCopiedHintText = nullptr;
    engine::Node* _updateProfileButton = nullptr;
    engine::Node* _profileWindowEditNameButton = nullptr;
};

}  // namespace varn
