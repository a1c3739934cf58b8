/*
 * Runs the start scene: splash, login, main menu and settings, and the way from there into a
 * match. Awake binds nodes and buttons, OnEnable the events, and InitApp goes to the menu or
 * starts the splash timer. CloseSplashScreen then chooses by build, network and stored login; an
 * online login leads on through the backend's setup event to ContinueToMainMenu. The play handlers
 * set the game mode before they load the match scenes. Transitions share the tweeningUI flag,
 * which the play and back handlers test first. Delayed calls go by name, and OnDestroy cancels
 * them by the same names.
 */
#include "src/ui/menus/IntroScreenUIController.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "base/Utf8.h"
#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/LayoutError.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/platform/DeviceServices.h"
#include "engine/platform/Localization.h"
#include "engine/scene/SceneManager.h"
#include "engine/ui/GroupOpacity.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Slider.h"
#include "src/backend/BackendManager.h"
#include "src/match/SoundManager.h"
#include "src/net/services/PushNotificationManager.h"
#include "src/net/services/RoomServiceChat.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/player/Currency.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/GameManager.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerProfile.h"
#include "src/retention/AdsManager.h"
#include "src/retention/DailyRewardsInterface.h"
#include "src/retention/FortuneWheelManager.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"
#include "src/ui/framework/UIStyle.h"
#include "src/ui/framework/UIText.h"
#include "src/ui/menus/PlayerNameRules.h"
#include "src/ui/menus/UIGuestAvatar.h"
#include "src/ui/menus/UIStripArrows.h"
#include "src/util/StorePage.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(IntroScreenUIController);

namespace {

// Runs parallel to kLanguageCodes: entry i names the button for code i, and Awake indexes this
// table up to the length of the other, so both need the same length and order. The words are parts
// of node paths, so their spelling must match the scene's.
constexpr const char* kLanguageButtonNames[] = {"English", "French",  "Deutsch",
                                                "Spanish", "Italian", "Portugues"};

const GameData& Config() {
    return GameSkinData::gameSkin().currentGameData();
}

std::string Loc(LKeys key) {
    return Game::GetLocTxt(key);
}

// The first `count` characters of a text as the player sees them, never cutting a character in
// two: a stray byte shows as one replacement character and counts as one.
std::string FirstCharacters(const std::string& text, std::size_t count) {
    return std::string(varn::utf8::Truncate(varn::utf8::Repair(text), count));
}

void PlayTap() {
    if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::ButtonTap, 1.0f);
}

}  // namespace

void IntroScreenUIController::Deserialize(engine::Fields& fields) {
    // Each current value is passed as the fallback, so a field the scene does not give keeps its
    // default.
    UIController::Deserialize(fields);
    splashScreenDisplayDuration = fields.Get("splashScreenDisplayDuration", splashScreenDisplayDuration);
    appStoreHost = fields.Get("appStoreHost", appStoreHost);
    appStoreLookupAddress = fields.Get("appStoreLookupAddress", appStoreLookupAddress);
    _guestAvatarSelectedStyle = fields.Get("guestAvatarSelectedColor", _guestAvatarSelectedStyle);
    _guestAvatarDeselectedStyle = fields.Get("guestAvatarDeselectedColor", _guestAvatarDeselectedStyle);
}

bool IntroScreenUIController::OnlineBuild() const {
    return Config().gameMode == GameMode::Online;
}

// Subscribes a member function to the button at a path. The lambda holds a plain this, so the
// subscription is kept in _buttonSubscriptions, which OnDestroy clears.
void IntroScreenUIController::Bind(const std::string& path, void (IntroScreenUIController::*handler)()) {
    UIButton& button = Require<UIButton>(path);
    _buttonSubscriptions.push_back(button.onButtonPress.Subscribe([this, handler] { (this->*handler)(); }));
}

