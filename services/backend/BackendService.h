// BackendService: the game backend's request handlers, free of any transport. Each request is
// an operation name ("login", "player-data/update", ...), a JSON object and the caller's
// session ticket; each answer is a status and a JSON object: the result, or
// {"error": {"code", "name", "message"}} (docs/backend-api.md lists every operation).
//
// Accounts belong to one title (the service hosts one). Login by custom id issues a session
// ticket; every other request except "time" must carry a live ticket and acts only for the
// account it names; another account's player data is readable only where it is public.
// Statistics are aggregated per the title's definitions and kept per reset period (weekly
// resets on Monday 00:00 UTC; the previous period stays readable); leaderboards come from
// in-memory rank indexes rebuilt from the store at start. Time comes from the configured clock.
//
// Rate limits (per address, per account, new accounts per address, reports per account) count
// in Redis when the daemons share it, so that they hold across daemons.
//
// Thread-safe: requests are serialised by one lock (the store syncs inside it, so every answer
// follows a durable write); a leaderboard read on the shared store lets it go for its round trip
// to Redis.
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/ads/AdsCore.h"
#include "services/backend/BackendStore.h"
#include "services/backend/LeaderboardIndex.h"
#include "services/backend/RateLimiter.h"
#include "services/backend/SessionTickets.h"
#include "services/backend/SharedBackendState.h"

namespace varn::backend {

struct BackendServiceConfig {
    std::string titleId = "VARN";
    // Milliseconds since the Unix epoch; the system clock when empty.
    std::function<int64_t()> clock;
    int64_t ticketLifetimeMs = 24LL * 3600 * 1000;
    std::size_t maxTicketsPerAccount = 4;
    // The virtual currencies of the title.
    std::vector<std::string> currencies = {"CN"};
    // What a new account holds (code -> amount, 0 to the balance limit); 0 in every currency
    // not named. Only a new account gets it: an existing one keeps its balance.
    std::map<std::string, int64_t> startingBalances;
    // Voice access tokens ("voice/token"): the signing key (32 letters and digits; empty: the
    // operation is refused), the issuer named in every token, and the room service's answer to
    // whether an account is an active member of a room (unset: channel tokens are refused).
    std::string tokenKey;
    std::string tokenIssuer = "varn";
    std::function<bool(const std::string& accountId, const std::string& room)> isRoomMember;
    // One line per notable event (logins, store faults); secrets appear only as short digests.
    std::function<void(std::string_view)> log;
    // Limits of requests that come from the network (a peer address is given): every request
    // of one address, the accounts one address creates, and the requests of one account. An
    // in-process caller (the game's offline core) has no address and no limits.
    RateLimit requestsPerAddress{200, 400};
    RateLimit accountsPerAddress{0.2, 60};  // 60 at once, then one every 5 seconds
    RateLimit requestsPerAccount{20, 100};
    RateLimit reportsPerAccount{1.0 / 60, 5};  // 5 at once, then one a minute
    // Set when several daemons serve the same players on one store: the session tickets, the
    // rank indexes and the names shown on leaderboards then live there instead of in memory.
    std::shared_ptr<SharedBackendState> shared;
};

struct BackendAnswer {
    int status = 200;
    nlohmann::json body = nlohmann::json::object();
    // When set, the body already written as JSON text (large answers skip the tree); `body` is
    // then null. Use Text() or Json() to read either form.
    std::string text;
    bool ok() const { return status == 200; }
    std::string Text() const {
        return text.empty() ? body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : text;
    }
    nlohmann::json Json() const { return text.empty() ? body : nlohmann::json::parse(text, nullptr, false); }
};

class BackendService {
  public:
    static constexpr std::size_t kMaxRequestBytes = 64 * 1024;
    // Arrays and objects inside one another; deeper bodies are refused before they are parsed
    // (the game's requests nest three levels at most).
    static constexpr std::size_t kMaxNestingDepth = 32;

