/*
 * Runs the HUD around a match: button presses, coin, ping and XP events and the back key come in
 * here, and labels, screens, dialogs and the return to the main menu follow from them. Awake finds
 * the widgets and has to run before OnEnable, which already uses the ping label; InitApp then
 * opens the gameplay screen and looks up the match manager in the loaded scenes. Button
 * subscriptions last from Awake on, while the event subscriptions are held between OnEnable and
 * OnDisable. A confirmed quit goes through Disconnect, an optional advert and DoQuit to
 * ContinueToMainMenu, whose flag stops a second scene load from there.
 */
#include "src/match/GameSceneUIController.h"

#include <cmath>
#include <random>

#include "engine/anim/Easing.h"
#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/scene/SceneManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "src/backend/BackendManager.h"
#include "src/match/SoundManager.h"
#include "src/match/VarnGameManager.h"
#include "src/net/services/PushNotificationManager.h"
#include "src/net/services/PushPayload.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/player/Currency.h"
#include "src/player/Game.h"
#include "src/player/GameManager.h"
#include "src/player/Notices.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerProfile.h"
#include "src/util/ExtensionUtils.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(GameSceneUIController);

namespace {

std::string Loc(LKeys key) {
    return Game::GetLocTxt(key);
}

// Adds one step to each listed achievement. Without a backend the step is dropped, not kept for
// later.
void AdvanceAchievements(std::initializer_list<AchievementID> ids) {
    BackendManager* backend = BackendManager::instance();
    if (!backend) return;
    for (AchievementID id : ids) backend->achievements.IncrementAchievement(id, 1);
}

}  // namespace

// The entries live in the App's slot and not in the controller, so they stay filled from one match
// scene to the next. The reference lets a caller fill or read them in place.
GameSceneUIController::ExternalServices& GameSceneUIController::externalServices(engine::App& app) {
    return app.Slot<ExternalServices>();
}

// Goes through the current App, so that the dialog and delay callbacks can read the slot without
// an App of their own at hand.
GameSceneUIController::ExternalServices& GameSceneUIController::externalServices() {
    return externalServices(engine::App::Current());
}

// The subscription must be stored: the button stays bound only as long as the list holds it.
void GameSceneUIController::Bind(const std::string& path, std::function<void()> action) {
    auto& button = Require<engine::Button>(path);
    _buttonSubscriptions.push_back(button.onClick.Subscribe(std::move(action)));
}

void GameSceneUIController::Awake() {
    UIController::Awake();
    // These pointers are kept for the controller's whole life and used later without a null check,
    // so a widget moved in the layout needs its path changed here too.
    _gamePlayScreenCoinsLabel = &Require<engine::Label>("GameplayScreen/TopBar/Coins/CoinsLabel");
    _pingLabel = &Require<engine::Label>("GameplayScreen/TopBar/PingLabel");
    _toggleMusicTickMark = &RequireNode("PauseScreen/MusicToggle/TickMark");
    _toggleSFXTickMark = &RequireNode("PauseScreen/SFXToggle/TickMark");
    _matchGoesOnNote = &RequireNode("PauseScreen/MatchGoesOnNote");

    // Emptying the list first keeps a repeated Awake from binding a button twice, which would run
    // its action twice per press.
    _buttonSubscriptions.clear();
    Bind("GameplayScreen/TopBar/PauseButton", [this] { TogglePauseScreen(); });
    Bind("GameplayScreen/TopBar/ChatButton", [this] { ShowChatWindow(); });
    Bind("PauseScreen/MusicToggle", [this] { ToggleMusic(); });
    Bind("PauseScreen/SFXToggle", [this] { ToggleSFX(); });
    Bind("PauseScreen/RulesButton", [this] { ShowGameRulesWindow(); });
    Bind("PauseScreen/HowToPlayButton", [this] { ShowHowToPlayWindow(); });
    Bind("PauseScreen/ResumeButton", [this] { TogglePauseScreen(); });
    Bind("PauseScreen/QuitButton", [this] { QuitGame(); });
    Bind("GameRulesWindow/Panel/CloseButton", [this] { HideWindow(UIWindows::GameRulesWindow); });
    Bind("HowToPlayWindow/Panel/CloseButton", [this] { HideWindow(UIWindows::HowToPlayWindow); });
    Bind("ChatWindow/ChatPanel/CloseButton", [this] { CloseChatWindow(); });
    Bind("GameplayScreen/TopBar/InviteButton", [this] { ShowInviteWindow(); });
    Bind("FriendsWindow/Panel/CloseButton", [this] { HideWindow(UIWindows::FriendsWindow); });
}

