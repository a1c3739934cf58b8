/*
 * Checks leaderboard queries through the service on every store, then LeaderboardIndex by itself
 * against a simple sorted model. The service tests fill a board with Board(), query it and reduce
 * the reply to names or positions, so that an expected ranking reads as one list. The order
 * throughout is highest value first, and among equal values the one that arrived first. Positions
 * count from 0.
 */
#include <algorithm>
#include <map>
#include <random>

#include "services/backend/LeaderboardIndex.h"
#include "tests/services/backend/BackendFixture.h"

namespace varn::backend::test {
namespace {

// Adds helpers to the fixture for filling a board and reading it back. Player i logs in as "lb-i"
// and shows as "p" plus i, so an index into the returned vector, a login and a displayed name all
// point to the same player.
class Leaderboards : public BackendFixture {
  protected:
    // Players p0..p(n-1) with the given HighScoreLeaderboard values, submitted in order.
    std::vector<Player> Board(const std::vector<int64_t>& values) {
        std::vector<Player> players;
        for (std::size_t i = 0; i < values.size(); ++i) {
            players.push_back(Named("lb-" + std::to_string(i), "p" + std::to_string(i)));
            // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
            // void.
            EXPECT_EQ(Call("statistics/update",
                           {{"statistics", {{{"name", "HighScoreLeaderboard"}, {"value", values[i]}}}}},
                           players.back().ticket)
                          .status,
                      200);
        }
        return players;
    }
    std::vector<std::string> Names(const Reply& r) {
        std::vector<std::string> out;
        for (const auto& e : r.body["entries"]) out.push_back(e.value("displayName", ""));
        return out;
    }
    std::vector<int> Positions(const Reply& r) {
        std::vector<int> out;
        // An entry without a position becomes -1, which matches no expected list, so the
        // comparison fails instead of throwing.
        for (const auto& e : r.body["entries"]) out.push_back(e.value("position", -1));
        return out;
    }
};

VARN_ON_EVERY_STORE(Leaderboards);

TEST_P(Leaderboards, TopIsOrderedByValueWithTiesByArrival) {
    auto players = Board({50, 80, 50, 90, 80});
    auto top = Call("leaderboard/top", {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 100}},
                    players[0].ticket);
    // p3 has 90, p1 and p4 tie at 80, p0 and p2 tie at 50. Within each tie the lower number
    // submitted first.
    EXPECT_EQ(Names(top), (std::vector<std::string>{"p3", "p1", "p4", "p0", "p2"}));
    EXPECT_EQ(Positions(top), (std::vector<int>{0, 1, 2, 3, 4}));
    const auto& first = top.body["entries"][0];
    EXPECT_EQ(first["value"], 90);
    EXPECT_EQ(first["accountId"], players[3].accountId);
    EXPECT_TRUE(first.contains("avatarUrl"));

    // A later start, and a page cut by maxResults.
    auto page =
        Call("leaderboard/top", {{"statistic", "HighScoreLeaderboard"}, {"start", 3}, {"maxResults", 1}},
             players[0].ticket);
    EXPECT_EQ(Names(page), (std::vector<std::string>{"p0"}));
    // The position counts from the top of the board, not of the page: the only entry of this page
    // is at 3.
    EXPECT_EQ(Positions(page), (std::vector<int>{3}));

    // A player reaching a tied value later ranks after the one who had it first, also after a
    // restart (the order is rebuilt from the store).
    ASSERT_EQ(Call("statistics/update", {{"statistics", {{{"name", "HighScoreLeaderboard"}, {"value", 90}}}}},
                   players[2].ticket)
                  .status,
              200);
    Restart();
    auto p = Login("lb-0");
    auto again =
        Call("leaderboard/top", {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 100}}, p.ticket);
    // p2 rose from 50 to 90 after p3 was already there, so it comes second, ahead of both players
    // with 80.
    EXPECT_EQ(Names(again), (std::vector<std::string>{"p3", "p2", "p1", "p4", "p0"}));
}

