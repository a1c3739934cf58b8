// Stored preferences: the first-launch setup, the encodings, the offline coin event, the flush
// points and what a second launch keeps.
#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/DeviceServices.h"
#include "engine/platform/SettingsStore.h"
#include "src/player/GameManager.h"
#include "src/player/PlayerPreference.h"
#include "tests/src/support/GameTestDevice.h"

namespace varn {
namespace {

using testing::GameTestDevice;

// The device's preferences as a second launch would read them from its file.
engine::SettingsStore OnDisk(GameTestDevice& device) {
    // A separate store on the same file sees only what was flushed. Values still held in the
    // device's own store do not show up here, which is what lets the flush tests tell the two
    // apart.
    engine::SettingsStore reread(device.app.settings().file());
    EXPECT_TRUE(reread.Load().ok());
    return reread;
}

TEST(PreferenceFirstLaunch, ANewInstallIsSeededAndMarked) {
    GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    // The store holds a key but no marker, so the setup has to treat it as a new install and wipe
    // it.
    device.app.settings().SetString("leftover", "from an earlier version");
    std::vector<std::pair<int, int>> coinEvents;
    // Subscribed before the setup runs, because the seeding itself is the change to be caught:
    // from 0, the value of a missing key, to 1000.
    auto subscription = PlayerPreference::onPlayerOfflineCoinsUpdatedEvent().Subscribe(
        [&](int before, int after) { coinEvents.emplace_back(before, after); });

    PlayerPreference::SetupGamePreferenceOnFirstLaunch();

    auto& store = device.app.settings();
    // The key "1" is the marker. Once it holds 1, a later setup leaves the store alone.
    EXPECT_EQ(store.GetInt("1", 0), 1);
    EXPECT_FALSE(store.HasKey("leftover")) << "a store without the marker is wiped once";
    EXPECT_TRUE(PlayerPreference::isSFXEnabled());
    EXPECT_TRUE(PlayerPreference::isMusicEnabled());
    EXPECT_EQ(PlayerPreference::coins(), 1000);
    // The seeded index is -1, while a missing key reads as 0, so this also shows that the setup
    // wrote the key.
    EXPECT_EQ(PlayerPreference::avatarIndex(), -1);
    EXPECT_EQ(PlayerPreference::playerName(), "Player");
    // Not logged in: the seeded coins are an offline change.
    EXPECT_EQ(coinEvents, (std::vector<std::pair<int, int>>{{0, 1000}}));

    // The setup is flushed: another store on the same file reads it.
    engine::SettingsStore reread(store.file());
    ASSERT_TRUE(reread.Load().ok());
    EXPECT_EQ(reread.GetInt("coins", 0), 1000);

    // A marked store keeps everything.
    PlayerPreference::SetCoins(20);
    PlayerPreference::SetupGamePreferenceOnFirstLaunch();
    // A setup that ran again in full would put the balance back to 1000, so 20 shows that the
    // marker stopped it.
    EXPECT_EQ(PlayerPreference::coins(), 20);
}

TEST(PreferenceEncoding, BooleansAreTrueOnlyForExactlyOne) {
    GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    // The values 2 and -1 are the telling ones: a getter that tested for non-zero would read them
    // as true.
    for (const auto& [stored, reads] :
         {std::pair{1, true}, std::pair{0, false}, std::pair{2, false}, std::pair{-1, false}}) {
        device.app.settings().SetInt("didRate", stored);
        EXPECT_EQ(PlayerPreference::didRate(), reads) << stored;
    }
    PlayerPreference::SetIsLoggedIn(true);
    EXPECT_EQ(device.app.settings().GetInt("isLoggedIn", 0), 1);
}

TEST(PreferenceEncoding, EnumerationsAreStoredByNameAndUnknownNamesReadAsTheDefault) {
    GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    EXPECT_EQ(PlayerPreference::loginType(), LoginType::None);
    PlayerPreference::SetLoginType(LoginType::Guest);
    EXPECT_EQ(device.app.settings().GetString("loginType", ""), "Guest");
    EXPECT_EQ(PlayerPreference::loginType(), LoginType::Guest);
    // Written past the setter, as a stored file might hold it. The name matches no login type the
    // getter accepts, so it falls back to None and not to the Guest stored before.
    device.app.settings().SetString("loginType", "Social");
    EXPECT_EQ(PlayerPreference::loginType(), LoginType::None);

    EXPECT_EQ(PlayerPreference::defaultSelectedLangCode(), "en");
    PlayerPreference::SetDefaultSelectedLangCode("pt");
    EXPECT_EQ(PlayerPreference::defaultSelectedLangCode(), "pt");
    device.app.settings().SetString("defaultSelectedLangCode", "xx");
    EXPECT_EQ(PlayerPreference::defaultSelectedLangCode(), "en");
}

// The first-launch setup is left out on purpose, so these are the getters' own fallbacks. They
// differ from the seeded values: coins read 0 and not 1000, the avatar 0 and not -1, and the sound
// effects off and not on.
TEST(PreferenceDefaults, MissingKeysReadAsTheirDefaults) {
    GameTestDevice device;
    engine::ScopedCurrentApp current(device.app);
    EXPECT_EQ(PlayerPreference::playerName(), "Player");
    EXPECT_EQ(PlayerPreference::backendID(), "");
    EXPECT_EQ(PlayerPreference::avatarIndex(), 0);
    EXPECT_EQ(PlayerPreference::coins(), 0);
    EXPECT_EQ(PlayerPreference::launchCount(), 0);
    EXPECT_FALSE(PlayerPreference::isSFXEnabled());
    EXPECT_FALSE(PlayerPreference::isLoggedIn());
    EXPECT_EQ(PlayerPreference::pushID(), "");
}

TEST(PreferenceCoins, AnOnlineBuildBeforeAnyLoginRaisesTheOfflineCoinEvent) {
    GameTestDevice device;
    device.Boot();  // the backend manager exists, not logged in
    engine::ScopedCurrentApp current(device.app);
    std::vector<std::pair<int, int>> events;
    auto subscription = PlayerPreference::onPlayerOfflineCoinsUpdatedEvent().Subscribe(
        [&](int before, int after) { events.emplace_back(before, after); });
    // Boot has already seeded 1000 coins before the subscription, so the one pair expected is 1000
    // to 1050.
    PlayerPreference::SetCoins(1050);
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{1000, 1050}}));
}

