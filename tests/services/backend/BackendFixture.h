// A backend on a temporary database with a simulated clock, served over HTTP on a free loopback
// port, and a client that speaks to it the way the game's library does. Every test runs on
// every store: an SQLite file in a temporary folder, a database of its own on the test
// PostgreSQL server, and that database with the sessions and leaderboards in a real Redis under
// a key prefix of its own (skipped, with the reason, when a server is not installed).
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "services/backend/BackendService.h"
#include "services/backend/HttpBackendServer.h"
#include "services/backend/PostgresBackendStore.h"
#include "services/backend/SqliteBackendStore.h"
#include "services/backend/TitleSeed.h"
#include "tests/services/backend/support/PostgresTestServer.h"
#include "tests/services/redis/support/RedisTestServer.h"

namespace varn::backend::test {

using nlohmann::json;

// 2026-12-21 is a Monday.
constexpr int64_t kMonday = 1'797'811'200'000;  // 2026-12-21T00:00:00Z
constexpr int64_t kHour = 3'600'000;
constexpr int64_t kDay = 24 * kHour;

struct Reply {
    int status = 0;
    json body;
    int code() const { return body.contains("error") ? body["error"]["code"].get<int>() : 0; }
};

enum class StoreKind { Sqlite, Postgres, PostgresAndRedis };

inline const char* StoreKindName(StoreKind kind) {
    return kind == StoreKind::Sqlite     ? "Sqlite"
           : kind == StoreKind::Postgres ? "Postgres"
                                         : "PostgresAndRedis";
}
inline void PrintTo(StoreKind kind, std::ostream* os) {
    *os << StoreKindName(kind);
}
inline std::string StoreName(const ::testing::TestParamInfo<StoreKind>& info) {
    return StoreKindName(info.param);
}

class BackendFixture : public ::testing::TestWithParam<StoreKind> {
  protected:
    void SetUp() override {
        static std::atomic<int> databases{0};
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string unique = std::to_string(::getpid()) + "_" + std::to_string(++databases);
        _dir = std::filesystem::temp_directory_path() / ("varn-backend-" + unique);
        std::filesystem::remove_all(_dir);
        std::filesystem::create_directories(_dir);
        now = kMonday + 10 * kHour;
        if (GetParam() == StoreKind::PostgresAndRedis) {
            std::string why;
            _redis = redis::test::SharedRedis(why);
            if (!_redis) GTEST_SKIP() << "no Redis for this test: " << why;
            _redisPrefix = "t" + unique + ":";
        }
        if (GetParam() != StoreKind::Sqlite) {
            std::string why;
            _postgres = SharedPostgres(why);
            if (!_postgres) GTEST_SKIP() << "no PostgreSQL for this test: " << why;
            _database = "varn_test_" + unique;
            ASSERT_TRUE(CreateDatabase(*_postgres, _database, why)) << why;
        }
        Start();
    }
    void TearDown() override {
        Stop();
        if (_postgres && !_database.empty()) DropDatabase(*_postgres, _database);
        std::filesystem::remove_all(_dir);
    }

    // The store of this test's kind, on the same database at every call.
    Result<std::unique_ptr<BackendStore>> OpenStore() {
        if (GetParam() != StoreKind::Sqlite) {
            auto pg = PostgresBackendStore::Open(_postgres->Conninfo(_database), 4,
                                                 PostgresBackendStore::SyncMode::Grouped);
            if (!pg) return pg.error();
            return std::unique_ptr<BackendStore>(std::move(pg).value());
        }
        auto sqlite =
            SqliteBackendStore::Open((_dir / "backend.db").string(), SqliteBackendStore::SyncMode::Grouped);
        if (!sqlite) return sqlite.error();
        return std::unique_ptr<BackendStore>(std::move(sqlite).value());
    }

