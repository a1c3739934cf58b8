// Whole matches across processes: the real varnd on a free loopback port and four varn-bot
// processes in one private room at a high speed factor. Every bot prints one JSON line at the
// end; all four must reach the result screen and agree on the scores, the rounds and the room,
// also when one of them loses its connection for ten seconds in the middle of the match.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path TempDir() {
    std::string pattern = (fs::temp_directory_path() / "varn-bot-test-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
}

pid_t Spawn(const std::vector<std::string>& args, const fs::path& out) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (out.string() + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// A process we started; killed (by its pid) if the test ends before it does.
struct Process {
    pid_t pid = -1;
    int status = -1;
    bool Wait(Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                pid = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    ~Process() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

class BotMatch : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = TempDir();
        daemon.pid =
            Spawn({VARND_PATH, "--data-dir", (dir / "varnd").string(), "--rooms-port", "0", "--no-backend"},
                  dir / "varnd.out");
        ASSERT_GT(daemon.pid, 0);
        const auto ports = dir / "varnd" / "ports.json";
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!fs::exists(ports) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(ports)) << ReadFile(dir / "varnd.out.err");
        port = nlohmann::json::parse(ReadFile(ports)).at("rooms").get<int>();
    }
    void TearDown() override {
        if (daemon.pid > 0) kill(daemon.pid, SIGTERM);
        daemon.Wait(Clock::now() + std::chrono::seconds(5));
        std::error_code ignored;
        if (!HasFailure()) fs::remove_all(dir, ignored);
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
        std::vector<Process> bots(4);
        bots[0].pid = Spawn(BotArgs(1, {"--create", "--seats", "4"}), dir / "bot1");
        std::string code;
        const auto codeDeadline = Clock::now() + std::chrono::seconds(15);
        while (code.empty() && Clock::now() < codeDeadline) {
            auto lines = Lines(ReadFile(dir / "bot1"));
            if (!lines.empty()) code = lines.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(code.size(), 4u) << "no room code; " << ReadFile(dir / "bot1.err");
        if (code.empty()) return {};
        for (int i = 1; i < 4; ++i) {
            std::vector<std::string> extra = {"--join", code};
            if (i == 2) extra.insert(extra.end(), faultsOfTheThird.begin(), faultsOfTheThird.end());
            bots[static_cast<std::size_t>(i)].pid =
                Spawn(BotArgs(i + 1, extra), dir / ("bot" + std::to_string(i + 1)));
        }
        // A safety net against a hung bot, far beyond a match at this speed; not a speed check.
        const auto deadline = Clock::now() + std::chrono::minutes(4);
        std::vector<nlohmann::json> results;
        for (int i = 0; i < 4; ++i) {
            const auto out = dir / ("bot" + std::to_string(i + 1));
            EXPECT_TRUE(bots[static_cast<std::size_t>(i)].Wait(deadline)) << "bot " << i + 1 << " hung";
            EXPECT_EQ(bots[static_cast<std::size_t>(i)].status, 0) << ReadFile(out.string() + ".err");
            auto lines = Lines(ReadFile(out));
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

    fs::path dir;
    Process daemon;
    int port = 0;
};

TEST_F(BotMatch, FourBotsInOnePrivateRoomAgreeOnTheResult) {
    ExpectAgreement(PlayMatch({}));
}

TEST_F(BotMatch, OneBotDroppingItsConnectionForTenSecondsEndsWithTheSameScores) {
    const auto results = PlayMatch({"--drop", "3:10"});
    ExpectAgreement(results);
    EXPECT_NE(ReadFile(dir / "bot3.err").find("connection dropped"), std::string::npos)
        << "the drop happened";
}

}  // namespace
