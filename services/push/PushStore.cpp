#include "services/push/PushStore.h"

#include <sqlite3.h>

namespace varn::push {
namespace {

// Runs at every Open, so each statement has to tolerate objects that already exist. AUTOINCREMENT
// never hands out the id of a deleted row again, which lets Pending use an id as a cursor. The
// index on (push_id, id) yields one device's rows already in id order, and the one on expires_ms
// spares Expire a full scan.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS devices(
  push_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  created_ms INTEGER NOT NULL,
  UNIQUE(account_id, device_id));
CREATE TABLE IF NOT EXISTS notifications(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  push_id TEXT NOT NULL,
  sender_account TEXT NOT NULL,
  sender_push_id TEXT NOT NULL,
  contents BLOB NOT NULL,
  data BLOB NOT NULL,
  sent_ms INTEGER NOT NULL,
  expires_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS notifications_by_device ON notifications(push_id, id);
CREATE INDEX IF NOT EXISTS notifications_by_expiry ON notifications(expires_ms);
)sql";

}  // namespace

// A prepared statement checked out for one use: parameters bound by position, reset on exit.
class PushStore::Statement {
  public:
    explicit Statement(sqlite3_stmt* s) : _s(s) {}
    // Statements are cached and shared, so each use must leave them clean. Without the reset, a
    // SELECT that stopped at its first row would keep its read open; a reset alone keeps the old
    // parameters, hence the second call.
    ~Statement() {
        sqlite3_reset(_s);
        sqlite3_clear_bindings(_s);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& Bind(int i, std::int64_t v) {
        sqlite3_bind_int64(_s, i, v);
        return *this;
    }
    Statement& Bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the argument may be a
        // temporary that is gone before Step runs. Parameters count from 1, while result columns
        // count from 0.
        sqlite3_bind_text(_s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& BindBlob(int i, const wire::Bytes& v) {
        sqlite3_bind_blob(_s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int Step() { return sqlite3_step(_s); }
    std::int64_t Int(int col) const { return sqlite3_column_int64(_s, col); }
    // Returns a copy that outlives the statement; SQL NULL becomes an empty string. The text is
    // fetched before its size because sqlite3_column_text may convert the value, and the size must
    // be that of the converted form.
    std::string Text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_s, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(_s, col))) : std::string();
    }
    // The span points into SQLite's own memory and is valid only until the next Step or the reset,
    // so decode it before moving on.
    std::span<const std::uint8_t> Blob(int col) const {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(_s, col));
        return {p, p ? static_cast<std::size_t>(sqlite3_column_bytes(_s, col)) : 0};
    }

  private:
    sqlite3_stmt* _s;
};

Result<std::unique_ptr<PushStore>> PushStore::Open(const std::string& path) {
    sqlite3* db = nullptr;
    // NOMUTEX drops SQLite's lock around the connection, so two threads must never use this store
    // at the same time.
    const int rc = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // A failed open usually still leaves a handle that holds the error text and must be closed.
    // The message is therefore built before sqlite3_close, which accepts null.
    if (rc != SQLITE_OK) {
        std::string message =
            "cannot open the push database " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return Error{PushCode::ServiceUnavailable, std::move(message)};
    }
    std::unique_ptr<PushStore> store(new PushStore(db, path));
    sqlite3_busy_timeout(db, 5000);
    // FULL: every commit syncs the WAL, so an acknowledged post is on disk.
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", kSchema}) {
        if (auto s = store->Exec(sql); !s) return s.error();
    }
    return store;
}

// An open batch is discarded, not committed. The statements must be finalized first, because
// sqlite3_close refuses to close a connection that still has some.
PushStore::~PushStore() {
    if (_inBatch) Rollback();
    for (auto& [sql, stmt] : _statements) sqlite3_finalize(stmt);
    sqlite3_close(_db);
}

