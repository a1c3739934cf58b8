/*
 * Drives friend lists, profile fields and the coin balance through HTTP calls, checking both the
 * answers and the state they leave behind. Each test works through one sequence on the same
 * accounts, so later expectations depend on earlier steps and the order of the table rows matters.
 * Refusals are told apart by error code, with the tables putting neighbouring mistakes side by
 * side. The friends and profile tests also restart the backend and log in again, to show that the
 * changes were stored.
 */
#include "tests/services/backend/BackendFixture.h"

namespace varn::backend::test {
namespace {

using FriendsProfileCurrency = BackendFixture;

VARN_ON_EVERY_STORE(FriendsProfileCurrency);

TEST_P(FriendsProfileCurrency, FriendListsAreOneSidedAndOrdered) {
    auto a = Named("fr-a", "Ann");
    auto b = Named("fr-b", "Bob");
    auto c = Named("fr-c", "Cy");
    ASSERT_EQ(Call("friends/add", {{"accountId", c.accountId}}, a.ticket).status, 200);
    ASSERT_EQ(Call("friends/add", {{"accountId", b.accountId}}, a.ticket).status, 200);
    auto list = Call("friends/list", {}, a.ticket).body["friends"];
    ASSERT_EQ(list.size(), 2u);
    // Cy was added before Bob, so the list keeps the order of adding; sorting by name would put
    // Bob first.
    EXPECT_EQ(list[0]["displayName"], "Cy");
    EXPECT_EQ(list[1]["accountId"], b.accountId);
    EXPECT_TRUE(Call("friends/list", {}, b.ticket).body["friends"].empty());

    // The list still holds Bob here, which is what makes the first row a duplicate. An id of the
    // right form that belongs to nobody gives 1002, while a text that cannot be an id gives 1015.
    struct Case {
        const char* what;
        json body;
        int code;
    } refused[] = {
        {"twice", {{"accountId", b.accountId}}, 1011},
        {"self", {{"accountId", a.accountId}}, 1012},
        {"unknown", {{"accountId", "FFFFFFFFFFFFFFFF"}}, 1002},
        {"malformed", {{"accountId", "bob"}}, 1015},
        {"missing", json::object(), 1000},
    };
    for (const auto& r : refused) EXPECT_EQ(Call("friends/add", r.body, a.ticket).code(), r.code) << r.what;

    EXPECT_TRUE(Call("friends/remove", {{"accountId", c.accountId}}, a.ticket).body["removed"].get<bool>());
    // Removing someone not on the list succeeds and says nothing was removed.
    auto again = Call("friends/remove", {{"accountId", c.accountId}}, a.ticket);
    EXPECT_EQ(again.status, 200);
    EXPECT_FALSE(again.body["removed"].get<bool>());
    Restart();
    a = Login("fr-a");
    list = Call("friends/list", {}, a.ticket).body["friends"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["displayName"], "Bob");
}

TEST_P(FriendsProfileCurrency, DisplayNameAndAvatarRules) {
    auto p = Login("profile");
    // The bodies are raw text because the JSON library cannot serialize the invalid UTF-8 row. The
    // two rows of digits mark the length limit: 25 characters pass and 26 do not.
    struct Case {
        std::string body;  // raw request text
        int code;          // 0: accepted
    } names[] = {
        {R"({"displayName":"Zoe"})", 0},
        {R"({"displayName":"Ünïcödé Nàme"})", 0},
        {R"({"displayName":"1234567890123456789012345"})", 0},
        {R"({"displayName":"12345678901234567890123456"})", 1014},
        {R"({"displayName":""})", 1014},
        {R"({"displayName":"   "})", 1014},
        {R"({"displayName":"tab\there"})", 1014},
        {R"({"displayName":"nul\u0000"})", 1014},
        {"{\"displayName\":\"\xC0\xAF\"}", 1000},  // not UTF-8: the body is not JSON
        {R"({"displayName":7})", 1000},
    };
    for (const auto& n : names) {
        auto r = Raw("profile/display-name", n.body, p.ticket);
        EXPECT_EQ(r.code(), n.code) << n.body;
        EXPECT_EQ(r.status, n.code ? 400 : 200) << n.body;
    }
    // Every row wrote to the same account, so the last accepted name, the 25 digits, must have
    // outlived all the refusals after it.
    EXPECT_EQ(Call("account-info/get", {}, p.ticket).body["accountInfo"]["displayName"],
              "1234567890123456789012345");
    EXPECT_EQ(Call("profile/avatar-url", {{"avatarUrl", std::string(257, '1')}}, p.ticket).code(), 1005);
    EXPECT_EQ(Call("profile/avatar-url", {{"avatarUrl", "7"}}, p.ticket).status, 200);
    Restart();
    p = Login("profile");
    EXPECT_EQ(Call("account-info/get", {}, p.ticket).body["accountInfo"]["avatarUrl"], "7");
}

TEST_P(FriendsProfileCurrency, CoinsNeverGoBelowZeroAndClampingIsReported) {
    auto p = Login("coins");
    // Each step starts from the balance the last one left, beginning at zero. Subtracting 50 from
    // 20 succeeds with balance 0, changedBy -20 and clamped true: changedBy is what really moved,
    // not what was asked. At zero a further subtraction still answers 200, with a change of 0.
    struct Step {
        const char* op;
        int64_t amount;
        int64_t balance;
        int64_t changedBy;
        bool clamped;
    } steps[] = {
        {"currency/add", 30, 30, 30, false},
        {"currency/subtract", 10, 20, -10, false},
        {"currency/subtract", 50, 0, -20, true},
        {"currency/subtract", 5, 0, 0, true},
        {"currency/add", 1000000, 1000000, 1000000, false},
    };
    for (const auto& s : steps) {
        auto r = Call(s.op, {{"currency", "CN"}, {"amount", s.amount}}, p.ticket);
        ASSERT_EQ(r.status, 200) << r.body.dump();
        EXPECT_EQ(r.body["balance"], s.balance) << s.op << " " << s.amount;
        EXPECT_EQ(r.body["changedBy"], s.changedBy);
        EXPECT_EQ(r.body["clamped"], s.clamped);
    }
    // The steps above accepted an amount of 1000000, so 1000001 is the first one over the limit.
    // Zero, negative and fractional amounts share its code, while an unknown currency and a
    // missing amount have their own.
    struct Bad {
        json body;
        int code;
    } bad[] = {
        {{{"currency", "GD"}, {"amount", 5}}, 1008},   {{{"currency", "CN"}, {"amount", 0}}, 1010},
        {{{"currency", "CN"}, {"amount", -5}}, 1010},  {{{"currency", "CN"}, {"amount", 1000001}}, 1010},
        {{{"currency", "CN"}, {"amount", 2.5}}, 1010}, {{{"currency", "CN"}}, 1000},
    };
    for (const auto& b : bad)
        EXPECT_EQ(Call("currency/add", b.body, p.ticket).code(), b.code) << b.body.dump();
    // Without createAccount this login can only find the existing account. Its balance is still
    // that of the last step, so none of the refused adds changed it.
    auto login =
        Call("login", {{"titleId", "VARN"}, {"customId", "coins"}, {"info", {{"currencyBalances", true}}}});
    EXPECT_EQ(login.body["payload"]["currencyBalances"]["CN"], 1000000);
}

}  // namespace
}  // namespace varn::backend::test