TEST_P(Leaderboards, AroundPlayerIsCentredAndClampedAtTheEdges) {
    // With values rising by player number, player i stands at position 6 - i.
    auto players = Board({10, 20, 30, 40, 50, 60, 70});  // ranks: p6 first ... p0 last
    struct Case {
        std::size_t who;
        int count;
        // The window keeps its full size at the edges by sliding. p0 is at 6, so a centred window
        // of 3 would be 5 to 7; it moves up to 4 to 6. For p3 at 3 and a count of 4, two entries
        // go above and one below, giving 1 to 4. A count of 100 is cut to the 7 that exist.
        std::vector<int> positions;
    } cases[] = {
        {6, 3, {0, 1, 2}},     // first place: window starts at the top
        {0, 3, {4, 5, 6}},     // last place: window ends at the bottom
        {3, 3, {2, 3, 4}},     // middle: centred
        {3, 4, {1, 2, 3, 4}},  // even count: one more above
        {3, 100, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        auto r = Call("leaderboard/around", {{"statistic", "HighScoreLeaderboard"}, {"maxResults", c.count}},
                      players[c.who].ticket);
        EXPECT_EQ(Positions(r), c.positions) << "p" << c.who << " count " << c.count;
    }
    // A player without a value sees the end of the board, where they would enter.
    auto newcomer = Login("lb-new");
    auto r = Call("leaderboard/around", {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 2}},
                  newcomer.ticket);
    // Seven players hold 0 to 6 and the newcomer would enter at 7, so the last two entries are
    // returned and the newcomer is not among them.
    EXPECT_EQ(Positions(r), (std::vector<int>{5, 6}));
}

TEST_P(Leaderboards, FriendsAroundRanksOnlyThePlayerAndTheirFriends) {
    auto players = Board({10, 20, 30, 40, 50});
    // p0 follows p2 and p4; p4 does not follow p0 back (lists are one-sided).
    for (std::size_t f : {2u, 4u}) {
        ASSERT_EQ(Call("friends/add", {{"accountId", players[f].accountId}}, players[0].ticket).status, 200);
    }
    auto r = Call("leaderboard/friends-around", {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 10}},
                  players[0].ticket);
    EXPECT_EQ(Names(r), (std::vector<std::string>{"p4", "p2", "p0"}));
    // Counted within the group: on the full board p2 is at 2 and p0 at 4, here they are at 1 and
    // 2.
    EXPECT_EQ(Positions(r), (std::vector<int>{0, 1, 2}));
    auto narrow = Call("leaderboard/friends-around",
                       {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 1}}, players[0].ticket);
    // When there is room for only one entry, it is the caller and not the best friend.
    EXPECT_EQ(Names(narrow), (std::vector<std::string>{"p0"}));
    auto alone =
        Call("leaderboard/friends-around", {{"statistic", "HighScoreLeaderboard"}}, players[4].ticket);
    // Being followed by p0 does not bring p0 into p4's list.
    EXPECT_EQ(Names(alone), (std::vector<std::string>{"p4"}));
}

TEST_P(Leaderboards, DisplayNameChangesShowInEntries) {
    auto players = Board({10});
    // Quotes and backslashes survive the answer's text form.
    const std::string name = "Re\"named\\ \u00e9";
    ASSERT_EQ(Call("profile/display-name", {{"displayName", name}}, players[0].ticket).status, 200);
    ASSERT_EQ(Call("profile/avatar-url", {{"avatarUrl", "4"}}, players[0].ticket).status, 200);
    // No score is sent after the profile changes, so the entry has to follow the current profile
    // and not the one at the time of the score.
    auto r = Call("leaderboard/top", {{"statistic", "HighScoreLeaderboard"}}, players[0].ticket);
    EXPECT_EQ(r.body["entries"][0]["displayName"], name);
    EXPECT_EQ(r.body["entries"][0]["avatarUrl"], "4");
}

