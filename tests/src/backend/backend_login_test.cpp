// Guest login against the real backend core: a new account, a returning one, the processing of
// the combined payload and the title configuration, and the failures a player can meet.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

#include "engine/core/Log.h"
#include "src/backend/BackendManager.h"
#include "src/player/Currency.h"
#include "src/player/Game.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerProfile.h"
#include "tests/src/backend/BackendTestSupport.h"

namespace varn {
namespace {

using nlohmann::json;
using testing::BackendCore;
using testing::BackendDevice;
using testing::Seed;

// One login event kept as a value, so that a test can check it after the frames have run. The
// error is optional: a test has to assert that it holds something before it reads the code.
struct LoginRecord {
    bool success = false;
    LoginType type = LoginType::None;
    bool isNewAccount = false;
    std::optional<Error> error;
};

// What the events of one device said during a test.
struct Heard {
    // The events are static and take no device, so the given app is made the current one while
    // subscribing. The callbacks hold `this`, so a Heard must stay where it was built: a copy or a
    // move would leave them writing into the old object. Build it before the call under test,
    // since it records only what comes after.
    explicit Heard(engine::App& app) {
        engine::ScopedCurrentApp current(app);
        _subs.push_back(BackendManager::onLoginEvent().Subscribe(
            [this](bool ok, LoginType type, bool isNew, const BackendManager::LoginError& error) {
                logins.push_back({ok, type, isNew, error});
            }));
        _subs.push_back(BackendManager::onBackendSetupCompleteEvent().Subscribe(
            [this](bool ok) { setups.push_back(ok); }));
        _subs.push_back(
            BackendManager::onAlertEvent().Subscribe([this](const BackendAlert& a) { alerts.push_back(a); }));
        _subs.push_back(
            BackendManager::onLoginStatusEvent().Subscribe([this](LKeys key) { statuses.push_back(key); }));
    }
    std::vector<LoginRecord> logins;
    std::vector<bool> setups;
    std::vector<BackendAlert> alerts;
    std::vector<LKeys> statuses;

