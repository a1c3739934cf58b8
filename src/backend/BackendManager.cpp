#include "src/backend/BackendManager.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "engine/app/App.h"
#include "engine/app/SingleInstance.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Log.h"
#include "engine/platform/DeviceServices.h"
#include "sdk/backend/BackendClient.h"
#include "sdk/backend/HttpBackendTransport.h"
#include "src/backend/UpdateUserData.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerProfile.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(BackendManager);

namespace {

using nlohmann::json;

constexpr std::size_t kCustomIdLength = 30;

struct BackendSlot {
    std::unique_ptr<backend::BackendTransport> transport;  // waiting for the manager to take it
    engine::Event<bool, LoginType, bool, const BackendManager::LoginError&> onLogin;
    engine::Event<bool> onBackendSetupComplete;
    engine::Event<LKeys> onLoginStatus;
    engine::Event<const BackendAlert&> onAlert;
    engine::Event<bool> onShowLoginScreen;
};

BackendSlot& Slot() {
    return engine::App::Current().Slot<BackendSlot>();
}

const GameData& CurrentGameData() {
    return GameSkinData::gameSkin().currentGameData();
}

// A title data value is a JSON text; its fields are read by their text: a number or a string
// gives its digits, a boolean its word. Anything else reads as missing.
std::optional<std::string> FieldText(const json& object, std::string_view field) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(std::string(field));
    if (it == object.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number() || it->is_boolean()) return it->dump();
    return std::nullopt;
}

int FieldInt(const json& object, std::string_view field) {
    auto text = FieldText(object, field);
    return text ? BackendManager::ParseInt(*text).value_or(0) : 0;
}

bool FieldBool(const json& object, std::string_view field) {
    auto text = FieldText(object, field);
    if (!text) return false;
    std::string lower = *text;
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "true";
}

json ParseObject(const std::string& text) {
    return json::parse(text, nullptr, false);
}

}  // namespace

// --- lifecycle

BackendManager* BackendManager::instance() {
    return engine::SingleInstance<BackendManager>::Get();
}

void BackendManager::UseTransport(engine::App& app, std::unique_ptr<backend::BackendTransport> transport) {
    app.Slot<BackendSlot>().transport = std::move(transport);
    if (auto* manager = engine::SingleInstance<BackendManager>::Get(app)) manager->_client.reset();
}

engine::Event<bool, LoginType, bool, const BackendManager::LoginError&>& BackendManager::onLoginEvent() {
    return Slot().onLogin;
}
engine::Event<bool>& BackendManager::onBackendSetupCompleteEvent() {
    return Slot().onBackendSetupComplete;
}
engine::Event<LKeys>& BackendManager::onLoginStatusEvent() {
    return Slot().onLoginStatus;
}
engine::Event<const BackendAlert&>& BackendManager::onAlertEvent() {
    return Slot().onAlert;
}
engine::Event<bool>& BackendManager::onShowLoginScreenEvent() {
    return Slot().onShowLoginScreen;
}

void BackendManager::Awake() {
    if (!engine::SingleInstance<BackendManager>::Claim(*this)) return;
    _claimed = true;
    _playerStateSync.Attach(*app());
    // Answers are handed over on the frame loop, inside this App's frame.
    _serviceSubscription = app()->onServiceUpdate.Subscribe([this] {
        if (_client) _client->Service();
    });
    if (auto* client = Client()) client->SetTitleId(CurrentGameData().backendTitleID);
}

void BackendManager::OnEnable() {
    // Also reached while Awake is still claiming the instance (moving to the persistent scene
    // re-enables the node); a copy that lost the claim is destroyed and gets no OnEnable.
    if (IsDestroyed()) return;
    _loginSubscription =
        onLoginEvent().Subscribe([this](bool success, LoginType type, bool isNew, const LoginError& error) {
            OnLoginEvent(success, type, isNew, error);
        });
}

void BackendManager::OnDisable() {
    _loginSubscription.Reset();
}

