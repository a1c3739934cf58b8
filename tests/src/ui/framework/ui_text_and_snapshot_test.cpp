// Styled texts and localized labels following the language, fixed texts and images by skin,
// and transform snapshots: their value format, restore, copy and the limits of a bad snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/Input.h"
#include "engine/core/Node.h"
#include "engine/platform/Localization.h"
#include "engine/platform/Resources.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "src/player/Game.h"
#include "src/ui/framework/TransformSnapshot.h"
#include "src/ui/framework/UIText.h"
#include "src/ui/framework/UITransformGroup.h"
#include "tests/src/ui/framework/UITestDevice.h"

namespace varn {
namespace {

// Only skin 0 has an entry. Its size of 40 is the English size; other languages are expected at 35
// unless the text opts out of scaling.
constexpr const char* kTextStyle = R"({"type": "UITextStyle", "styles": [
  {"normalColor": "#101010", "selectedColor": "#FFCC00", "uiFontAsset": "DejaVuSans-Bold", "fontSize": 40,
   "margin": [4, 2, 4, 2], "bold": true}
]})";

// Settings, Fixed and Unscaled share one style and one key and differ by a single flag each, so a
// difference between their results comes from that flag. Hidden starts inactive to test a label
// that misses a language change.
constexpr const char* kTexts = R"({"nodes": [{
  "name": "Root", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0],
  "children": [
    {"name": "Settings", "components": [{"type": "Label", "text": "layout text"},
      {"type": "UIText", "style": "test/Text"}, {"type": "UILocalizedText", "key": "SETTINGS"}]},
    {"name": "Fixed", "components": [{"type": "Label", "text": "layout text"},
      {"type": "UIText", "style": "test/Text", "overrideLocalization": true}, {"type": "UILocalizedText", "key": "SETTINGS"}]},
    {"name": "Unscaled", "components": [{"type": "Label"},
      {"type": "UIText", "style": "test/Text", "scaleNonEnglishTexts": false}, {"type": "UILocalizedText", "key": "SETTINGS"}]},
    {"name": "Hidden", "active": false, "components": [{"type": "Label"}, {"type": "UILocalizedText", "key": "CANCEL"}]},
    {"name": "Title", "components": [{"type": "Label"}, {"type": "UITextData", "style": "test/TitleText"}]},
    {"name": "Logo", "components": [{"type": "Image", "sprite": "layout"}, {"type": "UIImage", "style": "test/Logo"}]},
    {"name": "KeepSprite", "components": [{"type": "Image", "sprite": "layout"},
      {"type": "UIImage", "style": "test/Logo", "overrideSprite": true}]},
    {"name": "TapAnywhere", "sizeDelta": [1, 1], "components": [{"type": "UITransparentButton"}, {"type": "Button"}]}
  ]}]})";

// GoogleTest builds a new fixture for each test, so every test starts with its own device and
// scene. The styles are written before the scene that refers to them is loaded, and the Step
// applies them.
class StyledTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device.WriteStyle("test/Text", kTextStyle);
        device.WriteStyle("test/TitleText",
                          R"({"type": "UITextDataStyle", "styles": [{"text": "Card Night"}]})");
        device.WriteStyle(
            "test/Logo",
            R"({"type": "UIImageStyle", "styles": [{"sprite": "logo", "normalColor": "#336699"}]})");
        scene = &device.LoadInline("Texts", kTexts);
        device.Step();
    }
    // The name must be a direct child of Root that has a Label; neither lookup is checked before
    // it is dereferenced.
    engine::Label& Label(const char* name) {
        return *scene->Find(std::string("Root/") + name)->GetComponent<engine::Label>();
    }
    // Expected texts are read from the localization file itself, so editing a translation doesn't
    // break these tests.
    std::string Text(const char* key, const char* language) {
        auto json = device.app.resources().LoadJson("localization/texts.json");
        return json.value()["texts"][key][language].get<std::string>();
    }

    testing::UITestDevice device;
    // Not owned: it refers to a scene of the device and is null until SetUp has loaded it.
    engine::Scene* scene = nullptr;
};

