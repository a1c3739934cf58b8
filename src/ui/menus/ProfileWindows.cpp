/*
 * Fills and runs the player's profile window and the window that edits it, on top of the data in
 * PlayerProfile. Bind looks the widgets up once for the other methods. A tap on an avatar is only
 * remembered; UpdateProfile moves it into the profile, checks the name, then saves locally and to
 * the backend, while closing puts the earlier avatar index back. Both saving and closing lead to
 * the profile window. Pictures and the level arrive through callbacks, which test handles before
 * touching a widget.
 */
#include "src/ui/menus/ProfileWindows.h"

#include <cmath>
#include <string>

#include "engine/app/App.h"
#include "engine/core/Node.h"
#include "engine/platform/DeviceServices.h"
#include "engine/ui/GroupOpacity.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Slider.h"
#include "src/backend/BackendManager.h"
#include "src/player/Game.h"
#include "src/player/PlayerProfile.h"
#include "src/ui/menus/IntroScreenUIController.h"
#include "src/ui/menus/PlayerNameRules.h"
#include "src/ui/menus/UIGuestAvatar.h"
#include "src/ui/menus/UIStripArrows.h"

namespace varn {
namespace {

std::string Loc(LKeys key) {
    return Game::GetLocTxt(key);
}

// Whole points, never in exponent form (1000000, not 1e+06).
std::string Points(float value) {
    return std::to_string(std::llround(value));
}

}  // namespace

// Must run before either window is shown, because the show methods use most of these pointers
// without a null test.
void ProfileWindows::Bind(engine::Node& avatarTemplate, std::shared_ptr<UIColorStyle> selected,
                          std::shared_ptr<UIColorStyle> deselected) {
    _updateGrid.Bind(avatarTemplate, _menu.RequireNode("UpdateProfileWindow/Panel/AvatarStrip/Content"),
                     std::move(selected), std::move(deselected));
    _updateGuestNameInputField = &_menu.Require<engine::InputField>("UpdateProfileWindow/Panel/NameInput");
    _updateAvatarScrollView = &_menu.Require<engine::ScrollView>("UpdateProfileWindow/Panel/AvatarStrip");
    UIStripArrows::Attach(*_updateAvatarScrollView);
    _profileWindowPlayerProfileSprite = &_menu.Require<engine::Image>("ProfileWindow/Panel/Picture");
    _profileLoader = &_menu.RequireNode("ProfileWindow/Panel/Picture/Loader");
    _profileWindowPlayerNameLabel = &_menu.Require<engine::Label>("ProfileWindow/Panel/NameLabel");
    _profileWindowPlayerLevelLabel = &_menu.Require<engine::Label>("ProfileWindow/Panel/LevelLabel");
    _profileWindowProfileLevelSlider = &_menu.Require<engine::Slider>("ProfileWindow/Panel/LevelBar");
    _profileWindowPlayerCoinsLabel = &_menu.Require<engine::Label>("ProfileWindow/Panel/Coins/CoinsLabel");
    _profileWindowGamePlayedStatsLabel =
        &_menu.Require<engine::Label>("ProfileWindow/Panel/GamesPlayed/Value");
    _accountIDLabel = &_menu.Require<engine::Label>("ProfileWindow/Panel/AccountID/Label");
    _accountIDCopiedHintText = &_menu.RequireNode("ProfileWindow/Panel/CopiedHint");
    _updateProfileButton = &_menu.RequireNode("ProfileWindow/Panel/UpdateProfileButton");
    _profileWindowEditNameButton = &_menu.RequireNode("ProfileWindow/Panel/EditNameButton");
}

void ProfileWindows::ShowPlayerProfileWindow() {
    // Offline, or without a login in this session, nothing opens. Saving and closing the update
    // window also come through here, so the same guards apply to them.
    if (!_menu.CheckIfConnectedToInternet()) return;
    if (!_menu.CheckIfLoggedInToCurrentSession()) return;
    _menu.ShowWindow(UIWindows::ProfileWindow);
    _updateProfileButton->SetActive(true);
    _profileWindowEditNameButton->SetActive(true);
    _profileWindowPlayerNameLabel->SetText(PlayerProfile::playerName());
    _profileWindowPlayerCoinsLabel->SetText(std::to_string(PlayerProfile::totalCoins()));
    _profileWindowGamePlayedStatsLabel->SetText(std::to_string(PlayerProfile::gamesPlayed()));
    // A callback that outlives the widgets finds its handles empty and does nothing. When no
    // picture comes, the loader is left as it was.
    engine::Handle<engine::Image> picture(_profileWindowPlayerProfileSprite);
    engine::Handle<engine::Node> loader(_profileLoader);
    PlayerProfile::GetLocalPlayerProfileImage([picture, loader](const std::optional<std::string>& image) {
        if (!image || image->empty()) return;
        if (picture) picture->SetSprite(*image);
        if (loader) loader->SetActive(false);
    });
    _accountIDCopiedHintText->SetActive(false);
    // Cleared so that the level from an earlier opening does not show until the new answer comes.
    _profileWindowPlayerLevelLabel->SetText("");
    _accountIDLabel->SetText(Loc(LKeys::PROFILEID) + ": " + PlayerProfile::backendID());
    // The menu's handle: the answer may come after the scene is gone.
    engine::Handle<IntroScreenUIController> self(&_menu);
    // This object is a member of the controller, so a live self also proves that the captured this
    // is valid. With 120 of 300 points the second line of the label reads "XP: 120/300".
    Game::GetPlayerLevel([self, this](int level, float normalizedXP, bool, float xp, float next) {
        if (!self || !_profileWindowProfileLevelSlider) return;
        _profileWindowPlayerLevelLabel->SetText(Loc(LKeys::LEVEL) + ": " + std::to_string(level) +
                                                "\nXP: " + Points(xp) + "/" + Points(next));
        self->TweenLevelBar(*_profileWindowProfileLevelSlider, normalizedXP);
    });
}

void ProfileWindows::CopyUserID() {
    _menu.app()->device().SetClipboard(PlayerProfile::backendID());
    engine::Node* hint = _accountIDCopiedHintText;
    auto* group = hint->GetComponent<engine::GroupOpacity>();
    if (!group) group = &hint->AddComponent<engine::GroupOpacity>();
    engine::Handle<engine::GroupOpacity> target(group);
    auto& tweens = _menu.app()->tweens();
    // A second tap during the fade starts over: the group's running tweens are dropped first, so
    // an old fade does not compete with the new one for the alpha.
    tweens.CancelAll(group);
    engine::TweenSettings in;
    in.ignoreTimeScale = true;
    // Once the hint is fully visible, this fades it from 1 to 0 over one second. Both tweens
    // ignore the time scale, so slowed or stopped game time does not hold the hint up.
    in.onComplete = [target] {
        if (!target) return;
        engine::TweenSettings out;
        out.ignoreTimeScale = true;
        target->app()->tweens().TweenFloat(
            target.get(), 1.0f, 0.0f, 1.0,
            [target](float a) {
                if (target) target->SetAlpha(a);
            },
            out);
    };
    tweens.TweenFloat(
        group, group->alpha(), 1.0f, 0.01,
        [target](float a) {
            if (target) target->SetAlpha(a);
        },
        in);
    hint->SetActive(true);
}

void ProfileWindows::ShowUpdateProfileWindow() {
    // Starts the strip away from its beginning, so that the scroll started by ShowWindow's
    // callback has a distance to travel.
    _updateAvatarScrollView->SetHorizontalNormalizedPosition(IntroScreenUIController::kStripStart);
    _menu.ShowWindow(UIWindows::UpdateProfileWindow, [this] { _menu.ScrollStrip(*_updateAvatarScrollView); });
    tmpGuestAvatarIndex = PlayerProfile::guestAvatarIndex();
    // Stays -1 until an avatar is tapped. The avatar painted as selected below only shows the
    // stored one, so saving without a tap leaves the index alone.
    selectedUpdatePlayerProfileIndex = -1;
    _updateGrid.Build([this](engine::Image& bg, int index) { SelectUpdateAvatar(bg, index); });
    _updateGrid.Paint(nullptr);
    _updateGuestNameInputField->SetText(PlayerProfile::playerName());
    _updateGrid.PaintIndex(PlayerProfile::guestAvatarIndex());
}

void ProfileWindows::SelectUpdateAvatar(engine::Image& spriteBG, int index) {
    _updateGrid.Paint(&spriteBG);
    selectedUpdatePlayerProfileIndex = index;
}

void ProfileWindows::SubmitUpdateUserName() {
    UpdateProfile(_updateGuestNameInputField->text());
}

void ProfileWindows::UpdateProfile(const std::string& typedName) {
    const std::string name = PlayerNameRules::CleanName(typedName);
    // Without an avatar of their own (an account whose avatar is not one of the pictures) the
    // player must pick one here, and that pick answers the question: refusing it as well would
    // leave no way to ever save this window.
    if (PlayerProfile::guestAvatarIndex() == -1 && selectedUpdatePlayerProfileIndex < 0) {
        _menu.ShowAlert(LKeys::CHOOSESUITABLEAVATAR);
        return;
    }
    if (selectedUpdatePlayerProfileIndex >= 0) {
        // The pick enters the profile before the name is checked, so after a refused name a retry
        // does not ask for it again. With avatar 2 stored, picking 5 and typing "Al" sets 5 and
        // then fails on length; closing the window returns to 2 through tmpGuestAvatarIndex.
        PlayerProfile::SetGuestAvatarIndex(selectedUpdatePlayerProfileIndex);
        selectedUpdatePlayerProfileIndex = -1;
    }
    // Looks at the raw text, since the cleaned name has already lost the characters to report.
    // Past this line, cleaning has only trimmed and folded blanks.
    if (_menu.RefusedNameCharacters(typedName)) return;
    if (auto error = PlayerNameRules::CheckName(name, true)) {
        _menu.ShowAlert(*error);
        return;
    }
    PlayerProfile::SetPlayerName(name);
    if (BackendManager* backend = BackendManager::instance()) {
        backend->UpdateUserAvatarURL(std::to_string(PlayerProfile::guestAvatarIndex()));
        backend->UpdateUserTitleDisplayName(name);
    }
    // The accepted avatar is the one to come back to.
    tmpGuestAvatarIndex = PlayerProfile::guestAvatarIndex();
    engine::Handle<engine::Image> picture(_menu._mainMenuProfileImage);
    PlayerProfile::GetLocalPlayerProfileImage([picture](const std::optional<std::string>& image) {
        if (picture && image && !image->empty()) picture->SetSprite(*image);
    });
    ShowPlayerProfileWindow();
}

void ProfileWindows::CloseUpdateProfileWindow() {
    // Undoes a pick that UpdateProfile stored before refusing the name. After an accepted save the
    // remembered index is already the new one, so this changes nothing. It comes before
    // HideWindow, whose callback opens the profile window.
    PlayerProfile::SetGuestAvatarIndex(tmpGuestAvatarIndex);
    selectedUpdatePlayerProfileIndex = -1;
    _menu.HideWindow(UIWindows::UpdateProfileWindow, [this] { ShowPlayerProfileWindow(); });
}

}  // namespace varn
