// Two backends on one PostgreSQL database and one Redis, as two daemons behind one address run
// them: whatever one does, the other sees. A real PostgreSQL and a real redis-server; each test
// has a database and a key prefix of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>

#include "services/backend/BackendService.h"
#include "services/backend/PostgresBackendStore.h"
#include "services/backend/TitleSeed.h"
#include "tests/services/backend/support/PostgresTestServer.h"
#include "tests/services/redis/support/RedisTestServer.h"

namespace varn::backend::test {
namespace {

using nlohmann::json;

constexpr int64_t kMonday = 1'797'811'200'000;  // 2026-12-21T00:00:00Z, a Monday
constexpr int64_t kHour = 3'600'000;

class SharedState : public ::testing::Test {
  protected:
    void SetUp() override {
        static std::atomic<int> count{0};
        const std::string unique = std::to_string(::getpid()) + "_" + std::to_string(++count);
        std::string why;
        _redis = redis::test::SharedRedis(why);
        if (!_redis) GTEST_SKIP() << "no Redis for this test: " << why;
        _postgres = SharedPostgres(why);
        if (!_postgres) GTEST_SKIP() << "no PostgreSQL for this test: " << why;
        _database = "varn_shared_" + unique;
        _prefix = "s" + unique + ":";
        ASSERT_TRUE(CreateDatabase(*_postgres, _database, why)) << why;
        now = kMonday + 10 * kHour;
        for (auto& d : daemons) {
            d = Start();
            ASSERT_TRUE(d) << failure;
        }
    }
    void TearDown() override {
        for (auto& d : daemons) d.reset();
        if (_postgres && !_database.empty()) DropDatabase(*_postgres, _database);
    }

    // Nothing, with the reason in `failure`, when it cannot start.
    std::unique_ptr<BackendService> Start(std::string redisUrl = "") {
        auto store = PostgresBackendStore::Open(_postgres->Conninfo(_database), 2,
                                                PostgresBackendStore::SyncMode::Grouped);
        if (!store) {
            failure = store.error().message;
            return nullptr;
        }
        auto seed = LoadTitleSeedFile(std::string(VARN_SOURCE_DIR) + "/assets/backend/title-seed.json");
        EXPECT_TRUE(seed && SeedTitleOnce(*store.value(), "VARN", seed.value(), now));
        BackendServiceConfig config;
        config.clock = [this] { return now.load(); };
        config.log = [this](std::string_view line) {
            std::lock_guard lock(_logMutex);
            logged += std::string(line) + "\n";
        };
        redis::RedisOptions options;
        options.commandTimeoutMs = 500;
        options.retryAfterMs = 0;
        auto shared =
            SharedBackendState::Connect(redisUrl.empty() ? _redis->Url() : redisUrl, _prefix, options);
        if (!shared) {
            failure = shared.error().message;
            return nullptr;
        }
        config.shared = std::move(shared).value();
        config.requestsPerAddress = requestsPerAddress;
        config.accountsPerAddress = accountsPerAddress;
        config.requestsPerAccount = requestsPerAccount;
        config.reportsPerAccount = reportsPerAccount;
        auto service = BackendService::Create(std::move(store).value(), config);
        if (!service) {
            failure = service.error().message;
            return nullptr;
        }
        return std::move(service).value();
    }

