/*
 * Runs the game backend's operations. A table maps an operation name to its handler; Start applies
 * rate limits, checks the ticket and calls the handler under _mutex, and Finish then waits,
 * without the lock, until a write is durable. StartText adds size and nesting checks for raw text.
 * With _config.shared set, sessions, limits and leaderboards live in Redis and several daemons can
 * serve one title; otherwise they live in this process, backed by the store. Create loads the
 * account directory and the boards before it hands the service out, and the handlers depend on
 * them.
 */
#include "services/backend/BackendService.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <set>

#include "base/Utf8.h"
#include "services/ads/AdsCore.h"
#include "services/backend/BackendErrors.h"
#include "services/backend/DailyRewardClaims.h"
#include "services/backend/DateTimeText.h"
#include "services/backend/SecretText.h"
#include "services/tokens/AccessTokens.h"

namespace varn::backend {

using json = nlohmann::json;

namespace {

// IsKeyName accepts ASCII characters alone, so bytes and characters are the same count here. The
// message in OptKeyList and the one in UpdatePlayerData spell out 64 in their text and have to
// change with this value.
constexpr std::size_t kMaxKeyBytes = 64;
constexpr std::size_t kMaxValueBytes = 16 * 1024;
constexpr std::size_t kMaxKeysPerUpdate = 10;
constexpr std::size_t kMaxKeysPerAccount = 64;
constexpr std::size_t kMaxKeysPerRead = 64;
constexpr std::size_t kMaxCustomIdBytes = 100;
// Counted in code points by IsCleanText. The request field is first limited to four times this
// number in bytes, because a UTF-8 code point takes at most four. The message in UpdateDisplayName
// spells out 25.
constexpr std::size_t kMaxDisplayNameChars = 25;
constexpr std::size_t kMaxReportSubjectChars = 100;
constexpr std::size_t kMaxReportBodyChars = 2000;
constexpr std::size_t kMaxAvatarUrlBytes = 256;
constexpr std::size_t kMaxStatisticsPerUpdate = 10;
constexpr int64_t kMaxResults = 100;
constexpr std::size_t kMaxFriends = 200;
constexpr int64_t kMaxCurrencyAmount = 1'000'000;
// The upper bound for a balance, both for the starting balances that Create checks and for the
// changes that ChangeCurrency hands to the store.
constexpr int64_t kMaxBalance = INT32_MAX;
constexpr int64_t kMaxNewsCount = 10;
constexpr int64_t kDayMs = 86'400'000;

Error Bad(BackendError e, std::string message) {
    return Error{Code(e), std::move(message)};
}

// C++ division rounds toward zero, which would put times before 1970 into the wrong period. This
// rounds down instead: for -1 and 7 the quotient is 0, the remainder is not 0 and the signs
// differ, so the result is -1. The divisor must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The ranges are compared directly, so the result does not depend on the locale, and bytes from
// 0x80 up, which belong to non-ASCII characters, are refused.
bool IsKeyName(std::string_view key) {
    if (key.empty() || key.size() > kMaxKeyBytes) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '.' || c == '-';
    });
}

// Lower-case digits are refused. Login turns the ids it draws into upper case, so they pass this
// test.
bool IsAccountIdForm(std::string_view id) {
    return id.size() == 16 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

// Valid UTF-8 without control characters (nor format characters when `noFormat`); counts code
// points into `chars`.
bool IsCleanText(std::string_view text, std::size_t* chars, bool noFormat = false) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Ill-formed bytes (overlong forms, surrogates, values past Unicode) are not text.
        const varn::utf8::Step step = varn::utf8::Next(text, i);
        if (!step.wellFormed) return false;
        const char32_t cp = step.codePoint;
        // Tab and line feed are C0 characters and are refused too, which is why SubmitReport
        // replaces line breaks in a copy before it calls this.
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return false;  // C0, DEL, C1
        if (noFormat && IsFormatCharacter(cp)) return false;
        i += step.length;
        // The index moves on by a whole code point and the count by one, so a character of two
        // bytes counts once.
        ++count;
    }
    // The count is written only on success; after a refusal the caller's variable keeps its old
    // value. An empty text passes with a count of 0, so callers that need some text have to test
    // for that themselves.
    if (chars) *chars = count;
    return true;
}

// A missing field and an explicit null both give an empty optional, while a string that is present
// gives a value even when it is "". A wrong type or a text over the limit is an error. The limit
// is in bytes, and a text of exactly that length still passes.
Result<std::optional<std::string>> OptString(const json& req, const char* field, std::size_t maxBytes) {
    auto it = req.find(field);
    if (it == req.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return Bad(BackendError::InvalidRequest, std::string(field) + " must be a string");
    const auto& s = it->get_ref<const std::string&>();
    if (s.size() > maxBytes) {
        return Bad(BackendError::ValueTooLarge,
                   std::string(field) + " is longer than " + std::to_string(maxBytes) + " bytes");
    }
    return std::optional<std::string>(s);
}

// An empty string counts as given, so a caller that needs some text has to test for it, as Login
// does with customId.
Result<std::string> ReqString(const json& req, const char* field, std::size_t maxBytes) {
    VARN_TRY(s, OptString(req, field, maxBytes));
    if (!s) return Bad(BackendError::InvalidRequest, std::string(field) + " is required");
    return *s;
}

// The fallback is returned without the range check, so a caller can pass one outside the range to
// recognise a missing field; ClaimDailyReward does this with 0 and a range from 1. A number
// written as 5.0 is not an integer here and is refused.
Result<int64_t> OptInt(const json& req, const char* field, int64_t fallback, int64_t min, int64_t max) {
    auto it = req.find(field);
    if (it == req.end() || it->is_null()) return fallback;
    if (!it->is_number_integer())
        return Bad(BackendError::InvalidNumber, std::string(field) + " must be an integer");
    int64_t v = 0;
    if (it->is_number_unsigned()) {
        const auto u = it->get<uint64_t>();
        // The JSON library parses non-negative integers as unsigned 64-bit values. One such as
        // 9223372036854775808 has to be refused before the cast below, which would otherwise make
        // it negative and could let it pass a range that allows negative numbers.
        if (u > static_cast<uint64_t>(INT64_MAX)) {
            return Bad(BackendError::InvalidNumber, std::string(field) + " is out of range");
        }
        v = static_cast<int64_t>(u);
    } else {
        v = it->get<int64_t>();
    }
    if (v < min || v > max) {
        return Bad(BackendError::InvalidNumber, std::string(field) + " must be between " +
                                                    std::to_string(min) + " and " + std::to_string(max));
    }
    return v;
}

Result<int64_t> ReqInt(const json& req, const char* field, int64_t min, int64_t max) {
    // Missing and null are caught here, because OptInt would answer them with its fallback; the 0
    // passed to it below therefore never comes back as a default. The test with contains comes
    // first since indexing a const JSON object requires the key to exist.
    if (!req.contains(field) || req[field].is_null()) {
        return Bad(BackendError::InvalidRequest, std::string(field) + " is required");
    }
    return OptInt(req, field, 0, min, max);
}

// Nothing is converted: 1 or "true" is refused, not read as true.
Result<bool> OptBool(const json& req, const char* field, bool fallback) {
    auto it = req.find(field);
    if (it == req.end() || it->is_null()) return fallback;
    if (!it->is_boolean())
        return Bad(BackendError::InvalidRequest, std::string(field) + " must be true or false");
    return it->get<bool>();
}

// A list of key names (player data keys, title data keys, statistic names).
Result<std::optional<std::vector<std::string>>> OptKeyList(const json& req, const char* field,
                                                           std::size_t maxCount) {
    // A missing list gives an empty optional, which the read operations take as no filter at all.
    // An empty list gives a value, which matches no name and so produces an empty answer.
    auto it = req.find(field);
    if (it == req.end() || it->is_null()) return std::optional<std::vector<std::string>>();
    if (!it->is_array())
        return Bad(BackendError::InvalidRequest, std::string(field) + " must be a list of names");
    if (it->size() > maxCount) {
        return Bad(BackendError::TooManyKeys,
                   std::string(field) + " holds more than " + std::to_string(maxCount) + " names");
    }
    std::vector<std::string> out;
    for (const auto& k : *it) {
        if (!k.is_string() || !IsKeyName(k.get_ref<const std::string&>())) {
            return Bad(BackendError::InvalidKeyName,
                       std::string(field) + " names are 1 to 64 characters of A-Z, a-z, 0-9, _ . -");
        }
        out.push_back(k.get<std::string>());
    }
    return std::optional<std::vector<std::string>>(std::move(out));
}

// These names are sent to the client in the answer of UpdateStatistics. The return after the
// switch serves values outside the enum.
const char* AggregationName(StatisticAggregation a) {
    switch (a) {
        case StatisticAggregation::Last:
            return "last";
        case StatisticAggregation::Highest:
            return "highest";
        case StatisticAggregation::Sum:
            return "sum";
    }
    return "last";
}

}  // namespace

// Each pair is a range with both ends included, so 200B to 200F covers five code points. Many of
// these characters have no visible shape of their own, and two texts that differ only in them can
// look the same. IsCleanText refuses them when it is called with noFormat, as for display names
// and report subjects.
bool IsFormatCharacter(uint32_t cp) {
    // Unicode's format characters (general category Cf).
    static constexpr std::pair<uint32_t, uint32_t> kRanges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    return std::any_of(std::begin(kRanges), std::end(kRanges),
                       [cp](const auto& r) { return cp >= r.first && cp <= r.second; });
}

// Counts open brackets without parsing, so it can run before a tree is built. With a limit of 2,
// [[1]] passes and [[[1]]] fails at the third bracket. Brackets inside strings do not count:
// {"a":"[["} reaches a depth of 1. The text need not be valid JSON; a mismatched pair such as [}
// is let through here and left to the parser.
bool JsonNestingWithin(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth is unsigned; the condition above keeps a stray closing bracket at depth 0
            // from wrapping it round to a huge value.
            --depth;
        }
    }
    return true;
}

// Gives the number of the period that holds a moment. 1700000000000 ms falls on day 19675, so the
// daily version is 19675 and the weekly one is (19675 - 4) / 7, rounded down to 2810. Stored
// values and shared boards are looked up by this number, so a change to the formula would cut them
// off from their periods.
int64_t StatisticVersionAt(StatisticReset reset, int64_t unixMs) {
    switch (reset) {
        case StatisticReset::Never:
            return 0;
        case StatisticReset::Daily:
            return FloorDiv(unixMs, kDayMs);
        // Day 4 of the epoch (1970-01-05) is a Monday: weeks run Monday 00:00 UTC to Monday.
        case StatisticReset::Weekly:
            return FloorDiv(FloorDiv(unixMs, kDayMs) - 4, 7);
    }
    return 0;
}

// The reverse of StatisticVersionAt: the first moment of the period after the given one. Weekly
// version 2810 gives day 2811 * 7 + 4 = 19681, seven days after day 19674, on which it began. The
// two functions must change together.
std::optional<int64_t> NextResetAtMs(StatisticReset reset, int64_t version) {
    switch (reset) {
        case StatisticReset::Never:
            return std::nullopt;
        case StatisticReset::Daily:
            return (version + 1) * kDayMs;
        case StatisticReset::Weekly:
            return ((version + 1) * 7 + 4) * kDayMs;
    }
    return std::nullopt;
}

