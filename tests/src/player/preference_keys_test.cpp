// Every stored preference: its setter writes the key the game and its stored files use, in its
// encoding, and its getter reads that same key back. A swapped or mistyped key name fails here.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/platform/SettingsStore.h"
#include "src/player/PlayerPreference.h"
#include "tests/src/support/GameTestDevice.h"

namespace varn {
namespace {

using P = PlayerPreference;

// One row of the table. The setter, the getter and the raw key are checked through separate
// functions, so a fault in one is not hidden by another. They act on whichever app is current when
// they are called, not when the table is built.
struct KeyCase {
    const char* key;
    std::function<void()> set;                           // sets a value unlike every default
    std::function<bool()> readsBack;                     // the getter returns that value
    std::function<bool(engine::SettingsStore&)> stored;  // the key holds it, encoded
};

// Builds the whole table anew at each call. No row holds on to a device or a store, so the same
// rows serve every device of the test.
std::vector<KeyCase> Cases() {
    using S = engine::SettingsStore;
    // The key and the value are captured by copy, since the returned function outlives this call.
    // The key is a bare pointer, which holds because the rows pass string literals.
    const auto text = [](const char* key, std::string v) {
        return [key, v](S& s) { return s.GetString(key, "") == v; };
    };
    // The fallback -99 is a value no row expects. With 0 in its place, a missing key would pass
    // for the rows that store a switched-off sound.
    const auto number = [](const char* key, int v) {
        return [key, v](S& s) { return s.GetInt(key, -99) == v; };
    };
    // Flags that are off after the setup are set to true, and the two sound flags, seeded as on,
    // are set to false. Each setter therefore has to make a visible change.
    return {
        {"playerName", [] { P::SetPlayerName("Zoë"); }, [] { return P::playerName() == "Zoë"; },
         text("playerName", "Zoë")},
        {"backendAccountID", [] { P::SetBackendID("0123456789ABCDEF"); },
         [] { return P::backendID() == "0123456789ABCDEF"; }, text("backendAccountID", "0123456789ABCDEF")},
        {"gameConfig", [] { P::SetGameConfig("{\"v\":1}"); }, [] { return P::gameConfig() == "{\"v\":1}"; },
         text("gameConfig", "{\"v\":1}")},
        {"shareUrlAvailablePlatformsMessage", [] { P::SetShareUrlAvailablePlatformsMessage("share"); },
         [] { return P::shareUrlAvailablePlatformsMessage() == "share"; },
         text("shareUrlAvailablePlatformsMessage", "share")},
        {"avatarIndex", [] { P::SetAvatarIndex(13); }, [] { return P::avatarIndex() == 13; },
         number("avatarIndex", 13)},
        {"coins", [] { P::SetCoins(4321); }, [] { return P::coins() == 4321; }, number("coins", 4321)},
        {"playerXP", [] { P::SetPlayerXP(777); }, [] { return P::playerXP() == 777; },
         number("playerXP", 777)},
        {"gamesPlayed", [] { P::SetGamesPlayed(42); }, [] { return P::gamesPlayed() == 42; },
         number("gamesPlayed", 42)},
        {"launchCount", [] { P::SetLaunchCount(25); }, [] { return P::launchCount() == 25; },
         number("launchCount", 25)},
        {"enjoyingTheGame", [] { P::SetEnjoyingTheGame(true); }, [] { return P::enjoyingTheGame(); },
         number("enjoyingTheGame", 1)},
        {"askedOnceIfEnjoyingTheGame", [] { P::SetAskedOnceIfEnjoyingTheGame(true); },
         [] { return P::askedOnceIfEnjoyingTheGame(); }, number("askedOnceIfEnjoyingTheGame", 1)},
        {"didRate", [] { P::SetDidRate(true); }, [] { return P::didRate(); }, number("didRate", 1)},
        {"defaultLangSelected", [] { P::SetDefaultLangSelected(true); },
         [] { return P::defaultLangSelected(); }, number("defaultLangSelected", 1)},
        {"defaultSelectedLangCode", [] { P::SetDefaultSelectedLangCode("pt"); },
         [] { return P::defaultSelectedLangCode() == "pt"; }, text("defaultSelectedLangCode", "pt")},
        {"isSFXEnabled", [] { P::SetIsSFXEnabled(false); }, [] { return !P::isSFXEnabled(); },
         number("isSFXEnabled", 0)},
        {"isMusicEnabled", [] { P::SetIsMusicEnabled(false); }, [] { return !P::isMusicEnabled(); },
         number("isMusicEnabled", 0)},
        {"isLoggedIn", [] { P::SetIsLoggedIn(true); }, [] { return P::isLoggedIn(); },
         number("isLoggedIn", 1)},
        {"loginType", [] { P::SetLoginType(LoginType::Guest); },
         [] { return P::loginType() == LoginType::Guest; }, text("loginType", "Guest")},
        {"pushID", [] { P::SetPushID("push-1"); }, [] { return P::pushID() == "push-1"; },
         text("pushID", "push-1")},
    };
}

TEST(PreferenceKeys, EachSetterWritesItsOwnKeyAndItsGetterReadsIt) {
    for (const auto& c : Cases()) {
        // A new device for each row, so a key written by an earlier row cannot satisfy or break a
        // later one.
        testing::GameTestDevice device;
        engine::ScopedCurrentApp current(device.app);
        // The setup switches sound effects and music on. Without it their missing keys would
        // already read as off, and the getter check would pass even if the setter did nothing.
        P::SetupGamePreferenceOnFirstLaunch();
        auto& store = device.app.settings();
        c.set();
        // Looks at the raw key and not through the getter: a setter and a getter sharing one wrong
        // name would agree with each other and still fail here.
        EXPECT_TRUE(c.stored(store)) << c.key << ": the setter wrote another key or encoding";
        EXPECT_TRUE(c.readsBack()) << c.key << ": the getter does not read what the setter wrote";
        // Only this key changed among the others of the table.
        for (const auto& other : Cases()) {
            // One side is made a string so that the text is compared and not the two pointers.
            if (std::string(other.key) != c.key) {
                // Rows that expect the same value are the ones to catch each other. If setting
                // didRate also put 1 under isLoggedIn, the isLoggedIn row would find its value and
                // fail the test.
                EXPECT_FALSE(other.stored(store)) << c.key << " also wrote " << other.key;
            }
        }
    }
}

}  // namespace
}  // namespace varn