void BackendManager::OnDestroy() {
    _serviceSubscription.Reset();
    _loginSubscription.Reset();
    _client.reset();
    _playerStateSync.Detach();
    if (_claimed) {
        if (app()) Game::globals(*app()).loggedInToCurrentSession = false;
        engine::SingleInstance<BackendManager>::Release(*this);
    }
}

void BackendManager::OnApplicationPause(bool paused) {
    if (_claimed && paused) achievements.SaveAchievementsData();
}

void BackendManager::OnApplicationQuit() {
    if (!_claimed) return;
    achievements.SaveAchievementsData();
    // The transport drops what it has not sent when it goes: give the last writes a moment.
    if (_client) _client->Flush(2000);
}

std::string BackendManager::CustomIdOf(const std::string& deviceId) {
    return deviceId.substr(0, kCustomIdLength);
}

void BackendManager::RenewSession(std::function<void(Result<backend::LoginResult>)> done) {
    auto deviceId = app()->device().deviceUniqueIdentifier();
    if (!deviceId || !_client) {
        done(Error{backend::kBackendNotAuthenticated, "the session ended and cannot be renewed"});
        return;
    }
    engine::Log::Info("backend: the session ticket was refused; logging in again");
    // Nothing is asked back: what this run holds is newer than the stored copy.
    _client->LoginWithCustomId(CustomIdOf(deviceId.value()), false,
                               backend::LoginInfoRequest{}, std::move(done));
}

backend::BackendClient* BackendManager::Client(std::string* whyNot) {
    auto& slot = app()->Slot<BackendSlot>();
    const GameData& data = CurrentGameData();
    if (slot.transport) {
        _client = std::make_unique<backend::BackendClient>(std::move(slot.transport), data.backendTitleID);
        _clientFromPortsFile = false;
        _client->SetSessionRenewal([this](auto done) { RenewSession(std::move(done)); });
        return _client.get();
    }
    if (_client && !_clientFromPortsFile) return _client.get();
    // The local daemon may have restarted on other ports: look again, and re-aim the client only
    // when the address moved, so that requests in flight are not dropped for nothing.
    auto address =
        ServiceAddressLookup::Resolve(data.serviceHost, data.httpPort, ServiceAddressLookup::kHttpPortName,
                                      ServiceAddressLookup::LocalDaemonPortsFile(app()->dataDir()));
    if (!address) {
        if (whyNot) *whyNot = address.error().message;
        return _client.get();
    }
    if (_client && address.value() == _address) return _client.get();
    http::HttpClientConfig config;
    config.host = address.value().host;
    config.port = address.value().port;
    _address = address.value();
    _clientFromPortsFile = data.httpPort == 0;
    _client = std::make_unique<backend::BackendClient>(
        std::make_unique<backend::HttpBackendTransport>(config), data.backendTitleID);
    _client->SetSessionRenewal([this](auto done) { RenewSession(std::move(done)); });
    return _client.get();
}

bool BackendManager::CanSend() const {
    return Game::isConnectedToInternet() && _loggedInToCurrentSession && _client;
}

std::size_t BackendManager::pendingRequests() const {
    return _client ? _client->pending() : 0;
}

// --- login

void BackendManager::Login(LoginType loginType) {
    if (!Game::isConnectedToInternet()) {
        onAlertEvent().Raise(
            BackendAlert{LKeys::NONET, LKeys::CHECKCONNECTION, LKeys::OK, 2, false, AlertFollowUp::QuitApp});
        return;
    }
    if (loginType == LoginType::Guest) LoginAsGuest();
}

