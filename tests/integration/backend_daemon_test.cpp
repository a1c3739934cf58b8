// The backend as the daemon hosts it: real varnd processes on loopback, spoken to over HTTP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "sdk/http/HttpJsonClient.h"
#include "tests/services/backend/support/PostgresTestServer.h"
#include "tests/services/redis/support/RedisTestServer.h"
#include "tests/support/VarndProcess.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using varn::testing::Concat;
using varn::testing::VarndProcess;

fs::path TempDir() {
    return varn::testing::MakeTempDir("varnd-backend");
}

// One varnd with the backend on a free port; the rooms service is switched off.
class BackendDaemon : public VarndProcess {
  public:
    explicit BackendDaemon(fs::path dataDir, const std::vector<std::string>& extra = {})
        : VarndProcess(std::move(dataDir), Concat({"--no-rooms", "--http-port", "0"}, extra)) {}
    int httpPort() const { return port("http"); }
    varn::http::HttpClientConfig Config() const {
        varn::http::HttpClientConfig cfg;
        cfg.port = httpPort();
        cfg.readTimeoutMs = 3000;
        return cfg;
    }
    varn::http::HttpJsonClient Client() const { return varn::http::HttpJsonClient(Config()); }
};

struct Session {
    std::string accountId;
    std::string ticket;
};

Session Login(varn::http::HttpJsonClient& c, const std::string& customId) {
    auto r = c.Post("/v1/login", {{"titleId", "VARN"}, {"customId", customId}, {"createAccount", true}});
    if (!r || r.value().status != 200) return {};
    return {r.value().body["accountId"], r.value().body["sessionTicket"]};
}

// Writers stream acknowledged writes through one daemon until it is killed with SIGKILL; a
// daemon started after it on `second` (the same data directory, or another one on the same
// shared store) must hold every acknowledged write.
void EveryAcknowledgedWriteSurvivesSigkill(const fs::path& first, const fs::path& second,
                                           const std::vector<std::string>& storeFlags) {
    constexpr int kWriters = 4;
    std::atomic<int> acked[kWriters] = {};  // highest acknowledged write of each writer
    std::atomic<int> sent[kWriters] = {};   // writes sent, answered or not
    std::atomic<int> totalAcked{0};
    std::vector<std::string> accounts(kWriters);
    {
        // As fast as it can go: the per-account limit would stop the writers early.
        BackendDaemon daemon(first, Concat({"--backend-account-rate", "0"}, storeFlags));
        ASSERT_GT(daemon.httpPort(), 0) << daemon.failure();
        std::atomic<bool> killed{false};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                auto client = daemon.Client();
                Session s = Login(client, "durable-" + std::to_string(w));
                accounts[w] = s.accountId;
                // Bounded: stops at the kill, or after 2000 writes whatever happens.
                for (int n = 1; n <= 2000 && !killed; ++n) {
                    sent[w] = n;
                    auto data =
                        client.Post("/v1/player-data/update", {{"data", {{"counter", std::to_string(n)}}}},
                                    {{"X-Session-Ticket", s.ticket}});
                    auto coin = client.Post("/v1/currency/add", {{"currency", "CN"}, {"amount", 1}},
                                            {{"X-Session-Ticket", s.ticket}});
                    if (!data || data.value().status != 200 || !coin || coin.value().status != 200) break;
                    acked[w] = n;
                    ++totalAcked;
                }
            });
        }
        // Kill in the middle of the stream, once a fair number of writes were acknowledged.
        for (int i = 0; i < 3000 && totalAcked < 200; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        daemon.Stop(SIGKILL);
        killed = true;
        for (auto& t : writers) t.join();
    }
    ASSERT_GT(totalAcked.load(), 0);

    BackendDaemon restarted(second, storeFlags);
    ASSERT_GT(restarted.httpPort(), 0) << restarted.failure();
    {
        auto client = restarted.Client();
        for (int w = 0; w < kWriters; ++w) {
            auto r = client.Post("/v1/login", {{"titleId", "VARN"},
                                               {"customId", "durable-" + std::to_string(w)},
                                               {"info", {{"playerData", true}, {"currencyBalances", true}}}});
            ASSERT_TRUE(r);
            ASSERT_EQ(r.value().status, 200) << "account of writer " << w << " is gone";
            EXPECT_EQ(r.value().body["accountId"], accounts[w]);
            const json& payload = r.value().body["payload"];
            const int counter = payload["playerData"].contains("counter")
                                    ? std::stoi(payload["playerData"]["counter"]["value"].get<std::string>())
                                    : 0;
            // A new account starts with the daemon's default 1000 coins.
            const int coins = payload["currencyBalances"]["CN"].get<int>() - 1000;
            // Everything acknowledged is there; at most the one write in flight may have landed too.
            EXPECT_GE(counter, acked[w].load()) << "writer " << w;
            EXPECT_LE(counter, sent[w].load()) << "writer " << w;
            EXPECT_GE(coins, acked[w].load()) << "writer " << w;
            EXPECT_LE(coins, sent[w].load()) << "writer " << w;
        }
    }  // the client's kept-alive connection closes before the daemon stops
    restarted.Stop(SIGTERM);
}

