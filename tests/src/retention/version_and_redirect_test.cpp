// The operators' two switches: the published version that an older build must update to before
// it plays online, and the redirect that sends a suspended skin's players to another app.
#include <gtest/gtest.h>

#include <string>

#include "src/net/services/RoomServiceManager.h"
#include "src/player/GameData.h"
#include "src/player/Notices.h"
#include "src/retention/GameRedirectSystem.h"
#include "src/util/StorePage.h"
#include "tests/src/ui/menus/MenuTestDevice.h"

namespace varn::testing {
namespace {

// The version and redirect tests start a new backend and device for each case, go through the
// first launch to the main menu, and then check the dialog text, the last opened URL or the scene
// that came up. The published version is set in the game's globals or seeded as title data, while
// the redirect configuration is seeded before the device starts. The last test calls StorePage
// directly, without a device. The dialogs' expected store addresses are this prefix followed by a
// package id.
constexpr const char* kStore = "https://store.example.org/store/apps/details?id=";

TEST(VersionCheck, AnOlderBuildIsAskedToUpdateAndKeptFromOnlinePlay) {
    struct Case {
        const char* what;
        int publishedOverBuild;  // published version - this build's; none: -1 published
        bool none;
        bool refused;
    };
    const Case cases[] = {
        {"build 11 under published 12", 1, false, true},
        {"build 12 under published 12", 0, false, false},
        {"a build newer than the published one", -1, false, false},
        {"no published version (-1)", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackendCore core;
        MenuTestDevice d(&core);
        d.FirstLaunchToMainMenu("Vera");
        // The first launch ends about a second after the menu, so this goes past the check at two
        // seconds, which could otherwise raise a dialog of its own once the published number
        // changes below.
        d.Run(2.5);  // past the check after the set-up (nothing published yet beyond the build)
        ASSERT_FALSE(d.dialogShown()) << d.dialogBody();
        // The published number is counted from the build's own, so the cases hold for whatever
        // version is built: at gameVersion 12 the offsets 1, 0 and -1 publish 13, 12 and 11, and
        // just 13 is refused.
        const int build = d.With([] { return GameSkinData::gameSkin().currentGameData().gameVersion; });
        d.With([&] { Game::globals().remoteGameVersion = c.none ? -1 : build + c.publishedOverBuild; });
        EXPECT_EQ(d.With([&] { return d.menu()->CheckForNewVersion(); }), c.refused);
        if (c.refused) {
            EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::UPDATEGAME));
            // A dialog asked for while another shows is dropped, so a refusal is answered before
            // the next check has to raise its own.
            d.AnswerDialog(false);
        }
        EXPECT_EQ(d.With([] { return RoomServiceManager::instance()->CheckForNewVersion(); }), c.refused)
            << "the room service manager's check follows the same rule";
        if (c.refused) d.AnswerDialog(false);
        ASSERT_FALSE(d.dialogShown());
        d.Tap("Canvas/MainMenuScreen/Carousel/PlayOnline");
        if (c.refused) {
            EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::UPDATEGAME)) << "online play waits for the update";
            d.AnswerDialog(true);
            EXPECT_EQ(d.app->device().lastOpenedURL(), kStore + d.app->options().packageIdentifier);
            d.Run(0.5);
            EXPECT_EQ(d.Find("VarnGame"), nullptr);
        } else {
            EXPECT_TRUE(d.RunUntil([&] { return d.Find("VarnGame") != nullptr; }, 3)) << d.dialogBody();
        }
    }
}

TEST(VersionCheck, ThePublishedVersionOfTheTitleDataAsksTwoSecondsAfterTheLogin) {
    // The test needs a build whose gameVersion is below 2: at 2 or above there is nothing to
    // update to and no dialog comes.
    BackendCore core(Seed({{"roomgameversion", R"({"roomVerAndroid": 2})"}}));
    MenuTestDevice d(&core);
    d.FirstLaunchToMainMenu("Vic");  // a second after the main menu
    EXPECT_EQ(d.With([] { return Game::globals().remoteGameVersion; }), 2);
    // No check is called here, the dialog has to come by itself. About one second has passed, so
    // 1.5 more reach the two-second mark with half a second to spare.
    EXPECT_TRUE(d.RunUntil([&] { return d.dialogShown(); }, 1.5));
    EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::UPDATEGAME));
}

