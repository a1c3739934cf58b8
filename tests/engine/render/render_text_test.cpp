// Labels and input fields: text lands inside its rectangle, wraps, aligns, takes its rich-text
// styles, and is rendered once for as long as it does not change.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Node.h"
#include "engine/render/TextRenderer.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace engine::testing {
namespace {

// For black text on white, a blended edge pixel counts from about 46 % coverage, so thin glyph
// edges are partly left out.
bool Dark(Rgba p) {
    return p.r < 140 && p.g < 140 && p.b < 140;
}

// The bounds are inclusive, so columns 100 to 399 give a width of 300. The start values lose to
// the first matching pixel. With no match, count stays 0 and width() and height() are negative.
struct Extent {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1, count = 0;
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

// Scans the whole picture once and keeps numbers only, so a temporary Snapshot can be passed in
// directly.
Extent Find(const Picture& shot, const std::function<bool(Rgba)>& pred) {
    Extent e;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (pred(shot.At(x, y))) {
                e.x0 = std::min(e.x0, x);
                e.x1 = std::max(e.x1, x);
                e.y0 = std::min(e.y0, y);
                e.y1 = std::max(e.y1, y);
                ++e.count;
            }
    return e;
}

// A white page with one label whose screen rectangle is 100, 200, 300 x 200.
std::string Page(const std::string& label) {
    // The label text is placed inside the components array, so it may hold several components
    // separated by commas, as the input field test does. The white image fills the screen, which
    // leaves the text as the dark part.
    return R"({"nodes": [{"name": "Page", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0],
      "components": [{"type": "Image", "color": "#FFFFFF"}],
      "children": [{"name": "Text", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
                    "anchoredPosition": [100, -200], "sizeDelta": [300, 200],
                    "components": [)" +
           label + "]}]}]}";
}

// Long enough to need more than three lines at size 24 in a 300-pixel box, and to overrun the box
// once wrapping is off.
const std::string kLong = "The quick brown fox jumps over the lazy dog and keeps on running far away";

TEST(RenderText, LabelTextStaysInItsRectangleAndWraps) {
    RenderDevice device;
    device.WriteLayout("Fixture", Page(R"({"type": "Label", "text": ")" + kLong + R"(", "fontSize": 24})"));
    device.Load("Fixture");
    const Extent wrapped = Find(device.Snapshot("wrapped.png"), Dark);
    // Checked first because an empty Extent would pass the four bounds checks below: x0 would be 1
    // << 20 and x1 would be -1.
    ASSERT_GT(wrapped.count, 500);
    EXPECT_GE(wrapped.x0, 100);
    EXPECT_LT(wrapped.x1, 400);
    EXPECT_GE(wrapped.y0, 200);
    EXPECT_LT(wrapped.y1, 400);
    EXPECT_GT(wrapped.height(), 3 * 24);  // several lines

    // Wrapping is switched off on the live label, so the second snapshot also shows that a changed
    // setting is laid out again without a reload.
    Comp<Label>(*device.app.scenes().FindInScenes("Page/Text")).SetWrap(false);
    const Extent line = Find(device.Snapshot("one-line.png"), Dark);
    EXPECT_LT(line.height(), 2 * 24);
    EXPECT_GT(line.width(), 300);  // one line, wider than the box
}

TEST(RenderText, AutoSizeShrinksUntilNoWordIsCutInTwo) {
    // At 48 px the one long word is three times the box's width; split between characters it
    // would fit the box's height on three lines, which is what the player must not see.
    RenderDevice device;
    device.WriteLayout("Fixture", Page(R"({"type": "Label", "text": "Incomprehensibilities", )"
                                       R"("fontSize": 48, "autoSize": true, "alignment": "TopLeft"})"));
    device.Load("Fixture");
    const Extent e = Find(device.Snapshot("auto-size.png"), Dark);
    // Guards the upper limits below, which a blank page would also meet.
    ASSERT_GT(e.count, 50);
    EXPECT_LE(e.x1, 400);
    EXPECT_LT(e.height(), 40) << "one line, shrunk to fit the width";
    // Two thirds of the 300-pixel box is the floor, so text shrunk to a tiny size fails even
    // though it fits.
    EXPECT_GT(e.width(), 200) << "shrunk no further than needed";
}

TEST(RenderText, AlignmentPlacesTheTextInTheBox) {
    struct Case {
        const char* alignment;
        int column;  // 0 left, 1 centre, 2 right third of the box
        int row;
    };
    // A name with one side only is centred on the other axis: Bottom is the middle column and Left
    // the middle row.
    const Case cases[] = {
        {"TopLeft", 0, 0}, {"Center", 1, 1}, {"BottomRight", 2, 2}, {"Bottom", 1, 2}, {"Left", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        RenderDevice device;
        device.WriteLayout("Fixture",
                           Page(R"({"type": "Label", "text": "Hi", "fontSize": 30, "alignment": ")" +
                                std::string(c.alignment) + R"("})"));
        device.Load("Fixture");
        const Extent e = Find(device.Snapshot(), Dark);
        ASSERT_GT(e.count, 20);
        // The middle of the text picks the third. A text spanning columns 380 to 399 has its
        // middle at 389, and (389 - 100) / 100 = 2, the right third.
        EXPECT_EQ(((e.x0 + e.x1) / 2 - 100) / 100, c.column);
        // The box is 200 high, which has no whole third, so the multiplication comes before the
        // division: a middle at y = 390 gives 190 * 3 / 200 = 2.
        EXPECT_EQ(((e.y0 + e.y1) / 2 - 200) * 3 / 200, c.row);
    }
}

TEST(RenderText, RichTextRunsTakeTheirStyles) {
    RenderDevice device;
    device.WriteLayout("Fixture",
                       Page(R"({"type": "Label", "text": "plain", "alignment": "TopLeft", "wrap": false})"));
    device.Load("Fixture");
    Label& label = Comp<Label>(*device.app.scenes().FindInScenes("Page/Text"));
    // Reuses one label for all the texts, so alignment, wrapping and base size stay equal and a
    // difference between two shots comes from the text and its tags.
    auto shot = [&](const std::string& text) {
        label.SetText(text);
        return device.Snapshot();
    };
    const Extent plain = Find(shot("ab ab"), Dark);
    const Extent bold = Find(shot("<b>ab ab</b>"), Dark);
    const Extent big = Find(shot("ab <size=48>ab</size>"), Dark);
    const Picture coloured = shot("ab <color=#FF0000>ab</color>");
    const Extent broken = Find(shot("ab<br>ab"), Dark);
    // Bold is judged by ink: a plain text of 400 dark pixels would need more than 500 in bold.
    EXPECT_GT(bold.count, plain.count * 5 / 4);
    EXPECT_GT(big.height(), plain.height() * 3 / 2);
    EXPECT_GT(Find(coloured, IsRed).count, 20);
    // The line break must show as a second line, and the two short lines as a narrower block than
    // the five characters side by side.
    EXPECT_GT(broken.height(), plain.height() * 3 / 2);
    EXPECT_LT(broken.width(), plain.width());
}

TEST(RenderText, StaticTextIsRenderedOnce) {
    RenderDevice device;
    device.WriteLayout("Fixture", Page(R"({"type": "Label", "text": "Same every frame"})"));
    device.Load("Fixture");
    auto& text = device.renderer->text();
    device.renderer->Draw(device.app);
    // The counter is compared with its value after the first draw, so the test does not depend on
    // how many textures that draw made.
    const auto first = text.renderedTextures();
    for (int i = 0; i < 5; ++i) device.renderer->Draw(device.app);
    EXPECT_EQ(text.renderedTextures(), first);
    Comp<Label>(*device.app.scenes().FindInScenes("Page/Text")).SetText("Changed");
    device.renderer->Draw(device.app);
    EXPECT_EQ(text.renderedTextures(), first + 1);
    // Texts no longer shown are let go.
    for (std::uint64_t i = 0; i < 2 * render::TextRenderer::kKeepFrames; ++i)
        device.renderer->Draw(device.app);
    // The loop draws twice the keep time. The text in use is drawn in each frame and stays, while
    // the earlier one has gone unused long enough to be dropped.
    EXPECT_EQ(text.cachedTextures(), 1u);
}

TEST(RenderText, InputFieldShowsPlaceholderThenTypedText) {
    RenderDevice device;
    device.WriteLayout("Fixture", Page(R"({"type": "Image", "color": "#FFFFFF"},
        {"type": "InputField", "placeholder": "Your name"})"));
    device.Load("Fixture");
    // The two tests do not overlap: grey needs red above 60 and black needs it below 60, so
    // placeholder and typed text can be counted apart.
    auto grey = [](Rgba p) { return p.r > 60 && p.r < 200 && std::abs(p.r - p.g) < 10; };
    auto black = [](Rgba p) { return p.r < 60 && p.g < 60 && p.b < 60; };
    const Picture empty = device.Snapshot("placeholder.png");
    EXPECT_GT(Find(empty, grey).count, 50);
    EXPECT_EQ(Find(empty, black).count, 0);

    Node* field = device.app.scenes().FindInScenes("Page/Text");
    // The tap comes first to give the field the focus, and the Step comes before the text is read.
    // The ë takes two bytes in UTF-8, so the comparison also covers text beyond ASCII.
    device.app.input().TapNode(*field);
    device.app.input().TypeText("Zoë");
    device.Step();
    ASSERT_EQ(Comp<InputField>(*field).text(), "Zoë");
    const Extent typed = Find(device.Snapshot("typed.png"), black);
    EXPECT_GT(typed.count, 50);
    EXPECT_GE(typed.x0, 100);
    // 250 is the middle of the field, which runs from 100 to 400.
    EXPECT_LT(typed.x1, 250);  // left-aligned in the field
}

}  // namespace
}  // namespace engine::testing
