// BackendManager: the game's single gateway to the game backend: guest login, the processing of
// what the login returns (coin balance, player data, title configuration, game configuration),
// player data writes with retries, statistics, leaderboards, friends, display name, avatar,
// coins and title news. One per App, surviving scene loads; a second copy destroys itself.
// BackendManager::instance() reaches the current App's copy.
//
// Requests go through sdk/backend's BackendClient, over HTTP to the daemon by default: the skin
// configuration's serviceHost and httpPort, where port 0 means the local daemon's ports.json.
// UseTransport() puts another transport in place before the first request (the in-process core
// for offline play and tests). Answers are delivered on the App's frame loop (onServiceUpdate).
//
// Every request but the login and the title news is dropped without a callback while the device
// has no network or this run is not logged in, so callers must also handle silence. The login's
// custom id (the device identifier) is a secret: it is sent, never logged or kept.
//
// The screens this manager affects (the splash status line, alert dialogs, the login screen)
// belong to the UI; the manager raises onLoginStatusEvent, onAlertEvent and
// onShowLoginScreenEvent and the UI shows them, calling OnAlertDismissed when the player closes
// an alert.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "sdk/backend/BackendTypes.h"
#include "src/backend/BackendDateTime.h"
#include "src/backend/PlayerStateSync.h"
#include "src/player/AchievementsHandler.h"
#include "src/player/GameEnums.h"
#include "src/player/LKeys.h"
#include "src/util/ServiceAddress.h"

namespace engine {
class App;
}

namespace varn {

namespace backend {
class BackendClient;
class BackendTransport;
}  // namespace backend

// The body of one analytics event.
struct EventBody {
    std::string key;
    nlohmann::json value;
};

// One friend in the presence list of the chat service.
struct BackendFriendData {
    std::string backendID;
    std::string backendName;
    bool isOnline = false;

    BackendFriendData(std::string id, std::string name, bool online)
        : backendID(std::move(id)), backendName(std::move(name)), isOnline(online) {}
    void SetOnlineStatus(bool online) { isOnline = online; }
};

// What the player is asked to do after an alert, once it is dismissed.
enum class AlertFollowUp { QuitApp, ShowLoginScreen };

struct BackendAlert {
    LKeys title;
    LKeys body;
    LKeys button;
    double closeDelaySeconds = 2;
    bool hideLoadingScreen = false;
    AlertFollowUp followUp = AlertFollowUp::QuitApp;
};

class BackendManager : public engine::Behaviour {
  public:
    using LoginError = std::optional<Error>;
    using GetTitleNews =
        std::function<void(bool success, const std::string& titleText, const std::string& bodyText)>;
    using GetLeaderboard =
        std::function<void(bool success, const std::vector<backend::LeaderboardEntry>& entries)>;
    // The whole answer, with the time of the board's next reset.
    using GetLeaderboardPage = std::function<void(bool success, const backend::LeaderboardResult& page)>;
    using GetFriends = std::function<void(bool success, const std::vector<backend::FriendInfo>& friends)>;
    using DataCallback = std::function<void(bool found, const std::string& value)>;
    using FriendDataCallback = std::function<void(bool found, const std::string& value,
                                                  const std::optional<backend::FriendInfo>& friendRecord)>;
    using AccountInfoCallback =
        std::function<void(bool success, const std::optional<backend::AccountInfo>& info)>;
    using StatisticCallback = std::function<void(bool success, int value)>;
    // An avatar picture is named by its asset path; none when there is no valid avatar.
    using ImageCallback = std::function<void(const std::optional<std::string>& avatarImage)>;

    // The current App's instance, or nullptr before the boot scene has made one.
    static BackendManager* instance();
    // The login id of this device's account: the device identifier's first characters.
    static std::string CustomIdOf(const std::string& deviceId);

    // The transport this App's manager uses from its next request on (set before the first).
    static void UseTransport(engine::App& app, std::unique_ptr<backend::BackendTransport> transport);

    // --- events of the current App
    static engine::Event<bool, LoginType, bool, const LoginError&>& onLoginEvent();
    static engine::Event<bool>& onBackendSetupCompleteEvent();
    // The splash screen's status line should show this text key.
    static engine::Event<LKeys>& onLoginStatusEvent();
    static engine::Event<const BackendAlert&>& onAlertEvent();
    // Show the login screen; with true, open the guest login window on it as well.
    static engine::Event<bool>& onShowLoginScreenEvent();

    // --- state
    bool loggedInToCurrentSession() const { return _loggedInToCurrentSession; }
    // The session ticket of this run's login (empty before it), for the chat sign-in.
    std::string sessionTicket() const;
    // Kept here and, for the player state, in Game::globals() of the instance's App.
    void SetLoggedInToCurrentSession(bool value);
    bool isNewAccount() const { return _isNewAccount; }
    const std::string& gameRedirectConfig() const { return _gameRedirectConfig; }
    const std::string& crossPromotionDataJSON() const { return _crossPromotionDataJSON; }
    // The title's share text; the stored preference when the title gave none.
    std::string shareUrlAvailablePlatformsMessage() const;
    const BackendDateTime& lastRewardTime() const { return _lastRewardTime; }
    int lastReward() const { return _lastReward; }

    std::map<std::string, backend::PlayerDataValue> completeUserData;
    std::optional<backend::AccountInfo> userAccountInfo;
    std::map<std::string, std::string> completeTitleData;
    AchievementsHandler achievements;
    std::vector<std::string> FriendsBackendIDs;
    // The name the player typed in the guest login window, sent as the new account's name.
    std::string guestname;
    bool useVoiceChat = false;