    // Loads the title's statistic definitions (installing the defaults when it has none), the
    // account directory and the rank indexes of the current and previous periods.
    static Result<std::unique_ptr<BackendService>> Create(std::unique_ptr<BackendStore> store,
                                                          BackendServiceConfig config);

    // `peer` is the caller's network address ("" in process), the key of the rate limits.
    BackendAnswer Handle(std::string_view operation, const nlohmann::json& request, std::string_view ticket,
                         std::string_view peer = {});
    // The same for a raw body: a body that is not a JSON object within the size and nesting
    // limits is answered with an error, never thrown.
    BackendAnswer HandleText(std::string_view operation, std::string_view body, std::string_view ticket,
                             std::string_view peer = {});

    static bool IsOperation(std::string_view operation);
    // Whether an operation may commit and then wait for the store's sync (true for unknown
    // names): a server runs those on threads that may block, and the others where it likes.
    static bool MayWrite(std::string_view operation);
    // Whether an operation may wait on a server before its answer is known (the shared store,
    // or a store whose commits are round trips): a server keeps those off its event loop. The
    // others may still wait for their writes to become durable: see Start() and Finish().
    bool MayBlock(std::string_view operation) const;

    // A request handled up to the durability of its writes: `answer` may be sent as it is
    // unless `durableAt` is set; then Finish() (which may wait on a sync) gives the answer.
    // Handle() and HandleText() are Start() and Finish() in one.
    struct Started {
        Started() = default;
        Started(BackendAnswer a)
            : answer(std::move(a)) {}  // NOLINT(google-explicit-constructor): a final answer
        BackendAnswer answer;
        uint64_t durableAt = 0;
        std::string operation;
    };
    Started Start(std::string_view operation, const nlohmann::json& request, std::string_view ticket,
                  std::string_view peer = {});
    Started StartText(std::string_view operation, std::string_view body, std::string_view ticket,
                      std::string_view peer = {});
    BackendAnswer Finish(Started started);
    static BackendAnswer ErrorAnswer(int code, std::string message);

    // For the sibling services of the daemon (chat, push, voice): the account id that a live
    // session ticket belongs to.
    std::optional<std::string> AccountForTicket(std::string_view ticket);

    const std::string& titleId() const { return _config.titleId; }

  private:
    struct DirectoryEntry {
        std::string accountId;
        std::string displayName;
        std::string avatarUrl;
        int64_t createdAtMs = 0;
    };
    struct StatisticState {
        StatisticDefinition definition;
        int64_t version = 0;
        LeaderboardIndex current;
        LeaderboardIndex previous;
    };
    struct Caller {
        int64_t row = 0;
        std::string_view ticket;
        std::unique_lock<std::mutex>* hold = nullptr;  // the request's hold of the core's lock
        std::string_view peer;
        // False when what the handler wrote may be lost in a crash without loss to the player
        // (a login's session: the client logs in again on 1003), so the answer skips the sync.
        bool mustBeDurable = true;
        std::string text;  // a handler's answer written as text, see BackendAnswer
        std::string note;  // a log line, written once the core's lock is let go
        // A shared board's window around the ticket's account, read with the ticket in one
        // round trip, and what it was read for.
        std::optional<SharedBackendState::AroundAsk> aroundAsked;
        IfLoaded<std::vector<SharedBackendState::Ranked>> around;
    };
    using Handler = Result<nlohmann::json> (BackendService::*)(Caller&, const nlohmann::json&);
    struct Operation {
        std::string_view name;
        bool needsTicket;
        Handler handler;
        // False for an operation that never commits, so never waits on the store's sync.
        bool writes = true;
    };
    static const std::vector<Operation>& Operations();
    // For a leaderboard/around request on the shared store: the board and window it names, read
    // before the core's lock (statistics and their definitions never change after start).
    std::optional<SharedBackendState::AroundAsk> AroundAskOf(const nlohmann::json& request) const;

