// GameSceneUIController: the screen controller of the match (on the HUD scene, beside the match
// scene). It owns the gameplay and pause screens, the coin counter and the ping label, the back
// key of the match, the way out to the main menu (with the interstitial advert first when one is
// ready), the rules, how-to-play and chat windows, and the invitation dialog shown when a friend
// invites the player to a private game during the match. When the match screen opens it grants
// the awards for playing: a games-played count, 100 experience two seconds later and the play
// achievements; a level-up while it is open advances the level achievements.
//
// Widgets are found by fixed paths below the controller's node (assets/layouts/GameSceneHUD.json);
// the screens and windows come from the base's "screens" and "windows" fields.
//
// Limits: the advert service is not part of the game yet; its calls go through the App's
// ExternalServices slot (see below), and are skipped (with a log line) while nothing fills it.
// The pause screen only switches screens: the match keeps running under it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/anim/TweenRunner.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "src/ui/framework/UIController.h"

namespace engine {
class App;
class Label;
class Node;
}  // namespace engine

namespace varn {

class VarnGameManager;

class GameSceneUIController : public UIController {
  public:
    static constexpr double kPlayAwardsDelay = 2.0;
    static constexpr int kPlayAwardXP = 100;
    static constexpr double kQuitLoadingSeconds = 1.0;
    static constexpr double kCoinCountSeconds = 1.0;
    static constexpr double kCoinCountDelay = 0.1;
    static constexpr const char* kTriggerPlayGameAchievements = "TriggerPlayGameAchievements";

    // The platforms this controller calls that the game does not host itself (adverts, push
    // invitations, room chat). Whoever brings such a platform up fills its entries in the App's
    // slot; an empty entry means the platform is absent, and the call is skipped. The invitation
    // answers go to the push manager when postPush is empty (a test records them by filling it).
    struct ExternalServices {
        std::function<bool()> interstitialAdReady;
        std::function<bool()> adsRemoved;
        std::function<void()> showInterstitial;
        std::function<void(const std::string& pushID, const std::string& text, const std::string& data)>
            postPush;
        std::function<void(const std::string& message)> sendMessageToRoomChat;
    };
    static ExternalServices& externalServices(engine::App& app);
    static ExternalServices& externalServices();

    engine::Handle<VarnGameManager> VarnGM;

    bool gamePaused() const { return _gamePaused; }
    void SetGamePaused(bool value) { _gamePaused = value; }
    bool didGoBackToMainMenu() const { return _didGoBackToMainMenu; }

    void InitApp() override;
    void HandleBack() override;

    void TogglePauseScreen();
    void QuitGame();
    void DoQuit();
    void ContinueToMainMenu();
    void ShowAdAndContinueToMainMenu();
    void ContinueToMenu();
    // Kept for the layout's retry binding; a match cannot be restarted from inside.
    void RetryGame() {}

    void ToggleMusic();
    void ToggleSFX();

    void ShowGameRulesWindow();
    void ShowHowToPlayWindow();
    void ShowChatWindow();
    void CloseChatWindow();
    // The friends panel, whose buttons invite into this room.
    void ShowInviteWindow();

    void ShowInvite(const std::string& pushID, const std::string& roomCode, const std::string& playerName,
                    const std::string& playerID, bool flag);

    void OnPlayerCoinsUpdated(int prevBalance, int curBalance);
    void OnRoomPingBroadcast(int ping);
    void OnPlayerXPModified(int xp);
    // Room chat messages are shown by the banners, not here.
    void OnMessageRecieved(const std::string& /*sender*/, const std::string& /*message*/) {}

    void TriggerPlayGameAchievements();

  protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    void Bind(const std::string& path, std::function<void()> action);
    void FindMatchParts();
    void SetTickMarks();
    void SetCoinsLabel(int coins);
    void ShowPleaseWait();
    void Disconnect();
    void LoadMainMenuScene();

    engine::Label* _gamePlayScreenCoinsLabel = nullptr;
    engine::Label* _pingLabel = nullptr;
    engine::Node* _toggleMusicTickMark = nullptr;
    engine::Node* _toggleSFXTickMark = nullptr;
    bool _gamePaused = false;
    bool _didGoBackToMainMenu = false;
    bool _didDisconnectToQuit = false;
    bool _showedLoadingScreen = false;

    engine::TweenId _coinTween = 0;
    std::vector<engine::Subscription> _buttonSubscriptions;
    std::vector<engine::Subscription> _shownSubscriptions;
};

}  // namespace varn