    // --- login
    void Login(LoginType loginType);
    void LoginAsGuest();
    void OnLoginEvent(bool success, LoginType type, bool isNewAccount, const LoginError& error);
    void OnBackendError(const Error& error);
    void ProcessPlayerDataPayLoad(const backend::LoginPayload& payload);
    void ProcessGameConfig(const std::string& gameConfigJSON);
    void FetchTitleNews(GetTitleNews callback);
    // The feedback form's text, stored on the backend; dropped while logged out like every request.
    void SubmitReport(const std::string& subject, const std::string& body,
                      std::function<void(bool success)> callback);
    // The UI calls this when the player closes an alert raised by this manager.
    void OnAlertDismissed(AlertFollowUp followUp);

    // --- player data, statistics, leaderboards
    void UpdateUserData(const std::string& key, const std::string& value, bool isPrivateUserData);
    void GetLocalPlayerTitleData(const std::string& key, const DataCallback& callback) const;
    std::optional<backend::PlayerDataValue> GetLocalPlayerTitleDataValue(const std::string& key) const;
    void GetPlayerTitleData(const std::string& backendId, const std::string& key, DataCallback callback);
    void GetPlayerTitleData(const std::string& backendId, const backend::FriendInfo& friendRecord,
                            const std::string& key, FriendDataCallback callback);
    void GetPlayerAccountInfo(const std::string& backendId, AccountInfoCallback callback);
    void SubmitStatistic(const std::string& statisticName, int statisticValue);
    void GetPlayerStatistic(const std::string& statisticName, StatisticCallback callback);
    void GetTopPlayersLeaderboard(const std::string& leaderboardName, int maxResultsCount,
                                  GetLeaderboard callback);
    void GetTopPlayersLeaderboardPage(const std::string& leaderboardName, int maxResultsCount,
                                      GetLeaderboardPage callback);
    void GetLeaderboardAroundCurrentUser(const std::string& leaderboardName, int maxResultsCount,
                                         GetLeaderboard callback);
    void GetFriendsLeaderboardAroundCurrentUser(const std::string& leaderboardName, int maxResultsCount,
                                                GetLeaderboard callback);
    void ClaimDailyRewardPrice(int availableReward);
    // Claims a day of the daily rewards on the backend, which decides on its own clock whether
    // it is due and records the claim (day and time) itself; on success the local copy follows
    // the recorded state. `done` runs once with the backend's error when it refused (or could not
    // be reached); a request while offline or logged out fails at once with 1003 or 1123.
    using ClaimDone = std::function<void(const std::optional<Error>& error)>;
    void ClaimDailyRewardPrice(int availableReward, ClaimDone done);
    void RecordLastClaimedTime(const std::string& lastClaimedStr);
    // The house adverts of this account (dropped without a callback while offline or logged
    // out, so nothing is ready then) and the record of one show.
    void GetAdPlacements(std::function<void(Result<nlohmann::json>)> done);
    void RecordAdImpression(const std::string& placement, const std::string& creative, const std::string& result);
    // The backend's clock (no login needed); fails with the transport's error.
    void GetServerTime(std::function<void(Result<backend::ServerTime>)> done);

    // --- friends, profile, coins, analytics
    void UpdateUserTitleDisplayName(const std::string& name);
    void UpdateUserAvatarURL(const std::string& url);
    std::string GetLocalUserAvatarURL() const;
    void GetLocalPlayerProfileImage(ImageCallback callback);
    void GetProfileImage(const std::string& backendId, const std::string& avatarUrl, ImageCallback callback);
    void GetFriendsList(GetFriends callback);
    void AddFriend(const std::string& friendBackendID);
    void RemoveFriend(const std::string& friendBackendID);
    // The coin requests of Currency: their answers are ignored.
    void AddVirtualCurrency(int amount);
    void SubtractVirtualCurrency(int amount);
    // A voice service access token for this run's account ("login") or for a room it is in
    // ("join"). Unlike the other requests it always answers: an error when it cannot be sent.
    void GetVoiceToken(const std::string& action, const std::string& channel,
                       std::function<void(Result<std::string>)> callback);
    // The analytics hook: records nothing.
    void LogEvent(GameEvents eventName, const EventBody& body);

    // The avatar picture of an avatar index, none outside the skin's list.
    static std::optional<std::string> AvatarImage(int avatarIndex);
    // Whole-text decimal integer (surrounding blanks allowed), as the title data and the avatar
    // URL are read; none when it is not one or does not fit an int.
    static std::optional<int> ParseInt(std::string_view text);

    // Requests sent and not yet answered (tests, diagnostics).
    std::size_t pendingRequests() const;

  protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

  private:
    bool CanSend() const;
    // The client for the next request, made (or re-aimed at a restarted local daemon) on demand;
    // nullptr with the reason when the backend cannot be reached.
    backend::BackendClient* Client(std::string* whyNot = nullptr);
    std::string TitleDataForSkin(std::string_view plainKey, std::string_view skin2Key) const;
    // Logs in again when the service refuses the session's ticket (expired, retired, or lost),
    // so that the client sends what it holds with the new one; the local state stays as it is.
    void RenewSession(std::function<void(Result<backend::LoginResult>)> done);

    bool _claimed = false;
    bool _loggedInToCurrentSession = false;
    bool _isNewAccount = false;
    std::string _gameRedirectConfig;
    std::string _crossPromotionDataJSON;
    std::string _shareUrlAvailablePlatformsMessage;
    BackendDateTime _lastRewardTime = BackendDateTime::MinValue();
    int _lastReward = 0;

    std::unique_ptr<backend::BackendClient> _client;
    bool _clientFromPortsFile = false;
    ServiceAddress _address;
    engine::Subscription _serviceSubscription;
    engine::Subscription _loginSubscription;
    // Writes the player state's changes while this copy is the instance.
    PlayerStateSync _playerStateSync{*this};
};

}  // namespace varn
