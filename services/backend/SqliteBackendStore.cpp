/*
 * Keeps a game backend's accounts, player data, statistics, friends, currency, sessions, news and
 * reports in one SQLite database. A data method takes _mutex, gets a cached prepared statement
 * from Prepare, wraps it in a Statement that resets it on exit, binds, and steps; batches of
 * writes that must stand or fall together run inside Transaction. Open sets up the connection, the
 * schema and a hook that counts commits. In Grouped mode a commit is not yet on disk when the
 * method returns: the caller passes a commit count to WaitDurable, where one sync serves many
 * callers, while a second connection on its own thread copies the WAL into the database.
 */
#include "services/backend/SqliteBackendStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "services/backend/BackendErrors.h"

namespace varn::backend {

namespace {

// Runs at each open, so each statement must do nothing when its work is already done. IF NOT
// EXISTS also means that a column changed here does not reach a database that already has the
// table. An INTEGER PRIMARY KEY is the table's rowid, which is why sqlite3_last_insert_rowid gives
// accounts.row and the ids of news and reports. The friends table keeps its rowid because
// GetFriends sorts by it.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS accounts (
  row INTEGER PRIMARY KEY,
  account_id TEXT NOT NULL UNIQUE,
  title_id TEXT NOT NULL,
  login_digest TEXT NOT NULL,
  display_name TEXT NOT NULL DEFAULT '',
  avatar_url TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  UNIQUE (title_id, login_digest));
CREATE TABLE IF NOT EXISTS player_data (
  account INTEGER NOT NULL REFERENCES accounts(row),
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  public INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (account, key)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS statistic_definitions (
  title_id TEXT NOT NULL,
  name TEXT NOT NULL,
  aggregation INTEGER NOT NULL,
  reset INTEGER NOT NULL,
  PRIMARY KEY (title_id, name)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS statistics (
  account INTEGER NOT NULL REFERENCES accounts(row),
  name TEXT NOT NULL,
  version INTEGER NOT NULL,
  value INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY (account, name, version)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS statistics_by_period ON statistics (name, version);
CREATE TABLE IF NOT EXISTS friends (
  account INTEGER NOT NULL REFERENCES accounts(row),
  friend INTEGER NOT NULL REFERENCES accounts(row),
  added_at INTEGER NOT NULL,
  PRIMARY KEY (account, friend));
CREATE TABLE IF NOT EXISTS currency (
  account INTEGER NOT NULL REFERENCES accounts(row),
  code TEXT NOT NULL,
  balance INTEGER NOT NULL CHECK (balance >= 0),
  PRIMARY KEY (account, code)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS title_data (
  title_id TEXT NOT NULL,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (title_id, key)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS title_news (
  id INTEGER PRIMARY KEY,
  title_id TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  published_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS reports (
  id INTEGER PRIMARY KEY,
  title_id TEXT NOT NULL,
  account INTEGER NOT NULL REFERENCES accounts(row),
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions (
  id INTEGER PRIMARY KEY,
  digest TEXT NOT NULL UNIQUE,
  account INTEGER NOT NULL REFERENCES accounts(row),
  expires_at INTEGER NOT NULL);
INSERT OR IGNORE INTO meta (key, value) VALUES ('schema_version', '1');
)sql";

// Gives the store's failures one shared code, so callers can tell them apart only by the message.
Error StoreError(std::string message) {
    return Error{Code(BackendError::ServiceUnavailable), std::move(message)};
}

}  // namespace

// A prepared statement checked out for one use: parameters bound by position, reset on exit.
class SqliteBackendStore::Statement {
  public:
    // Borrows the statement; the store's cache owns it and finalizes it in the store's destructor.
    explicit Statement(sqlite3_stmt* s) : _s(s) {}
    // Without the reset, a SELECT left in the middle would keep its read snapshot open, which
    // holds back checkpoints, and the cached statement could not be bound again. Clearing the
    // bindings frees the copied text and keeps old values out of the next use. The result of the
    // reset is dropped because Step has already reported any error.
    ~Statement() {
        sqlite3_reset(_s);
        sqlite3_clear_bindings(_s);
    }
    // A copy would reset the shared statement while the other holder was still stepping through
    // it.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, while the columns read by Int and Text count from 0.
    Statement& Bind(int i, int64_t v) {
        sqlite3_bind_int64(_s, i, v);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the string may go away before Step.
    // Passing the length keeps any zero bytes inside it.
    Statement& Bind(int i, const std::string& v) {
        sqlite3_bind_text(_s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(_s); }
    int64_t Int(int col) const { return sqlite3_column_int64(_s, col); }
    // Copies the text because SQLite's pointer dies at the next step or reset. The text is fetched
    // before the byte count, since fetching may convert the value and change its length. SQL NULL
    // comes back as an empty string.
    std::string Text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_s, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(_s, col))) : std::string();
    }

  private:
    sqlite3_stmt* _s;
};

Result<std::unique_ptr<SqliteBackendStore>> SqliteBackendStore::Open(const std::string& path, SyncMode mode) {
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own lock on the connection, so _mutex is what keeps two threads
    // from using it at once.
    const int rc = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = "cannot open the backend database " + path + ": " +
                              (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // A failed open usually still leaves a handle that must be closed, and the message above
        // is read from it first. The handle is null only when memory ran out, and closing null
        // does nothing.
        sqlite3_close(db);
        return StoreError(std::move(message));
    }
    // From here the store owns the connection, so each early return below closes it through the
    // destructor.
    std::unique_ptr<SqliteBackendStore> store(new SqliteBackendStore(db, path, mode));
    // Waits up to five seconds for a lock held by another connection before a statement fails as
    // busy.
    sqlite3_busy_timeout(db, 5000);
    // WAL lets readers (the operator tool) work beside the service. FULL syncs the WAL on every
    // commit; NORMAL leaves that to WaitDurable(), which syncs once for a whole group.
    const char* sync =
        mode == SyncMode::EveryCommit ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
    // A database of a million accounts is a few hundred megabytes: mapped, a lookup reads its
    // pages without a system call each, and the cache keeps the pages that commits touch.
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL", sync, "PRAGMA foreign_keys=ON", "PRAGMA mmap_size=1073741824",
          "PRAGMA cache_size=-65536", "PRAGMA journal_size_limit=16777216"}) {
        // SQLite keeps foreign_keys per connection and leaves it off by default, so it has to be
        // set at each open for the REFERENCES clauses to be enforced. A negative cache_size counts
        // KiB, so -65536 is 64 MiB; the mapping covers up to 1 GiB, and a WAL file that starts
        // again is cut back to 16 MiB.
        if (auto s = store->Exec(pragma); !s) return s.error();
    }
    // The commit hook is not installed yet, so commits made by the schema are not part of
    // _commits.
    if (auto s = store->Exec(kSchema); !s) return s.error();
    // Called inside every commit of this connection, always under _mutex.
    sqlite3_commit_hook(
        db,
        [](void* self) {
            ++static_cast<SqliteBackendStore*>(self)->_commits;
            // Zero lets the commit go ahead; any other value would turn it into a rollback.
            return 0;
        },
        store.get());
    // With EveryCommit no thread is started and SQLite's automatic checkpoint stays in place.
    if (mode == SyncMode::Grouped) {
        if (auto s = store->StartCheckpointer(); !s) return s.error();
    }
    return store;
}

// The thread goes first because it uses both _checkpointDb and _mutex. The statements go before
// the main connection because sqlite3_close refuses to close one that still has statements.
SqliteBackendStore::~SqliteBackendStore() {
    if (_checkpointer.joinable()) {
        {
            std::lock_guard lock(_checkpointMutex);
            // Set under the lock so that the thread cannot test its condition, miss the change and
            // then sleep through the notification.
            _stopping = true;
        }
        _checkpointWanted.notify_all();
        _checkpointer.join();
    }
    // May be open even though no thread ever ran, when StartCheckpointer failed after opening it.
    if (_checkpointDb) sqlite3_close(_checkpointDb);
    for (auto& [sql, stmt] : _statements) sqlite3_finalize(stmt);
    sqlite3_close(_db);
    if (_walFd >= 0) ::close(_walFd);
}

// A checkpoint copies the WAL into the database and syncs both: tens of milliseconds that, run
// inside a commit (SQLite's default), a request and every request queued behind the core's lock
// would wait for. Here they run beside the commits instead (a passive checkpoint never holds a
// writer up), and the WAL starts again from its beginning once one has caught up.
Status SqliteBackendStore::StartCheckpointer() {
    // There is no CREATE flag because the main connection has already made the file. On failure
    // the handle stays in _checkpointDb for the destructor to close.
    if (sqlite3_open_v2(_path.c_str(), &_checkpointDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        return StoreError("backend store cannot open its checkpoint connection: " +
                          std::string(_checkpointDb ? sqlite3_errmsg(_checkpointDb) : "out of memory"));
    }
    // Serves the first statement below; a passive checkpoint does not wait on the busy handler.
    sqlite3_busy_timeout(_checkpointDb, 5000);
    // A connection reads the file (and learns that it is in WAL mode) only at its first statement.
    if (sqlite3_exec(_checkpointDb, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        return StoreError("backend store cannot open its checkpoint connection: " +
                          std::string(sqlite3_errmsg(_checkpointDb)));
    // The hook replaces SQLite's own checkpoint after a commit; it runs inside commits, under _mutex.
    sqlite3_wal_hook(
        _db,
        [](void* self, sqlite3*, const char*, int pages) {
            auto* store = static_cast<SqliteBackendStore*>(self);
            // The number of pages is the size of the whole WAL after the commit, not the size of
            // that commit. Once over the limit, further commits keep asking until the WAL starts
            // again, so a checkpoint that fell short is retried.
            if (pages >= kCheckpointPages) {
                // This takes _checkpointMutex while _mutex is held. Code that holds
                // _checkpointMutex must therefore never wait for _mutex, or the two threads would
                // block each other.
                std::lock_guard lock(store->_checkpointMutex);
                store->_checkpointDue = true;
                store->_checkpointWanted.notify_one();
            }
            // Any other value would be reported as an error of the commit that ran the hook.
            return SQLITE_OK;
        },
        this);
    // Started last, so no failure above can leave a thread running on a connection that was only
    // half set up.
    _checkpointer = std::thread([this] { Checkpoints(); });
    return Success();
}

// Body of the checkpoint thread: sleeps until the WAL hook or the destructor sets a flag, then
// works with _checkpointMutex released.
void SqliteBackendStore::Checkpoints() {
    std::unique_lock lock(_checkpointMutex);
    for (;;) {
        // Testing the flags before sleeping catches a request that came while the last checkpoint
        // was running and nobody was waiting.
        _checkpointWanted.wait(lock, [this] { return _checkpointDue || _stopping; });
        // Stopping wins over a checkpoint that is still due.
        if (_stopping) return;
        // Cleared before the work, not after, so that a request made during the checkpoint leads
        // to another round.
        _checkpointDue = false;
        // Held any longer, this lock would stall each commit whose hook wants it, and taking
        // _mutex below would break the lock order set by the hook.
        lock.unlock();
        // A failure (the operator tool reading an old snapshot, say) leaves the WAL to the next.
        int frames = 0, copied = 0;
        // Afterwards frames is the length of the WAL and copied is how much of it has reached the
        // database. With 1200 and 1000, the second run below goes after the remaining 200; with
        // 1200 and 1200, it is skipped and commits are not held off at all.
        const int rc =
            sqlite3_wal_checkpoint_v2(_checkpointDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
        if (rc == SQLITE_OK && copied < frames) {
            // Commits went on meanwhile: their few frames are copied with commits held off, so
            // that the WAL is caught up and the next commit starts it again from its beginning
            // (a WAL always a little behind would grow as long as writes keep coming).
            std::lock_guard db(_mutex);
            (void)sqlite3_wal_checkpoint_v2(_checkpointDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                            nullptr);
        }
        // The wait at the top of the loop needs the lock held again.
        lock.lock();
    }
}

// Puts on disk the commits that so far are only written to the WAL. It takes no lock itself:
// WaitDurable lets one caller in at a time through _syncing, and that is what protects _walFd.
Status SqliteBackendStore::SyncWal() {
    struct stat byPath {};
    // No WAL file: every commit is in the main file already, synced by the checkpoint that
    // removed the WAL.
    if (::stat(_walPath.c_str(), &byPath) != 0) return Success();
    struct stat open {};
    // SQLite can delete the WAL and later create a new one under the same name. The descriptor
    // kept from before would then point to the deleted file, and syncing it would do nothing for
    // the new commits, so a different inode number forces a reopen.
    if (_walFd < 0 || ::fstat(_walFd, &open) != 0 || open.st_ino != byPath.st_ino) {
        if (_walFd >= 0) ::close(_walFd);
        _walFd = ::open(_walPath.c_str(), O_RDWR | O_CLOEXEC);
        if (_walFd < 0)
            return StoreError("backend store cannot open its WAL to sync it: " +
                              std::string(std::strerror(errno)));
    }
    // fdatasync also writes out a changed file size, which is needed to read the new frames back,
    // but skips details such as timestamps.
    if (::fdatasync(_walFd) != 0)
        return StoreError("backend store failed to sync its WAL: " + std::string(std::strerror(errno)));
    return Success();
}

// Returns once the first count commits are on disk. Say _durable is 5 and _commits is 12: a caller
// asking for 8 syncs and sets _durable to 12, a second one asking for 12 sleeps meanwhile and then
// returns without a sync of its own, and one asking for 13 goes round again. It takes _mutex while
// holding _syncMutex, so code under _mutex must not take _syncMutex.
Status SqliteBackendStore::WaitDurable(uint64_t count) {
    if (_mode == SyncMode::EveryCommit) return Success();
    std::unique_lock lock(_syncMutex);
    // Tested again after each wake-up, because the sync that just ended may have failed or may
    // have started too early to cover this caller.
    while (_durable < count) {
        if (_syncing) {
            _synced.wait(lock);
            continue;
        }
        // This caller syncs for everyone committed so far; later commits wait for the next sync.
        _syncing = true;
        uint64_t target = 0;
        {
            // Read under the connection lock: the hook counts a commit before its frames are
            // written, and the lock is held until they are.
            std::lock_guard db(_mutex);
            target = _commits.load();
        }
        // Released during the slow sync so that new callers can arrive and be served together by
        // the next one.
        lock.unlock();
        Status synced = SyncWal();
        lock.lock();
        _syncing = false;
        // Moves only after a successful sync, so _durable never counts a commit whose sync failed.
        if (synced) _durable = std::max(_durable, target);
        // Needed after a failure too: the waiters would otherwise sleep on, while now one of them
        // tries the sync itself. Only the caller whose sync failed returns that error.
        _synced.notify_all();
        if (!synced) return synced.error();
    }
    return Success();
}

// The message is that of the connection's latest failed call, so this must run under _mutex and
// before SQLite is called again.
Error SqliteBackendStore::Fault(const char* what) const {
    return StoreError(std::string("backend store failed to ") + what + ": " + sqlite3_errmsg(_db));
}

// Runs a text that may hold several statements and ignores any rows. Open uses it before the store
// is handed out, so it takes no lock.
Status SqliteBackendStore::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        Error e = StoreError(std::string("backend store statement failed: ") + (message ? message : "?"));
        // SQLite allocated the message, so it has to be freed by SQLite, and only after it has
        // been copied into the error.
        sqlite3_free(message);
        return e;
    }
    return Success();
}

// Runs body between BEGIN and COMMIT and undoes its writes when it returns an error. The caller
// must hold _mutex, and body must not start another Transaction, since SQLite refuses a BEGIN
// inside one. All the writes of one body make a single commit.
Status SqliteBackendStore::Transaction(const std::function<Status()>& body) {
    // Prepared once like every other statement: a transaction costs no parsing.
    auto run = [this](const char* sql) -> Status {
        auto st = Prepare(sql);
        if (!st) return st.error();
        Statement s(st.value());
        // The SQL text doubles as the description, giving messages such as "failed to COMMIT".
        if (s.Step() != SQLITE_DONE) return Fault(sql);
        return Success();
    };
    // IMMEDIATE takes the write lock at once, so a concurrent writer (the operator tool) waits
    // on the busy timeout instead of failing half-way.
    if (auto b = run("BEGIN IMMEDIATE"); !b) return b.error();
    Status inner = body();
    // The error already holds its message, so the rollback cannot overwrite the reason for the
    // failure.
    if (!inner) {
        (void)run("ROLLBACK");
        return inner.error();
    }
    // A failed COMMIT can leave the transaction open; without the rollback, the next BEGIN on this
    // connection would fail.
    if (auto c = run("COMMIT"); !c) {
        (void)run("ROLLBACK");
        return c.error();
    }
    return Success();
}

// Parses a text on first use and hands out the same statement afterwards. Two live Statements for
// one text would therefore share a cursor and bindings, so one must leave scope before the next
// begins. A failed parse is not cached and is tried again at the next call.
Result<sqlite3_stmt*> SqliteBackendStore::Prepare(const char* sql) {
    auto it = _statements.find(sql);
    if (it != _statements.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    // PERSISTENT tells SQLite that the statement will live long, so it avoids the small memory
    // pool meant for short-lived ones.
    if (sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        return Fault("prepare a statement");
    }
    _statements.emplace(sql, stmt);
    return stmt;
}

// Expands to several statements and can return from the enclosing function or lambda, whose return
// type must accept an Error. The name in var also names the helper variable, so two uses in one
// scope need different names.
#define VARN_PREPARE(var, sql)                        \
    auto var##Prepared = Prepare(sql);                \
    if (!var##Prepared) return var##Prepared.error(); \
    Statement var(var##Prepared.value())

// Depends on the column order row, account_id, title_id, display_name, avatar_url, created_at. The
// SELECTs that use it must list exactly these, in this order.
#define VARN_READ_ACCOUNT(st)                                                \
    AccountRecord {                                                          \
        st.Int(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Int(5) \
    }

// An empty optional means that no such account exists; an error means that the lookup itself
// failed. The UNIQUE pair of title and digest allows one match at most, so a single step is
// enough.
Result<std::optional<AccountRecord>> SqliteBackendStore::FindAccountByLogin(const std::string& titleId,
                                                                            const std::string& loginDigest) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st,
                 "SELECT row, account_id, title_id, display_name, avatar_url, created_at FROM accounts "
                 "WHERE title_id = ?1 AND login_digest = ?2");
    st.Bind(1, titleId).Bind(2, loginDigest);
    const int rc = st.Step();
    if (rc == SQLITE_DONE) return std::optional<AccountRecord>();
    if (rc != SQLITE_ROW) return Fault("find an account");
    return std::optional<AccountRecord>(VARN_READ_ACCOUNT(st));
}

// Account ids are unique across all titles, so the search is not limited to one; the title found
// is in the record.
Result<std::optional<AccountRecord>> SqliteBackendStore::FindAccountById(const std::string& accountId) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st,
                 "SELECT row, account_id, title_id, display_name, avatar_url, created_at FROM accounts "
                 "WHERE account_id = ?1");
    st.Bind(1, accountId);
    const int rc = st.Step();
    if (rc == SQLITE_DONE) return std::optional<AccountRecord>();
    if (rc != SQLITE_ROW) return Fault("find an account");
    return std::optional<AccountRecord>(VARN_READ_ACCOUNT(st));
}

Result<std::optional<AccountRecord>> SqliteBackendStore::FindAccountByRow(int64_t row) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st,
                 "SELECT row, account_id, title_id, display_name, avatar_url, created_at FROM accounts "
                 "WHERE row = ?1");
    st.Bind(1, row);
    const int rc = st.Step();
    if (rc == SQLITE_DONE) return std::optional<AccountRecord>();
    if (rc != SQLITE_ROW) return Fault("find an account");
    return std::optional<AccountRecord>(VARN_READ_ACCOUNT(st));
}

// Creates the account and its starting balances together or not at all. An empty result without an
// error means that the account id or the title's login digest is already taken.
Result<std::optional<AccountRecord>> SqliteBackendStore::CreateAccount(
    const std::string& titleId, const std::string& accountId, const std::string& loginDigest, int64_t nowMs,
    const std::map<std::string, int64_t>& startingBalances) {
    std::lock_guard lock(_mutex);
    std::optional<AccountRecord> made;
    auto done = Transaction([&]() -> Status {
        VARN_PREPARE(
            st,
            "INSERT INTO accounts (account_id, title_id, login_digest, created_at) VALUES (?1, ?2, ?3, "
            "?4) ON CONFLICT DO NOTHING");
        st.Bind(1, accountId).Bind(2, titleId).Bind(3, loginDigest).Bind(4, nowMs);
        if (st.Step() != SQLITE_DONE) return Fault("create an account");
        // DO NOTHING turns a conflict into zero changed rows. It has to be caught here, because
        // the last insert rowid would still belong to an earlier insert.
        if (sqlite3_changes(_db) == 0) return Success();
        const int64_t row = sqlite3_last_insert_rowid(_db);
        for (const auto& [code, balance] : startingBalances) {
            // A missing currency row counts as zero in ChangeBalance, so starting balances of 100
            // and 0 write one row, not two.
            if (balance <= 0) continue;
            VARN_PREPARE(put, "INSERT INTO currency (account, code, balance) VALUES (?1, ?2, ?3)");
            put.Bind(1, row).Bind(2, code).Bind(3, balance);
            if (put.Step() != SQLITE_DONE) return Fault("write a starting balance");
        }
        // Filled in only after the last write, and handed out only if the commit succeeds too.
        made = AccountRecord{row, accountId, titleId, "", "", nowMs};
        return Success();
    });
    if (!done) return done.error();
    return made;
}

// Streams rows instead of collecting them, so fn runs with _mutex held: a slow fn holds up the
// store's other callers, and one that calls back into the store asks for the same lock.
Status SqliteBackendStore::ForEachAccount(const std::string& titleId,
                                          const std::function<void(const AccountRecord&)>& fn) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st,
                 "SELECT row, account_id, title_id, display_name, avatar_url, created_at FROM accounts "
                 "WHERE title_id = ?1");
    st.Bind(1, titleId);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) fn(VARN_READ_ACCOUNT(st));
    if (rc != SQLITE_DONE) return Fault("list accounts");
    return Success();
}

