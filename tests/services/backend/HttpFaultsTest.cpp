#include "tests/services/backend/BackendFixture.h"

namespace varn::backend::test {
namespace {

using HttpFaults = BackendFixture;

// Every fault of a request gets a 4xx answer with a JSON error body, changes nothing, and the
// service goes on answering.
TEST_F(HttpFaults, MalformedOversizedAndUnknownRequestsGetJsonErrors) {
    auto p = Login("http-faults");
    ASSERT_EQ(Call("player-data/update", {{"data", {{"playerXP", "1"}}}}, p.ticket).status, 200);
    const std::string huge = R"({"data":{"playerXP":")" + std::string(70 * 1024, '9') + "\"}}";
    struct Case {
        const char* what;
        std::string method;
        std::string path;
        std::string body;
        int status;
        int code;
    } cases[] = {
        {"not JSON", "POST", "/v1/player-data/update", "{\"data\":", 400, 1000},
        {"JSON but not an object", "POST", "/v1/player-data/update", "[1,2]", 400, 1000},
        {"wrong field type", "POST", "/v1/player-data/update", R"({"data":"playerXP"})", 400, 1000},
        {"body over the limit", "POST", "/v1/player-data/update", huge, 413, 1016},
        {"unknown operation", "POST", "/v1/player-data/destroy", "{}", 404, 1017},
        {"outside the API", "POST", "/admin", "{}", 404, 1017},
        {"GET of a write", "GET", "/v1/player-data/update", "", 405, 1018},
        {"DELETE", "DELETE", "/v1/player-data/update", "", 405, 1018},
        {"binary junk", "POST", "/v1/login", std::string("\x00\xff\xfe{", 4), 400, 1000},
    };
    for (const auto& c : cases) {
        httplib::Headers headers{{"X-Session-Ticket", p.ticket}};
        httplib::Result res = c.method == "GET" ? _client->Get(c.path.c_str(), headers)
                              : c.method == "DELETE"
                                  ? _client->Delete(c.path.c_str(), headers)
                                  : _client->Post(c.path.c_str(), headers, c.body, "application/json");
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what;
        const json body = json::parse(res->body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << c.what << ": " << res->body.substr(0, 200);
        EXPECT_EQ(body["error"]["code"], c.code) << c.what;
        EXPECT_TRUE(body["error"]["message"].is_string());
    }
    auto data = Call("player-data/get", {}, p.ticket).body["data"];
    EXPECT_EQ(data.size(), 1u);
    EXPECT_EQ(data["playerXP"]["value"], "1");
}

TEST_F(HttpFaults, InputNeverChangesWhatTheStoreDoes) {
    // Texts that would break a statement built by pasting are stored and read back verbatim.
    auto p = Login("x'); DELETE FROM accounts; --");
    const std::string nasty = "'; DROP TABLE player_data; --\"\\";
    ASSERT_EQ(Call("player-data/update", {{"data", {{"note", nasty}}}}, p.ticket).status, 200);
    ASSERT_EQ(Call("profile/display-name", {{"displayName", "Robert'); --"}}, p.ticket).status, 200);
    Restart();
    p = Login("x'); DELETE FROM accounts; --");
    EXPECT_EQ(Call("player-data/get", {}, p.ticket).body["data"]["note"]["value"], nasty);
    EXPECT_EQ(Call("account-info/get", {}, p.ticket).body["accountInfo"]["displayName"], "Robert'); --");
}

TEST_F(HttpFaults, LoginFaults) {
    struct Case {
        const char* what;
        json body;
        int code;
    } cases[] = {
        {"other title", {{"titleId", "OTHER"}, {"customId", "d"}, {"createAccount", true}}, 1001},
        {"no custom id", {{"titleId", "VARN"}, {"createAccount", true}}, 1000},
        {"empty custom id", {{"titleId", "VARN"}, {"customId", ""}, {"createAccount", true}}, 1000},
        {"custom id too long",
         {{"titleId", "VARN"}, {"customId", std::string(101, 'd')}, {"createAccount", true}},
         1005},
        {"flag not a bool", {{"titleId", "VARN"}, {"customId", "d"}, {"createAccount", "yes"}}, 1000},
        {"info not an object", {{"titleId", "VARN"}, {"customId", "d"}, {"info", 3}}, 1000},
    };
    for (const auto& c : cases) EXPECT_EQ(Call("login", c.body).code(), c.code) << c.what;
    // None of them created an account.
    EXPECT_EQ(Call("login", {{"titleId", "VARN"}, {"customId", "d"}}).code(), 1002);
}

}  // namespace
}  // namespace varn::backend::test
