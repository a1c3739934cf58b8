/*
 * Runs the game backend inside the daemon: flag values become a store, a backend core on top of it
 * and an HTTP server on top of that. Start keeps to that order, because the core takes over the
 * store and the server works on a reference to the core. A new database is seeded while Start
 * still owns the store. A step that fails ends Start with its error, and what had been built by
 * then is released. Stop takes server and core down in the reverse order.
 */
#include "apps/varnd/BackendService.h"

#include <chrono>

#include "apps/varnd/VoiceRoomMembership.h"
#include "services/backend/BackendService.h"
#include "services/backend/HttpBackendServer.h"
#include "services/backend/PostgresBackendStore.h"
#include "services/backend/SqliteBackendStore.h"
#include "services/backend/TitleSeed.h"
#include "services/tokens/AccessTokens.h"

namespace varnd {

// Constructor and destructor are defined here because the class header only forward-declares the
// core and server types, and unique_ptr needs the complete types to delete them.
BackendService::BackendService() = default;

BackendService::~BackendService() {
    Stop();
}

// Only defaults are set here; Start and OpenStore check the ranges. A changed default has to stay
// inside them, or a daemon started without flags would refuse to run.
void BackendService::AddFlags(FlagSet& flags) {
    flags.AddInt("http-port", 0, "TCP port of the backend's HTTP endpoint; 0 picks a free one");
    flags.AddInt("http-threads", 32,
                 "workers running backend requests that wait on PostgreSQL or Redis, and the waits for "
                 "SQLite's syncs (connections take no thread)");
    flags.AddInt("http-io-threads", 2, "threads reading and writing every backend connection");
    flags.AddInt("http-header-timeout-ms", 10000,
                 "a request's header must be complete this long after its first byte");
    flags.AddInt("http-body-timeout-ms", 10000,
                 "a request's body must be complete this long after its header");
    flags.AddInt("http-idle-timeout-ms", 60000, "a kept-alive connection idle this long is closed");
    flags.AddString("backend-store", "",
                    "where the backend keeps its state: empty for SQLite in the data directory, or a "
                    "postgresql://USER@HOST:PORT/DB address that several daemons may share");
    flags.AddInt("backend-store-connections", 16, "connections to a PostgreSQL store (1 to 256)");
    flags.AddString(
        "backend-shared", "",
        "redis://[:PASSWORD@]HOST:PORT[/DB] to keep session tickets and leaderboards in Redis, so "
        "that several daemons on one PostgreSQL store serve the same players; empty: in memory");
    flags.AddString("backend-title", "VARN",
                    "title id that the backend hosts (every skin of the game shares it)");
    flags.AddString("backend-seed", std::string(VARN_SOURCE_DIR) + "/assets/backend/title-seed.json",
                    "title data seed, applied once to a new database");
    flags.AddInt("backend-ticket-hours", 24, "hours a login's session ticket stays valid");
    flags.AddInt("backend-address-rate", 200,
                 "requests a second one client address may make (twice as many at once); 0: no limit");
    flags.AddInt("backend-new-accounts-per-minute", 12,
                 "accounts one client address may create a minute (60 at once); 0: no limit");
    flags.AddInt("backend-account-rate", 20,
                 "requests a second one account may make (five times as many at once); 0: no limit");
    flags.AddInt("backend-reports-per-hour", 60,
                 "feedback reports one account may send an hour (5 at once); 0: no limit");
    flags.AddInt("backend-starting-coins", 1000,
                 "coins a new account starts with (a new install holds as many before its first login)");
}

namespace {

// The address is never logged: it may carry a password.
varn::Result<std::unique_ptr<varn::backend::BackendStore>> OpenStore(const DaemonConfig& config) {
    const FlagSet& f = *config.flags;
    const std::string where = f.GetString("backend-store");
    if (where.empty()) {
        auto sqlite = varn::backend::SqliteBackendStore::Open(
            config.dataDir + "/backend.db", varn::backend::SqliteBackendStore::SyncMode::Grouped);
        if (!sqlite) return sqlite.error();
        return std::unique_ptr<varn::backend::BackendStore>(std::move(sqlite).value());
    }
    if (where.rfind("postgresql://", 0) != 0 && where.rfind("postgres://", 0) != 0)
        return varn::Result<std::unique_ptr<varn::backend::BackendStore>>::Fail(
            2, "--backend-store must be empty (SQLite in the data directory) or a postgresql:// address");
    // Checked only on this path: with the SQLite store a connection count out of range has no
    // effect.
    const long long connections = f.GetInt("backend-store-connections");
    if (connections < 1 || connections > 256)
        return varn::Result<std::unique_ptr<varn::backend::BackendStore>>::Fail(
            2, "--backend-store-connections must be 1 to 256");
    auto pg = varn::backend::PostgresBackendStore::Open(
        where, static_cast<int>(connections), varn::backend::PostgresBackendStore::SyncMode::Grouped);
    if (!pg) return pg.error();
    config.log->Write(varn::wire::LogLevel::Info, "backend", "state kept on PostgreSQL");
    return std::unique_ptr<varn::backend::BackendStore>(std::move(pg).value());
}

}  // namespace

varn::Result<BoundPorts> BackendService::Start(const DaemonConfig& config) {
    const FlagSet& f = *config.flags;
    // Numbers stay long long until their range is checked, so 4294967296 is refused as a port and
    // not narrowed to 0 by the later cast to int.
    const long long port = f.GetInt("http-port");
    const long long threads = f.GetInt("http-threads");
    const long long hours = f.GetInt("backend-ticket-hours");
    if (port < 0 || port > 65535) return varn::Result<BoundPorts>::Fail(2, "--http-port must be 0 to 65535");
    if (threads < 1 || threads > 256)
        return varn::Result<BoundPorts>::Fail(2, "--http-threads must be 1 to 256");
    const long long ioThreads = f.GetInt("http-io-threads");
    if (ioThreads < 1 || ioThreads > 64)
        return varn::Result<BoundPorts>::Fail(2, "--http-io-threads must be 1 to 64");
    // The two arrays run in parallel. The order header, body, idle must hold, because the server
    // settings below pick the values by index.
    long long timeouts[3] = {};
    const char* timeoutFlags[3] = {"http-header-timeout-ms", "http-body-timeout-ms", "http-idle-timeout-ms"};
    for (int i = 0; i < 3; ++i) {
        timeouts[i] = f.GetInt(timeoutFlags[i]);
        if (timeouts[i] < 100 || timeouts[i] > 3'600'000)
            return varn::Result<BoundPorts>::Fail(
                2, std::string("--") + timeoutFlags[i] + " must be 100 to 3600000");
    }
    if (hours < 1 || hours > 24 * 365)
        return varn::Result<BoundPorts>::Fail(2, "--backend-ticket-hours must be 1 to 8760");
    const long long startingCoins = f.GetInt("backend-starting-coins");
    if (startingCoins < 0 || startingCoins > 1'000'000)
        return varn::Result<BoundPorts>::Fail(2, "--backend-starting-coins must be 0 to 1000000");

    const long long addressRate = f.GetInt("backend-address-rate");
    const long long accountsPerMinute = f.GetInt("backend-new-accounts-per-minute");
    const long long accountRate = f.GetInt("backend-account-rate");
    const long long reportsPerHour = f.GetInt("backend-reports-per-hour");
    for (const auto& [value, name] : {std::pair{addressRate, "--backend-address-rate"},
                                      std::pair{accountsPerMinute, "--backend-new-accounts-per-minute"},
                                      std::pair{accountRate, "--backend-account-rate"},
                                      std::pair{reportsPerHour, "--backend-reports-per-hour"}}) {
        // Zero passes, since the flags define it as no limit.
        if (value < 0 || value > 1'000'000)
            return varn::Result<BoundPorts>::Fail(2, std::string(name) + " must be 0 to 1000000");
    }

    const std::string sharedUrl = f.GetString("backend-shared");
    // Without a common store each daemon would have its own SQLite file, and a session shared
    // through Redis could name an account that the other daemon lacks.
    if (!sharedUrl.empty() && f.GetString("backend-store").empty())
        return varn::Result<BoundPorts>::Fail(
            2, "--backend-shared needs a --backend-store that the daemons share (postgresql://...)");

    // The range checks above come first, so a bad value is reported before a database is opened.
    auto store = OpenStore(config);
    if (!store) return store.error();
    varn::backend::BackendServiceConfig bc;
    bc.titleId = f.GetString("backend-title");
    // bc.shared is set only in this branch. The text passed with the address carries the title id,
    // varn:VARN: by default, so it differs from title to title.
    if (!sharedUrl.empty()) {
        // The address is never logged whole: it may carry a password.
        auto shared = varn::backend::SharedBackendState::Connect(sharedUrl, "varn:" + bc.titleId + ":");
        if (!shared) return shared.error();
        bc.shared = std::move(shared).value();
        config.log->Write(varn::wire::LogLevel::Info, "backend",
                          "sessions and leaderboards shared in Redis at " + bc.shared->address().Display());
    }
    // 24 hours become 86400000 ms. The largest allowed value, 8760 hours, gives 31536000000, which
    // needs a 64-bit type.
    bc.ticketLifetimeMs = hours * 3600 * 1000;
    bc.startingBalances = {{"CN", startingCoins}};
    // Each limit is a pair of rate per second and burst: an address rate of 200 gives 200 and 400.
    bc.requestsPerAddress = {static_cast<double>(addressRate), 2.0 * static_cast<double>(addressRate)};
    // Converted from minutes to seconds: 12 accounts a minute become 0.2 a second. The burst of 60
    // is fixed and does not follow the flag.
    bc.accountsPerAddress = {static_cast<double>(accountsPerMinute) / 60.0, 60};
    bc.requestsPerAccount = {static_cast<double>(accountRate), 5.0 * static_cast<double>(accountRate)};
    // Converted from hours to seconds: 60 reports an hour become 1/60 a second, one a minute once
    // the burst of 5 is used up.
    bc.reportsPerAccount = {static_cast<double>(reportsPerHour) / 3600.0, 5};
    auto sink = config.log->SinkFor("backend");
    // The sink is captured by value, since the callback can be called after Start has returned. It
    // writes through the daemon's log, which therefore has to outlive the core.
    bc.log = [sink](std::string_view line) { sink(varn::wire::LogLevel::Info, line); };

    // A seed that is missing or broken stops a fresh database from starting half-configured;
    // an already seeded one does not need the file.
    auto seeded = store.value()->GetMeta("seeded:" + bc.titleId);
    if (!seeded) return seeded.error();
    if (!seeded.value()) {
        auto seed = varn::backend::LoadTitleSeedFile(f.GetString("backend-seed"));
        if (!seed) return seed.error();
        const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        // Seeding borrows the store, so it must happen before Create takes it over below.
        if (auto s = varn::backend::SeedTitleOnce(*store.value(), bc.titleId, seed.value(), nowMs); !s)
            return s.error();
        config.log->Write(varn::wire::LogLevel::Info, "backend", "seeded title " + bc.titleId);
    }

    auto tokenKey = varn::tokens::LoadOrCreateTokenKey(config.dataDir + "/token.key");
    if (!tokenKey) return tokenKey.error();
    bc.tokenKey = std::move(tokenKey).value();
    bc.tokenIssuer = f.GetString("voice-issuer");
    bc.isRoomMember = IsActiveRoomMember;

    // From here on store is moved from and must not be used; the core owns the database.
    auto core = varn::backend::BackendService::Create(std::move(store).value(), bc);
    if (!core) return core.error();
    _core = std::move(core).value();
    varn::backend::HttpBackendServerConfig hc;
    hc.host = config.bind;
    hc.port = static_cast<int>(port);
    hc.threads = static_cast<std::size_t>(threads);
    hc.ioThreads = static_cast<std::size_t>(ioThreads);
    hc.headerTimeoutMs = static_cast<int>(timeouts[0]);
    hc.bodyTimeoutMs = static_cast<int>(timeouts[1]);
    hc.idleTimeoutMs = static_cast<int>(timeouts[2]);
    _server = std::make_unique<varn::backend::HttpBackendServer>(*_core, hc);
    // A failed start, for instance on a port already in use, clears both members in the order Stop
    // uses, so no half-built backend stays behind.
    if (auto s = _server->Start(); !s) {
        _server.reset();
        _core.reset();
        return s.error();
    }
    config.log->Write(varn::wire::LogLevel::Info, "backend",
                      "serving HTTP on " + config.bind + ":" + std::to_string(_server->port()));
    // The port is asked of the server and not taken from the flag, because with --http-port 0 the
    // chosen port is known only after the server has started.
    return BoundPorts{{"http", _server->port()}};
}

// Also run by the destructor. A second call, or one without a successful Start, finds both
// pointers empty and does nothing.
void BackendService::Stop() {
    _server.reset();  // joins the HTTP threads before the core goes
    _core.reset();
}

}  // namespace varnd
