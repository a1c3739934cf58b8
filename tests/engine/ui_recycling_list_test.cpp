// The recycling list: a fixed pool of cell views over many rows. Scrolling moves cells to the
// rows that come into view and binds them again; a row scrolled back shows what its binder
// gives; the content is as tall as every row; a shorter list hides the spare cells.
#include <map>

#include "EngineTestSupport.h"
#include "engine/ui/Label.h"
#include "engine/ui/RecyclingList.h"
#include "engine/ui/ScrollView.h"

namespace engine::testing {
namespace {

// A view 300 high over rows 100 apart (cells 90 high and 10 of spacing), with a pool of 5.
constexpr const char* kLayout = R"({"nodes": [{"name": "List", "sizeDelta": [200, 300],
    "components": [{"type": "Image"}, {"type": "ScrollView", "content": "Content"},
                   {"type": "RecyclingList", "cell": "Content/Row", "poolSize": 5, "cellHeight": 90,
                    "spacing": 10}],
    "children": [{"name": "Content", "anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0, 1],
                  "sizeDelta": [0, 0],
                  "children": [{"name": "Row", "anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
                                "sizeDelta": [0, 90], "components": [{"type": "Label"}]}]}]}]})";

struct ListDevice {
    ListDevice() {
        device.WriteLayout("L", kLayout);
        device.Load("L");
        node = device.app.scenes().FindInScenes("List");
        list = node->GetComponent<RecyclingList>();
        view = node->GetComponent<ScrollView>();
    }
    // Binds row i to the text "row i" and counts the binds per row.
    void Show(std::size_t count) {
        list->Show(count, [this](Node& cell, std::size_t index) {
            if (Label* label = cell.GetComponent<Label>()) label->SetText("row " + std::to_string(index));
            ++binds[index];
        });
    }
    std::string Text(std::size_t row) {
        Node* cell = list->CellFor(row);
        Label* label = cell && cell->activeInHierarchy() ? cell->GetComponent<Label>() : nullptr;
        return label ? label->text() : std::string("<not shown>");
    }
    float Top(std::size_t row) {
        Node* cell = list->CellFor(row);
        return cell ? cell->rect().anchoredPosition.y : 1e9f;
    }
    int ActiveCells() {
        int n = 0;
        Node* content = view ? view->content() : nullptr;
        if (!content) return -1;
        for (auto& child : content->children()) n += child->activeSelf() ? 1 : 0;
        return n;
    }

    TestDevice device;
    Node* node = nullptr;
    RecyclingList* list = nullptr;
    ScrollView* view = nullptr;
    std::map<std::size_t, int> binds;
};

TEST(RecyclingLists, AFixedPoolShowsAThousandRowsAsTheyScrollIntoView) {
    ListDevice d;
    d.Show(1000);
    EXPECT_EQ(d.list->poolSize(), 5u);
    EXPECT_EQ(d.ActiveCells(), 5) << "the template stays hidden, the pool shows";
    EXPECT_FLOAT_EQ(d.list->node().Find("Content")->rect().sizeDelta.y, 100000)
        << "the content spans every row";
    for (std::size_t row = 0; row < 5; ++row) EXPECT_EQ(d.Text(row), "row " + std::to_string(row));
    EXPECT_FLOAT_EQ(d.Top(3), -300);
    EXPECT_EQ(d.list->CellFor(5), nullptr);

    // Down by two rows: rows 2..6 are in the pool, the cells of rows 0 and 1 now show 5 and 6.
    d.view->SetVerticalNormalizedPosition(1 - 200.0f / (100000 - 300));
    EXPECT_EQ(d.Text(5), "row 5");
    EXPECT_EQ(d.Text(6), "row 6");
    EXPECT_FLOAT_EQ(d.Top(6), -600);
    EXPECT_EQ(d.list->CellFor(0), nullptr);
    EXPECT_EQ(d.binds[2], 1) << "a row that stays in the window is not bound again";

    // To row 500 and back to the top: the first rows are bound again and show their own text.
    d.list->ScrollTo(500);
    EXPECT_EQ(d.Text(500), "row 500");
    EXPECT_EQ(d.Text(504), "row 504");
    d.list->ScrollTo(0);
    EXPECT_EQ(d.Text(0), "row 0");
    EXPECT_EQ(d.binds[0], 2);
    EXPECT_EQ(d.ActiveCells(), 5);
}

TEST(RecyclingLists, AShortListHidesTheSpareCellsAndAShorterOneStartsAtTheTopAgain) {
    ListDevice d;
    d.Show(2);
    EXPECT_EQ(d.ActiveCells(), 2);
    EXPECT_EQ(d.Text(1), "row 1");
    d.Show(40);
    d.list->ScrollTo(30);
    d.Show(3);  // the old position is past the new end
    EXPECT_FLOAT_EQ(d.list->node().Find("Content")->rect().anchoredPosition.y, 0);
    EXPECT_EQ(d.ActiveCells(), 3);
    EXPECT_EQ(d.Text(2), "row 2");
    d.Show(0);
    EXPECT_EQ(d.ActiveCells(), 0);
}

TEST(RecyclingLists, ALayoutWithoutItsTemplateIsAnErrorNamingThePath) {
    TestDevice device;
    device.WriteLayout("L", R"({"nodes": [{"name": "List", "components": [
        {"type": "ScrollView", "content": "Content"}, {"type": "RecyclingList", "cell": "Content/Missing"}],
        "children": [{"name": "Content"}]}]})");
    device.app.scenes().LoadScene("L");
    try {
        device.Step();
        ADD_FAILURE() << "a missing cell template loaded";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Content/Missing"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace engine::testing