TEST(BackendDaemon, EveryAcknowledgedWriteSurvivesSigkill) {
    const fs::path dir = TempDir();
    EveryAcknowledgedWriteSurvivesSigkill(dir, dir, {});
    fs::remove_all(dir);
}

// On PostgreSQL the second daemon has a data directory of its own: everything it serves comes
// from the shared database.
TEST(BackendDaemon, OnPostgresqlEveryAcknowledgedWriteSurvivesSigkillAndAnotherDaemonServesIt) {
    std::string why;
    const auto* server = varn::backend::test::SharedPostgres(why);
    if (!server) GTEST_SKIP() << "no PostgreSQL for this test: " << why;
    const std::string database = "varn_daemon_" + std::to_string(::getpid());
    ASSERT_TRUE(varn::backend::test::CreateDatabase(*server, database, why)) << why;
    const std::string address =
        "postgresql://" + server->user + "@127.0.0.1:" + std::to_string(server->port) + "/" + database;
    const fs::path first = TempDir(), second = TempDir();
    EveryAcknowledgedWriteSurvivesSigkill(first, second, {"--backend-store", address});
    varn::backend::test::DropDatabase(*server, database);
    fs::remove_all(first);
    fs::remove_all(second);
}

// Two daemons on one PostgreSQL database and one Redis (which asks for a password), as behind
// one address: a client may reach either at any request.
class SharedDaemons : public ::testing::Test {
  protected:
    static constexpr const char* kPassword = "redis-word-5150";
    void SetUp() override {
        std::string why;
        _postgres = varn::backend::test::SharedPostgres(why);
        if (!_postgres) GTEST_SKIP() << "no PostgreSQL for this test: " << why;
        _redis = varn::redis::test::RedisTestServer::Start(why, kPassword);
        if (!_redis) GTEST_SKIP() << "no Redis for this test: " << why;
        _database = "varn_shared_daemons_" + std::to_string(::getpid());
        ASSERT_TRUE(varn::backend::test::CreateDatabase(*_postgres, _database, why)) << why;
        storeFlags = {"--backend-store",
                      "postgresql://" + _postgres->user + "@127.0.0.1:" + std::to_string(_postgres->port) +
                          "/" + _database,
                      "--backend-shared", RedisUrl()};
    }
    void TearDown() override {
        if (_postgres && !_database.empty()) varn::backend::test::DropDatabase(*_postgres, _database);
        for (const auto& d : _dirs) fs::remove_all(d);
    }
    std::string RedisUrl() const {
        return "redis://:" + std::string(kPassword) + "@127.0.0.1:" + std::to_string(_redis->port()) + "/2";
    }
    fs::path Dir() { return _dirs.emplace_back(TempDir()); }

    std::vector<std::string> storeFlags;
    const varn::backend::test::PostgresTestServer* _postgres = nullptr;
    std::unique_ptr<varn::redis::test::RedisTestServer> _redis;
    std::string _database;
    std::vector<fs::path> _dirs;
};