// The match manager sits in another scene than this controller, so every loaded scene is searched.
// The first one found is kept, and later calls then change nothing, which lets Disconnect call
// this again at little cost.
void GameSceneUIController::FindMatchParts() {
    for (engine::Scene* scene : app()->scenes().scenes()) {
        if (!VarnGM) VarnGM = scene->root().GetComponentInChildren<VarnGameManager>(true);
    }
}

void GameSceneUIController::InitApp() {
    UIController::InitApp();
    // TogglePauseScreen ignores presses while this flag is set, so a value left over from an
    // earlier screen must not reach the match.
    Game::globals().tweeningUI = false;
    ShowScreen(UIScreens::GameplayScreen);
    // Makes this controller reachable through the game manager; OnDestroy takes the entry back.
    if (GameManager* manager = GameManager::instance()) manager->gameSceneUIController = this;
    FindMatchParts();
    // Friends are invited into the room by push: an offline match has none.
    if (engine::Node* invite = node().Find("GameplayScreen/TopBar/InviteButton"))
        invite->SetActive(Game::playMode() != PlayModes::Offline);

    // The opening balance is written at once. Only later changes are counted up, through
    // OnPlayerCoinsUpdated.
    SetCoinsLabel(PlayerProfile::totalCoins());
    // A game counts (games played, its XP, the play achievements) once it reaches its result,
    // not when the match screen opens: leaving early or a failed join is no game.
    if (VarnGM)
        _resultShown = VarnGM->onResultScreenShown.Subscribe([this] {
            // The result event may come more than once in a controller's life; the flag makes it
            // one counted game.
            if (_awardedGame) return;
            _awardedGame = true;
            TriggerPlayGameAchievements();
        });

    // Leaderboard entries for having played: drawn here, not taken from the match's result.
    if (BackendManager* backend = BackendManager::instance()) {
        // Both bounds are included, so an entry lies between 0 and 999. Each statistic gets its
        // own draw, so the two values usually differ.
        std::uniform_int_distribution<int> draw(0, 999);
        backend->SubmitStatistic(std::string(Game::STATS_WEEKLY_LEADERBOARD), draw(ExtensionUtils::Rng()));
        backend->SubmitStatistic(std::string(Game::STATS_HIGHSCORE_LEADERBOARD), draw(ExtensionUtils::Rng()));
    }

    Game::SetUIState(UIScreens::GameplayScreen);
    // Cleared again after the screen change, so that the pause button answers from the start even
    // if showing the screen has set the flag.
    Game::globals().tweeningUI = false;
}

void GameSceneUIController::OnEnable() {
    UIController::OnEnable();
    // Against the computer there is no server to measure.
    _pingLabel->node().SetActive(Game::playMode() != PlayModes::Offline);
    // Starting from an empty list keeps a second OnEnable from handling each event twice.
    _shownSubscriptions.clear();
    // Two coin sources feed the one counter. A change from either starts a new count and cancels
    // the one still running.
    _shownSubscriptions.push_back(Currency::onPlayerCoinsUpdatedEvent().Subscribe(
        [this](int prev, int cur) { OnPlayerCoinsUpdated(prev, cur); }));
    _shownSubscriptions.push_back(PlayerPreference::onPlayerOfflineCoinsUpdatedEvent().Subscribe(
        [this](int prev, int cur) { OnPlayerCoinsUpdated(prev, cur); }));
    if (RoomServiceManager* rooms = RoomServiceManager::instance())
        _shownSubscriptions.push_back(
            rooms->onRoomPingBroadcastEvent.Subscribe([this](int ping) { OnRoomPingBroadcast(ping); }));
    _shownSubscriptions.push_back(
        PlayerProfile::onPlayerXPModifiedEvent().Subscribe([this](int xp) { OnPlayerXPModified(xp); }));
    _shownSubscriptions.push_back(Game::onMessageRecievedEvent().Subscribe(
        [this](const std::string& sender, const std::string& message) {
            OnMessageRecieved(sender, message);
        }));
    if (PushNotificationManager* push = PushNotificationManager::instance())
        _shownSubscriptions.push_back(
            push->onMatchInvitationEvent.Subscribe([this](const InvitationPayload& invitation) {
                // ShowInvite ignores its last two arguments, the player ID and the flag, so the
                // empty ID here loses nothing.
                ShowInvite(invitation.senderPushId, invitation.roomCode, invitation.senderName, {}, true);
            }));
}