void IntroScreenUIController::Awake() {
    UIController::Awake();
    _splashScreenStatusLabel = &Require<engine::Label>("SplashScreen/StatusLabel");
    _selectLangButtons = &RequireNode("LoginScreen/SelectLangButtons");
    _mainMenuProfileNameLabel = &Require<engine::Label>("MainMenuScreen/TopBar/ProfileButton/NameLabel");
    _versionLabel = &Require<engine::Label>("MainMenuScreen/VersionLabel");
    _mainMenuCoinsLabel = &Require<engine::Label>("MainMenuScreen/TopBar/Coins/CoinsLabel");
    _mainMenuProfileImage = &Require<engine::Image>("MainMenuScreen/TopBar/ProfileButton/Picture");
    _mainMenuProfileLevelSlider = &Require<engine::Slider>("MainMenuScreen/TopBar/LevelBar");
    // Assigned, not appended, so a repeated Awake starts over with this one entry; BindMenuEntries
    // adds the others at the end.
    _onlineOnlyButtons = {&RequireNode("MainMenuScreen/TopBar/ProfileButton")};
    _playOnline = &RequireNode("MainMenuScreen/Carousel/PlayOnline");
    _playPrivate = &RequireNode("MainMenuScreen/Carousel/PlayPrivate");
    _leftArrow = &RequireNode("MainMenuScreen/Carousel/LeftArrow");
    _rightArrow = &RequireNode("MainMenuScreen/Carousel/RightArrow");

    engine::Node& avatarTemplate = RequireNode("Templates/GuestAvatar");
    _guestNameInputField = &Require<engine::InputField>("GuestLoginWindow/Panel/NameInput");
    _avatarScrollView = &Require<engine::ScrollView>("GuestLoginWindow/Panel/AvatarStrip");
    UIStripArrows::Attach(*_avatarScrollView);
    // Each style is loaded once and shared by the two grids, the guest window's and the
    // update-profile window's, just as the cell template is.
    auto selectedColor = UIStyles::Load<UIColorStyle>(*app(), _guestAvatarSelectedStyle);
    auto deselectedColor = UIStyles::Load<UIColorStyle>(*app(), _guestAvatarDeselectedStyle);
    _guestGrid.Bind(avatarTemplate, RequireNode("GuestLoginWindow/Panel/AvatarStrip/Content"), selectedColor,
                    deselectedColor);
    _profileWindows.Bind(avatarTemplate, selectedColor, deselectedColor);

    _toggleMusicTickMark = &RequireNode("SettingsScreen/MusicToggle/TickMark");
    _toggleSFXTickMark = &RequireNode("SettingsScreen/SFXToggle/TickMark");
    _toggleClosedNotificationsTickMark = &RequireNode("SettingsScreen/ClosedNotificationsToggle/TickMark");
    // These lists are cleared before the loop and the Bind calls below append to them, or a
    // repeated Awake would double the handlers and break the match between index and language.
    _settingsLangTexts.clear();
    _splashLangTexts.clear();
    _buttonSubscriptions.clear();
    for (std::size_t i = 0; i < std::size(kLanguageCodes); ++i) {
        const std::string name = kLanguageButtonNames[i];
        _settingsLangTexts.push_back(&Require<UIText>("SettingsScreen/Languages/" + name + "/Label"));
        _splashLangTexts.push_back(&Require<UIText>("LoginScreen/SelectLangButtons/" + name + "/Label"));
        const std::string_view code = kLanguageCodes[i];
        _buttonSubscriptions.push_back(
            Require<UIButton>("SettingsScreen/Languages/" + name).onButtonPress.Subscribe([this, code] {
                ChangeLanguage(code);
            }));
        // The settings button changes the language and no more, while the login screen's button
        // also moves the player on to the guest window.
        _buttonSubscriptions.push_back(
            Require<UIButton>("LoginScreen/SelectLangButtons/" + name).onButtonPress.Subscribe([this, code] {
                OnLoginScreenLanguage(code);
            }));
    }

    // Level bars draw their progress with the Fill picture inside them: a Filled picture is cut
    // to the progress; any other (a sliced pill) is stretched to it from the left, so its
    // rounded ends keep their shape.
    for (engine::Slider* bar : {_mainMenuProfileLevelSlider, &_profileWindows.levelSlider()}) {
        engine::Node* fillNode = bar->node().Find("Fill");
        engine::Image* fill = fillNode ? fillNode->GetComponent<engine::Image>() : nullptr;
        // A bar without its picture is an error of the layout and stops start-up with the bar's
        // path in the message, instead of leaving a bar that does not move.
        if (!fill) throw engine::LayoutError("IntroScene: " + bar->node().Path() + " has no Fill picture");
        engine::Handle<engine::Image> target(fill);
        auto show = [target, bar] {
            engine::Image* image = target.get();
            if (image == nullptr) return;
            const float progress = bar->normalizedValue();
            if (image->imageType() == engine::ImageType::Filled) {
                image->SetFillAmount(progress);
            } else {
                engine::RectTransform& rect = image->node().rect();
                // With anchorMin.x at 0 and a progress of 0.4, anchorMax.x becomes 0.4; at
                // progress 0 the two anchors meet. The left anchor is not touched, so repeated
                // calls do not add up.
                rect.anchorMax.x = rect.anchorMin.x + progress;
            }
        };
        // Draws the value the bar starts with; the subscription below covers the changes after it.
        show();
        _buttonSubscriptions.push_back(bar->onValueChanged.Subscribe([show](float) { show(); }));
    }

    Bind("MainMenuScreen/PlayOfflineButton", &IntroScreenUIController::PlayOfflineGame);
    Bind("MainMenuScreen/Carousel/PlayOnline", &IntroScreenUIController::PlayOnlineRandom);
    Bind("MainMenuScreen/Carousel/PlayPrivate", &IntroScreenUIController::PlayOnlinePrivate);
    Bind("MainMenuScreen/Carousel/LeftArrow", &IntroScreenUIController::OnLeftArrow);
    Bind("MainMenuScreen/Carousel/RightArrow", &IntroScreenUIController::OnRightArrow);
    Bind("MainMenuScreen/TopBar/ProfileButton", &IntroScreenUIController::ShowPlayerProfileWindow);
    Bind("MainMenuScreen/SettingsButton", &IntroScreenUIController::ShowSettingsScreen);
    Bind("FriendsWindow/Panel/CloseButton", &IntroScreenUIController::CloseFriendsWindow);
    Bind("GuestLoginWindow/Panel/SubmitButton", &IntroScreenUIController::SubmitUserName);
    Bind("ProfileWindow/Panel/AccountID", &IntroScreenUIController::CopyUserID);
    Bind("ProfileWindow/Panel/UpdateProfileButton", &IntroScreenUIController::ShowUpdateProfileWindow);
    Bind("ProfileWindow/Panel/EditNameButton", &IntroScreenUIController::ShowUpdateProfileWindow);
    Bind("ProfileWindow/Panel/LogoutButton", &IntroScreenUIController::LogOutFromBackend);
    // The close buttons bound to HandleBack do what the back key does, including its tests for a
    // running transition, a loading screen and an open dialog.
    Bind("ProfileWindow/Panel/CloseButton", &IntroScreenUIController::HandleBack);
    Bind("UpdateProfileWindow/Panel/SaveButton", &IntroScreenUIController::SubmitUpdateUserName);
    Bind("UpdateProfileWindow/Panel/CloseButton", &IntroScreenUIController::CloseUpdateProfileWindow);
    Bind("SettingsScreen/MusicToggle", &IntroScreenUIController::ToggleMusic);
    Bind("SettingsScreen/SFXToggle", &IntroScreenUIController::ToggleSFX);
    Bind("SettingsScreen/ClosedNotificationsToggle", &IntroScreenUIController::ToggleClosedNotifications);
    Bind("SettingsScreen/TermsButton", &IntroScreenUIController::ShowTermsOfUse);
    Bind("SettingsScreen/PageButton", &IntroScreenUIController::ShowFacebookPage);
    Bind("SettingsScreen/BackButton", &IntroScreenUIController::HandleBack);
    // Must stay behind the clearing of _buttonSubscriptions and the assignment of
    // _onlineOnlyButtons, as it appends to both.
    BindMenuEntries();
}