const std::vector<BackendService::Operation>& BackendService::Operations() {
    // The second value says whether a ticket is needed; Start sets caller.row only in that case,
    // so a handler without it must not use the row. A final false marks an operation that does not
    // write: Start then sets no commit to wait for. A handler that begins to write must not carry
    // that mark, or its answer could go out before the change is durable.
    static const std::vector<Operation> ops = {
        {"login", false, &BackendService::Login},
        {"time", false, &BackendService::CurrentTime, false},
        {"session/verify", true, &BackendService::VerifySession, false},
        {"voice/token", true, &BackendService::VoiceToken, false},
        {"logout", true, &BackendService::Logout},
        {"player-data/get", true, &BackendService::GetPlayerData, false},
        {"player-data/update", true, &BackendService::UpdatePlayerData},
        {"account-info/get", true, &BackendService::GetAccountInfo, false},
        {"title-data/get", true, &BackendService::GetTitleData, false},
        {"title-news/get", true, &BackendService::GetTitleNews, false},
        {"reports/submit", true, &BackendService::SubmitReport},
        {"statistics/update", true, &BackendService::UpdateStatistics},
        {"statistics/get", true, &BackendService::GetStatistics, false},
        {"leaderboard/top", true, &BackendService::LeaderboardTop, false},
        {"leaderboard/around", true, &BackendService::LeaderboardAround, false},
        {"leaderboard/friends-around", true, &BackendService::LeaderboardFriendsAround, false},
        {"friends/list", true, &BackendService::GetFriends, false},
        {"friends/add", true, &BackendService::AddFriend},
        {"friends/remove", true, &BackendService::RemoveFriend},
        {"profile/display-name", true, &BackendService::UpdateDisplayName},
        {"profile/avatar-url", true, &BackendService::UpdateAvatarUrl},
        {"currency/add", true, &BackendService::AddCurrency},
        {"currency/subtract", true, &BackendService::SubtractCurrency},
        {"daily-reward/claim", true, &BackendService::ClaimDailyReward},
        {"ads/placements", true, &BackendService::AdPlacements, false},
        {"ads/impression", true, &BackendService::AdImpression},
    };
    return ops;
}

bool BackendService::MayWrite(std::string_view operation) {
    const auto& ops = Operations();
    auto op = std::find_if(ops.begin(), ops.end(), [&](const Operation& o) { return o.name == operation; });
    // An unknown name counts as a write, so MayBlock errs on the side of waiting for it as well,
    // though Start refuses such a name before a handler runs.
    return op == ops.end() || op->writes;
}

bool BackendService::MayBlock(std::string_view operation) const {
    // With shared state every request may ask Redis, if only for its address's limit.
    return _config.shared || (MayWrite(operation) && !_store->CommitsLocally());
}

bool BackendService::IsOperation(std::string_view operation) {
    const auto& ops = Operations();
    return std::any_of(ops.begin(), ops.end(), [&](const Operation& o) { return o.name == operation; });
}

// The failures that StartText, Start and Finish report are built here, which keeps one shape for
// them: an "error" object with code, name and message.
BackendAnswer BackendService::ErrorAnswer(int code, std::string message) {
    BackendAnswer a;
    a.status = BackendErrorHttpStatus(code);
    a.body =
        json{{"error", {{"code", code}, {"name", BackendErrorName(code)}, {"message", std::move(message)}}}};
    return a;
}

// The initialisers read _config and not the parameter, which has been moved from by then. Members
// are initialised in the order of their declaration, so _config has to stay declared before the
// tickets and the limiters. At least one ticket per account is allowed even if the setting is 0;
// Login applies the same floor to shared sessions.
BackendService::BackendService(std::unique_ptr<BackendStore> store, BackendServiceConfig config)
    : _store(std::move(store)),
      _config(std::move(config)),
      _tickets(_config.ticketLifetimeMs, std::max<std::size_t>(1, _config.maxTicketsPerAccount)),
      _addressLimiter(_config.requestsPerAddress),
      _creationLimiter(_config.accountsPerAddress),
      _accountLimiter(_config.requestsPerAccount),
      _reportLimiter(_config.reportsPerAccount) {}

Result<std::unique_ptr<BackendService>> BackendService::Create(std::unique_ptr<BackendStore> store,
                                                               BackendServiceConfig config) {
    // Starting balances go straight into CreateAccount without passing through ChangeCurrency, so
    // the currency code and the range are checked here. A wrong setting then stops the start and
    // does not surface at the first new account.
    for (const auto& [code, amount] : config.startingBalances) {
        if (std::find(config.currencies.begin(), config.currencies.end(), code) == config.currencies.end())
            return Bad(BackendError::InvalidCurrency,
                       "a starting balance names no currency of the title: " + code);
        if (amount < 0 || amount > kMaxBalance)
            return Bad(BackendError::InvalidCurrency, "the starting balance of " + code + " is out of range");
    }
    std::unique_ptr<BackendService> service(new BackendService(std::move(store), std::move(config)));
    // The service is handed out only once its state is loaded. On failure the pointer destroys it,
    // together with the store it took over.
    if (auto s = service->Load(); !s) return s.error();
    return service;
}

// The configured clock, if there is one, replaces the system clock. Tickets, periods, limits and
// rewards take their time from here, so they agree with one another. The system clock can be set
// forward or back, which is why EnsurePeriod also handles jumps.
int64_t BackendService::Now() const {
    if (_config.clock) return _config.clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void BackendService::Log(const std::string& line) const {
    if (_config.log) _config.log(line);
}

// Asks the shared limiter first. If that fails, the local one decides, so losing Redis neither
// refuses everyone nor lifts the limit; this daemon then counts by itself. The kind, such as "a:"
// for addresses or "c:" for account creation, keeps equal subjects of different limits apart in
// Redis. The local limiter needs no prefix, because each kind has its own object.
bool BackendService::Allow(RateLimiter& local, std::string_view kind, std::string_view subject) {
    const int64_t now = Now();
    if (_config.shared && local.limit().enabled()) {
        auto taken = _config.shared->Take({std::string(kind) + std::string(subject), local.limit()}, now);
        if (taken) return taken.value();
    }
    return local.Allow(subject, now);
}

// The order of the steps matters. The accounts are read before sessions and boards, because a
// restored session is kept only if _directory knows its account, and LoadEntries drops local rows
// of accounts it does not find there. The definitions decide which boards are loaded at the end.
Status BackendService::Load() {
    VARN_TRY(defs, _store->GetStatisticDefinitions(_config.titleId));
    if (defs.empty()) {
        // A title without definitions gets the two leaderboards the game submits to.
        defs = {{"HighScoreLeaderboard", StatisticAggregation::Highest, StatisticReset::Never},
                {"WeeklyLeaderboard", StatisticAggregation::Highest, StatisticReset::Weekly}};
        // Written to the store as well as used here, so that the next start finds definitions and
        // does not take this branch again.
        for (const auto& d : defs) {
            if (auto s = _store->PutStatisticDefinition(_config.titleId, d); !s) return s.error();
        }
    }
    if (auto s = _store->ForEachAccount(
            _config.titleId,
            [&](const AccountRecord& a) {
                // The two maps describe the same accounts, one by row and one by public id.
                // Wherever an account is added, both have to be filled.
                _directory[a.row] = {a.accountId, a.displayName, a.avatarUrl, a.createdAtMs};
                _rowsByAccountId[a.accountId] = a.row;
            });
        !s) {
        return s.error();
    }
    VARN_TRY(seq, _store->MaxStatisticSeq());
    // UpdateStatistics numbers new values on from the highest stored sequence number, so a restart
    // does not hand out a number twice.
    _seq = seq;
    const int64_t now = Now();
    // Shared tickets live in Redis, which outlives any one daemon.
    if (!_config.shared) {
        // The store holds digests and no tickets, so a ticket issued before a restart goes on
        // working without ever having been written down.
        if (auto s = _store->ForEachSession(now,
                                            [&](const SessionRecord& r) {
                                                if (_directory.count(r.account))
                                                    _tickets.Restore(r.digest, r.account, r.expiresAtMs);
                                            });
            !s) {
            return s.error();
        }
    }
    for (const auto& d : defs) {
        StatisticState state;
        state.definition = d;
        state.version = StatisticVersionAt(d.reset, now);
        if (_config.shared) {
            // Loaded into Redis by whichever daemon first finds a board missing there: here at
            // start, so that no request waits for it, or later if Redis loses it.
            for (int64_t v = state.version - (d.reset == StatisticReset::Never ? 0 : 1); v <= state.version;
                 ++v) {
                // The list of rows is empty: the call is made so that WithShared loads the board
                // if it is missing. For a weekly statistic at version 2810 the loop visits 2809
                // and 2810; for one that does not reset it visits version 0 alone.
                auto loaded = WithShared(state, v, [&] { return _config.shared->Lookup({d.name, v}, {}); });
                if (!loaded) return loaded.error();
            }
            _statistics.emplace(d.name, std::move(state));
            continue;
        }
        VARN_TRY(current, LoadIndex(d.name, state.version));
        state.current = std::move(current);
        // A statistic that does not reset has no earlier period, so its previous index stays empty
        // and BoardFor accepts no version but the current one.
        if (d.reset != StatisticReset::Never) {
            VARN_TRY(previous, LoadIndex(d.name, state.version - 1));
            state.previous = std::move(previous);
        }
        _statistics.emplace(d.name, std::move(state));
    }
    return Success();
}

Result<std::vector<StatisticRecord>> BackendService::LoadEntries(const std::string& name, int64_t version) {
    std::vector<StatisticRecord> all;
    // The rows are collected first and filtered afterwards, so EnsureAccount does not query the
    // store from inside this iteration.
    if (auto s = _store->ForEachStatistic(name, version, [&](const StatisticRecord& r) { all.push_back(r); });
        !s) {
        return s.error();
    }
    // Rows of accounts of other titles never rank here.
    std::vector<StatisticRecord> ours;
    ours.reserve(all.size());
    for (auto& r : all) {
        // Without shared state the directory is complete, so an unknown row belongs to some other
        // title and is dropped. With shared state the account may have been created by another
        // daemon, so the store is asked before the row is given up.
        if (!_directory.count(r.account)) {
            if (!_config.shared) continue;
            VARN_TRY(known, EnsureAccount(r.account));
            if (!known) continue;
        }
        ours.push_back(std::move(r));
    }
    return ours;
}

Result<LeaderboardIndex> BackendService::LoadIndex(const std::string& name, int64_t version) {
    VARN_TRY(records, LoadEntries(name, version));
    std::vector<LeaderboardIndex::LoadEntry> entries;
    entries.reserve(records.size());
    for (const auto& r : records) entries.push_back({r.account, r.value, r.seq});
    LeaderboardIndex index;
    index.Load(std::move(entries));
    return index;
}

// Moves a statistic on to the period of the present moment. It runs when the statistic is used,
// through Statistic or StatisticsJson, so state.version can lag behind the clock until then. It
// changes the state and therefore has to run under _mutex, as the handlers do.
Status BackendService::EnsurePeriod(StatisticState& state) {
    const int64_t v = StatisticVersionAt(state.definition.reset, Now());
    if (v == state.version) return Success();
    if (_config.shared) {
        // Periods are part of the shared keys; the ones no longer readable go after a day, by
        // when every daemon has moved on too.
        for (int64_t old = state.version - 1; old < v - 1; ++old) {
            // From version 10 to 11 this expires board 9; from 10 to 13 it expires 9, 10 and 11,
            // which leaves the readable pair 12 and 13. When the clock has gone back the loop does
            // not run.
            if (auto s = _config.shared->ExpireBoard({state.definition.name, old}, kDayMs); !s)
                return s.error();
        }
        state.version = v;
        return Success();
    }
    if (v == state.version + 1) {
        // One period further, the current index simply becomes the previous one without reading
        // the store, and the new period starts empty.
        state.previous = std::move(state.current);
        state.current = LeaderboardIndex();
    } else {
        // A jump of several periods (a long idle, a clock change): read both from the store.
        VARN_TRY(current, LoadIndex(state.definition.name, v));
        VARN_TRY(previous, LoadIndex(state.definition.name, v - 1));
        // Both indexes are read before the state is touched, so a failed read leaves the old
        // period and its version as they were, and the next use tries again.
        state.current = std::move(current);
        state.previous = std::move(previous);
    }
    state.version = v;
    return Success();
}

// Handlers reach a statistic through here, so that its period is up to date before they use its
// version. The pointer leads into _statistics, which means that two lookups of one name give the
// same address; UpdateStatistics uses this to notice a name given twice.
Result<BackendService::StatisticState*> BackendService::Statistic(const std::string& name) {
    auto it = _statistics.find(name);
    if (it == _statistics.end()) return Bad(BackendError::StatisticNotFound, "no statistic named " + name);
    if (auto s = EnsurePeriod(it->second); !s) return s.error();
    return &it->second;
}

// Checks the form first, so a malformed id is told apart from an unknown one and never reaches the
// store. After that the directory is asked, and the store only with shared state. An account found
// there is added to both maps, so the next call finds it in memory.
Result<int64_t> BackendService::RowOf(const std::string& accountId) {
    if (!IsAccountIdForm(accountId)) {
        return Bad(BackendError::InvalidAccountId, "an account id is 16 hex digits (0-9, A-F)");
    }
    auto it = _rowsByAccountId.find(accountId);
    if (it != _rowsByAccountId.end()) return it->second;
    if (_config.shared) {
        // Another daemon may have created it since this one loaded the directory.
        VARN_TRY(found, _store->FindAccountById(accountId));
        // An id that belongs to another title is answered like one that does not exist.
        if (found && found->titleId == _config.titleId) {
            _directory[found->row] = {found->accountId, found->displayName, found->avatarUrl,
                                      found->createdAtMs};
            _rowsByAccountId[found->accountId] = found->row;
            return found->row;
        }
    }
    return Bad(BackendError::AccountNotFound, "no account " + accountId);
}

// Makes sure that _directory holds the row. False means that this title has no such account and is
// not an error; an error means the store could not be asked. After true, _directory.at(row) is
// certain to succeed, and ProfileJson and NoteRanked count on that.
Result<bool> BackendService::EnsureAccount(int64_t row) {
    if (_directory.count(row)) return true;
    if (!_config.shared) return false;
    VARN_TRY(found, _store->FindAccountByRow(row));
    if (!found || found->titleId != _config.titleId) return false;
    _directory[found->row] = {found->accountId, found->displayName, found->avatarUrl, found->createdAtMs};
    _rowsByAccountId[found->accountId] = found->row;
    return true;
}

// Brings names and avatars that other daemons have changed into the directory. The answer is
// matched by position, profiles[i] for rows[i]. A field Redis does not hold leaves the directory's
// value in place, and a row the directory does not know is passed over. Handlers call this before
// they build an answer from the directory.
Status BackendService::RefreshProfiles(const std::vector<int64_t>& rows) {
    if (!_config.shared || rows.empty()) return Success();
    VARN_TRY(profiles, _config.shared->Profiles(rows));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!_directory.count(rows[i])) continue;
        auto& d = _directory.at(rows[i]);
        if (profiles[i].displayName) d.displayName = std::move(*profiles[i].displayName);
        if (profiles[i].avatarUrl) d.avatarUrl = std::move(*profiles[i].avatarUrl);
    }
    return Success();
}