    static BackendAnswer Call(BackendService& d, const std::string& op, const json& body,
                              const std::string& ticket = "") {
        return d.Handle(op, body.is_null() ? json::object() : body, ticket);
    }
    static int CodeOf(const BackendAnswer& a) {
        const json body = a.Json();
        return body.contains("error") ? body["error"]["code"].get<int>() : 0;
    }
    struct Player {
        std::string accountId, ticket;
    };
    static Player Login(BackendService& d, const std::string& customId) {
        auto a = Call(d, "login", {{"titleId", "VARN"}, {"customId", customId}, {"createAccount", true}});
        EXPECT_TRUE(a.ok()) << a.Text();
        const json body = a.Json();
        return {body.value("accountId", ""), body.value("sessionTicket", "")};
    }
    static void Post(BackendService& d, const Player& p, const std::string& statistic, int value) {
        auto a = Call(d, "statistics/update", {{"statistics", {{{"name", statistic}, {"value", value}}}}},
                      p.ticket);
        ASSERT_TRUE(a.ok()) << a.Text();
    }
    // (accountId, value, displayName) of each entry, in order.
    static std::vector<std::tuple<std::string, int64_t, std::string>> Board(BackendService& d,
                                                                            const Player& p,
                                                                            const std::string& op,
                                                                            const std::string& statistic) {
        auto a = Call(d, op, {{"statistic", statistic}, {"maxResults", 100}}, p.ticket);
        EXPECT_TRUE(a.ok()) << a.Text();
        std::vector<std::tuple<std::string, int64_t, std::string>> out;
        const json body = a.Json();
        for (const auto& e : body["entries"])
            out.emplace_back(e["accountId"], e["value"].get<int64_t>(), e["displayName"]);
        return out;
    }

