/*
 * Turns the JSON bodies of the backend's answers into the game's records. Each public decoder
 * hands a lambda to Decode(), which checks that the body is an object, runs the lambda and
 * converts a JSON exception into an error with code 1000. Inside, at() marks a required field,
 * since a missing one throws, while Str(), Int() and Flag() give a default when the key is absent.
 * The functions share no state, so they may be called in any order and on any thread.
 */
#include "sdk/backend/BackendTypes.h"

namespace varn::backend {

using json = nlohmann::json;

namespace {

// Runs a decoder; a type mismatch in the answer becomes an error instead of an exception.
template <typename T, typename F>
Result<T> Decode(const json& body, F&& fn) {
    // Only JSON exceptions are caught; at() on a missing key and get() on a wrong type both throw
    // one. Anything else, such as std::bad_alloc, passes on to the caller.
    try {
        // Needed because the decoders alone would miss some wrong shapes: DecodeDone() reads no
        // field at all and would accept an array.
        if (!body.is_object())
            return Error{kBackendInvalidRequest, "the backend's answer is not a JSON object"};
        return fn(body);
    } catch (const json::exception& e) {
        return Error{kBackendInvalidRequest, std::string("the backend's answer is malformed: ") + e.what()};
    }
}

// Gives empty text for a missing key, but a key that is present must hold a string: a null there
// throws and fails the whole answer.
std::string Str(const json& o, const char* key) {
    return o.contains(key) ? o.at(key).get<std::string>() : std::string();
}
// Compared, not converted: g++ 12 flags the library's bool conversion as a possible null use.
bool Flag(const json& o, const char* key) {
    // Unlike in Str() and Int(), a wrong type does not fail here: the number 1 reads as false,
    // just as a missing key does. A decoder that must tell these apart checks the type itself, as
    // DecodeRemoved() does.
    auto it = o.find(key);
    return it != o.end() && it->is_boolean() && *it == json(true);
}
int64_t Int(const json& o, const char* key) {
    // A missing key gives 0, which the caller cannot tell from a real 0. A fraction is cut, not
    // refused: 2.7 becomes 2.
    return o.contains(key) ? o.at(key).get<int64_t>() : 0;
}

PlayerDataValue DataValue(const json& v) {
    // Any permission text other than "public" reads as private, and so does a missing one.
    return {v.at("value").get<std::string>(),
            Str(v, "permission") == "public" ? DataPermission::Public : DataPermission::Private,
            Str(v, "lastUpdated")};
}

std::map<std::string, PlayerDataValue> DataMap(const json& o) {
    std::map<std::string, PlayerDataValue> out;
    // One entry without a string "value" throws out of the loop, so the caller gets an error and
    // no partial map. A null `o` has no items and gives an empty map.
    for (const auto& [k, v] : o.items()) out[k] = DataValue(v);
    return out;
}

AccountInfo Info(const json& o) {
    // Only the id is required; the other texts stay empty when the service leaves them out.
    return {o.at("accountId").get<std::string>(), Str(o, "displayName"), Str(o, "avatarUrl"),
            Str(o, "created")};
}

FriendInfo Friend(const json& o) {
    return {o.at("accountId").get<std::string>(), Str(o, "displayName"), Str(o, "avatarUrl")};
}

std::vector<StatisticValue> Stats(const json& list) {
    std::vector<StatisticValue> out;
    for (const auto& s : list)
        out.push_back({s.at("name").get<std::string>(), s.at("value").get<int64_t>(), Int(s, "version")});
    return out;
}

}  // namespace

Result<LoginResult> DecodeLoginResult(const json& body, std::string* ticket) {
    return Decode<LoginResult>(body, [&](const json& b) -> Result<LoginResult> {
        LoginResult r;
        r.accountId = b.at("accountId").get<std::string>();
        r.newlyCreated = Flag(b, "newlyCreated");
        // Written before the payload is decoded, so `ticket` can be filled even when the call ends
        // in an error; the result decides whether it counts. With a null `ticket` the field is not
        // read, and its absence is no error.
        if (ticket) *ticket = b.at("sessionTicket").get<std::string>();
        // Without a payload every section below stays unset. A section that is present but empty
        // is set to an empty container, so the caller can tell "not sent" from "nothing there".
        const json p = b.value("payload", json::object());
        if (p.contains("currencyBalances")) {
            r.payload.currencyBalances = p.at("currencyBalances").get<std::map<std::string, int64_t>>();
        }
        if (p.contains("playerData")) r.payload.playerData = DataMap(p.at("playerData"));
        if (p.contains("profile")) {
            const auto& o = p.at("profile");
            // The profile's id is optional here, while Info() fails without one.
            r.payload.profile =
                PlayerProfileInfo{Str(o, "accountId"), Str(o, "displayName"), Str(o, "avatarUrl")};
        }
        if (p.contains("statistics")) r.payload.statistics = Stats(p.at("statistics"));
        if (p.contains("titleData"))
            r.payload.titleData = p.at("titleData").get<std::map<std::string, std::string>>();
        if (p.contains("accountInfo")) r.payload.accountInfo = Info(p.at("accountInfo"));
        return r;
    });
}

Result<PlayerDataResult> DecodePlayerData(const json& body) {
    return Decode<PlayerDataResult>(body, [](const json& b) -> Result<PlayerDataResult> {
        return PlayerDataResult{Str(b, "accountId"), DataMap(b.at("data"))};
    });
}

Result<AccountInfo> DecodeAccountInfo(const json& body) {
    return Decode<AccountInfo>(
        body, [](const json& b) -> Result<AccountInfo> { return Info(b.at("accountInfo")); });
}

Result<std::map<std::string, std::string>> DecodeTitleData(const json& body) {
    return Decode<std::map<std::string, std::string>>(
        body, [](const json& b) -> Result<std::map<std::string, std::string>> {
            return b.at("data").get<std::map<std::string, std::string>>();
        });
}

Result<std::vector<NewsItem>> DecodeTitleNews(const json& body) {
    return Decode<std::vector<NewsItem>>(body, [](const json& b) -> Result<std::vector<NewsItem>> {
        std::vector<NewsItem> out;
        for (const auto& n : b.at("news")) {
            out.push_back({Int(n, "newsId"), n.at("title").get<std::string>(),
                           n.at("body").get<std::string>(), Str(n, "timestamp")});
        }
        return out;
    });
}

Result<std::vector<StatisticValue>> DecodeStatistics(const json& body) {
    return Decode<std::vector<StatisticValue>>(
        body, [](const json& b) -> Result<std::vector<StatisticValue>> { return Stats(b.at("statistics")); });
}

Result<LeaderboardResult> DecodeLeaderboard(const json& body) {
    return Decode<LeaderboardResult>(body, [](const json& b) -> Result<LeaderboardResult> {
        LeaderboardResult r;
        r.statistic = Str(b, "statistic");
        r.version = Int(b, "version");
        r.nextReset = Str(b, "nextReset");
        for (const auto& e : b.at("entries")) {
            // Position, value and account id are required of each entry, and one bad entry fails
            // the whole board; the name and avatar may be missing.
            r.entries.push_back({e.at("position").get<int64_t>(), e.at("value").get<int64_t>(),
                                 e.at("accountId").get<std::string>(), Str(e, "displayName"),
                                 Str(e, "avatarUrl")});
        }
        return r;
    });
}

Result<std::vector<FriendInfo>> DecodeFriends(const json& body) {
    return Decode<std::vector<FriendInfo>>(body, [](const json& b) -> Result<std::vector<FriendInfo>> {
        std::vector<FriendInfo> out;
        for (const auto& f : b.at("friends")) out.push_back(Friend(f));
        return out;
    });
}

Result<FriendInfo> DecodeAddedFriend(const json& body) {
    return Decode<FriendInfo>(body,
                              [](const json& b) -> Result<FriendInfo> { return Friend(b.at("friend")); });
}

Result<bool> DecodeRemoved(const json& body) {
    return Decode<bool>(body, [](const json& b) -> Result<bool> {
        // Checked first because Flag() would turn a wrong type into false, which the caller would
        // read as "not removed".
        if (!b.at("removed").is_boolean()) return Error{kBackendInvalidRequest, "removed is not a flag"};
        return Flag(b, "removed");
    });
}

Result<std::string> DecodeDisplayName(const json& body) {
    return Decode<std::string>(
        body, [](const json& b) -> Result<std::string> { return b.at("displayName").get<std::string>(); });
}

Result<std::string> DecodeAvatarUrl(const json& body) {
    return Decode<std::string>(
        body, [](const json& b) -> Result<std::string> { return b.at("avatarUrl").get<std::string>(); });
}

Result<CurrencyResult> DecodeCurrency(const json& body) {
    return Decode<CurrencyResult>(body, [](const json& b) -> Result<CurrencyResult> {
        return CurrencyResult{b.at("currency").get<std::string>(), b.at("balance").get<int64_t>(),
                              Int(b, "changedBy"), Flag(b, "clamped")};
    });
}

Result<ServerTime> DecodeServerTime(const json& body) {
    return Decode<ServerTime>(body, [](const json& b) -> Result<ServerTime> {
        return ServerTime{b.at("currentDateTime").get<std::string>(), Int(b, "unixTimeMs")};
    });
}

Result<DailyRewardClaim> DecodeDailyRewardClaim(const json& body) {
    return Decode<DailyRewardClaim>(body, [](const json& b) -> Result<DailyRewardClaim> {
        // A missing day gives 0, while a missing time fails the decoding.
        return DailyRewardClaim{static_cast<int>(Int(b, "day")), b.at("lastRewardTime").get<std::string>(),
                                b.at("nextDue").get<std::string>()};
    });
}

Result<std::string> DecodeVoiceToken(const json& body) {
    return Decode<std::string>(
        body, [](const json& b) -> Result<std::string> { return b.at("token").get<std::string>(); });
}

Result<Done> DecodeDone(const json& body) {
    // Any JSON object counts as success, whatever it holds.
    return Decode<Done>(body, [](const json&) -> Result<Done> { return Done{}; });
}

}  // namespace varn::backend