// Login issues tickets of 64 hex digits, so a text of another length cannot be one and costs no
// trip to Redis. The session is looked up by the digest of the ticket. The caller must have
// checked that shared state is configured.
Result<std::optional<SessionRecord>> BackendService::FindSharedSession(std::string_view ticket) const {
    if (ticket.size() != 64) return std::optional<SessionRecord>();
    return _config.shared->FindSession(Sha256Hex(ticket));
}

// Turns a session found in Redis into an account row. An empty result means not logged in: no
// session, an expired one, or an account this title does not have. A session that expires at this
// very millisecond is refused. EnsureAccount may add to the directory, so the caller must hold
// _mutex.
Result<std::optional<int64_t>> BackendService::AcceptSession(const std::optional<SessionRecord>& session) {
    if (!session || session->expiresAtMs <= Now()) return std::optional<int64_t>();
    VARN_TRY(known, EnsureAccount(session->account));
    if (!known) return std::optional<int64_t>();
    return std::optional<int64_t>(session->account);
}

std::optional<std::string> BackendService::AccountForTicket(std::string_view ticket) {
    std::optional<SessionRecord> session;
    if (_config.shared) {
        // Redis is asked before the lock is taken, so other requests do not wait for it. A failed
        // lookup gives the same empty answer as an unknown ticket; the caller cannot tell the two
        // apart.
        auto found = FindSharedSession(ticket);
        if (!found) return std::nullopt;
        session = std::move(found).value();
    }
    std::lock_guard lock(_mutex);
    auto row = _config.shared ? AcceptSession(session)
                              : Result<std::optional<int64_t>>(_tickets.Authenticate(ticket, Now()));
    if (!row || !row.value()) return std::nullopt;
    return _directory.at(*row.value()).accountId;
}

BackendAnswer BackendService::HandleText(std::string_view operation, std::string_view body,
                                         std::string_view ticket, std::string_view peer) {
    return Finish(StartText(operation, body, ticket, peer));
}

// Takes a request that is already parsed, so the size and nesting checks of StartText are not part
// of this path.
BackendAnswer BackendService::Handle(std::string_view operation, const json& request, std::string_view ticket,
                                     std::string_view peer) {
    return Finish(Start(operation, request, ticket, peer));
}

BackendService::Started BackendService::StartText(std::string_view operation, std::string_view body,
                                                  std::string_view ticket, std::string_view peer) {
    // The size is tested first, because the nesting check below has to walk through the whole
    // text.
    if (body.size() > kMaxRequestBytes) {
        return {ErrorAnswer(Code(BackendError::RequestTooLarge),
                            "the request body is over " + std::to_string(kMaxRequestBytes) + " bytes")};
    }
    // Parsing is iterative, but copying or freeing a deep tree recurses once per level: a body
    // nested thousands deep would overflow the stack of the thread that handles it.
    if (!JsonNestingWithin(body, kMaxNestingDepth)) {
        return {
            ErrorAnswer(Code(BackendError::TooDeeplyNested),
                        "the request body nests more than " + std::to_string(kMaxNestingDepth) + " levels")};
    }
    // An empty body counts as an empty object, so operations without required fields can be called
    // with no body. Malformed text gives a discarded value and no exception.
    json request = body.empty() ? json::object() : json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        return {ErrorAnswer(Code(BackendError::InvalidRequest), "the request body must be a JSON object")};
    }
    return Start(operation, request, ticket, peer);
}

// A durableAt of 0 means there is nothing to wait for. If the wait fails, the prepared answer is
// dropped and the error sent in its place, so that a client is not told of a success that may not
// have reached the disk.
BackendAnswer BackendService::Finish(Started started) {
    if (started.durableAt == 0) return std::move(started.answer);
    // Outside the core's lock, so that one sync of the store serves every request that wrote
    // meanwhile.
    if (auto durable = _store->WaitDurable(started.durableAt); !durable) {
        Log(started.operation + " failed: " + durable.error().message);
        return ErrorAnswer(durable.error().code, durable.error().message);
    }
    return std::move(started.answer);
}

