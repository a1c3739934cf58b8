// Whole matches across processes: the real varnd on a free loopback port and four varn-bot
// processes in one private room at a high speed factor. Every bot prints one JSON line at the
// end; all four must reach the result screen and agree on the scores, the rounds and the room,
// also when one of them loses its connection for ten seconds in the middle of the match.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/VarndProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using varn::testing::ChildProcess;
using varn::testing::ReadTextFile;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// True once `process` has ended before `deadline` (it is stopped when its object goes).
bool EndsBy(ChildProcess& process, Clock::time_point deadline) {
    while (!process.Exited()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class BotMatch : public ::testing::Test {
  protected:
    void SetUp() override {
        daemon = std::make_unique<varn::testing::VarndProcess>(
            dir.path() / "varnd", std::vector<std::string>{"--rooms-port", "0", "--no-backend"});
        ASSERT_TRUE(daemon->ready()) << daemon->failure();
        port = daemon->port("rooms");
    }
    void TearDown() override {
        daemon.reset();
        if (HasFailure()) dir.Keep();
    }

    std::vector<std::string> BotArgs(int seed, std::vector<std::string> extra) const {
        std::vector<std::string> args = {VARN_BOT_PATH,
                                         "--mode",
                                         "private",
                                         "--server",
                                         "127.0.0.1:" + std::to_string(port),
                                         "--seed",
                                         std::to_string(seed),
                                         "--speed",
                                         "25",
                                         "--time-limit",
                                         "1500"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Four bots in one room: the first creates it, the others join with the code it prints.
    std::vector<nlohmann::json> PlayMatch(const std::vector<std::string>& faultsOfTheThird) {
        const fs::path& folder = dir.path();
        std::vector<ChildProcess> bots(4);
        bots[0] =
            ChildProcess(BotArgs(1, {"--create", "--seats", "4"}), folder / "bot1", folder / "bot1.err");
        std::string code;
        const auto codeDeadline = Clock::now() + std::chrono::seconds(15);
        while (code.empty() && Clock::now() < codeDeadline) {
            auto lines = Lines(ReadTextFile(folder / "bot1"));
            if (!lines.empty()) code = lines.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(code.size(), 4u) << "no room code; " << ReadTextFile(folder / "bot1.err");
        if (code.empty()) return {};
        for (int i = 1; i < 4; ++i) {
            std::vector<std::string> extra = {"--join", code};
            if (i == 2) extra.insert(extra.end(), faultsOfTheThird.begin(), faultsOfTheThird.end());
            const fs::path out = folder / ("bot" + std::to_string(i + 1));
            bots[static_cast<std::size_t>(i)] =
                ChildProcess(BotArgs(i + 1, extra), out, out.string() + ".err");
        }
        // A safety net against a hung bot, far beyond a match at this speed; not a speed check.
        const auto deadline = Clock::now() + std::chrono::minutes(4);
        std::vector<nlohmann::json> results;
        for (int i = 0; i < 4; ++i) {
            const auto out = folder / ("bot" + std::to_string(i + 1));
            ChildProcess& bot = bots[static_cast<std::size_t>(i)];
            EXPECT_TRUE(EndsBy(bot, deadline)) << "bot " << i + 1 << " hung";
            EXPECT_EQ(bot.exitCode(), 0) << ReadTextFile(out.string() + ".err");
            auto lines = Lines(ReadTextFile(out));
            if (lines.empty()) {
                ADD_FAILURE() << "bot " << i + 1 << " printed nothing";
                continue;
            }
            results.push_back(nlohmann::json::parse(lines.back()));
        }
        for (auto& r : results) EXPECT_EQ(r.at("room"), code);
        return results;
    }

    static void ExpectAgreement(const std::vector<nlohmann::json>& results) {
        ASSERT_EQ(results.size(), 4u);
        std::set<int> seats;
        for (const auto& r : results) {
            SCOPED_TRACE(r.dump());
            EXPECT_TRUE(r.at("result").get<bool>());
            EXPECT_EQ(r.at("scores"), results.front().at("scores"));
            EXPECT_EQ(r.at("rounds"), results.front().at("rounds"));
            EXPECT_EQ(r.at("questions"), results.front().at("questions")) << "the decks left agree";
            EXPECT_EQ(r.at("answers"), results.front().at("answers"));
            seats.insert(r.at("seat").get<int>());
        }
        EXPECT_EQ(seats, (std::set<int>{0, 1, 2, 3}));
        const auto scores = results.front().at("scores").get<std::vector<int>>();
        ASSERT_EQ(scores.size(), 4u);
        const int best = *std::max_element(scores.begin(), scores.end());
        const int rounds = results.front().at("rounds").get<int>();
        EXPECT_TRUE(best == 5 || rounds == 20) << "a match ends at five points or twenty rounds";
        EXPECT_EQ(std::accumulate(scores.begin(), scores.end(), 0), rounds) << "one point per round";
    }

    varn::testing::TempFolder dir{"varn-bot-test"};
    std::unique_ptr<varn::testing::VarndProcess> daemon;
    int port = 0;
};

TEST_F(BotMatch, FourBotsInOnePrivateRoomAgreeOnTheResult) {
    ExpectAgreement(PlayMatch({}));
}

TEST_F(BotMatch, OneBotDroppingItsConnectionForTenSecondsEndsWithTheSameScores) {
    const auto results = PlayMatch({"--drop", "3:10"});
    ExpectAgreement(results);
    EXPECT_NE(ReadTextFile(dir.path() / "bot3.err").find("connection dropped"), std::string::npos)
        << "the drop happened";
}

}  // namespace