TEST_F(StyledTextTest, LocalizedLabelsFollowTheLanguageAndTheSizeRule) {
    struct Expect {
        const char* label;
        const char* key;  // nullptr: the layout's text stays
        float englishSize;
        float otherSize;
    };
    // Fixed keeps its layout text, but its size still follows the language, so
    // overrideLocalization covers the words and not the scaling. Unscaled is the reverse:
    // translated, but held at 40.
    const Expect expects[] = {
        {"Settings", "SETTINGS", 40, 35},
        {"Fixed", nullptr, 40, 35},
        {"Unscaled", "SETTINGS", 40, 40},
    };
    // English comes back between two other languages, so the size must go 40, 35, 40, 35. Scaling
    // the current size instead of the style's would drift away from these numbers.
    for (const char* language : {"en", "es", "en", "fr"}) {
        ASSERT_TRUE(device.app.localization().SetLanguage(language));
        // Converted to std::string because comparing two const char* would compare addresses, not
        // characters.
        const bool english = std::string(language) == "en";
        // No frame runs after SetLanguage, so active labels must have been updated by the time it
        // returns.
        for (const Expect& e : expects) {
            const engine::Label& label = Label(e.label);
            EXPECT_EQ(label.text(), e.key ? Text(e.key, language) : "layout text")
                << e.label << " in " << language;
            EXPECT_FLOAT_EQ(label.fontSize(), english ? e.englishSize : e.otherSize)
                << e.label << " in " << language;
        }
    }
    // Checked after four language changes, so this also shows that they leave the style's font,
    // margin and bold setting in place.
    EXPECT_EQ(Label("Settings").font(), "DejaVuSans-Bold");
    EXPECT_EQ(Label("Settings").margin(), (engine::Vector4{4, 2, 4, 2}));
    EXPECT_TRUE(Label("Settings").bold());
}

TEST_F(StyledTextTest, AHiddenLabelIsRightWhenShown) {
    // The language changes while the label is inactive, so the label has to look up its text again
    // when it is switched on.
    ASSERT_TRUE(device.app.localization().SetLanguage("de"));
    scene->Find("Root/Hidden")->SetActive(true);
    EXPECT_EQ(Label("Hidden").text(), Text("CANCEL", "de"));
}

TEST_F(StyledTextTest, ColourStateSwitchesBetweenTheStylesColours) {
    auto* text = scene->Find("Root/Settings")->GetComponent<UIText>();
    EXPECT_EQ(Label("Settings").color(), *engine::Color::FromHex("#101010"));
    // The colour is read back without a frame, so SetTextColorState must apply it at once.
    // Returning to normal shows that the style's first colour isn't lost.
    text->SetTextColorState(TextColorState::selected);
    EXPECT_EQ(Label("Settings").color(), *engine::Color::FromHex("#FFCC00"));
    text->SetTextColorState(TextColorState::normal);
    EXPECT_EQ(Label("Settings").color(), *engine::Color::FromHex("#101010"));
}

TEST_F(StyledTextTest, FixedTextsImagesAndTapAreasComeFromTheirComponents) {
    EXPECT_EQ(Label("Title").text(), "Card Night");
    auto* logo = scene->Find("Root/Logo")->GetComponent<engine::Image>();
    auto* kept = scene->Find("Root/KeepSprite")->GetComponent<engine::Image>();
    EXPECT_EQ(logo->sprite(), "logo");
    EXPECT_EQ(kept->sprite(), "layout");
    EXPECT_EQ(kept->color(), *engine::Color::FromHex("#336699"));
    // A one-unit node still takes a tap anywhere on the screen.
    EXPECT_EQ(device.app.input().HitTest({5, 5}).hit, scene->Find("Root/TapAnywhere"));
}

TEST(TransformSnapshotValues, ReadAsTheSnapshotWritesThem) {
    struct Case {
        const char* text;
        // nullopt means the text can't be read; an empty vector means a valid value without
        // numbers. Callers must keep the two apart.
        std::optional<std::vector<float>> numbers;
    };
    // Brackets may be left out as a pair, so "3, 4" is read, but an unclosed "(7" is not. An empty
    // item between commas and a fourth number are refused. 1e40 is refused too, being beyond the
    // largest float, about 3.4e38.
    const Case cases[] = {
        {"(1.5, -2)", std::vector<float>{1.5f, -2}},
        {"(0.5, 1.0, 1.0)", std::vector<float>{0.5f, 1, 1}},
        {"", std::vector<float>{}},
        {"()", std::vector<float>{}},
        {"3, 4", std::vector<float>{3, 4}},
        {"(7", std::nullopt},
        {"(1, x)", std::nullopt},
        {"(1,, 2)", std::nullopt},
        {"(1, 2, 3, 4)", std::nullopt},
        {"(1e40, 0)", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(TransformSnapshot::ParseValue(c.text), c.numbers) << c.text;
}

// The group numbers its rectangles parent first, then each child with its own children: Panel, A,
// A1, B. B is inactive but still counted.
constexpr const char* kGroupScene = R"({"nodes": [{
  "name": "Panel", "components": [{"type": "UITransformGroup", "style": "test/Arrangement"}],
  "children": [{"name": "A", "children": [{"name": "A1"}]}, {"name": "B", "active": false}]
}]})";

