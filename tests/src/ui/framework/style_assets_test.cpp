// Every style asset the game ships reads whole, with one entry for each skin.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/platform/Resources.h"
#include "src/player/GameData.h"
#include "src/ui/framework/UIStyle.h"
#include "tests/src/ui/framework/UITestDevice.h"

namespace varn {
namespace {

// Walks the style folder and loads each JSON file twice: first as plain JSON to learn its type,
// then through UIStyles::Load with the matching style class, whose entries EntryCount counts. That
// count must equal the number of skins in the game's skin data, so adding a skin means adding an
// entry to each style file. A new style class needs its own branch in the chain, or its files are
// reported as unknown.
template <typename Style>
std::size_t EntryCount(engine::App& app, const std::string& name) {
    return UIStyles::Load<Style>(app, name)->allStyles().size();
}

TEST(StyleAssets, EveryShippedStyleLoadsWithAnEntryPerSkin) {
    testing::UITestDevice device;
    const std::filesystem::path root = std::filesystem::path(VARN_SOURCE_DIR) / "assets" / "styles";
    const std::size_t skins = GameSkinData::gameSkin().skins.size();
    int seen = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".json") continue;
        // The path below the root without its extension, so a file menu/Play.json gives
        // "menu/Play". UIStyles::Load takes this form, and LoadJson gets it with the folder and
        // extension put back.
        const std::string name = std::filesystem::relative(entry.path(), root).replace_extension().string();
        auto json = device.app.resources().LoadJson("styles/" + name + ".json");
        // Unreadable JSON ends the test here, because the next line needs the value; a wrong count
        // only marks the file and the walk goes on.
        ASSERT_TRUE(json) << name;
        const std::string type = json.value().value("type", "");
        std::size_t entries = 0;
        if (type == UIButtonStyle::kTypeName)
            entries = EntryCount<UIButtonStyle>(device.app, name);
        else if (type == UITextStyle::kTypeName)
            entries = EntryCount<UITextStyle>(device.app, name);
        else if (type == UIImageStyle::kTypeName)
            entries = EntryCount<UIImageStyle>(device.app, name);
        else if (type == UITextDataStyle::kTypeName)
            entries = EntryCount<UITextDataStyle>(device.app, name);
        else if (type == UITransformStyle::kTypeName)
            entries = EntryCount<UITransformStyle>(device.app, name);
        else if (type == UIColorStyle::kTypeName)
            entries = EntryCount<UIColorStyle>(device.app, name);
        else if (type == UISpriteRendererStyle::kTypeName)
            entries = EntryCount<UISpriteRendererStyle>(device.app, name);
        else if (type == UIFlashStyle::kTypeName)
            entries = EntryCount<UIFlashStyle>(device.app, name);
        else
            ADD_FAILURE() << name << ": unknown style type " << type;
        EXPECT_EQ(entries, skins) << name;
        ++seen;
    }
    // Without this, a folder holding no JSON files would pass with nothing checked.
    EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace varn
