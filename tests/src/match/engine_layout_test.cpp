// The match scene's layout on the 540 x 960 portrait screen: every drawn element lies on the
// screen, the seats' tiles do not cover each other and sit centred for any seat count, the
// setup slider's handle stands at its value, and the scene names every widget the match
// engine and its tiles and cards look for (loading it resolves them all).
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/Rect.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "tests/src/match/engine_match_support.h"

namespace varn::testing {
namespace {

// Measures the rectangles that the match scene's nodes resolve to on a simulated device. One test
// walks the trees under both canvases and holds the drawn nodes to the screen's bounds; the others
// start a match with no network, or move the setup slider, and then read where the named widgets
// stand. Each test builds its own MatchDevice, so no layout carries over from one to the next.
// Limits mostly allow half a unit either way, which absorbs float rounding.
void ForEachNode(engine::Node& node, const std::function<void(engine::Node&)>& visit) {
    visit(node);
    for (const auto& child : node.children()) ForEachNode(*child, visit);
}

// Strict comparisons, so rectangles that only share an edge do not count as overlapping: with x 0
// and width 100 beside x 100, the test 100 < 100 fails.
bool Overlap(const engine::Rect& a, const engine::Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(EngineLayout, EveryDrawnElementIsOnThePortraitScreen) {
    MatchDevice d(PlayModes::Offline);
    int checked = 0;
    for (const char* top : {"Canvas", "HudCanvas"}) {
        ForEachNode(d.Node(top), [&](engine::Node& node) {
            // A node without picture or text is skipped, but its children are still visited,
            // because the return leaves only the visitor and not the walk.
            if (!node.GetComponent<engine::Image>() && !node.GetComponent<engine::Label>()) return;
            if (node.Path().find("Template") != std::string::npos) return;  // placed when copied
            // The chat and achievement banners wait above the top edge until they slide in;
            // shown, they sit at the top (ChatBannersTest, MenuAchievements).
            if (node.Path().find("/ChatBanners/") != std::string::npos) return;
            if (node.Path().find("/AchievementBanner/") != std::string::npos) return;
            const engine::Rect r = node.ScreenRect();
            EXPECT_GE(r.x, -0.5f) << node.Path();
            EXPECT_GE(r.y, -0.5f) << node.Path();
            EXPECT_LE(r.x + r.width, 540.5f) << node.Path();
            EXPECT_LE(r.y + r.height, 960.5f) << node.Path();
            // A collapsed element could pass the four bounds above, so its width is checked as
            // well.
            EXPECT_GT(r.width, 0.0f) << node.Path();
            ++checked;
        });
    }
    // Guards against an empty pass: if the filters skipped nearly everything, the bounds would
    // hold without having tested much.
    EXPECT_GT(checked, 100);
}

TEST(EngineLayout, SeatTilesSitApartAroundTheTableAndDealtCardsStayInTheirArea) {
    MatchDevice d(PlayModes::Offline);
    // The local seat's tile and the five participant tiles make the six seats of a full table,
    // read here before a match starts; b starts after a, so the 15 pairs are compared once each.
    std::vector<engine::Rect> tiles{d.Node("Canvas/GameScreen/Table/Host").ScreenRect()};
    for (int i = 0; i < 5; ++i)
        tiles.push_back(d.Node("Canvas/GameScreen/Table/Participant" + std::to_string(i)).ScreenRect());
    for (std::size_t a = 0; a < tiles.size(); ++a)
        for (std::size_t b = a + 1; b < tiles.size(); ++b)
            EXPECT_FALSE(Overlap(tiles[a], tiles[b])) << a << " " << b;

    d.StartWithoutNetwork(6, 1);
    d.RunFor(1);  // the dealt cards have risen into their places
    const engine::Rect hand = d.Node("Canvas/GameScreen/AnswersScrollView/Viewport").ScreenRect();
    for (AnswersHandler* card : d.gm().HandCards()) {
        const engine::Rect r = card->node().ScreenRect();
        EXPECT_GE(r.x, hand.x - 0.5f);
        EXPECT_GE(r.y, hand.y - 0.5f);
        EXPECT_LE(r.x + r.width, hand.x + hand.width + 0.5f);
        EXPECT_LE(r.y + r.height, hand.y + hand.height + 0.5f);
    }
}

TEST(EngineLayout, TheOpponentsTilesAreCentredOnTheTableForEverySeatCount) {
    for (int seats = 3; seats <= 6; ++seats) {
        SCOPED_TRACE("seats " + std::to_string(seats));
        MatchDevice d(PlayModes::Offline);
        d.StartWithoutNetwork(seats, 0);
        std::vector<engine::Rect> shown;
        float sum = 0;
        for (int i = 0; i < 5; ++i) {
            engine::Node& tile = d.Node("Canvas/GameScreen/Table/Participant" + std::to_string(i));
            if (!tile.activeInHierarchy()) continue;
            shown.push_back(tile.ScreenRect());
            // Sums the tiles' centres; their mean must be 270, half the screen's 540. Two tiles
            // centred at 170 and 370 pass, and moving both by 10 gives 280 and fails.
            sum += shown.back().x + shown.back().width / 2;
        }
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(seats - 1));
        EXPECT_NEAR(sum / static_cast<float>(shown.size()), 270.0f, 0.5f);
        const engine::Rect host = d.Node("Canvas/GameScreen/Table/Host").ScreenRect();
        for (std::size_t a = 0; a < shown.size(); ++a) {
            EXPECT_GE(shown[a].x, 0.0f);
            EXPECT_LE(shown[a].x + shown[a].width, 540.0f);
            EXPECT_FALSE(Overlap(shown[a], host)) << a;
            for (std::size_t b = a + 1; b < shown.size(); ++b)
                EXPECT_FALSE(Overlap(shown[a], shown[b])) << a << " " << b;
        }
    }
}

TEST(EngineLayout, AnEmptyTipLeavesNoPlateOnTheTable) {
    MatchDevice d(PlayModes::Offline);
    d.StartWithoutNetwork(3, 0);
    const auto plate = [&] {
        const auto* image = d.Node("Canvas/GameScreen/Tip").GetComponent<engine::Image>();
        // Throws because an ASSERT cannot be used in a lambda that returns a value.
        if (!image) throw std::runtime_error("the tip has no plate");
        return image->color().a;
    };
    ASSERT_FALSE(d.Tip().empty());
    const float shown = plate();
    EXPECT_GT(shown, 0.0f);
    d.Call([](VarnGameManager& m) { m.OnOpenQuestion(); });  // the Czar reads the card: no tip
    EXPECT_EQ(d.Tip(), "");
    EXPECT_EQ(plate(), 0.0f);
    d.Call([](VarnGameManager& m) { m.OnPickedAQuestion(); });
    EXPECT_FALSE(d.Tip().empty());
    // Compared exactly: the plate must come back at the opacity it had, not merely become visible.
    EXPECT_EQ(plate(), shown);
}

TEST(EngineLayout, TheSeatSlidersHandleAndFillStandAtTheChosenCount) {
    MatchDevice d(PlayModes::Offline);
    ASSERT_TRUE(d.Shown("Canvas/SetupScreen"));
    auto& slider = *d.Node("Canvas/SetupScreen/NoOfPlayersSlider").GetComponent<engine::Slider>();
    const engine::Rect track = slider.node().ScreenRect();
    for (int count = 3; count <= 6; ++count) {
        d.Call([&](VarnGameManager&) { slider.SetValue(static_cast<float>(count)); });
        d.Step();
        // Share of the track to the left of the value: on a range from 3 to 6, a count of 4 gives
        // 1/3 and 6 gives 1, the right-hand end.
        const float t =
            (static_cast<float>(count) - slider.minValue()) / (slider.maxValue() - slider.minValue());
        const engine::Rect handle = d.Node("Canvas/SetupScreen/NoOfPlayersSlider/Handle").ScreenRect();
        const engine::Rect fill = d.Node("Canvas/SetupScreen/NoOfPlayersSlider/Fill").ScreenRect();
        EXPECT_NEAR(handle.x + handle.width / 2, track.x + t * track.width, 0.5f) << count;
        EXPECT_NEAR(fill.width, t * track.width, 0.5f) << count;
        EXPECT_EQ(d.Text("Canvas/SetupScreen/NoOfPlayersTL"), std::to_string(count));
    }
}

}  // namespace
}  // namespace varn::testing