Status SqliteBackendStore::SetDisplayName(int64_t row, const std::string& name) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st, "UPDATE accounts SET display_name = ?2 WHERE row = ?1");
    st.Bind(1, row).Bind(2, name);
    // An UPDATE that matches no account also ends with DONE, so an unknown row number is reported
    // as success.
    if (st.Step() != SQLITE_DONE) return Fault("set a display name");
    return Success();
}

Status SqliteBackendStore::SetAvatarUrl(int64_t row, const std::string& url) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st, "UPDATE accounts SET avatar_url = ?2 WHERE row = ?1");
    st.Bind(1, row).Bind(2, url);
    if (st.Step() != SQLITE_DONE) return Fault("set an avatar address");
    return Success();
}

Result<std::vector<PlayerDataRecord>> SqliteBackendStore::GetPlayerData(int64_t row) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st,
                 "SELECT key, value, public, updated_at FROM player_data WHERE account = ?1 ORDER BY key");
    st.Bind(1, row);
    std::vector<PlayerDataRecord> out;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) out.push_back({st.Text(0), st.Text(1), st.Int(2) != 0, st.Int(3)});
    if (rc != SQLITE_DONE) return Fault("read player data");
    return out;
}

// Writes and removals land in one commit. Removals come second, so a key that is in both lists
// ends up deleted.
Status SqliteBackendStore::UpdatePlayerData(int64_t row, const std::vector<PlayerDataRecord>& upserts,
                                            const std::vector<std::string>& removals) {
    std::lock_guard lock(_mutex);
    return Transaction([&]() -> Status {
        for (const auto& r : upserts) {
            VARN_PREPARE(
                st,
                "INSERT INTO player_data (account, key, value, public, updated_at) VALUES (?1, ?2, ?3, ?4, "
                "?5) "
                "ON CONFLICT (account, key) DO UPDATE SET value = excluded.value, public = excluded.public, "
                "updated_at = excluded.updated_at");
            st.Bind(1, row)
                .Bind(2, r.key)
                .Bind(3, r.value)
                .Bind(4, r.isPublic ? 1 : 0)
                .Bind(5, r.updatedAtMs);
            if (st.Step() != SQLITE_DONE) return Fault("write player data");
        }
        for (const auto& key : removals) {
            VARN_PREPARE(st, "DELETE FROM player_data WHERE account = ?1 AND key = ?2");
            st.Bind(1, row).Bind(2, key);
            if (st.Step() != SQLITE_DONE) return Fault("remove player data");
        }
        return Success();
    });
}

