// PostgresBackendStore: the BackendStore for more than one machine, on a PostgreSQL server that
// several daemons may share. The schema mirrors the SQLite store's table for table. Every
// statement is a fixed text prepared once per connection with bound parameters: nothing from a
// request becomes SQL. Durability, by SyncMode:
//  - EveryCommit: synchronous_commit=on, a call returns once the server has flushed its commit;
//  - Grouped: commits return before the flush, and WaitDurable() makes every commit so far
//    durable with one synchronous commit of a mark row of this store (the server's flush of it
//    covers the WAL before it). The service handles one request at a time and acknowledges a
//    write only after WaitDurable(), so one flush serves every request that wrote meanwhile.
// A small pool of connections serves the store's callers in parallel; a connection that breaks
// is reset on its next use, and the call that saw it break fails with ServiceUnavailable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/backend/BackendStore.h"

namespace varn::backend {

class PostgresBackendStore final : public BackendStore {
  public:
    enum class SyncMode { EveryCommit, Grouped };
    // `conninfo` is a libpq connection string or URI (postgresql://user@host:port/db).
    // Creates the schema when it is missing.
    static Result<std::unique_ptr<PostgresBackendStore>> Open(const std::string& conninfo,
                                                              int connections = 8,
                                                              SyncMode mode = SyncMode::EveryCommit);
    ~PostgresBackendStore() override;
    PostgresBackendStore(const PostgresBackendStore&) = delete;
    PostgresBackendStore& operator=(const PostgresBackendStore&) = delete;

    Result<std::optional<AccountRecord>> FindAccountByLogin(const std::string& titleId,
                                                            const std::string& loginDigest) override;
    Result<std::optional<AccountRecord>> FindAccountById(const std::string& accountId) override;
    Result<std::optional<AccountRecord>> FindAccountByRow(int64_t row) override;
    Result<std::optional<AccountRecord>> CreateAccount(
        const std::string& titleId, const std::string& accountId, const std::string& loginDigest,
        int64_t nowMs, const std::map<std::string, int64_t>& startingBalances) override;
    Status ForEachAccount(const std::string& titleId,
                          const std::function<void(const AccountRecord&)>& fn) override;
    Status SetDisplayName(int64_t row, const std::string& name) override;
    Status SetAvatarUrl(int64_t row, const std::string& url) override;

    Result<std::vector<PlayerDataRecord>> GetPlayerData(int64_t row) override;
    Status UpdatePlayerData(int64_t row, const std::vector<PlayerDataRecord>& upserts,
                            const std::vector<std::string>& removals) override;

    Result<std::vector<StatisticRecord>> GetStatistics(int64_t row) override;
    Status PutStatistics(const std::vector<StatisticRecord>& records) override;
    Status ForEachStatistic(const std::string& name, int64_t version,
                            const std::function<void(const StatisticRecord&)>& fn) override;
    Result<int64_t> MaxStatisticSeq() override;
    Result<std::vector<StatisticDefinition>> GetStatisticDefinitions(const std::string& titleId) override;
    Status PutStatisticDefinition(const std::string& titleId, const StatisticDefinition& def) override;

    Result<std::vector<int64_t>> GetFriends(int64_t row) override;
    Status AddFriend(int64_t row, int64_t friendRow, int64_t nowMs) override;
    Result<bool> RemoveFriend(int64_t row, int64_t friendRow) override;

    Status PutSession(const SessionRecord& session, const std::vector<std::string>& retired) override;
    Status ForEachSession(int64_t nowMs, const std::function<void(const SessionRecord&)>& fn) override;
    Status RemoveSession(const std::string& digest) override;

    Result<std::map<std::string, int64_t>> GetBalances(int64_t row) override;
    Status SetBalance(int64_t row, const std::string& code, int64_t balance) override;
    Result<BalanceChange> ChangeBalance(int64_t row, const std::string& code, int64_t delta,
                                        int64_t maxBalance) override;

    Result<std::map<std::string, std::string>> GetTitleData(const std::string& titleId) override;
    Status SetTitleData(const std::string& titleId, const std::string& key,
                        const std::string& value) override;
    Result<bool> RemoveTitleData(const std::string& titleId, const std::string& key) override;
    Result<std::vector<NewsRecord>> GetTitleNews(const std::string& titleId, int count) override;
    Result<std::vector<ReportRecord>> GetReports(const std::string& titleId, int count) override;
    Result<int64_t> AddReport(const std::string& titleId, int64_t row, const std::string& subject,
                              const std::string& body, int64_t nowMs) override;
    Result<int64_t> AddTitleNews(const std::string& titleId, const std::string& title,
                                 const std::string& body, int64_t nowMs) override;

    Result<std::optional<std::string>> GetMeta(const std::string& key) override;
    Status SetMeta(const std::string& key, const std::string& value) override;

    uint64_t CommitCount() const override { return _commits.load(); }
    Status WaitDurable(uint64_t count) override;
    class Connection;

  private:
    class Lease;
    explicit PostgresBackendStore(SyncMode mode);
    Lease Acquire();
    Status Flush();
    // Runs `body` in one transaction on one connection; a failure rolls it all back.
    Status Transaction(const std::function<Status(Connection&)>& body);

    std::mutex _mutex;
    std::condition_variable _returned;
    std::vector<std::unique_ptr<Connection>> _idle;

    SyncMode _mode;
    std::string _markKey;
    std::atomic<uint64_t> _commits{0};
    std::mutex _syncMutex;
    std::condition_variable _synced;
    bool _syncing = false;
    uint64_t _durable = 0;
};

}  // namespace varn::backend
