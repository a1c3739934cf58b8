/*
 * Exercises device logins, session tickets and the account, payload and title data answers of the
 * backend service. Most tests log in, pass the returned ticket to later calls and check the
 * status, error code or JSON body that comes back. Time is the fixture's `now` in milliseconds,
 * which tests move forward to reach an expiry. Restart() between two steps shows what outlives the
 * running service, and settings such as the starting balances are changed before it so that they
 * take effect. The log text is collected as well, so that tests can search it for secrets.
 */
#include "tests/services/backend/BackendFixture.h"

namespace varn::backend::test {
namespace {

using Accounts = BackendFixture;

// Asks for all six sections that the payload tests read. A login without `info` gets an empty
// payload.
const json kAllInfo = {{"currencyBalances", true}, {"playerData", true}, {"profile", true},
                       {"statistics", true},       {"titleData", true},  {"accountInfo", true}};

// The suite named here must be the one the TEST_P cases use, since parameterized tests run only
// when their suite is instantiated.
VARN_ON_EVERY_STORE(Accounts);

TEST_P(Accounts, FirstLoginCreatesTheAccountAndLaterLoginsFindIt) {
    auto first = Call("login", {{"titleId", "VARN"}, {"customId", "device-1"}, {"createAccount", true}});
    ASSERT_EQ(first.status, 200) << first.body.dump();
    EXPECT_TRUE(first.body["newlyCreated"].get<bool>());
    const std::string id = first.body["accountId"];
    EXPECT_EQ(id.size(), 16u);

    auto again = Call("login", {{"titleId", "VARN"}, {"customId", "device-1"}, {"createAccount", true}});
    EXPECT_FALSE(again.body["newlyCreated"].get<bool>());
    EXPECT_EQ(again.body["accountId"], id);
    // Each login hands out a ticket of its own, even for the same account.
    EXPECT_NE(again.body["sessionTicket"], first.body["sessionTicket"]);

    // Without createAccount an unknown device is refused, and a known one still logs in.
    auto unknown = Call("login", {{"titleId", "VARN"}, {"customId", "device-2"}});
    EXPECT_EQ(unknown.code(), 1002);
    EXPECT_EQ(Call("login", {{"titleId", "VARN"}, {"customId", "device-1"}}).body["accountId"], id);
    // The account survives a restart and is found by the same custom id.
    Restart();
    EXPECT_EQ(Call("login", {{"titleId", "VARN"}, {"customId", "device-1"}}).body["accountId"], id);
}

TEST_P(Accounts, CombinedPayloadHoldsWhatWasAskedFor) {
    auto p = Login("payload-device");
    // These three writes give the data, currency and statistics sections something to show, so an
    // empty section cannot pass for a right one.
    ASSERT_EQ(Call("player-data/update", {{"data", {{"playerXP", "40"}}}}, p.ticket).status, 200);
    ASSERT_EQ(Call("currency/add", {{"currency", "CN"}, {"amount", 25}}, p.ticket).status, 200);
    ASSERT_EQ(Call("statistics/update", {{"statistics", {{{"name", "HighScoreLeaderboard"}, {"value", 7}}}}},
                   p.ticket)
                  .status,
              200);

    auto r = Call("login", {{"titleId", "VARN"}, {"customId", "payload-device"}, {"info", kAllInfo}});
    ASSERT_EQ(r.status, 200);
    const json& payload = r.body["payload"];
    EXPECT_EQ(payload["currencyBalances"]["CN"], 25);
    EXPECT_EQ(payload["playerData"]["playerXP"]["value"], "40");
    EXPECT_EQ(payload["playerData"]["playerXP"]["permission"], "private");
    EXPECT_EQ(payload["profile"]["accountId"], p.accountId);
    EXPECT_EQ(payload["statistics"][0]["name"], "HighScoreLeaderboard");
    EXPECT_EQ(payload["statistics"][0]["value"], 7);
    EXPECT_EQ(payload["accountInfo"]["accountId"], p.accountId);
    // The account was made before the clock moved, so this is the fixture's starting time, the
    // same text the time test expects.
    EXPECT_EQ(payload["accountInfo"]["created"], "2026-12-21T10:00:00.0000000Z");
    // Title data comes from the seed, as JSON texts the game parses.
    const json version = json::parse(payload["titleData"]["roomgameversion"].get<std::string>());
    EXPECT_EQ(version["roomVerAndroid"], 1);
    EXPECT_TRUE(payload["titleData"].contains("gameredirectconfig_skin3"));

    // The account has data by now, so the empty payload comes from asking for nothing.
    auto bare = Call("login", {{"titleId", "VARN"}, {"customId", "payload-device"}});
    EXPECT_TRUE(bare.body["payload"].empty());
}

TEST_P(Accounts, NewAccountStartsEmptyWithZeroCoins) {
    auto r = Call("login",
                  {{"titleId", "VARN"}, {"customId", "fresh"}, {"createAccount", true}, {"info", kAllInfo}});
    const json& payload = r.body["payload"];
    // Compares the whole object: the currency must be listed with 0, not left out, and no other
    // may appear.
    EXPECT_EQ(payload["currencyBalances"], json({{"CN", 0}}));
    EXPECT_TRUE(payload["playerData"].empty());
    EXPECT_FALSE(payload["playerData"].contains("gamesPlayed"));
    EXPECT_TRUE(payload["statistics"].empty());
}

TEST_P(Accounts, StartingCoinsGoToNewAccountsOnly) {
    Login("before");  // made while the title gave nothing
    startingBalances = {{"CN", 1000}};
    Restart();
    const json coins = {{"currencyBalances", true}};
    auto fresh =
        Call("login", {{"titleId", "VARN"}, {"customId", "after"}, {"createAccount", true}, {"info", coins}});
    EXPECT_EQ(fresh.body["payload"]["currencyBalances"]["CN"], 1000);
    auto old = Call("login", {{"titleId", "VARN"}, {"customId", "before"}, {"info", coins}});
    // The account existed before the setting changed, so it is not topped up afterwards.
    EXPECT_EQ(old.body["payload"]["currencyBalances"]["CN"], 0);
    // The second login of the new account does not give them again.
    auto again = Call("login", {{"titleId", "VARN"}, {"customId", "after"}, {"info", coins}});
    EXPECT_EQ(again.body["payload"]["currencyBalances"]["CN"], 1000);
}

TEST(AccountsConfig, StartingBalancesOutsideTheTitlesCurrenciesOrRangeAreRefused) {
    // In turn: a currency the title does not have, a negative amount, and 2^40, which is too
    // large.
    const std::map<std::string, int64_t> bad[] = {{{"GEMS", 10}}, {{"CN", -1}}, {{"CN", int64_t{1} << 40}}};
    for (const auto& balances : bad) {
        // Every round opens a new store, because Create takes it over by move even when it then
        // refuses the configuration.
        auto store = SqliteBackendStore::Open(":memory:");
        ASSERT_TRUE(store);
        BackendServiceConfig config;
        config.startingBalances = balances;
        auto service = BackendService::Create(std::move(store).value(), config);
        ASSERT_FALSE(service) << balances.begin()->first;
        EXPECT_NE(service.error().message.find("starting balance"), std::string::npos);
    }
}

TEST_P(Accounts, TicketsAreRequiredValidAndExpire) {
    auto p = Login("ticket-device");
    const json read = {{"keys", {"playerXP"}}};
    EXPECT_EQ(Call("player-data/get", read).code(), 1003);
    EXPECT_EQ(Call("player-data/get", read).status, 401);
    // 64 characters that no login handed out get the same code as no ticket at all.
    EXPECT_EQ(Call("player-data/get", read, std::string(64, 'a')).code(), 1003);
    EXPECT_EQ(Call("player-data/get", read, p.ticket).status, 200);

    // One millisecond before 24 hours the ticket still works, and at exactly 24 hours it is
    // refused. The successful call in between does not prolong it.
    now += 24 * kHour - 1;
    EXPECT_EQ(Call("player-data/get", read, p.ticket).status, 200);
    now += 1;
    EXPECT_EQ(Call("player-data/get", read, p.ticket).code(), 1003);
}

TEST_P(Accounts, TicketsSurviveARestartAndStillExpireAndRetire) {
    const json read = {{"keys", {"playerXP"}}};
    auto expiring = Login("restart-device");
    // Leaves the first ticket an hour of life, so its refusal after the restart comes from the
    // four newer logins and not from its age.
    now += 23 * kHour;
    std::vector<Player> logins;
    for (int i = 0; i < 4; ++i) logins.push_back(Login("restart-device"));  // retires `expiring`
    auto other = Login("restart-other");
    Restart();
    EXPECT_EQ(Call("player-data/get", read, expiring.ticket).code(), 1003);
    for (const auto& p : logins) EXPECT_EQ(Call("player-data/get", read, p.ticket).status, 200);
    EXPECT_EQ(Call("player-data/get", read, other.ticket).status, 200);
    // A fifth login after the restart retires the oldest restored ticket.
    Login("restart-device");
    // The order of the logins has to survive the restart too, or the service could not tell which
    // ticket is the oldest.
    EXPECT_EQ(Call("player-data/get", read, logins[0].ticket).code(), 1003);
    EXPECT_EQ(Call("player-data/get", read, logins[1].ticket).status, 200);
    // Expiry counts from the login, across restarts.
    now += 24 * kHour;
    Restart();
    // The login was made at the 23-hour mark and the clock then moved 24 hours, so the ticket is
    // exactly old enough to expire. Counting from a restart would have kept it alive.
    EXPECT_EQ(Call("player-data/get", read, logins[1].ticket).code(), 1003);
    EXPECT_EQ(Call("player-data/get", read, other.ticket).code(), 1003);
}

TEST_P(Accounts, LogoutEndsThatTicketOnlyAndForGood) {
    auto a = Login("logout-device");
    // A second login on the same device gives the same account another ticket, which the logout of
    // the first must leave alone.
    auto b = Login("logout-device");
    auto r = Call("logout", {}, a.ticket);
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["loggedOut"], true);
    EXPECT_EQ(Call("statistics/get", {}, a.ticket).code(), 1003);
    EXPECT_EQ(Call("logout", {}, a.ticket).code(), 1003) << "a second logout";
    EXPECT_EQ(Call("statistics/get", {}, b.ticket).status, 200) << "the account's other ticket";
    Restart();
    // A logout kept only in memory would let the ticket come back here.
    EXPECT_EQ(Call("session/verify", {}, a.ticket).code(), 1003) << "ended before the restart";
    EXPECT_EQ(Call("session/verify", {}, b.ticket).status, 200);
    // The ended ticket no longer holds one of the account's four places.
    for (int i = 0; i < 3; ++i) Login("logout-device");
    // This ticket and the three new ones make four, the most an account may hold, so the oldest of
    // them stays.
    EXPECT_EQ(Call("session/verify", {}, b.ticket).status, 200);
    EXPECT_EQ(logged.find(a.ticket), std::string::npos);
}

TEST_P(Accounts, SessionVerifyNamesTheTicketsOwnAccountOnly) {
    auto a = Login("verify-a");
    auto b = Login("verify-b");
    EXPECT_EQ(Call("session/verify", {}, a.ticket).body["accountId"], a.accountId);
    // A claimed account id in the body changes nothing: the ticket alone decides.
    EXPECT_EQ(Call("session/verify", {{"accountId", b.accountId}}, a.ticket).body["accountId"], a.accountId);
    struct Case {
        const char* what;
        std::string ticket;
    };
    const Case refused[] = {
        {"missing", ""}, {"forged", std::string(64, 'f')}, {"truncated", a.ticket.substr(0, 63)}};
    // All three get the same code, so the reply does not tell a missing ticket from a forged or
    // shortened one.
    for (const auto& c : refused) EXPECT_EQ(Call("session/verify", {}, c.ticket).code(), 1003) << c.what;
    now += 24 * kHour;
    EXPECT_EQ(Call("session/verify", {}, a.ticket).code(), 1003) << "expired";
}

TEST_P(Accounts, AFifthLoginRetiresTheOldestTicket) {
    std::vector<Player> logins;
    for (int i = 0; i < 5; ++i) logins.push_back(Login("many-logins"));
    EXPECT_EQ(Call("statistics/get", {}, logins[0].ticket).code(), 1003);
    EXPECT_EQ(Call("session/verify", {}, logins[0].ticket).code(), 1003);
    // Five logins against four places cost the first ticket only; the other four keep working.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(Call("statistics/get", {}, logins[i].ticket).status, 200) << i;
}

TEST_P(Accounts, TicketActsOnlyForItsOwnAccount) {
    auto a = Login("owner-a");
    auto b = Login("owner-b");
    ASSERT_EQ(Call("player-data/update", {{"data", {{"playerXP", "100"}}}}, a.ticket).status, 200);
    ASSERT_EQ(Call("currency/add", {{"currency", "CN"}, {"amount", 10}}, b.ticket).status, 200);
    // Each ticket reads and writes its own account, whatever the body says.
    EXPECT_EQ(Call("player-data/get", {}, b.ticket).body["data"].size(), 0u);
    EXPECT_EQ(Call("player-data/get", {}, a.ticket).body["data"]["playerXP"]["value"], "100");
    // 10 and 1 make 11 on the ticket's own account. Had the id in the body counted, the coin would
    // have gone to the other account and its balance would be 1.
    EXPECT_EQ(Call("currency/add", {{"currency", "CN"}, {"amount", 1}, {"accountId", a.accountId}}, b.ticket)
                  .body["balance"],
              11);
    // Asks the service object directly, without a request; an unknown ticket gives no account
    // instead of an error.
    EXPECT_EQ(_service->AccountForTicket(a.ticket), a.accountId);
    EXPECT_EQ(_service->AccountForTicket(std::string(64, '0')), std::nullopt);
}

TEST_P(Accounts, SecretsNeverReachTheLog) {
    auto p = Login("secret-device-identifier-0123456789");
    // Searches for the beginning of the device id, so a shortened form in the log is caught as
    // well.
    EXPECT_EQ(logged.find("secret-device"), std::string::npos);
    EXPECT_EQ(logged.find(p.ticket), std::string::npos);
    // Shows that the login was logged at all. With an empty log the two checks above would pass
    // without proving anything.
    EXPECT_NE(logged.find(p.accountId), std::string::npos);
}

TEST_P(Accounts, AccountInfoOfAnyAccountAndTimeAnswer) {
    auto a = Named("info-a", "Ada");
    auto b = Login("info-b");
    ASSERT_EQ(Call("profile/avatar-url", {{"avatarUrl", "3"}}, a.ticket).status, 200);
    // The ticket belongs to the other player: account info may be read for any account, and
    // without an id it is the caller's own.
    auto info = Call("account-info/get", {{"accountId", a.accountId}}, b.ticket);
    EXPECT_EQ(info.body["accountInfo"]["displayName"], "Ada");
    EXPECT_EQ(info.body["accountInfo"]["avatarUrl"], "3");
    EXPECT_EQ(Call("account-info/get", {}, b.ticket).body["accountInfo"]["accountId"], b.accountId);
    // The same code that a login gets for an unknown device.
    EXPECT_EQ(Call("account-info/get", {{"accountId", "00000000000000AA"}}, b.ticket).code(), 1002);

    // The time is given without a ticket, by this call and by a plain GET.
    auto t = Call("time", json::object());
    EXPECT_EQ(t.body["currentDateTime"], "2026-12-21T10:00:00.0000000Z");
    auto get = _client->Get("/v1/time");
    ASSERT_TRUE(get);
    EXPECT_EQ(json::parse(get->body)["unixTimeMs"], now.load());
}

TEST_P(Accounts, TitleDataAndNews) {
    auto p = Login("title-reader");
    auto some = Call("title-data/get", {{"keys", {"voicechat", "nosuchkey"}}}, p.ticket);
    // An unknown key is left out of the answer and does not make the request fail.
    EXPECT_EQ(some.body["data"].size(), 1u);
    EXPECT_EQ(json::parse(some.body["data"]["voicechat"].get<std::string>())["flag"], true);

    auto one = Call("title-news/get", {{"count", 1}}, p.ticket);
    ASSERT_EQ(one.body["news"].size(), 1u);
    EXPECT_EQ(one.body["news"][0]["title"], "Welcome to the table");
    // `count` is an upper bound: asking for 10 returns the two news items there are.
    EXPECT_EQ(Call("title-news/get", {{"count", 10}}, p.ticket).body["news"].size(), 2u);
}

}  // namespace
}  // namespace varn::backend::test