void BackendManager::LoginAsGuest() {
    onLoginStatusEvent().Raise(LKeys::LOGGINGIN);
    const auto fail = [this](Error error) {
        // Delivered in a later frame, like any answer of the backend.
        InvokeDelayed("LoginFailed", 0, [this, error] {
            onLoginEvent().Raise(false, LoginType::None, false, error);
            OnBackendError(error);
            LogEvent(GameEvents::GameError, {"ShowLoadingScreenError", error.message});
        });
    };
    auto deviceId = app()->device().deviceUniqueIdentifier();
    if (!deviceId) {
        fail(Error{backend::kBackendServiceUnavailable, "no device identifier: " + deviceId.error().message});
        return;
    }
    std::string why;
    backend::BackendClient* client = Client(&why);
    if (!client) {
        engine::Log::Warning("backend: cannot reach the service: " + why);
        fail(Error{backend::kBackendServiceUnavailable, "the backend cannot be reached: " + why});
        return;
    }
    client->SetTitleId(CurrentGameData().backendTitleID);
    // The custom id is the device's secret: it goes into the request and nowhere else.
    std::string customId = CustomIdOf(deviceId.value());
    client->LoginWithCustomId(
        customId, true, backend::LoginInfoRequest::All(), [this](Result<backend::LoginResult> answer) {
            if (!answer) {
                const Error error = answer.error();
                onLoginEvent().Raise(false, LoginType::None, false, error);
                OnBackendError(error);
                LogEvent(GameEvents::GameError, {"ShowLoadingScreenError", error.message});
                return;
            }
            const backend::LoginResult& result = answer.value();
            PlayerProfile::SetBackendID(result.accountId);
            PlayerPreference::SetLoginType(LoginType::Guest);
            onLoginEvent().Raise(true, LoginType::Guest, result.newlyCreated, std::nullopt);
            if (result.newlyCreated) {
                UpdateUserTitleDisplayName(guestname.empty() ? PlayerPreference::playerName() : guestname);
                if (PlayerPreference::avatarIndex() != -1)
                    UpdateUserAvatarURL(std::to_string(PlayerPreference::avatarIndex()));
            }
            ProcessPlayerDataPayLoad(result.payload);
        });
}

void BackendManager::OnLoginEvent(bool success, LoginType type, bool isNew, const LoginError&) {
    SetLoggedInToCurrentSession(success);
    if (!success) return;
    LogEvent(GameEvents::Login, {"loginType", std::string(EnumName(type))});
    PlayerPreference::SetLoginType(type);
    PlayerPreference::SetIsLoggedIn(true);
    _isNewAccount = isNew;
    onLoginStatusEvent().Raise(LKeys::FETCHINGUSERDATA);
}

void BackendManager::OnBackendError(const Error& error) {
    if (PlayerPreference::isLoggedIn()) {
        // A returning player goes on with the local data.
        onBackendSetupCompleteEvent().Raise(false);
        return;
    }
    if (error.code == backend::kBackendServiceUnavailable)
        onAlertEvent().Raise(BackendAlert{LKeys::NETWORKERROR, LKeys::CONNECTFAILED, LKeys::OK, 2, true,
                                          AlertFollowUp::ShowLoginScreen});
    // Any other failure of a first-time player: the main menu's login listener takes over.
}

void BackendManager::OnAlertDismissed(AlertFollowUp followUp) {
    if (followUp == AlertFollowUp::ShowLoginScreen) {
        const bool connected = Game::isConnectedToInternet();
        onShowLoginScreenEvent().Raise(connected);
        if (connected) return;
    }
    app()->Quit();
}

std::string BackendManager::TitleDataForSkin(std::string_view plainKey, std::string_view skin2Key) const {
    const std::string key(GameSkinData::gameSkin().currentSkinIndex() != 0 ? skin2Key : plainKey);
    auto it = completeTitleData.find(key);
    return it == completeTitleData.end() ? std::string() : it->second;
}