TEST(TransformSnapshots, RestoreByPositionAndCopyBack) {
    testing::UITestDevice device;
    // Four rectangles (Panel, A, A1, B); three entries: B keeps its place. The second entry is
    // broken: A keeps its place, the others still apply.
    const nlohmann::json snapshot = nlohmann::json::array({
        {{"anchoredPosition", "(10, 20)"}, {"sizeDelta", "(300, 200)"}, {"eulerAngles", "(0, 0, 45)"}},
        {{"anchoredPosition", "(oops)"}},
        {{"anchoredPosition", "(1.5, -2)"}, {"pivot", ""}, {"localScale", "(2, 2, 1)"}},
    });
    // transformJson is a string that itself holds JSON, so the snapshot is dumped to text first
    // and escaped again when the whole style is dumped.
    const nlohmann::json style = {{"type", "UITransformStyle"},
                                  {"styles", nlohmann::json::array({{{"transformJson", snapshot.dump()}}})}};
    device.WriteStyle("test/Arrangement", style.dump());
    engine::Scene& scene = device.LoadInline("Group", kGroupScene);
    device.Step();
    engine::Node& panel = *scene.Find("Panel");
    EXPECT_EQ(panel.rect().anchoredPosition, (engine::Vector2{10, 20}));
    EXPECT_EQ(panel.rect().sizeDelta, (engine::Vector2{300, 200}));
    EXPECT_FLOAT_EQ(panel.rect().rotation.z, 45);
    // The broken entry still uses up its place: A keeps (0, 0), and the third entry goes to A1
    // rather than moving up to A.
    EXPECT_EQ(scene.Find("Panel/A")->rect().anchoredPosition, (engine::Vector2{0, 0}));
    EXPECT_EQ(scene.Find("Panel/A/A1")->rect().anchoredPosition, (engine::Vector2{1.5f, -2}));
    // The empty pivot text is a valid value without numbers, and the expected result is (0, 0).
    EXPECT_EQ(scene.Find("Panel/A/A1")->rect().pivot, (engine::Vector2{0, 0}));
    EXPECT_EQ(scene.Find("Panel/A/A1")->rect().localScale, (engine::Vector3{2, 2, 1}));

    // B had no entry in the style's snapshot, so getting this position back later proves that
    // Restore uses what CopyTransform took. The negative fraction also has to survive being
    // copied.
    scene.Find("Panel/B")->rect().anchoredPosition = {-7.25f, 3};
    auto* group = panel.GetComponent<UITransformGroup>();
    group->CopyTransform();
    // Both rectangles are moved away first; otherwise the checks would pass even if Restore did
    // nothing.
    panel.rect().anchoredPosition = {0, 0};
    scene.Find("Panel/B")->rect().anchoredPosition = {0, 0};
    group->Restore();
    EXPECT_EQ(panel.rect().anchoredPosition, (engine::Vector2{10, 20}));
    EXPECT_EQ(scene.Find("Panel/B")->rect().anchoredPosition, (engine::Vector2{-7.25f, 3}));
}

TEST(TransformSnapshots, WithoutStyleEntryTheLayoutStays) {
    testing::UITestDevice device(1);  // skin 1, the style has one entry
    device.WriteStyle(
        "test/Arrangement",
        R"({"type": "UITransformStyle", "styles": [{"transformJson": "[{\"anchoredPosition\": \"(10, 20)\"}]"}]})");
    engine::Scene& scene = device.LoadInline("Group", kGroupScene);
    device.Step();
    // Falling back to the style's only entry would put the panel at (10, 20).
    EXPECT_EQ(scene.Find("Panel")->rect().anchoredPosition, (engine::Vector2{0, 0}));
}

}  // namespace
}  // namespace varn