TEST_P(Leaderboards, QueryLimits) {
    auto p = Login("lb-limits");
    // 0 and 101 lie just outside the accepted range for maxResults; the tests above use 1 and 100.
    // An unknown statistic (1007) is told apart from a missing field (1000).
    struct Case {
        const char* op;
        json body;
        int code;
    } cases[] = {
        {"leaderboard/top", {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 0}}, 1010},
        {"leaderboard/top", {{"statistic", "HighScoreLeaderboard"}, {"maxResults", 101}}, 1010},
        {"leaderboard/top", {{"statistic", "HighScoreLeaderboard"}, {"start", -1}}, 1010},
        {"leaderboard/around", {{"statistic", "Missing"}}, 1007},
        {"leaderboard/around", json::object(), 1000},
        {"leaderboard/top", {{"statistic", "HighScoreLeaderboard"}, {"version", 1}}, 1019},
    };
    for (const auto& c : cases) EXPECT_EQ(Call(c.op, c.body, p.ticket).code(), c.code) << c.body.dump();
}

// The index against a plain sorted model, through many random moves.
TEST(LeaderboardIndexModel, AgreesWithASortedListThroughRandomUpdates) {
    LeaderboardIndex index;
    std::map<int64_t, std::pair<int64_t, int64_t>> model;  // account -> value, seq
    // The fixed seed gives the same moves on every run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    int64_t seq = 0;
    // Negating the value lets an ascending sort put the highest first while seq still ascends
    // within a tie: (80, seq 2), (80, seq 5), (50, seq 1) become (-80, 2), (-80, 5), (-50, 1).
    auto sorted = [&] {
        std::vector<std::tuple<int64_t, int64_t, int64_t>> v;  // -value, seq, account
        for (auto& [a, vs] : model) v.emplace_back(-vs.first, vs.second, a);
        std::sort(v.begin(), v.end());
        return v;
    };
    for (int step = 0; step < 20000; ++step) {
        // 20000 steps over 3000 accounts make most updates move an account that is already ranked,
        // and some removals hit one that is absent.
        const int64_t account = static_cast<int64_t>(rng() % 3000);
        if (rng() % 10 == 0) {
            // Remove() must report whether the account was there, just as the model's erase does.
            EXPECT_EQ(index.Remove(account), model.erase(account) == 1);
        } else {
            const int64_t value = static_cast<int64_t>(rng() % 200);  // many ties
            // Every Set takes a new seq, so an account set again to the value it already had goes
            // behind the others tied with it.
            index.Set(account, value, ++seq);
            model[account] = {value, seq};
        }
        // A full comparison is costly, so it runs at step 0 and then every 997 steps, 21 times in
        // all.
        if (step % 997 == 0) {
            auto expect = sorted();
            ASSERT_EQ(index.size(), expect.size());
            // Asks for five more than exist: Range() must stop at the end of the list.
            auto all = index.Range(0, expect.size() + 5);
            ASSERT_EQ(all.size(), expect.size());
            for (std::size_t i = 0; i < expect.size(); ++i) {
                ASSERT_EQ(all[i].account, std::get<2>(expect[i])) << i;
                // RankOf() has to be the exact inverse of Range(): the account at index i has rank
                // i.
                ASSERT_EQ(*index.RankOf(all[i].account), i);
            }
        }
    }
    // A bulk load gives the same order as the moves did.
    std::vector<LeaderboardIndex::LoadEntry> entries;
    // The map yields entries by account number and not by rank, so Load() cannot rely on sorted
    // input.
    for (auto& [a, vs] : model) entries.push_back({a, vs.first, vs.second});
    LeaderboardIndex loaded;
    loaded.Load(entries);
    auto x = loaded.Range(0, model.size());
    auto y = index.Range(0, model.size());
    ASSERT_EQ(x.size(), y.size());
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(x[i].account, y[i].account);
    // A start equal to the size is one past the last entry and gives an empty result.
    EXPECT_TRUE(index.Range(model.size(), 10).empty());
    EXPECT_EQ(index.RankOf(999999), std::nullopt);
}

}  // namespace
}  // namespace varn::backend::test