void IntroScreenUIController::OnEnable() {
    UIController::OnEnable();
    // Cleared first, so that enabling the controller again does not leave two handlers for one
    // event.
    _subscriptions.clear();
    _subscriptions.push_back(
        PlayerProfile::onPlayerXPModifiedEvent().Subscribe([this](int xp) { OnPlayerXPModified(xp); }));
    _subscriptions.push_back(PlayerProfile::onPlayerNameUpdatedEvent().Subscribe(
        [this](const std::string& name) { OnPlayerNameUpdated(name); }));
    _subscriptions.push_back(Currency::onPlayerCoinsUpdatedEvent().Subscribe(
        [this](int prev, int cur) { OnPlayerCoinsUpdated(prev, cur); }));
    _subscriptions.push_back(PlayerPreference::onPlayerOfflineCoinsUpdatedEvent().Subscribe(
        [this](int prev, int cur) { OnPlayerCoinsUpdated(prev, cur); }));
    _subscriptions.push_back(BackendManager::onLoginEvent().Subscribe(
        [this](bool success, LoginType type, bool isNew, const BackendManager::LoginError&) {
            OnLogin(success, type, isNew);
        }));
    // The backend's splash status line and its return to the login screen are shown here, where
    // those screens are; its alerts go through the NoticePresenter like every other dialog.
    _subscriptions.push_back(BackendManager::onLoginStatusEvent().Subscribe(
        [this](LKeys key) { _splashScreenStatusLabel->SetText(Loc(key)); }));
    _subscriptions.push_back(BackendManager::onShowLoginScreenEvent().Subscribe([this](bool openGuestWindow) {
        // The guest window waits for the screen's completion callback, because a window requested
        // while a transition runs is dropped.
        ShowScreen(UIScreens::LoginScreen, {}, [this, openGuestWindow] {
            if (openGuestWindow) ShowGuestLoginWindow();
        });
    }));
    _subscriptions.push_back(
        AdsManager::onRewardAdLoadedEvent().Subscribe([this](bool loaded) { OnRewardAdLoaded(loaded); }));
    // The push manager is optional; without one no invitation is shown in the menu.
    if (PushNotificationManager* push = PushNotificationManager::instance())
        _subscriptions.push_back(
            push->onMenuInvitationEvent.Subscribe([this](const InvitationPayload& invitation) {
                ShowInvite(invitation.senderPushId, invitation.roomCode, invitation.senderName, {}, false);
            }));
}

void IntroScreenUIController::OnDisable() {
    _subscriptions.clear();
    UIController::OnDisable();
}