Result<std::vector<StatisticRecord>> SqliteBackendStore::GetStatistics(int64_t row) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(
        st, "SELECT name, version, value, seq FROM statistics WHERE account = ?1 ORDER BY name, version");
    st.Bind(1, row);
    std::vector<StatisticRecord> out;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) out.push_back({row, st.Text(0), st.Int(1), st.Int(2), st.Int(3)});
    if (rc != SQLITE_DONE) return Fault("read statistics");
    return out;
}

// One transaction for the whole batch: a single bad record, such as one for an account that does
// not exist, undoes them all. If the same account, name and version come twice, the later record
// wins.
Status SqliteBackendStore::PutStatistics(const std::vector<StatisticRecord>& records) {
    std::lock_guard lock(_mutex);
    return Transaction([&]() -> Status {
        for (const auto& r : records) {
            VARN_PREPARE(
                st,
                "INSERT INTO statistics (account, name, version, value, seq) VALUES (?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT (account, name, version) DO UPDATE SET value = excluded.value, seq = "
                "excluded.seq");
            st.Bind(1, r.account).Bind(2, r.name).Bind(3, r.version).Bind(4, r.value).Bind(5, r.seq);
            if (st.Step() != SQLITE_DONE) return Fault("write statistics");
        }
        return Success();
    });
}

