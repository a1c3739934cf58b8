// varn_backend_load: figures for the game backend.
//  1. A leaderboard of --entries accounts (default 1,000,000) loaded into a fresh database:
//     the rank index rebuild time, then top-100 and around-player (100 entries) latency p50/p99
//     in-process and over HTTP on loopback.
//  2. The same entries in Redis sorted sets (redis-server started here on a free loopback port):
//     ZREVRANGE 0 99 and ZREVRANK + ZREVRANGE around the member, p50/p99, then redis-benchmark
//     for ZADD, ZREVRANK and ZREVRANGE rates.
//  3. The real varnd on that database: logins, player-data writes and reads, and leaderboard
//     queries per second from --processes client processes with --threads connections each.
//     With --store postgresql (or both, side by side) the same run against varnd on a PostgreSQL
//     database holding the same accounts: a server started here in a temporary folder with
//     fsync on, or the one at --postgres ADDRESS. --store all adds a third daemon on that
//     database with its tickets and leaderboards in Redis (--backend-shared); --rounds N repeats
//     the daemon runs N times, the stores alternating, each line with the load average.
//     --baseline VARND runs another build's daemon on the same store right after this one's in
//     every round, so that two builds compare back to back.
//  2b. Around-player through the backend with the rank index in Redis, sample by sample beside
//     Redis's own ZREVRANK + ZREVRANGE on the same connection kind, and the ratio.
// Every phase is bounded in time and all traffic stays on 127.0.0.1.
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/backend/BenchReport.h"
#include "sdk/http/HttpJsonClient.h"
#include "services/backend/BackendService.h"
#include "services/backend/HttpBackendServer.h"
#include "services/backend/LeaderboardIndex.h"
#include "services/backend/PostgresBackendStore.h"
#include "services/backend/SecretText.h"
#include "services/backend/SqliteBackendStore.h"
#include "services/backend/TitleSeed.h"
#include "services/redis/RedisClient.h"
#include "tests/services/backend/support/PostgresTestServer.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using varn::bench::Clock;

// Defaults for a run without arguments. main clamps the numbers it parses, so the phases can rely
// on at least 1,000 entries and 100 samples, and on at least one process, thread, second and
// round.
struct Options {
    long entries = 1'000'000;
    long samples = 20'000;
    int processes = 4;
    int threads = 2;
    int seconds = 5;
    std::string varnd =
#ifdef VARND_PATH
        VARND_PATH;
#else
        "";
#endif
    bool redis = true;
    bool sqlite = true, postgres = false, shared = false;  // --store
    int rounds = 1;
    std::string postgresAddress;  // --postgres; empty: start a server here
    std::string baseline;         // --baseline: another build's varnd, run beside on SQLite
    std::vector<std::string> ops = {"login", "write", "read", "leaderboard"};  // --ops
};

using varn::bench::LoadAverage;
using varn::bench::Micros;
using Percentiles = varn::bench::Latency;

Percentiles Summarise(std::vector<double> v) {
    return varn::bench::Summarise(std::move(v));
}

void Print(const std::string& what, const Percentiles& p) {
    std::printf("  %-46s p50 %8.1f us   p99 %8.1f us\n", what.c_str(), p.p50, p.p99);
}

// Sixteen uppercase hex digits of i plus a fixed offset, so the ids have equal width and sort as
// text in account order: account 1 is 0000001000000001. BulkLoadPostgres builds the same text in
// SQL, where 68719476736 is this offset in decimal, and the Redis board uses these ids as members.
// A change here has to be made there too.
std::string AccountId(long i) {
    char text[17];
    std::snprintf(text, sizeof text, "%016lX", static_cast<unsigned long>(i) + 0x1000000000ul);
    return text;
}