    std::atomic<int64_t> now{0};
    // Read at each Start(); off unless a test sets them. The clock stands still, so no bucket
    // refills unless a test moves `now`.
    RateLimit requestsPerAddress{}, accountsPerAddress{}, requestsPerAccount{}, reportsPerAccount{};
    std::string failure;
    std::unique_ptr<BackendService> daemons[2];
    std::mutex _logMutex;
    std::string logged;
    redis::test::RedisTestServer* _redis = nullptr;
    const PostgresTestServer* _postgres = nullptr;
    std::string _database, _prefix;
};

TEST_F(SharedState, ATicketFromOneDaemonWorksOnTheOtherAndALogoutEndsItOnBoth) {
    auto& [a, b] = daemons;
    ASSERT_TRUE(a && b);
    // The account is created after both daemons loaded their directories.
    auto p = Login(*a, "roaming-device");
    auto second = Login(*b, "roaming-device");
    EXPECT_EQ(p.accountId, second.accountId);
    EXPECT_EQ(b->AccountForTicket(p.ticket), p.accountId);
    ASSERT_TRUE(Call(*b, "player-data/update", {{"data", {{"playerXP", "250"}}}}, p.ticket).ok());
    EXPECT_EQ(Call(*a, "player-data/get", {}, p.ticket).Json()["data"]["playerXP"]["value"], "250");
    EXPECT_EQ(Call(*b, "account-info/get", {{"accountId", p.accountId}}, second.ticket)
                  .Json()["accountInfo"]["accountId"],
              p.accountId);

    ASSERT_TRUE(Call(*b, "logout", {}, p.ticket).ok());
    for (auto* d : {a.get(), b.get()}) {
        EXPECT_EQ(CodeOf(Call(*d, "session/verify", {}, p.ticket)), 1003);
        EXPECT_EQ(d->AccountForTicket(p.ticket), std::nullopt);
    }
    EXPECT_TRUE(Call(*a, "session/verify", {}, second.ticket).ok()) << "the other ticket lives on";

    // Expiry and the four-ticket limit hold across both.
    for (int i = 0; i < 4; ++i) Login(i % 2 ? *a : *b, "roaming-device");
    EXPECT_EQ(CodeOf(Call(*a, "session/verify", {}, second.ticket)), 1003) << "retired by the fifth login";
    auto late = Login(*a, "roaming-device");
    now += 24 * kHour;
    EXPECT_EQ(CodeOf(Call(*b, "session/verify", {}, late.ticket)), 1003) << "expired";
}

TEST_F(SharedState, ScoresPostedThroughEitherDaemonRankAlikeOnBoth) {
    auto& [a, b] = daemons;
    ASSERT_TRUE(a && b);
    std::vector<Player> players;
    for (int i = 0; i < 6; ++i) players.push_back(Login(i % 2 ? *a : *b, "ranked-" + std::to_string(i)));
    ASSERT_TRUE(Call(*a, "profile/display-name", {{"displayName", "Ada"}}, players[0].ticket).ok());
    // Ties rank by arrival, whichever daemon took the score.
    const int scores[] = {30, 50, 30, 10, 50, 40};
    for (int i = 0; i < 6; ++i) Post(i % 3 ? *a : *b, players[i], "HighScoreLeaderboard", scores[i]);
    Post(*b, players[3], "HighScoreLeaderboard", 5);  // lower: the highest value stays

    const std::vector<std::pair<int, int64_t>> expected = {{1, 50}, {4, 50}, {5, 40},
                                                           {0, 30}, {2, 30}, {3, 10}};
    for (auto* d : {a.get(), b.get()}) {
        auto top = Board(*d, players[0], "leaderboard/top", "HighScoreLeaderboard");
        ASSERT_EQ(top.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(std::get<0>(top[i]), players[expected[i].first].accountId) << i;
            EXPECT_EQ(std::get<1>(top[i]), expected[i].second) << i;
        }
        EXPECT_EQ(std::get<2>(top[3]), "Ada") << "the name set through the other daemon";
        auto around = Call(*d, "leaderboard/around",
                           {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 3}}, players[0].ticket);
        ASSERT_TRUE(around.ok());
        EXPECT_EQ(around.Json()["entries"][0]["position"], 2);
        EXPECT_EQ(around.Json()["entries"][1]["accountId"], players[0].accountId);
        auto stats = Call(*d, "statistics/get", {}, players[3].ticket).Json()["statistics"];
        ASSERT_FALSE(stats.empty());
        EXPECT_EQ(stats[0]["value"], 10);
    }
    // A renamed player shows renamed on the other daemon's board too.
    ASSERT_TRUE(Call(*b, "profile/display-name", {{"displayName", "Ada Two"}}, players[0].ticket).ok());
    EXPECT_EQ(std::get<2>(Board(*a, players[0], "leaderboard/top", "HighScoreLeaderboard")[3]), "Ada Two");
}

// A client that spreads its requests over both daemons gets no more than from one: every
// limit counts in Redis. A Redis that cannot be asked leaves each daemon to count alone.
TEST_F(SharedState, RateLimitsHoldAcrossBothDaemons) {
    requestsPerAddress = {1, 8};
    accountsPerAddress = {1, 3};
    requestsPerAccount = {1, 5};
    reportsPerAccount = {1.0 / 60, 2};
    for (auto& d : daemons) {
        d = Start();
        ASSERT_TRUE(d) << failure;
    }
    auto& [a, b] = daemons;
    auto p = Login(*a, "limited-device");
    auto reporter = Login(*b, "reporting-device");
    int next = 0;
    // Each request from an address of its own, unless the case is about one address.
    auto fresh = [&] { return "10.1.0." + std::to_string(++next); };
    const struct {
        const char* what;
        int requests, allowed;
        std::function<BackendAnswer(BackendService&, int)> call;
    } cases[] = {
        {"requests of one address", 12, 8,
         [&](BackendService& d, int) { return d.Handle("time", json::object(), "", "10.0.0.1"); }},
        {"new accounts of one address", 6, 3,
         [&](BackendService& d, int i) {
             return d.Handle(
                 "login",
                 {{"titleId", "VARN"}, {"customId", "new-" + std::to_string(i)}, {"createAccount", true}}, "",
                 "10.0.0.2");
         }},
        {"requests of one account", 10, 5,
         [&](BackendService& d, int) {
             return d.Handle("player-data/update", {{"data", {{"k", "v"}}}}, p.ticket, fresh());
         }},
        {"reports of one account", 5, 2,
         [&](BackendService& d, int) {
             return d.Handle("reports/submit", {{"subject", "S"}, {"body", "B"}}, reporter.ticket, fresh());
         }},
    };
    for (const auto& c : cases) {
        int allowed = 0, limited = 0;
        for (int i = 0; i < c.requests; ++i) {
            auto answer = c.call(i % 2 ? *b : *a, i);
            allowed += answer.ok();
            limited += answer.status == 429 && CodeOf(answer) == 1020;
        }
        EXPECT_EQ(allowed, c.allowed) << c.what;
        EXPECT_EQ(limited, c.requests - c.allowed) << c.what;
    }
    // The buckets refill with the daemons' clock.
    now += 1000;
    EXPECT_TRUE(b->Handle("player-data/update", {{"data", {{"k", "w"}}}}, p.ticket, fresh()).ok());
    EXPECT_EQ(CodeOf(a->Handle("player-data/update", {{"data", {{"k", "x"}}}}, p.ticket, fresh())), 1020);

    std::string why;
    auto own = redis::test::RedisTestServer::Start(why);
    if (!own) GTEST_SKIP() << why;
    auto alone = Start(own->Url());
    ASSERT_TRUE(alone) << failure;
    own->Kill();
    int allowed = 0;
    for (int i = 0; i < 12; ++i) allowed += alone->Handle("time", json::object(), "", "10.0.0.9").ok();
    EXPECT_EQ(allowed, 8) << "counted by the daemon alone while Redis is down";
}

// A sum aggregated on two daemons at once counts every addition.
TEST_F(SharedState, ConcurrentSumsThroughBothDaemonsLoseNothing) {
    auto& [a, b] = daemons;
    ASSERT_TRUE(a && b);
    auto p = Login(*a, "summing-device");
    // The title's seed defines no sum: one defined here for both daemons, loaded at their start.
    {
        auto store = PostgresBackendStore::Open(_postgres->Conninfo(_database), 1,
                                                PostgresBackendStore::SyncMode::EveryCommit);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store.value()->PutStatisticDefinition(
            "VARN", {"GamesPlayed", StatisticAggregation::Sum, StatisticReset::Never}));
    }
    for (auto& d : daemons) {
        d = Start();
        ASSERT_TRUE(d) << failure;
    }
    constexpr int kEach = 100;
    std::thread ta([&] {
        for (int i = 0; i < kEach; ++i) Post(*a, p, "GamesPlayed", 1);
    });
    std::thread tb([&] {
        for (int i = 0; i < kEach; ++i) Post(*b, p, "GamesPlayed", 2);
    });
    // Readers on both daemons meanwhile (they let the core's lock go for Redis): every answer
    // whole, and the sum never goes back.
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (auto* d : {a.get(), b.get(), a.get()}) {
        readers.emplace_back([&, d] {
            int64_t last = 0;
            for (int i = 0; i < 100; ++i) {
                for (const char* op :
                     {"leaderboard/top", "leaderboard/around", "leaderboard/friends-around"}) {
                    auto r = Call(*d, op, {{"statistic", "GamesPlayed"}}, p.ticket);
                    const json body = r.Json();
                    if (!r.ok() || body["entries"].size() > 1) {
                        ++bad;
                        continue;
                    }
                    const int64_t v =
                        body["entries"].empty() ? 0 : body["entries"][0]["value"].get<int64_t>();
                    if (v < last) ++bad;
                    last = v;
                }
            }
        });
    }
    ta.join();
    tb.join();
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    auto top = Board(*b, p, "leaderboard/top", "GamesPlayed");
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(std::get<1>(top[0]), 3 * kEach);
    // And the store holds what the index does: a daemon that loads it from the store agrees.
    ASSERT_TRUE(_redis);
    auto flushed = redis::ParseRedisUrl(_redis->Url());
    auto client = redis::RedisClient::Connect(flushed.value());
    ASSERT_TRUE(client);
    ASSERT_TRUE(client.value()->Command(
        {"DEL", _prefix + "lbr:GamesPlayed:0", _prefix + "lb:GamesPlayed:0", _prefix + "lbm:GamesPlayed:0"}));
    top = Board(*a, p, "leaderboard/top", "GamesPlayed");
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(std::get<1>(top[0]), 3 * kEach);
}

