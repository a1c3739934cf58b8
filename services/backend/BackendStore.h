// BackendStore: the durable state of the game backend behind one interface, so the SQLite store
// of a single machine and a PostgreSQL store for scale-out answer the same calls. Every write
// returns only once it is durable; a failed call changes nothing (each write is one
// transaction). Implementations are thread-safe. Accounts are addressed by their row id inside
// the service and by their public account id outside.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace varn::backend {

struct AccountRecord {
    int64_t row = 0;
    std::string accountId;  // public id: 16 upper-case hex digits
    std::string titleId;
    std::string displayName;
    std::string avatarUrl;
    int64_t createdAtMs = 0;
};

struct PlayerDataRecord {
    std::string key;
    std::string value;
    bool isPublic = false;
    int64_t updatedAtMs = 0;
};

enum class StatisticAggregation { Last, Highest, Sum };
enum class StatisticReset { Never, Daily, Weekly };

struct StatisticDefinition {
    std::string name;
    StatisticAggregation aggregation = StatisticAggregation::Last;
    StatisticReset reset = StatisticReset::Never;
};

struct StatisticRecord {
    int64_t account = 0;
    std::string name;
    int64_t version = 0;  // the reset period the value belongs to
    int64_t value = 0;
    int64_t seq = 0;  // order of arrival at this value, for stable ties
};

// A live login session: only the digest of its ticket is ever stored.
struct SessionRecord {
    std::string digest;
    int64_t account = 0;
    int64_t expiresAtMs = 0;
};

// One balance before and after a change.
struct BalanceChange {
    int64_t before = 0;
    int64_t after = 0;
};

struct NewsRecord {
    int64_t id = 0;
    std::string title;
    std::string body;
    int64_t publishedAtMs = 0;
};

// A player's feedback, kept for the operators (varn-tool reports list).
struct ReportRecord {
    int64_t id = 0;
    std::string accountId;
    std::string displayName;
    std::string subject;
    std::string body;
    int64_t createdAtMs = 0;
};

class BackendStore {
  public:
    virtual ~BackendStore() = default;

    // Accounts. The login key is a digest of the custom id, never the id itself.
    virtual Result<std::optional<AccountRecord>> FindAccountByLogin(const std::string& titleId,
                                                                    const std::string& loginDigest) = 0;
    virtual Result<std::optional<AccountRecord>> FindAccountById(const std::string& accountId) = 0;
    // By row: another daemon on the same store may have created the account since this one
    // loaded its directory.
    virtual Result<std::optional<AccountRecord>> FindAccountByRow(int64_t row) = 0;
    // Fails with ServiceUnavailable on a store fault; answers nothing when the account id is
    // taken (the caller draws another). The starting balances (currency code -> amount) are
    // written with the account in one transaction, so no account exists without them.
    virtual Result<std::optional<AccountRecord>> CreateAccount(
        const std::string& titleId, const std::string& accountId, const std::string& loginDigest,
        int64_t nowMs, const std::map<std::string, int64_t>& startingBalances) = 0;
    virtual Status ForEachAccount(const std::string& titleId,
                                  const std::function<void(const AccountRecord&)>& fn) = 0;
    virtual Status SetDisplayName(int64_t row, const std::string& name) = 0;
    virtual Status SetAvatarUrl(int64_t row, const std::string& url) = 0;

    // Player data.
    virtual Result<std::vector<PlayerDataRecord>> GetPlayerData(int64_t row) = 0;
    virtual Status UpdatePlayerData(int64_t row, const std::vector<PlayerDataRecord>& upserts,
                                    const std::vector<std::string>& removals) = 0;

    // Statistics: the values of one account for the given versions of each statistic.
    virtual Result<std::vector<StatisticRecord>> GetStatistics(int64_t row) = 0;
    virtual Status PutStatistics(const std::vector<StatisticRecord>& records) = 0;
    virtual Status ForEachStatistic(const std::string& name, int64_t version,
                                    const std::function<void(const StatisticRecord&)>& fn) = 0;
    virtual Result<int64_t> MaxStatisticSeq() = 0;
    virtual Result<std::vector<StatisticDefinition>> GetStatisticDefinitions(const std::string& titleId) = 0;
    virtual Status PutStatisticDefinition(const std::string& titleId, const StatisticDefinition& def) = 0;

    // One-sided friend lists, in the order added.
    virtual Result<std::vector<int64_t>> GetFriends(int64_t row) = 0;
    virtual Status AddFriend(int64_t row, int64_t friendRow, int64_t nowMs) = 0;
    virtual Result<bool> RemoveFriend(int64_t row, int64_t friendRow) = 0;

    // Login sessions, so that tickets outlive a restart of the service. PutSession writes one
    // and deletes the digests it retires in one transaction; ForEachSession deletes every
    // session expired at `nowMs` and lists the others.
    virtual Status PutSession(const SessionRecord& session, const std::vector<std::string>& retired) = 0;
    virtual Status ForEachSession(int64_t nowMs, const std::function<void(const SessionRecord&)>& fn) = 0;
    // Ends one session (a logout); nothing happens for a digest that is not stored.
    virtual Status RemoveSession(const std::string& digest) = 0;

    // Virtual currency balances.
    virtual Result<std::map<std::string, int64_t>> GetBalances(int64_t row) = 0;
    virtual Status SetBalance(int64_t row, const std::string& code, int64_t balance) = 0;
    // Adds `delta` to one balance (a missing one counts as 0) and keeps it within 0 to
    // `maxBalance`, in one atomic step: two changes at once, from any daemons, both count.
    virtual Result<BalanceChange> ChangeBalance(int64_t row, const std::string& code, int64_t delta,
                                                int64_t maxBalance) = 0;

    // Title data and news.
    virtual Result<std::map<std::string, std::string>> GetTitleData(const std::string& titleId) = 0;
    virtual Status SetTitleData(const std::string& titleId, const std::string& key,
                                const std::string& value) = 0;
    virtual Result<bool> RemoveTitleData(const std::string& titleId, const std::string& key) = 0;
    // Newest first.
    virtual Result<std::vector<NewsRecord>> GetTitleNews(const std::string& titleId, int count) = 0;
    // Newest first.
    virtual Result<std::vector<ReportRecord>> GetReports(const std::string& titleId, int count) = 0;
    virtual Result<int64_t> AddReport(const std::string& titleId, int64_t row, const std::string& subject,
                                      const std::string& body, int64_t nowMs) = 0;
    virtual Result<int64_t> AddTitleNews(const std::string& titleId, const std::string& title,
                                         const std::string& body, int64_t nowMs) = 0;

    // Group commit: a store may acknowledge a commit before it is on disk and make it durable
    // in batches. CommitCount() counts this store's commits; WaitDurable(n) returns once the
    // first n are durable. A store whose commits are durable at once keeps the defaults.
    virtual uint64_t CommitCount() const { return 0; }
    virtual Status WaitDurable(uint64_t) { return Success(); }
    // Whether a commit is written here, without a round trip to a server (only the sync of
    // WaitDurable() then waits on the disk).
    virtual bool CommitsLocally() const { return false; }

    // Small markers such as "this title has been seeded".
    virtual Result<std::optional<std::string>> GetMeta(const std::string& key) = 0;
    virtual Status SetMeta(const std::string& key, const std::string& value) = 0;
};

}  // namespace varn::backend