void BackendManager::ProcessPlayerDataPayLoad(const backend::LoginPayload& payload) {
    const bool secondSkin = GameSkinData::gameSkin().currentSkinIndex() != 0;
    // 1. Coins.
    if (payload.currencyBalances) {
        auto it = payload.currencyBalances->find(std::string(Game::CURRENCY_COINS));
        const int64_t balance = it == payload.currencyBalances->end() ? 0 : it->second;
        PlayerProfile::InitCurrency(
            static_cast<int>(std::clamp<int64_t>(balance, 0, std::numeric_limits<int>::max())));
    }
    // 2. The login snapshot.
    completeUserData = payload.playerData.value_or(std::map<std::string, backend::PlayerDataValue>{});
    userAccountInfo = payload.accountInfo;
    completeTitleData = payload.titleData.value_or(std::map<std::string, std::string>{});
    // 3. Achievements.
    if (auto it = completeUserData.find(std::string(Game::PTD_ACHIEVEMENTS));
        it != completeUserData.end() && !it->second.value.empty())
        achievements.LoadAchievementsData(it->second.value);
    else
        achievements.CreateNewAchievementsData();
    // 4, 5. Daily reward state. A stored time that does not parse leaves the previous value.
    if (auto it = completeUserData.find(std::string(Game::PTD_LASTREWARDTIME));
        it != completeUserData.end()) {
        if (auto parsed = BackendDateTime::Parse(it->second.value))
            _lastRewardTime = parsed.value();
        else
            engine::Log::Warning("backend: stored lastRewardTime ignored: " + parsed.error().message);
    }
    {
        auto it = completeUserData.find(std::string(Game::PTD_LASTREWARD));
        _lastReward = it == completeUserData.end() ? 0 : ParseInt(it->second.value).value_or(0);
    }
    // 6. The avatar chosen on another device, for a player who has none here.
    if (PlayerPreference::avatarIndex() == -1) {
        PlayerProfile::SetGuestAvatarIndex(ParseInt(GetLocalUserAvatarURL()).value_or(-1));
        if (PlayerPreference::loginType() == LoginType::Guest)
            UpdateUserAvatarURL(std::to_string(PlayerPreference::avatarIndex()));
    }
    // 7. Experience.
    if (auto it = completeUserData.find(std::string(Game::PTD_PLAYER_XP)); it != completeUserData.end())
        PlayerProfile::SetPlayerXP(ParseInt(it->second.value).value_or(0));
    else
        UpdateUserData(std::string(Game::PTD_PLAYER_XP), "0", true);
    // 8. Published version.
    {
        const std::string key(secondSkin ? Game::TD_ROOM_GAME_VERSION_SKIN2 : Game::TD_ROOM_GAME_VERSION);
        if (auto it = completeTitleData.find(key); it != completeTitleData.end())
            Game::globals().remoteGameVersion = FieldInt(ParseObject(it->second), "roomVerAndroid");
    }
    // 9. Cross-promotion, kept raw.
    _crossPromotionDataJSON =
        TitleDataForSkin(Game::TD_CROSS_PROMOTION_DATA, Game::TD_CROSS_PROMOTION_DATA_SKIN2);
    // 10. Ads.
    if (const std::string ads = TitleDataForSkin(Game::TD_AD_CONFIG, Game::TD_AD_CONFIG_SKIN2);
        !ads.empty()) {
        const json config = ParseObject(ads);
        auto& globals = Game::globals();
        globals.bannerAdPriority = FieldInt(config, "bannerpriority");
        globals.showBanner = FieldBool(config, "showbanner");
        globals.showInterstial = FieldBool(config, "showinterstitial");
    }
    // 11. Game configuration.
    if (auto it = completeTitleData.find(std::string(Game::TD_GAME_CONFIG));
        it != completeTitleData.end() && !it->second.empty())
        ProcessGameConfig(it->second);
    // 12. Share text. A value without a message keeps the text we had.
    if (const std::string share = TitleDataForSkin(Game::TD_APP_SHARE_URLS, Game::TD_APP_SHARE_URLS_SKIN2);
        !share.empty()) {
        const json config = ParseObject(share);
        if (config.is_object() && config.contains("message") && config["message"].is_string()) {
            _shareUrlAvailablePlatformsMessage = config["message"].get<std::string>();
            PlayerPreference::SetShareUrlAvailablePlatformsMessage(_shareUrlAvailablePlatformsMessage);
        }
    }
    // 13. Redirect configuration, kept raw.
    {
        auto it = completeTitleData.find(std::string(Game::TD_GAME_REDIRECT_CONFIG));
        _gameRedirectConfig = it == completeTitleData.end() ? std::string() : it->second;
    }
    // 14. Voice chat switch.
    if (auto it = completeTitleData.find("voicechat"); it != completeTitleData.end() && !it->second.empty())
        useVoiceChat = FieldBool(ParseObject(it->second), "flag");
    // 15.
    onBackendSetupCompleteEvent().Raise(true);
}

