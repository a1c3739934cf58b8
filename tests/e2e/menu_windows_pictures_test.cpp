// Pictures of the main menu's windows drawn by the offscreen renderer, in English and in German
// (the longest texts): each picture shows something, and the window's named widgets lie inside
// the screen. The pictures are kept under the build tree (test-artifacts/screens/menu-*.png).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/Renderer.h"
#include "engine/ui/Image.h"
#include "src/backend/BackendManager.h"
#include "tests/apps/support/ScreenShotCheck.h"
#include "tests/src/ui/menus/MenuTestDevice.h"

namespace varn::testing {
namespace {

namespace fs = std::filesystem;

// One row of the table the test walks for each language. `button` is a full path, while `widgets`
// are relative to the panel and are joined to Canvas/<node>/Panel/ in the loop. `name` becomes
// part of the picture's file name, so two rows with the same name would overwrite each other's
// picture.
struct Window {
    const char* name;
    const char* button;  // tapped on the main menu to open it
    UIWindows window;
    const char* node;                  // the window's node under Canvas
    std::vector<std::string> widgets;  // below Canvas/<node>/Panel/
};

// The ASSERT leaves only this helper, so a missing widget fails the test while the caller goes on
// to check the remaining ones. The bounds are those of the 540x960 screen, not those of the panel
// the widget sits in.
void ExpectInside(MenuTestDevice& d, const std::string& path) {
    engine::Node* node = d.Find(path);
    ASSERT_NE(node, nullptr) << path;
    EXPECT_TRUE(node->activeInHierarchy()) << path;
    const engine::Rect r = node->ScreenRect();
    // Half a unit of slack absorbs fractional layout positions: a left edge at -0.4 passes, one at
    // -0.6 fails. A width of zero fails too, so a collapsed widget doesn't count as inside.
    EXPECT_TRUE(r.x >= -0.5f && r.y >= -0.5f && r.xMax() <= 540.5f && r.yMax() <= 960.5f && r.width > 0)
        << path << " at " << r.x << "," << r.y << " size " << r.width << "x" << r.height;
}

// One device goes through both languages in a single session, so each window has to be closed
// again before the next button is tapped. The steps that open and close windows use ASSERT,
// because every later tap depends on them.
TEST(MenuWindowPictures, EachWindowInEnglishAndGerman) {
    engine::render::RendererOptions options;
    options.offscreen = true;
    options.resizable = false;
    auto created = engine::render::Renderer::Create(options);
    ASSERT_TRUE(created.ok()) << created.error().message;
    auto renderer = std::move(created).value();

    // The news has to be in the seed before the core is constructed from it.
    auto seed = Seed();
    seed.news = {{"Season two",
                  "Forty new question cards and a deck of answers about the office are in. "
                  "Play a round with friends to see them first."}};
    BackendCore core(seed);
    // Seven names serve fourteen rivals, so the number after the name keeps them apart: i = 0 is
    // "Ada 1" and i = 7 is "Ada 8". High scores fall from 4200 to 1990 and weekly ones from 900 to
    // 315, which leaves room for the player's own scores in the middle of both lists.
    for (int i = 0; i < 14; ++i) {
        const std::string ticket = core.Ticket("rival-" + std::to_string(i), true);
        const char* names[] = {"Ada", "Bruno", "Chiara", "Dmitri", "Elif", "Farah", "Gustav"};
        core.Call("profile/display-name",
                  {{"displayName", std::string(names[i % 7]) + " " + std::to_string(i + 1)}}, ticket);
        core.Call("profile/avatar-url", {{"avatarUrl", std::to_string(i % 12)}}, ticket);
        core.Call("statistics/update",
                  {{"statistics", json::array({{{"name", "HighScoreLeaderboard"}, {"value", 4200 - 170 * i}},
                                               {{"name", "WeeklyLeaderboard"}, {"value", 900 - 45 * i}}})}},
                  ticket);
    }
    // The device gets a pointer to the core, so the core is declared first and is destroyed after
    // it.
    MenuTestDevice d(&core);
    d.FirstLaunchToMainMenu("Wilhelmina");
    d.With([] {
        BackendManager* backend = BackendManager::instance();
        // With 2500 the player has ten rivals above and ties with the eleventh (4200 - 170 * 10).
        // With 610 in the weekly list the player comes between the seventh rival (630) and the
        // eighth (585).
        backend->SubmitStatistic("HighScoreLeaderboard", 2500);
        backend->SubmitStatistic("WeeklyLeaderboard", 610);
        backend->achievements.IncrementAchievement(AchievementID::play1game, 1);
        backend->achievements.IncrementAchievement(AchievementID::play25games, 9);
        backend->achievements.IncrementAchievement(AchievementID::win5games, 2);
    });
    // Waiting here keeps the banner out of the first pictures.
    d.Run(5.0);  // the banner of the completed achievement comes and goes

    // The paths are looked up as written, so they must follow the layout's spelling exactly. Only
    // widgets visible right after opening belong in a row, since ExpectInside also requires them
    // to be active.
    const Window windows[] = {
        {"leaderboard",
         "Canvas/MainMenuScreen/MenuBar/LeaderboardButton",
         UIWindows::LeaderboardWindow,
         "LeaderboardWindow",
         {"Title", "GlobalTab", "WeeklyTab", "GlobalList", "CloseButton"}},
        {"achievements",
         "Canvas/MainMenuScreen/MenuBar/AchievementsButton",
         UIWindows::AchievementsWindow,
         "AchievementsWindow",
         {"Title", "List", "CloseButton"}},
        {"news",
         "Canvas/MainMenuScreen/SideColumn/NewsButton",
         UIWindows::TitleNewsWindow,
         "TitleNewsWindow",
         {"Title", "NewsTitle", "NewsBody", "CloseButton"}},
        {"feedback",
         "Canvas/MainMenuScreen/SideColumn/FeedbackButton",
         UIWindows::FeebackWindow,
         "FeebackWindow",
         {"Title", "SubjectInput", "SubjectInputLabel", "DescriptionInput", "SendButton", "CloseButton"}},
        {"rules",
         "Canvas/MainMenuScreen/SideColumn/RulesButton",
         UIWindows::GameRulesWindow,
         "GameRulesWindow",
         {"Title", "Body", "CloseButton"}},
        {"how-to-play",
         "Canvas/MainMenuScreen/SideColumn/HowToPlayButton",
         UIWindows::HowToPlayWindow,
         "HowToPlayWindow",
         {"Title", "CloseButton"}},
    };
    const fs::path folder = fs::path(VARN_E2E_SCREENS);
    fs::create_directories(folder);
    // The checks read the saved file back, so they cover the written PNG and not just the draw
    // call. An ASSERT in here leaves only the lambda: a failed save fails the test, but the loop
    // carries on.
    auto picture = [&](const std::string& name) {
        engine::ScopedCurrentApp current(*d.app);
        renderer->Draw(*d.app);
        const fs::path file = folder / ("menu-" + name + ".png");
        auto saved = renderer->SavePNG(file);
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        const Shot shot = ReadShot(file);
        EXPECT_EQ(shot.width, 540);
        EXPECT_EQ(shot.height, 960);
        ExpectNotBlank(shot);
    };
    for (const char* lang : {"en", "de"}) {
        SCOPED_TRACE(lang);
        d.With([&] { d.menu()->ChangeLanguage(lang); });
        d.Run(0.5);
        picture(std::string("main-") + lang);
        // Each label is checked as well as its button, since a longer translation can push the
        // text past the edge while the button stays put. Friends, Share, DailyRewards, FreeCoins
        // and Spin are checked only here; their windows are not opened.
        for (const char* entry :
             {"MenuBar/LeaderboardButton", "MenuBar/AchievementsButton", "MenuBar/FriendsButton",
              "SideColumn/NewsButton", "SideColumn/ShareButton", "SideColumn/DailyRewardsButton",
              "SideColumn/FreeCoinsButton", "SideColumn/SpinButton", "SideColumn/FeedbackButton",
              "SideColumn/RulesButton", "SideColumn/HowToPlayButton"}) {
            ExpectInside(d, std::string("Canvas/MainMenuScreen/") + entry);
            ExpectInside(d, std::string("Canvas/MainMenuScreen/") + entry + "/Label");
        }
        for (const Window& w : windows) {
            SCOPED_TRACE(w.name);
            d.Tap(w.button);
            ASSERT_TRUE(d.RunUntil([&] { return d.WindowOpen(w.window); }, 2));
            // Positions are measured only after this extra time, not at the moment the window
            // first counts as open. A dialog showing by then ends the test with its text in the
            // message.
            d.Run(1.5);
            ASSERT_FALSE(d.dialogShown()) << d.dialogBody();
            const std::string panel = std::string("Canvas/") + w.node + "/Panel/";
            for (const auto& widget : w.widgets) ExpectInside(d, panel + widget);
            picture(std::string(w.name) + "-" + lang);
            // WeeklyList and ResetLabel are checked after the tab is tapped, and GlobalList before
            // it, because each must be active when it is measured.
            if (w.window == UIWindows::LeaderboardWindow) {
                d.Tap(panel + "WeeklyTab");
                d.Run(1.0);
                ExpectInside(d, panel + "ResetLabel");
                ExpectInside(d, panel + "WeeklyList");
                picture(std::string("leaderboard-weekly-") + lang);
            }
            d.Tap(panel + "CloseButton");
            ASSERT_TRUE(d.RunUntil([&] { return !d.WindowOpen(w.window); }, 2));
            // The next tap goes to a main menu button, so the closed window gets a little time to
            // clear the screen first.
            d.Run(0.6);
        }
        // The cross-promotion window with a downloaded picture, drawn from the data folder.
        {
            SCOPED_TRACE("promotion");
            const fs::path downloads = d.app->dataDir() / "downloads";
            fs::create_directories(downloads);
            // The second language finds the copy made by the first; without overwrite_existing,
            // copy_file would throw there. The file is in place before SetSprite names it as
            // data:downloads/promo.png, the same path relative to the data folder.
            fs::copy_file(fs::path(VARN_SOURCE_DIR) / "docs/screenshots/round.png", downloads / "promo.png",
                          fs::copy_options::overwrite_existing);
            // The banner is fetched while its window is still closed, so Find has to reach
            // inactive nodes too.
            engine::Node* banner = d.Find("Canvas/KuzoAdsWindow/Panel/Frame/Banner");
            ASSERT_NE(banner, nullptr);
            d.With([&] {
                banner->GetComponent<engine::Image>()->SetSprite("data:downloads/promo.png");
                // This window is opened by a direct call instead of a button, so it has no row in
                // the table. The active check in ExpectInside is what shows that it opened.
                d.menu()->ShowKuzoWindow();
            });
            d.Run(1.5);
            for (const char* widget : {"Title", "Frame/Banner", "Message", "CheckOutButton", "CloseButton"})
                ExpectInside(d, std::string("Canvas/KuzoAdsWindow/Panel/") + widget);
            picture(std::string("promotion-") + lang);
            d.Tap("Canvas/KuzoAdsWindow/Panel/CloseButton");
            ASSERT_TRUE(d.RunUntil([&] { return !d.WindowOpen(UIWindows::KuzoAdsWindow); }, 2));
            d.Run(0.6);
        }
    }
}

}  // namespace
}  // namespace varn::testing
