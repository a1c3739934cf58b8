// The operators' title-data and title-news commands, run against a live daemon's database.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "sdk/http/HttpJsonClient.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Run {
    int code = -1;
    std::string out;
};

Run Tool(const fs::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> full = {VARN_TOOL_PATH};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outFile = (dir / "tool.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    Run run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = Slurp(outFile);
    return run;
}

TEST(BackendTool, ChangesReachTheRunningDaemon) {
    std::string pattern = (fs::temp_directory_path() / "varnd-tool-XXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    std::vector<std::string> args = {VARND_PATH,   "--data-dir",  dir.string(),
                                     "--no-rooms", "--http-port", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t daemon = -1;
    ASSERT_EQ(posix_spawn(&daemon, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    for (int i = 0; i < 1000 && !fs::exists(dir / "ports.json"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(dir / "ports.json"));
    const int port = json::parse(Slurp(dir / "ports.json")).value("http", 0);

    std::ofstream(dir / "ads.json") << R"({"bannerpriority":2,"showbanner":false,"showinterstitial":true})";
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{"title-data", "set", "--data-dir", dir.string(), "adconfig", "@" + (dir / "ads.json").string()},
         0,
         "set adconfig"},
        {{"title-data", "set", "--data-dir", dir.string(), "voicechat", "{not json"}, 1, "not JSON"},
        {{"title-data", "set", "--data-dir", dir.string(), "bad key", "{}"}, 1, "key"},
        {{"title-data", "remove", "--data-dir", dir.string(), "shareurl_skin2"}, 0, "removed"},
        {{"title-news", "add", "--data-dir", dir.string(), "--title", "Tonight", "--body", "Double coins"},
         0,
         "added news"},
        {{"title-news", "add", "--data-dir", dir.string(), "--title", "No body"}, 2, "--body"},
        {{"title-data", "get", "--data-dir", (dir / "elsewhere").string()}, 1, "no backend database"},
        {{"title-data", "frobnicate", "--data-dir", dir.string()}, 2, "title-data get"},
    };
    for (const auto& c : cases) {
        auto run = Tool(dir, c.args);
        EXPECT_EQ(run.code, c.code) << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
    {
        varn::http::HttpClientConfig cfg;
        cfg.port = port;
        varn::http::HttpJsonClient client(cfg);
        auto login = client.Post("/v1/login", {{"titleId", "VARN"},
                                               {"customId", "op"},
                                               {"createAccount", true},
                                               {"info", {{"titleData", true}}}});
        ASSERT_TRUE(login);
        const json& titleData = login.value().body["payload"]["titleData"];
        EXPECT_EQ(json::parse(titleData["adconfig"].get<std::string>())["bannerpriority"], 2);
        EXPECT_FALSE(titleData.contains("shareurl_skin2"));
        auto news =
            client.Post("/v1/title-news/get", {{"count", 1}},
                        {{"X-Session-Ticket", login.value().body["sessionTicket"].get<std::string>()}});
        ASSERT_TRUE(news);
        EXPECT_EQ(news.value().body["news"][0]["title"], "Tonight");
    }
    if (daemon > 0) {
        kill(daemon, SIGTERM);
        waitpid(daemon, nullptr, 0);
    }
    fs::remove_all(dir);
}

}  // namespace