BackendService::Started BackendService::Start(std::string_view operation, const json& request,
                                              std::string_view ticket, std::string_view peer) {
    const auto& ops = Operations();
    auto op = std::find_if(ops.begin(), ops.end(), [&](const Operation& o) { return o.name == operation; });
    if (op == ops.end()) {
        // The echoed name is cut to 64 bytes, so a very long one does not swell the answer.
        return {ErrorAnswer(Code(BackendError::UnknownOperation),
                            "unknown operation " + std::string(operation.substr(0, 64)))};
    }
    if (!request.is_object())
        return {ErrorAnswer(Code(BackendError::InvalidRequest), "the request must be a JSON object")};
    // The daemon's own chat, push and voice services verify every client's ticket from one
    // address: that operation counts against the ticket's account only.
    const bool byAddress = !peer.empty() && operation != "session/verify";
    const auto tooMany = [](const char* whose) {
        return ErrorAnswer(Code(BackendError::TooManyRequests),
                           std::string("too many requests ") + whose + ": try again in a moment");
    };
    try {
        uint64_t wrote = 0;
        std::optional<Result<json>> result;
        Caller caller;
        caller.peer = peer;
        caller.ticket = ticket;
        // A shared ticket is looked up before the lock (other requests need not wait on Redis),
        // in the same round trip as the limits of its address and its account.
        std::optional<Result<std::optional<SessionRecord>>> shared;
        // A ticket of another length cannot be a shared session. It goes through the second branch
        // below, which records an empty session for it, so it ends as NotAuthenticated and is not
        // tried against the local tickets.
        const bool sharedTicket = _config.shared && op->needsTicket && ticket.size() == 64;
        // The window is worked out from the request before the handler has checked anything.
        // LeaderboardAround later compares it with what it really needs and uses the rows only if
        // they match.
        if (sharedTicket && operation == "leaderboard/around") caller.aroundAsked = AroundAskOf(request);
        // Admit is worth calling when there is a limit or a window to join to the lookup. Without
        // a peer and without a window only the session is left to fetch, and the other branch does
        // that.
        if (sharedTicket && (!peer.empty() || caller.aroundAsked)) {
            std::optional<SharedBackendState::Bucket> address;
            if (byAddress && _addressLimiter.limit().enabled())
                address = SharedBackendState::Bucket{"a:" + std::string(peer), _addressLimiter.limit()};
            // The address bucket stays empty when that limit does not apply, as for
            // session/verify. A call without a peer passes a default limit in place of the
            // account's; the local check further down also applies the account limit only when
            // there is a peer.
            auto admitted = _config.shared->Admit(address, Sha256Hex(ticket),
                                                  "u:", peer.empty() ? RateLimit{} : _accountLimiter.limit(),
                                                  Now(), caller.aroundAsked);
            if (!admitted) {
                // The error is kept and not returned, so the ticket check under the lock logs and
                // answers it like other failures. There is no local fallback as in Allow, because
                // without the session the account is unknown.
                shared.emplace(admitted.error());
            } else {
                if (!admitted.value().addressAllowed) return Started{tooMany("from this address")};
                if (!admitted.value().accountAllowed) return Started{tooMany("for this account")};
                shared.emplace(std::move(admitted.value().session));
                caller.around = std::move(admitted.value().around);
            }
        } else {
            // Reached without shared state, for operations that need no ticket, for a ticket of
            // the wrong length, and for a call with neither peer nor window. Here the address
            // limit is taken in a step of its own.
            if (byAddress && !Allow(_addressLimiter, "a:", peer))
                return Started{tooMany("from this address")};
            if (sharedTicket)
                shared.emplace(FindSharedSession(ticket));
            else if (_config.shared && op->needsTicket)
                shared.emplace(std::optional<SessionRecord>());
        }
        {
            std::unique_lock lock(_mutex);
            // Leaderboard handlers pass this on to the board reads, which release the lock while
            // Redis answers and take it again afterwards. Other requests may have changed the
            // directory or turned a period in between. The pointer is good only inside this block.
            caller.hold = &lock;
            if (op->needsTicket) {
                // There are three cases: no shared lookup was made and the local tickets decide;
                // the lookup failed and its error is passed on; or it succeeded and AcceptSession
                // checks expiry and account.
                auto found = !shared    ? Result<std::optional<int64_t>>(_tickets.Authenticate(ticket, Now()))
                             : !*shared ? Result<std::optional<int64_t>>(shared->error())
                                        : AcceptSession(shared->value());
                if (!found) {
                    Log(std::string(operation) + " failed: " + found.error().message);
                    return Started{ErrorAnswer(found.error().code, found.error().message)};
                }
                const auto row = found.value();
                if (!row) {
                    return Started{ErrorAnswer(
                        Code(BackendError::NotAuthenticated),
                        ticket.empty() ? "a session ticket is required: log in first"
                                       : "the session ticket is unknown or expired: log in again")};
                }
                caller.row = *row;
                // When a shared lookup was made with a peer, Admit has already counted this
                // request against the account, so the local limiter is used only without one.
                if (!peer.empty() && !shared && !_accountLimiter.Allow(std::to_string(*row), Now()))
                    return Started{tooMany("for this account")};
            }
            // Handlers that write run one at a time, so the commits counted meanwhile are this one's.
            const uint64_t before = _store->CommitCount();
            result.emplace((this->*(op->handler))(caller, request));
            // The count is compared whether or not the handler succeeded. If it committed
            // something and then failed, its error answer waits for that commit as well.
            const uint64_t after = _store->CommitCount();
            // A read may have let the lock go meanwhile: other requests' commits are not its own.
            if (op->writes && after != before) wrote = after;
        }
        if (!caller.note.empty()) Log(caller.note);
        // The answer waits until the write is durable (see Finish()).
        Started started;
        started.operation = std::string(operation);
        if (wrote != 0 && caller.mustBeDurable) started.durableAt = wrote;
        if (!*result) {
            // Other codes describe a fault in the request and are left out of the log; this one
            // points to the store or to Redis.
            if (result->error().code == Code(BackendError::ServiceUnavailable)) {
                Log(std::string(operation) + " failed: " + result->error().message);
            }
            started.answer = ErrorAnswer(result->error().code, result->error().message);
        } else if (!caller.text.empty()) {
            // Leaderboard handlers write their answer into caller.text and return a null JSON
            // value, so the text has to be tested before the value is used.
            started.answer = BackendAnswer{200, json(), std::move(caller.text)};
        } else {
            started.answer = BackendAnswer{200, std::move(*result).value(), {}};
        }
        return started;
    } catch (const json::exception&) {
        // Catches a type mismatch that a handler did not test for itself. The lock is held by a
        // local object, so it is released on the way here.
        return {ErrorAnswer(Code(BackendError::InvalidRequest), "a field of the request has the wrong type")};
    } catch (const std::bad_alloc&) {
        return {ErrorAnswer(Code(BackendError::ServiceUnavailable), "the service is out of memory")};
    }
}

// ---- answers ----------------------------------------------------------------------------

json BackendService::ProfileJson(int64_t row) const {
    // The row must be in the directory, or at() throws; EnsureAccount sees to that for a row that
    // may come from another daemon. The name and the avatar are the directory's copies, which
    // RefreshProfiles brings up to date.
    const auto& d = _directory.at(row);
    return json{{"accountId", d.accountId}, {"displayName", d.displayName}, {"avatarUrl", d.avatarUrl}};
}

json BackendService::AccountInfoJson(int64_t row) const {
    const auto& d = _directory.at(row);
    return json{{"accountId", d.accountId},
                {"displayName", d.displayName},
                {"avatarUrl", d.avatarUrl},
                {"created", FormatUtcDateTime(d.createdAtMs)}};
}

// A null keys pointer means no filter. With publicOnly, private entries are passed over, so to
// another account a private key looks just like one that does not exist. Keys that were asked for
// but not found are left out and are not an error.
Result<json> BackendService::PlayerDataJson(int64_t row, const std::vector<std::string>* keys,
                                            bool publicOnly) {
    VARN_TRY(records, _store->GetPlayerData(row));
    json data = json::object();
    for (const auto& r : records) {
        if (publicOnly && !r.isPublic) continue;
        if (keys && std::find(keys->begin(), keys->end(), r.key) == keys->end()) continue;
        data[r.key] = {{"value", r.value},
                       {"permission", r.isPublic ? "public" : "private"},
                       {"lastUpdated", FormatUtcDateTime(r.updatedAtMs)}};
    }
    return data;
}

// Walks the title's currencies and not the stored rows, so a currency without a stored balance
// shows as 0 and a stored one that the title no longer lists is left out.
Result<json> BackendService::BalancesJson(int64_t row) {
    VARN_TRY(stored, _store->GetBalances(row));
    json balances = json::object();
    for (const auto& code : _config.currencies) {
        auto it = stored.find(code);
        balances[code] = it == stored.end() ? 0 : it->second;
    }
    return balances;
}

Result<json> BackendService::StatisticsJson(int64_t row, const std::vector<std::string>* names) {
    json list = json::array();
    for (auto& [name, state] : _statistics) {
        if (names && std::find(names->begin(), names->end(), name) == names->end()) continue;
        if (!EnsurePeriod(state)) continue;
        // No Hold is passed, so the lock stays with the request while this loop walks through
        // _statistics. The lookup asks for one row and front() is its result; a statistic in which
        // the account has no value is left out of the list.
        VARN_TRY(found, BoardLookup(state, state.version, {row}));
        if (found.front()) {
            list.push_back(
                {{"name", name}, {"value", found.front()->second.value}, {"version", state.version}});
        }
    }
    return list;
}

// ---- operations -------------------------------------------------------------------------

Result<json> BackendService::Login(Caller& caller, const json& req) {
    VARN_TRY(titleId, ReqString(req, "titleId", kMaxKeyBytes));
    if (titleId != _config.titleId)
        return Bad(BackendError::InvalidTitleId, "this service hosts no title " + titleId);
    VARN_TRY(customId, ReqString(req, "customId", kMaxCustomIdBytes));
    if (customId.empty() || !IsCleanText(customId, nullptr)) {
        return Bad(BackendError::InvalidRequest, "customId must be 1 to 100 bytes of text");
    }
    VARN_TRY(create, OptBool(req, "createAccount", false));
    static const json kNoInfo = json::object();
    const auto infoIt = req.find("info");
    const json& info = infoIt == req.end() || infoIt->is_null() ? kNoInfo : *infoIt;
    if (!info.is_object()) return Bad(BackendError::InvalidRequest, "info must be an object of flags");
    // want[i] belongs to flags[i], and the blocks further down use the numbers directly: 0
    // balances, 1 player data, 2 profile, 3 statistics, 4 title data, 5 account info. Reordering
    // the names would switch on the wrong blocks.
    bool want[6];
    const char* flags[6] = {"currencyBalances", "playerData", "profile",
                            "statistics",       "titleData",  "accountInfo"};
    for (int i = 0; i < 6; ++i) {
        VARN_TRY(flag, OptBool(info, flags[i], false));
        want[i] = flag;
    }

    // The custom id is a login secret: only its digest is stored or compared.
    const std::string digest = Sha256Hex(titleId + "\n" + customId);
    // The digest covers title and custom id with a line feed between them. IsCleanText has refused
    // control characters in the custom id, so the separator cannot occur in it, and different
    // splits of the same letters give different digests.
    VARN_TRY(found, _store->FindAccountByLogin(titleId, digest));
    bool created = false;
    if (!found) {
        if (!create) return Bad(BackendError::AccountNotFound, "no account for this custom id");
        const int64_t now = Now();
        // Reached only when an account is about to be created, so repeated logins to an existing
        // account do not use up this limit.
        if (!caller.peer.empty() && !Allow(_creationLimiter, "c:", caller.peer)) {
            Log("account creation refused: too many from one address");
            return Bad(BackendError::TooManyRequests,
                       "too many new accounts from this address: try again later");
        }
        // Each round draws 8 random bytes, which give an id of 16 hex digits. If CreateAccount
        // makes nothing, the login is looked up again: found means another daemon created it
        // meanwhile, and the loop ends with created still false; not found means the id was taken,
        // and the next round draws a new one. After eight rounds without an account the login
        // fails.
        for (int attempt = 0; attempt < 8 && !found; ++attempt) {
            std::string accountId = RandomHex(8);
            std::transform(accountId.begin(), accountId.end(), accountId.begin(), [](char c) {
                return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            });
            VARN_TRY(made, _store->CreateAccount(titleId, accountId, digest, now, _config.startingBalances));
            if (made) {
                found = std::move(made);
                created = true;
            } else {
                // Either the id was taken (draw again) or the login exists after all.
                VARN_TRY(again, _store->FindAccountByLogin(titleId, digest));
                found = std::move(again);
            }
        }
        if (!found) return Bad(BackendError::ServiceUnavailable, "could not allocate an account id");
        if (created) {
            _directory[found->row] = {found->accountId, found->displayName, found->avatarUrl,
                                      found->createdAtMs};
            _rowsByAccountId[found->accountId] = found->row;
        }
    }
    const int64_t row = found->row;
    // A new account is acknowledged once durable; a session alone need not be.
    caller.mustBeDurable = created;
    SessionTickets::Issued issued;
    if (_config.shared) {
        // 32 random bytes give 64 hex digits, the length that Start and FindSharedSession test
        // for. These have to change together.
        issued.ticket = RandomHex(32);
        issued.digest = Sha256Hex(issued.ticket);
        issued.expiresAtMs = Now() + _config.ticketLifetimeMs;
        VARN_TRY(retired, _config.shared->PutSession({issued.digest, row, issued.expiresAtMs}, Now(),
                                                     std::max<std::size_t>(1, _config.maxTicketsPerAccount)));
        issued.retired = std::move(retired);
    } else {
        // Digests that Issue retired go to the store along with the new session, so that Load does
        // not bring them back after a restart.
        issued = _tickets.Issue(row, Now());
        if (auto s = _store->PutSession({issued.digest, row, issued.expiresAtMs}, issued.retired); !s) {
            return s.error();
        }
    }

    json payload = json::object();
    if (want[0]) {
        VARN_TRY(balances, BalancesJson(row));
        payload["currencyBalances"] = std::move(balances);
    }
    if (want[1]) {
        VARN_TRY(data, PlayerDataJson(row, nullptr, false));
        payload["playerData"] = std::move(data);
    }
    // Profile and account info both read the directory, so one refresh ahead of them serves the
    // two.
    if (want[2] || want[5]) {
        if (auto s = RefreshProfiles({row}); !s) return s.error();
    }
    if (want[2]) payload["profile"] = ProfileJson(row);
    if (want[3]) {
        VARN_TRY(statistics, StatisticsJson(row, nullptr));
        payload["statistics"] = std::move(statistics);
    }
    if (want[4]) {
        VARN_TRY(titleData, _store->GetTitleData(_config.titleId));
        payload["titleData"] = titleData;
    }
    if (want[5]) payload["accountInfo"] = AccountInfoJson(row);

    // The note carries the result of ShortDigest and not the ticket itself. Start writes it to the
    // log after the lock is released.
    caller.note = "login account=" + found->accountId + " ticket=" + ShortDigest(issued.ticket) +
                  (created ? " created" : "");
    return json{{"accountId", found->accountId},
                {"newlyCreated", created},
                {"sessionTicket", issued.ticket},
                {"ticketExpires", FormatUtcDateTime(issued.expiresAtMs)},
                {"payload", std::move(payload)}};
}