void GameSceneUIController::OnDisable() {
    // Letting go of the subscriptions is what stops the events: while disabled the controller
    // hears no coin, ping, XP or invitation event.
    _shownSubscriptions.clear();
    UIController::OnDisable();
}

void GameSceneUIController::OnDestroy() {
    // The delayed quit steps hold a plain pointer to this controller, so they are cancelled before
    // anything is torn down.
    CancelInvoke();
    // The overlay outlives the match scene: a "please wait" shown on the way out must not stay
    // over the main menu.
    if (_showedLoadingScreen && Notices::showingLoadingScreen()) Notices::HideLoading();
    // A newer match controller may already have put itself into the manager. Only an entry that
    // still names this one is reset.
    if (GameManager* manager = GameManager::instance())
        if (manager->gameSceneUIController.get() == this) manager->gameSceneUIController.Reset();
    UIController::OnDestroy();
}

// ------------------------------------------------------------------------------------ HUD

void GameSceneUIController::SetCoinsLabel(int coins) {
    _gamePlayScreenCoinsLabel->SetText(std::to_string(coins));
}

// Counts the label from the old balance to the new one after a short delay, fast at first and slow
// at the end. From 500 to 650, half the counting time has covered 87.5% of the way: 631.25, shown
// as 631. Rounding makes the last step land on 650.
void GameSceneUIController::OnPlayerCoinsUpdated(int prevBalance, int curBalance) {
    engine::TweenRunner& tweens = app()->tweens();
    // A newer change takes over from a count still running, from its own old balance.
    if (_coinTween) tweens.Cancel(_coinTween);
    engine::TweenSettings settings;
    settings.delay = kCoinCountDelay;
    settings.ease = engine::Ease::OutCubic;
    _coinTween = tweens.TweenFloat(
        this, static_cast<float>(prevBalance), static_cast<float>(curBalance), kCoinCountSeconds,
        [this](float value) { SetCoinsLabel(static_cast<int>(std::lround(value))); }, settings);
}

void GameSceneUIController::OnRoomPingBroadcast(int ping) {
    _pingLabel->SetText(Loc(LKeys::PING) + ": " + std::to_string(ping) + "ms");
}

// The amount is not needed, since the level query itself reports whether a level was gained. One
// level-up moves all three level achievements by one step; how many steps complete each is not
// decided here.
void GameSceneUIController::OnPlayerXPModified(int /*xp*/) {
    Game::GetPlayerLevel([](int, float, bool didLevelup, float, float) {
        if (didLevelup)
            AdvanceAchievements({AchievementID::completelevel2, AchievementID::completelevel5,
                                 AchievementID::completelevel10});
    });
}

// InitApp's result subscription calls this behind its once-only flag. The method has no guard of
// its own, so each further call would count another game.
void GameSceneUIController::TriggerPlayGameAchievements() {
    PlayerProfile::SetGamesPlayed(PlayerProfile::gamesPlayed() + 1);
    PlayerProfile::UpdatePlayerXP(kPlayAwardXP, true);
    AdvanceAchievements({AchievementID::play1game, AchievementID::play25games, AchievementID::play50games});
}

// -------------------------------------------------------------------------------- back key

void GameSceneUIController::HandleBack() {
    // One press handles one layer, from the top down: loading overlay, dialog, windows, screens
    // above gameplay, then the match. With the rules window open over the pause screen, the first
    // press closes the window and the next one asks about quitting.
    UIController::HandleBack();
    // While the overlay is up the press is swallowed, so it cannot interrupt a departure already
    // under way.
    if (Notices::showingLoadingScreen()) return;
    if (Notices::showingDialog()) {
        Notices::CloseAlert();
        return;
    }
    if (IsAnyWindowOpen()) {
        HideAllWindows(false);
        return;
    }
    // This relies on the order of the enum: a screen declared after GameplayScreen counts as lying
    // above it.
    if (Game::uiScreen() > UIScreens::GameplayScreen) {
        QuitGame();
        return;
    }
    // The match is asked first, and the pause screen opens only if OnBackButton returns true.
    if (VarnGM && VarnGM->OnBackButton()) TogglePauseScreen();
}