void IntroScreenUIController::OnDestroy() {
    // The delayed calls hold a plain pointer to this controller, so each name it passes to
    // InvokeDelayed has to be cancelled here. A new delayed call needs its name added to this
    // list.
    CancelInvoke("CloseSplashScreen");
    CancelInvoke("ShowGuestLoginWindow");
    CancelInvoke("CheckForNewVersion");
    CancelInvoke("HideQuitLoading");
    CancelInvoke("ShowQuitDialog");
    CancelInvoke("Rate");
    CancelInvoke("CheckForKuzoAds");
    _checkOut.Reset();
    CancelInvoke("ShowRateUsRequestDialog");
    _setupComplete.Reset();
    _buttonSubscriptions.clear();
    // Cleared only if the manager still points to this controller; another one may have registered
    // itself in InitApp before this one is destroyed.
    if (GameManager* manager = GameManager::instance();
        manager && manager->introScreenUIController.get() == this)
        manager->introScreenUIController = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Start-up and the choice after the splash

void IntroScreenUIController::InitApp() {
    UIController::InitApp();
    _versionLabel->SetText("V " + app()->options().appVersion);
    if (GameManager* manager = GameManager::instance()) manager->introScreenUIController = this;
    // Puts the carousel in its resting state before the menu can be seen.
    ResetModes();
    BackendManager* backend = BackendManager::instance();
    // A session that is already logged in, as on the way back from a match, needs neither the
    // splash nor its wait.
    if (backend && backend->loggedInToCurrentSession()) {
        ContinueToMainMenu();
    } else {
        ShowScreen(UIScreens::SplashScreen);
        InvokeDelayed("CloseSplashScreen", splashScreenDisplayDuration, [this] { CloseSplashScreen(); });
    }
    // Needs the template, the container and the strip that Awake has looked up.
    SetupGuestAvatars();
    GetIosMoreGamesURL(false);
    // The language the player chose stays chosen; English is only the first launch's language.
    // Marking a language as chosen here would hide the language buttons of the first launch.
    const bool chosen = PlayerPreference::defaultLangSelected();
    const std::string code = chosen ? PlayerPreference::defaultSelectedLangCode() : std::string("en");
    if (auto status = app()->localization().SetLanguage(code); !status)
        engine::Log::Warning("menu: language " + code + " not applied: " + status.error().message);
    // Comes after SetLanguage, since it marks the button of the language that is current by then.
    UpdateSelectedLangColor();
}

// Assigning replaces the subscription held before, so repeated calls leave one.
// OnBackendSetupComplete resets it, which makes each subscription good for a single event.
void IntroScreenUIController::SubscribeSetupComplete() {
    _setupComplete = BackendManager::onBackendSetupCompleteEvent().Subscribe(
        [this](bool success) { OnBackendSetupComplete(success); });
}

// Chooses what follows the splash. An offline build goes to the menu with a stored login and
// otherwise opens the guest window. An online build without a network does the same with a stored
// login, but otherwise shows a message and quits. With a network, a live session goes to the menu,
// a stored login is repeated, a player who has chosen a language gets the guest window, and a
// first launch gets the language buttons.
void IntroScreenUIController::CloseSplashScreen() {
    const bool internet = Game::isConnectedToInternet();
    BackendManager* backend = BackendManager::instance();
    const bool loggedInNow = backend && backend->loggedInToCurrentSession();
    // A stored login without a login type cannot be repeated: the player logs in afresh.
    const bool stored = PlayerPreference::isLoggedIn() &&
                        (!OnlineBuild() || PlayerPreference::loginType() != LoginType::None);
    // Tested before the network, because an offline build can go on without one.
    if (!OnlineBuild()) {
        if (stored) {
            ContinueToMainMenu();
            return;
        }
        ShowWindow(UIWindows::GuestLoginWindow, {}, [this] { PaintAllGuestAvatarsDeselected(); });
        return;
    }
    if (!internet) {
        if (stored) {
            ContinueToMainMenu();
            return;
        }
        // The App is captured in place of this, as quitting needs nothing from the controller.
        // ShowGuestLoginWindow, CheckForNewVersion and ShowQuitDialog do the same.
        engine::App* owner = app();
        DialogBox::Show(Loc(LKeys::NONET), Loc(LKeys::CHECKCONNECTION), Loc(LKeys::OK),
                        [owner](bool, bool) { owner->Quit(); });
        return;
    }
    // Subscribed before Login is called, so the answer cannot come before its handler. In the
    // stored case nothing here opens the menu; OnBackendSetupComplete does it when the event
    // arrives.
    SubscribeSetupComplete();
    if (loggedInNow) {
        ContinueToMainMenu();
    } else if (stored) {
        if (backend) backend->Login(PlayerPreference::loginType());
    } else if (PlayerPreference::defaultLangSelected()) {
        ShowGuestLoginWindow();
    } else {
        ShowScreen(UIScreens::LoginScreen, {}, [this] {
            PaintAllGuestAvatarsDeselected();
            ShowLoginScreenButtons(false);
        });
    }
}

// Offers the language buttons until a language has been chosen. After that it hides them and opens
// the guest window, at once or, when a toast is to be read first, after three seconds.
void IntroScreenUIController::ShowLoginScreenButtons(bool addDelayToShowToast) {
    if (!PlayerPreference::defaultLangSelected()) {
        _selectLangButtons->SetActive(true);
        // Their texts wake only now, in their normal colour.
        UpdateSelectedLangColor();
        return;
    }
    _selectLangButtons->SetActive(false);
    if (addDelayToShowToast)
        InvokeDelayed("ShowGuestLoginWindow", 3.0, [this] { ShowGuestLoginWindow(); });
    else
        ShowGuestLoginWindow();
}

void IntroScreenUIController::OnLoginScreenLanguage(std::string_view langCode) {
    // Marks the language as chosen, so the call below takes the branch that hides the buttons. The
    // IsInvoking test keeps further taps within the three seconds from scheduling a second window.
    ChangeLanguage(langCode);
    // The toast says the language can be changed later; the window follows once it was read.
    if (!IsInvoking("ShowGuestLoginWindow")) ShowLoginScreenButtons(true);
}

void IntroScreenUIController::ShowGuestLoginWindow() {
    engine::App* owner = app();
    if (!CheckIfConnectedToInternet(true, [owner] { owner->Quit(); })) return;
    // The strip starts to move only when the window is fully in, so that the whole slide can be
    // seen.
    ShowWindow(UIWindows::GuestLoginWindow, {}, [this] { ScrollStrip(*_avatarScrollView); });
}

void IntroScreenUIController::ScrollStrip(engine::ScrollView& strip) {
    // The strip may be destroyed during the second the slide takes, so the tween holds a handle.
    // SetupGuestAvatars leaves the strip at kStripStart, where the slide begins, so its first
    // showing has no jump.
    engine::Handle<engine::ScrollView> target(&strip);
    engine::TweenSettings settings;
    settings.ease = engine::Ease::InOutCirc;
    app()->tweens().TweenFloat(
        this, kStripStart, 0.0f, 1.0,
        [target](float x) {
            if (target) target->SetHorizontalNormalizedPosition(x);
        },
        settings);
}

void IntroScreenUIController::OnLogin(bool success, LoginType, bool) {
    // A success needs nothing here, since the setup event leads on to the menu. A player with a
    // stored login is not sent back to the login screen by a failure.
    if (success || PlayerPreference::isLoggedIn()) return;
    // A failed first login must leave a way to try again: the login screen's buttons come back
    // unless the backend's alert is up, whose dismissal opens the guest window itself.
    ShowScreen(UIScreens::LoginScreen, {}, [this] {
        if (!DialogBox::showingDialog()) ShowLoginScreenButtons(false);
    });
}

// Opens the menu whatever success says; the flag only decides whether the cross-promotion is
// scheduled. The requests to the backend follow after the menu was asked for, so their answers do
// not hold it up.
void IntroScreenUIController::OnBackendSetupComplete(bool success) {
    // The event is taken once per login; LogOutFromBackend subscribes again for the next one.
    _setupComplete.Reset();
    ContinueToMainMenu();
    BackendManager* backend = BackendManager::instance();
    if (!backend) return;
    backend->GetFriendsList([](bool ok, const std::vector<backend::FriendInfo>& friends) {
        BackendManager* manager = BackendManager::instance();
        if (!ok || !manager) return;
        // Merged, not replaced: with A and B in the list, an answer of B and C gives A, B, C.
        for (const auto& record : friends) {
            auto& ids = manager->FriendsBackendIDs;
            if (std::find(ids.begin(), ids.end(), record.accountId) == ids.end())
                ids.push_back(record.accountId);
        }
    });
    backend->GetLocalPlayerTitleData(
        std::string(Game::PTD_GAMES_PLAYED_COUNT), [](bool found, const std::string& value) {
            // A value that is found but is not a number counts as 0 on this device and is left as
            // it is on the backend. Only an entry that is not found is written there, as "0".
            if (found) {
                PlayerProfile::SetGamesPlayed(BackendManager::ParseInt(value).value_or(0));
                return;
            }
            PlayerProfile::SetGamesPlayed(0);
            if (BackendManager* manager = BackendManager::instance())
                manager->UpdateUserData(std::string(Game::PTD_GAMES_PLAYED_COUNT), "0", true);
        });
    if (success) InvokeDelayed("CheckForKuzoAds", kCrossPromotionDelay, [this] { CheckForKuzoAds(); });
    _subscriptions.push_back(
        AdsManager::onRewardAdLoadedEvent().Subscribe([this](bool loaded) { OnRewardAdLoaded(loaded); }));
    if (PushNotificationManager* push = PushNotificationManager::instance()) push->InitPush();
    // The return value is ignored, as the call is made for its dialog; the online play handlers
    // use the same value to stop.
    InvokeDelayed("CheckForNewVersion", 2.0, [this] { CheckForNewVersion(); });
}

// ---------------------------------------------------------------------------------------------
// Main menu

void IntroScreenUIController::ContinueToMainMenu() {
    // The picture may arrive after the scene is gone, so the callback holds a handle to the image.
    // With no picture, or an empty name, the image stays as it is.
    engine::Handle<engine::Image> picture(_mainMenuProfileImage);
    PlayerProfile::GetLocalPlayerProfileImage([picture](const std::optional<std::string>& image) {
        if (picture && image && !image->empty()) picture->SetSprite(*image);
    });
    ShowScreen(UIScreens::MainMenuScreen, {}, [this] {
        // The menu can be shown again before the delay is over; cancelling first leaves one
        // pending call, timed from the latest showing.
        CancelInvoke("Rate");
        InvokeDelayed("Rate", kRateDelay, [this] { Rate(); });
        AdsManager* ads = AdsManager::instance();
        OnRewardAdLoaded(ads && ads->rewardVideoReady());
    });
    const bool online = OnlineBuild();
    for (engine::Node* button : _onlineOnlyButtons) button->SetActive(online);
    _mainMenuProfileNameLabel->SetText(FirstCharacters(PlayerProfile::playerName(), kMainMenuNameLength));
    _mainMenuCoinsLabel->SetText(std::to_string(PlayerProfile::totalCoins()));
    if (AdsManager* ads = AdsManager::instance()) {
        ads->StartAdManager();
        if (ads->showingBannerAd) ads->HideBanner();
    }
    // The 0 is not used by the method; the call is made to bring the level bar to the player's
    // present progress.
    OnPlayerXPModified(0);
    Game::SetUIState(UIScreens::MainMenuScreen);
    // Cleared here without waiting for the screen's transition, because PlayOnlinePrivate, called
    // below and by ShowInvite right after this method, returns at once while the flag is set.
    Game::globals().tweeningUI = false;
    if (Game::globals().onJoiningNewGame) {
        // Cleared before playing, or the next return to the menu would start a private game again.
        Game::globals().onJoiningNewGame = false;
        PlayOnlinePrivate();
    }
}

// Moves a bar from its present value to the new one after half a second. Rising takes 1.0 s and
// falling 0.1 s: from 0.2 to 0.9 is the slow case, and from 0.9 back to 0.2, as after a new level,
// the quick one. An unchanged value counts as rising.
void IntroScreenUIController::TweenLevelBar(engine::Slider& bar, float progress) {
    engine::Handle<engine::Slider> target(&bar);
    const float from = bar.value();
    engine::TweenSettings settings;
    settings.ease = engine::Ease::InCubic;
    settings.delay = 0.5;
    app()->tweens().TweenFloat(
        this, from, progress, progress < from ? 0.1 : 1.0,
        [target](float v) {
            if (target) target->SetValue(v);
        },
        settings);
}

// The amount passed in is not used: level and progress are asked from Game, so any call refreshes
// the bar with the full state.
void IntroScreenUIController::OnPlayerXPModified(int) {
    engine::Handle<IntroScreenUIController> self(this);
    Game::GetPlayerLevel([self](int, float normalizedXP, bool didLevelup, float, float) {
        IntroScreenUIController* me = self.get();
        if (!me || !me->_mainMenuProfileLevelSlider) return;
        me->TweenLevelBar(*me->_mainMenuProfileLevelSlider, normalizedXP);
        // Each level gained adds one step to all three achievements; which of them is complete is
        // not decided here.
        if (!didLevelup) return;
        if (BackendManager* backend = BackendManager::instance())
            for (AchievementID id : {AchievementID::completelevel2, AchievementID::completelevel5,
                                     AchievementID::completelevel10})
                backend->achievements.IncrementAchievement(id, 1);
    });
}

void IntroScreenUIController::OnPlayerCoinsUpdated(int prevBalance, int curBalance) {
    // Counts the label from the old balance to the new one in a second. Truncating hides the
    // fractions on the way: between 100 and 150 a value of 120.7 shows as 120, where to_string on
    // the float itself would print six decimals.
    engine::Handle<engine::Label> label(_mainMenuCoinsLabel);
    engine::TweenSettings settings;
    settings.ease = engine::Ease::OutCubic;
    settings.delay = 0.1;
    app()->tweens().TweenFloat(
        this, static_cast<float>(prevBalance), static_cast<float>(curBalance), 1.0,
        [label](float v) {
            if (label) label->SetText(std::to_string(static_cast<long long>(std::trunc(v))));
        },
        settings);
}

void IntroScreenUIController::OnPlayerNameUpdated(const std::string& name) {
    _mainMenuProfileNameLabel->SetText(FirstCharacters(name, kMainMenuNameLength));
}

void IntroScreenUIController::LoadMatchScenes() {
    auto& scenes = app()->scenes();
    scenes.LoadScene(std::string(Game::GAMESCENENAME));
    // Added to the match scene and not put in its place, so it must be loaded second.
    scenes.LoadScene(std::string(Game::GAMESCENEHUDNAME), engine::LoadMode::Additive);
}

void IntroScreenUIController::PlayOfflineGame() {
    if (Game::globals().tweeningUI) return;
    // The mode outlives the match scenes: each entry sets its own, or the last online one stays.
    Game::SetGameMode(PlayModes::Offline);
    LoadMatchScenes();
}

void IntroScreenUIController::PlayOnlineRandom() {
    // The guards run in the order transition, network, login, version. Any of them ends the call
    // before the mode is set, so a refused tap leaves the previous game mode as it was.
    if (Game::globals().tweeningUI) return;
    if (!CheckIfConnectedToInternet()) return;
    if (!CheckIfLoggedInToCurrentSession()) return;
    if (CheckForNewVersion()) return;
    Game::SetGameMode(PlayModes::OnlineRandom);
    LoadMatchScenes();
}

void IntroScreenUIController::PlayOnlinePrivate() {
    // ContinueToMainMenu and ShowInvite also come through here without a tap on the button, so the
    // same guards hold for an invitation.
    if (Game::globals().tweeningUI) return;
    if (!CheckIfConnectedToInternet()) return;
    if (!CheckIfLoggedInToCurrentSession()) return;
    if (CheckForNewVersion()) return;
    Game::SetGameMode(PlayModes::OnlinePrivate);
    LoadMatchScenes();
}

void IntroScreenUIController::ShowInvite(const std::string& pushID, const std::string& roomCode,
                                         const std::string& playerName, const std::string& /*playerID*/,
                                         bool /*flag*/) {
    engine::Handle<IntroScreenUIController> self(this);
    DialogBox::Show("Invitation", playerName + " has invited you to a private game. Do you accept?", "Yes",
                    "No", [self, pushID, roomCode](bool yes, bool) {
                        IntroScreenUIController* me = self.get();
                        PushNotificationManager* push = PushNotificationManager::instance();
                        if (!me) return;
                        if (!yes) {
                            // The refusal goes back to the inviter under the push ID the
                            // invitation came with, and needs no screen change here.
                            if (push) push->SendAnswer(pushID, false);
                            return;
                        }
                        // Tested before the yes is sent, so the inviter is not promised a player
                        // who cannot come.
                        if (!Game::isConnectedToInternet()) {
                            DialogBox::ShowToastMessage(Game::GetLocTxt(LKeys::CHECKCONNECTION));
                            return;
                        }
                        if (push) push->SendAnswer(pushID, true);
                        // An invitation can arrive on another screen, so the menu is brought up
                        // first. This also clears tweeningUI, which would make PlayOnlinePrivate
                        // return at once.
                        me->ContinueToMainMenu();
                        GameGlobals& globals = Game::globals();
                        // Both values must be in the globals before PlayOnlinePrivate loads the
                        // match scenes, as they outlive this scene and carry the room code over to
                        // the match.
                        globals.isInvitationMode = true;
                        globals.invitedRoomCode = roomCode;
                        me->PlayOnlinePrivate();
                    });
}

void IntroScreenUIController::OnRightArrow() {
    // Slides the carousel from the online page to the private one: online goes from 0 to
    // -kCarouselOffset while private goes from +kCarouselOffset to 0. The incoming page is
    // switched on before the slide and the outgoing one off after it, so both are seen while they
    // move.
    _playPrivate->SetActive(true);
    // The tapped arrow goes at once and the other comes when the slide ends, so no second slide
    // can begin during this one.
    _rightArrow->SetActive(false);
    engine::Handle<engine::Node> online(_playOnline);
    engine::Handle<engine::Node> privateRoom(_playPrivate);
    engine::Handle<engine::Node> left(_leftArrow);
    // Only this tween carries callbacks. Both have the same length and ease, so the end of this
    // one stands for the pair. In between, tweeningUI holds off the play handlers and the back
    // key.
    engine::TweenSettings first;
    first.ease = engine::Ease::OutCirc;
    first.onStart = [] { Game::globals().tweeningUI = true; };
    first.onComplete = [online, left] {
        Game::globals().tweeningUI = false;
        // The handles are tested because the nodes may be destroyed before the slide ends; the
        // flag above is reset in either case.
        if (online) online->SetActive(false);
        if (left) left->SetActive(true);
    };
    engine::TweenSettings second;
    second.ease = engine::Ease::OutCirc;
    auto& tweens = app()->tweens();
    tweens.TweenVector2(
        this, {0, 0}, {-kCarouselOffset, 0}, kCarouselSeconds,
        [online](engine::Vector2 v) {
            if (online) online->rect().anchoredPosition = v;
        },
        first);
    tweens.TweenVector2(
        this, {kCarouselOffset, 0}, {0, 0}, kCarouselSeconds,
        [privateRoom](engine::Vector2 v) {
            if (privateRoom) privateRoom->rect().anchoredPosition = v;
        },
        second);
}

void IntroScreenUIController::OnLeftArrow() {
    // The mirror of OnRightArrow: private leaves towards +kCarouselOffset and online comes back
    // from -kCarouselOffset, the place where the other slide left it.
    _playOnline->SetActive(true);
    _leftArrow->SetActive(false);
    engine::Handle<engine::Node> online(_playOnline);
    engine::Handle<engine::Node> privateRoom(_playPrivate);
    engine::Handle<engine::Node> right(_rightArrow);
    engine::TweenSettings first;
    first.ease = engine::Ease::OutCirc;
    first.onStart = [] { Game::globals().tweeningUI = true; };
    first.onComplete = [privateRoom, right] {
        Game::globals().tweeningUI = false;
        if (privateRoom) privateRoom->SetActive(false);
        if (right) right->SetActive(true);
    };
    engine::TweenSettings second;
    second.ease = engine::Ease::OutCirc;
    auto& tweens = app()->tweens();
    tweens.TweenVector2(
        this, {0, 0}, {kCarouselOffset, 0}, kCarouselSeconds,
        [privateRoom](engine::Vector2 v) {
            if (privateRoom) privateRoom->rect().anchoredPosition = v;
        },
        first);
    tweens.TweenVector2(
        this, {-kCarouselOffset, 0}, {0, 0}, kCarouselSeconds,
        [online](engine::Vector2 v) {
            if (online) online->rect().anchoredPosition = v;
        },
        second);
}

// Centres the online page and offers the right arrow alone. The private page needs no position
// here, because the slide of OnRightArrow starts it at kCarouselOffset.
void IntroScreenUIController::ResetModes() {
    _playOnline->SetActive(true);
    _playOnline->rect().anchoredPosition = {0, 0};
    _playPrivate->SetActive(false);
    _leftArrow->SetActive(false);
    _rightArrow->SetActive(true);
}

// Returns true when the update dialog was shown, which the online play handlers take as a reason
// not to start. A negative remote number returns false before any comparison. With a remote
// version of 13, a game of version 12 is asked to update, while 13 or 14 is not.
bool IntroScreenUIController::CheckForNewVersion() {
    const int remote = Game::globals().remoteGameVersion;
    if (remote < 0) return false;
    const bool older = Config().gameVersion < remote;
    if (!older) return false;
    engine::App* owner = app();
    DialogBox::Show(Loc(LKeys::ALERT), Loc(LKeys::UPDATEGAME), Loc(LKeys::UPDATE), Loc(LKeys::CANCEL),
                    [owner](bool yes, bool didCancel) {
                        // Cancel does not start the match that was asked for, as the play handler
                        // has returned by then; the next tap asks again.
                        if (yes && !didCancel)
                            (void)StorePage::Open(*owner, owner->options().packageIdentifier);
                    });
    return true;
}

void IntroScreenUIController::CheckForDailyRewards(bool openAnyway) {
    BackendManager* backend = BackendManager::instance();
    // Returns without a word to the player, so a caller that owes an explanation has to test
    // first, as ShowDailyRewardsWindow does.
    if (!backend || !backend->loggedInToCurrentSession() || !Game::isConnectedToInternet()) return;
    if (engine::Node* panel = FindNode("DailyRewards"))
        if (auto* rewards = panel->GetComponent<DailyRewardsInterface>()) rewards->Init(openAnyway);
}

void IntroScreenUIController::ShowGameRulesWindow() {
    ShowWindow(UIWindows::GameRulesWindow);
}

void IntroScreenUIController::ShowHowToPlayWindow() {
    ShowWindow(UIWindows::HowToPlayWindow);
}

// ---------------------------------------------------------------------------------------------
// Back key and quit

void IntroScreenUIController::HandleBack() {
    // Works from the top layer down: a transition or a loading screen swallows the key, then a
    // dialog is closed, then open windows, and only then is the screen left. One press handles one
    // layer.
    if (Game::globals().tweeningUI || DialogBox::showingLoadingScreen()) return;
    if (DialogBox::showingDialog()) {
        // The cancel path lets a dialog's callback tell the back key from a No, which the rating
        // question depends on.
        DialogBox::CloseDialogWithCancelCallback();
        return;
    }
    const UIScreens screen = Game::uiScreen();
    // Relies on the order of UIScreens: SettingsScreen and the values after it go back to the
    // screen one value lower. Where a new screen stands in the enum therefore decides where its
    // back key leads.
    if (screen >= UIScreens::SettingsScreen) {
        if (IsAnyWindowOpen())
            HideAllWindows(false);
        else
            ShowScreen(static_cast<UIScreens>(static_cast<int>(screen) - 1));
        return;
    }
    if (screen == UIScreens::LoginScreen || screen == UIScreens::MainMenuScreen) {
        UIWindow* guest = GetWindow(UIWindows::GuestLoginWindow);
        UIWindow* update = GetWindow(UIWindows::UpdateProfileWindow);
        if (guest && guest->IsActive()) {
            // ShowLoginScreenButtons hid these before the window opened. They lead back to it
            // through OnLoginScreenLanguage, so they return as the window goes.
            _selectLangButtons->SetActive(true);
            HideWindow(UIWindows::GuestLoginWindow);
        } else if (update && update->IsActive()) {
            // This window is closed by _profileWindows, so it is tested before the general branch
            // that hides whatever is open.
            CloseUpdateProfileWindow();
        } else if (IsAnyWindowOpen()) {
            HideAllWindows(false);
        } else {
            // No exit advert exists in this build, so the quit dialog comes at once.
            ShowQuitDialog();
        }
    }
    // On the splash screen the key does nothing.
}

void IntroScreenUIController::ShowQuitDialog() {
    engine::App* owner = app();
    DialogBox::Show(
        Loc(LKeys::QUIT), Loc(LKeys::QUITCONFIRMATION), Loc(LKeys::QUIT), Loc(LKeys::CANCEL),
        [owner](bool quit, bool didCancel) {
            if (!quit || didCancel) return;
            // Flushed before quitting, so that preferences still held in memory are written while
            // the app is running.
            PlayerPreference::Flush();
            owner->Quit();
        },
        false, false, true);
}

// ---------------------------------------------------------------------------------------------
// Avatar grids and the guest login window

void IntroScreenUIController::SetupGuestAvatars() {
    // A tap on a cell comes back through SelectAvatar with the cell's background and its index in
    // the skin's list.
    _guestGrid.Build([this](engine::Image& bg, int index) { SelectAvatar(bg, index); });
    // Set after Build, which has just replaced the content of the strip.
    _avatarScrollView->SetHorizontalNormalizedPosition(kStripStart);
}

void IntroScreenUIController::PaintAllGuestAvatarsDeselected() {
    _guestGrid.Paint(nullptr);
}

void IntroScreenUIController::SelectAvatar(engine::Image& spriteBG, int index) {
    // Paint sets all cells to the deselected colour first, so the earlier choice loses its mark
    // without being remembered here.
    _guestGrid.Paint(&spriteBG);
    // Stored at the tap, not when the form is sent; SubmitUserName reads it from the profile.
    PlayerProfile::SetGuestAvatarIndex(index);
}

void IntroScreenUIController::ShowAlert(LKeys body) {
    DialogBox::Show(Loc(LKeys::ALERT), Loc(body), Loc(LKeys::OK), {});
}

void IntroScreenUIController::ShowAlert(const std::string& body) {
    DialogBox::Show(Loc(LKeys::ALERT), body, Loc(LKeys::OK), {});
}

// Returns true once it has shown the alert, so the caller simply returns. It is given the text as
// typed and not the result of CleanName, so the alert speaks of what the player really entered.
bool IntroScreenUIController::RefusedNameCharacters(std::string_view typed) {
    const auto text = PlayerNameRules::RefusalText(typed, Loc(LKeys::NAMEREFUSEDCHARACTERS));
    if (!text) return false;
    ShowAlert(*text);
    return true;
}

void IntroScreenUIController::SubmitUserName() {
    // Two paths share this form. Offline, a name of sufficient length is stored and the menu
    // opens. Online, an avatar and the stricter name check are needed as well, and the guest login
    // follows. Each refused test shows its alert and returns with the window still open.
    const bool online = OnlineBuild();
    // An offline build plays without a network, so only an online build asks for one here.
    if (online && !Game::isConnectedToInternet()) {
        DialogBox::Show(Loc(LKeys::NONET), Loc(LKeys::CHECKCONNECTION), Loc(LKeys::OK), {});
        return;
    }
    const std::string typed = _guestNameInputField->text();
    const std::string name = PlayerNameRules::CleanName(typed);
    if (!online) {
        if (RefusedNameCharacters(typed)) return;
        if (PlayerNameRules::Length(name) < PlayerNameRules::kMinimumLength) {
            ShowAlert(LKeys::PLAYERNAMEERROR);
            return;
        }
        if (BackendManager* backend = BackendManager::instance()) backend->guestname = name;
        PlayerProfile::SetPlayerName(name);
        // With no server to confirm a login, an offline build marks it here, and CloseSplashScreen
        // finds it at the next start. The online path below leaves this flag alone.
        PlayerPreference::SetIsLoggedIn(true);
        HideWindow(UIWindows::GuestLoginWindow, {}, [this] { ContinueToMainMenu(); });
        return;
    }
    // -1 stands for no avatar chosen, the value that logging out sets.
    if (PlayerProfile::guestAvatarIndex() == -1) {
        ShowAlert(LKeys::CHOOSESUITABLEAVATAR);
        return;
    }
    if (RefusedNameCharacters(typed)) return;
    if (auto error = PlayerNameRules::CheckName(name, true)) {
        ShowAlert(*error);
        return;
    }
    if (BackendManager* backend = BackendManager::instance()) backend->guestname = name;
    PlayerProfile::SetPlayerName(name);
    // The steps are chained through completion callbacks: window out, splash in, then login.
    // Requests made during a transition are dropped, so a ShowScreen placed right after HideWindow
    // would be lost. Login comes last, when the splash and its status label are there to show the
    // progress.
    HideWindow(UIWindows::GuestLoginWindow, {}, [this] {
        ShowScreen(UIScreens::SplashScreen, {}, [] {
            if (BackendManager* backend = BackendManager::instance()) backend->Login(LoginType::Guest);
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Profile and update-profile windows, logout

void IntroScreenUIController::CloseFriendsWindow() {
    HideWindow(UIWindows::FriendsWindow);
}
// This method and its neighbours pass the call on to _profileWindows. The buttons need them as
// members here, because Bind takes pointers to this class's own methods.
void IntroScreenUIController::ShowPlayerProfileWindow() {
    _profileWindows.ShowPlayerProfileWindow();
}
void IntroScreenUIController::CopyUserID() {
    _profileWindows.CopyUserID();
}
void IntroScreenUIController::ShowUpdateProfileWindow() {
    _profileWindows.ShowUpdateProfileWindow();
}
void IntroScreenUIController::CloseUpdateProfileWindow() {
    _profileWindows.CloseUpdateProfileWindow();
}
void IntroScreenUIController::SelectUpdateAvatar(engine::Image& spriteBG, int index) {
    _profileWindows.SelectUpdateAvatar(spriteBG, index);
}
void IntroScreenUIController::SubmitUpdateUserName() {
    _profileWindows.SubmitUpdateUserName();
}
void IntroScreenUIController::UpdateProfile(const std::string& typedName) {
    _profileWindows.UpdateProfile(typedName);
}

void IntroScreenUIController::LogOutFromBackend() {
    DialogBox::Show(Loc(LKeys::ALERT), Loc(LKeys::AREYOUSURETOLOGOUT), Loc(LKeys::LOGOUT), Loc(LKeys::CANCEL),
                    [this](bool logout, bool didCancel) {
                        if (!logout || didCancel) return;
                        _guestNameInputField->SetText("");
                        PlayerPreference::SetIsLoggedIn(false);
                        // Makes the next online login ask for an avatar again, in step with the
                        // grid, which is repainted below with none selected.
                        PlayerProfile::SetGuestAvatarIndex(-1);
                        if (BackendManager* backend = BackendManager::instance())
                            backend->SetLoggedInToCurrentSession(false);
                        if (RoomServiceManager* rooms = RoomServiceManager::instance())
                            rooms->chat().DisconnectChat();
                        // The login screen is asked for only when the profile window is gone,
                        // since a request during its transition would be dropped; the buttons wait
                        // for the screen in the same way.
                        HideWindow(UIWindows::ProfileWindow, {}, [this] {
                            ShowScreen(UIScreens::LoginScreen, {}, [this] {
                                PaintAllGuestAvatarsDeselected();
                                ShowLoginScreenButtons(false);
                            });
                        });
                        // The earlier subscription was dropped when the first setup completed.
                        // Without a new one the next login would finish and the menu would not
                        // open.
                        SubscribeSetupComplete();
                    });
}

// ---------------------------------------------------------------------------------------------
// Settings and languages

void IntroScreenUIController::ShowSettingsScreen() {
    ShowScreen(UIScreens::SettingsScreen, {}, [this] { UpdateSelectedLangColor(); });
    // The ticks are read anew at each opening, so they show the stored settings and not the state
    // the scene was built with.
    _toggleMusicTickMark->SetActive(PlayerPreference::isMusicEnabled());
    _toggleSFXTickMark->SetActive(PlayerPreference::isSFXEnabled());
    PushNotificationManager* push = PushNotificationManager::instance();
    // Asked of the push manager, not read from a preference; without a manager the tick stays off.
    _toggleClosedNotificationsTickMark->SetActive(push && push->agentAutostart());
}

void IntroScreenUIController::ToggleMusic() {
    if (SoundManager* sound = SoundManager::instance()) sound->ToggleMusic();
    // Read back after the toggle instead of being flipped here, so the tick follows the stored
    // setting even when there is no SoundManager to change it. ToggleSFX works the same way.
    _toggleMusicTickMark->SetActive(PlayerPreference::isMusicEnabled());
}

void IntroScreenUIController::ToggleSFX() {
    if (SoundManager* sound = SoundManager::instance()) sound->ToggleFX();
    _toggleSFXTickMark->SetActive(PlayerPreference::isSFXEnabled());
}

void IntroScreenUIController::ToggleClosedNotifications() {
    PushNotificationManager* push = PushNotificationManager::instance();
    if (!push) return;
    if (auto done = push->SetAgentAutostart(!push->agentAutostart()); !done) {
        engine::Log::Warning("Settings: " + done.error().message);
        DialogBox::ShowToastMessage(Loc(LKeys::NOTIFYAGENTMISSING), 2.0f);
    }
    // Reached after a failure too: the tick shows what the manager reports, so a change that did
    // not happen does not appear as made.
    _toggleClosedNotificationsTickMark->SetActive(push->agentAutostart());
}

void IntroScreenUIController::ChangeLanguage(std::string_view langCode) {
    // Stored before the language is applied. CloseSplashScreen and ShowLoginScreenButtons go by
    // this flag, and InitApp applies the code saved below at the next start.
    PlayerPreference::SetDefaultLangSelected(true);
    PlayerPreference::SetDefaultSelectedLangCode(langCode);
    PlayTap();
    if (auto status = app()->localization().SetLanguage(langCode); !status)
        engine::Log::Warning("menu: language not applied: " + status.error().message);
    // Needs to follow SetLanguage, as it reads the current language from the localization and not
    // from the argument. If the change failed, the mark stays with the language in use.
    UpdateSelectedLangColor();
    if (BackendManager* backend = BackendManager::instance())
        backend->LogEvent(GameEvents::ChangeLanguage, {"ChangeLanguage", std::string(langCode)});
    // Comes after SetLanguage, so the hint is already worded in the language just chosen.
    if (Game::uiScreen() == UIScreens::LoginScreen)
        DialogBox::ShowToastMessage(Loc(LKeys::TIPSELECTLANG), 2.0f);
}

void IntroScreenUIController::UpdateSelectedLangColor() {
    // A colour alone is easy to miss on a small button: the layout may give each language
    // button a "Selected" frame, shown on the chosen one only.
    auto mark = [](UIText* text, TextColorState state) {
        text->SetTextColorState(state);
        if (engine::Node* button = text->node().parent())
            if (engine::Node* frame = button->Find("Selected"))
                frame->SetActive(state == TextColorState::selected);
    };
    // Every button is set back first and one is marked after that, so the earlier choice needs no
    // memory. A current language outside kLanguageCodes leaves none marked.
    for (UIText* text : _settingsLangTexts) mark(text, TextColorState::normal);
    for (UIText* text : _splashLangTexts) mark(text, TextColorState::normal);
    const std::string current(app()->localization().currentLanguage());
    // One index serves the code table and both text lists, because Awake filled the lists in the
    // order of that table.
    for (std::size_t i = 0; i < std::size(kLanguageCodes); ++i) {
        if (kLanguageCodes[i] != current) continue;
        mark(_settingsLangTexts[i], TextColorState::selected);
        mark(_splashLangTexts[i], TextColorState::selected);
    }
}

void IntroScreenUIController::OpenLink(const std::string& url) {
    // Without a network the link is not tried at all; a link that fails to open is logged and
    // leaves the player on the settings screen.
    if (!CheckIfConnectedToInternet()) return;
    if (auto opened = app()->device().OpenURL(url); !opened)
        engine::Log::Warning("menu: link not opened: " + opened.error().message);
}

void IntroScreenUIController::ShowTermsOfUse() {
    OpenLink(Config().privacyPolicyURL);
}

void IntroScreenUIController::ShowFacebookPage() {
    OpenLink(Config().facebookPageURL);
}

}  // namespace varn
