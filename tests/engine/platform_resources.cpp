/*
 * Checks how resource names become files under one assets folder: text found by short name, JSON
 * parsed, and plain paths resolved through a list of extensions. The fixture builds the same small
 * tree for every test in a temporary directory, with the assets folder one level below it, so that
 * real files lie just outside the folder. Each test makes its own Resources on that root. Results
 * carry either a value or an error with a code and a message, and the failure tests check that
 * wording as well as the code.
 */
#include "engine/platform/Resources.h"

#include <gtest/gtest.h>

#include "engine/platform/PlatformError.h"
#include "tests/engine/platform_test_dir.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;
using testing::WriteFile;

// An assets folder with a file of the same name outside it, which no name may reach.
class ResourcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(_dir / "outside.txt", "secret");
        WriteFile(_dir / "outside.json", "{}");
        WriteFile(root() / "text" / "Questions.txt", "Q1\nQ2\n");
        // Same file name as in text/ but other contents, so the string that comes back tells which
        // of the two places won.
        WriteFile(root() / "Questions.txt", "shadowed by text/");
        WriteFile(root() / "Answers.txt", "only at the root");
        WriteFile(root() / "text" / "Notes.md", "markdown");
        // The contents start with the three bytes of a UTF-8 byte order mark, which the expected
        // text "with mark" no longer has.
        WriteFile(root() / "text" / "Bom.txt", "\xEF\xBB\xBFwith mark");
        WriteFile(root() / "text" / "FX" / "Deep.txt", "nested");
        WriteFile(root() / "layouts" / "Scene.json", R"({"nodes": [1, 2]})");
        WriteFile(root() / "layouts" / "Broken.json", "{\"nodes\": [1,\n 2");
        WriteFile(root() / "sounds" / "FX" / "click.ogg", "ogg");
        WriteFile(root() / "sounds" / "FX" / "tap.wav", "wav");
        WriteFile(root() / "sounds" / "FX" / "tap.ogg", "ogg");
        // A directory named like an image: a lookup that asked only whether the path exists would
        // accept it.
        fs::create_directories(root() / "sprites" / "folder.png");
    }
    fs::path root() const { return _dir / "assets"; }

    TestDir _dir;
};

TEST_F(ResourcesTest, TextIsFoundInTheTextFolderFirstThenAtTheRoot) {
    Resources resources(root());
    struct Case {
        const char* name;
        const char* expected;
    };
    // Names without an extension reach a .txt file, while Notes.md is used as written.
    // "./FX//Deep" must reach the same file as "FX/Deep", so harmless dots and doubled slashes are
    // not refused.
    const std::vector<Case> cases = {
        {"Questions", "Q1\nQ2\n"}, {"Answers", "only at the root"}, {"Notes.md", "markdown"},
        {"Bom", "with mark"},      {"FX/Deep", "nested"},           {"./FX//Deep", "nested"},
    };
    for (const auto& c : cases) {
        auto text = resources.LoadText(c.name);
        ASSERT_TRUE(text) << c.name << ": " << text.error().message;
        EXPECT_EQ(text.value(), c.expected) << c.name;
    }
}

TEST_F(ResourcesTest, AMissingResourceNamesEveryPlaceLookedAt) {
    Resources resources(root());
    auto text = resources.LoadText("Nope");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().code, static_cast<int>(PlatformError::NotFound));
    for (const fs::path& looked : {root() / "text" / "Nope.txt", root() / "Nope.txt"})
        EXPECT_NE(text.error().message.find(looked.string()), std::string::npos) << text.error().message;

    // Neither extension matches a file here. Finding the last candidate, boom.ogg, in the message
    // shows that the search did not stop at .wav.
    auto path = resources.Path("sounds/FX/boom", {".wav", ".ogg"});
    ASSERT_FALSE(path);
    EXPECT_NE(path.error().message.find("boom.ogg"), std::string::npos) << path.error().message;
}

TEST_F(ResourcesTest, NamesCannotLeaveTheAssetsFolder) {
    Resources resources(root());
    // This file exists, so a refusal must come from the check of the name and not from a failed
    // lookup.
    const std::string absolute = (_dir / "outside.txt").string();
    // "text/.." stays inside but names the root itself, which is no resource. The explicit length
    // 3 keeps the null byte in the last name; without it the string would end after "a".
    for (const std::string& bad :
         {std::string("../outside"), std::string("../outside.txt"), std::string("text/../../outside"),
          absolute, std::string("/etc/passwd"), std::string(""), std::string("."), std::string("text/.."),
          std::string("a\0b", 3)}) {
        SCOPED_TRACE(bad);
        auto text = resources.LoadText(bad);
        ASSERT_FALSE(text);
        // InvalidArgument, not NotFound: the name is refused as such, whether or not a file lies
        // behind it.
        EXPECT_EQ(text.error().code, static_cast<int>(PlatformError::InvalidArgument))
            << text.error().message;
        EXPECT_FALSE(resources.Path(bad));
        EXPECT_FALSE(resources.LoadJson(bad));
        EXPECT_FALSE(resources.Exists(bad));
    }
    EXPECT_FALSE(resources.LoadJson("../outside.json"));
}

TEST_F(ResourcesTest, JsonIsParsedAndAParseErrorNamesTheFileAndThePlace) {
    Resources resources(root());
    auto scene = resources.LoadJson("layouts/Scene.json");
    ASSERT_TRUE(scene) << scene.error().message;
    EXPECT_EQ(scene.value()["nodes"].size(), 2u);

    auto broken = resources.LoadJson("layouts/Broken.json");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().code, static_cast<int>(PlatformError::Damaged));
    EXPECT_NE(broken.error().message.find((root() / "layouts" / "Broken.json").string()), std::string::npos);
    // Broken.json has a line break after "[1," and ends early behind the 2, so the place reported
    // must be on the second line.
    EXPECT_NE(broken.error().message.find("line 2"), std::string::npos) << broken.error().message;
}

TEST_F(ResourcesTest, PathsOfFilesTryTheExtensionsInOrderAndSkipFolders) {
    Resources resources(root());
    struct Case {
        const char* name;
        // The two tap cases give the same extensions in opposite order and expect different files,
        // so the order of this list decides when both files exist.
        std::vector<std::string_view> extensions;
        const char* expected;  // relative to the root; nullptr: not found
    };
    const std::vector<Case> cases = {
        {"sounds/FX/click.ogg", {}, "sounds/FX/click.ogg"},
        {"sounds/FX/click", {".wav", ".ogg"}, "sounds/FX/click.ogg"},
        {"sounds/FX/tap", {".wav", ".ogg"}, "sounds/FX/tap.wav"},
        {"sounds/FX/tap", {".ogg", ".wav"}, "sounds/FX/tap.ogg"},
        {"sounds/FX/click", {}, nullptr},
        {"sprites/folder.png", {}, nullptr},
    };
    for (const auto& c : cases) {
        auto path = resources.Path(c.name, c.extensions);
        if (c.expected == nullptr) {
            EXPECT_FALSE(path) << c.name;
            continue;
        }
        ASSERT_TRUE(path) << c.name << ": " << path.error().message;
        EXPECT_EQ(path.value(), root() / c.expected) << c.name;
    }
    EXPECT_TRUE(resources.Exists("layouts/Scene.json"));
    EXPECT_FALSE(resources.Exists("sprites/folder.png"));
    EXPECT_FALSE(resources.Exists("layouts/None.json"));
}

}  // namespace
}  // namespace engine
