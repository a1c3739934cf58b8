// The recycling list: a few rows stand for many, the right index shows at the right place while
// the list is scrolled by code, wheel or drag, and a drag does not press the row it started on.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "EngineTestSupport.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/RecyclingList.h"

namespace engine::testing {
namespace {

// A 300-unit viewport of rows 50 high, 10 apart, 5 of padding: a row every 60 units.
struct ListScene : ::testing::Test {
    ListScene() {
        device.WriteLayout("L", R"({"nodes": [{"name": "List", "sizeDelta": [400, 300],
            "components": [{"type": "Image"}, {"type": "RecyclingList", "rowTemplate": "Row",
                            "rowHeight": 50, "spacing": 10, "padding": 5}],
            "children": [{"name": "Row", "components": [{"type": "Image"}, {"type": "Label"},
                                                        {"type": "Button"}]}]}]})");
        device.Load("L");
        list = &Comp<RecyclingList>(N("List"));
        list->SetBinder([this](Node& row, std::size_t index) {
            Comp<Label>(row).SetText("row " + std::to_string(index));
            ++binds[index];
            if (!tapTarget.contains(&row))
                subs.push_back(Comp<Button>(row).onClick.Subscribe(
                    [this, r = &row] { clicked.push_back(tapTarget[r]); }));
            tapTarget[&row] = index;
        });
    }
    Node& N(const char* path) { return *device.app.scenes().FindInScenes(path); }
    Node& Row(std::size_t index) {
        Node* row = list->RowAt(index);
        if (!row) throw std::runtime_error("row " + std::to_string(index) + " is not in view");
        return *row;
    }
    Node& Content() {
        Node* box = list->content();
        if (!box) throw std::runtime_error("the list has no content");
        return *box;
    }
    // The texts of the rows in view, top to bottom, checked against where each row sits.
    std::string Shown() {
        std::map<float, std::string> byY;
        for (std::size_t i = list->firstVisible(); i < list->lastVisible(); ++i) {
            Node* row = list->RowAt(i);
            if (!row) return "missing row " + std::to_string(i);
            EXPECT_TRUE(row->activeInHierarchy()) << i;
            EXPECT_FLOAT_EQ(row->rect().anchoredPosition.y, -(5 + 60.0f * static_cast<float>(i))) << i;
            EXPECT_EQ(tapTarget[row], i) << "bound to the index it shows";
            byY[-row->ScreenRect().y] = Comp<Label>(*row).text();
        }
        std::string out;
        for (auto it = byY.rbegin(); it != byY.rend(); ++it) out += (out.empty() ? "" : ",") + it->second;
        return out;
    }
    std::size_t ActiveRows() {
        std::size_t n = 0;
        for (const auto& child : Content().children()) n += child->activeSelf() ? 1 : 0;
        return n;
    }

    TestDevice device;
    RecyclingList* list = nullptr;
    std::map<std::size_t, int> binds;
    std::map<Node*, std::size_t> tapTarget;
    std::vector<std::size_t> clicked;
    std::vector<Subscription> subs;
};

TEST_F(ListScene, TenThousandRowsTakeOnlyThePoolThatFitsAndScrollingRebindsOnlyNewRows) {
    list->SetCount(10000);
    EXPECT_FLOAT_EQ(Content().LocalSize().y, 10 + 10000 * 50 + 9999 * 10);
    EXPECT_EQ(Shown(), "row 0,row 1,row 2,row 3,row 4");
    EXPECT_LE(list->pooledRows(), 6u) << "300 units of 60-unit rows, plus the one cut at the edge";
    EXPECT_FALSE(N("List/Row").activeSelf()) << "the template itself never shows";

    binds.clear();
    list->ScrollToIndex(2);  // offset 125: rows 2..6 in view, 0 and 1 gone
    EXPECT_EQ(list->firstVisible(), 2u);
    EXPECT_EQ(Shown(), "row 2,row 3,row 4,row 5,row 6");
    EXPECT_EQ(binds, (std::map<std::size_t, int>{{5, 1}, {6, 1}}))
        << "rows already in view keep their binding";

    list->ScrollToIndex(9000);
    EXPECT_EQ(Shown(), "row 9000,row 9001,row 9002,row 9003,row 9004");
    list->SetVerticalNormalizedPosition(0);  // the very end
    EXPECT_EQ(list->lastVisible(), 10000u);
    EXPECT_NEAR(Row(9999).ScreenRect().yMax(), N("List").ScreenRect().yMax() - 5, 0.1) << "padding below";
    EXPECT_LE(list->pooledRows(), 6u);
    EXPECT_EQ(ActiveRows(), list->lastVisible() - list->firstVisible());
}