// Ends the presented ticket wherever it is kept, so no daemon accepts it afterwards.
Result<json> BackendService::Logout(Caller& caller, const json&) {
    if (_config.shared) {
        VARN_TRY(ended, _config.shared->EndSession(Sha256Hex(caller.ticket)));
        (void)ended;
    } else if (auto digest = _tickets.End(caller.ticket)) {
        // The ticket is already gone from memory at this point. Its row in the store has to go as
        // well, or Load would restore the session at the next start.
        if (auto s = _store->RemoveSession(*digest); !s) return s.error();
    }
    caller.note =
        "logout account=" + _directory.at(caller.row).accountId + " ticket=" + ShortDigest(caller.ticket);
    return json{{"loggedOut", true}};
}

Result<json> BackendService::CurrentTime(Caller&, const json&) {
    // Read once, so the text and the number in the answer describe the same moment.
    const int64_t now = Now();
    return json{{"currentDateTime", FormatUtcDateTime(now)}, {"unixTimeMs", now}};
}

// Other services (chat, push, voice) sign their clients in with the client's own ticket and
// ask here whose it is, so that a user id is never a value the client merely claims.
Result<json> BackendService::VerifySession(Caller& caller, const json&) {
    // Start has already checked the ticket and set the row, so nothing from the request is used
    // here.
    return json{{"accountId", _directory.at(caller.row).accountId}};
}

// The voice service's access tokens: a login token for the caller's own account, a join token
// for a room the room service lists the caller in. The key never leaves this process.
Result<json> BackendService::VoiceToken(Caller& caller, const json& req) {
    VARN_TRY(action, ReqString(req, "action", 16));
    VARN_TRY(channel, OptString(req, "channel", 128));
    if (_config.tokenKey.empty())
        return Bad(BackendError::ServiceUnavailable, "this backend issues no voice tokens (no token key)");
    const std::string& accountId = _directory.at(caller.row).accountId;
    tokens::AccessClaims claims;
    claims.issuer = _config.tokenIssuer;
    // The user comes from the session and not from the request, so a client cannot ask for a token
    // in someone else's name.
    claims.user = accountId;
    claims.action = action;
    claims.expiresAtMs = Now() + tokens::kTokenLifetimeMs;
    if (action == tokens::kActionLogin) {
        if (channel && !channel->empty())
            return Bad(BackendError::InvalidRequest, "a login token names no channel");
    } else if (action == tokens::kActionJoin) {
        if (!channel || channel->empty()) return Bad(BackendError::InvalidRequest, "channel is required");
        // Without this callback membership cannot be established, so a join token is refused and
        // not granted unchecked.
        if (!_config.isRoomMember)
            return Bad(BackendError::ServiceUnavailable, "no room service to check the channel against");
        // Runs while _mutex is held, so other requests wait for as long as this check takes.
        if (!_config.isRoomMember(accountId, *channel))
            return Bad(BackendError::NotRoomMember, "you are not in the room \"" + *channel + "\"");
        claims.channel = *channel;
    } else {
        return Bad(BackendError::InvalidRequest, "action must be \"login\" or \"join\"");
    }
    return json{{"token", tokens::SignToken(claims, _config.tokenKey)},
                {"issuer", claims.issuer},
                {"expiresAtMs", claims.expiresAtMs}};
}

Result<json> BackendService::GetPlayerData(Caller& caller, const json& req) {
    VARN_TRY(accountId, OptString(req, "accountId", 64));
    VARN_TRY(keys, OptKeyList(req, "keys", kMaxKeysPerRead));
    int64_t row = caller.row;
    // An account that names its own id ends up with its own row, so it still sees its private
    // keys.
    if (accountId) {
        VARN_TRY(other, RowOf(*accountId));
        row = other;
    }
    // Another account's data is readable only where its owner made it public.
    VARN_TRY(data, PlayerDataJson(row, keys ? &*keys : nullptr, row != caller.row));
    return json{{"accountId", _directory.at(row).accountId}, {"data", std::move(data)}};
}

// Everything is checked before the single store call at the end, so a refused request changes
// nothing. The permission applies to all keys written by this request and is "private" unless
// given, so updating a public key without naming "public" writes it as private.
Result<json> BackendService::UpdatePlayerData(Caller& caller, const json& req) {
    std::string permission = "private";
    VARN_TRY(perm, OptString(req, "permission", 16));
    if (perm) permission = *perm;
    if (permission != "private" && permission != "public") {
        return Bad(BackendError::InvalidRequest, "permission is \"private\" or \"public\"");
    }
    static const json kNoData = json::object();
    const auto dataIt = req.find("data");
    const json& data = dataIt == req.end() || dataIt->is_null() ? kNoData : *dataIt;
    if (!data.is_object()) return Bad(BackendError::InvalidRequest, "data must be an object of key to text");
    VARN_TRY(removalsOpt, OptKeyList(req, "keysToRemove", kMaxKeysPerUpdate));
    std::vector<std::string> removals = removalsOpt ? *removalsOpt : std::vector<std::string>{};
    if (data.empty() && removals.empty()) {
        return Bad(BackendError::InvalidRequest, "data or keysToRemove must name at least one key");
    }
    if (data.size() > kMaxKeysPerUpdate) {
        return Bad(BackendError::TooManyKeys,
                   "one update writes at most " + std::to_string(kMaxKeysPerUpdate) + " keys");
    }
    const int64_t now = Now();
    std::vector<PlayerDataRecord> upserts;
    for (const auto& [key, value] : data.items()) {
        if (!IsKeyName(key)) {
            return Bad(BackendError::InvalidKeyName,
                       "data keys are 1 to 64 characters of A-Z, a-z, 0-9, _ . -");
        }
        if (!value.is_string())
            return Bad(BackendError::InvalidRequest, "the value of " + key + " must be a string");
        if (value.get_ref<const std::string&>().size() > kMaxValueBytes) {
            return Bad(BackendError::ValueTooLarge,
                       "the value of " + key + " is over " + std::to_string(kMaxValueBytes) + " bytes");
        }
        // A key in both lists has no clear outcome: it would depend on whether the store writes or
        // removes first.
        if (std::find(removals.begin(), removals.end(), key) != removals.end()) {
            return Bad(BackendError::InvalidRequest, key + " is both written and removed");
        }
        upserts.push_back({key, value.get<std::string>(), permission == "public", now});
    }
    VARN_TRY(existing, _store->GetPlayerData(caller.row));
    // Works out which keys the account would hold afterwards. With 60 stored keys, 10 written of
    // which 4 exist already, and 2 stored ones removed, the set has 60 + 6 - 2 = 64 keys, which
    // the limit of 64 still allows. The set makes an overwritten key count once.
    std::set<std::string> keys;
    for (const auto& r : existing) keys.insert(r.key);
    for (const auto& r : upserts) keys.insert(r.key);
    std::size_t removed = 0;
    // erase returns 1 for a key that was there and 0 otherwise, so the answer's "removed" counts
    // only keys the account really held.
    for (const auto& k : removals) removed += keys.erase(k);
    if (keys.size() > kMaxKeysPerAccount) {
        return Bad(BackendError::TooManyKeys,
                   "an account holds at most " + std::to_string(kMaxKeysPerAccount) + " keys");
    }
    if (auto s = _store->UpdatePlayerData(caller.row, upserts, removals); !s) return s.error();
    return json{{"updated", upserts.size()}, {"removed", removed}};
}

// The claim is decided on this clock and recorded here, so a device whose clock runs ahead (or
// was set forward) cannot unlock a reward: the game shows the refusal.
Result<json> BackendService::ClaimDailyReward(Caller& caller, const json& req) {
    VARN_TRY(day, OptInt(req, "day", 0, 1, DailyRewardCycle::kMaxDays));
    // OptInt refuses a 0 that was sent, because the range starts at 1. A 0 here therefore means
    // that the field was missing or null.
    if (day == 0) return Bad(BackendError::InvalidRequest, "day is required");
    VARN_TRY(titleData, _store->GetTitleData(_config.titleId));
    const auto config = titleData.find("dailyrewards");
    const DailyRewardCycle cycle =
        DailyRewardCycle::FromTitleData(config == titleData.end() ? std::string_view() : config->second);
    VARN_TRY(records, _store->GetPlayerData(caller.row));
    int lastDay = 0;
    std::optional<int64_t> lastClaim;
    for (const auto& r : records) {
        // A text without a leading number gives 0, the same as for an account that has not claimed
        // yet.
        if (r.key == "lastReward") lastDay = std::atoi(r.value.c_str());
        if (r.key == "lastRewardTime") lastClaim = ParseStoredDateTime(r.value);
    }
    const int64_t now = Now();
    const DailyRewardDue due = DueDailyReward(now, lastDay, lastClaim, cycle);
    // Day 0 stands for nothing being due yet; dueAtMs then says when the next reward is.
    if (due.day == 0)
        return Bad(BackendError::RewardNotDue,
                   "the next daily reward is due at " + FormatUtcDateTime(due.dueAtMs));
    // The client names the day it means to claim. If its view differs from the backend's, it is
    // refused and not handed a different reward.
    if (day != due.day)
        return Bad(BackendError::WrongRewardDay,
                   "day " + std::to_string(due.day) + " is the one due, not day " + std::to_string(day));
    const std::string stamp = FormatUtcDateTime(now);
    // Day and time go to the store in one call because the next claim reads them as a pair: a new
    // day beside an old time, or the reverse, would lead DueDailyReward to a wrong result.
    const std::vector<PlayerDataRecord> upserts = {{"lastReward", std::to_string(day), false, now},
                                                   {"lastRewardTime", stamp, false, now}};
    if (auto s = _store->UpdatePlayerData(caller.row, upserts, {}); !s) return s.error();
    return json{{"day", day}, {"lastRewardTime", stamp}, {"nextDue", FormatUtcDateTime(now + kDayMs)}};
}