// Filters by name and version only, so accounts of any title that use this name are included. fn
// runs under _mutex, as in ForEachAccount.
Status SqliteBackendStore::ForEachStatistic(const std::string& name, int64_t version,
                                            const std::function<void(const StatisticRecord&)>& fn) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st, "SELECT account, value, seq FROM statistics WHERE name = ?1 AND version = ?2");
    st.Bind(1, name).Bind(2, version);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW)
        fn(StatisticRecord{st.Int(0), name, version, st.Int(1), st.Int(2)});
    if (rc != SQLITE_DONE) return Fault("list statistics");
    return Success();
}

Result<int64_t> SqliteBackendStore::MaxStatisticSeq() {
    std::lock_guard lock(_mutex);
    // MAX over an empty table is NULL, which COALESCE turns into 0. An aggregate like this gives
    // one row even then, so anything but a row is an error.
    VARN_PREPARE(st, "SELECT COALESCE(MAX(seq), 0) FROM statistics");
    if (st.Step() != SQLITE_ROW) return Fault("read the statistic sequence");
    return st.Int(0);
}

Result<std::vector<StatisticDefinition>> SqliteBackendStore::GetStatisticDefinitions(
    const std::string& titleId) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(
        st, "SELECT name, aggregation, reset FROM statistic_definitions WHERE title_id = ?1 ORDER BY name");
    st.Bind(1, titleId);
    std::vector<StatisticDefinition> out;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
        // The enums are stored as plain numbers, so renumbering their members would change the
        // meaning of rows already saved.
        out.push_back({st.Text(0), static_cast<StatisticAggregation>(st.Int(1)),
                       static_cast<StatisticReset>(st.Int(2))});
    }
    if (rc != SQLITE_DONE) return Fault("read statistic definitions");
    return out;
}