// Redis emptied under running daemons (a restart without persistence): the boards come back
// from the store in the same order; tickets are gone and their clients log in again.
TEST_F(SharedState, ARedisThatLostItsDataIsRefilledFromTheStore) {
    auto& [a, b] = daemons;
    ASSERT_TRUE(a && b);
    std::vector<Player> players;
    for (int i = 0; i < 4; ++i) players.push_back(Login(*a, "refill-" + std::to_string(i)));
    const int scores[] = {7, 9, 7, 9};
    for (int i = 0; i < 4; ++i) Post(i % 2 ? *a : *b, players[i], "WeeklyLeaderboard", scores[i]);
    const auto before = Board(*a, players[0], "leaderboard/top", "WeeklyLeaderboard");
    ASSERT_EQ(before.size(), 4u);

    auto address = redis::ParseRedisUrl(_redis->Url());
    auto client = redis::RedisClient::Connect(address.value());
    ASSERT_TRUE(client);
    auto keys = client.value()->Command({"KEYS", _prefix + "*"});
    ASSERT_TRUE(keys);
    for (const auto& k : keys.value().elements) ASSERT_TRUE(client.value()->Command({"DEL", k.text}));

    EXPECT_EQ(CodeOf(Call(*b, "session/verify", {}, players[0].ticket)), 1003);
    auto again = Login(*b, "refill-0");
    // Around the player first: its window comes with the ticket's look-up, which finds the
    // board missing, so it is loaded and read again.
    EXPECT_EQ(Board(*b, again, "leaderboard/around", "WeeklyLeaderboard"), before);
    EXPECT_EQ(Board(*b, again, "leaderboard/top", "WeeklyLeaderboard"), before);
    // The seq counter went back above the store's, so a new tie still ranks last.
    auto fifth = Login(*a, "refill-4");
    Post(*a, fifth, "WeeklyLeaderboard", 9);
    auto after = Board(*a, fifth, "leaderboard/top", "WeeklyLeaderboard");
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(std::get<0>(after[2]), fifth.accountId);
}

