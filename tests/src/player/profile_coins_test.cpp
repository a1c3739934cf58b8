// Coins: the logged-in balance (Currency) with its clamping, events, sound and backend requests,
// and the stored balance of a player who is offline or not logged in.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "src/player/Currency.h"
#include "src/player/GameData.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerProfile.h"
#include "tests/src/backend/BackendTestSupport.h"

namespace varn {
namespace {

using nlohmann::json;
using testing::CoinJingles;
using Changes = std::vector<std::pair<int, int>>;

// Records both coin events as pairs of the balance before and after, in the order they came.
// Keeping the two lists apart lets a test show that a change was reported on one channel and not
// on the other. The handlers point back at this object, so it must not be moved or copied while it
// listens.
struct CoinEvents {
    CoinEvents() {
        _online = Currency::onPlayerCoinsUpdatedEvent().Subscribe(
            [this](int a, int b) { online.emplace_back(a, b); });
        _offline = PlayerPreference::onPlayerOfflineCoinsUpdatedEvent().Subscribe(
            [this](int a, int b) { offline.emplace_back(a, b); });
    }
    Changes online, offline;

  private:
    // Declared after the lists, so the subscriptions are destroyed before the vectors their
    // handlers write to.
    engine::Subscription _online, _offline;
};

TEST(LoggedInCoins, TheBalanceNeverGoesBelowZeroAndTheBackendGetsEveryChange) {
    testing::BackendCore core;
    testing::BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    testing::LogIn(device);
    // Created after the login, so the lists hold only what the two calls below cause.
    CoinEvents events;
    // Jingles are counted from here, which leaves out those played earlier.
    const std::size_t jinglesBefore = CoinJingles(device.app);

    // The balance goes from 0 to 30, and then 30 - 50 stops at 0. The second event must therefore
    // say 30 to 0 and not 30 to -20.
    PlayerProfile::AddCoins(30);
    PlayerProfile::SubtractCoins(50);
    device.Settle();

    EXPECT_EQ(events.online, (Changes{{0, 30}, {30, 0}}));
    EXPECT_TRUE(events.offline.empty()) << "logged in, the currency's event reports the change";
    EXPECT_EQ(PlayerProfile::totalCoins(), 0);
    EXPECT_EQ(PlayerPreference::coins(), 0);
    EXPECT_EQ(PlayerProfile::GetProfileCC().totalCoins, 0);
    EXPECT_EQ(CoinJingles(device.app) - jinglesBefore, 2u);
    // The full amount goes to the backend, which clamps the same way.
    std::vector<json> sent;
    // The device records requests of other kinds as well, so only the currency ones are compared.
    // Their amounts must be 30 and 50: the second is the amount asked for, not the 30 that the
    // clamped balance really lost.
    for (const auto& [operation, body] : device.requests->requests)
        if (operation.starts_with("currency/"))
            sent.push_back({{"op", operation}, {"amount", body["amount"]}});
    EXPECT_EQ(sent, (std::vector<json>{{{"op", "currency/add"}, {"amount", 30}},
                                       {{"op", "currency/subtract"}, {"amount", 50}}}));
    // Asks the service itself for the balance, past the device's own copy. The custom id is the
    // first 30 characters of the device id, so this reaches the account the device logged in to.
    const json login = core.service
                           ->Handle("login",
                                    {{"titleId", testing::kTitleId},
                                     {"customId", device.deviceId().substr(0, 30)},
                                     {"info", {{"currencyBalances", true}}}},
                                    "")
                           .body;
    EXPECT_EQ(login["payload"]["currencyBalances"]["CN"], 0);
}

TEST(LoggedInCoins, ANewLoginStartsFromTheBackendBalance) {
    testing::BackendCore core;
    testing::BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    // Cut to the same 30 characters as the id in the test above, so the coins credited here belong
    // to the account the device is about to log in to.
    const std::string customId = device.deviceId().substr(0, 30);
    const std::string ticket = core.Ticket(customId, true);
    core.Call("currency/add", {{"currency", "CN"}, {"amount", 275}}, ticket);
    // Subscribed before the login this time, because the login's own change from 0 to 275 is what
    // is being checked.
    CoinEvents events;

    testing::LogIn(device);

    EXPECT_EQ(events.online, (Changes{{0, 275}}));
    EXPECT_EQ(PlayerProfile::totalCoins(), 275);
    EXPECT_EQ(PlayerPreference::coins(), 275);
    EXPECT_EQ(PlayerProfile::GetProfileCC().totalCoins, 275);
}

TEST(StoredCoins, OfflineChangesTheStoredBalanceAndOnlineWithoutLoginChangesNothing) {
    struct Case {
        const char* name;
        bool online;
        int add, subtract;
        int expected;
        Changes offlineEvents;
    };
    // Offline, 1000 + 50 gives 1050, and taking 2000 from that stops at 0. Online without a login
    // both calls are ignored, so the seeded 1000 stays and no event comes.
    const Case cases[] = {
        {"offline", false, 50, 2000, 0, {{1000, 1050}, {1050, 0}}},
        {"online, not logged in", true, 50, 20, 1000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::BackendDevice device(nullptr);
        engine::ScopedCurrentApp current(device.app);
        device.SetOnline(c.online);
        CoinEvents events;

        PlayerProfile::AddCoins(c.add);
        PlayerProfile::SubtractCoins(c.subtract);

        EXPECT_EQ(PlayerPreference::coins(), c.expected);
        EXPECT_EQ(PlayerProfile::totalCoins(), c.expected);
        EXPECT_EQ(events.offline, c.offlineEvents);
        EXPECT_TRUE(events.online.empty());
        // The jingle follows the changes: two when both calls took effect, none when both were
        // ignored.
        EXPECT_EQ(CoinJingles(device.app), c.online ? 0u : 2u);
    }
}

TEST(ComputerProfiles, AreDealtWithoutRepetitionLastListedLastThenRefilled) {
    testing::BackendDevice device(nullptr);
    engine::ScopedCurrentApp current(device.app);
    const auto& listed = GameSkinData::gameSkin().currentGameData().aiPlayerProfiles;
    // The second round shows the refill. The set is new in each round, so a name may come back in
    // the next round but not within one.
    for (int round = 0; round < 2; ++round) {
        std::set<std::string> dealt;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const PlayerProfileCC card = PlayerProfile::GetRandomAIProfile(false);
            EXPECT_TRUE(dealt.insert(card.playerName).second) << card.playerName << " dealt twice";
            EXPECT_EQ(card.backendID, "");
            EXPECT_EQ(card.totalCoins, 0);
            // The order of the other cards is left open. Only the last listed profile has a fixed
            // place, at the end of each round.
            if (i + 1 == listed.size()) {
                EXPECT_EQ(card.playerName, listed.back().playerName);
            }
        }
        EXPECT_EQ(dealt.size(), listed.size());
    }
}

}  // namespace
}  // namespace varn