void BackendManager::ProcessGameConfig(const std::string& gameConfigJSON) {
    auto remote = GameConfig::FromJson(gameConfigJSON);
    // Only a configuration that reads well is ever stored: a damaged stored text would otherwise
    // shut out every later one, and the cache stays as it was.
    if (!remote) {
        engine::Log::Warning("backend: title game configuration ignored: " + remote.error().message);
        return;
    }
    const std::string stored = PlayerPreference::gameConfig();
    auto local = stored.empty() ? remote : GameConfig::FromJson(stored);
    if (stored.empty() || !local || local.value().configVersion < remote.value().configVersion) {
        PlayerPreference::SetGameConfig(gameConfigJSON);
        local = remote;
    }
    Game::CacheGameConfig(local.value());
}

void BackendManager::FetchTitleNews(GetTitleNews callback) {
    // Like every request of a player who is not logged in: dropped, with no answer.
    if (!_loggedInToCurrentSession) return;
    std::string why;
    backend::BackendClient* client = Client(&why);
    if (!client) {
        InvokeDelayed("TitleNewsFailed", 0, [callback] {
            if (callback) callback(false, "", "");
        });
        return;
    }
    client->GetTitleNews(1, [callback](Result<std::vector<backend::NewsItem>> answer) {
        if (!callback) return;
        if (answer && !answer.value().empty())
            callback(true, answer.value().front().title, answer.value().front().body);
        else
            callback(false, "", "");
    });
}

void BackendManager::SubmitReport(const std::string& subject, const std::string& body,
                                  std::function<void(bool success)> callback) {
    if (!CanSend()) return;
    _client->SubmitReport(subject, body, [this, callback = std::move(callback)](Result<int64_t> answer) {
        if (!answer) LogEvent(GameEvents::GameError, {"SubmitReportError", answer.error().message});
        if (callback) callback(answer.ok());
    });
}

std::string BackendManager::shareUrlAvailablePlatformsMessage() const {
    return _shareUrlAvailablePlatformsMessage.empty() ? PlayerPreference::shareUrlAvailablePlatformsMessage()
                                                      : _shareUrlAvailablePlatformsMessage;
}

// --- player data, statistics, leaderboards

void BackendManager::UpdateUserData(const std::string& key, const std::string& value,
                                    bool isPrivateUserData) {
    if (!CanSend()) return;  // no offline queue: the value goes up when it is written again
    varn::UpdateUserData::Start(
        *_client, [] { return Game::isConnectedToInternet(); }, key, value, isPrivateUserData);
}

void BackendManager::GetLocalPlayerTitleData(const std::string& key, const DataCallback& callback) const {
    if (!callback) return;
    auto it = completeUserData.find(key);
    if (it != completeUserData.end())
        callback(true, it->second.value);
    else
        callback(false, "");
}

std::optional<backend::PlayerDataValue> BackendManager::GetLocalPlayerTitleDataValue(
    const std::string& key) const {
    auto it = completeUserData.find(key);
    if (it == completeUserData.end()) return std::nullopt;
    return it->second;
}

void BackendManager::GetPlayerTitleData(const std::string& backendId, const std::string& key,
                                        DataCallback callback) {
    if (!CanSend()) return;
    _client->GetPlayerData(backendId, {key}, [this, key, callback](Result<backend::PlayerDataResult> answer) {
        if (!answer) {
            if (callback) callback(false, "");
            LogEvent(GameEvents::GameError, {"GetPlayerTitleDataError", answer.error().message});
            return;
        }
        auto it = answer.value().data.find(key);
        if (!callback) return;
        if (it != answer.value().data.end())
            callback(true, it->second.value);
        else
            callback(false, "");
    });
}

