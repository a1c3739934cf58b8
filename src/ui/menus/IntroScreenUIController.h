// IntroScreenUIController: the menu scene's screen controller. It runs the app from the splash
// screen to the start of a match: the choice after the splash between the language buttons, the
// guest login window, a stored login and the main menu; the backend login and its alerts; the
// main menu's name, avatar, coins and level bar; the three ways to play (computer players, a
// random online room, a private room) with the play-mode carousel; the back key and the quit
// dialog. It also owns the player's identity and settings: the avatar grids (AvatarGrid), the
// name rules (PlayerNameRules), the profile and update-profile windows (ProfileWindows, whose
// entry points it forwards), logout, the settings screen with the music and sound switches, the
// language buttons and the two links.
//
// Widgets are found by fixed paths below the controller's node (see assets/layouts/
// IntroScene.json); screens and windows come from the base's "screens" and "windows" fields.
// The main menu's window entries (friends, leaderboard, achievements, daily rewards, the reward
// wheel, title news, sharing, feedback, rules, how to play) and their guards are here, in
// IntroScreenMenuEntries.cpp; the windows themselves are behaviours of their own. An entry whose
// window this build's scene lacks says so with a toast instead of opening nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "src/player/GameEnums.h"
#include "src/player/LKeys.h"
#include "src/ui/framework/UIController.h"
#include "src/ui/menus/AvatarGrid.h"
#include "src/ui/menus/ProfileWindows.h"

namespace engine {
class Image;
class InputField;
class Label;
class Node;
class ScrollView;
class Slider;
}  // namespace engine

namespace varn {

class UIButton;
class UIGuestAvatar;
class UIText;
struct UIColorStyle;

class IntroScreenUIController : public UIController {
  public:
    // Names of the splash and login languages, in the stored numbering (en = 0 ... pt = 5).
    static constexpr std::string_view kLanguageCodes[] = {"en", "fr", "de", "es", "it", "pt"};
    static constexpr double kCarouselSeconds = 0.5;
    static constexpr float kCarouselOffset = 1000;
    static constexpr std::size_t kMainMenuNameLength = 6;
    // Where an avatar strip starts before it scrolls to its beginning.
    static constexpr float kStripStart = 0.3f;

    // --- fields from the layout
    double splashScreenDisplayDuration = 2.0;
    // Host of the app store's developer page (the store's details pages are the skin's
    // storeDetailsURL).
    std::string appStoreHost = "store.example.org";

    // --- flow (main menu)
    void InitApp() override;
    void HandleBack() override;
    void CloseSplashScreen();
    void ShowLoginScreenButtons(bool addDelayToShowToast = true);
    void ShowGuestLoginWindow();
    void ContinueToMainMenu();
    void OnLogin(bool success, LoginType type, bool isNewAccount);
    void OnBackendSetupComplete(bool success);
    void OnPlayerXPModified(int xp);
    void OnPlayerCoinsUpdated(int prevBalance, int curBalance);
    void OnPlayerNameUpdated(const std::string& name);
    void PlayOfflineGame();
    void PlayOnlineRandom();
    void PlayOnlinePrivate();
    void OnLeftArrow();
    void OnRightArrow();
    void ResetModes();
    bool CheckForNewVersion();
    void ShowQuitDialog();
    void ShowGameRulesWindow();
    // The daily rewards' check: opens the window when a reward is due (or in any case with
    // `openAnyway`, as the main menu's button does), when logged in this run and online.
    void CheckForDailyRewards(bool openAnyway = false);
    void ShowHowToPlayWindow();
    // An invitation received by push while the menu is up: Yes answers and joins the room by its
    // code through the private-room set-up, No (or the back key) answers with the rejection.
    // `playerID` and `flag` are not used.
    void ShowInvite(const std::string& pushID, const std::string& roomCode, const std::string& playerName,
                    const std::string& playerID, bool flag);

    // --- window entries of the main menu
    void ShowFriendsWindow();
    void ShowLeaderboardWindow();
    void ShowAchievementsWindow();
    void ShowFreeRewardWindow();
    // The free-coins button: a rewarded video that pays the skin's rewardAdCoins.
    void ShowRewardAd();
    // The free-coins button looks available only while a rewarded video is ready and online.
    void OnRewardAdLoaded(bool loaded);
    void ShowDailyRewardsWindow();
    void ShowUserReportingWindow();
    void ShowTitleNewsWindow();
    // The feedback form's Send: both fields filled, a description of a few words, then stored
    // on the backend as a report for the operators.
    static constexpr std::size_t kFeedbackMinimumCharacters = 10;
    void SubmitFeedback();
    void ShareTheGame();
    void SharePrivateRoomCode();
    // The rating request, 3 s after the main menu has entered (see Rate()).
    static constexpr double kRateDelay = 3.0;
    void Rate();
    void ShowRateUsRequestDialog();
    void RateNow();
    // The cross-promotion window: offered 3 s after a successful backend set-up on every 7th
    // launch, once per run, with the promoted game's picture downloaded from the title data's
    // address; shown only when nothing else is up as the picture arrives.
    static constexpr double kCrossPromotionDelay = 3.0;
    void CheckForKuzoAds();
    void FetchKuzoAdData();
    void ShowKuzoWindow();
    void OnVisitKuzoAdsButtonTap();
    const std::string& downloadURL() const { return _downloadURL; }
    // The developer's page in the store, and the lookup that finds it at every menu start.
    // Address of the public app-store lookup service ("https://host"); empty: no lookup.
    std::string appStoreLookupAddress;
    void ShowMoreGamesWindow();
    void GetIosMoreGamesURL(bool openLink);
    const std::string& iosDeveloperUrl() const { return _iosDeveloperUrl; }
    // The app's page in the store (the version check and the rating request open it).
    std::string StorePageURL() const;
    // The text ShareTheGame() puts on the clipboard, and its title.
    static std::string ShareGameText(const std::string& gameTitle, const std::string& message);
    static std::string ShareRoomText(const std::string& gameTitle, const std::string& message,
                                     const std::string& roomName);