  private:
    // Declared after the vectors on purpose of order: members are destroyed last to first, so the
    // subscriptions go while the vectors their callbacks write into still exist.
    std::vector<engine::Subscription> _subs;
};

// Every line the engine log writes while it lives.
struct LogCapture {
    // The sink locks for each line, so lines from several threads do not mix inside the text.
    // Whoever reads `text` has to take the same mutex.
    LogCapture() {
        engine::Log::SetSink([this](engine::LogLevel, std::string_view line) {
            std::lock_guard lock(mutex);
            text += std::string(line) + "\n";
        });
    }
    // The sink holds `this`, so it is taken out here, before the mutex and the text are destroyed.
    // It sets the sink to null and does not bring back an earlier one, so two captures must not
    // overlap.
    ~LogCapture() { engine::Log::SetSink(nullptr); }
    std::mutex mutex;
    std::string text;
};

// Follows one first login from end to end: the events on the device, then the local preferences
// and profile, and last what the service itself stored, read through the core and not through the
// manager.
TEST(BackendLogin, ANewAccountIsCreatedNamedAndGivenItsStartingData) {
    BackendCore core;
    // Stands before the device, so that lines logged while the device is built are caught too, and
    // lines logged while it is destroyed still find a living sink.
    LogCapture log;
    BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    // Name and avatar are set before the login, because the login of a new account is what carries
    // them to the service. The checks on displayName and avatarUrl below look for these two
    // values.
    PlayerPreference::SetPlayerName("Ana Lopes");
    PlayerPreference::SetAvatarIndex(4);
    Heard heard(device.app);

    device.manager().Login(LoginType::Guest);
    device.Settle();

    ASSERT_EQ(heard.logins.size(), 1u);
    EXPECT_TRUE(heard.logins[0].success);
    EXPECT_EQ(heard.logins[0].type, LoginType::Guest);
    EXPECT_TRUE(heard.logins[0].isNewAccount);
    EXPECT_EQ(heard.setups, std::vector<bool>{true});
    // Comparing the whole vector fixes the order and also rules out a repeated or additional
    // status.
    EXPECT_EQ(heard.statuses, (std::vector<LKeys>{LKeys::LOGGINGIN, LKeys::FETCHINGUSERDATA}));
    auto& manager = device.manager();
    EXPECT_TRUE(manager.loggedInToCurrentSession());
    EXPECT_TRUE(manager.isNewAccount());
    EXPECT_TRUE(PlayerPreference::isLoggedIn());
    EXPECT_EQ(PlayerPreference::loginType(), LoginType::Guest);

    // The account is found again by the first 30 characters of the device identifier alone.
    const std::string deviceId = device.deviceId();
    // With 30 characters or fewer the cut below would change nothing, and the lookup would succeed
    // even if the login had used the whole identifier.
    ASSERT_GT(deviceId.size(), 30u);
    const std::string ticket = core.Ticket(deviceId.substr(0, 30));
    ASSERT_FALSE(ticket.empty()) << "no account under the identifier cut to 30 characters";
    const json answer = core.Call("account-info/get", json::object(), ticket);
    ASSERT_TRUE(answer.contains("accountInfo")) << answer.dump();
    const json& info = answer["accountInfo"];
    EXPECT_EQ(info["accountId"], PlayerProfile::backendID());
    EXPECT_EQ(PlayerPreference::backendID(), PlayerProfile::backendID());
    EXPECT_EQ(info["displayName"], "Ana Lopes");
    // The avatar index travels as decimal text in the avatarUrl field: 4 becomes "4".
    EXPECT_EQ(info["avatarUrl"], "4");

    // Missing XP is written as "0"; fresh achievements are saved once, one record per definition.
    const auto data = core.PlayerData(ticket);
    EXPECT_EQ(data.at("playerXP"), "0");
    EXPECT_EQ(device.requests->Writes("achievements"), 1u);
    auto stored = AchievementsData::FromJson(data.at("achievements"));
    ASSERT_TRUE(stored);
    // The stored text is read back through AchievementsData, so this also shows that what was
    // saved can be loaded again.
    EXPECT_EQ(stored.value().achievements.size(), manager.achievements.achievementAssets().size());
    for (const auto& record : stored.value().achievements) {
        EXPECT_EQ(record.completedSteps(), 0) << record.achievementID();
        EXPECT_FALSE(record.completed());
    }

    // A fresh account holds no coins: the balance is the backend's 0, not the install's 1000.
    ASSERT_NE(PlayerProfile::currency(), nullptr);
    EXPECT_EQ(PlayerProfile::totalCoins(), 0);
    EXPECT_EQ(PlayerPreference::coins(), 0);

    // The device identifier is a secret: no log line carries it or its login part.
    std::lock_guard lock(log.mutex);
    // The lock is the last local of the test, so it is released before the device is destroyed. If
    // it were still held then, a line logged during that teardown would block on its own thread.
    EXPECT_EQ(log.text.find(deviceId.substr(0, 30)), std::string::npos) << log.text;
}

// Two BackendDevice objects on one data folder play two launches of the same device, with one core
// as the service that remembers the account between them.
TEST(BackendLogin, AReturningPlayerGetsTheAccountBackAsLeft) {
    BackendCore core;
    std::filesystem::path dataDir;
    std::string accountId;
    // Declared before both devices, so the folder outlives them. Both are given the same "data"
    // path inside it, which is what makes the second one the same device.
    testing::TempFolder keep;
    {
        BackendDevice first(&core, {keep.path() / "data"});
        engine::ScopedCurrentApp current(first.app);
        testing::LogIn(first);
        accountId = PlayerProfile::backendID();
        // Values go to the service as text and come back as numbers: "380" is read as 380 XP and
        // "3" as reward 3 further down.
        first.manager().UpdateUserData("playerXP", "380", true);
        first.manager().UpdateUserData("lastReward", "3", true);
        first.manager().RecordLastClaimedTime("2026-12-20T08:30:00.0000000Z");
        first.manager().achievements.IncrementAchievement(AchievementID::play25games, 7);
        first.manager().achievements.SaveAchievementsData();
        // The calls above only start their writes. They have to be answered before the block ends,
        // because the device is destroyed there and the second launch reads the results from the
        // service.
        first.Settle();
    }
    // The same device launched again, after the player renamed themselves locally.
    BackendDevice again(&core, {keep.path() / "data"});
    engine::ScopedCurrentApp current(again.app);
    PlayerPreference::SetPlayerName("Renamed Locally");
    Heard heard(again.app);
    // Subscribed before the login, so that each XP change it causes is counted. The expected
    // vector {380} would fail if a 0 were announced first.
    std::vector<int> xpEvents;
    auto xpSub = PlayerProfile::onPlayerXPModifiedEvent().Subscribe([&](int xp) { xpEvents.push_back(xp); });
    testing::LogIn(again);

    auto& manager = again.manager();
    ASSERT_EQ(heard.logins.size(), 1u);
    EXPECT_FALSE(heard.logins[0].isNewAccount);
    EXPECT_FALSE(manager.isNewAccount());
    EXPECT_EQ(PlayerProfile::backendID(), accountId);
    EXPECT_EQ(again.requests->Count("profile/display-name"), 0u) << "only a new account gets the local name";
    EXPECT_EQ(PlayerProfile::playerXP(), 380);
    EXPECT_EQ(xpEvents, std::vector<int>{380});
    EXPECT_EQ(again.requests->Writes("achievements"), 0u) << "stored progress is loaded, not replaced";
    EXPECT_EQ(manager.lastReward(), 3);
    EXPECT_EQ(manager.lastRewardTime().ToString(), "2026-12-20T08:30:00.0000000Z");
    // The progress was added through the enum value play25games, while a stored record is known by
    // its text id, so the search compares text.
    const auto& records = manager.achievements.achievementsData()->achievements;
    auto play25 =
        std::ranges::find_if(records, [](const auto& r) { return r.achievementID() == "play25games"; });
    ASSERT_NE(play25, records.end());
    EXPECT_EQ(play25->completedSteps(), 7);
}

TEST(BackendLogin, TheAvatarIndexIsTakenFromTheBackendOnlyWhenNoneIsStored) {
    struct Case {
        int storedIndex;
        std::string backendAvatarUrl;
        int expectedIndex;
    };
    // An index of -1 means that none is stored. Row one has none and takes 7 from "7"; row two
    // keeps its 4 although the backend says 7; in row three "none" is no number, so the index
    // remains -1.
    const Case cases[] = {{-1, "7", 7}, {4, "7", 4}, {-1, "none", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.storedIndex) + " / " + c.backendAvatarUrl);
        BackendCore core;
        BackendDevice device(&core);
        engine::ScopedCurrentApp current(device.app);
        // The account already exists, with the avatar another device chose.
        const std::string ticket = core.Ticket(device.deviceId().substr(0, 30), true);
        // Written straight to the service, so the device under test knows nothing of this avatar
        // until it logs in.
        core.Call("profile/avatar-url", {{"avatarUrl", c.backendAvatarUrl}}, ticket);
        // Has to come before the login, which is when the stored index and the backend's are
        // weighed against each other.
        PlayerPreference::SetAvatarIndex(c.storedIndex);

        testing::LogIn(device);

        EXPECT_EQ(PlayerPreference::avatarIndex(), c.expectedIndex);
        // The profile's avatarID follows the index only when none was stored: the rows give 7, 0
        // and -1. With a stored 4 the preference keeps 4 while avatarID is still 0 after the
        // login.
        EXPECT_EQ(PlayerProfile::GetProfileCC().avatarID, c.storedIndex == -1 ? c.expectedIndex : 0);
    }
}

TEST(BackendLogin, TitleDataSetsTheVersionAdsShareTextRedirectAndVoice) {
    // Each title value is a text that holds JSON of its own, so a number such as the version can
    // arrive quoted inside it, as "12" does here.
    BackendCore core(Seed({{"roomgameversion", R"({"roomVerAndroid": "12"})"},
                           {"adconfig", R"({"bannerpriority": 3, "showinterstitial": "TRUE"})"},
                           {"shareurl", R"({"message": "Join my table"})"},
                           {"voicechat", R"({"flag": false})"}}));
    BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    testing::LogIn(device);

    auto& manager = device.manager();
    const auto& globals = Game::globals();
    EXPECT_EQ(globals.remoteGameVersion, 12) << "a numeric string counts as the number";
    EXPECT_EQ(globals.bannerAdPriority, 3);
    EXPECT_FALSE(globals.showBanner) << "a missing flag switches banners off";
    EXPECT_TRUE(globals.showInterstial) << "booleans are read in any letter case";
    // The message is held twice, by the manager and in the stored preferences, and the login has
    // to set both.
    EXPECT_EQ(manager.shareUrlAvailablePlatformsMessage(), "Join my table");
    EXPECT_EQ(PlayerPreference::shareUrlAvailablePlatformsMessage(), "Join my table");
    EXPECT_FALSE(manager.useVoiceChat);
    // The test passes no redirect, cross promotion or game configuration of its own, so these last
    // checks rest on what Seed and the defaults supply. A change to Seed can break them.
    EXPECT_EQ(json::parse(manager.gameRedirectConfig()).size(), 4u);
    EXPECT_EQ(json::parse(manager.crossPromotionDataJSON())["showad"], false);
    EXPECT_EQ(Game::config().configVersion, 1);
}

TEST(BackendLogin, MissingOrBrokenTitleDataLeavesTheDefaultsOrFallsBack) {
    // Two kinds of damage are mixed here: empty texts, and good JSON with values of the wrong
    // type. "x" is no priority and gives 0, the number 1 is not taken as a true flag, and "yes"
    // does not switch voice chat on.
    BackendCore core(Seed({{"roomgameversion", ""},
                           {"adconfig", R"({"bannerpriority": "x", "showbanner": 1})"},
                           {"shareurl", ""},
                           {"voicechat", R"({"flag": "yes"})"},
                           {"gameredirectconfig_skin3", ""},
                           {"gameconfig", ""}}));
    BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    testing::LogIn(device);

    const auto& globals = Game::globals();
    // With an empty version text the value is -1, so it cannot be mistaken for a real version such
    // as the 12 of the test above.
    EXPECT_EQ(globals.remoteGameVersion, -1);
    EXPECT_EQ(globals.bannerAdPriority, 0);
    EXPECT_FALSE(globals.showBanner);
    EXPECT_FALSE(globals.showInterstial);
    EXPECT_EQ(device.manager().shareUrlAvailablePlatformsMessage(), "");
    EXPECT_FALSE(device.manager().useVoiceChat);
    EXPECT_EQ(device.manager().gameRedirectConfig(), "");
    EXPECT_TRUE(PlayerPreference::gameConfig().empty());
    // Broken title data must not stop the login halfway: no request may be left open after it.
    EXPECT_EQ(device.manager().pendingRequests(), 0u);
}

// The network is checked before anything is sent, so there is no login event at all, not even a
// failed one. The alert is the whole answer the player gets.
TEST(BackendLoginFailure, NoNetworkAsksToCheckTheConnectionAndSendsNothing) {
    BackendCore core;
    BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    Heard heard(device.app);
    device.SetOnline(false);

    device.manager().Login(LoginType::Guest);
    device.Settle();

    EXPECT_TRUE(device.requests->requests.empty());
    EXPECT_TRUE(heard.logins.empty());
    ASSERT_EQ(heard.alerts.size(), 1u);
    EXPECT_EQ(heard.alerts[0].title, LKeys::NONET);
    EXPECT_EQ(heard.alerts[0].body, LKeys::CHECKCONNECTION);
    EXPECT_EQ(heard.alerts[0].followUp, AlertFollowUp::QuitApp);
    // The test plays the alert window here: it hands the alert's own followUp back to the manager,
    // and that leads to the quit request.
    device.manager().OnAlertDismissed(heard.alerts[0].followUp);
    EXPECT_TRUE(device.app.quitRequested());
}

TEST(BackendLoginFailure, AnUnreachableServiceIsReportedByWhetherThePlayerLoggedInBefore) {
    struct Case {
        const char* name;
        bool loggedInBefore;
        std::vector<bool> setups;
        std::size_t alerts;
    };
    // A first-time player gets one alert and no setup event. A player who logged in before gets no
    // alert but a setup event with false, so listeners learn that the setup failed.
    const Case cases[] = {{"first time", false, {}, 1}, {"returning", true, {false}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No transport given and no daemon running: the game looks for ports.json and finds none.
        testing::BackendDeviceOptions options;
        options.connectTransport = false;
        BackendDevice device(nullptr, options);
        engine::ScopedCurrentApp current(device.app);
        PlayerPreference::SetIsLoggedIn(c.loggedInBefore);
        Heard heard(device.app);

        device.manager().Login(LoginType::Guest);
        device.Settle();

        ASSERT_EQ(heard.logins.size(), 1u);
        EXPECT_FALSE(heard.logins[0].success);
        // A failed login reports the type None, although Guest was asked for.
        EXPECT_EQ(heard.logins[0].type, LoginType::None);
        ASSERT_TRUE(heard.logins[0].error);
        // This code marks the unreachable service. The test of a refused login checks that its own
        // code differs from it, so the two failures can be told apart.
        EXPECT_EQ(heard.logins[0].error->code, 1123);
        EXPECT_FALSE(device.manager().loggedInToCurrentSession());
        EXPECT_EQ(heard.setups, c.setups);
        ASSERT_EQ(heard.alerts.size(), c.alerts);
        // The returning player has no alert to look at. For the other row the assertion above
        // makes sure that alerts[0] exists.
        if (c.alerts == 0) continue;
        EXPECT_EQ(heard.alerts[0].title, LKeys::NETWORKERROR);
        EXPECT_EQ(heard.alerts[0].body, LKeys::CONNECTFAILED);
        EXPECT_TRUE(heard.alerts[0].hideLoadingScreen);
        // Dismissed while online: back to the login screen with the guest window, no quitting.
        std::vector<bool> shown;
        // Subscribed before the dismissal, because the event is raised inside OnAlertDismissed:
        // the check follows without a Settle between them.
        auto sub =
            BackendManager::onShowLoginScreenEvent().Subscribe([&](bool guest) { shown.push_back(guest); });
        device.manager().OnAlertDismissed(heard.alerts[0].followUp);
        EXPECT_EQ(shown, std::vector<bool>{true});
        EXPECT_FALSE(device.app.quitRequested());
    }
}

// Here the service does answer, but with a refusal. The failure is reported through the login
// event alone, without an alert or a setup event, and nothing is stored as if the player were
// logged in.
TEST(BackendLoginFailure, ARefusedLoginOfAFirstTimePlayerLeavesItToTheMenu) {
    BackendCore core(Seed(), "another-title");  // the service hosts a title this skin does not use
    BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    Heard heard(device.app);

    device.manager().Login(LoginType::Guest);
    device.Settle();

    ASSERT_EQ(heard.logins.size(), 1u);
    EXPECT_FALSE(heard.logins[0].success);
    ASSERT_TRUE(heard.logins[0].error);
    EXPECT_NE(heard.logins[0].error->code, 1123);
    EXPECT_TRUE(heard.alerts.empty());
    EXPECT_TRUE(heard.setups.empty());
    EXPECT_FALSE(PlayerPreference::isLoggedIn());
    EXPECT_EQ(PlayerProfile::backendID(), "");
}

TEST(GameConfigFromTitle, AStoredConfigurationGivesWayOnlyToAHigherVersion) {
    struct Case {
        const char* stored;
        const char* remote;
        int cachedVersion;
        const char* storedAfter;
    };
    // _dataSample shows which text won where the versions cannot. In the second row both are
    // version 2, and the 9 that remains proves that an equal version does not replace the stored
    // text; in the third, 4 beats 1 and the remote text with sample 1 is stored.
    const Case cases[] = {
        {R"({"_configVersion": 3, "_dataSample": 9})", R"({"_configVersion": 2, "_dataSample": 1})", 3,
         R"({"_configVersion": 3, "_dataSample": 9})"},
        {R"({"_configVersion": 2, "_dataSample": 9})", R"({"_configVersion": 2, "_dataSample": 1})", 2,
         R"({"_configVersion": 2, "_dataSample": 9})"},
        {R"({"_configVersion": 1, "_dataSample": 9})", R"({"_configVersion": 4, "_dataSample": 1})", 4,
         R"({"_configVersion": 4, "_dataSample": 1})"},
        {"", R"({"_configVersion": 2, "_dataSample": 5})", 2, R"({"_configVersion": 2, "_dataSample": 5})"},
        // A damaged remote text is never stored, and the cache stays as it was (the default 1).
        {"", "{not json", 1, ""},
        {R"({"_configVersion": 1, "_dataSample": 9})", R"({"_configVersion": "x"})", 1,
         R"({"_configVersion": 1, "_dataSample": 9})"},
        // A damaged stored text gives way to any configuration that reads well.
        {R"({"_configVersion": 7)", R"({"_configVersion": 2, "_dataSample": 5})", 2,
         R"({"_configVersion": 2, "_dataSample": 5})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " <- " + c.remote);
        // No service is needed: ProcessGameConfig is called directly with the remote text, so each
        // row tests the choice of configuration without a login.
        BackendDevice device(nullptr);
        engine::ScopedCurrentApp current(device.app);
        PlayerPreference::SetGameConfig(c.stored);
        // With nothing stored the cache is put at version 1 by hand. Otherwise the "{not json"
        // row, which expects 1, would depend on what the row before it left, and that row ends at
        // version 2.
        if (std::string(c.stored).empty()) Game::CacheGameConfig(GameConfig{1, 1});

        device.manager().ProcessGameConfig(c.remote);

        EXPECT_EQ(Game::config().configVersion, c.cachedVersion);
        // Compared as text: a winning remote configuration is stored exactly as it came, not
        // written anew from the parsed values.
        EXPECT_EQ(PlayerPreference::gameConfig(), c.storedAfter);
    }
}

TEST(TitleNews, TheNewestItemOrFailureWithEmptyTexts) {
    struct Case {
        const char* name;
        std::vector<backend::TitleSeed::News> news;
        bool success;
        std::string title;
    };
    // The first item of the seed is the one handed out: "Newest" stands before "Older". Without
    // news the callback still runs, with false and empty texts.
    const Case cases[] = {{"two items", {{"Newest", "B1"}, {"Older", "B2"}}, true, "Newest"},
                          {"none", {}, false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto seed = Seed();
        seed.news = c.news;
        // The news are put into the seed first, because the core is built from it.
        BackendCore core(seed);
        BackendDevice device(&core);
        engine::ScopedCurrentApp current(device.app);
        testing::LogIn(device);
        std::vector<std::tuple<bool, std::string, std::string>> answers;
        device.manager().FetchTitleNews([&](bool ok, const std::string& title, const std::string& body) {
            answers.emplace_back(ok, title, body);
        });
        device.Settle();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(std::get<0>(answers[0]), c.success);
        EXPECT_EQ(std::get<1>(answers[0]), c.title);
        // The body has to be filled on success and empty on failure.
        EXPECT_EQ(std::get<2>(answers[0]).empty(), !c.success);
    }
}

TEST(TitleNews, WhileLoggedOutTheCallIsDroppedWithoutAnAnswer) {
    BackendCore core;
    BackendDevice device(&core);
    engine::ScopedCurrentApp current(device.app);
    int answers = 0;
    ASSERT_FALSE(device.manager().loggedInToCurrentSession());
    device.manager().FetchTitleNews([&](bool, const std::string&, const std::string&) { ++answers; });
    device.Settle();
    EXPECT_EQ(answers, 0);
    // The same call is made again after a login to show that the first one was dropped and not
    // kept for later: the count ends at 1, where a queued call would make it 2.
    testing::LogIn(device);
    device.manager().FetchTitleNews([&](bool, const std::string&, const std::string&) { ++answers; });
    device.Settle();
    EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace varn