TEST_F(SharedDaemons, ServeTheSamePlayersTicketsLeaderboardsAndLogouts) {
    BackendDaemon a(Dir(), storeFlags), b(Dir(), storeFlags);
    ASSERT_GT(a.httpPort(), 0) << a.failure();
    ASSERT_GT(b.httpPort(), 0) << b.failure();
    auto ca = a.Client(), cb = b.Client();
    auto post = [](varn::http::HttpJsonClient& c, const std::string& op, const json& body, const Session& s) {
        auto r = c.Post("/v1/" + op, body, {{"X-Session-Ticket", s.ticket}});
        return r ? r.value() : varn::http::HttpJsonReply{};
    };
    std::vector<Session> players;
    for (int i = 0; i < 5; ++i) players.push_back(Login(i % 2 ? cb : ca, "two-daemons-" + std::to_string(i)));
    for (const auto& p : players) ASSERT_EQ(p.ticket.size(), 64u);

    // A ticket from one daemon is accepted by the other, and a write through one is read through it.
    EXPECT_EQ(post(cb, "player-data/update", {{"data", {{"playerXP", "77"}}}}, players[0]).status, 200);
    EXPECT_EQ(post(ca, "player-data/get", json::object(), players[0]).body["data"]["playerXP"]["value"],
              "77");

    const int scores[] = {20, 40, 20, 60, 40};
    for (int i = 0; i < 5; ++i) {
        auto r =
            post(i % 2 ? ca : cb, "statistics/update",
                 {{"statistics", {{{"name", "HighScoreLeaderboard"}, {"value", scores[i]}}}}}, players[i]);
        ASSERT_EQ(r.status, 200) << r.body.dump();
    }
    const int order[] = {3, 1, 4, 0, 2};  // by value, ties by arrival
    for (auto* c : {&ca, &cb}) {
        auto top = post(*c, "leaderboard/top", {{"statistic", "HighScoreLeaderboard"}}, players[2]);
        ASSERT_EQ(top.status, 200) << top.body.dump();
        ASSERT_EQ(top.body["entries"].size(), 5u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(top.body["entries"][i]["accountId"], players[order[i]].accountId) << i;
            EXPECT_EQ(top.body["entries"][i]["position"], i);
        }
    }

    EXPECT_EQ(post(ca, "logout", json::object(), players[1]).status, 200);
    for (auto* c : {&ca, &cb}) {
        auto r = post(*c, "session/verify", json::object(), players[1]);
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.body["error"]["code"], 1003);
    }
    EXPECT_EQ(post(cb, "session/verify", json::object(), players[2]).status, 200);

    for (auto* d : {&a, &b}) {
        const std::string log = varn::testing::ReadTextFile(d->dataDir() / "varnd.log");
        EXPECT_NE(log.find("Redis at 127.0.0.1:" + std::to_string(_redis->port()) + "/2"), std::string::npos)
            << log;
        EXPECT_EQ((log + d->output()).find(kPassword), std::string::npos) << "the Redis password was shown";
    }
}

// The second daemon has a data directory of its own: tickets and boards come from Redis, the
// rest from PostgreSQL.
TEST_F(SharedDaemons, EveryAcknowledgedWriteSurvivesSigkillOfOneDaemon) {
    EveryAcknowledgedWriteSurvivesSigkill(Dir(), Dir(), storeFlags);
}

