// PushStore: the push service's durable state in one SQLite file (DIR/push.db): the registered
// devices (push id, account, device) and the notifications not yet acknowledged by their
// device. WAL with synchronous=FULL: a committed batch is on disk, so a notification whose post
// was acknowledged survives a SIGKILL or a power cut. Writes are grouped: the service opens a
// batch, makes every write of one round of its loop, and commits once before it answers
// anyone (one sync for many posts). Statements are fixed texts with bound parameters.
// Single-threaded: the service's loop owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "sdk/wire/PushWire.h"

struct sqlite3;
struct sqlite3_stmt;

namespace varn::push {

struct StoredNotification {
    std::uint64_t id = 0;
    std::string pushId;  // the recipient
    std::string senderAccountId;
    std::string senderPushId;
    TextMap contents;
    TextMap data;
    std::int64_t sentAtMs = 0;
    std::int64_t expiresAtMs = 0;
};

class PushStore {
  public:
    static Result<std::unique_ptr<PushStore>> Open(const std::string& path);
    ~PushStore();
    PushStore(const PushStore&) = delete;
    PushStore& operator=(const PushStore&) = delete;

    // Starts a batch unless one is open; Commit makes every write of it durable at once.
    Status Begin();
    Status Commit();
    void Rollback();
    bool inBatch() const { return _inBatch; }

    // The push id of this account's device, made from `newPushId` at its first registration.
    Result<std::string> DevicePushId(const std::string& accountId, const std::string& deviceId,
                                     const std::string& newPushId);
    // The account a push id belongs to, if any device registered it.
    Result<std::optional<std::string>> AccountOf(const std::string& pushId);

    Result<std::uint64_t> Add(const StoredNotification& n);
    // Forgets a notification of this device (ids of other devices are left alone); whether
    // there was one to forget.
    Result<bool> Remove(const std::string& pushId, std::uint64_t id);
    // Not yet acknowledged and not expired, with ids above `afterId`, oldest first.
    Result<std::vector<StoredNotification>> Pending(const std::string& pushId, std::uint64_t afterId,
                                                    std::int64_t nowMs, std::size_t limit);
    // Deletes what expired by `nowMs`; the number deleted.
    Result<std::size_t> Expire(std::int64_t nowMs);
    Result<std::size_t> CountAll();

  private:
    class Statement;
    PushStore(sqlite3* db, std::string path) : _db(db), _path(std::move(path)) {}
    Status Exec(const char* sql);
    Result<sqlite3_stmt*> Prepare(const char* sql);
    Error Fault(const std::string& what) const;

    sqlite3* _db;
    std::string _path;
    bool _inBatch = false;
    std::vector<std::pair<const char*, sqlite3_stmt*>> _statements;
};

}  // namespace varn::push
