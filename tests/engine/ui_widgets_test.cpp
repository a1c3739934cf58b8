// Widget behaviour a player sees: rich text runs, typing into fields, sliders, toggles, scrolling.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/RichText.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/ToggleGroup.h"

namespace engine::testing {
namespace {

// A compact picture of runs: text as is, [b] bold, [s=N] size, [c=#RRGGBB] colour, {sprite N}, | break.
std::string Describe(const std::vector<TextRun>& runs) {
    std::string out;
    for (const TextRun& r : runs) {
        if (r.kind == TextRun::Kind::LineBreak) {
            out += "|";
            continue;
        }
        std::string style;
        if (r.bold) style += "[b]";
        if (r.size) style += "[s=" + std::to_string(static_cast<int>(*r.size)) + "]";
        if (r.color) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X%02X%02X", static_cast<int>(r.color->r * 255 + 0.5f),
                          static_cast<int>(r.color->g * 255 + 0.5f),
                          static_cast<int>(r.color->b * 255 + 0.5f));
            style += std::string("[c=#") + hex + "]";
        }
        out += style +
               (r.kind == TextRun::Kind::Sprite ? "{sprite " + std::to_string(r.sprite) + "}" : r.text) + ";";
    }
    return out;
}

TEST(RichTextParsing, TagsBecomeRunsAndAnythingBrokenStaysText) {
    struct Case {
        const char* markup;
        const char* runs;
    };
    const Case cases[] = {
        {"plain", "plain;"},
        {"", ""},
        {"a <b>bold</b> word", "a ;[b]bold; word;"},
        {"<b>a</b> word", "[b]a; word;"},
        {"<size=40>Big</size>small", "[s=40]Big;small;"},
        {"<color=#FF0000>red</color>", "[c=#FF0000]red;"},
        {"<color=#00FF0080>half</color>", "[c=#00FF00]half;"},
        {"<color=red>r</color><color=\"#0000FF\">b</color>", "[c=#FF0000]r;[c=#0000FF]b;"},
        {"<b><size=30>both</size> bold</b>", "[b][s=30]both;[b] bold;"},
        {"coin <sprite=3> x2", "coin ;{sprite 3}; x2;"},
        {"one\ntwo\r\nthree<br>four", "one;|two;|three;|four;"},
        {"<b>unclosed", "[b]unclosed;"},
        {"a < b > c", "a < b > c;"},
        {"<i>italic</i>", "<i>italic</i>;"},
        {"<size=abc>x</size>", "<size=abc>x</size>;"},
        {"<size=-4>x", "<size=-4>x;"},
        {"<color=#GG0000>x", "<color=#GG0000>x;"},
        {"<sprite=>", "<sprite=>;"},
        {"</b>stray", "</b>stray;"},
        {"<b", "<b;"},
        {"2 <3 and <b>4</b>", "2 <3 and ;[b]4;"},
        {"<b\n>x", "<b;|>x;"},
    };
    for (const Case& c : cases) EXPECT_EQ(Describe(RichText::Parse(c.markup)), c.runs) << c.markup;
    EXPECT_EQ(RichText::PlainText("<b>Hi</b>\n<sprite=1>there"), "Hi\nthere");
}

TEST(RichTextParsing, LabelsCacheRunsAndCanShowMarkupAsIs) {
    Label label;
    label.SetText("<b>x</b>");
    EXPECT_EQ(Describe(label.runs()), "[b]x;");
    label.SetRichText(false);
    EXPECT_EQ(Describe(label.runs()), "<b>x</b>;");
    label.SetText("y");
    EXPECT_EQ(Describe(label.runs()), "y;");
}

// A scene with one of each widget, to be driven through Input like a player would.
struct WidgetScene : ::testing::Test {
    WidgetScene() {
        device.WriteLayout("W", R"({"nodes": [
          {"name": "Name", "sizeDelta": [300, 60], "anchoredPosition": [0, 300],
           "components": [{"type": "Image"}, {"type": "InputField", "characterLimit": 5, "placeholder": "Name"}]},
          {"name": "Code", "sizeDelta": [300, 60], "anchoredPosition": [0, 200],
           "components": [{"type": "Image"}, {"type": "InputField", "contentType": "Pin", "characterLimit": 4}]},
          {"name": "Volume", "sizeDelta": [400, 40], "anchoredPosition": [0, 0],
           "components": [{"type": "Image"}, {"type": "Slider", "minValue": 0, "maxValue": 10,
                          "wholeNumbers": true, "value": 5}]},
          {"name": "Modes", "components": [{"type": "ToggleGroup"}], "anchoredPosition": [0, -200],
           "sizeDelta": [400, 100], "children": [
             {"name": "Four", "anchoredPosition": [-100, 0], "components": [{"type": "Image"},
               {"type": "Toggle", "group": "..", "isOn": true}]},
             {"name": "Six", "anchoredPosition": [100, 0], "components": [{"type": "Image"},
               {"type": "Toggle", "group": ".."}]}]}]})");
        device.Load("W");
    }
    Node& N(const char* path) { return *device.app.scenes().FindInScenes(path); }
    Input& input() { return device.app.input(); }

    TestDevice device;
};