Status SqliteBackendStore::PutStatisticDefinition(const std::string& titleId,
                                                  const StatisticDefinition& def) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(
        st,
        "INSERT INTO statistic_definitions (title_id, name, aggregation, reset) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT (title_id, name) DO UPDATE SET aggregation = excluded.aggregation, reset = "
        "excluded.reset");
    st.Bind(1, titleId)
        .Bind(2, def.name)
        .Bind(3, static_cast<int64_t>(def.aggregation))
        .Bind(4, static_cast<int64_t>(def.reset));
    if (st.Step() != SQLITE_DONE) return Fault("write a statistic definition");
    return Success();
}

Result<std::vector<int64_t>> SqliteBackendStore::GetFriends(int64_t row) {
    std::lock_guard lock(_mutex);
    // The rowid settles the order of friends added in the same millisecond.
    VARN_PREPARE(st, "SELECT friend FROM friends WHERE account = ?1 ORDER BY added_at, rowid");
    st.Bind(1, row);
    std::vector<int64_t> out;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) out.push_back(st.Int(0));
    if (rc != SQLITE_DONE) return Fault("read friends");
    return out;
}

// Stores one direction only. Adding an existing friend changes nothing and keeps the first
// added_at. OR IGNORE does not cover foreign keys, so an unknown account still fails.
Status SqliteBackendStore::AddFriend(int64_t row, int64_t friendRow, int64_t nowMs) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st, "INSERT OR IGNORE INTO friends (account, friend, added_at) VALUES (?1, ?2, ?3)");
    st.Bind(1, row).Bind(2, friendRow).Bind(3, nowMs);
    if (st.Step() != SQLITE_DONE) return Fault("add a friend");
    return Success();
}

