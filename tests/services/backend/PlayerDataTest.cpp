/*
 * Checks the key-value data each player keeps: who may read it, how updates replace and remove
 * keys, and which limits apply. Values are written with player-data/update and read back with
 * player-data/get, as the owner or as another account, and one test restarts the service in
 * between. Refusals are checked by their error code, and a closing read confirms that the refused
 * updates left nothing behind.
 */
#include "tests/services/backend/BackendFixture.h"

namespace varn::backend::test {
namespace {

using PlayerData = BackendFixture;

VARN_ON_EVERY_STORE(PlayerData);

TEST_P(PlayerData, OwnerReadsAllOthersReadOnlyPublicKeys) {
    auto owner = Login("pd-owner");
    auto other = Login("pd-other");
    ASSERT_EQ(Call("player-data/update", {{"data", {{"PushID", "push-123"}}}, {"permission", "public"}},
                   owner.ticket)
                  .status,
              200);
    // No permission is given, so both keys are stored as private.
    ASSERT_EQ(Call("player-data/update", {{"data", {{"playerXP", "55"}, {"gamesPlayed", "3"}}}}, owner.ticket)
                  .status,
              200);

    auto own = Call("player-data/get", {}, owner.ticket).body["data"];
    EXPECT_EQ(own.size(), 3u);
    EXPECT_EQ(own["PushID"]["permission"], "public");

    auto seen = Call("player-data/get", {{"accountId", owner.accountId}}, other.ticket).body["data"];
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen["PushID"]["value"], "push-123");
    // Asking for a private key by name gives nothing either.
    auto asked =
        Call("player-data/get", {{"accountId", owner.accountId}, {"keys", {"playerXP"}}}, other.ticket);
    EXPECT_EQ(asked.status, 200);
    // The answer is an empty success and not an error that would reveal that the key exists.
    EXPECT_TRUE(asked.body["data"].empty());

    // Rewriting a key as private hides it again.
    ASSERT_EQ(Call("player-data/update", {{"data", {{"PushID", "push-456"}}}}, owner.ticket).status, 200);
    EXPECT_TRUE(Call("player-data/get", {{"accountId", owner.accountId}}, other.ticket).body["data"].empty());
}

TEST_P(PlayerData, UpdatesOverwriteRemoveAndSurviveRestart) {
    auto p = Login("pd-writer");
    ASSERT_EQ(Call("player-data/update", {{"data", {{"lastReward", "1"}, {"lastRewardTime", "x"}}}}, p.ticket)
                  .status,
              200);
    // Moves the clock between the two writes, so lastUpdated shows which one it belongs to. 11:00
    // is the second write, an hour after the first at 10:00.
    now += kHour;
    // One call may overwrite a key and remove another, as long as no key is in both lists.
    ASSERT_EQ(Call("player-data/update",
                   {{"data", {{"lastReward", "2"}}}, {"keysToRemove", {"lastRewardTime"}}}, p.ticket)
                  .status,
              200);
    Restart();
    p = Login("pd-writer");
    auto data = Call("player-data/get", {}, p.ticket).body["data"];
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data["lastReward"]["value"], "2");
    EXPECT_EQ(data["lastReward"]["lastUpdated"], "2026-12-21T11:00:00.0000000Z");
}

TEST_P(PlayerData, LimitsOnKeysValuesAndCounts) {
    auto p = Login("pd-limits");
    // The size rows sit one step past their limits: 65 characters for a key, 16 * 1024 + 1 = 16385
    // for a value.
    struct Case {
        const char* what;
        json body;
        int code;
    } cases[] = {
        {"key with a space", {{"data", {{"bad key", "1"}}}}, 1004},
        {"key too long", {{"data", {{std::string(65, 'k'), "1"}}}}, 1004},
        {"value not text", {{"data", {{"playerXP", 5}}}}, 1000},
        {"value too large", {{"data", {{"achievements", std::string(16 * 1024 + 1, 'x')}}}}, 1005},
        {"unknown permission", {{"data", {{"playerXP", "1"}}}, {"permission", "friends"}}, 1000},
        {"nothing to do", json::object(), 1000},
        {"write and remove one key", {{"data", {{"playerXP", "1"}}}, {"keysToRemove", {"playerXP"}}}, 1000},
    };
    for (const auto& c : cases) {
        auto r = Call("player-data/update", c.body, p.ticket);
        EXPECT_EQ(r.code(), c.code) << c.what;
        EXPECT_EQ(r.status, 400) << c.what;
    }
    json eleven = json::object();
    for (int i = 0; i < 11; ++i) eleven["k" + std::to_string(i)] = "v";
    // This is the limit on keys in one call; the account is still empty here, so its total cannot
    // be the cause.
    EXPECT_EQ(Call("player-data/update", {{"data", eleven}}, p.ticket).code(), 1006);
    // An account holds at most 64 keys: the 65th is refused, replacing one is fine.
    for (int batch = 0; batch < 8; ++batch) {
        json data = json::object();
        for (int i = 0; i < 8; ++i) data["key" + std::to_string(batch * 8 + i)] = "v";
        ASSERT_EQ(Call("player-data/update", {{"data", data}}, p.ticket).status, 200);
    }
    EXPECT_EQ(Call("player-data/update", {{"data", {{"one-more", "v"}}}}, p.ticket).code(), 1006);
    EXPECT_EQ(Call("player-data/update", {{"data", {{"key0", "w"}}}}, p.ticket).status, 200);
    // Nothing refused was stored.
    auto data = Call("player-data/get", {}, p.ticket).body["data"];
    // Exactly 64 means that neither "one-more" nor any of k0 to k10 slipped in.
    EXPECT_EQ(data.size(), 64u);
    EXPECT_FALSE(data.contains("playerXP"));
    EXPECT_EQ(data["key0"]["value"], "w");
}

TEST_P(PlayerData, UnknownOrMalformedAccountIds) {
    auto p = Login("pd-reader");
    // Well formed but belonging to nobody gives 1002, malformed text 1015, and a value that is not
    // text 1000.
    EXPECT_EQ(Call("player-data/get", {{"accountId", "0123456789ABCDEF"}}, p.ticket).code(), 1002);
    EXPECT_EQ(Call("player-data/get", {{"accountId", "'; DROP TABLE accounts; --"}}, p.ticket).code(), 1015);
    EXPECT_EQ(Call("player-data/get", {{"accountId", 12}}, p.ticket).code(), 1000);
    // One bad name refuses the whole request, although "ok" alone would be valid.
    EXPECT_EQ(Call("player-data/get", {{"keys", {"ok", "not ok"}}}, p.ticket).code(), 1004);
}

}  // namespace
}  // namespace varn::backend::test
