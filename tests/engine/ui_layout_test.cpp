// Layout groups: where lists and tables put their children, and content that fits them.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/ScrollView.h"

namespace engine::testing {
namespace {

// Top-left corner and size of a child, in the group's units from the group's top-left.
Rect InGroup(const Node& child) {
    // Subtracting the group's corner removes its place on the screen. Screen pixels equal layout
    // units here only because these layouts have no CanvasScaler. The child must have a parent.
    const Rect group = child.parent()->ScreenRect();
    const Rect r = child.ScreenRect();
    return {r.x - group.x, r.y - group.y, r.width, r.height};
}

TEST(LayoutGroups, AVerticalListStacksActiveChildrenWithPaddingSpacingAndAlignment) {
    TestDevice device;
    device.WriteLayout("S", R"({"nodes": [{"name": "List", "sizeDelta": [300, 500],
        "components": [{"type": "VerticalLayoutGroup", "padding": [10, 20, 10, 0], "spacing": 5,
                        "childAlignment": "Top"}],
        "children": [
          {"name": "A", "sizeDelta": [100, 40]},
          {"name": "Hidden", "active": false, "sizeDelta": [100, 40]},
          {"name": "B", "sizeDelta": [200, 60], "pivot": [0, 0]},
          {"name": "Free", "sizeDelta": [10, 10], "components": [{"type": "LayoutElement", "ignoreLayout": true}]},
          {"name": "C", "sizeDelta": [50, 50], "components": [{"type": "LayoutElement", "preferredHeight": 30}]}]}]})");
    device.Load("S");
    Node& list = *device.app.scenes().FindInScenes("List");
    // The padding leaves 300 - 10 - 10 = 280 across, so A starts at 10 + (280 - 100) / 2 = 100. B
    // follows at 20 + 40 + 5 = 65 and C at 65 + 60 + 5 = 130; Hidden and Free take up neither
    // height nor spacing.
    EXPECT_EQ(InGroup(*list.Find("A")), (Rect{100, 20, 100, 40})) << "centred across, below the top padding";
    EXPECT_EQ(InGroup(*list.Find("B")), (Rect{50, 65, 200, 60})) << "the pivot does not move it";
    EXPECT_EQ(InGroup(*list.Find("C")), (Rect{125, 130, 50, 50}))
        << "sizes are the child's own unless controlled";
    EXPECT_EQ(list.Find("Free")->rect().anchoredPosition, (Vector2{0, 0})) << "left alone";

    auto& group = Comp<VerticalLayoutGroup>(list);
    // The group now sets the children's sizes: C takes its preferred height of 30 instead of 50,
    // and the forced width is the 280 between the paddings. Rebuild applies this at once, so the
    // test needs no Step.
    group.SetChildControl(true, true);
    group.SetChildForceExpand(true, false);
    group.Rebuild();
    EXPECT_EQ(InGroup(*list.Find("C")), (Rect{10, 130, 280, 30}))
        << "controlled: preferred height, full width";
    EXPECT_EQ(group.PreferredSize(), (Vector2{300, 20 + 40 + 5 + 60 + 5 + 30}));
}

TEST(LayoutGroups, TablesFillRowsByColumnAndContentGrowsToFitInsideAScrollView) {
    TestDevice device;
    device.WriteLayout("S", R"({"nodes": [{"name": "View", "sizeDelta": [400, 100],
        "components": [{"type": "ScrollView", "content": "Content"}],
        "children": [{"name": "Content", "anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0, 1],
          "sizeDelta": [0, 0],
          "components": [{"type": "TableLayoutGroup", "columnWidths": [100, 200], "columnSpacing": 10,
                          "rowSpacing": 4, "minimumRowHeight": 30},
                         {"type": "ContentSizeFitter", "verticalFit": "PreferredSize"}],
          "children": [{"name": "R0C0", "sizeDelta": [10, 50]}, {"name": "R0C1", "sizeDelta": [10, 10]},
                       {"name": "R1C0", "sizeDelta": [10, 10]}]}]}]})");
    device.Load("S");
    Node& content = *device.app.scenes().FindInScenes("View/Content");
    // Children fill the cells in order, two to a row. The second column starts at 100 + 10 = 110.
    // The first row is max(50, 10) = 50 high, so the second starts at 50 + 4 = 54; its only cell
    // is 10 high and is raised to 30. Together that gives the content height of 54 + 30 = 84.
    EXPECT_EQ(InGroup(*content.Find("R0C0")), (Rect{0, 0, 100, 50}));
    EXPECT_EQ(InGroup(*content.Find("R0C1")), (Rect{110, 0, 200, 50}))
        << "a row is as tall as its tallest cell";
    EXPECT_EQ(InGroup(*content.Find("R1C0")), (Rect{0, 54, 100, 30})) << "but never below the minimum";
    EXPECT_FLOAT_EQ(content.LocalSize().y, 84) << "the content fits its rows";
    EXPECT_FLOAT_EQ(content.LocalSize().x, 400) << "width left to the anchors";

    // The copy becomes the fourth child, so it lands in row 1, column 1, and the height stays at
    // 84. No Rebuild is called: Step has to notice the new child.
    Instantiate(*content.Find("R1C0"), content).SetName("R1C1");
    device.Step();
    EXPECT_EQ(InGroup(*content.Find("R1C1")), (Rect{110, 54, 200, 30}))
        << "a new child is placed by the next frame";
    // Position 0 asks for the bottom end, but 84 units of content in a view of 100 leave no
    // distance to scroll, so the offset stays 0 and does not turn negative.
    Comp<ScrollView>(*device.app.scenes().FindInScenes("View")).SetVerticalNormalizedPosition(0);
    EXPECT_FLOAT_EQ(content.rect().anchoredPosition.y, 0) << "content shorter than its view does not scroll";
}

}  // namespace
}  // namespace engine::testing