void BackendManager::GetPlayerTitleData(const std::string& backendId, const backend::FriendInfo& friendRecord,
                                        const std::string& key, FriendDataCallback callback) {
    GetPlayerTitleData(backendId, key, [friendRecord, callback](bool found, const std::string& value) {
        if (!callback) return;
        if (found)
            callback(true, value, friendRecord);
        else
            callback(false, "", std::nullopt);
    });
}

void BackendManager::GetPlayerAccountInfo(const std::string& backendId, AccountInfoCallback callback) {
    if (!CanSend()) return;
    _client->GetAccountInfo(backendId, [this, callback](Result<backend::AccountInfo> answer) {
        if (answer) {
            if (callback) callback(true, answer.value());
            return;
        }
        if (callback) callback(false, std::nullopt);
        LogEvent(GameEvents::GameError, {"GetPlayerAccountInfoError", answer.error().message});
    });
}

void BackendManager::SubmitStatistic(const std::string& statisticName, int statisticValue) {
    if (!CanSend()) return;
    // Each call sends its own name and value, however quickly calls follow each other.
    _client->UpdateStatistics(
        {{statisticName, statisticValue}},
        [this, statisticName, statisticValue](Result<std::vector<backend::StatisticValue>> answer) {
            if (answer) return;
            LogEvent(GameEvents::GameError,
                     {"SubmitStatsError " + answer.error().message,
                      "key " + statisticName + " value " + std::to_string(statisticValue)});
        });
}

void BackendManager::GetVoiceToken(const std::string& action, const std::string& channel,
                                   std::function<void(Result<std::string>)> callback) {
    if (!CanSend()) {
        if (callback) callback(Error{1, "not logged in to the backend"});
        return;
    }
    _client->GetVoiceToken(action, channel, std::move(callback));
}

void BackendManager::GetPlayerStatistic(const std::string& statisticName, StatisticCallback callback) {
    if (!CanSend()) return;
    _client->GetStatistics(
        {statisticName}, [callback, statisticName](Result<std::vector<backend::StatisticValue>> answer) {
            if (!callback) return;
            if (answer) {
                for (const auto& value : answer.value())
                    if (value.name == statisticName)
                        return callback(true, static_cast<int>(std::clamp<int64_t>(
                                                  value.value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max())));
            }
            callback(false, -1);
        });
}

namespace {

// One answer handler for the three leaderboard queries; failures are reported under their own name.
std::function<void(Result<backend::LeaderboardResult>)> LeaderboardDone(
    BackendManager& manager, BackendManager::GetLeaderboard callback, const char* errorKey) {
    return [&manager, callback = std::move(callback), errorKey](Result<backend::LeaderboardResult> answer) {
        if (answer) {
            if (callback) callback(true, answer.value().entries);
            return;
        }
        if (callback) callback(false, {});
        manager.LogEvent(GameEvents::GameError, {errorKey, answer.error().message});
    };
}

}  // namespace

void BackendManager::GetTopPlayersLeaderboard(const std::string& leaderboardName, int maxResultsCount,
                                              GetLeaderboard callback) {
    if (!CanSend()) return;
    _client->GetLeaderboard(leaderboardName, 0, maxResultsCount,
                            LeaderboardDone(*this, std::move(callback), "GetTopPlayersLeaderboardError"));
}

void BackendManager::GetTopPlayersLeaderboardPage(const std::string& leaderboardName, int maxResultsCount,
                                                  GetLeaderboardPage callback) {
    if (!CanSend()) return;
    _client->GetLeaderboard(
        leaderboardName, 0, maxResultsCount,
        [this, callback = std::move(callback)](Result<backend::LeaderboardResult> answer) {
            if (answer) {
                if (callback) callback(true, answer.value());
                return;
            }
            if (callback) callback(false, {});
            LogEvent(GameEvents::GameError, {"GetTopPlayersLeaderboardError", answer.error().message});
        });
}