using InputFields = WidgetScene;

TEST_F(InputFields, TypedAndPastedTextGoesInAtTheCaretWithinTheLimitInCharacters) {
    auto& field = Comp<InputField>(N("Name"));
    std::vector<std::string> changes, ends, selects;
    auto s1 = field.onValueChanged.Subscribe([&](const std::string& t) { changes.push_back(t); });
    auto s2 = field.onEndEdit.Subscribe([&](const std::string& t) { ends.push_back(t); });
    auto s3 = field.onSelect.Subscribe([&](const std::string& t) { selects.push_back(t); });

    input().TapNode(N("Name"));
    EXPECT_TRUE(field.isFocused());
    input().TypeText("héllo wörld");  // 11 characters, the limit is 5
    device.Step();
    EXPECT_EQ(field.text(), "héllo");
    EXPECT_EQ(field.length(), 5);
    input().PressKey(Key::Home);
    input().PressKey(Key::Delete);
    input().PressKey(Key::Right);
    input().TypeText("ÄÖ");  // room for one
    input().PressKey(Key::End);
    input().PressKey(Key::Backspace);
    device.Step();
    EXPECT_EQ(field.text(), "éÄll");
    EXPECT_EQ(field.caretPosition(), 4);

    input().TapNode(N("Volume"));  // focus moves away: editing ends
    EXPECT_FALSE(field.isFocused());
    EXPECT_EQ(selects, std::vector<std::string>{""});
    EXPECT_EQ(ends, std::vector<std::string>{"éÄll"});
    EXPECT_EQ(changes, (std::vector<std::string>{"héllo", "éllo", "éÄllo", "éÄll"}));
}

TEST_F(InputFields, ContentTypesFilterWhatCanBeTypedAndBadBytesAreDropped) {
    struct Case {
        ContentType type;
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {ContentType::Standard,
         "a\tb\nc\x7f"
         "d",
         "abcd"},
        {ContentType::Standard, "ok\xff\xc3(bad\xed\xa0\x80!", "ok(bad!"},
        {ContentType::Pin, "12a3-4", "1234"},
        {ContentType::IntegerNumber, "-12-3", "-123"},
        {ContentType::DecimalNumber, "1.2.3", "1.23"},
        {ContentType::Alphanumeric, "ab-c_1 é", "abc1"},
        {ContentType::EmailAddress, "me@x.org, you", "me@x.orgyou"},
    };
    auto& field = Comp<InputField>(N("Name"));
    field.SetCharacterLimit(0);
    for (const Case& c : cases) {
        field.SetContentType(c.type);
        field.SetText("");
        field.ActivateInputField();
        input().TypeText(c.typed);
        device.Step();
        EXPECT_EQ(field.text(), c.kept) << c.typed;
    }
    field.SetContentType(ContentType::Password);
    field.SetText("sëcret");
    EXPECT_EQ(field.displayText(), "******");
}

TEST_F(InputFields, EnterEndsEditingAndTextSetInCodeKeepsTheLimit) {
    auto& code = Comp<InputField>(N("Code"));
    int ended = 0;
    auto sub = code.onEndEdit.Subscribe([&](const std::string&) { ++ended; });
    code.SetText("123456");
    EXPECT_EQ(code.text(), "1234");
    input().TapNode(N("Code"));
    input().PressKey(Key::Enter);
    input().TypeText("9");
    device.Step();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(code.text(), "1234") << "no focus, no typing";
}

TEST_F(WidgetScene, SlidersStayInRangeAndTapsSetTheValueByPosition) {
    auto& slider = Comp<Slider>(N("Volume"));
    std::vector<float> values;
    auto sub = slider.onValueChanged.Subscribe([&](float v) { values.push_back(v); });
    const struct {
        float set;
        float value;
    } cases[] = {{3.4f, 3}, {3.6f, 4}, {-5, 0}, {99, 10}, {99, 10}};
    for (const auto& c : cases) {
        slider.SetValue(c.set);
        EXPECT_FLOAT_EQ(slider.value(), c.value) << c.set;
    }
    EXPECT_EQ(values, (std::vector<float>{3, 4, 0, 10})) << "no notice without a change";
    const Rect r = N("Volume").ScreenRect();
    input().Tap({r.x + r.width * 0.25f, r.center().y});
    device.Step();
    EXPECT_FLOAT_EQ(slider.value(), 3) << "a quarter of 0..10 is 2.5, shown as a whole 3";
    slider.SetWholeNumbers(false);
    slider.SetMaxValue(2);
    EXPECT_FLOAT_EQ(slider.value(), 2);
}