// The marks are read from the stored preferences, not flipped here, so they show the real setting
// even when it was changed elsewhere or there was no sound manager to change it.
void GameSceneUIController::SetTickMarks() {
    _toggleMusicTickMark->SetActive(PlayerPreference::isMusicEnabled());
    _toggleSFXTickMark->SetActive(PlayerPreference::isSFXEnabled());
}

void GameSceneUIController::TogglePauseScreen() {
    // A press during a screen transition is ignored. Flipping _gamePaused then could leave the
    // flag and the visible screen disagreeing.
    if (Game::globals().tweeningUI) return;
    _gamePaused = !_gamePaused;
    if (_gamePaused) SetTickMarks();
    // Alone against the computer the match waits for the player; online it cannot, and the
    // pause screen says so.
    const bool offline = Game::playMode() == PlayModes::Offline;
    // Assigned on both opening and closing, so resuming also releases the match. Online the value
    // is false either way.
    if (VarnGM) VarnGM->MatchPaused = _gamePaused && offline;
    _matchGoesOnNote->SetActive(!offline);
    ShowScreen(_gamePaused ? UIScreens::PauseScreen : UIScreens::GameplayScreen);
}

void GameSceneUIController::ToggleMusic() {
    if (SoundManager* sound = SoundManager::instance()) sound->ToggleMusic();
    SetTickMarks();
}

void GameSceneUIController::ToggleSFX() {
    if (SoundManager* sound = SoundManager::instance()) sound->ToggleFX();
    SetTickMarks();
}

// ------------------------------------------------------------------------------ leaving

void GameSceneUIController::QuitGame() {
    // The player may answer after the match scene is gone. The handle then yields null and the
    // answer is ignored.
    engine::Handle<GameSceneUIController> self(this);
    Notices::Alert({Loc(LKeys::QUIT), Loc(LKeys::QUITCONFIRMATION), Loc(LKeys::QUIT), Loc(LKeys::CANCEL),
                    [self](bool quit, bool) {
                        GameSceneUIController* me = self.get();
                        if (!quit || !me) return;
                        me->Disconnect();
                        // The match link is already closed at this point, whatever happens with
                        // the advert. The flag tells DoQuit to leave even from a screen it would
                        // otherwise stay on.
                        me->_didDisconnectToQuit = true;
                        const ExternalServices& ads = externalServices();
                        // An empty readiness entry counts as no advert, an empty adsRemoved entry
                        // as not removed. The advert path needs all three: one is ready, adverts
                        // are not removed, and there is a function to show it.
                        const bool adReady = ads.interstitialAdReady && ads.interstitialAdReady();
                        const bool adsRemoved = ads.adsRemoved && ads.adsRemoved();
                        if (!adReady || adsRemoved || !ads.showInterstitial) {
                            me->DoQuit();
                            return;
                        }
                        me->ShowPleaseWait();
                        // A delayed call of the controller never runs after it is gone.
                        me->InvokeDelayed("ShowQuitInterstitial", kQuitLoadingSeconds, [me] {
                            Notices::HideLoading();
                            // The entry is read again because it may have been emptied during the
                            // wait. DoQuit runs as soon as the call returns and does not wait for
                            // an advert to be closed.
                            if (auto show = externalServices().showInterstitial) show();
                            me->DoQuit();
                        });
                    }});
}

// Picks the way out by the current screen. The pause screen is hidden first and the wait follows;
// the game-over screen gets the overlay at once and leaves when hidden. From another screen
// nothing happens unless QuitGame has already disconnected.
void GameSceneUIController::DoQuit() {
    engine::Handle<GameSceneUIController> self(this);
    const UIScreens screen = Game::uiScreen();
    if (screen == UIScreens::PauseScreen) {
        HideScreen(UIScreens::PauseScreen, false, [self] {
            GameSceneUIController* me = self.get();
            if (!me) return;
            me->ShowPleaseWait();
            me->InvokeDelayed("ContinueToMainMenu", kQuitLoadingSeconds, [me] { me->ContinueToMainMenu(); });
        });
    } else if (screen == UIScreens::GameOverScreen) {
        ShowPleaseWait();
        HideScreen(UIScreens::GameOverScreen, false, [self] {
            if (GameSceneUIController* me = self.get()) me->ContinueToMainMenu();
        });
    } else if (_didDisconnectToQuit) {
        // The quit has already closed the match connection; staying would leave the player in a
        // match that no longer hears the room, so leave from any other screen as well.
        ShowPleaseWait();
        InvokeDelayed("ContinueToMainMenu", kQuitLoadingSeconds, [this] { ContinueToMainMenu(); });
    }
}

