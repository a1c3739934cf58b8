/*
 * Keeps private messages in a single SQLite table, one row per message, with the rising row id
 * giving the arrival order. Open makes the connection and the schema, and the returned store owns
 * that connection until it is destroyed. Each query goes through Statement, whose lifetime is one
 * call, so no statement outlives the method that prepared it. Take reads and deletes inside one
 * transaction, and its caller gets the messages after the commit.
 */
#include "services/chat/HeldMessageStore.h"

#include <sqlite3.h>

namespace varn::chat {
namespace {

// One prepared statement for the length of a call.
class Statement {
  public:
    // When the SQL cannot be prepared, _stmt stays null; ok() reports that, and finalizing null
    // does nothing.
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return _stmt != nullptr; }
    // Parameters count from 1, while the columns read by Text and Int count from 0.
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not live until Step.
    void Bind(int i, const std::string& s) {
        sqlite3_bind_text(_stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    void Bind(int i, std::int64_t v) { sqlite3_bind_int64(_stmt, i, v); }
    int Step() { return sqlite3_step(_stmt); }
    std::string Text(int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(_stmt, i))) : std::string();
    }
    std::int64_t Int(int i) { return sqlite3_column_int64(_stmt, i); }

  private:
    sqlite3_stmt* _stmt = nullptr;
};

}  // namespace

Result<std::unique_ptr<HeldMessageStore>> HeldMessageStore::Open(const std::string& path) {
    sqlite3* db = nullptr;
    const std::string name = path.empty() ? ":memory:" : path;
    if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle that holds the error and has to be closed.
        // The text is copied first because it belongs to that handle.
        std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return Error{1, "cannot open the held-message store " + name + ": " + why};
    }
    // From here the store owns the handle, so an early return during setup closes it too.
    std::unique_ptr<HeldMessageStore> store(new HeldMessageStore(db));
    // These run at every open; IF NOT EXISTS leaves the table and index of an existing file as
    // they are.
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                            "CREATE TABLE IF NOT EXISTS held (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "recipient TEXT NOT NULL, sender TEXT NOT NULL, text TEXT NOT NULL, "
                            "sent_ms INTEGER NOT NULL)",
                            "CREATE INDEX IF NOT EXISTS held_recipient ON held (recipient, id)"}) {
        if (auto done = store->Exec(sql); !done.ok())
            return Error{1, "cannot set up the held-message store " + name + ": " + done.error().message};
    }
    return store;
}

HeldMessageStore::~HeldMessageStore() {
    sqlite3_close(_db);
}

Status HeldMessageStore::Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &error) == SQLITE_OK) return Success();
    std::string why = error ? error : "unknown error";
    sqlite3_free(error);
    return Error{1, why};
}

Status HeldMessageStore::Add(const HeldMessage& m) {
    Statement s(_db, "INSERT INTO held (recipient, sender, text, sent_ms) VALUES (?, ?, ?, ?)");
    if (!s.ok()) return Error{1, sqlite3_errmsg(_db)};
    s.Bind(1, m.recipient);
    s.Bind(2, m.sender);
    s.Bind(3, m.text);
    s.Bind(4, m.sentAtMs);
    if (s.Step() != SQLITE_DONE) return Error{1, sqlite3_errmsg(_db)};
    return Success();
}

std::size_t HeldMessageStore::CountFor(const std::string& recipient) {
    Statement s(_db, "SELECT COUNT(*) FROM held WHERE recipient = ?");
    s.Bind(1, recipient);
    return s.Step() == SQLITE_ROW ? static_cast<std::size_t>(s.Int(0)) : 0;
}

std::size_t HeldMessageStore::Count() {
    Statement s(_db, "SELECT COUNT(*) FROM held");
    return s.Step() == SQLITE_ROW ? static_cast<std::size_t>(s.Int(0)) : 0;
}

Result<std::vector<HeldMessage>> HeldMessageStore::Take(const std::string& recipient) {
    // IMMEDIATE takes the write lock before the read, so no other connection can write between the
    // SELECT and the DELETE.
    if (auto begun = Exec("BEGIN IMMEDIATE"); !begun.ok()) return begun.error();
    std::vector<HeldMessage> out;
    {
        Statement s(_db, "SELECT sender, text, sent_ms FROM held WHERE recipient = ? ORDER BY id");
        s.Bind(1, recipient);
        while (s.Step() == SQLITE_ROW) out.push_back(HeldMessage{recipient, s.Text(0), s.Text(1), s.Int(2)});
    }
    Statement del(_db, "DELETE FROM held WHERE recipient = ?");
    del.Bind(1, recipient);
    if (del.Step() != SQLITE_DONE) {
        // The message is copied before ROLLBACK runs, since that call replaces the connection's
        // last error.
        Error e{1, sqlite3_errmsg(_db)};
        (void)Exec("ROLLBACK");
        return e;
    }
    if (auto committed = Exec("COMMIT"); !committed.ok()) {
        (void)Exec("ROLLBACK");
        return committed.error();
    }
    return out;
}

std::size_t HeldMessageStore::DropOlderThan(std::int64_t cutoffMs) {
    // The comparison is strict: with a cutoff of 1000, a message sent at 999 goes and one sent at
    // 1000 stays.
    Statement s(_db, "DELETE FROM held WHERE sent_ms < ?");
    s.Bind(1, cutoffMs);
    s.Step();
    return static_cast<std::size_t>(sqlite3_changes(_db));
}

}  // namespace varn::chat