// The bench's own fixture: rows written straight into the schema in one transaction, without
// per-row syncs, which no request path ever does.
void BulkLoad(const fs::path& db, long entries) {
    // The store is opened first only to set up the new file and seed the title, then released
    // before the raw handle writes. The inserts below rely on the tables this step leaves behind.
    auto store = varn::backend::SqliteBackendStore::Open(db.string());
    if (!store) throw std::runtime_error(store.error().message);
    auto seed =
        varn::backend::LoadTitleSeedFile(std::string(VARN_SOURCE_DIR) + "/assets/backend/title-seed.json");
    if (!seed || !varn::backend::SeedTitleOnce(*store.value(), "VARN", seed.value(), 0))
        throw std::runtime_error("seed");
    store.value().reset();
    sqlite3* h = nullptr;
    sqlite3_open(db.string().c_str(), &h);
    sqlite3_exec(h, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* acc = nullptr;
    sqlite3_stmt* stat = nullptr;
    sqlite3_prepare_v2(
        h,
        "INSERT INTO accounts (row, account_id, title_id, login_digest, display_name, avatar_url, "
        "created_at) VALUES (?1, ?2, 'VARN', ?3, ?4, ?5, 0)",
        -1, &acc, nullptr);
    // The account number is bound once and used twice, as account and as seq, so players with
    // equal scores still have distinct sequence numbers.
    sqlite3_prepare_v2(h,
                       "INSERT INTO statistics (account, name, version, value, seq) VALUES (?1, "
                       "'HighScoreLeaderboard', 0, ?2, ?1)",
                       -1, &stat, nullptr);
    // The seed and the one draw per account are a contract: the bare index in LeaderboardPhase and
    // the sorted set in RedisPhase repeat them, in the same account order, to hold the same
    // scores. An extra draw in this loop would make the boards differ.
    std::mt19937_64 rng(42);
    for (long i = 1; i <= entries; ++i) {
        const std::string id = AccountId(i);
        // Later phases log in with the custom id "bench-" plus the account number and do not ask
        // for an account to be created, so this digest has to be the one that login looks up. The
        // PostgreSQL load computes it from the same text, with chr(10) as the newline.
        const std::string digest = varn::backend::Sha256Hex("VARN\nbench-" + std::to_string(i));
        const std::string name = "Player " + std::to_string(i);
        const std::string avatar = std::to_string(i % 12);
        sqlite3_bind_int64(acc, 1, i);
        sqlite3_bind_text(acc, 2, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(acc, 3, digest.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(acc, 4, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(acc, 5, avatar.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(acc);
        sqlite3_reset(acc);
        sqlite3_bind_int64(stat, 1, i);
        sqlite3_bind_int64(stat, 2, static_cast<int64_t>(rng() % 200'000));  // plenty of ties
        sqlite3_step(stat);
        sqlite3_reset(stat);
    }
    sqlite3_finalize(acc);
    sqlite3_finalize(stat);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(h);
}

// The same accounts and one score each on PostgreSQL, in one statement per table.
void BulkLoadPostgres(const std::string& address, long entries) {
    // As with SQLite, the store is opened and the title seeded before a separate raw connection
    // fills the tables, and the store's own connection is released first.
    auto store = varn::backend::PostgresBackendStore::Open(address, 1);
    if (!store) throw std::runtime_error(store.error().message);
    auto seed =
        varn::backend::LoadTitleSeedFile(std::string(VARN_SOURCE_DIR) + "/assets/backend/title-seed.json");
    if (!seed || !varn::backend::SeedTitleOnce(*store.value(), "VARN", seed.value(), 0))
        throw std::runtime_error("seed");
    store.value().reset();
    PGconn* c = PQconnectdb(address.c_str());
    if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
    const std::string n = std::to_string(entries);
    // The count travels as text and is cast to bigint inside each statement, so one parameter
    // array serves all three.
    const char* params[] = {n.c_str()};
    // Ids are inserted explicitly, which does not move the table's sequence, so the last statement
    // sets it to the highest id; otherwise the next account created would collide with an existing
    // row. Scores come from a hash of the id: the mask keeps it within 0 to 262143 and never
    // negative, and the remainder folds it into 0 to 199999, so scores below 62144 come up about
    // twice as often. They differ from the SQLite scores but are the same for each load.
    for (const char* sql : {
             "INSERT INTO accounts (id, account_id, title_id, login_digest, display_name, avatar_url, "
             "created_at) SELECT i, lpad(upper(to_hex(i + 68719476736)), 16, '0'), 'VARN', "
             "encode(sha256(convert_to('VARN' || chr(10) || 'bench-' || i, 'UTF8')), 'hex'), "
             "'Player ' || i, (i % 12)::text, 0 FROM generate_series(1, $1::bigint) AS i",
             "INSERT INTO statistics (account, name, version, value, seq) SELECT i, "
             "'HighScoreLeaderboard', 0, (hashint8(i) & 262143) % 200000, i "
             "FROM generate_series(1, $1::bigint) AS i",
             "SELECT setval(pg_get_serial_sequence('accounts', 'id'), $1::bigint)",
         }) {
        PGresult* r = PQexecParams(c, sql, 1, nullptr, params, nullptr, nullptr, 0);
        // The two inserts report PGRES_COMMAND_OK, while setval is a SELECT and reports
        // PGRES_TUPLES_OK.
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        // The message has to be copied before PQclear, which frees the result that holds it.
        const std::string why = ok ? "" : PQresultErrorMessage(r);
        PQclear(r);
        if (!ok) {
            PQfinish(c);
            throw std::runtime_error("bulk load on PostgreSQL: " + why);
        }
    }
    PQfinish(c);
}

// ---- phase 1: the leaderboard in-process and over HTTP ------------------------------------

void LeaderboardPhase(const fs::path& db, const Options& o) {
    auto store = varn::backend::SqliteBackendStore::Open(db.string());
    // The clock starts after the database is open, so the figure printed below covers creating the
    // service, not opening the file.
    const auto t0 = Clock::now();
    varn::backend::BackendServiceConfig config;
    config.requestsPerAddress = {};  // one client address here: no rate limits
    config.requestsPerAccount = {};
    auto created = varn::backend::BackendService::Create(std::move(store).value(), config);
    if (!created) throw std::runtime_error(created.error().message);
    auto service = std::move(created).value();
    std::printf("leaderboard of %ld entries\n  rank index rebuilt from the store at start in %.2f s\n",
                o.entries, std::chrono::duration<double>(Clock::now() - t0).count());

    std::mt19937_64 rng(7);
    std::vector<std::string> tickets;
    // A thousand logins spread over the whole board, drawn with replacement. The timed loops below
    // cycle through the tickets, so with 20,000 samples each one is used 20 times and the requests
    // do not all ask about the same player.
    for (int i = 0; i < 1000; ++i) {
        const long who = 1 + static_cast<long>(rng() % static_cast<uint64_t>(o.entries));
        auto a =
            service->Handle("login", {{"titleId", "VARN"}, {"customId", "bench-" + std::to_string(who)}}, "");
        tickets.push_back(a.body["sessionTicket"]);
    }
    {
        const json all = {{"currencyBalances", true}, {"playerData", true}, {"profile", true},
                          {"statistics", true},       {"titleData", true},  {"accountInfo", true}};
        std::vector<double> loginUs;
        for (int i = 0; i < 5000; ++i) {
            const long who = 1 + static_cast<long>(rng() % static_cast<uint64_t>(o.entries));
            // The body is built before the clock starts, while turning the answer into text falls
            // inside it, since a server would have to do that for each reply.
            const json body = {
                {"titleId", "VARN"}, {"customId", "bench-" + std::to_string(who)}, {"info", all}};
            auto a = Clock::now();
            auto r = service->Handle("login", body, "");
            (void)r.Text();
            loginUs.push_back(Micros(Clock::now() - a));
            if (!r.ok()) throw std::runtime_error("login");
        }
        std::printf(" in-process login with the combined payload, answer serialised (5000 samples):\n");
        Print("login", Summarise(loginUs));
    }
    // Players at the edges too: the first and the last place.
    const json top1 = service
                          ->Handle("leaderboard/top",
                                   {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 1}}, tickets[0])
                          .body;
    (void)top1;
    const json topBody = {{"statistic", "HighScoreLeaderboard"}, {"start", 0}, {"maxResults", 100}};
    const json aroundBody = {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 100}};
    std::vector<double> topUs, aroundUs;
    // Both queries are timed in the same pass, so a change in the machine's load touches both
    // sets. The middle reading ends one interval and starts the next, and the checks come after
    // the last reading so that they are not timed. A board has at least 1,000 entries, so 100 are
    // expected even for a player near either end.
    for (long i = 0; i < o.samples; ++i) {
        const auto& t = tickets[static_cast<std::size_t>(i) % tickets.size()];
        auto a = Clock::now();
        auto r1 = service->Handle("leaderboard/top", topBody, t);
        auto b = Clock::now();
        auto r2 = service->Handle("leaderboard/around", aroundBody, t);
        auto c = Clock::now();
        if (!r1.ok() || !r2.ok() || r2.Json()["entries"].size() != 100)
            throw std::runtime_error("leaderboard answer");
        topUs.push_back(Micros(b - a));
        aroundUs.push_back(Micros(c - b));
    }
    // The rank index alone, on the same entries: what around-player costs before any JSON.
    {
        // Rebuilt from the same seed as the stored board, with the account number as both account
        // and sequence. It is separate from the service's index, so the updates below do not
        // disturb the board used over HTTP afterwards.
        varn::backend::LeaderboardIndex index;
        std::vector<varn::backend::LeaderboardIndex::LoadEntry> entries;
        std::mt19937_64 values(42);
        for (long i = 1; i <= o.entries; ++i)
            entries.push_back({i, static_cast<int64_t>(values() % 200'000), i});
        index.Load(std::move(entries));
        std::vector<double> rankUs, updateUs;
        std::mt19937_64 who(9);
        for (long i = 0; i < o.samples; ++i) {
            const int64_t account = 1 + static_cast<int64_t>(who() % static_cast<uint64_t>(o.entries));
            auto a = Clock::now();
            const auto rank = index.RankOf(account);
            // Starts 50 places above the player: rank 120 asks for 100 entries from 70, while rank
            // 30 starts at 0 instead of before the first place. The rank is read without a test
            // because each account drawn lies between 1 and o.entries and was loaded above.
            const auto window = index.Range(*rank > 50 ? *rank - 50 : 0, 100);
            auto b = Clock::now();
            // The sequence goes on from the loaded ones, which end at o.entries, so each update
            // carries a higher number than any entry before it.
            index.Set(account, static_cast<int64_t>(who() % 200'000), o.entries + i + 1);
            auto c = Clock::now();
            if (window.empty()) throw std::runtime_error("index");
            rankUs.push_back(Micros(b - a));
            updateUs.push_back(Micros(c - b));
        }
        std::printf(" rank index alone (%ld samples):\n", o.samples);
        Print("rank + 100 entries around the player", Summarise(rankUs));
        Print("score update (move in the order)", Summarise(updateUs));
    }
    std::printf(" in-process (request handler, answer built as JSON, %ld samples each):\n", o.samples);
    Print("top 100", Summarise(topUs));
    Print("around player, 100 entries", Summarise(aroundUs));

    // The server wraps the service that is already running, so the board is not loaded again and
    // the tickets from the in-process logins still hold. The difference from the figures above is
    // therefore the cost of HTTP, the loopback connection and the JSON text.
    varn::backend::HttpBackendServer server(*service, {});
    if (!server.Start()) throw std::runtime_error("http");
    varn::http::HttpClientConfig cfg;
    cfg.port = server.port();
    varn::http::HttpJsonClient client(cfg);
    topUs.clear();
    aroundUs.clear();
    const long httpSamples = std::min<long>(o.samples, 5000);
    for (long i = 0; i < httpSamples; ++i) {
        const varn::http::HttpHeaders h = {
            {"X-Session-Ticket", tickets[static_cast<std::size_t>(i) % tickets.size()]}};
        auto a = Clock::now();
        auto r1 = client.Post("/v1/leaderboard/top", topBody, h);
        auto b = Clock::now();
        auto r2 = client.Post("/v1/leaderboard/around", aroundBody, h);
        auto c = Clock::now();
        if (!r1 || !r2 || r2.value().status != 200) throw std::runtime_error("http leaderboard");
        topUs.push_back(Micros(b - a));
        aroundUs.push_back(Micros(c - b));
    }
    std::printf(" over HTTP on loopback (one kept-alive connection, %ld samples each):\n", httpSamples);
    Print("top 100", Summarise(topUs));
    Print("around player, 100 entries", Summarise(aroundUs));
}

// ---- phase 2: Redis -------------------------------------------------------------------------

using varn::bench::FreePort;
using varn::bench::Spawn;
using varn::redis::RedisClient;

// Throws both for an address that does not parse and for a failed connection. RedisPhase depends
// on that: it catches the exception and tries again while the server is starting.
std::unique_ptr<RedisClient> ConnectRedis(int port) {
    auto address = varn::redis::ParseRedisUrl("redis://127.0.0.1:" + std::to_string(port));
    if (!address) throw std::runtime_error(address.error().message);
    auto client = RedisClient::Connect(std::move(address).value());
    if (!client) throw std::runtime_error(client.error().message);
    return std::move(client).value();
}

// Turns a failed command into an exception, so that callers can use the reply directly and a
// broken connection ends the phase instead of producing figures.
varn::redis::Reply Ask(RedisClient& r, const std::vector<std::string>& command) {
    auto reply = r.Command(command);
    if (!reply) throw std::runtime_error("redis: " + reply.error().message);
    return std::move(reply).value();
}

// Redis's own around-player: the member's rank, then the 100 entries centred on it.
void RawAround(RedisClient& r, const std::string& member, long entries) {
    const long rank = static_cast<long>(Ask(r, {"ZREVRANK", "lb", member}).integer);
    // Centres the window on the rank, then slides it so that it stays on the board and holds 100
    // entries. With 1,000 entries, rank 980 would start at 930 but is held at 900, and rank 20
    // starts at 0.
    const long start = std::max(0L, std::min(rank - 50, entries - 100));
    // WITHSCORES returns the member and its score as separate elements, so 100 entries make 200.
    if (Ask(r, {"ZREVRANGE", "lb", std::to_string(start), std::to_string(start + 99), "WITHSCORES"})
            .elements.size() != 200)
        throw std::runtime_error("redis around");
}

// The backend's around-player with its rank index in Redis (the board loaded there from the
// store), each sample back to back with the raw ZREVRANK + ZREVRANGE of phase 2.
void SharedAroundPhase(const fs::path& db, int port, RedisClient& raw, const Options& o) {
    auto store = varn::backend::SqliteBackendStore::Open(db.string());
    if (!store) throw std::runtime_error(store.error().message);
    varn::backend::BackendServiceConfig config;
    config.requestsPerAddress = {};
    config.requestsPerAccount = {};
    auto shared =
        varn::backend::SharedBackendState::Connect("redis://127.0.0.1:" + std::to_string(port), "bench:");
    if (!shared) throw std::runtime_error(shared.error().message);
    config.shared = std::move(shared).value();
    const auto t0 = Clock::now();  // the board is loaded into Redis at start
    auto created = varn::backend::BackendService::Create(std::move(store).value(), config);
    if (!created) throw std::runtime_error(created.error().message);
    auto service = std::move(created).value();
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::mt19937_64 rng(11);
    std::vector<std::pair<std::string, std::string>> players;  // ticket, account id
    for (int i = 0; i < 1000; ++i) {
        const long who = 1 + static_cast<long>(rng() % static_cast<uint64_t>(o.entries));
        auto a =
            service->Handle("login", {{"titleId", "VARN"}, {"customId", "bench-" + std::to_string(who)}}, "");
        if (!a.ok()) throw std::runtime_error("login on the shared state: " + a.Text());
        players.emplace_back(a.body["sessionTicket"], AccountId(who));
    }
    const json aroundBody = {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 100}};
    // One untimed request goes first, so that a fault in the setup is reported with the answer's
    // text before the measuring starts.
    auto first = service->Handle("leaderboard/around", aroundBody, players[0].first);
    if (!first.ok()) throw std::runtime_error("around on the shared state: " + first.Text());
    std::printf(" the backend's rank index in Redis (--backend-shared), load %s:\n", LoadAverage().c_str());
    std::printf("  start with the board of %ld entries loaded into Redis from the store: %.2f s\n", o.entries,
                loadSeconds);
    std::vector<double> viaBackend, viaRedis;
    const long samples = std::min<long>(o.samples, 5000);
    // Ticket and member belong to the same account, so both halves of a sample look up the same
    // player. The raw half reads the sorted set "lb" that RedisPhase filled, on that phase's own
    // connection, while the service uses the connection made for its shared state.
    for (long i = 0; i < samples; ++i) {
        const auto& [ticket, member] = players[static_cast<std::size_t>(i) % players.size()];
        auto a = Clock::now();
        auto answer = service->Handle("leaderboard/around", aroundBody, ticket);
        (void)answer.Text();
        auto b = Clock::now();
        RawAround(raw, member, o.entries);
        auto c = Clock::now();
        if (!answer.ok()) throw std::runtime_error("around on the shared state");
        viaBackend.push_back(Micros(b - a));
        viaRedis.push_back(Micros(c - b));
    }
    // The ratio compares percentiles of the two sets; it is not a percentile of per-sample ratios.
    // A backend p50 of 300 us beside 150 us for Redis prints 2.00x.
    const auto pb = Summarise(viaBackend), pr = Summarise(viaRedis);
    Print("backend around player (100, answer as text)", pb);
    Print("ZREVRANK + ZREVRANGE around (100)", pr);
    std::printf(
        "  ratio backend / Redis alone: p50 %.2fx   p99 %.2fx   (%ld samples each, alternating, load %s)\n",
        pb.p50 / pr.p50, pb.p99 / pr.p99, samples, LoadAverage().c_str());
}

void RedisPhase(const fs::path& dir, const Options& o) {
    const int port = FreePort();
    // The empty --save and --appendonly no turn off snapshots and the append-only log, so neither
    // loading nor timing includes Redis writing to disk.
    const pid_t redis = Spawn({"redis-server", "--port", std::to_string(port), "--bind", "127.0.0.1",
                               "--save", "", "--appendonly", "no", "--dir", dir.string()},
                              (dir / "redis.log").string());
    // Failing to start the program skips only this phase and the run goes on, whereas main treats
    // the same failure as an error when --store asks for the shared state.
    if (redis <= 0) {
        std::printf("redis: redis-server not found; skipped\n");
        return;
    }
    std::unique_ptr<RedisClient> client;
    // Up to 500 tries with 10 ms before each, so about five seconds of waiting. A refused
    // connection arrives as an exception and is taken to mean that the server is not listening
    // yet.
    for (int i = 0; i < 500 && !client; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        try {
            client = ConnectRedis(port);
        } catch (const std::exception&) {
        }
    }
    if (!client) {
        kill(redis, SIGTERM);
        waitpid(redis, nullptr, 0);
        throw std::runtime_error("redis did not start");
    }
    RedisClient& r = *client;
    // The same entries: member = account id, score = value.
    std::mt19937_64 rng(42);
    const auto t0 = Clock::now();
    // Only the inner loop advances i, so the last batch is shorter when the count is not a
    // multiple of 1,000: 2,500 entries go as 1,000, 1,000 and 500. The score is pushed before the
    // member, as ZADD expects, and drawn once per account to keep step with BulkLoad.
    for (long i = 1; i <= o.entries;) {
        std::vector<std::string> cmd = {"ZADD", "lb"};
        for (int k = 0; k < 1000 && i <= o.entries; ++k, ++i) {
            cmd.push_back(std::to_string(rng() % 200'000));
            cmd.push_back(AccountId(i));
        }
        Ask(r, cmd);
    }
    std::printf("redis sorted set of %ld entries (ZADD in batches of 1000: %.2f s)\n", o.entries,
                std::chrono::duration<double>(Clock::now() - t0).count());
    std::vector<double> topUs, aroundUs;
    std::mt19937_64 pick(7);
    const long samples = std::min<long>(o.samples, 5000);
    for (long i = 0; i < samples; ++i) {
        const std::string member =
            AccountId(1 + static_cast<long>(pick() % static_cast<uint64_t>(o.entries)));
        auto a = Clock::now();
        if (Ask(r, {"ZREVRANGE", "lb", "0", "99", "WITHSCORES"}).elements.size() != 200)
            throw std::runtime_error("redis top");
        auto b = Clock::now();
        RawAround(r, member, o.entries);
        auto c = Clock::now();
        topUs.push_back(Micros(b - a));
        aroundUs.push_back(Micros(c - b));
    }
    std::printf(" one connection, %ld samples each:\n", samples);
    Print("ZREVRANGE 0 99 WITHSCORES", Summarise(topUs));
    Print("ZREVRANK + ZREVRANGE around (100)", Summarise(aroundUs));
    std::printf(" redis-benchmark, 32 connections:\n");
    std::fflush(stdout);
    const std::string p = std::to_string(port);
    // ZADD works on a key of its own, so the board in "lb" is unchanged for SharedAroundPhase.
    // redis-benchmark replaces each __rand_int__ with a random number below the -r value, here
    // 1,000,000, so the writes spread over many members.
    const std::vector<std::vector<std::string>> runs = {
        {"ZADD", "lbx", "__rand_int__", "m:__rand_int__"},
        {"ZREVRANK", "lb", AccountId(12345)},
        {"ZREVRANGE", "lb", "0", "99", "WITHSCORES"},
    };
    for (const auto& cmd : runs) {
        std::vector<std::string> args = {"redis-benchmark", "-p", p,         "-c", "32", "-n",
                                         "100000",          "-r", "1000000", "-q"};
        args.insert(args.end(), cmd.begin(), cmd.end());
        const std::string out = (dir / "redis-benchmark.out").string();
        const pid_t b = Spawn(args, out);
        if (b > 0) waitpid(b, nullptr, 0);
        std::ifstream in(out);
        std::string line, last;
        while (std::getline(in, line, '\n')) {
            // -q prints progress with carriage returns; keep the final figure.
            auto cr = line.find_last_of('\r');
            if (cr != std::string::npos) line = line.substr(cr + 1);
            if (!line.empty()) last = line;
        }
        std::printf("  %s\n", last.c_str());
    }
    // Has to run while the server is up and "lb" is still loaded, because it times its raw queries
    // against both.
    SharedAroundPhase(dir / "backend.db", port, r, o);
    kill(redis, SIGTERM);
    waitpid(redis, nullptr, 0);
}

// ---- phase 3: request rates against the daemon ---------------------------------------------

struct WorkerResult {
    // Requests answered with status 200; the others are counted in errors and leave no latency.
    long count = 0;
    long errors = 0;
    std::vector<double> latencies;
};

// One client process: `threads` connections doing `op` for `seconds`.
WorkerResult RunWorker(int port, const std::string& op, int threads, int seconds, long entries, int worker) {
    // One slot per thread, sized before the first thread starts, so the vector never moves and
    // each thread writes to its own element without a lock. The slots are merged only after the
    // joins.
    std::vector<WorkerResult> parts(static_cast<std::size_t>(threads));
    std::vector<std::thread> pool;
    // One deadline for all threads, fixed before they log in, so connecting and logging in use up
    // part of the time. It is tested between requests, so the last one may finish after it.
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            auto& part = parts[static_cast<std::size_t>(t)];
            varn::http::HttpClientConfig cfg;
            cfg.port = port;
            varn::http::HttpJsonClient client(cfg);
            // Threads are limited to 64, so worker * 1000 + t differs for each connection: worker
            // 2, thread 1 gets 2001. Without this the clients would all pick the same accounts in
            // the same order.
            std::mt19937_64 rng(static_cast<uint64_t>(worker * 1000 + t));
            auto customId = [&] {
                return "bench-" +
                       std::to_string(1 + static_cast<long>(rng() % static_cast<uint64_t>(entries)));
            };
            const json loginAll = {{"currencyBalances", true}, {"playerData", true}, {"profile", true},
                                   {"statistics", true},       {"titleData", true},  {"accountInfo", true}};
            std::string ticket;
            if (op != "login") {
                auto r = client.Post("/v1/login", {{"titleId", "VARN"}, {"customId", customId()}});
                if (!r || r.value().status != 200) return;
                ticket = r.value().body["sessionTicket"];
            }
            const varn::http::HttpHeaders h = {{"X-Session-Ticket", ticket}};
            long n = 0;
            while (Clock::now() < until) {
                const auto a = Clock::now();
                // Holds an error only until one of the branches below assigns the reply; the
                // operation is chosen inside the loop, so it needs a variable declared beforehand.
                varn::Result<varn::http::HttpJsonReply> r = varn::Error{};
                if (op == "login") {
                    r = client.Post("/v1/login",
                                    {{"titleId", "VARN"}, {"customId", customId()}, {"info", loginAll}});
                } else if (op == "write") {
                    // The counter makes each write of a connection carry a new value, so it does
                    // not keep storing what is already there.
                    r = client.Post("/v1/player-data/update", {{"data", {{"playerXP", std::to_string(++n)}}}},
                                    h);
                } else if (op == "read") {
                    r = client.Post("/v1/player-data/get", json::object(), h);
                } else {
                    r = client.Post("/v1/leaderboard/around",
                                    {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 100}}, h);
                }
                const auto b = Clock::now();
                if (!r || r.value().status != 200) {
                    ++part.errors;
                    continue;
                }
                ++part.count;
                // The cap bounds the JSON that a client process sends back. count goes on past it,
                // so a connection with 50,000 answers adds all of them to the rate but only its
                // first 20,000 to the percentiles.
                if (part.latencies.size() < 20000) part.latencies.push_back(Micros(b - a));
            }
        });
    }
    for (auto& t : pool) t.join();
    WorkerResult all;
    for (auto& p : parts) {
        all.count += p.count;
        all.errors += p.errors;
        all.latencies.insert(all.latencies.end(), p.latencies.begin(), p.latencies.end());
    }
    return all;
}

// Starts one daemon, waits for it, warms it up, then runs the chosen operations one after another
// with fresh client processes for each, and stops it. dir is the daemon's data folder and also
// where its ports.json appears; for the SQLite runs it is the folder in which BulkLoad wrote
// backend.db.
void DaemonPhase(const fs::path& dir, const Options& o, const std::string& label,
                 const std::vector<std::string>& storeFlags) {
    if (o.varnd.empty()) {
        std::printf("daemon: no varnd given (--varnd PATH); skipped\n");
        return;
    }
    // A file left by an earlier daemon in this folder would end the wait below at once and give a
    // port that is no longer served.
    fs::remove(dir / "ports.json");
    // Every client here shares one address: the daemon's rate limits would measure themselves.
    std::vector<std::string> args = {o.varnd,
                                     "--data-dir",
                                     dir.string(),
                                     "--no-rooms",
                                     "--http-port",
                                     "0",
                                     "--http-threads",
                                     std::to_string(std::clamp(o.processes * o.threads + 8, 32, 256)),
                                     "--backend-address-rate",
                                     "0",
                                     "--backend-account-rate",
                                     "0",
                                     "--backend-new-accounts-per-minute",
                                     "0"};
    // Port 0 leaves the choice of port to the daemon, which reports it in ports.json. The thread
    // count above is the number of client connections plus 8, kept within 32 to 256: the default 4
    // x 2 gives 16 and is raised to 32.
    args.insert(args.end(), storeFlags.begin(), storeFlags.end());
    const pid_t daemon = Spawn(args, (dir / "varnd.out").string());
    if (daemon <= 0) throw std::runtime_error("cannot start " + o.varnd);
    // Polls for up to about a minute. The loop also ends when that time runs out, so the file is
    // tested once more before it is read.
    for (int i = 0; i < 6000 && !fs::exists(dir / "ports.json"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(dir / "ports.json")) {
        kill(daemon, SIGKILL);
        throw std::runtime_error("varnd did not start");
    }
    std::ifstream in(dir / "ports.json");
    const int port = json::parse(in).value("http", 0);
    std::printf("varnd on %s, 127.0.0.1:%d, %d client processes x %d connections, %d s per kind, load %s\n",
                label.c_str(), port, o.processes, o.threads, o.seconds, LoadAverage().c_str());
    {
        // Untimed: the first leaderboard request of a daemon on an empty Redis loads the board.
        varn::http::HttpClientConfig cfg;
        cfg.port = port;
        // Two minutes, because the answer may have to wait until the whole board is loaded.
        cfg.readTimeoutMs = 120000;
        varn::http::HttpJsonClient client(cfg);
        auto login = client.Post("/v1/login", {{"titleId", "VARN"}, {"customId", "bench-1"}});
        if (!login || login.value().status != 200) throw std::runtime_error("warm-up login on " + label);
        // The clock starts after the login, so the figure is for the leaderboard request alone.
        // Account "bench-1" is in each fixture, whatever the number of entries.
        const auto t0 = Clock::now();
        auto r = client.Post("/v1/leaderboard/around",
                             {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 100}},
                             {{"X-Session-Ticket", login.value().body["sessionTicket"].get<std::string>()}});
        if (!r || r.value().status != 200) throw std::runtime_error("warm-up leaderboard on " + label);
        std::printf("  first leaderboard request %.2f s\n",
                    std::chrono::duration<double>(Clock::now() - t0).count());
    }
    for (const std::string& op : o.ops) {
        // Read before the clients start and again after the last one has exited, so the difference
        // covers everything the daemon did for this operation, the clients' own logins included.
        const double cpuBefore = varn::bench::ProcessCpuMicros(daemon);
        std::vector<pid_t> pids;
        std::vector<int> pipes;
        for (int w = 0; w < o.processes; ++w) {
            int fds[2];
            if (pipe(fds) != 0) throw std::runtime_error("pipe");
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                WorkerResult r = RunWorker(port, op, o.threads, o.seconds, o.entries, w);
                const std::string text =
                    json{{"count", r.count}, {"errors", r.errors}, {"latencies", r.latencies}}.dump();
                std::size_t sent = 0;
                // A pipe holds only so much, so one write may take part of the text or block until
                // the parent reads. If writing fails, the text stays incomplete and the parent
                // leaves this client out.
                while (sent < text.size()) {
                    const ssize_t n = write(fds[1], text.data() + sent, text.size() - sent);
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
                close(fds[1]);
                // Leaves without running exit handlers or flushing the stdio buffer copied from
                // the parent, whose pending output would otherwise appear twice.
                _exit(0);
            }
            // Closed before the next fork, so that later clients do not inherit it. The parent
            // reads each pipe to its end, and that comes only when no process still holds the
            // write end.
            close(fds[1]);
            pids.push_back(pid);
            pipes.push_back(fds[0]);
        }
        long count = 0, errors = 0;
        std::vector<double> lat;
        // Each pipe is drained before its client is waited for: a client whose text does not fit
        // in the pipe cannot exit until it is read, so waiting first would block both. Clients
        // later in the list may block meanwhile, but their requests are already done and timed.
        for (std::size_t w = 0; w < pids.size(); ++w) {
            std::string text;
            char buf[65536];
            for (ssize_t n; (n = read(pipes[w], buf, sizeof buf)) > 0;)
                text.append(buf, static_cast<std::size_t>(n));
            close(pipes[w]);
            waitpid(pids[w], nullptr, 0);
            // Parsed without exceptions, so text from a client that broke off is skipped and the
            // others still count.
            const json r = json::parse(text, nullptr, false);
            if (r.is_discarded()) continue;
            count += r["count"].get<long>();
            errors += r["errors"].get<long>();
            for (const auto& v : r["latencies"]) lat.push_back(v.get<double>());
        }
        // Taken over the merged latencies of all clients, since percentiles of separate clients
        // cannot be averaged into one.
        const auto p = Summarise(lat);
        // The daemon's own CPU time per answered request: less at the mercy of the machine's load
        // than the rate.
        const double cpu = varn::bench::ProcessCpuMicros(daemon) - cpuBefore;
        // The rate divides by the configured seconds: 50,000 answers in 5 s print as 10,000
        // requests/s. CPU time is shared out over successful answers only, so 3,000,000 us over
        // 50,000 answers is 60 us each, and 0 is printed when there were none.
        std::printf(
            "  %-12s %9.0f requests/s   p50 %7.1f us   p99 %7.1f us   daemon CPU %6.1f us/request   errors "
            "%ld   "
            "load %s\n",
            op.c_str(), static_cast<double>(count) / o.seconds, p.p50, p.p99,
            count > 0 ? cpu / static_cast<double>(count) : 0.0, errors, LoadAverage().c_str());
        std::fflush(stdout);
    }
    // Waits until the daemon has gone, because the next run may use the same folder and database.
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
}

}  // namespace

// Reads the options, then runs the phases in a fixed order inside one temporary folder. BulkLoad
// has to come first, because LeaderboardPhase, SharedAroundPhase and the SQLite daemon all open
// its backend.db. The SQLite fixture and the in-process phase run whatever --store says; that
// option only chooses the daemons. The exit code is 2 for wrong usage and 1 when a phase throws.
int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i onto the value, so that the loop's own step goes past it. A flag at the end of
        // the command line ends the program here.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--entries")
            o.entries = std::clamp(std::stol(next()), 1000L, 5'000'000L);
        else if (a == "--samples")
            o.samples = std::clamp(std::stol(next()), 100L, 1'000'000L);
        else if (a == "--processes")
            o.processes = std::clamp(std::stoi(next()), 1, 64);
        else if (a == "--threads")
            o.threads = std::clamp(std::stoi(next()), 1, 64);
        else if (a == "--seconds")
            o.seconds = std::clamp(std::stoi(next()), 1, 60);
        else if (a == "--varnd")
            o.varnd = next();
        else if (a == "--no-redis")
            o.redis = false;
        else if (a == "--store") {
            // Sets all three switches, so a later --store replaces an earlier one. "both" leaves
            // out the daemon with Redis; "all" includes it.
            const std::string kind = next();
            o.sqlite = kind == "sqlite" || kind == "both" || kind == "all";
            o.postgres = kind == "postgresql" || kind == "both" || kind == "all";
            o.shared = kind == "shared" || kind == "all";
            if (!o.sqlite && !o.postgres && !o.shared) {
                std::cerr
                    << "--store must be sqlite, postgresql, shared, both (sqlite and postgresql) or all\n";
                return 2;
            }
        } else if (a == "--rounds")
            o.rounds = std::clamp(std::stoi(next()), 1, 10);
        else if (a == "--postgres")
            o.postgresAddress = next();
        else if (a == "--baseline")
            o.baseline = next();
        else if (a == "--ops") {
            // The given list replaces the default one and sets the order of the runs. Names are
            // checked here because RunWorker treats whatever is not login, write or read as a
            // leaderboard query, so a misspelt name would be measured as one.
            o.ops.clear();
            std::stringstream list(next());
            for (std::string op; std::getline(list, op, ',');) {
                if (op != "login" && op != "write" && op != "read" && op != "leaderboard") {
                    std::cerr << "--ops names login, write, read and leaderboard\n";
                    return 2;
                }
                o.ops.push_back(op);
            }
        } else {
            std::cerr
                << "usage: varn_backend_load [--entries N] [--samples N] [--processes N] [--threads N] "
                   "[--seconds S] [--varnd PATH] [--no-redis] [--store sqlite|postgresql|shared|both|all] "
                   "[--rounds N] [--postgres ADDRESS] [--baseline VARND] [--ops "
                   "login,write,read,leaderboard]\n";
            return 2;
        }
    }
    // mkdtemp fills in the X characters in place, so it needs a string it may write to.
    std::string pattern = (fs::temp_directory_path() / "varn-backend-load-XXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    varn::backend::test::PostgresTestServer postgres;  // started only for the stores that need it
    int redisPort = 0;
    pid_t redisPid = -1;
    // Called at the normal end and after an exception; it does nothing while redisPid is still -1.
    // It concerns only the server for --store shared, since RedisPhase stops its own.
    auto stopRedis = [&] {
        if (redisPid > 0) {
            kill(redisPid, SIGTERM);
            waitpid(redisPid, nullptr, 0);
        }
    };
    try {
        std::printf("machine: %u cores, load %s\n", std::thread::hardware_concurrency(),
                    LoadAverage().c_str());
        const auto t0 = Clock::now();
        BulkLoad(dir / "backend.db", o.entries);
        std::printf("fixture: %ld accounts with a score written in %.1f s\n", o.entries,
                    std::chrono::duration<double>(Clock::now() - t0).count());
        LeaderboardPhase(dir / "backend.db", o);
        if (o.redis) RedisPhase(dir, o);
        std::string address = o.postgresAddress;
        // The shared daemon keeps its data in PostgreSQL as well, so either store needs a server.
        // When an address was given, none is started and the fixture is loaded into the database
        // at that address.
        if ((o.postgres || o.shared) && address.empty()) {
            std::string why;
            if (!varn::backend::test::StartPostgres(postgres, why, /*fsync=*/true))
                throw std::runtime_error(why);
            address =
                "postgresql://" + postgres.user + "@127.0.0.1:" + std::to_string(postgres.port) + "/postgres";
        }
        if (o.postgres || o.shared) {
            const auto t1 = Clock::now();
            BulkLoadPostgres(address, o.entries);
            std::printf("fixture on PostgreSQL: %ld accounts with a score written in %.1f s\n", o.entries,
                        std::chrono::duration<double>(Clock::now() - t1).count());
            // A data folder of their own for the PostgreSQL daemons, away from the SQLite file and
            // the ports.json in dir.
            fs::create_directories(dir / "pg-daemon");
        }
        if (o.shared) {
            redisPort = FreePort();
            redisPid = Spawn({"redis-server", "--port", std::to_string(redisPort), "--bind", "127.0.0.1",
                              "--save", "", "--appendonly", "no", "--dir", dir.string()},
                             (dir / "redis-shared.log").string());
            if (redisPid <= 0) throw std::runtime_error("redis-server not found for --store shared");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        // The stores alternate round by round, so that a change in the machine's load falls on
        // all of them alike.
        for (int round = 1; round <= o.rounds; ++round) {
            if (o.rounds > 1) std::printf("round %d of %d\n", round, o.rounds);
            // Each store's run, then the baseline build's on the same store right after it.
            auto both = [&](const fs::path& where, const std::string& label,
                            const std::vector<std::string>& flags) {
                DaemonPhase(where, o, label, flags);
                if (o.baseline.empty()) return;
                // A copy in which only the program differs, so both builds get the same
                // operations, client counts and duration.
                Options other = o;
                other.varnd = o.baseline;
                DaemonPhase(where, other, label + ", baseline build " + o.baseline, flags);
            };
            if (o.sqlite) both(dir, "SQLite", {});
            if (o.postgres)
                both(dir / "pg-daemon", "PostgreSQL",
                     {"--backend-store", address, "--backend-store-connections", "32"});
            if (o.shared)
                both(dir / "pg-daemon", "PostgreSQL with Redis",
                     {"--backend-store", address, "--backend-store-connections", "32", "--backend-shared",
                      "redis://127.0.0.1:" + std::to_string(redisPort)});
        }
    } catch (const std::exception& e) {
        // Child servers do not end with an exception here, so the cleanup is repeated on this
        // path. They are stopped before the folder is removed, because Redis has its working
        // directory and log in it.
        std::fprintf(stderr, "varn_backend_load: %s\n", e.what());
        stopRedis();
        varn::backend::test::StopPostgres(postgres);
        fs::remove_all(dir);
        return 1;
    }
    stopRedis();
    varn::backend::test::StopPostgres(postgres);
    fs::remove_all(dir);
    return 0;
}
