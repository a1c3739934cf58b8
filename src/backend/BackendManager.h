// BackendManager: the game's single gateway to the game backend: guest login, the processing of
// what the login returns (coin balance, player data, title configuration, game configuration),
// player data writes with retries, statistics, leaderboards, friends, display name, avatar,
// coins and title news. One per App, surviving scene loads; a second copy destroys itself.
// BackendManager::instance() reaches the current App's copy. It owns the parts and gives their
// operations the names the game uses: the session and login (BackendSession), the login's
// payload merged into the local state (LoginPayloadMerge), player data and coins
// (PlayerDataRequests), statistics and leaderboards (LeaderboardRequests), daily rewards,
// adverts and the backend's clock (RewardRequests), name and avatar (ProfileRequests), friends
// (FriendRequests), title news and reports (TitleRequests), and the player state's writer
// (PlayerStateSync).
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
#include "src/backend/BackendCallbacks.h"
#include "src/backend/BackendDateTime.h"
#include "src/backend/BackendSession.h"
#include "src/backend/FriendRequests.h"
#include "src/backend/LeaderboardRequests.h"
#include "src/backend/LoginPayloadMerge.h"
#include "src/backend/PlayerDataRequests.h"
#include "src/backend/PlayerStateSync.h"
#include "src/backend/ProfileRequests.h"
#include "src/backend/RewardRequests.h"
#include "src/backend/TitleRequests.h"
#include "src/player/AchievementsHandler.h"
#include "src/player/GameEnums.h"
#include "src/player/LKeys.h"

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
    using LoginError = BackendCallbacks::LoginError;
    using GetTitleNews = BackendCallbacks::GetTitleNews;
    using GetLeaderboard = BackendCallbacks::GetLeaderboard;
    using GetLeaderboardPage = BackendCallbacks::GetLeaderboardPage;
    using GetFriends = BackendCallbacks::GetFriends;
    using DataCallback = BackendCallbacks::DataCallback;
    using FriendDataCallback = BackendCallbacks::FriendDataCallback;
    using AccountInfoCallback = BackendCallbacks::AccountInfoCallback;
    using StatisticCallback = BackendCallbacks::StatisticCallback;
    using ImageCallback = BackendCallbacks::ImageCallback;

    // The current App's instance, or nullptr before the boot scene has made one.
    static BackendManager* instance();
    // The login id of this device's account: the device identifier's first characters.
    static std::string CustomIdOf(const std::string& deviceId) {
        return BackendSession::CustomIdOf(deviceId);
    }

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
    bool loggedInToCurrentSession() const { return _session.loggedInToCurrentSession(); }
    // The session ticket of this run's login (empty before it), for the chat sign-in.
    std::string sessionTicket() const { return _session.sessionTicket(); }
    // Kept here and, for the player state, in Game::globals() of the instance's App.
    void SetLoggedInToCurrentSession(bool value) { _session.SetLoggedInToCurrentSession(value); }
    bool isNewAccount() const { return _session.isNewAccount(); }
    const std::string& gameRedirectConfig() const { return _payload.gameRedirectConfig(); }
    const std::string& crossPromotionDataJSON() const { return _payload.crossPromotionDataJSON(); }
    // The title's share text; the stored preference when the title gave none.
    std::string shareUrlAvailablePlatformsMessage() const {
        return _payload.shareUrlAvailablePlatformsMessage();
    }
    const BackendDateTime& lastRewardTime() const { return _rewards.lastRewardTime(); }
    int lastReward() const { return _rewards.lastReward(); }

    std::map<std::string, backend::PlayerDataValue> completeUserData;
    std::optional<backend::AccountInfo> userAccountInfo;
    std::map<std::string, std::string> completeTitleData;
    AchievementsHandler achievements;
    std::vector<std::string> FriendsBackendIDs;
    // The name the player typed in the guest login window, sent as the new account's name.
    std::string guestname;
    bool useVoiceChat = false;

    // The names the game calls, each the operation of one part written beside it.

    // --- login (BackendSession, LoginPayloadMerge)
    void Login(LoginType loginType) { _session.Login(loginType); }
    void LoginAsGuest() { _session.LoginAsGuest(); }
    void OnLoginEvent(bool success, LoginType type, bool isNewAccount, const LoginError& error) {
        _session.OnLoginEvent(success, type, isNewAccount, error);
    }
    void OnBackendError(const Error& error) { _session.OnBackendError(error); }
    void ProcessPlayerDataPayLoad(const backend::LoginPayload& payload) {
        _payload.ProcessPlayerDataPayLoad(payload);
    }
    void ProcessGameConfig(const std::string& gameConfigJSON) { _payload.ProcessGameConfig(gameConfigJSON); }
    // The UI calls this when the player closes an alert raised by this manager.
    void OnAlertDismissed(AlertFollowUp followUp) { _session.OnAlertDismissed(followUp); }

    // --- the title (TitleRequests)
    void FetchTitleNews(GetTitleNews callback) { _title.FetchTitleNews(std::move(callback)); }
    // The feedback form's text, stored on the backend; dropped while logged out like every request.
    void SubmitReport(const std::string& subject, const std::string& body,
                      std::function<void(bool success)> callback) {
        _title.SubmitReport(subject, body, std::move(callback));
    }

    // --- player data (PlayerDataRequests)
    void UpdateUserData(const std::string& key, const std::string& value, bool isPrivateUserData) {
        _playerData.UpdateUserData(key, value, isPrivateUserData);
    }
    void GetLocalPlayerTitleData(const std::string& key, const DataCallback& callback) const {
        _playerData.GetLocalPlayerTitleData(key, callback);
    }
    std::optional<backend::PlayerDataValue> GetLocalPlayerTitleDataValue(const std::string& key) const {
        return _playerData.GetLocalPlayerTitleDataValue(key);
    }
    void GetPlayerTitleData(const std::string& backendId, const std::string& key, DataCallback callback) {
        _playerData.GetPlayerTitleData(backendId, key, std::move(callback));
    }
    void GetPlayerTitleData(const std::string& backendId, const backend::FriendInfo& friendRecord,
                            const std::string& key, FriendDataCallback callback) {
        _playerData.GetPlayerTitleData(backendId, friendRecord, key, std::move(callback));
    }
    void GetPlayerAccountInfo(const std::string& backendId, AccountInfoCallback callback) {
        _playerData.GetPlayerAccountInfo(backendId, std::move(callback));
    }
    // The coin requests of Currency: their answers are ignored.
    void AddVirtualCurrency(int amount) { _playerData.AddVirtualCurrency(amount); }
    void SubtractVirtualCurrency(int amount) { _playerData.SubtractVirtualCurrency(amount); }

    // --- statistics and leaderboards (LeaderboardRequests)
    void SubmitStatistic(const std::string& statisticName, int statisticValue) {
        _leaderboards.SubmitStatistic(statisticName, statisticValue);
    }
    void GetPlayerStatistic(const std::string& statisticName, StatisticCallback callback) {
        _leaderboards.GetPlayerStatistic(statisticName, std::move(callback));
    }
    void GetTopPlayersLeaderboard(const std::string& leaderboardName, int maxResultsCount,
                                  GetLeaderboard callback) {
        _leaderboards.GetTopPlayersLeaderboard(leaderboardName, maxResultsCount, std::move(callback));
    }
    void GetTopPlayersLeaderboardPage(const std::string& leaderboardName, int maxResultsCount,
                                      GetLeaderboardPage callback) {
        _leaderboards.GetTopPlayersLeaderboardPage(leaderboardName, maxResultsCount, std::move(callback));
    }
    void GetLeaderboardAroundCurrentUser(const std::string& leaderboardName, int maxResultsCount,
                                         GetLeaderboard callback) {
        _leaderboards.GetLeaderboardAroundCurrentUser(leaderboardName, maxResultsCount, std::move(callback));
    }
    void GetFriendsLeaderboardAroundCurrentUser(const std::string& leaderboardName, int maxResultsCount,
                                                GetLeaderboard callback) {
        _leaderboards.GetFriendsLeaderboardAroundCurrentUser(leaderboardName, maxResultsCount,
                                                             std::move(callback));
    }

    // --- rewards (RewardRequests)
    void ClaimDailyRewardPrice(int availableReward) { _rewards.ClaimDailyRewardPrice(availableReward); }
    // Claims a day of the daily rewards on the backend, which decides on its own clock whether
    // it is due and records the claim (day and time) itself; on success the local copy follows
    // the recorded state. `done` runs once with the backend's error when it refused (or could not
    // be reached); a request while offline or logged out fails at once with 1003 or 1123.
    using ClaimDone = BackendCallbacks::ClaimDone;
    void ClaimDailyRewardPrice(int availableReward, ClaimDone done) {
        _rewards.ClaimDailyRewardPrice(availableReward, std::move(done));
    }
    void RecordLastClaimedTime(const std::string& lastClaimedStr) {
        _rewards.RecordLastClaimedTime(lastClaimedStr);
    }
    // The house adverts of this account (dropped without a callback while offline or logged
    // out, so nothing is ready then) and the record of one show.
    void GetAdPlacements(std::function<void(Result<nlohmann::json>)> done) {
        _rewards.GetAdPlacements(std::move(done));
    }
    void RecordAdImpression(const std::string& placement, const std::string& creative,
                            const std::string& result) {
        _rewards.RecordAdImpression(placement, creative, result);
    }
    // The backend's clock (no login needed); fails with the transport's error.
    void GetServerTime(std::function<void(Result<backend::ServerTime>)> done) {
        _rewards.GetServerTime(std::move(done));
    }

    // --- profile (ProfileRequests) and friends (FriendRequests)
    void UpdateUserTitleDisplayName(const std::string& name) { _profile.UpdateUserTitleDisplayName(name); }
    void UpdateUserAvatarURL(const std::string& url) { _profile.UpdateUserAvatarURL(url); }
    std::string GetLocalUserAvatarURL() const { return _profile.GetLocalUserAvatarURL(); }
    void GetLocalPlayerProfileImage(ImageCallback callback) {
        _profile.GetLocalPlayerProfileImage(std::move(callback));
    }
    void GetProfileImage(const std::string& backendId, const std::string& avatarUrl, ImageCallback callback) {
        _profile.GetProfileImage(backendId, avatarUrl, std::move(callback));
    }
    void GetFriendsList(GetFriends callback) { _friends.GetFriendsList(std::move(callback)); }
    void AddFriend(const std::string& friendBackendID) { _friends.AddFriend(friendBackendID); }
    void RemoveFriend(const std::string& friendBackendID) { _friends.RemoveFriend(friendBackendID); }

    // --- voice, analytics
    // A voice service access token for this run's account ("login") or for a room it is in
    // ("join"). Unlike the other requests it always answers: an error when it cannot be sent.
    void GetVoiceToken(const std::string& action, const std::string& channel,
                       std::function<void(Result<std::string>)> callback) {
        _session.GetVoiceToken(action, channel, std::move(callback));
    }
    // The analytics hook: records nothing.
    void LogEvent(GameEvents eventName, const EventBody& body);

    // The avatar picture of an avatar index, none outside the skin's list.
    static std::optional<std::string> AvatarImage(int avatarIndex);
    // Whole-text decimal integer (surrounding blanks allowed), as the title data and the avatar
    // URL are read; none when it is not one or does not fit an int.
    static std::optional<int> ParseInt(std::string_view text);

    // Requests sent and not yet answered (tests, diagnostics).
    std::size_t pendingRequests() const { return _session.pendingRequests(); }

  protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

  private:
    // What the parts share: whether a request may go out now, and the client it goes through.
    bool CanSend() const { return _session.CanSend(); }
    backend::BackendClient* Client(std::string* whyNot = nullptr) { return _session.Client(whyNot); }
    backend::BackendClient& client() { return _session.client(); }
    // The transport put in place by UseTransport, once (nullptr when there is none waiting).
    std::unique_ptr<backend::BackendTransport> TakeWaitingTransport();

    bool _claimed = false;

    // The parts, each one concept; each keeps its own state.
    friend class BackendSession;
    friend class LoginPayloadMerge;
    friend class PlayerDataRequests;
    friend class LeaderboardRequests;
    friend class RewardRequests;
    friend class ProfileRequests;
    friend class FriendRequests;
    friend class TitleRequests;
    BackendSession _session{*this};
    LoginPayloadMerge _payload{*this};
    PlayerDataRequests _playerData{*this};
    LeaderboardRequests _leaderboards{*this};
    RewardRequests _rewards{*this};
    ProfileRequests _profile{*this};
    FriendRequests _friends{*this};
    TitleRequests _title{*this};
    engine::Subscription _serviceSubscription;
    engine::Subscription _loginSubscription;
    // Writes the player state's changes while this copy is the instance.
    PlayerStateSync _playerStateSync{*this};
};

}  // namespace varn