// The house adverts: the title's placements, and per account what it was shown (player data
// "adImpressions", private), which also decides the creative it sees next.
Result<std::pair<std::map<std::string, ads::Placement>, json>> BackendService::AdState(Caller& caller) {
    VARN_TRY(titleData, _store->GetTitleData(_config.titleId));
    std::map<std::string, ads::Placement> config;
    if (auto it = titleData.find(ads::kTitleDataKey); it != titleData.end()) {
        auto parsed = ads::AdsCore::ParseConfig(it->second);
        // A configuration that does not parse is logged and leaves the map empty. The game then
        // gets every placement as not ready and no error, while a reported impression is refused
        // because its placement is not found.
        if (!parsed)
            Log("ads: title data " + std::string(ads::kTitleDataKey) + " ignored: " + parsed.error().message);
        if (parsed) config = std::move(parsed).value();
    }
    VARN_TRY(records, _store->GetPlayerData(caller.row));
    json record = json::object();
    // A stored text that is not valid JSON gives a discarded value, which the check below replaces
    // with an empty record; the counters then start again from 0.
    for (const auto& r : records)
        if (r.key == ads::kRecordKey) record = json::parse(r.value, nullptr, false);
    if (!record.is_object()) record = json::object();
    return std::make_pair(std::move(config), std::move(record));
}

Result<json> BackendService::AdPlacements(Caller& caller, const json&) {
    VARN_TRY(state, AdState(caller));
    return json{{"placements", ads::AdsCore::Placements(state.first, state.second)}};
}

Result<json> BackendService::AdImpression(Caller& caller, const json& req) {
    VARN_TRY(placement, ReqString(req, "placement", 32));
    VARN_TRY(creative, ReqString(req, "creative", 64));
    VARN_TRY(result, ReqString(req, "result", 16));
    VARN_TRY(state, AdState(caller));
    auto record = ads::AdsCore::Record(state.first, std::move(state.second), placement, creative, result);
    // Nothing has been stored at this point, so a refused report leaves the account's counters as
    // they were.
    if (!record) return Bad(BackendError::InvalidRequest, record.error().message);
    // Written under the key that AdState reads, so the next call to AdPlacements sees the new
    // counts and can move on to the next creative. The whole record is replaced, not single
    // counters.
    const std::vector<PlayerDataRecord> upserts = {{ads::kRecordKey, record.value().dump(), false, Now()}};
    if (auto s = _store->UpdatePlayerData(caller.row, upserts, {}); !s) return s.error();
    return json{{"record", record.value()}};
}

// Unlike player data, this has no public or private mark: a logged-in account can read the name,
// avatar and creation time of another by its id.
Result<json> BackendService::GetAccountInfo(Caller& caller, const json& req) {
    VARN_TRY(accountId, OptString(req, "accountId", 64));
    int64_t row = caller.row;
    if (accountId) {
        VARN_TRY(other, RowOf(*accountId));
        row = other;
    }
    if (auto s = RefreshProfiles({row}); !s) return s.error();
    return json{{"accountInfo", AccountInfoJson(row)}};
}

Result<json> BackendService::GetTitleData(Caller&, const json& req) {
    VARN_TRY(keys, OptKeyList(req, "keys", kMaxKeysPerRead));
    VARN_TRY(all, _store->GetTitleData(_config.titleId));
    json data = json::object();
    for (const auto& [k, v] : all) {
        // A name that the title does not have is left out of the answer and is not an error,
        // unlike in GetStatistics.
        if (keys && std::find(keys->begin(), keys->end(), k) == keys->end()) continue;
        data[k] = v;
    }
    return json{{"data", std::move(data)}};
}

Result<json> BackendService::GetTitleNews(Caller&, const json& req) {
    // The allowed range of 1 to 10 also makes the cast to int below lossless.
    VARN_TRY(count, OptInt(req, "count", 1, 1, kMaxNewsCount));
    VARN_TRY(items, _store->GetTitleNews(_config.titleId, static_cast<int>(count)));
    json news = json::array();
    for (const auto& n : items) {
        news.push_back({{"newsId", n.id},
                        {"title", n.title},
                        {"body", n.body},
                        {"timestamp", FormatUtcDateTime(n.publishedAtMs)}});
    }
    return json{{"news", std::move(news)}};
}

// A player's feedback: a subject line and a text (line breaks allowed), stored for the operators.
Result<json> BackendService::SubmitReport(Caller& caller, const json& req) {
    // The byte limit is a first, coarse gate. A subject of 101 ASCII letters is well under 400
    // bytes and passes it, and is then refused by the count of code points below; one of 100
    // four-byte characters passes both.
    VARN_TRY(subject, ReqString(req, "subject", kMaxReportSubjectChars * 4));
    VARN_TRY(body, ReqString(req, "body", kMaxReportBodyChars * 4));
    std::size_t subjectChars = 0;
    if (!IsCleanText(subject, &subjectChars, true) || subjectChars == 0 ||
        subjectChars > kMaxReportSubjectChars || subject.find_first_not_of(' ') == std::string::npos) {
        return Bad(BackendError::InvalidRequest, "a report's subject is 1 to " +
                                                     std::to_string(kMaxReportSubjectChars) +
                                                     " characters of text on one line");
    }
    // The check runs on a copy in which line feeds have become spaces, since IsCleanText refuses
    // control characters; the text that is stored keeps its line breaks. Tabs and carriage returns
    // are still refused. A body of nothing but line breaks becomes all spaces and is refused as
    // blank.
    std::string lines = body;
    for (char& c : lines)
        if (c == '\n') c = ' ';
    std::size_t bodyChars = 0;
    if (!IsCleanText(lines, &bodyChars) || bodyChars == 0 || bodyChars > kMaxReportBodyChars ||
        lines.find_first_not_of(' ') == std::string::npos) {
        return Bad(BackendError::InvalidRequest,
                   "a report's text is 1 to " + std::to_string(kMaxReportBodyChars) + " characters of text");
    }
    // Reports are kept for people to read: a client that sends them without end is stopped.
    if (!caller.peer.empty() && !Allow(_reportLimiter, "r:", std::to_string(caller.row))) {
        // The limit is taken after the text has been checked, so a malformed report does not use
        // up the account's allowance.
        return Bad(BackendError::TooManyRequests, "too many reports from this account: try again later");
    }
    VARN_TRY(id, _store->AddReport(_config.titleId, caller.row, subject, body, Now()));
    return json{{"reportId", id}};
}

Result<json> BackendService::UpdateStatistics(Caller& caller, const json& req) {
    if (!req.contains("statistics") || !req["statistics"].is_array() || req["statistics"].empty()) {
        return Bad(BackendError::InvalidRequest, "statistics must be a non-empty list of {name, value}");
    }
    const json& items = req["statistics"];
    if (items.size() > kMaxStatisticsPerUpdate) {
        return Bad(BackendError::TooManyKeys,
                   "one update holds at most " + std::to_string(kMaxStatisticsPerUpdate) + " statistics");
    }
    // Validate everything first, so a bad item changes nothing.
    struct Planned {
        // Points into _statistics; the same pointer twice in the plan means the same statistic
        // twice.
        StatisticState* state;
        // First the value as sent, later the value that results from the aggregation, which is
        // what the answer reports.
        int64_t value;
        // False until the item is known to alter the board. An unchanged item is neither written
        // to the store nor undone.
        bool changed;
        // What Apply reported for this item, used with shared state only; Undo needs it to take
        // the change back.
        SharedBackendState::Applied applied;
    };
    std::vector<Planned> plan;
    std::vector<int64_t> values;
    for (const auto& item : items) {
        if (!item.is_object())
            return Bad(BackendError::InvalidRequest, "each statistic is an object {name, value}");
        VARN_TRY(name, ReqString(item, "name", kMaxKeyBytes));
        VARN_TRY(value, ReqInt(item, "value", INT32_MIN, INT32_MAX));
        VARN_TRY(state, Statistic(name));
        for (const auto& p : plan) {
            // Without shared state each item is worked out from the value on the board, and the
            // board is set only after the store write. A second item for the same statistic would
            // miss the first and overwrite it.
            if (p.state == state) return Bad(BackendError::InvalidRequest, name + " appears twice");
        }
        plan.push_back({state, value, false, {}});
    }
    std::vector<StatisticRecord> writes;
    if (_config.shared) {
        // Aggregated in Redis in one atomic step, so two daemons updating one account at once
        // both count; taken back if the store then fails.
        auto undo = [&] {
            // Items that were not reached yet still have changed set to false and are passed over.
            // The result of Undo is ignored, since the request is already failing with another
            // error.
            for (const auto& p : plan) {
                if (p.changed)
                    (void)_config.shared->Undo({p.state->definition.name, p.state->version}, caller.row,
                                               p.applied);
            }
        };
        for (auto& p : plan) {
            const auto how = p.state->definition.aggregation == StatisticAggregation::Highest
                                 ? SharedBackendState::Aggregation::Highest
                             : p.state->definition.aggregation == StatisticAggregation::Sum
                                 ? SharedBackendState::Aggregation::Sum
                                 : SharedBackendState::Aggregation::Last;
            // No Hold is passed, so the lock is kept from here until the store has answered or the
            // changes are undone.
            auto applied = WithShared(*p.state, p.state->version, [&] {
                return _config.shared->Apply({p.state->definition.name, p.state->version}, caller.row,
                                             p.value, how);
            });
            if (!applied) {
                // Earlier items of the plan have already changed Redis, so they are taken back
                // before the error goes out.
                undo();
                return applied.error();
            }
            // WithShared turns a result without a value into an error, so after the check above
            // the inner optional is filled and can be dereferenced.
            p.applied = *std::move(applied).value();
            p.changed = p.applied.changed;
            p.value = p.applied.value;
            if (p.changed)
                writes.push_back(
                    {caller.row, p.state->definition.name, p.state->version, p.value, p.applied.seq});
        }
        if (!writes.empty()) {
            if (auto s = _store->PutStatistics(writes); !s) {
                undo();
                return s.error();
            }
        }
    } else {
        // Numbers are drawn from a copy. _seq and the boards move on only after the store has
        // accepted the writes, so a failed write leaves memory as it was.
        int64_t seq = _seq;
        for (auto& p : plan) {
            const auto old = p.state->current.ValueOf(caller.row);
            int64_t next = p.value;
            if (old) {
                switch (p.state->definition.aggregation) {
                    case StatisticAggregation::Last:
                        next = p.value;
                        break;
                    case StatisticAggregation::Highest:
                        // With 500 on the board, a value of 300 leaves 500 and a value of 700
                        // gives 700.
                        next = std::max(*old, p.value);
                        break;
                    case StatisticAggregation::Sum:
                        // Both numbers fit in 32 bits, so the 64-bit sum cannot overflow before it
                        // is cut: 2147483000 + 1000 is 2147484000 and becomes 2147483647.
                        next = std::clamp<int64_t>(*old + p.value, INT32_MIN, INT32_MAX);  // saturates
                        break;
                }
            }
            // A first value counts as a change even when it is 0. A result equal to the old value
            // is not written, and the entry keeps its earlier sequence number.
            p.changed = !old || *old != next;
            p.value = next;
            if (p.changed)
                writes.push_back({caller.row, p.state->definition.name, p.state->version, next, ++seq});
        }
        if (!writes.empty()) {
            if (auto s = _store->PutStatistics(writes); !s) return s.error();
        }
        _seq = seq;
        // writes holds the changed items in the order of the plan, so w moves on only with those.
        // If the second of three items did not change, writes[0] belongs to the first and
        // writes[1] to the third.
        std::size_t w = 0;
        for (const auto& p : plan) {
            if (p.changed) p.state->current.Set(caller.row, p.value, writes[w++].seq);
        }
    }
    json out = json::array();
    for (const auto& p : plan) {
        out.push_back({{"name", p.state->definition.name},
                       {"value", p.value},
                       {"version", p.state->version},
                       {"aggregation", AggregationName(p.state->definition.aggregation)}});
    }
    return json{{"statistics", std::move(out)}};
}