TEST_F(ListScene, CountChangesKeepTheOffsetWhereTheyCanAndHideRowsThatAreGone) {
    struct Case {
        std::size_t count;
        const char* shown;
        std::size_t active;
    };
    list->SetCount(100);
    list->ScrollToIndex(40);
    const Case cases[] = {
        {200, "row 40,row 41,row 42,row 43,row 44", 5},  // grows: stays at row 40
        {43, "row 38,row 39,row 40,row 41,row 42", 5},   // shrinks below the offset: to the end
        {3, "row 0,row 1,row 2", 3},                     // fits: nothing to scroll
        {0, "", 0},
        {7, "row 0,row 1,row 2,row 3,row 4", 5},
    };
    for (const Case& c : cases) {
        list->SetCount(c.count);
        EXPECT_EQ(Shown(), c.shown) << c.count;
        EXPECT_EQ(ActiveRows(), c.active) << c.count;
    }
    binds.clear();
    list->Refresh();
    EXPECT_EQ(binds.size(), 5u) << "a refresh binds every row in view again";
}

TEST_F(ListScene, WheelAndDragScrollTheListAndADragDoesNotPressTheRowItStartedOn) {
    list->SetCount(50);
    Input& input = device.app.input();

    input.TapNode(Row(2));
    EXPECT_EQ(clicked, std::vector<std::size_t>{2}) << "a plain tap still presses the row";

    input.Scroll(N("List").ScreenRect().center(), {0, -5});  // 5 notches of 20 units down
    device.Step();
    EXPECT_EQ(list->firstVisible(), 1u);
    EXPECT_NEAR(Content().rect().anchoredPosition.y, 100, 0.01);

    // Drag up by 180 pixels starting on a row: the content follows the finger.
    const Vector2 start = Row(3).ScreenRect().center();
    input.PointerDown(start);
    for (int step = 1; step <= 6; ++step)
        input.PointerMove({start.x, start.y - 30.0f * static_cast<float>(step)});
    input.PointerUp({start.x, start.y - 180});
    device.Step();
    EXPECT_NEAR(Content().rect().anchoredPosition.y, 280, 0.01);
    EXPECT_EQ(Shown(), "row 4,row 5,row 6,row 7,row 8,row 9");
    EXPECT_EQ(clicked, std::vector<std::size_t>{2}) << "the drag pressed nothing";

    // A small wobble under the threshold is still a tap.
    const Vector2 on = Row(6).ScreenRect().center();
    input.PointerDown(on);
    input.PointerMove({on.x + 3, on.y + 3});
    input.PointerUp({on.x + 3, on.y + 3});
    device.Step();
    EXPECT_EQ(clicked, (std::vector<std::size_t>{2, 6}));

    // Dragging down past the top stops at the top.
    input.PointerDown(on);
    input.PointerMove({on.x, on.y + 2000});
    input.PointerUp({on.x, on.y + 2000});
    device.Step();
    EXPECT_FLOAT_EQ(list->verticalNormalizedPosition(), 1);
    EXPECT_EQ(list->firstVisible(), 0u);
}

TEST_F(ListScene, AViewportThatGrowsFillsItsPoolOnTheNextFrame) {
    list->SetCount(100);
    N("List").rect().sizeDelta.y = 600;
    device.Step();
    EXPECT_EQ(list->lastVisible() - list->firstVisible(), 10u);
    EXPECT_EQ(ActiveRows(), 10u);
    EXPECT_EQ(Shown().substr(0, 12), "row 0,row 1,");
}

}  // namespace
}  // namespace engine::testing
