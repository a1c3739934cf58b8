// SharedBackendState: the part of the backend's state that several daemons on one store must
// see alike, kept in Redis: live session tickets (by digest, with expiry), the rank index of each
// statistic and period (a sorted set), and display names and avatars for leaderboard rows.
//
// Rank order is the in-memory index's: higher value first, then the account that reached it
// first (`seq`), then the lower account row. A board is a sorted set scored by minus the value,
// whose members are the seq and the row as 16 hex digits each, so members of one score sort by
// seq, then row; a hash maps each row to its member. The seq counter lives in Redis too, so
// daemons never hand out the same one. Updates are Lua scripts: one atomic step per change,
// whichever daemon makes it.
//
// A board is usable once it was loaded from the store (a marker key says so); every script
// answers "not loaded" without it, and the caller loads the board and asks again. Loads merge
// by seq (the newer entry wins), so two daemons loading at once, or a load racing a live
// update, end in the same board. Not thread-safe beyond the client's own serialisation: the
// backend calls it under its lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Result.h"
#include "services/backend/BackendStore.h"
#include "services/backend/RateLimiter.h"
#include "services/redis/RedisClient.h"

namespace varn::backend {

// What a board read answers: nothing (`loaded` false) when the board is not loaded.
template <typename T>
struct IfLoaded {
    bool loaded = false;
    T value{};
    explicit operator bool() const { return loaded; }
    T& operator*() & { return value; }
    const T& operator*() const& { return value; }
    T&& operator*() && { return std::move(value); }
    static IfLoaded Missing() { return {}; }
    static IfLoaded Of(T v) { return {true, std::move(v)}; }
};

class SharedBackendState {
  public:
    // `url` is redis://...; `prefix` starts every key (one title's daemons share one prefix).
    // Several connections, so that requests on several threads do not queue on one.
    static Result<std::unique_ptr<SharedBackendState>> Connect(const std::string& url, std::string prefix,
                                                               redis::RedisOptions options = {1000, 2000, 500,
                                                                                              8});
    SharedBackendState(std::unique_ptr<redis::RedisClient> client, std::string prefix);

    // ---- sessions ----
    // Stores a ticket's digest and retires the oldest live ones past `maxPerAccount`; answers
    // the retired digests.
    Result<std::vector<std::string>> PutSession(const SessionRecord& session, int64_t nowMs,
                                                std::size_t maxPerAccount);
    Result<std::optional<SessionRecord>> FindSession(const std::string& digest);
    // Whether there was such a session.
    Result<bool> EndSession(const std::string& digest);

    // ---- rate limits ----
    // Token buckets that every daemon counts in, so that a limit holds however many daemons a
    // client spreads its requests over (RateLimiter's rule: `burst` at once, then `perSecond`).
    // A bucket expires once it has filled up again. `key` names the limit and its subject
    // ("a:" and an address, "u:" and an account row, ...).
    struct Bucket {
        std::string key;
        RateLimit limit;
    };
    // Takes one action from the bucket at `nowMs`; false when it has none left.
    Result<bool> Take(const Bucket& bucket, int64_t nowMs);
    // A request with a ticket in one round trip: one action from the address's bucket (when
    // given; a refusal stops there), the ticket's session, and one action from the bucket of
    // the session's account (`accountKind` and the row, when `accountLimit` is enabled).
    // With `around`, the same round trip also reads the board's `count` entries around the
    // session's account (see Around()), for a leaderboard read that would otherwise cost a
    // second one.
    struct AroundAsk;
    struct Admission;
    Result<Admission> Admit(const std::optional<Bucket>& address, const std::string& ticketDigest,
                            const std::string& accountKind, RateLimit accountLimit, int64_t nowMs,
                            const std::optional<AroundAsk>& around = std::nullopt);

    // ---- boards ----
    struct Board {
        std::string statistic;
        int64_t version = 0;
    };
    struct Profile {
        std::optional<std::string> displayName, avatarUrl;  // nothing: never stored here
    };
    struct Ranked {
        std::size_t position = 0;
        int64_t account = 0;
        int64_t value = 0;
        Profile profile;  // as the daemons last set it
    };
    struct AroundAsk {
        Board board;
        std::size_t count = 0;
    };
    struct Admission {
        bool addressAllowed = true;
        std::optional<SessionRecord> session;
        bool accountAllowed = true;
        IfLoaded<std::vector<Ranked>> around;  // when asked, and the session and board were found
    };
    // Replaces nothing newer: entries merge by seq. `maxSeq` raises the shared seq counter to
    // at least the store's. Marks the board loaded.
    Status LoadBoard(const Board& board, const std::vector<StatisticRecord>& entries, int64_t maxSeq);
    // Boards of periods long gone are dropped after `ttlMs`.
    Status ExpireBoard(const Board& board, int64_t ttlMs);

    enum class Aggregation { Last, Highest, Sum };
    struct Applied {
        bool changed = false;
        int64_t value = 0;  // the account's value after the change
        int64_t seq = 0;    // the change's seq (when changed)
        std::string member, oldMember;
        int64_t oldValue = 0;
    };
    // Nothing when the board is not loaded.
    Result<IfLoaded<Applied>> Apply(const Board& board, int64_t account, int64_t value,
                                    Aggregation aggregation);
    // Takes back an applied change that the store then failed to keep, unless another change
    // came after it.
    Status Undo(const Board& board, int64_t account, const Applied& applied);

    // Positions `start` onwards; nothing when the board is not loaded.
    Result<IfLoaded<std::vector<Ranked>>> Range(const Board& board, std::size_t start, std::size_t count);
    // `count` entries centred on the account (the end of the board when it has no value).
    Result<IfLoaded<std::vector<Ranked>>> Around(const Board& board, int64_t account, std::size_t count);
    // The position and value of each account, nothing for one without a value.
    Result<IfLoaded<std::vector<std::optional<Ranked>>>> Lookup(const Board& board,
                                                                const std::vector<int64_t>& accounts);

    // ---- profiles ----
    // Each field on its own, so that a daemon that changes one never writes back a stale copy
    // of the other.
    Status PutDisplayName(int64_t account, const std::string& displayName);
    Status PutAvatarUrl(int64_t account, const std::string& avatarUrl);
    Result<std::vector<Profile>> Profiles(const std::vector<int64_t>& accounts);

    const redis::RedisAddress& address() const { return _client->address(); }

  private:
    std::string BoardKey(const Board& b, const char* kind) const;
    std::vector<std::string> BoardKeys(const Board& b) const;

    std::unique_ptr<redis::RedisClient> _client;
    std::string _prefix;
};

}  // namespace varn::backend