    BackendService(std::unique_ptr<BackendStore> store, BackendServiceConfig config);
    Status Load();
    int64_t Now() const;
    Result<StatisticState*> Statistic(const std::string& name);
    Status EnsurePeriod(StatisticState& state);
    Result<std::vector<StatisticRecord>> LoadEntries(const std::string& name, int64_t version);
    Result<LeaderboardIndex> LoadIndex(const std::string& name, int64_t version);
    Result<int64_t> RowOf(const std::string& accountId);
    // A ticket kept in the shared store: asked of Redis without the lock, then accepted (not
    // expired, an account of this title) under it. An error only when Redis cannot be asked.
    Result<std::optional<SessionRecord>> FindSharedSession(std::string_view ticket) const;
    Result<std::optional<int64_t>> AcceptSession(const std::optional<SessionRecord>& session);
    // Brings an account that another daemon created into the directory; false for none.
    Result<bool> EnsureAccount(int64_t row);
    // Names and avatars from the shared store, which other daemons change.
    Status RefreshProfiles(const std::vector<int64_t>& rows);

    // One period of one statistic, wherever its index lives.
    using Positioned = std::pair<std::size_t, LeaderboardIndex::Entry>;
    const LeaderboardIndex* LocalBoard(const StatisticState& state, int64_t version) const;
    Status NoteRanked(const SharedBackendState::Ranked& row);
    Result<std::vector<Positioned>> Positions(const std::vector<SharedBackendState::Ranked>& rows);
    Status LoadShared(const StatisticState& state, int64_t version);
    // `unlock`, when given, is the request's hold of the core's lock: a shared read lets it go
    // for its round trip to Redis (it touches only what never changes after start), so that
    // other requests are served meanwhile.
    using Hold = std::unique_lock<std::mutex>;
    template <typename Read>
    auto WithShared(const StatisticState& state, int64_t version, Read read, Hold* unlock = nullptr)
        -> decltype(read());
    Result<std::vector<Positioned>> BoardRange(const StatisticState& state, int64_t version,
                                               std::size_t start, std::size_t count, Hold* unlock = nullptr);
    Result<std::vector<Positioned>> BoardAround(const StatisticState& state, int64_t version, int64_t row,
                                                std::size_t count, Hold* unlock = nullptr);
    Result<std::vector<std::optional<Positioned>>> BoardLookup(const StatisticState& state, int64_t version,
                                                               const std::vector<int64_t>& rows,
                                                               Hold* unlock = nullptr);
    Result<nlohmann::json> BoardText(Caller& caller, const StatisticState& state, int64_t version,
                                     const std::vector<Positioned>& rows);
    nlohmann::json AccountInfoJson(int64_t row) const;
    nlohmann::json ProfileJson(int64_t row) const;
    Result<nlohmann::json> PlayerDataJson(int64_t row, const std::vector<std::string>* keys, bool publicOnly);
    Result<nlohmann::json> BalancesJson(int64_t row);
    Result<nlohmann::json> StatisticsJson(int64_t row, const std::vector<std::string>* names);
    // The statistic and period a leaderboard request names.
    Status BoardFor(const nlohmann::json& request, StatisticState** state, int64_t* version);
    void Log(const std::string& line) const;
    // One action of a limit's subject (`kind` names the limit in the shared store): counted in
    // Redis when the daemons share it, so the limit holds across them, else here. A Redis that
    // cannot be asked leaves the count to this daemon until it answers again.
    bool Allow(RateLimiter& local, std::string_view kind, std::string_view subject);

