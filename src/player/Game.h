// Game: the process-wide state every part of the client reads (current screen, play mode,
// title-configured flags, invitation hand-over, level state, cached configuration), the names of
// the backend keys, the localized text lookup, the connectivity test and five events.
//
// "Process-wide" means per device: the state lives in the current engine::App (one App is one
// device), so several devices can run side by side in one test process. Every call reaches the
// App that is current on this thread; calling without a current App is a programmer error.
// Nothing here is persisted: it starts from its initial values with every App.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "src/player/GameConfig.h"
#include "src/player/GameEnums.h"
#include "src/player/LKeys.h"

namespace engine {
class App;
}

namespace varn {

class UIScreen;
class UIWindow;

// Plain flags and hand-over values of Game. Fields with rules of their own (the current
// screen, the play mode, the configuration cache) are reached through Game's operations.
struct GameGlobals {
    bool useGameSkinCleaner = false;
    bool didShowRateUsDialog = false;
    bool modifyUIWhilePlaying = false;
    std::string roomName;
    int remoteGameVersion = -1;
    bool showInterstial = true;
    bool showBanner = true;
    int bannerAdPriority = -1;
    bool tweeningUI = false;
    bool showedKuzoAds = false;
    bool isInvitationMode = false;
    std::string invitedRoomCode;
    bool onJoiningNewGame = false;
    int curLevel = 0;
    int prevLevel = 0;
    float normalizedXP = 0.0f;
    // The backend login of this run, as the backend manager's instance keeps it (it alone
    // writes it); read by the player state that behaves differently once logged in.
    bool loggedInToCurrentSession = false;
    // Screen and window objects now showing, owned by their scene. Handles: one read after its
    // screen or window is freed (a scene unloaded, another device's scene) reads null, never a
    // freed object.
    engine::Handle<UIScreen> activeScreen;
    engine::Handle<UIWindow> activeWindow;
};

class Game {
  public:
    // Backend key names and scene names.
    static constexpr std::string_view STATS_SCORE = "Score";
    static constexpr std::string_view STATS_WEEKLY_LEADERBOARD = "WeeklyLeaderboard";
    static constexpr std::string_view STATS_HIGHSCORE_LEADERBOARD = "HighScoreLeaderboard";
    static constexpr std::string_view CURRENCY_COINS = "CN";
    static constexpr std::string_view TD_GAME_REDIRECT_CONFIG = "gameredirectconfig_skin3";
    static constexpr std::string_view TD_ROOM_GAME_VERSION = "roomgameversion";
    static constexpr std::string_view TD_ROOM_GAME_VERSION_SKIN2 = "roomgameversion_skin2";
    static constexpr std::string_view TD_CROSS_PROMOTION_DATA = "crosspromotiondata";
    static constexpr std::string_view TD_CROSS_PROMOTION_DATA_SKIN2 = "crosspromotiondata_skin2";
    static constexpr std::string_view TD_APP_SHARE_URLS = "shareurl";
    static constexpr std::string_view TD_APP_SHARE_URLS_SKIN2 = "shareurl_skin2";
    static constexpr std::string_view TD_GAME_CONFIG = "gameconfig";
    static constexpr std::string_view TD_AD_CONFIG = "adconfig";
    static constexpr std::string_view TD_AD_CONFIG_SKIN2 = "adconfig_skin2";
    static constexpr std::string_view PTD_PLAYER_XP = "playerXP";
    static constexpr std::string_view PTD_GAMES_PLAYED_COUNT = "gamesPlayed";
    static constexpr std::string_view PTD_ACHIEVEMENTS = "achievements";
    static constexpr std::string_view PTD_ISONLINE = "isOnline";
    static constexpr std::string_view PTD_LASTREWARDTIME = "lastRewardTime";
    static constexpr std::string_view PTD_LASTREWARD = "lastReward";
    static constexpr std::string_view INTROSCENENAME = "IntroScene";
    static constexpr std::string_view GAMESCENENAME = "GameScene";
    static constexpr std::string_view GAMESCENEHUDNAME = "GameSceneHUD";
    static constexpr std::string_view TAG_NONBUTTONCHILD = "NonButtonChild";

    // The plain flags of the current device.
    static GameGlobals& globals();
    static GameGlobals& globals(engine::App& app);

    static UIScreens uiScreen();
    static UIScreens prevUIScreen();
    // The previous screen takes the current one, then the event is raised (also when the same
    // screen is set again).
    static void SetUIState(UIScreens state);

    static PlayModes playMode();
    static PlayModes SetGameMode(PlayModes mode);
    static bool isOnlineGame();

    // Any network reachable counts; nothing is sent to find out.
    static bool isConnectedToInternet();

    // The cached configuration; else the stored one, parsed afresh on every call; else a
    // default {1, 1} that is cached.
    static GameConfig config();
    static void CacheGameConfig(const GameConfig& config);

    static std::string GetLocTxt(LKeys key);
    // The text with its "{0}", "{1}", ... (or "{name}" for the first value) filled in; a value
    // is never searched for placeholders itself, so a name like "{1}" stays as typed.
    static std::string GetLocTxt(LKeys key, std::initializer_list<std::string_view> values);
    static std::string FillLocTxt(const std::string& text, std::initializer_list<std::string_view> values);

    // Levels: level L needs 50 + 25 L experience to reach L + 1. Returns the largest n whose
    // threshold is at most xp, with that threshold and the next.
    static int FindMyLevel(int xp, int& levelMin, int& nextLevelMax);
    // Experience threshold of level n: 50 n + 25 n (n - 1) / 2.
    static int LevelThreshold(int level);
    using LevelCallback = std::function<void(int curLevel, float normalizedXP, bool didLevelup, float curXp,
                                             float xpForNextlevel)>;
    static void GetPlayerLevel(const LevelCallback& callback);

    // Width over height of the main view below 1.0.
    static bool isPortrait();
    static float GetIOSVersion() { return 0.0f; }

    static void Log(std::string_view message, std::source_location where = std::source_location::current());

    static engine::Event<UIScreens>& onUIStateChangedEvent();
    static engine::Event<const std::string&>& onGameNotificationEvent();
    static engine::Event<const std::string&, const std::string&>& onMessageRecievedEvent();
    static engine::Event<const std::string&>& onFriendRequestEvent();
    static engine::Event<const std::string&>& onGameRequestEvent();
};

}  // namespace varn