// Reads the connection's most recent error, so call it straight after the failing call, before
// another SQLite call replaces the text.
Error PushStore::Fault(const std::string& what) const {
    return Error{PushCode::ServiceUnavailable,
                 "push store (" + _path + ") failed to " + what + ": " + sqlite3_errmsg(_db)};
}

Status PushStore::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        return Error{PushCode::ServiceUnavailable, "push store (" + _path + "): " + text};
    }
    return Success();
}

// A text that fails to compile isn't cached, so the next call tries again. The returned statement
// stays owned by the store, and callers must not finalize it.
Result<sqlite3_stmt*> PushStore::Prepare(const char* sql) {
    // Keyed by the text's address: every statement is a literal of this file.
    for (auto& [text, stmt] : _statements)
        if (text == sql) return stmt;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        return Fault("prepare a statement");
    _statements.emplace_back(sql, stmt);
    return stmt;
}

Status PushStore::Begin() {
    if (_inBatch) return Success();
    // IMMEDIATE takes the write lock now, so a conflict with another writer shows up here and not
    // halfway through the batch. The flag is set only after success, so a failed Begin can simply
    // be repeated.
    if (auto s = Exec("BEGIN IMMEDIATE"); !s) return s;
    _inBatch = true;
    return Success();
}

Status PushStore::Commit() {
    if (!_inBatch) return Success();
    _inBatch = false;
    // A COMMIT that fails, for instance on a busy database, can leave the transaction open, and
    // the next BEGIN would then be refused. The rollback prevents that, but every write since
    // Begin is lost and the caller must not report any of them as stored.
    if (auto s = Exec("COMMIT"); !s) {
        (void)Exec("ROLLBACK");
        return s;
    }
    return Success();
}

void PushStore::Rollback() {
    if (!_inBatch) return;
    _inBatch = false;
    (void)Exec("ROLLBACK");
}

// Looks the pair up first and inserts only if it is absent. If a device holds "a" and registers
// again offering "b", it gets "a" back and "b" is dropped. The inner scope resets the SELECT
// before the insert starts.
Result<std::string> PushStore::DevicePushId(const std::string& accountId, const std::string& deviceId,
                                            const std::string& newPushId) {
    auto find = Prepare("SELECT push_id FROM devices WHERE account_id = ? AND device_id = ?");
    if (!find) return find.error();
    {
        Statement s(find.value());
        s.Bind(1, accountId).Bind(2, deviceId);
        const int rc = s.Step();
        if (rc == SQLITE_ROW) return s.Text(0);
        if (rc != SQLITE_DONE) return Fault("look up a device");
    }
    auto insert =
        Prepare("INSERT INTO devices(push_id, account_id, device_id, created_ms) VALUES(?, ?, ?, 0)");
    if (!insert) return insert.error();
    Statement s(insert.value());
    s.Bind(1, newPushId).Bind(2, accountId).Bind(3, deviceId);
    if (s.Step() != SQLITE_DONE) return Fault("register a device");
    return newPushId;
}

// An unknown push id is a success holding an empty optional; an error means only that the lookup
// itself failed.
Result<std::optional<std::string>> PushStore::AccountOf(const std::string& pushId) {
    auto find = Prepare("SELECT account_id FROM devices WHERE push_id = ?");
    if (!find) return find.error();
    Statement s(find.value());
    s.Bind(1, pushId);
    const int rc = s.Step();
    if (rc == SQLITE_ROW) return std::optional<std::string>(s.Text(0));
    if (rc != SQLITE_DONE) return Fault("look up a push id");
    return std::optional<std::string>();
}

