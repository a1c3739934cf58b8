// SqliteBackendStore: the BackendStore of a single machine, one SQLite file. WAL journal with
// synchronous=FULL, so a commit has reached the disk before the call returns; other processes
// (the operator tool) may read and write the same file while the service runs. Every statement
// is a fixed, prepared text with bound parameters: nothing from a request becomes SQL. One
// connection behind a mutex; fast enough for one machine, and the PostgreSQL store replaces it
// beyond that (docs/backend-store.md).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "services/backend/BackendStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace varn::backend {

class SqliteBackendStore final : public BackendStore {
  public:
    // Opens or creates the database and its schema.
    static Result<std::unique_ptr<SqliteBackendStore>> Open(const std::string& path);
    ~SqliteBackendStore() override;
    SqliteBackendStore(const SqliteBackendStore&) = delete;
    SqliteBackendStore& operator=(const SqliteBackendStore&) = delete;

    Result<std::optional<AccountRecord>> FindAccountByLogin(const std::string& titleId,
                                                            const std::string& loginDigest) override;
    Result<std::optional<AccountRecord>> FindAccountById(const std::string& accountId) override;
    Result<std::optional<AccountRecord>> CreateAccount(const std::string& titleId,
                                                       const std::string& accountId,
                                                       const std::string& loginDigest,
                                                       int64_t nowMs) override;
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

    Result<std::map<std::string, int64_t>> GetBalances(int64_t row) override;
    Status SetBalance(int64_t row, const std::string& code, int64_t balance) override;

    Result<std::map<std::string, std::string>> GetTitleData(const std::string& titleId) override;
    Status SetTitleData(const std::string& titleId, const std::string& key,
                        const std::string& value) override;
    Result<bool> RemoveTitleData(const std::string& titleId, const std::string& key) override;
    Result<std::vector<NewsRecord>> GetTitleNews(const std::string& titleId, int count) override;
    Result<int64_t> AddTitleNews(const std::string& titleId, const std::string& title,
                                 const std::string& body, int64_t nowMs) override;

    Result<std::optional<std::string>> GetMeta(const std::string& key) override;
    Status SetMeta(const std::string& key, const std::string& value) override;

  private:
    class Statement;
    explicit SqliteBackendStore(sqlite3* db) : _db(db) {}
    Status Exec(const char* sql);
    Status Transaction(const std::function<Status()>& body);
    // The cached prepared form of a fixed SQL text (always a literal of this file).
    Result<sqlite3_stmt*> Prepare(const char* sql);
    Error Fault(const char* what) const;

    sqlite3* _db;
    std::mutex _mutex;
    std::unordered_map<const char*, sqlite3_stmt*> _statements;
};

}  // namespace varn::backend