    void Start() {
        auto store = OpenStore();
        ASSERT_TRUE(store) << store.error().message;
        auto seed = LoadTitleSeedFile(std::string(VARN_SOURCE_DIR) + "/assets/backend/title-seed.json");
        ASSERT_TRUE(seed) << seed.error().message;
        ASSERT_TRUE(SeedTitleOnce(*store.value(), "VARN", seed.value(), now));
        BackendServiceConfig config;
        config.clock = [this] { return now.load(); };
        config.log = [this](std::string_view line) { logged += std::string(line) + "\n"; };
        config.startingBalances = startingBalances;
        config.requestsPerAddress = requestsPerAddress;
        config.accountsPerAddress = accountsPerAddress;
        config.requestsPerAccount = requestsPerAccount;
        config.reportsPerAccount = reportsPerAccount;
        if (_redis) {
            auto shared = SharedBackendState::Connect(_redis->Url(), _redisPrefix);
            ASSERT_TRUE(shared) << shared.error().message;
            config.shared = std::move(shared).value();
        }
        auto service = BackendService::Create(std::move(store).value(), config);
        ASSERT_TRUE(service) << service.error().message;
        _service = std::move(service).value();
        _server = std::make_unique<HttpBackendServer>(*_service, httpConfig);
        ASSERT_TRUE(_server->Start());
        _client = std::make_unique<httplib::Client>("127.0.0.1", _server->port());
        _client->set_tcp_nodelay(true);
    }
    void Stop() {
        _client.reset();
        _server.reset();
        _service.reset();
    }
    void Restart() {
        Stop();
        Start();
    }

    Reply Call(const std::string& op, const json& body, const std::string& ticket = "") {
        return Raw(op, body.is_null() ? "{}" : body.dump(), ticket);  // {} in a call is a JSON null
    }
    Reply Raw(const std::string& op, const std::string& body, const std::string& ticket = "") {
        httplib::Headers headers;
        if (!ticket.empty()) headers.emplace("X-Session-Ticket", ticket);
        auto res = _client->Post(("/v1/" + op).c_str(), headers, body, "application/json");
        if (!res) return Reply{-1, json()};
        return Reply{res->status, json::parse(res->body, nullptr, false)};
    }

    struct Player {
        std::string accountId;
        std::string ticket;
    };
    Player Login(const std::string& customId, json info = json::object()) {
        auto r = Call("login",
                      {{"titleId", "VARN"}, {"customId", customId}, {"createAccount", true}, {"info", info}});
        EXPECT_EQ(r.status, 200) << r.body.dump();
        return {r.body.value("accountId", ""), r.body.value("sessionTicket", "")};
    }
    Player Named(const std::string& customId, const std::string& name) {
        auto p = Login(customId);
        EXPECT_EQ(Call("profile/display-name", {{"displayName", name}}, p.ticket).status, 200);
        return p;
    }

    std::atomic<int64_t> now{0};
    std::map<std::string, int64_t> startingBalances;  // read at each Start()
    // Rate limits, off unless a test sets them (read at each Start()); the clock stands still,
    // so a bucket refills only when a test moves `now`.
    RateLimit requestsPerAddress{}, accountsPerAddress{}, requestsPerAccount{}, reportsPerAccount{};
    HttpBackendServerConfig httpConfig;  // read at each Start()
    std::string logged;
    std::filesystem::path _dir;
    const PostgresTestServer* _postgres = nullptr;
    redis::test::RedisTestServer* _redis = nullptr;
    std::string _redisPrefix;
    std::string _database;
    std::unique_ptr<BackendService> _service;
    std::unique_ptr<HttpBackendServer> _server;
    std::unique_ptr<httplib::Client> _client;
};

// Runs every TEST_P of a suite built on BackendFixture on every store.
#define VARN_ON_EVERY_STORE(Suite)                                                                  \
    INSTANTIATE_TEST_SUITE_P(Stores, Suite,                                                         \
                             ::testing::Values(::varn::backend::test::StoreKind::Sqlite,            \
                                               ::varn::backend::test::StoreKind::Postgres,          \
                                               ::varn::backend::test::StoreKind::PostgresAndRedis), \
                             ::varn::backend::test::StoreName)

}  // namespace varn::backend::test