// One player's coins changed through both daemons at the same moment (a reward on one, a
// purchase on the other): no change is lost or counted twice, and each answer's own account of
// the change adds up to the balance.
TEST_F(SharedDaemons, CoinsChangedThroughBothDaemonsAtOnceAllCount) {
    const auto flags = Concat({"--backend-account-rate", "0", "--backend-address-rate", "0"}, storeFlags);
    BackendDaemon a(Dir(), flags), b(Dir(), flags);
    ASSERT_GT(a.httpPort(), 0) << a.failure();
    ASSERT_GT(b.httpPort(), 0) << b.failure();
    Session player;
    {
        auto c = a.Client();
        player = Login(c, "coins-race");
    }
    ASSERT_EQ(player.ticket.size(), 64u);
    constexpr int kPerDaemon = 3, kChanges = 80;
    std::atomic<int> failures{0};
    std::atomic<int64_t> reported{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2 * kPerDaemon; ++t) {
        threads.emplace_back([&, t] {
            auto client = (t % 2 ? b : a).Client();
            for (int i = 0; i < kChanges; ++i) {
                const bool add = i % 4 != 3;
                auto r = client.Post(add ? "/v1/currency/add" : "/v1/currency/subtract",
                                     {{"currency", "CN"}, {"amount", add ? 5 : 2}},
                                     {{"X-Session-Ticket", player.ticket}});
                if (!r || r.value().status != 200 || r.value().body["clamped"] != false) {
                    ++failures;
                    continue;
                }
                reported += r.value().body["changedBy"].get<int64_t>();
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_EQ(failures.load(), 0);
    // Per thread: 60 additions of 5 and 20 subtractions of 2.
    const int64_t expected = 2 * kPerDaemon * (60 * 5 - 20 * 2);
    EXPECT_EQ(reported.load(), expected);
    for (auto* d : {&a, &b}) {
        auto c = d->Client();
        auto r =
            c.Post("/v1/login",
                   {{"titleId", "VARN"}, {"customId", "coins-race"}, {"info", {{"currencyBalances", true}}}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r.value().body["payload"]["currencyBalances"]["CN"], 1000 + expected);
    }
}

// A client that spreads its requests over two daemons gets no more than from one: the limits
// count in the shared Redis.
TEST_F(SharedDaemons, RateLimitsHoldAcrossBothDaemons) {
    const auto flags =
        Concat({"--backend-new-accounts-per-minute", "1", "--backend-account-rate", "1"}, storeFlags);
    BackendDaemon a(Dir(), flags), b(Dir(), flags);
    ASSERT_GT(a.httpPort(), 0) << a.failure();
    ASSERT_GT(b.httpPort(), 0) << b.failure();
    auto ca = a.Client(), cb = b.Client();
    // 60 new accounts at once per address (then one a minute), whichever daemon is asked.
    int created = 0, limited = 0;
    for (int i = 0; i < 100; ++i) {
        auto r = (i % 2 ? cb : ca)
                     .Post("/v1/login", {{"titleId", "VARN"},
                                         {"customId", "spread-" + std::to_string(i)},
                                         {"createAccount", true}});
        ASSERT_TRUE(r);
        created += r.value().status == 200;
        limited += r.value().status == 429 && r.value().body["error"]["code"] == 1020;
    }
    EXPECT_EQ(created, 60);
    EXPECT_EQ(limited, 40);
    // One account: 5 requests at once, then one a second.
    Session s = Login(ca, "spread-0");
    ASSERT_EQ(s.ticket.size(), 64u);
    const auto start = std::chrono::steady_clock::now();
    int answered = 0;
    limited = 0;
    for (int i = 0; i < 20; ++i) {
        auto r =
            (i % 2 ? cb : ca).Post("/v1/player-data/get", json::object(), {{"X-Session-Ticket", s.ticket}});
        ASSERT_TRUE(r);
        answered += r.value().status == 200;
        limited += r.value().status == 429 && r.value().body["error"]["code"] == 1020;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(answered + limited, 20);
    EXPECT_GE(answered, 5);
    EXPECT_LE(answered, 5 + static_cast<int>(seconds) + 1) << "in " << seconds << " s";
}

TEST_F(SharedDaemons, RedisDownStopsTheStartAndAnswersUnavailableWhileServing) {
    BackendDaemon a(Dir(), storeFlags);
    ASSERT_GT(a.httpPort(), 0) << a.failure();
    auto c = a.Client();
    Session p = Login(c, "outage");
    ASSERT_EQ(p.ticket.size(), 64u);
    _redis->Kill();
    auto r = c.Post("/v1/session/verify", json::object(), {{"X-Session-Ticket", p.ticket}});
    ASSERT_TRUE(r) << "an answer, not a hang";
    EXPECT_EQ(r.value().status, 503);
    EXPECT_EQ(r.value().body["error"]["code"], 1123);
    EXPECT_TRUE(c.Post("/v1/time", json::object()));

    const struct {
        std::string url;
        const char* said;
    } cases[] = {
        {RedisUrl(), "cannot be reached"},
        {"redis://:other-word-2112@127.0.0.1:1", "Redis at 127.0.0.1:1/0"},
        {"redis://127.0.0.1:notaport", "a Redis address is"},
    };
    for (const auto& cs : cases) {
        auto flags = storeFlags;
        flags.back() = cs.url;
        BackendDaemon down(Dir(), flags);
        EXPECT_LE(down.httpPort(), 0) << cs.url;
        EXPECT_TRUE(down.Exited()) << cs.url;
        EXPECT_NE(down.output().find(cs.said), std::string::npos) << down.output();
        for (const char* secret : {kPassword, "other-word-2112"})
            EXPECT_EQ(down.output().find(secret), std::string::npos)
                << "a password was shown: " << down.output();
    }
    BackendDaemon alone(Dir(), {"--backend-shared", RedisUrl()});
    EXPECT_TRUE(alone.Exited());
    EXPECT_NE(alone.output().find("--backend-shared needs a --backend-store"), std::string::npos)
        << alone.output();
    EXPECT_EQ((a.output() + varn::testing::ReadTextFile(a.dataDir() / "varnd.log")).find(kPassword),
              std::string::npos);
}

TEST(BackendDaemon, AStoreAddressOfAnotherKindOrAnUnreachableServerStopsTheStart) {
    const fs::path dir = TempDir();
    const struct {
        const char* address;
        const char* said;
    } cases[] = {
        {"mysql://root@127.0.0.1/x", "--backend-store must be"},
        {"postgresql://varn:secret-word@127.0.0.1:1/none", "cannot connect to the backend database"}};
    for (const auto& c : cases) {
        BackendDaemon daemon(dir, {"--backend-store", c.address});
        EXPECT_LE(daemon.httpPort(), 0) << c.address;
        EXPECT_TRUE(daemon.Exited()) << c.address;
        EXPECT_NE(daemon.output().find(c.said), std::string::npos) << daemon.output();
        EXPECT_EQ(daemon.output().find("secret-word"), std::string::npos) << "the password was shown";
    }
    fs::remove_all(dir);
}

TEST(BackendDaemon, HostileTrafficNeverStopsTheService) {
    const fs::path dir = TempDir();
    BackendDaemon daemon(dir);
    ASSERT_GT(daemon.httpPort(), 0);
    // Raw bytes that are no HTTP at all, a truncated request and a lying Content-Length.
    const std::string junk[] = {
        std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
        "POST /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"titleId\":",
        "POST /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n",
        "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n",
    };
    for (const auto& bytes : junk) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(daemon.httpPort()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        ::shutdown(fd, SHUT_WR);
        char buffer[4096];
        std::string answer;
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        // Whatever came back is a client error, never a server error.
        if (!answer.empty()) {
            EXPECT_EQ(answer.find("HTTP/1.1 5"), std::string::npos) << answer.substr(0, 80);
        }
    }
    {
        auto client = daemon.Client();
        EXPECT_FALSE(Login(client, "after-junk").ticket.empty());
    }
    EXPECT_FALSE(daemon.Exited()) << daemon.failure();  // still running
    daemon.Stop(SIGTERM);
    fs::remove_all(dir);
}

// A client that creates accounts without end, or sends a body nested thousands deep: the first
// is answered 429 once over its limit, the second 400, and the daemon goes on; its log stays
// within its cap however many logins it writes down.
TEST(BackendDaemon, FloodsAndDeepBodiesAreRefusedAndTheLogIsCapped) {
    const fs::path dir = TempDir();
    BackendDaemon daemon(dir, {"--log-max-kb", "4", "--backend-new-accounts-per-minute", "1"});
    ASSERT_GT(daemon.httpPort(), 0) << daemon.failure();
    {
        auto client = daemon.Client();
        int created = 0, limited = 0;
        for (int i = 0; i < 100; ++i) {
            auto r = client.Post(
                "/v1/login",
                {{"titleId", "VARN"}, {"customId", "flood-" + std::to_string(i)}, {"createAccount", true}});
            ASSERT_TRUE(r);
            created += r.value().status == 200;
            limited += r.value().status == 429 && r.value().body["error"]["code"] == 1020;
        }
        EXPECT_EQ(created, 60);
        EXPECT_EQ(limited, 40);
        // An existing account still logs in, many times over.
        for (int i = 0; i < 40; ++i) ASSERT_FALSE(Login(client, "flood-1").ticket.empty());
    }
    {
        // Raw, since the client library would not build such a tree.
        const std::string body = R"({"titleId":"VARN","customId":"deep","info":)" + std::string(32000, '[') +
                                 std::string(32000, ']') + "}";
        const std::string request =
            "POST /v1/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(daemon.httpPort()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        char buffer[4096];
        std::string answer;
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 400") << answer.substr(0, 200);
        EXPECT_NE(answer.find("1021"), std::string::npos) << answer.substr(0, 400);
    }
    EXPECT_FALSE(daemon.Exited()) << daemon.failure();
    EXPECT_TRUE(fs::exists(dir / "varnd.log.1"));
    EXPECT_LT(fs::file_size(dir / "varnd.log"), 8u * 1024);
    EXPECT_LT(fs::file_size(dir / "varnd.log.1"), 8u * 1024);
    daemon.Stop(SIGTERM);
    fs::remove_all(dir);
}

// Every game client keeps its connections open between requests; a crowd of them must not
// starve each other of the daemon's threads.
TEST(BackendDaemon, ManyKeptAliveClientsAreServedTogether) {
    const fs::path dir = TempDir();
    BackendDaemon daemon(dir);
    ASSERT_GT(daemon.httpPort(), 0);
    {
        std::vector<std::unique_ptr<varn::http::HttpJsonClient>> clients;
        std::vector<Session> sessions;
        for (int i = 0; i < 24; ++i) {
            clients.push_back(std::make_unique<varn::http::HttpJsonClient>(daemon.Config()));
            sessions.push_back(Login(*clients.back(), "crowd-" + std::to_string(i)));
            ASSERT_FALSE(sessions.back().ticket.empty()) << "client " << i;
        }
        for (int i = 0; i < 24; ++i) {
            auto r = clients[static_cast<std::size_t>(i)]->Post(
                "/v1/statistics/get", json::object(),
                {{"X-Session-Ticket", sessions[static_cast<std::size_t>(i)].ticket}});
            ASSERT_TRUE(r) << "client " << i;
            EXPECT_EQ(r.value().status, 200);
        }
    }
    daemon.Stop(SIGTERM);
    fs::remove_all(dir);
}

TEST(BackendDaemon, FlagsSwitchAndRefuse) {
    const fs::path dir = TempDir();
    {
        BackendDaemon off(dir, {"--no-backend"});
        EXPECT_FALSE(off.ports().contains("http"));
    }
    {
        BackendDaemon bad(dir, {"--backend-seed", (dir / "missing.json").string()});
        EXPECT_EQ(bad.pid(), -1);
        EXPECT_EQ(bad.exitCode(), 1);
        EXPECT_NE(bad.output().find("title seed"), std::string::npos) << bad.failure();
    }
    {
        BackendDaemon bad(dir, {"--backend-starting-coins", "-5"});
        EXPECT_EQ(bad.pid(), -1);
        EXPECT_EQ(bad.exitCode(), 2);
        EXPECT_NE(bad.output().find("--backend-starting-coins must be"), std::string::npos) << bad.failure();
    }
    fs::remove_all(dir);
}

}  // namespace
