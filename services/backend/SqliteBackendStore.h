// SqliteBackendStore: the BackendStore of a single machine, one SQLite file in WAL mode; other
// processes (the operator tool) may read and write the same file while the service runs.
// Durability, by SyncMode:
//  - EveryCommit: synchronous=FULL, each commit is on disk before the call returns;
//  - Grouped: commits return once written to the WAL, and WaitDurable() makes them durable with
//    one fdatasync of the WAL shared by every commit waiting at that moment (the service
//    acknowledges a write only after it). One sync then covers many concurrent writes instead
//    of one each. Checkpoints (which keep SQLite's own syncs) run on a thread and connection of
//    their own once the WAL holds kCheckpointPages, so no request waits for one. Every statement
// is a fixed, prepared text with bound parameters: nothing from a request becomes SQL. One
// connection behind a mutex; fast enough for one machine, and the PostgreSQL store replaces it
// beyond that (docs/backend-store.md).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "services/backend/BackendStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace varn::backend {

class SqliteBackendStore final : public BackendStore {
  public:
    enum class SyncMode { EveryCommit, Grouped };
    static constexpr int kCheckpointPages = 1000;
    // Opens or creates the database and its schema.
    static Result<std::unique_ptr<SqliteBackendStore>> Open(const std::string& path,
                                                            SyncMode mode = SyncMode::EveryCommit);
    ~SqliteBackendStore() override;
    SqliteBackendStore(const SqliteBackendStore&) = delete;
    SqliteBackendStore& operator=(const SqliteBackendStore&) = delete;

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
    bool CommitsLocally() const override { return true; }

  private:
    class Statement;
    SqliteBackendStore(sqlite3* db, std::string path, SyncMode mode)
        : _db(db), _path(path), _walPath(std::move(path) + "-wal"), _mode(mode) {}
    Status SyncWal();
    Status StartCheckpointer();
    void Checkpoints();
    Status Exec(const char* sql);
    Status Transaction(const std::function<Status()>& body);
    // The cached prepared form of a fixed SQL text (always a literal of this file).
    Result<sqlite3_stmt*> Prepare(const char* sql);
    Error Fault(const char* what) const;

    sqlite3* _db;
    std::mutex _mutex;
    std::unordered_map<const char*, sqlite3_stmt*> _statements;

    // Title data is read at every login; it is cached until a commit of another connection
    // (the operator tool) or of this one may have changed it.
    std::optional<std::map<std::string, std::string>> _titleCache;
    std::string _titleCacheId;
    int64_t _titleCacheVersion = -1;

    std::string _path;
    std::string _walPath;
    SyncMode _mode;

    // The checkpointer (Grouped mode): woken by the WAL hook once the WAL is long enough.
    sqlite3* _checkpointDb = nullptr;
    std::thread _checkpointer;
    std::mutex _checkpointMutex;
    std::condition_variable _checkpointWanted;
    bool _checkpointDue = false;
    bool _stopping = false;
    std::atomic<uint64_t> _commits{0};
    std::mutex _syncMutex;
    std::condition_variable _synced;
    bool _syncing = false;
    uint64_t _durable = 0;
    int _walFd = -1;
};

}  // namespace varn::backend