TEST(GameRedirect, OnlyASuspendedSkinWithATargetSendsItsPlayersAway) {
    struct Case {
        const char* what;
        const char* android;  // the first skin's "android" object
        bool dialog;
        bool forced;
    };
    const Case cases[] = {
        {"not suspended", R"({"suspended": false, "forceupdate": true, "targetapp": "org.example.next"})",
         false, false},
        {"suspended without a target", R"({"suspended": true, "forceupdate": false, "targetapp": ""})", false,
         false},
        {"a target that is not a package id", R"({"suspended": true, "targetapp": "x/../y?z=1"})", false,
         false},
        {"flags of the wrong type", R"({"suspended": "true", "targetapp": "org.example.next"})", false,
         false},
        {"suspended with a later",
         R"({"suspended": true, "forceupdate": false, "targetapp": "org.example.next"})", true, false},
        {"suspended and forced",
         R"({"suspended": true, "forceupdate": true, "targetapp": "org.example.next"})", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string element = std::string(R"({"android": )") + c.android + "}";
        // The array holds the same element twice, so the outcome does not depend on which of the
        // two entries is read.
        BackendCore core(Seed({{"gameredirectconfig_skin3", "[" + element + ", " + element + "]"}}));
        MenuTestDevice d(&core);
        d.FirstLaunchToMainMenu("Rae");
        EXPECT_EQ(d.With([] { return GameRedirectSystem::showingRedirectDilaog(); }), c.dialog);
        if (!c.dialog) {
            EXPECT_FALSE(d.dialogShown()) << d.dialogBody();
            continue;
        }
        ASSERT_EQ(d.dialogBody(), d.Loc(LKeys::DOWNLOADMESSAGE));
        if (!c.forced) {
            d.AnswerDialog(false);  // Later
            EXPECT_FALSE(d.dialogShown());
            EXPECT_FALSE(d.With([] { return GameRedirectSystem::showingRedirectDilaog(); }));
            EXPECT_EQ(d.app->device().lastOpenedURL(), "");
            continue;
        }
        d.AnswerDialog(true);  // Download: the store opens and the notice stays
        // The address carries the configured target, not the device's own package id as the update
        // dialog's does.
        EXPECT_EQ(d.app->device().lastOpenedURL(), std::string(kStore) + "org.example.next");
        EXPECT_TRUE(d.dialogShown());
        d.Back();
        // A second is longer than the closing fade, so a notice that had begun to close would be
        // gone.
        d.Run(1.0);
        EXPECT_TRUE(d.dialogShown()) << "the back key does not close it";
    }
}

// The texts fail at different depths: no JSON, an object where an array belongs, an empty array,
// an element that is no object, one without "android", and one whose "android" is an array.
TEST(GameRedirect, AMalformedConfigurationIsIgnored) {
    for (const char* text : {"not json", "{}", "[]", "[1]", R"([{"ios": {}}])", R"([{"android": []}])"}) {
        SCOPED_TRACE(text);
        BackendCore core(Seed({{"gameredirectconfig_skin3", text}}));
        MenuTestDevice d(&core);
        d.FirstLaunchToMainMenu("Mal");
        EXPECT_FALSE(d.dialogShown()) << d.dialogBody();
    }
}

// The id goes into the query as it is, so it has to be made of ASCII letters, digits and
// underscores in at least two dot-separated parts, none starting with a digit. "a..b" fails on its
// empty middle part and "1a.b" on its leading digit.
TEST(StorePageAddress, OnlyAPackageIdBecomesTheIdOfTheStoresAddress) {
    struct Case {
        const char* id;
        bool ok;
    };
    const Case cases[] = {{"org.varn.game", true}, {"a.b", true},        {"a_1.B2", true},
                          {"single", false},       {"", false},          {".a.b", false},
                          {"a..b", false},         {"a.b.", false},      {"1a.b", false},
                          {"a.b&id=evil", false},  {"a.b c", false},     {"a/b.c", false},
                          {"a.b#frag", false},     {"a.\xc3\xa9", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto address = StorePage::DetailsAddress("https://store.example.org/details", c.id);
        ASSERT_EQ(address.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(address.value(), std::string("https://store.example.org/details?id=") + c.id);
        }
    }
    // An address that already has a query gets the id after & instead of ?.
    EXPECT_EQ(StorePage::DetailsAddress("https://s.example.org/d?hl=en", "a.b").value(),
              "https://s.example.org/d?hl=en&id=a.b");
    EXPECT_FALSE(StorePage::DetailsAddress("", "a.b").ok());
}

}  // namespace
}  // namespace varn::testing
