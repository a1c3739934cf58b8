/*
 * Runs the SQLite store against a real database file in a temporary directory, often through two
 * connections at once, so that what one commits is checked through another. Grouped mode is used
 * where commits come from many threads or from a long-lived service: a writer updates first, then
 * waits until the commit count it reads is durable. EveryCommit mode serves the second connections
 * and the test of failed transactions. Player data and statistics refer to an account's row, so
 * tests that write them successfully create the account first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "services/backend/SqliteBackendStore.h"

namespace varn::backend {
namespace {

class SqliteStore : public ::testing::Test {
  protected:
    // The process id and test name keep tests that run in parallel apart. The directory is cleared
    // first because an earlier run that ended early may have left a database under the same name.
    void SetUp() override {
        _dir = std::filesystem::temp_directory_path() /
               ("varn-store-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(_dir);
        std::filesystem::create_directories(_dir);
    }
    void TearDown() override { std::filesystem::remove_all(_dir); }
    // Each call opens one more connection to the same file. A failure is recorded in the test and
    // gives null.
    std::unique_ptr<SqliteBackendStore> Open(SqliteBackendStore::SyncMode mode) {
        auto s = SqliteBackendStore::Open((_dir / "backend.db").string(), mode);
        EXPECT_TRUE(s) << (s ? "" : s.error().message);
        return s ? std::move(s).value() : nullptr;
    }
    std::filesystem::path _dir;
};

TEST_F(SqliteStore, TitleDataChangedByAnotherConnectionIsSeenAtOnce) {
    auto service = Open(SqliteBackendStore::SyncMode::Grouped);
    auto tool = Open(SqliteBackendStore::SyncMode::EveryCommit);
    ASSERT_TRUE(service->SetTitleData("VARN", "voicechat", R"({"flag":true})"));
    ASSERT_EQ(service->GetTitleData("VARN").value().at("voicechat"), R"({"flag":true})");  // now cached
    ASSERT_TRUE(tool->SetTitleData("VARN", "voicechat", R"({"flag":false})"));
    ASSERT_TRUE(tool->SetTitleData("VARN", "adconfig", "{}"));
    // A cache that missed the other connection's commits would still answer true here, with one
    // key instead of two.
    auto seen = service->GetTitleData("VARN").value();
    EXPECT_EQ(seen.at("voicechat"), R"({"flag":false})");
    EXPECT_EQ(seen.size(), 2u);
    ASSERT_TRUE(tool->RemoveTitleData("VARN", "adconfig").value());
    EXPECT_EQ(service->GetTitleData("VARN").value().size(), 1u);
    EXPECT_TRUE(service->GetTitleData("OTHER").value().empty());
}

TEST_F(SqliteStore, GroupedCommitsFromManyThreadsAllBecomeDurableAndVisible) {
    auto store = Open(SqliteBackendStore::SyncMode::Grouped);
    auto created = store->CreateAccount("VARN", "00000000000000A1", "digest", 0, {});
    ASSERT_TRUE(created && created.value());
    const int64_t row = created.value()->row;
    constexpr int kThreads = 8, kWrites = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                // Thread and index make each key unique, so no write replaces another and the rows
                // can be counted at the end.
                const std::string key = "k" + std::to_string(t) + "-" + std::to_string(i);
                if (!store->UpdatePlayerData(row, {{key, "v", false, 0}}, {})) ++failures;
                // The count is read after this thread's own update, so it covers that commit. It
                // may also include later ones from other threads, which only makes the wait
                // longer.
                if (!store->WaitDurable(store->CommitCount())) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // A lower bound, since commits other than the 200 updates may be counted too.
    EXPECT_GE(store->CommitCount(), static_cast<uint64_t>(kThreads * kWrites));
    // A second connection reads everything that was acknowledged.
    auto reader = Open(SqliteBackendStore::SyncMode::EveryCommit);
    EXPECT_EQ(reader->GetPlayerData(row).value().size(), static_cast<std::size_t>(kThreads * kWrites));
}

// Checkpoints run beside the commits: under a stream of writes the WAL still starts again
// from its beginning, so it stays within a few checkpoints' worth, and nothing is lost.
TEST_F(SqliteStore, UnderAStreamOfGroupedWritesTheWalStaysBoundedAndLosesNothing) {
    auto store = Open(SqliteBackendStore::SyncMode::Grouped);
    auto created = store->CreateAccount("VARN", "00000000000000C3", "digest", 0, {});
    ASSERT_TRUE(created && created.value());
    const int64_t row = created.value()->row;
    constexpr int kThreads = 4, kWrites = 1500;  // at least a page each: 6,000 pages in all
    const std::string value(3000, 'v');
    std::atomic<int> failures{0};
    std::atomic<uintmax_t> largestWal{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread cycles through 16 keys of its own: thread 2 at i = 35 writes k35 (2 * 16
            // + 3). The table stays at 64 rows while the writes keep feeding the WAL.
            for (int i = 0; i < kWrites; ++i) {
                // Each acknowledged once durable, as the service does.
                if (!store->UpdatePlayerData(row, {{"k" + std::to_string(t * 16 + i % 16), value, false, i}},
                                             {}) ||
                    !store->WaitDurable(store->CommitCount()))
                    ++failures;
                // With an error code a missing WAL file just skips the sample; the throwing
                // overload would end the process from inside a thread.
                std::error_code ec;
                const auto size = std::filesystem::file_size(_dir / "backend.db-wal", ec);
                if (!ec && size > largestWal) largestWal = size;
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_EQ(failures.load(), 0);
    ASSERT_TRUE(store->WaitDurable(store->CommitCount()));
    // In the WAL each page is stored behind a 24-byte frame header.
    const uintmax_t frame = 4096 + 24;
    EXPECT_LT(largestWal.load(), 4u * SqliteBackendStore::kCheckpointPages * frame)
        << "the WAL grew to " << largestWal.load() / frame << " frames";
    // The writer is closed first, so the check reads what reached the disk and nothing held in its
    // memory.
    store.reset();
    auto reopened = Open(SqliteBackendStore::SyncMode::EveryCommit);
    const auto data = reopened->GetPlayerData(row).value();
    ASSERT_EQ(data.size(), static_cast<std::size_t>(kThreads * 16));
    for (const auto& r : data) EXPECT_EQ(r.value, value);
}

TEST_F(SqliteStore, FailedTransactionLeavesNothingBehind) {
    auto store = Open(SqliteBackendStore::SyncMode::EveryCommit);
    // A row for an account that does not exist breaks the foreign key half-way through.
    auto s = store->PutStatistics({{1, "A", 0, 5, 1}});
    EXPECT_FALSE(s);
    auto made = store->CreateAccount("VARN", "00000000000000B2", "d", 0, {});
    ASSERT_TRUE(made && made.value());
    const int64_t row = made.value()->row;
    // The first row is valid and the second names an account that does not exist. The whole batch
    // has to roll back, or the read below would find statistic A with value 5.
    EXPECT_FALSE(store->PutStatistics({{row, "A", 0, 5, 1}, {row + 100, "A", 0, 6, 2}}));
    EXPECT_TRUE(store->GetStatistics(row).value().empty());
    // The same account id or login twice is refused without a fault.
    auto again = store->CreateAccount("VARN", "00000000000000B2", "other", 0, {});
    // The result has two layers: the outer one says the store worked, the inner one is empty
    // because the account id is taken.
    ASSERT_TRUE(again);
    EXPECT_FALSE(again.value());
    // The first account still answers to its own login, so the refused call did not replace it.
    EXPECT_EQ(store->FindAccountByLogin("VARN", "d").value()->accountId, "00000000000000B2");
}

}  // namespace
}  // namespace varn::backend