    // --- identity and settings
    void SetupGuestAvatars();
    void SelectAvatar(engine::Image& spriteBG, int index);
    void SubmitUserName();
    // The friends panel (UIFriendsPanel), whose buttons unfollow here, closed by its button.
    void CloseFriendsWindow();
    void ShowPlayerProfileWindow();
    void CopyUserID();
    void ShowUpdateProfileWindow();
    void CloseUpdateProfileWindow();
    void SelectUpdateAvatar(engine::Image& spriteBG, int index);
    void SubmitUpdateUserName();
    void UpdateProfile(const std::string& typedName);
    void LogOutFromBackend();
    void ShowSettingsScreen();
    void ToggleMusic();
    void ToggleSFX();
    // The desktop agent that shows invitations while the game is closed (its autostart entry).
    void ToggleClosedNotifications();
    void ChangeLanguage(std::string_view langCode);
    void UpdateSelectedLangColor();
    void ShowTermsOfUse();
    void ShowFacebookPage();

    // --- state visible to the flow and to tests
    const std::vector<engine::Handle<UIGuestAvatar>>& guestAvatars() const { return _guestGrid.cells(); }
    const std::vector<engine::Handle<UIGuestAvatar>>& updateGuestAvatars() const {
        return _profileWindows.updateGuestAvatars();
    }
    ProfileWindows& profileWindows() { return _profileWindows; }
    engine::Slider& mainMenuProfileLevelSlider() const { return *_mainMenuProfileLevelSlider; }
    engine::ScrollView& avatarScrollView() const { return *_avatarScrollView; }

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    bool OnlineBuild() const;
    void SubscribeSetupComplete();
    void OnLoginScreenLanguage(std::string_view langCode);
    friend class ProfileWindows;
    void PaintAllGuestAvatarsDeselected();
    void ScrollStrip(engine::ScrollView& strip);
    void TweenLevelBar(engine::Slider& bar, float progress);
    void LoadMatchScenes();
    void ShowAlert(LKeys body);
    void ShowAlert(const std::string& body);
    // Names back what a typed name may not hold; false (and nothing shown) when all of it may.
    bool RefusedNameCharacters(std::string_view typed);
    void OpenLink(const std::string& url);
    void Bind(const std::string& path, void (IntroScreenUIController::*handler)());
    void BindMenuEntries();
    // Opens the window, or says with a toast that this build has none.
    void OpenWindowOrSayUnavailable(UIWindows window);
    void Share(const std::string& text, const std::string& subject);

    // Widgets.
    engine::Label* _splashScreenStatusLabel = nullptr;
    engine::Label* _titleNewsTitleText = nullptr;
    engine::Label* _titleNewsBodyText = nullptr;
    engine::Image* _adBannerImage = nullptr;
    engine::Node* _freeCoinsButton = nullptr;
    UIButton* _checkOutButton = nullptr;
    engine::Subscription _checkOut;
    std::string _downloadURL;
    std::string _iosDeveloperUrl;
    int _promotionDownloads = 0;
    engine::InputField* _feedbackSubject = nullptr;
    engine::InputField* _feedbackDescription = nullptr;
    engine::Node* _selectLangButtons = nullptr;
    engine::Label* _mainMenuProfileNameLabel = nullptr;
    engine::Label* _versionLabel = nullptr;
    engine::Label* _mainMenuCoinsLabel = nullptr;
    engine::Image* _mainMenuProfileImage = nullptr;
    engine::Slider* _mainMenuProfileLevelSlider = nullptr;
    std::vector<engine::Node*> _onlineOnlyButtons;
    engine::Node* _playOnline = nullptr;
    engine::Node* _playPrivate = nullptr;
    engine::Node* _leftArrow = nullptr;
    engine::Node* _rightArrow = nullptr;

    engine::InputField* _guestNameInputField = nullptr;
    engine::ScrollView* _avatarScrollView = nullptr;
    AvatarGrid _guestGrid;
    ProfileWindows _profileWindows{*this};

    engine::Node* _toggleMusicTickMark = nullptr;
    engine::Node* _toggleSFXTickMark = nullptr;
    engine::Node* _toggleClosedNotificationsTickMark = nullptr;
    // Settings buttons then login-screen buttons, each in kLanguageCodes order.
    std::vector<UIText*> _settingsLangTexts;
    std::vector<UIText*> _splashLangTexts;

    std::vector<engine::Subscription> _buttonSubscriptions;
    std::vector<engine::Subscription> _subscriptions;
    engine::Subscription _setupComplete;
    std::string _guestAvatarSelectedStyle = "menus/AvatarSelected";
    std::string _guestAvatarDeselectedStyle = "menus/AvatarDeselected";
    bool _carouselSlid = false;
};

}  // namespace varn