Result<bool> SqliteBackendStore::RemoveFriend(int64_t row, int64_t friendRow) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st, "DELETE FROM friends WHERE account = ?1 AND friend = ?2");
    st.Bind(1, row).Bind(2, friendRow);
    if (st.Step() != SQLITE_DONE) return Fault("remove a friend");
    // Tells whether the pair existed. The count is that of the connection's last write, so it must
    // be read while _mutex is still held.
    return sqlite3_changes(_db) > 0;
}

// Swaps old sessions for the new one in one commit, so a failure leaves the old ones in place.
// Since the deletes run first, a digest that is also in retired is still stored.
Status SqliteBackendStore::PutSession(const SessionRecord& session, const std::vector<std::string>& retired) {
    std::lock_guard lock(_mutex);
    return Transaction([&]() -> Status {
        for (const auto& digest : retired) {
            VARN_PREPARE(st, "DELETE FROM sessions WHERE digest = ?1");
            st.Bind(1, digest);
            if (st.Step() != SQLITE_DONE) return Fault("retire a session");
        }
        VARN_PREPARE(st,
                     "INSERT INTO sessions (digest, account, expires_at) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT (digest) DO UPDATE SET account = excluded.account, "
                     "expires_at = excluded.expires_at");
        st.Bind(1, session.digest).Bind(2, session.account).Bind(3, session.expiresAtMs);
        if (st.Step() != SQLITE_DONE) return Fault("write a session");
        return Success();
    });
}