// Redis down: clear 1123 answers in bounded time, the store untouched, and service again once
// it is back. A daemon cannot start without it.
TEST_F(SharedState, RedisDownAnswersUnavailableAndServiceResumesWhenItIsBack) {
    std::string why;
    auto own = redis::test::RedisTestServer::Start(why);
    if (!own) GTEST_SKIP() << why;
    auto d = Start(own->Url());
    ASSERT_TRUE(d) << failure;
    auto p = Login(*d, "outage-device");
    Post(*d, p, "HighScoreLeaderboard", 12);

    own->Kill();
    const struct {
        const char* op;
        json body;
    } cases[] = {
        {"login", {{"titleId", "VARN"}, {"customId", "outage-device"}}},
        {"session/verify", json::object()},
        {"statistics/update", {{"statistics", {{{"name", "HighScoreLeaderboard"}, {"value", 99}}}}}},
        {"leaderboard/top", {{"statistic", "HighScoreLeaderboard"}}},
    };
    for (const auto& c : cases) {
        auto a = Call(*d, c.op, c.body, p.ticket);
        EXPECT_EQ(a.status, 503) << c.op << ": " << a.Text();
        EXPECT_EQ(CodeOf(a), 1123) << c.op;
        EXPECT_NE(a.Text().find("Redis at 127.0.0.1:" + std::to_string(own->port())), std::string::npos)
            << a.Text();
    }
    EXPECT_EQ(d->AccountForTicket(p.ticket), std::nullopt);
    EXPECT_EQ(Start(own->Url()), nullptr) << "a daemon does not start without its shared store";
    EXPECT_NE(failure.find("Redis at 127.0.0.1:" + std::to_string(own->port())), std::string::npos)
        << failure;

    ASSERT_TRUE(own->Restart(why)) << why;
    // The restarted Redis is empty: the board comes back from the store, without the refused 99.
    auto back = Login(*d, "outage-device");
    auto top = Board(*d, back, "leaderboard/top", "HighScoreLeaderboard");
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(std::get<1>(top[0]), 12);
}

}  // namespace
}  // namespace varn::backend::test
