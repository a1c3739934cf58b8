// The operators' title-data, title-news and reports commands, run against a live daemon's database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "sdk/http/HttpJsonClient.h"
#include "tests/support/VarndProcess.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the operators' command-line tool as a process of its own on the data folder of a daemon
// that is already serving, so both work on one database at the same time. The first test writes
// with the tool and reads the effect back over HTTP; the second sends reports over HTTP and reads
// them back with the tool. The daemon has to be up before the tool runs, because the tool refuses
// a folder without a database. The tool is judged by its exit code and its printed text.
varn::testing::ProcessRun Tool(const fs::path& dir, const std::vector<std::string>& args) {
    return varn::testing::RunToExit(varn::testing::Concat({VARN_TOOL_PATH}, args), dir / "tool.out");
}

TEST(BackendTool, ChangesReachTheRunningDaemon) {
    const fs::path dir = varn::testing::MakeTempDir("varnd-tool");
    varn::testing::VarndProcess daemon(dir, {"--no-rooms", "--http-port", "0"});
    // With port 0 the daemon picks the port itself, so the number can be asked for only after it
    // has written down what it bound.
    ASSERT_TRUE(fs::exists(dir / "ports.json")) << daemon.failure();
    const int port = daemon.port("http");

    // The unnamed stream closes at the end of this statement, so the whole file is on disk before
    // the tool opens it through the @ argument.
    std::ofstream(dir / "ads.json") << R"({"bannerpriority":2,"showbanner":false,"showinterstitial":true})";
    struct Case {
        std::vector<std::string> args;
        // In these rows 0 means done, 1 a value or target that was refused, and 2 a command line
        // that was wrong.
        int code;
        // A piece of text that must occur somewhere in the output. The sector number in the
        // wheel's message counts from zero: sector 1 is the second one, with the probability of
        // -2.
        const char* says;
    } cases[] = {
        {{"title-data", "set", "--data-dir", dir.string(), "adconfig", "@" + (dir / "ads.json").string()},
         0,
         "set adconfig"},
        {{"title-data", "set", "--data-dir", dir.string(), "voicechat", "{not json"}, 1, "not JSON"},
        // The published version and the redirect: the next login of a client follows them.
        {{"title-data", "set", "--data-dir", dir.string(), "roomgameversion", R"({"roomVerAndroid": 12})"},
         0,
         "set roomgameversion"},
        {{"title-data", "set", "--data-dir", dir.string(), "gameredirectconfig_skin3",
          R"([{"android": {"suspended": true, "forceupdate": true, "targetapp": "org.example.next"}}])"},
         0,
         "set gameredirectconfig_skin3"},
        // A reward cycle of three days for the daily claims.
        {{"title-data", "set", "--data-dir", dir.string(), "dailyrewards",
          R"({"rewards": [{"reward": 10}, {"reward": 20}, {"reward": 30}], "resetPrize": false})"},
         0,
         "set dailyrewards"},
        // The wheel's sectors: one the game could not draw is refused with what is wrong.
        {{"title-data", "set", "--data-dir", dir.string(), "rewardwheel",
          R"({"sectors": [{"RewardValue": 10, "Probability": 1}, {"RewardValue": 20, "Probability": -2}]})"},
         1,
         "sector 1: \"Probability\""},
        {{"title-data", "set", "--data-dir", dir.string(), "rewardwheel",
          R"({"sectors": [{"RewardValue": 10, "Probability": 1}, {"RewardValue": 20, "Probability": 2}]})"},
         0,
         "set rewardwheel"},
        {{"title-data", "set", "--data-dir", dir.string(), "bad key", "{}"}, 1, "key"},
        {{"title-data", "remove", "--data-dir", dir.string(), "shareurl_skin2"}, 0, "removed"},
        {{"title-news", "add", "--data-dir", dir.string(), "--title", "Tonight", "--body", "Double coins"},
         0,
         "added news"},
        {{"title-news", "add", "--data-dir", dir.string(), "--title", "No body"}, 2, "--body"},
        {{"title-data", "get", "--data-dir", (dir / "elsewhere").string()}, 1, "no backend database"},
        {{"title-data", "frobnicate", "--data-dir", dir.string()}, 2, "title-data get"},
        // A title id that no daemon serves would be stored and never read.
        {{"title-data", "set", "--data-dir", dir.string(), "--title-id", "VRAN", "adconfig", "{}"},
         1,
         "no daemon on this database serves the title VRAN"},
        {{"title-news", "add", "--data-dir", dir.string(), "--title-id", "X", "--title", "T", "--body", "B"},
         1,
         "serves the title X"},
        {{"title-news", "list", "--data-dir", dir.string(), "--count", "5abc"}, 2, "--count is 1 to 100"},
        {{"title-news", "list", "--data-dir", dir.string(), "--count", "1"}, 0, "Tonight"},
    };
    // The rows run in order on one database and build on each other: the last one lists the news
    // that an earlier one added. The checks inside do not stop the loop, so one bad row still lets
    // the others report.
    for (const auto& c : cases) {
        auto run = Tool(dir, c.args);
        EXPECT_EQ(run.code, c.code) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    {
        varn::http::HttpClientConfig cfg;
        cfg.port = port;
        varn::http::HttpJsonClient client(cfg);
        // The daemon has not been restarted since the tool wrote, so what this login returns shows
        // that changes are picked up while it runs. Asking for titleData brings the values along
        // in the same answer.
        auto login = client.Post("/v1/login", {{"titleId", "VARN"},
                                               {"customId", "op"},
                                               {"createAccount", true},
                                               {"info", {{"titleData", true}}}});
        ASSERT_TRUE(login);
        const json& titleData = login.value().body["payload"]["titleData"];
        // Each value travels as a string that holds JSON, hence the second parse. The 2 comes from
        // ads.json, so the tool stored the content of the file and not its name.
        EXPECT_EQ(json::parse(titleData["adconfig"].get<std::string>())["bannerpriority"], 2);
        // A removed key has to be absent from the answer, not present with an empty value.
        EXPECT_FALSE(titleData.contains("shareurl_skin2"));
        EXPECT_EQ(json::parse(titleData["roomgameversion"].get<std::string>())["roomVerAndroid"], 12);
        EXPECT_TRUE(json::parse(
            titleData["gameredirectconfig_skin3"].get<std::string>())[0]["android"]["forceupdate"]);
        const std::string ticket = login.value().body["sessionTicket"].get<std::string>();
        auto claim = client.Post("/v1/daily-reward/claim", {{"day", 1}}, {{"X-Session-Ticket", ticket}});
        ASSERT_TRUE(claim);
        EXPECT_EQ(claim.value().status, 200) << claim.value().body.dump();
        // Day 4 lies outside the three-day cycle set above, yet the expected code is the one for a
        // second claim on the same day, because day 1 was claimed just before.
        auto beyond = client.Post("/v1/daily-reward/claim", {{"day", 4}}, {{"X-Session-Ticket", ticket}});
        ASSERT_TRUE(beyond);
        EXPECT_EQ(beyond.value().body["error"]["code"], 1023) << "claimed today already";
        auto news =
            client.Post("/v1/title-news/get", {{"count", 1}},
                        {{"X-Session-Ticket", login.value().body["sessionTicket"].get<std::string>()}});
        ASSERT_TRUE(news);
        EXPECT_EQ(news.value().body["news"][0]["title"], "Tonight");
    }
    // The daemon works in this folder, so it is stopped before the folder is deleted. A failed
    // ASSERT leaves the test earlier and the folder stays on disk.
    daemon.Stop(SIGTERM);
    fs::remove_all(dir);
}

TEST(BackendTool, FeedbackSentByAPlayerIsReadByTheOperator) {
    const fs::path dir = varn::testing::MakeTempDir("varnd-reports");
    varn::testing::VarndProcess daemon(dir, {"--no-rooms", "--http-port", "0"});
    ASSERT_TRUE(fs::exists(dir / "ports.json")) << daemon.failure();
    varn::http::HttpClientConfig cfg;
    cfg.port = daemon.port("http");
    varn::http::HttpJsonClient client(cfg);
    auto login =
        client.Post("/v1/login", {{"titleId", "VARN"}, {"customId", "critic"}, {"createAccount", true}});
    ASSERT_TRUE(login);
    const varn::http::HttpHeaders ticket{
        {"X-Session-Ticket", login.value().body["sessionTicket"].get<std::string>()}};
    // Done before the report is sent, so that the tool's list has a name to show beside the
    // account id.
    ASSERT_TRUE(client.Post("/v1/profile/display-name", {{"displayName", "Critic"}}, ticket));
    struct Case {
        json body;
        bool stored;
    } cases[] = {
        {{{"subject", "Too few decks"}, {"body", "More answer cards please.\nAnd a darker deck."}}, true},
        {{{"subject", ""}, {"body", "no subject"}}, false},
        {{{"subject", "Empty"}, {"body", "   "}}, false},
        {{{"subject", "Bell\u0007"}, {"body", "control characters"}}, false},
        {{{"subject", "Long"}, {"body", std::string(2001, 'x')}}, false},
        {{{"body", "no subject field"}}, false},
    };
    // Only the first row may be stored. It shows that a line break in the body is allowed, while
    // the others fail on an empty or missing subject, a body of blanks, a control character in the
    // subject, and a body of 2001 characters.
    for (const auto& c : cases) {
        auto sent = client.Post("/v1/reports/submit", c.body, ticket);
        ASSERT_TRUE(sent);
        // The presence of an id decides, so a refusal counts whatever status or error comes with
        // it.
        EXPECT_EQ(sent.value().body.contains("reportId"), c.stored)
            << c.body.dump() << sent.value().body.dump();
    }
    auto anonymous = client.Post("/v1/reports/submit", {{"subject", "S"}, {"body", "B"}});
    ASSERT_TRUE(anonymous);
    EXPECT_FALSE(anonymous.value().body.contains("reportId")) << "a report needs a session";

    auto run = Tool(dir, {"reports", "list", "--data-dir", dir.string()});
    ASSERT_EQ(run.code, 0) << run.output;
    const json list = json::parse(run.output);
    // Six submissions with a session and one without were sent; exactly one entry proves that the
    // refused ones left nothing behind in the database.
    ASSERT_EQ(list.size(), 1u) << run.output;
    EXPECT_EQ(list[0]["displayName"], "Critic");
    EXPECT_EQ(list[0]["subject"], "Too few decks");
    EXPECT_EQ(list[0]["body"], "More answer cards please.\nAnd a darker deck.");
    EXPECT_EQ(list[0]["accountId"], login.value().body["accountId"]);
    // A count of 0 is a wrong command line, not a request for an empty list.
    auto bad = Tool(dir, {"reports", "list", "--data-dir", dir.string(), "--count", "0"});
    EXPECT_EQ(bad.code, 2) << bad.output;
    daemon.Stop(SIGTERM);
    fs::remove_all(dir);
}

}  // namespace