// Deletes expired sessions for good, then passes on the rest with _mutex held. A session that
// expires exactly at nowMs is already expired: with both at 1000 it is removed, with expiry at
// 1001 it is kept.
Status SqliteBackendStore::ForEachSession(int64_t nowMs,
                                          const std::function<void(const SessionRecord&)>& fn) {
    std::lock_guard lock(_mutex);
    {
        VARN_PREPARE(st, "DELETE FROM sessions WHERE expires_at <= ?1");
        st.Bind(1, nowMs);
        if (st.Step() != SQLITE_DONE) return Fault("remove expired sessions");
    }
    // The block above has ended, so the DELETE is reset before this SELECT starts. New ids come
    // after the existing ones, which lists older sessions first.
    VARN_PREPARE(st, "SELECT digest, account, expires_at FROM sessions ORDER BY id");
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) fn(SessionRecord{st.Text(0), st.Int(1), st.Int(2)});
    if (rc != SQLITE_DONE) return Fault("read sessions");
    return Success();
}

Status SqliteBackendStore::RemoveSession(const std::string& digest) {
    std::lock_guard lock(_mutex);
    return Transaction([&]() -> Status {
        VARN_PREPARE(st, "DELETE FROM sessions WHERE digest = ?1");
        st.Bind(1, digest);
        if (st.Step() != SQLITE_DONE) return Fault("end a session");
        return Success();
    });
}

// A currency the account has never held is absent from the map, not listed as 0.
Result<std::map<std::string, int64_t>> SqliteBackendStore::GetBalances(int64_t row) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st, "SELECT code, balance FROM currency WHERE account = ?1");
    st.Bind(1, row);
    std::map<std::string, int64_t> out;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) out[st.Text(0)] = st.Int(1);
    if (rc != SQLITE_DONE) return Fault("read balances");
    return out;
}

// Replaces the balance whatever it was; a negative one breaks the table's CHECK and comes back as
// an error.
Status SqliteBackendStore::SetBalance(int64_t row, const std::string& code, int64_t balance) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st,
                 "INSERT INTO currency (account, code, balance) VALUES (?1, ?2, ?3) "
                 "ON CONFLICT (account, code) DO UPDATE SET balance = excluded.balance");
    st.Bind(1, row).Bind(2, code).Bind(3, balance);
    if (st.Step() != SQLITE_DONE) return Fault("write a balance");
    return Success();
}

// Reads and writes inside one IMMEDIATE transaction, so not even another process can change the
// balance in between. The result tells what was really applied, which can be less than delta.
Result<BalanceChange> SqliteBackendStore::ChangeBalance(int64_t row, const std::string& code, int64_t delta,
                                                        int64_t maxBalance) {
    std::lock_guard lock(_mutex);
    BalanceChange change;
    auto done = Transaction([&]() -> Status {
        VARN_PREPARE(read, "SELECT balance FROM currency WHERE account = ?1 AND code = ?2");
        read.Bind(1, row).Bind(2, code);
        const int rc = read.Step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fault("read a balance");
        change.before = rc == SQLITE_ROW ? read.Int(0) : 0;
        // Limits the result instead of refusing the change: 30 with -50 gives 0, and 90 with +20
        // and a maximum of 100 gives 100. A balance already above the maximum is pulled down even
        // by a delta of 0. maxBalance must not be negative, since std::clamp needs its bounds in
        // order.
        change.after = std::clamp<int64_t>(change.before + delta, 0, maxBalance);
        // Skips the write when nothing moved, so a currency without a row does not gain one
        // holding zero.
        if (change.after == change.before) return Success();
        VARN_PREPARE(put,
                     "INSERT INTO currency (account, code, balance) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT (account, code) DO UPDATE SET balance = excluded.balance");
        put.Bind(1, row).Bind(2, code).Bind(3, change.after);
        if (put.Step() != SQLITE_DONE) return Fault("write a balance");
        return Success();
    });
    if (!done) return done.error();
    return change;
}

// Answers from a cache that holds one title at a time; asking for another title replaces it.
Result<std::map<std::string, std::string>> SqliteBackendStore::GetTitleData(const std::string& titleId) {
    std::lock_guard lock(_mutex);
    // data_version moves whenever another connection commits: then the cache may be stale.
    VARN_PREPARE(version, "PRAGMA data_version");
    if (version.Step() != SQLITE_ROW) return Fault("read the data version");
    // Read before the rows on purpose: if another connection commits in between, newer rows are
    // stored under the older number, and the next call simply reloads them.
    const int64_t dataVersion = version.Int(0);
    if (_titleCache && _titleCacheId == titleId && _titleCacheVersion == dataVersion) return *_titleCache;
    VARN_PREPARE(st, "SELECT key, value FROM title_data WHERE title_id = ?1");
    st.Bind(1, titleId);
    std::map<std::string, std::string> out;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) out[st.Text(0)] = st.Text(1);
    if (rc != SQLITE_DONE) return Fault("read title data");
    // Stored only after a complete read, so a failure half-way never leaves part of the data in
    // the cache.
    _titleCache = out;
    _titleCacheId = titleId;
    _titleCacheVersion = dataVersion;
    return out;
}