void BackendManager::GetLeaderboardAroundCurrentUser(const std::string& leaderboardName, int maxResultsCount,
                                                     GetLeaderboard callback) {
    if (!CanSend()) return;
    _client->GetLeaderboardAroundPlayer(
        leaderboardName, maxResultsCount,
        LeaderboardDone(*this, std::move(callback), "GetLeaderboardAroundCurrentUserError"));
}

void BackendManager::GetFriendsLeaderboardAroundCurrentUser(const std::string& leaderboardName,
                                                            int maxResultsCount, GetLeaderboard callback) {
    if (!CanSend()) return;
    _client->GetFriendLeaderboardAroundPlayer(
        leaderboardName, maxResultsCount,
        LeaderboardDone(*this, std::move(callback), "GetFriendsLeaderboardAroundCurrentUserError"));
}

void BackendManager::ClaimDailyRewardPrice(int availableReward) {
    _lastReward = availableReward;
    UpdateUserData(std::string(Game::PTD_LASTREWARD), std::to_string(availableReward), true);
}

void BackendManager::ClaimDailyRewardPrice(int availableReward, ClaimDone done) {
    if (!CanSend()) {
        const bool loggedIn = _loggedInToCurrentSession && _client;
        InvokeDelayed("DailyRewardClaimDropped", 0, [done, loggedIn] {
            if (done) done(Error{loggedIn ? 1123 : 1003, loggedIn ? "offline" : "not logged in this run"});
        });
        return;
    }
    _client->ClaimDailyReward(availableReward, [this, done](Result<backend::DailyRewardClaim> answer) {
        if (!answer) {
            engine::Log::Warning("backend: daily reward claim refused: " + answer.error().message);
            if (done) done(answer.error());
            return;
        }
        _lastReward = answer.value().day;
        if (auto parsed = BackendDateTime::Parse(answer.value().lastRewardTime)) _lastRewardTime = parsed.value();
        if (done) done(std::nullopt);
    });
}

void BackendManager::GetAdPlacements(std::function<void(Result<nlohmann::json>)> done) {
    if (!CanSend()) return;
    _client->GetAdPlacements(std::move(done));
}

void BackendManager::RecordAdImpression(const std::string& placement, const std::string& creative,
                                        const std::string& result) {
    if (!CanSend()) return;
    _client->RecordAdImpression(placement, creative, result, [](Result<backend::Done> answer) {
        if (!answer) engine::Log::Warning("backend: advert impression not recorded: " + answer.error().message);
    });
}

void BackendManager::GetServerTime(std::function<void(Result<backend::ServerTime>)> done) {
    std::string why;
    backend::BackendClient* client = Client(&why);
    if (!client) {
        InvokeDelayed("ServerTimeFailed", 0, [done, why] {
            if (done) done(Error{1123, why});
        });
        return;
    }
    client->GetServerTime(std::move(done));
}

void BackendManager::RecordLastClaimedTime(const std::string& lastClaimedStr) {
    auto parsed = BackendDateTime::Parse(lastClaimedStr);
    if (!parsed) {
        // Writing it would store a time that no later login could read back.
        engine::Log::Error("backend: claim time not recorded: " + parsed.error().message);
        return;
    }
    _lastRewardTime = parsed.value();
    UpdateUserData(std::string(Game::PTD_LASTREWARDTIME), lastClaimedStr, true);
}

// --- friends, profile, coins, analytics

void BackendManager::UpdateUserTitleDisplayName(const std::string& name) {
    if (!CanSend()) return;
    _client->UpdateDisplayName(name, [this, name](Result<std::string> answer) {
        if (answer)
            PlayerProfile::SetPlayerName(name);
        else
            LogEvent(GameEvents::GameError, {"UpdateUserTitleDisplayNameError", answer.error().message});
    });
}

void BackendManager::UpdateUserAvatarURL(const std::string& url) {
    if (!CanSend()) return;
    _client->UpdateAvatarUrl(url, [this](Result<std::string> answer) {
        if (!answer) LogEvent(GameEvents::GameError, {"UpdateUserAvatarURLError", answer.error().message});
    });
}