TEST(PreferenceFlush, GoingToTheBackgroundAndQuittingFlushTheStore) {
    GameTestDevice device;
    device.Boot();
    // The file is read again at each call, so every check sees the disk as it is at that moment.
    const auto onDisk = [&] { return OnDisk(device); };
    {
        engine::ScopedCurrentApp current(device.app);
        PlayerPreference::SetPlayerName("Bea");
    }
    // The setter alone leaves the file as it was. This has to be shown first, or the next check
    // would not prove that going to the background did the flush.
    EXPECT_EQ(onDisk().GetString("playerName", ""), "") << "not flushed yet";
    device.app.SetInBackground(true);
    EXPECT_EQ(onDisk().GetString("playerName", ""), "Bea");

    // Back in the foreground before the next value is set, so that quitting is what has to write
    // it.
    device.app.SetInBackground(false);
    device.Step();
    {
        engine::ScopedCurrentApp current(device.app);
        PlayerPreference::SetPushID("push-1");
    }
    device.app.Quit();
    EXPECT_EQ(onDisk().GetString("pushID"), "push-1");
}

TEST(PreferenceFlush, LoggingInAndOutReachTheDiskAtOnceWithWhatCameBefore) {
    GameTestDevice device;
    device.Boot();
    const auto onDisk = [&] { return OnDisk(device); };
    engine::ScopedCurrentApp current(device.app);
    PlayerPreference::SetPlayerName("Dee");
    PlayerPreference::SetLoginType(LoginType::Guest);
    // The name and the login type are set first because this call's flush has to carry them along:
    // the whole store is written, not just the login flag.
    PlayerPreference::SetIsLoggedIn(true);
    // No quit and no background: a process killed now still finds the login next launch.
    EXPECT_EQ(onDisk().GetInt("isLoggedIn", -1), 1);
    EXPECT_EQ(onDisk().GetString("loginType"), "Guest");
    EXPECT_EQ(onDisk().GetString("playerName", ""), "Dee");
    PlayerPreference::SetIsLoggedIn(false);
    // The fallback of -1 is neither of the stored values, so a key missing from the file cannot
    // pass for logged out.
    EXPECT_EQ(onDisk().GetInt("isLoggedIn", -1), 0);
}

TEST(PreferenceLaunches, ASecondLaunchKeepsTheStoreAndCountsTheLaunch) {
    GameTestDevice first;
    // Kept as a copy, because the second device needs the same directory after the first has quit.
    const auto dataDir = first.app.dataDir();
    first.Boot();
    {
        engine::ScopedCurrentApp current(first.app);
        EXPECT_EQ(PlayerPreference::launchCount(), 1);
        PlayerPreference::SetPlayerName("Cy");
    }
    // Quitting flushes the name, which must be in the file before the second device loads it.
    first.app.Quit();

    GameTestDevice second(first.clock, dataDir);
    second.Boot();
    engine::ScopedCurrentApp current(second.app);
    EXPECT_EQ(PlayerPreference::launchCount(), 2);
    EXPECT_EQ(PlayerPreference::playerName(), "Cy");
    // A store wiped and seeded again would also hold 1000 coins. The launch count of 2 and the
    // name are what prove that the store was kept.
    EXPECT_EQ(PlayerPreference::coins(), 1000);
}

TEST(GameManagerInstance, ASecondCopyDestroysItselfAndDoesNotCountALaunch) {
    GameTestDevice device;
    device.Boot();
    engine::ScopedCurrentApp current(device.app);
    GameManager* original = GameManager::instance();
    ASSERT_NE(original, nullptr);
    EXPECT_TRUE(device.app.device().keepScreenAwake());

    // A later scene brings its own copy.
    device.app.scenes().LoadScene("BootScene", engine::LoadMode::Additive);
    // The additive load leaves the first scene and its manager in place, and this step gives the
    // copy its chance to wake and destroy itself.
    device.Step();
    EXPECT_EQ(GameManager::instance(), original);
    // The 1 was counted by the boot. A copy that ran its whole start before going away would make
    // it 2.
    EXPECT_EQ(PlayerPreference::launchCount(), 1);
}

}  // namespace
}  // namespace varn