Result<json> BackendService::GetStatistics(Caller& caller, const json& req) {
    VARN_TRY(names, OptKeyList(req, "names", kMaxKeysPerRead));
    if (names) {
        for (const auto& n : *names) {
            // An unknown name is an error here, whereas a known statistic in which the account has
            // no value is left out of the answer by StatisticsJson.
            if (!_statistics.count(n)) return Bad(BackendError::StatisticNotFound, "no statistic named " + n);
        }
    }
    VARN_TRY(statistics, StatisticsJson(caller.row, names ? &*names : nullptr));
    return json{{"statistics", std::move(statistics)}};
}

Status BackendService::BoardFor(const json& req, StatisticState** stateOut, int64_t* versionOut) {
    VARN_TRY(name, ReqString(req, "statistic", kMaxKeyBytes));
    VARN_TRY(state, Statistic(name));
    // A missing version means the current one. The whole 64-bit range is let through, because the
    // real test follows: with a weekly statistic at 2810, versions 2810 and 2809 are accepted and
    // others refused.
    VARN_TRY(version, OptInt(req, "version", state->version, INT64_MIN, INT64_MAX));
    *stateOut = state;
    *versionOut = version;
    if (version == state->version) return Success();
    if (state->definition.reset != StatisticReset::Never && version == state->version - 1) return Success();
    return Bad(
        BackendError::InvalidStatisticVersion,
        "only the current period (" + std::to_string(state->version) + ") and the one before are kept");
}

// Whatever is not the current version is taken for the previous one, so the version must have
// passed BoardFor or be state.version itself. Used without shared state only; with it, these
// indexes are not filled.
const LeaderboardIndex* BackendService::LocalBoard(const StatisticState& state, int64_t version) const {
    return version == state.version ? &state.current : &state.previous;
}

// Copies a board from the store into Redis. The highest stored sequence number goes along with the
// entries, because with shared state the numbers of new values come from Apply and not from _seq.
// LoadEntries may add accounts to the directory, so the lock has to be held.
Status BackendService::LoadShared(const StatisticState& state, int64_t version) {
    VARN_TRY(entries, LoadEntries(state.definition.name, version));
    VARN_TRY(maxSeq, _store->MaxStatisticSeq());
    Log("loading leaderboard " + state.definition.name + " period " + std::to_string(version) +
        " into the shared store (" + std::to_string(entries.size()) + " entries)");
    return _config.shared->LoadBoard({state.definition.name, version}, entries, maxSeq);
}

// Runs a read of the shared board, loading the board first when Redis does not hold it (a new
// Redis, or one that lost its data).
template <typename Read>
auto BackendService::WithShared(const StatisticState& state, int64_t version, Read read, Hold* unlock)
    -> decltype(read()) {
    // When a Hold is given, the read runs without the lock, so it must not touch anything the lock
    // protects. The callers' reads use the statistic's name, the version and their own arguments.
    if (unlock) unlock->unlock();
    auto first = read();
    if (unlock) unlock->lock();
    // There are three outcomes: an error is passed on, a filled value is the answer, and success
    // without a value means that Redis does not hold the board, which leads to the load below.
    if (!first || first.value()) return first;
    // The lock is held again from here on, also during the second read, since loading can add
    // accounts to the directory.
    if (auto s = LoadShared(state, version); !s) return s.error();
    auto second = read();
    // There is one retry and no loop: a board that is missing right after it was loaded is
    // reported as an error.
    if (second && !second.value())
        return Bad(BackendError::ServiceUnavailable,
                   "the shared store dropped a leaderboard while loading it");
    return second;
}

// A row read from the shared board: its account may be another daemon's, and its name and
// avatar as another daemon last set them.
Status BackendService::NoteRanked(const SharedBackendState::Ranked& r) {
    // A row whose account this title does not have is no error. It stays in the result without a
    // directory entry, and BoardText leaves it out. The directory is changed here, so this has to
    // run after the lock has been taken again.
    VARN_TRY(known, EnsureAccount(r.account));
    if (!known) return Success();
    auto& d = _directory.at(r.account);
    if (r.profile.displayName) d.displayName = *r.profile.displayName;
    if (r.profile.avatarUrl) d.avatarUrl = *r.profile.avatarUrl;
    return Success();
}

// Brings rows from Redis into the form that the local boards produce, position first and then
// account and value, so that BoardText can treat both alike. Each account passes through
// NoteRanked on the way, which prepares its directory entry.
Result<std::vector<BackendService::Positioned>> BackendService::Positions(
    const std::vector<SharedBackendState::Ranked>& rows) {
    std::vector<Positioned> out;
    out.reserve(rows.size());
    for (const auto& r : rows) {
        if (auto s = NoteRanked(r); !s) return s.error();
        out.push_back({r.position, {r.account, r.value}});
    }
    return out;
}

Result<std::vector<BackendService::Positioned>> BackendService::BoardRange(const StatisticState& state,
                                                                           int64_t version, std::size_t start,
                                                                           std::size_t count, Hold* unlock) {
    if (_config.shared) {
        VARN_TRY(rows, WithShared(
                           state, version,
                           [&] {
                               return _config.shared->Range({state.definition.name, version}, start, count);
                           },
                           unlock));
        VARN_TRY(positions, Positions(*rows));
        return positions;
    }
    // The local index belongs to the state that the lock protects, so unlock is not used on this
    // path.
    std::vector<Positioned> rows;
    // start is raised with each entry, so positions go on from the requested place: a start of 20
    // gives 20, 21, 22 and so on. Positions count from 0.
    for (const auto& e : LocalBoard(state, version)->Range(start, count)) rows.push_back({start++, e});
    return rows;
}

Result<std::vector<std::optional<BackendService::Positioned>>> BackendService::BoardLookup(
    const StatisticState& state, int64_t version, const std::vector<int64_t>& rows, Hold* unlock) {
    std::vector<std::optional<Positioned>> out;
    if (_config.shared) {
        VARN_TRY(found, WithShared(
                            state, version,
                            [&] {
                                return _config.shared->Lookup({state.definition.name, version}, rows);
                            },
                            unlock));
        for (const auto& f : *found) {
            if (f) {
                if (auto s = NoteRanked(*f); !s) return s.error();
            }
            if (f) {
                out.push_back(Positioned{f->position, {f->account, f->value}});
            } else {
                out.emplace_back();
            }
        }
        return out;
    }
    // Gives one result per requested row in the same order, empty where the account has no value;
    // StatisticsJson takes the first as the answer for its single row.
    const LeaderboardIndex* board = LocalBoard(state, version);
    for (int64_t row : rows) {
        if (auto rank = board->RankOf(row)) {
            // An account with a rank also has a value on the same board, so the second lookup can
            // be dereferenced.
            out.push_back(Positioned{*rank, {row, *board->ValueOf(row)}});
        } else {
            out.emplace_back();
        }
    }
    return out;
}

namespace {
// Where a window of `count` centred on `rank` starts in a board of `size` entries.
std::size_t CentredStart(std::optional<std::size_t> rank, std::size_t count, std::size_t size) {
    // Rank, start and size are unsigned, so each subtraction is guarded against going below 0.
    // With 100 entries and a count of 10, rank 50 starts at 45, rank 2 at 0, and rank 98 would
    // start at 93 but is moved to 90 so that the window is full. A board of 6 entries starts at 0.
    const std::size_t lastStart = size > count ? size - count : 0;
    if (!rank) return lastStart;  // unranked: the end of the board, where the player would enter
    const std::size_t start = *rank >= count / 2 ? *rank - count / 2 : 0;
    return std::min(start, lastStart);
}

void AppendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and count as below 0x20; the
        // cast keeps UTF-8 bytes out of the escape branch.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}
}  // namespace

Result<std::vector<BackendService::Positioned>> BackendService::BoardAround(const StatisticState& state,
                                                                            int64_t version, int64_t row,
                                                                            std::size_t count, Hold* unlock) {
    if (_config.shared) {
        VARN_TRY(rows, WithShared(
                           state, version,
                           [&] {
                               return _config.shared->Around({state.definition.name, version}, row, count);
                           },
                           unlock));
        VARN_TRY(positions, Positions(*rows));
        return positions;
    }
    const LeaderboardIndex* board = LocalBoard(state, version);
    // Rank, size and range are read under the same lock, so the window fits the board it was
    // computed for. An account without a value gets the end of the board. With shared state the
    // window comes from the Around call instead.
    return BoardRange(state, version, CentredStart(board->RankOf(row), count, board->size()), count);
}