std::string BackendManager::GetLocalUserAvatarURL() const {
    return userAccountInfo ? userAccountInfo->avatarUrl : "";
}

std::optional<std::string> BackendManager::AvatarImage(int avatarIndex) {
    return PlayerProfile::AvatarImage(avatarIndex);
}

void BackendManager::SetLoggedInToCurrentSession(bool value) {
    _loggedInToCurrentSession = value;
    if (_claimed && app()) Game::globals(*app()).loggedInToCurrentSession = value;
}

std::optional<int> BackendManager::ParseInt(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void BackendManager::GetLocalPlayerProfileImage(ImageCallback callback) {
    if (PlayerPreference::loginType() != LoginType::Guest) return;
    if (PlayerPreference::avatarIndex() < 0 && _loggedInToCurrentSession) {
        const int index = ParseInt(GetLocalUserAvatarURL()).value_or(-1);
        if (index >= 0) {
            PlayerProfile::SetGuestAvatarIndex(index);
            if (callback) callback(AvatarImage(index));
        } else if (callback) {
            callback(std::nullopt);
        }
        return;
    }
    if (callback) callback(AvatarImage(PlayerPreference::avatarIndex()));
}

void BackendManager::GetProfileImage(const std::string& backendId, const std::string& avatarUrl,
                                     ImageCallback callback) {
    const int index = ParseInt(avatarUrl).value_or(-1);
    if (index >= 0) {
        if (callback) callback(AvatarImage(index));
        return;
    }
    GetPlayerAccountInfo(backendId,
                         [callback](bool success, const std::optional<backend::AccountInfo>& info) {
                             if (!callback) return;
                             const int found = success && info ? ParseInt(info->avatarUrl).value_or(-1) : -1;
                             callback(found >= 0 ? AvatarImage(found) : std::nullopt);
                         });
}

std::string BackendManager::sessionTicket() const {
    return _loggedInToCurrentSession && _client ? _client->sessionTicket() : std::string();
}

void BackendManager::GetFriendsList(GetFriends callback) {
    if (!CanSend()) return;
    _client->GetFriendsList([this, callback](Result<std::vector<backend::FriendInfo>> answer) {
        if (answer) {
            if (callback) callback(true, answer.value());
            return;
        }
        if (callback) callback(false, {});
        LogEvent(GameEvents::GameError, {"GetFriendsListError", answer.error().message});
    });
}

void BackendManager::AddFriend(const std::string& friendBackendID) {
    if (!CanSend()) return;
    _client->AddFriend(friendBackendID, [this](Result<backend::FriendInfo> answer) {
        if (!answer) {
            LogEvent(GameEvents::GameError, {"AddFriendError", answer.error().message});
            return;
        }
        for (auto id : {AchievementID::add1friend, AchievementID::add10friends, AchievementID::add25friends})
            achievements.IncrementAchievement(id, 1);
    });
}

void BackendManager::RemoveFriend(const std::string& friendBackendID) {
    if (!CanSend()) return;
    _client->RemoveFriend(friendBackendID, [this, friendBackendID](Result<bool> answer) {
        if (!answer) {
            LogEvent(GameEvents::GameError, {"RemoveFriendError", answer.error().message});
            return;
        }
        std::erase(FriendsBackendIDs, friendBackendID);
    });
}

void BackendManager::AddVirtualCurrency(int amount) {
    if (!CanSend()) return;
    _client->AddVirtualCurrency(std::string(Game::CURRENCY_COINS), amount,
                                [](Result<backend::CurrencyResult>) {});
}

void BackendManager::SubtractVirtualCurrency(int amount) {
    if (!CanSend()) return;
    _client->SubtractVirtualCurrency(std::string(Game::CURRENCY_COINS), amount,
                                     [](Result<backend::CurrencyResult>) {});
}

void BackendManager::LogEvent(GameEvents, const EventBody&) {
    // Analytics are neither sent nor stored; callers still build the bodies.
}

}  // namespace varn