void GameSceneUIController::ShowPleaseWait() {
    Notices::ShowLoading(Loc(LKeys::PLEASEWAIT));
    // OnDestroy removes the overlay only when this is set, so a loading screen raised only by
    // other code stays up.
    _showedLoadingScreen = true;
}

void GameSceneUIController::Disconnect() {
    // Searched again in case the match scene was not loaded yet during InitApp. A confirmed quit
    // passes here twice, from QuitGame and from ContinueToMainMenu, so the link's Disconnect must
    // bear being repeated.
    FindMatchParts();
    // The match's link to the room (the offline link when there is none).
    if (VarnGM) VarnGM->Network->Disconnect();
}

void GameSceneUIController::LoadMainMenuScene() {
    app()->scenes().LoadScene(std::string(Game::INTROSCENENAME));
}

void GameSceneUIController::ContinueToMainMenu() {
    // Several paths can end here, such as an invitation accepted while a quit is still waiting.
    // Only the first one loads the scene.
    if (_didGoBackToMainMenu) return;
    _didGoBackToMainMenu = true;
    Disconnect();
    LoadMainMenuScene();
}

void GameSceneUIController::ShowAdAndContinueToMainMenu() {
    // The room is left before the advert covers the match. ContinueToMainMenu disconnects once
    // more, as on the normal quit path.
    Disconnect();
    if (auto show = externalServices().showInterstitial) show();
    ContinueToMainMenu();
}

void GameSceneUIController::ContinueToMenu() {
    LoadMainMenuScene();
}

// ------------------------------------------------------------------------------ windows

void GameSceneUIController::ShowGameRulesWindow() {
    ShowWindow(UIWindows::GameRulesWindow);
}

void GameSceneUIController::ShowHowToPlayWindow() {
    ShowWindow(UIWindows::HowToPlayWindow);
}

void GameSceneUIController::ShowChatWindow() {
    ShowWindow(UIWindows::ChatWindow);
}

void GameSceneUIController::ShowInviteWindow() {
    ShowWindow(UIWindows::FriendsWindow);
}

void GameSceneUIController::CloseChatWindow() {
    HideWindow(UIWindows::ChatWindow);
}

// --------------------------------------------------------------------------- invitation

void GameSceneUIController::ShowInvite(const std::string& pushID, const std::string& roomCode,
                                       const std::string& playerName, const std::string& /*playerID*/,
                                       bool /*flag*/) {
    // The answer arrives after this call has returned, so the callback takes copies of pushID and
    // roomCode and a handle instead of references and a plain pointer.
    engine::Handle<GameSceneUIController> self(this);
    Notices::Alert(
        {"Invitation", playerName + " has invited you to a private game. Do you accept?", "Yes", "No",
         [self, pushID, roomCode](bool yes, bool) {
             GameSceneUIController* me = self.get();
             if (!me) return;
             const std::string myName = PlayerProfile::playerName();
             const std::string myID = PlayerProfile::backendID();
             auto post = externalServices().postPush;
             // Sends through the slot's entry when it is filled, else through the push manager,
             // else only logs. Capturing by reference is enough, because the reply is used only
             // inside this callback.
             auto reply = [&](const std::string& text, const std::string& data) {
                 if (post)
                     post(pushID, text, data);
                 else if (PushNotificationManager* push = PushNotificationManager::instance())
                     push->Invite(pushID, text, data);
                 else
                     engine::Log::Info("No push service: invitation reply not sent");
             };
             if (!yes) {
                 reply(myName + " has rejected your invite.", PushPayload::Answer({false, myID, myName}));
                 return;
             }
             // Checked before anything is sent or changed: without a connection the player stays
             // in the current match and no acceptance goes out.
             if (!Game::isConnectedToInternet()) {
                 Notices::Toast(Loc(LKeys::CHECKCONNECTION), 2.0);
                 return;
             }
             // Escaped fields: a name with "@" in it reaches the inviter whole.
             reply(myName + " has accepted your invite.", PushPayload::Answer({true, myID, myName}));
             // The invitation crosses the scene change in these globals, so they must be set
             // before the load is requested.
             GameGlobals& globals = Game::globals();
             globals.isInvitationMode = true;
             globals.invitedRoomCode = roomCode;
             globals.onJoiningNewGame = true;
             me->ContinueToMainMenu();
         }});
}

}  // namespace varn