Status SqliteBackendStore::SetTitleData(const std::string& titleId, const std::string& key,
                                        const std::string& value) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st,
                 "INSERT INTO title_data (title_id, key, value) VALUES (?1, ?2, ?3) "
                 "ON CONFLICT (title_id, key) DO UPDATE SET value = excluded.value");
    st.Bind(1, titleId).Bind(2, key).Bind(3, value);
    // data_version does not move for this connection's own commits, so the cache has to be dropped
    // by hand. Doing it before the step covers a failed write as well.
    _titleCache.reset();
    if (st.Step() != SQLITE_DONE) return Fault("write title data");
    return Success();
}

Result<bool> SqliteBackendStore::RemoveTitleData(const std::string& titleId, const std::string& key) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st, "DELETE FROM title_data WHERE title_id = ?1 AND key = ?2");
    st.Bind(1, titleId).Bind(2, key);
    // Dropped for the same reason as in SetTitleData, even when the key turns out not to exist.
    _titleCache.reset();
    if (st.Step() != SQLITE_DONE) return Fault("remove title data");
    return sqlite3_changes(_db) > 0;
}

// Newest first, with the higher id winning between equal times. SQLite reads a negative LIMIT as
// no limit, so a negative count returns everything.
Result<std::vector<NewsRecord>> SqliteBackendStore::GetTitleNews(const std::string& titleId, int count) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st,
                 "SELECT id, title, body, published_at FROM title_news WHERE title_id = ?1 "
                 "ORDER BY published_at DESC, id DESC LIMIT ?2");
    st.Bind(1, titleId).Bind(2, static_cast<int64_t>(count));
    std::vector<NewsRecord> out;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) out.push_back({st.Int(0), st.Text(1), st.Text(2), st.Int(3)});
    if (rc != SQLITE_DONE) return Fault("read title news");
    return out;
}

// The join takes the display name from the account as it is now, not as it was when the report was
// made.
Result<std::vector<ReportRecord>> SqliteBackendStore::GetReports(const std::string& titleId, int count) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st,
                 "SELECT r.id, a.account_id, a.display_name, r.subject, r.body, r.created_at FROM reports r "
                 "JOIN accounts a ON a.row = r.account WHERE r.title_id = ?1 "
                 "ORDER BY r.created_at DESC, r.id DESC LIMIT ?2");
    st.Bind(1, titleId).Bind(2, static_cast<int64_t>(count));
    std::vector<ReportRecord> out;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW)
        out.push_back({st.Int(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Int(5)});
    if (rc != SQLITE_DONE) return Fault("read reports");
    return out;
}

Result<int64_t> SqliteBackendStore::AddReport(const std::string& titleId, int64_t row,
                                              const std::string& subject, const std::string& body,
                                              int64_t nowMs) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(
        st, "INSERT INTO reports (title_id, account, subject, body, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    st.Bind(1, titleId).Bind(2, row).Bind(3, subject).Bind(4, body).Bind(5, nowMs);
    if (st.Step() != SQLITE_DONE) return Fault("add report");
    // The last rowid belongs to the connection, so it must be read before _mutex is released and
    // another insert replaces it.
    return sqlite3_last_insert_rowid(_db);
}

Result<int64_t> SqliteBackendStore::AddTitleNews(const std::string& titleId, const std::string& title,
                                                 const std::string& body, int64_t nowMs) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st, "INSERT INTO title_news (title_id, title, body, published_at) VALUES (?1, ?2, ?3, ?4)");
    st.Bind(1, titleId).Bind(2, title).Bind(3, body).Bind(4, nowMs);
    if (st.Step() != SQLITE_DONE) return Fault("add title news");
    return sqlite3_last_insert_rowid(_db);
}

// Tells a key that was never set, an empty optional, from one whose stored value is empty.
Result<std::optional<std::string>> SqliteBackendStore::GetMeta(const std::string& key) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st, "SELECT value FROM meta WHERE key = ?1");
    st.Bind(1, key);
    const int rc = st.Step();
    if (rc == SQLITE_DONE) return std::optional<std::string>();
    if (rc != SQLITE_ROW) return Fault("read meta");
    return std::optional<std::string>(st.Text(0));
}

// Overwrites any key, schema_version included; the schema's INSERT OR IGNORE keeps such a value at
// the next open.
Status SqliteBackendStore::SetMeta(const std::string& key, const std::string& value) {
    std::lock_guard lock(_mutex);
    VARN_PREPARE(st,
                 "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = "
                 "excluded.value");
    st.Bind(1, key).Bind(2, value);
    if (st.Step() != SQLITE_DONE) return Fault("write meta");
    return Success();
}

}  // namespace varn::backend