    Result<nlohmann::json> Login(Caller&, const nlohmann::json&);
    Result<nlohmann::json> GetPlayerData(Caller&, const nlohmann::json&);
    Result<nlohmann::json> UpdatePlayerData(Caller&, const nlohmann::json&);
    Result<nlohmann::json> GetAccountInfo(Caller&, const nlohmann::json&);
    Result<nlohmann::json> GetTitleData(Caller&, const nlohmann::json&);
    Result<nlohmann::json> GetTitleNews(Caller&, const nlohmann::json&);
    Result<nlohmann::json> SubmitReport(Caller&, const nlohmann::json&);
    Result<nlohmann::json> UpdateStatistics(Caller&, const nlohmann::json&);
    Result<nlohmann::json> GetStatistics(Caller&, const nlohmann::json&);
    Result<nlohmann::json> LeaderboardTop(Caller&, const nlohmann::json&);
    Result<nlohmann::json> LeaderboardAround(Caller&, const nlohmann::json&);
    Result<nlohmann::json> LeaderboardFriendsAround(Caller&, const nlohmann::json&);
    Result<nlohmann::json> GetFriends(Caller&, const nlohmann::json&);
    Result<nlohmann::json> AddFriend(Caller&, const nlohmann::json&);
    Result<nlohmann::json> RemoveFriend(Caller&, const nlohmann::json&);
    Result<nlohmann::json> UpdateDisplayName(Caller&, const nlohmann::json&);
    Result<nlohmann::json> UpdateAvatarUrl(Caller&, const nlohmann::json&);
    Result<nlohmann::json> AddCurrency(Caller&, const nlohmann::json&);
    Result<nlohmann::json> SubtractCurrency(Caller&, const nlohmann::json&);
    Result<nlohmann::json> ChangeCurrency(Caller&, const nlohmann::json&, int sign);
    Result<nlohmann::json> ClaimDailyReward(Caller&, const nlohmann::json&);
    Result<std::pair<std::map<std::string, ads::Placement>, nlohmann::json>> AdState(Caller& caller);
    Result<nlohmann::json> AdPlacements(Caller&, const nlohmann::json&);
    Result<nlohmann::json> AdImpression(Caller&, const nlohmann::json&);
    Result<nlohmann::json> CurrentTime(Caller&, const nlohmann::json&);
    Result<nlohmann::json> VerifySession(Caller&, const nlohmann::json&);
    Result<nlohmann::json> VoiceToken(Caller&, const nlohmann::json&);
    Result<nlohmann::json> Logout(Caller&, const nlohmann::json&);

    std::unique_ptr<BackendStore> _store;
    BackendServiceConfig _config;
    std::mutex _mutex;
    SessionTickets _tickets;
    RateLimiter _addressLimiter;
    RateLimiter _creationLimiter;
    RateLimiter _accountLimiter;
    RateLimiter _reportLimiter;
    // Accounts by row. Rows are dense (the store numbers them from 1), so a vector finds an
    // entry in one memory access; a leaderboard answer touches a hundred of them.
    class Directory {
      public:
        DirectoryEntry& operator[](int64_t row) {
            assert(row >= 0 && "account rows are positive");
            const auto i = static_cast<std::size_t>(row);
            if (i >= _entries.size()) {
                _entries.resize(i + 1);
                _present.resize(i + 1, false);
            }
            _present[i] = true;
            return _entries[i];
        }
        std::size_t count(int64_t row) const {
            return row >= 0 && static_cast<std::size_t>(row) < _present.size() &&
                   _present[static_cast<std::size_t>(row)];
        }
        DirectoryEntry& at(int64_t row) {
            assert(count(row) && "no such account row");
            return _entries[static_cast<std::size_t>(row)];
        }
        const DirectoryEntry& at(int64_t row) const {
            assert(count(row) && "no such account row");
            return _entries[static_cast<std::size_t>(row)];
        }

      private:
        std::vector<DirectoryEntry> _entries;
        std::vector<bool> _present;
    };
    Directory _directory;
    std::unordered_map<std::string, int64_t> _rowsByAccountId;
    std::map<std::string, StatisticState, std::less<>> _statistics;
    int64_t _seq = 0;
};

// Whether a JSON text nests arrays and objects at most `maxDepth` deep (strings are skipped).
bool JsonNestingWithin(std::string_view text, std::size_t maxDepth);

// Whether a code point is a format character (bidirectional controls, zero-width characters,
// tags and the like), which can make one text look like another.
bool IsFormatCharacter(uint32_t codePoint);

// The reset period that a time falls in, and when the next one starts (Never: 0 and none).
int64_t StatisticVersionAt(StatisticReset reset, int64_t unixMs);
std::optional<int64_t> NextResetAtMs(StatisticReset reset, int64_t version);

}  // namespace varn::backend
