// The records the game reads from the backend's answers, and their decoding from JSON. Decoding
// is strict about types (a wrong type is an error, not a default) and lenient about extra
// fields, so a newer service can add fields without breaking older clients.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace varn::backend {

// Error codes the client itself produces or acts on (the service defines the full list).
constexpr int kBackendInvalidRequest = 1000;
constexpr int kBackendNotAuthenticated = 1003;
constexpr int kBackendServiceUnavailable = 1123;

enum class DataPermission { Private, Public };

struct LoginInfoRequest {
    bool currencyBalances = false;
    bool playerData = false;
    bool profile = false;
    bool statistics = false;
    bool titleData = false;
    bool accountInfo = false;
    static LoginInfoRequest All() { return {true, true, true, true, true, true}; }
};

struct PlayerDataValue {
    std::string value;
    DataPermission permission = DataPermission::Private;
    std::string lastUpdated;  // date-time text
};

struct AccountInfo {
    std::string accountId;
    std::string displayName;
    std::string avatarUrl;
    std::string created;
};

struct PlayerProfileInfo {
    std::string accountId;
    std::string displayName;
    std::string avatarUrl;
};

struct StatisticValue {
    std::string name;
    int64_t value = 0;
    int64_t version = 0;
};

struct StatisticUpdate {
    std::string name;
    int64_t value = 0;
};

struct LoginPayload {
    std::optional<std::map<std::string, int64_t>> currencyBalances;
    std::optional<std::map<std::string, PlayerDataValue>> playerData;
    std::optional<PlayerProfileInfo> profile;
    std::optional<std::vector<StatisticValue>> statistics;
    std::optional<std::map<std::string, std::string>> titleData;
    std::optional<AccountInfo> accountInfo;
};

struct LoginResult {
    std::string accountId;
    bool newlyCreated = false;
    LoginPayload payload;
};

struct PlayerDataResult {
    std::string accountId;
    std::map<std::string, PlayerDataValue> data;
};

struct LeaderboardEntry {
    int64_t position = 0;
    int64_t value = 0;
    std::string accountId;
    std::string displayName;
    std::string avatarUrl;
};

struct LeaderboardResult {
    std::string statistic;
    int64_t version = 0;
    std::vector<LeaderboardEntry> entries;
    std::string nextReset;  // empty for a statistic that never resets
};

struct FriendInfo {
    std::string accountId;
    std::string displayName;
    std::string avatarUrl;
};

struct NewsItem {
    int64_t newsId = 0;
    std::string title;
    std::string body;
    std::string timestamp;
};

struct CurrencyResult {
    std::string currency;
    int64_t balance = 0;
    int64_t changedBy = 0;
    bool clamped = false;
};

struct ServerTime {
    std::string currentDateTime;
    int64_t unixTimeMs = 0;
};

// A daily reward claim the backend accepted and recorded on its own clock.
struct DailyRewardClaim {
    int day = 0;
    std::string lastRewardTime;
    std::string nextDue;
};

struct Done {};

// Decoders of the service's answers (the "error" form is handled before these run).
Result<LoginResult> DecodeLoginResult(const nlohmann::json& body, std::string* ticket);
Result<PlayerDataResult> DecodePlayerData(const nlohmann::json& body);
Result<AccountInfo> DecodeAccountInfo(const nlohmann::json& body);
Result<std::map<std::string, std::string>> DecodeTitleData(const nlohmann::json& body);
Result<std::vector<NewsItem>> DecodeTitleNews(const nlohmann::json& body);
Result<std::vector<StatisticValue>> DecodeStatistics(const nlohmann::json& body);
Result<LeaderboardResult> DecodeLeaderboard(const nlohmann::json& body);
Result<std::vector<FriendInfo>> DecodeFriends(const nlohmann::json& body);
Result<FriendInfo> DecodeAddedFriend(const nlohmann::json& body);
Result<bool> DecodeRemoved(const nlohmann::json& body);
Result<std::string> DecodeDisplayName(const nlohmann::json& body);
Result<std::string> DecodeAvatarUrl(const nlohmann::json& body);
Result<CurrencyResult> DecodeCurrency(const nlohmann::json& body);
Result<ServerTime> DecodeServerTime(const nlohmann::json& body);
Result<DailyRewardClaim> DecodeDailyRewardClaim(const nlohmann::json& body);
// The token of a "voice/token" answer.
Result<std::string> DecodeVoiceToken(const nlohmann::json& body);
Result<Done> DecodeDone(const nlohmann::json& body);

}  // namespace varn::backend