TEST_F(WidgetScene, TogglesInAGroupAreExclusiveAndTheOnOneCannotBeTappedOff) {
    auto& four = Comp<Toggle>(N("Modes/Four"));
    auto& six = Comp<Toggle>(N("Modes/Six"));
    std::vector<std::string> changes;
    auto s1 = four.onValueChanged.Subscribe(
        [&](bool on) { changes.push_back(std::string("four ") + (on ? "on" : "off")); });
    auto s2 = six.onValueChanged.Subscribe(
        [&](bool on) { changes.push_back(std::string("six ") + (on ? "on" : "off")); });
    input().TapNode(N("Modes/Four"));
    EXPECT_TRUE(four.isOn());
    input().TapNode(N("Modes/Six"));
    EXPECT_TRUE(six.isOn());
    EXPECT_FALSE(four.isOn());
    EXPECT_EQ(changes, (std::vector<std::string>{"four off", "six on"}));
    EXPECT_EQ(Comp<ToggleGroup>(N("Modes")).activeToggle(), &six);
    Comp<ToggleGroup>(N("Modes")).SetAllowSwitchOff(true);
    input().TapNode(N("Modes/Six"));
    EXPECT_FALSE(six.isOn());
}

TEST(ScrollViews, NormalizedPositionMovesTheContentWithinItsRange) {
    TestDevice device;
    device.WriteLayout("S", R"({"nodes": [{"name": "List", "sizeDelta": [200, 300],
        "components": [{"type": "Image"}, {"type": "ScrollView", "content": "Content"}],
        "children": [{"name": "Content", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
                      "sizeDelta": [200, 1300]}]}]})");
    device.Load("S");
    Node& list = *device.app.scenes().FindInScenes("List");
    auto& view = Comp<ScrollView>(list);
    Node& content = *view.content();
    EXPECT_FLOAT_EQ(content.rect().anchoredPosition.y, 0) << "starts at the top";
    view.SetVerticalNormalizedPosition(0);
    EXPECT_FLOAT_EQ(content.rect().anchoredPosition.y, 1000);
    view.SetVerticalNormalizedPosition(0.5f);
    EXPECT_FLOAT_EQ(content.rect().anchoredPosition.y, 500);
    view.SetVerticalNormalizedPosition(7);
    EXPECT_FLOAT_EQ(view.verticalNormalizedPosition(), 1);
    device.app.input().Scroll(list.ScreenRect().center(), {0, -5});  // 5 notches down = 100 units
    device.Step();
    EXPECT_NEAR(view.verticalNormalizedPosition(), 0.9f, 1e-6);
}

TEST(ScrollViews, ASidewaysViewTakesTheUpAndDownWheelAndFollowsADragThatThenTapsNothing) {
    TestDevice device;
    // A strip of 200 showing 8 buttons of 100 side by side (range 600).
    std::string buttons;
    for (int i = 0; i < 8; ++i)
        buttons += std::string(i ? "," : "") + R"({"name": "B)" + std::to_string(i) +
                   R"(", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "anchoredPosition": [)" +
                   std::to_string(i * 100) +
                   R"(, 0], "sizeDelta": [100, 100], "components": [{"type": "Image"}, {"type": "Button"}]})";
    device.WriteLayout("S", R"({"nodes": [{"name": "Strip", "sizeDelta": [200, 100],
        "components": [{"type": "Image"}, {"type": "ScrollView", "content": "Content", "horizontal": true, "vertical": false}],
        "children": [{"name": "Content", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
                      "sizeDelta": [800, 100], "children": [)" +
                                buttons + "]}]}]}");
    device.Load("S");
    Node& strip = *device.app.scenes().FindInScenes("Strip");
    auto& view = Comp<ScrollView>(strip);
    int clicks = 0;
    auto counted = Comp<Button>(*device.app.scenes().FindInScenes("Strip/Content/B0")).onClick.Subscribe([&] {
        ++clicks;
    });
    Input& input = device.app.input();
    const Rect r = strip.ScreenRect();
    const Vector2 left{r.x + 30, r.y + 50};

    // 3 notches of the up-and-down wheel, downwards: 60 units to the right.
    input.Scroll(left, {0, -3});
    device.Step();
    EXPECT_NEAR(view.horizontalNormalizedPosition(), 60.0f / 600, 1e-5);
    view.SetHorizontalNormalizedPosition(0);
    device.Step();

    // A press that wanders a little is still a tap.
    input.PointerDown(left);
    input.PointerMove({left.x + 3, left.y + 2});
    input.PointerUp({left.x + 3, left.y + 2});
    device.Step();
    EXPECT_EQ(clicks, 1);
    view.SetHorizontalNormalizedPosition(0);
    device.Step();

    // A drag to the left by 150 pixels shows what lies to the right, and taps nothing.
    input.PointerDown(left);
    for (int step = 1; step <= 5; ++step) input.PointerMove({left.x - 30.0f * step, left.y});
    device.Step();
    const float scale = r.width / strip.LocalSize().x;
    EXPECT_NEAR(view.horizontalNormalizedPosition(), 150 / scale / 600, 1e-4);
    input.PointerUp({left.x - 150, left.y});
    device.Step();
    EXPECT_EQ(clicks, 1) << "the drag is no tap";
    // Dragged back past its start it stops at the left end.
    input.PointerDown(left);
    input.PointerMove({left.x + 400, left.y});
    input.PointerUp({left.x + 400, left.y});
    device.Step();
    EXPECT_FLOAT_EQ(view.horizontalNormalizedPosition(), 0);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace engine::testing