// The id field of `n` is ignored: SQLite assigns the id, and it is returned. Inside a batch that
// id is provisional until Commit succeeds.
Result<std::uint64_t> PushStore::Add(const StoredNotification& n) {
    auto insert = Prepare(
        "INSERT INTO notifications(push_id, sender_account, sender_push_id, contents, data, sent_ms, "
        "expires_ms) VALUES(?, ?, ?, ?, ?, ?, ?)");
    if (!insert) return insert.error();
    Statement s(insert.value());
    s.Bind(1, n.pushId).Bind(2, n.senderAccountId).Bind(3, n.senderPushId);
    s.BindBlob(4, EncodeTextMap(n.contents)).BindBlob(5, EncodeTextMap(n.data));
    s.Bind(6, n.sentAtMs).Bind(7, n.expiresAtMs);
    if (s.Step() != SQLITE_DONE) return Fault("store a notification");
    return static_cast<std::uint64_t>(sqlite3_last_insert_rowid(_db));
}

Result<bool> PushStore::Remove(const std::string& pushId, std::uint64_t id) {
    auto del = Prepare("DELETE FROM notifications WHERE id = ? AND push_id = ?");
    if (!del) return del.error();
    Statement s(del.value());
    s.Bind(1, static_cast<std::int64_t>(id)).Bind(2, pushId);
    if (s.Step() != SQLITE_DONE) return Fault("forget a notification");
    // Counts the rows of the DELETE just run, so acknowledging the same id twice gives true and
    // then false.
    return sqlite3_changes(_db) > 0;
}

// The lower bound is exclusive: with afterId 5 the first candidate is id 6. `limit` counts the
// rows read, so a row skipped as unreadable still uses up one place.
Result<std::vector<StoredNotification>> PushStore::Pending(const std::string& pushId, std::uint64_t afterId,
                                                           std::int64_t nowMs, std::size_t limit) {
    auto select = Prepare(
        "SELECT id, sender_account, sender_push_id, contents, data, sent_ms, expires_ms FROM notifications "
        "WHERE push_id = ? AND id > ? AND expires_ms > ? ORDER BY id LIMIT ?");
    if (!select) return select.error();
    Statement s(select.value());
    s.Bind(1, pushId).Bind(2, static_cast<std::int64_t>(afterId)).Bind(3, nowMs);
    s.Bind(4, static_cast<std::int64_t>(limit));
    std::vector<StoredNotification> out;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        StoredNotification n;
        n.id = static_cast<std::uint64_t>(s.Int(0));
        n.pushId = pushId;
        n.senderAccountId = s.Text(1);
        n.senderPushId = s.Text(2);
        auto contents = DecodeTextMap(s.Blob(3));
        auto data = DecodeTextMap(s.Blob(4));
        // A row we cannot read was not written by us; skipping it keeps the device's queue moving.
        if (!contents || !data) continue;
        n.contents = std::move(contents).value();
        n.data = std::move(data).value();
        n.sentAtMs = s.Int(5);
        n.expiresAtMs = s.Int(6);
        out.push_back(std::move(n));
    }
    // The loop also ends on an error; the rows gathered so far are then discarded, so a caller
    // never takes a partial list for a complete one.
    if (rc != SQLITE_DONE) return Fault("read pending notifications");
    return out;
}

Result<std::size_t> PushStore::Expire(std::int64_t nowMs) {
    // The exact complement of the test in Pending: at nowMs 1000 a row expiring at 1000 is deleted
    // here and not returned there, while one expiring at 1001 survives both.
    auto del = Prepare("DELETE FROM notifications WHERE expires_ms <= ?");
    if (!del) return del.error();
    Statement s(del.value());
    s.Bind(1, nowMs);
    if (s.Step() != SQLITE_DONE) return Fault("drop expired notifications");
    return static_cast<std::size_t>(sqlite3_changes(_db));
}

Result<std::size_t> PushStore::CountAll() {
    auto count = Prepare("SELECT COUNT(*) FROM notifications");
    if (!count) return count.error();
    Statement s(count.value());
    // COUNT yields one row even for an empty table, so anything else is a failure. Expired rows
    // count until Expire deletes them.
    if (s.Step() != SQLITE_ROW) return Fault("count notifications");
    return static_cast<std::size_t>(s.Int(0));
}

}  // namespace varn::push
