// Every text a layout shows in words (a label's, a field's placeholder) comes from the text table, so that a
// German or Portuguese player never meets an English label, and the table's English is the layout's text
// exactly, so that English players see what they always saw.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "src/player/LKeys.h"

namespace varn {
namespace {

nlohmann::json ReadJson(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

// Labels that show no words of this game's language: names (of the game, of the languages in
// their own tongue), a pause glyph, and the daily-rewards debugging buttons. Labels whose text
// the code sets on every use are listed too: a table key there would overwrite the code's text
// whenever the label is shown again.
const std::set<std::string> kNotLocalized = {
    "GameScene.json:/Canvas/GameScreen/QuestionCard/Face/Mark",
    "GameScene.json:/Canvas/GameScreen/AnswerConfirmScreen/SubmitButton/Label",
    "GameScene.json:/Canvas/SetupScreen/PlayButton/Label",
    "GameSceneHUD.json:/HudCanvas/GameplayScreen/TopBar/PauseButton/Label",
    "IntroScene.json:/Canvas/MainMenuScreen/PlayOfflineButton/Mark",
    "IntroScene.json:/Canvas/MainMenuScreen/Carousel/PlayOnline/Mark",
    "IntroScene.json:/Canvas/MainMenuScreen/Carousel/PlayPrivate/Mark",
    "IntroScene.json:/Canvas/DailyRewardsWindow/Panel/Debug/NextDay/Label",
    "IntroScene.json:/Canvas/DailyRewardsWindow/Panel/Debug/NextHour/Label",
    "IntroScene.json:/Canvas/DailyRewardsWindow/Panel/Debug/Reset/Label",
};
const std::regex kLanguageButton(".*/(SelectLangButtons|Languages)/[A-Za-z]+/Label");
const std::regex kWords("[A-Za-z]{2,}");

struct Finding {
    std::string where;
    std::string text;
    std::string key;  // empty when the label has no table key
};

void Walk(const nlohmann::json& node, const std::string& file, const std::string& parent,
          std::vector<Finding>& found) {
    const std::string path = parent + "/" + node.value("name", std::string("?"));
    std::string text;
    bool hasLabel = false;
    std::string key;
    for (const auto& component : node.value("components", nlohmann::json::array())) {
        const std::string type = component.value("type", std::string());
        if (type == "Label") {
            hasLabel = true;
            text = component.value("text", std::string());
        } else if (type == "InputField" && !hasLabel) {
            // A field's placeholder is shown in words as a label is.
            hasLabel = true;
            text = component.value("placeholder", std::string());
        } else if (type == "UILocalizedText") {
            key = component.value("key", std::string());
        }
    }
    if (hasLabel && (std::regex_search(text, kWords) || !key.empty()))
        found.push_back({file + ":" + path, text, key});
    for (const auto& child : node.value("children", nlohmann::json::array())) Walk(child, file, path, found);
}

std::vector<Finding> LabelsOf(const std::string& file) {
    const nlohmann::json layout = ReadJson(std::string(VARN_SOURCE_DIR) + "/assets/layouts/" + file);
    std::vector<Finding> found;
    const nlohmann::json& roots = layout.contains("nodes") ? layout["nodes"] : layout;
    if (roots.is_array())
        for (const auto& root : roots) Walk(root, file, "", found);
    else
        Walk(roots, file, "", found);
    return found;
}

TEST(LayoutTexts, EveryLabelInWordsHasATableKeyWhoseEnglishIsTheLayoutsText) {
    const nlohmann::json table = ReadJson(std::string(VARN_SOURCE_DIR) + "/assets/localization/texts.json");
    std::size_t localized = 0;
    for (const char* file : {"GameScene.json", "GameSceneHUD.json", "IntroScene.json", "AdOverlay.json",
                             "DialogOverlay.json", "BootScene.json"}) {
        for (const Finding& label : LabelsOf(file)) {
            if (kNotLocalized.count(label.where) || std::regex_match(label.where, kLanguageButton)) {
                EXPECT_TRUE(label.key.empty()) << label.where << " is listed as not localized but has a key";
                continue;
            }
            if (label.key.empty()) {
                ADD_FAILURE() << label.where << " shows \"" << label.text << "\" with no table key";
                continue;
            }
            ASSERT_TRUE(LKeyFromName(label.key).has_value()) << label.where << ": " << label.key;
            ++localized;
            // A label that starts empty is filled from its key; one with a text keeps it in English.
            if (!label.text.empty()) {
                EXPECT_EQ(table["texts"][label.key].value("en", std::string()), label.text)
                    << label.where << " (" << label.key << ")";
            }
        }
    }
    // The walk must have reached the layouts' labels at all, or the test proves nothing.
    EXPECT_GT(localized, 40u);
}

}  // namespace
}  // namespace varn
