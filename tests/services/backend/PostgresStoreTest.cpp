// What only the PostgreSQL store has: a pool of connections, several stores (daemons) on one
// database, and a server that may drop a connection.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "services/backend/BackendErrors.h"
#include "services/backend/PostgresBackendStore.h"
#include "tests/services/backend/support/PostgresTestServer.h"

namespace varn::backend {
namespace {

using test::PostgresTestServer;

class PostgresStore : public ::testing::Test {
  protected:
    void SetUp() override {
        static int databases = 0;
        std::string why;
        _server = test::SharedPostgres(why);
        if (!_server) GTEST_SKIP() << "no PostgreSQL for this test: " << why;
        _database = "varn_store_" + std::to_string(::getpid()) + "_" + std::to_string(++databases);
        ASSERT_TRUE(test::CreateDatabase(*_server, _database, why)) << why;
    }
    void TearDown() override {
        if (_server && !_database.empty()) test::DropDatabase(*_server, _database);
    }
    std::unique_ptr<PostgresBackendStore> Open(
        int connections = 4,
        PostgresBackendStore::SyncMode mode = PostgresBackendStore::SyncMode::EveryCommit) {
        auto s = PostgresBackendStore::Open(_server->Conninfo(_database), connections, mode);
        EXPECT_TRUE(s) << (s ? "" : s.error().message);
        return s ? std::move(s).value() : nullptr;
    }
    // Runs one statement of the test's own on the database, outside the store.
    void Admin(const std::string& sql) {
        PGconn* c = PQconnectdb(_server->Conninfo(_database).c_str());
        ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
        PGresult* r = PQexec(c, sql.c_str());
        EXPECT_TRUE(PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK)
            << PQresultErrorMessage(r);
        PQclear(r);
        PQfinish(c);
    }
    const PostgresTestServer* _server = nullptr;
    std::string _database;
};

TEST_F(PostgresStore, TwoDaemonsStartingTogetherShareOneSchemaAndSeeEachOthersWrites) {
    // Both create the schema at once; the second must neither fail nor duplicate anything.
    // One acknowledges in groups, as the daemon does, the other at each commit.
    std::unique_ptr<PostgresBackendStore> a, b;
    std::thread ta([&] { a = Open(4, PostgresBackendStore::SyncMode::Grouped); }), tb([&] { b = Open(); });
    ta.join();
    tb.join();
    ASSERT_TRUE(a && b);
    auto made = a->CreateAccount("VARN", "00000000000000C3", "digest", 5, {{"CN", 1000}});
    ASSERT_TRUE(made && made.value());
    const int64_t row = made.value()->row;
    constexpr int kThreads = 8, kWrites = 20;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            PostgresBackendStore& store = t % 2 ? *a : *b;
            for (int i = 0; i < kWrites; ++i) {
                const std::string key = "k" + std::to_string(t) + "-" + std::to_string(i);
                if (!store.UpdatePlayerData(row, {{key, "v", t % 3 == 0, i}}, {})) ++failures;
                if (!store.WaitDurable(store.CommitCount())) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(a->CommitCount(), static_cast<uint64_t>(kThreads / 2 * kWrites));
    EXPECT_EQ(b->GetPlayerData(row).value().size(), static_cast<std::size_t>(kThreads * kWrites));
    EXPECT_EQ(b->FindAccountByLogin("VARN", "digest").value()->accountId, "00000000000000C3");
    EXPECT_EQ(b->GetBalances(row).value().at("CN"), 1000);
    // Title data is never served from a stale copy: the other daemon's change shows at once.
    ASSERT_TRUE(a->SetTitleData("VARN", "voicechat", "1"));
    ASSERT_EQ(b->GetTitleData("VARN").value().at("voicechat"), "1");
    ASSERT_TRUE(a->SetTitleData("VARN", "voicechat", "2"));
    EXPECT_EQ(b->GetTitleData("VARN").value().at("voicechat"), "2");
    // The same login created through the other daemon is refused without a fault.
    auto again = b->CreateAccount("VARN", "00000000000000D4", "digest", 6, {});
    ASSERT_TRUE(again);
    EXPECT_FALSE(again.value());
}

// Two daemons' stores change one balance at the same moment from many connections: every
// change counts exactly once, a balance that does not exist yet included, and the clamps at 0
// and at the top hold.
TEST_F(PostgresStore, BalanceChangesMadeAtOnceThroughTwoStoresAllCount) {
    auto a = Open(4, PostgresBackendStore::SyncMode::Grouped), b = Open(4);
    ASSERT_TRUE(a && b);
    auto made = a->CreateAccount("VARN", "00000000000000A7", "digest", 5, {{"CN", 1000}});
    ASSERT_TRUE(made && made.value());
    const int64_t row = made.value()->row;
    constexpr int kThreads = 8, kChanges = 60;
    std::atomic<int> failures{0};
    std::atomic<int64_t> reported[2] = {};  // sum of after - before, per currency
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            PostgresBackendStore& store = t % 2 ? *a : *b;
            for (int i = 0; i < kChanges; ++i) {
                // "CN" exists; "GM" is opened by whichever change comes first.
                const int which = i % 2;
                auto c = store.ChangeBalance(row, which ? "GM" : "CN", i % 3 == 0 ? -1 : 3, 1'000'000);
                if (!c) {
                    ++failures;
                    continue;
                }
                reported[which] += c.value().after - c.value().before;
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_EQ(failures.load(), 0);
    // Per thread and currency: 30 changes, 10 of -1 and 20 of +3.
    const int64_t expected = kThreads * (20 * 3 - 10);
    const auto balances = b->GetBalances(row).value();
    EXPECT_EQ(balances.at("CN"), 1000 + expected);
    EXPECT_EQ(balances.at("GM"), expected);
    EXPECT_EQ(reported[0].load(), expected);
    EXPECT_EQ(reported[1].load(), expected);

    const struct {
        int64_t delta, max, before, after;
    } clamps[] = {
        {-5000, 1'000'000, 1000 + expected, 0}, {-1, 1'000'000, 0, 0}, {70, 50, 0, 50}, {1, 50, 50, 50}};
    for (const auto& c : clamps) {
        auto change = a->ChangeBalance(row, "CN", c.delta, c.max);
        ASSERT_TRUE(change) << change.error().message;
        EXPECT_EQ(change.value().before, c.before) << c.delta;
        EXPECT_EQ(change.value().after, c.after) << c.delta;
    }
}

TEST_F(PostgresStore, FailedTransactionLeavesNothingBehind) {
    auto store = Open();
    auto made = store->CreateAccount("VARN", "00000000000000B2", "d", 0, {});
    ASSERT_TRUE(made && made.value());
    const int64_t row = made.value()->row;
    // A row for an account that does not exist breaks the foreign key half-way through.
    auto s = store->PutStatistics({{row, "A", 0, 5, 1}, {row + 100, "A", 0, 6, 2}});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, Code(BackendError::ServiceUnavailable));
    EXPECT_TRUE(store->GetStatistics(row).value().empty());
    // A negative balance is refused by the schema, and the statement text is not the input's.
    EXPECT_FALSE(store->SetBalance(row, "CN", -1));
    ASSERT_TRUE(store->SetBalance(row, "CN'); DROP TABLE accounts; --", 3));
    EXPECT_EQ(store->GetBalances(row).value().at("CN'); DROP TABLE accounts; --"), 3);
    EXPECT_TRUE(store->FindAccountById("00000000000000B2").value());
}

TEST_F(PostgresStore, ADroppedConnectionIsReplacedAndLosesNothingAcknowledged) {
    auto store = Open(1);
    auto made = store->CreateAccount("VARN", "00000000000000E5", "d", 0, {});
    ASSERT_TRUE(made && made.value());
    const int64_t row = made.value()->row;
    ASSERT_TRUE(store->UpdatePlayerData(row, {{"xp", "10", false, 1}}, {}));
    // The server (an operator, a failover) ends every session of the store.
    Admin(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
        "AND pid <> pg_backend_pid()");
    // The call that finds the connection gone may fail, clearly; the next one works again.
    auto first = store->GetPlayerData(row);
    if (!first) {
        EXPECT_EQ(first.error().code, Code(BackendError::ServiceUnavailable));
    }
    auto data = store->GetPlayerData(row);
    ASSERT_TRUE(data) << data.error().message;
    ASSERT_EQ(data.value().size(), 1u);
    EXPECT_EQ(data.value()[0].value, "10");
    EXPECT_TRUE(store->UpdatePlayerData(row, {{"xp", "11", false, 2}}, {}));
}

// Grouped commits return before the server flushes them; WaitDurable() must make them durable.
// A server of its own, killed as a crash would kill it right after the acknowledgements.
TEST_F(PostgresStore, GroupedWritesAcknowledgedDurableSurviveAServerCrash) {
    PostgresTestServer own;
    std::string why;
    ASSERT_TRUE(test::StartPostgres(own, why)) << why;
    int64_t row = 0;
    constexpr int kWrites = 200;
    {
        auto opened =
            PostgresBackendStore::Open(own.Conninfo("postgres"), 2, PostgresBackendStore::SyncMode::Grouped);
        ASSERT_TRUE(opened) << opened.error().message;
        auto& store = *opened.value();
        auto made = store.CreateAccount("VARN", "00000000000000F6", "d", 0, {});
        ASSERT_TRUE(made && made.value());
        row = made.value()->row;
        for (int i = 1; i <= kWrites; ++i) {
            ASSERT_TRUE(store.UpdatePlayerData(row, {{"k" + std::to_string(i), "v", false, i}}, {}));
            ASSERT_TRUE(store.SetBalance(row, "CN", i));
            ASSERT_TRUE(store.WaitDurable(store.CommitCount()));
        }
        ASSERT_TRUE(test::CrashAndRestartPostgres(own, why)) << why;
    }
    auto reopened = PostgresBackendStore::Open(own.Conninfo("postgres"), 1);
    ASSERT_TRUE(reopened) << reopened.error().message;
    EXPECT_EQ(reopened.value()->GetPlayerData(row).value().size(), static_cast<std::size_t>(kWrites));
    EXPECT_EQ(reopened.value()->GetBalances(row).value().at("CN"), kWrites);
    reopened.value().reset();
    test::StopPostgres(own);
}

TEST_F(PostgresStore, AnUnreachableServerIsAClearError) {
    auto s = PostgresBackendStore::Open("postgresql://varn@127.0.0.1:1/none?connect_timeout=2", 1);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, Code(BackendError::ServiceUnavailable));
    EXPECT_NE(s.error().message.find("cannot connect to the backend database"), std::string::npos);
}

}  // namespace
}  // namespace varn::backend