// Leaderboard answers are the largest the game asks for (100 entries, several times a minute),
// so they are written as text directly instead of through a JSON tree.
Result<json> BackendService::BoardText(Caller& caller, const StatisticState& state, int64_t version,
                                       const std::vector<Positioned>& rows) {
    // The answer goes into the caller's text, and the null JSON returned at the end is ignored by
    // Start. The reserved size is an estimate to save reallocations and no limit; long names
    // simply make the string grow.
    std::string& out = caller.text;
    out.reserve(96 + rows.size() * 128);
    out += "{\"statistic\":";
    AppendJsonString(out, state.definition.name);
    out += ",\"version\":" + std::to_string(version);
    // A statistic that does not reset gets no nextReset field. For the previous period the field
    // holds the moment that period ended.
    if (auto next = NextResetAtMs(state.definition.reset, version)) {
        out += ",\"nextReset\":\"" + FormatUtcDateTime(*next) + "\"";
    }
    out += ",\"entries\":[";
    // Enough for a 64-bit number: the longest, -9223372036854775808, takes 20 characters. to_chars
    // writes no terminating zero, so the end comes from the returned pointer.
    char number[24];
    auto appendNumber = [&](auto v) {
        const auto r = std::to_chars(number, number + sizeof number, v);
        out.append(number, r.ptr);
    };
    bool first = true;
    for (const auto& [position, e] : rows) {
        // The positions of the remaining rows stay as they are, so the list can show a gap. The
        // flag for the first entry is cleared only after this test, which keeps the commas right
        // when the first row is skipped.
        if (!_directory.count(e.account)) continue;  // an account the store no longer holds
        const auto& d = _directory.at(e.account);
        out += first ? "{\"position\":" : ",{\"position\":";
        first = false;
        appendNumber(position);
        out += ",\"value\":";
        appendNumber(e.value);
        out += ",\"accountId\":\"";
        // Needs no escaping, since an account id is made of the digits 0-9 and A-F.
        out += d.accountId;
        out += "\",\"displayName\":";
        AppendJsonString(out, d.displayName);
        out += ",\"avatarUrl\":";
        AppendJsonString(out, d.avatarUrl);
        out += '}';
    }
    out += "]}";
    return json();
}

Result<json> BackendService::LeaderboardTop(Caller& caller, const json& req) {
    StatisticState* state = nullptr;
    int64_t version = 0;
    if (auto s = BoardFor(req, &state, &version); !s) return s.error();
    VARN_TRY(start, OptInt(req, "start", 0, 0, INT32_MAX));
    VARN_TRY(count, OptInt(req, "maxResults", 10, 1, kMaxResults));
    // version is a copy, so the answer names the board that was read even if another request turns
    // the period while the lock is released.
    VARN_TRY(rows, BoardRange(*state, version, static_cast<std::size_t>(start),
                              static_cast<std::size_t>(count), caller.hold));
    return BoardText(caller, *state, version, rows);
}

// Start calls this before it takes the lock, so it reads the definition and not state.version,
// which EnsurePeriod may be changing, and works out the version from the clock. A field of the
// wrong type or out of range gives no ask and no error; the handler checks the request again and
// reports the fault.
std::optional<SharedBackendState::AroundAsk> BackendService::AroundAskOf(const json& request) const {
    const auto name = request.find("statistic");
    if (name == request.end() || !name->is_string()) return std::nullopt;
    const auto it = _statistics.find(name->get_ref<const std::string&>());
    if (it == _statistics.end()) return std::nullopt;
    const StatisticDefinition& definition = it->second.definition;
    int64_t version = StatisticVersionAt(definition.reset, Now());
    if (const auto v = request.find("version"); v != request.end() && !v->is_null()) {
        if (!v->is_number_integer()) return std::nullopt;
        version = v->get<int64_t>();
    }
    // This default and the limit below must match those in LeaderboardAround. If they differ, the
    // window fetched in advance is not the one asked for and the board is read a second time.
    int64_t count = 10;
    if (const auto c = request.find("maxResults"); c != request.end() && !c->is_null()) {
        if (!c->is_number_integer()) return std::nullopt;
        count = c->get<int64_t>();
    }
    if (count < 1 || count > kMaxResults) return std::nullopt;
    return SharedBackendState::AroundAsk{{definition.name, version}, static_cast<std::size_t>(count)};
}

Result<json> BackendService::LeaderboardAround(Caller& caller, const json& req) {
    StatisticState* state = nullptr;
    int64_t version = 0;
    if (auto s = BoardFor(req, &state, &version); !s) return s.error();
    VARN_TRY(count, OptInt(req, "maxResults", 10, 1, kMaxResults));
    // The window read with the ticket serves when it is the one asked for here (the period may
    // have turned in between) and its board was loaded; otherwise it is read again.
    const auto& asked = caller.aroundAsked;
    if (caller.around && asked && asked->board.statistic == state->definition.name &&
        asked->board.version == version && asked->count == static_cast<std::size_t>(count)) {
        VARN_TRY(rows, Positions(*caller.around));
        return BoardText(caller, *state, version, rows);
    }
    VARN_TRY(rows, BoardAround(*state, version, caller.row, static_cast<std::size_t>(count), caller.hold));
    return BoardText(caller, *state, version, rows);
}

Result<json> BackendService::LeaderboardFriendsAround(Caller& caller, const json& req) {
    StatisticState* state = nullptr;
    int64_t version = 0;
    if (auto s = BoardFor(req, &state, &version); !s) return s.error();
    VARN_TRY(count, OptInt(req, "maxResults", 10, 1, kMaxResults));
    VARN_TRY(friends, _store->GetFriends(caller.row));
    // The caller is looked up along with the friends, so that the list can be centred on them.
    friends.push_back(caller.row);
    // The player and the friends with a value, in board order; positions count within them.
    VARN_TRY(found, BoardLookup(*state, version, friends, caller.hold));
    std::vector<Positioned> ranked;
    for (const auto& f : found) {
        if (f) ranked.push_back(*f);
    }
    // Sorts by the position on the whole board. Those positions are then replaced by the index in
    // this list: friends at 4, 17 and 250 appear as 0, 1 and 2.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Stays empty when the caller has no value on this board; CentredStart then picks the end of
    // the list.
    std::optional<std::size_t> mine;
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        if (ranked[i].second.account == caller.row) mine = i;
    }
    const auto n = static_cast<std::size_t>(count);
    std::vector<Positioned> rows;
    for (std::size_t i = CentredStart(mine, n, ranked.size()); i < ranked.size() && rows.size() < n; ++i) {
        rows.push_back({i, ranked[i].second});
    }
    return BoardText(caller, *state, version, rows);
}

Result<json> BackendService::GetFriends(Caller& caller, const json&) {
    VARN_TRY(friends, _store->GetFriends(caller.row));
    std::vector<int64_t> known;
    for (int64_t row : friends) {
        // A stored friend whose account this title no longer has is left out, which also makes
        // sure that ProfileJson finds each remaining row in the directory.
        VARN_TRY(found, EnsureAccount(row));
        if (found) known.push_back(row);
    }
    // One call fetches the changed names and avatars for the whole list, not one per friend.
    if (auto s = RefreshProfiles(known); !s) return s.error();
    json list = json::array();
    for (int64_t row : known) list.push_back(ProfileJson(row));
    return json{{"friends", std::move(list)}};
}

Result<json> BackendService::AddFriend(Caller& caller, const json& req) {
    VARN_TRY(accountId, ReqString(req, "accountId", 64));
    VARN_TRY(row, RowOf(accountId));
    if (row == caller.row)
        return Bad(BackendError::CannotFriendSelf, "an account cannot add itself as a friend");
    VARN_TRY(friends, _store->GetFriends(caller.row));
    // Tested before the size of the list, so adding an existing friend to a full list reports
    // FriendAlreadyAdded and not TooManyFriends.
    if (std::find(friends.begin(), friends.end(), row) != friends.end()) {
        return Bad(BackendError::FriendAlreadyAdded, accountId + " is a friend already");
    }
    if (friends.size() >= kMaxFriends) {
        return Bad(BackendError::TooManyFriends,
                   "a friend list holds at most " + std::to_string(kMaxFriends) + " friends");
    }
    if (auto s = _store->AddFriend(caller.row, row, Now()); !s) return s.error();
    return json{{"friend", ProfileJson(row)}};
}

Result<json> BackendService::RemoveFriend(Caller& caller, const json& req) {
    VARN_TRY(accountId, ReqString(req, "accountId", 64));
    VARN_TRY(row, RowOf(accountId));
    // An account that exists but is not on the list is no error here; "removed" passes on what the
    // store reports.
    VARN_TRY(removed, _store->RemoveFriend(caller.row, row));
    return json{{"removed", removed}};
}

Result<json> BackendService::UpdateDisplayName(Caller& caller, const json& req) {
    VARN_TRY(name, ReqString(req, "displayName", kMaxDisplayNameChars * 4));
    std::size_t chars = 0;
    // The limit counts code points, so 25 characters of several bytes each are accepted. A name of
    // spaces alone is refused, while spaces around other text are kept as sent.
    if (!IsCleanText(name, &chars, true) || chars == 0 || chars > kMaxDisplayNameChars ||
        name.find_first_not_of(' ') == std::string::npos) {
        return Bad(BackendError::InvalidDisplayName,
                   "a display name is 1 to 25 characters of text, without control or format characters");
    }
    // The store comes first, so if it fails, neither the directory nor Redis shows a name that was
    // not saved. Redis comes last and passes the change on to other daemons, which pick it up
    // through RefreshProfiles or NoteRanked.
    if (auto s = _store->SetDisplayName(caller.row, name); !s) return s.error();
    auto& entry = _directory.at(caller.row);
    entry.displayName = name;
    if (_config.shared) {
        if (auto s = _config.shared->PutDisplayName(caller.row, name); !s) return s.error();
    }
    return json{{"displayName", name}};
}

Result<json> BackendService::UpdateAvatarUrl(Caller& caller, const json& req) {
    // An empty text is accepted, unlike for a display name, and leaves the account with an empty
    // avatar address.
    VARN_TRY(url, ReqString(req, "avatarUrl", kMaxAvatarUrlBytes));
    if (!IsCleanText(url, nullptr)) return Bad(BackendError::InvalidRequest, "avatarUrl must be plain text");
    // Saved in the same order as a display name: store, directory, then Redis.
    if (auto s = _store->SetAvatarUrl(caller.row, url); !s) return s.error();
    auto& entry = _directory.at(caller.row);
    entry.avatarUrl = url;
    if (_config.shared) {
        if (auto s = _config.shared->PutAvatarUrl(caller.row, url); !s) return s.error();
    }
    return json{{"avatarUrl", url}};
}

Result<json> BackendService::AddCurrency(Caller& caller, const json& req) {
    return ChangeCurrency(caller, req, +1);
}
Result<json> BackendService::SubtractCurrency(Caller& caller, const json& req) {
    return ChangeCurrency(caller, req, -1);
}

Result<json> BackendService::ChangeCurrency(Caller& caller, const json& req, int sign) {
    VARN_TRY(code, ReqString(req, "currency", 16));
    if (std::find(_config.currencies.begin(), _config.currencies.end(), code) == _config.currencies.end()) {
        return Bad(BackendError::InvalidCurrency, "the title has no currency " + code);
    }
    // The amount is positive for both operations and the sign comes from the handler, so a
    // negative amount cannot turn an addition into a subtraction.
    VARN_TRY(amount, ReqInt(req, "amount", 1, kMaxCurrencyAmount));
    // A balance never goes below zero nor past the 32-bit range; the answer says when a change
    // was cut short. Read and written in one step of the store, since another daemon may change
    // the same balance at the same moment.
    VARN_TRY(change, _store->ChangeBalance(caller.row, code, sign * amount, kMaxBalance));
    // Subtracting 50 from a balance of 30 gives before 30 and after 0, so changedBy is -30 and, as
    // that is not -50, clamped is true.
    const int64_t before = change.before, after = change.after;
    return json{{"currency", code},
                {"balance", after},
                {"changedBy", after - before},
                {"clamped", after - before != sign * amount}};
}

}  // namespace varn::backend
