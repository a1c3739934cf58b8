/*
 * Checks how the data folder is chosen and how it is then created on disk. The location tests call
 * Resolve with a made-up environment, so their results do not depend on the variables of the
 * machine. The creation tests call Open inside a temporary folder and look at the resulting paths
 * and permission bits. Failures come back as result values, whose code or message is checked.
 */
#include "engine/platform/DataDir.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/platform/PlatformError.h"
#include "tests/engine/platform_test_dir.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testing::ModeOf;
using testing::TestDir;
using testing::WriteFile;

// The returned lookup owns its map, so it stays valid after the argument is gone. An absent name
// gives nullopt but a name set to "" gives an empty string, which leaves it to Resolve to treat
// the two alike.
DataDir::EnvLookup Env(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(DataDirLocation, FollowsTheOrderOfPrecedence) {
    struct Case {
        const char* name;
        fs::path explicitPath;
        std::map<std::string, std::string> env;
        fs::path expected;
    };
    // Each row leaves lower-ranked sources set where it can, to show that they lose. The product
    // name is added below XDG_DATA_HOME and HOME only: "/xdg/" becomes "/xdg/varn", while "/env/d"
    // and "/opt/data" are taken as they stand.
    const std::vector<Case> cases = {
        {"explicit path wins",
         "/opt/data",
         {{"VARN_DATA_DIR", "/env"}, {"XDG_DATA_HOME", "/xdg"}},
         "/opt/data"},
        {"variable beats xdg", "", {{"VARN_DATA_DIR", "/env/d"}, {"XDG_DATA_HOME", "/xdg"}}, "/env/d"},
        {"xdg", "", {{"XDG_DATA_HOME", "/xdg/"}, {"HOME", "/home/u"}}, "/xdg/varn"},
        {"relative xdg is ignored",
         "",
         {{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}},
         "/home/u/.local/share/varn"},
        {"empty values are unset",
         "",
         {{"VARN_DATA_DIR", ""}, {"XDG_DATA_HOME", ""}, {"HOME", "/h"}},
         "/h/.local/share/varn"},
        {"home", "", {{"HOME", "/home/u"}}, "/home/u/.local/share/varn"},
        {"relative explicit path is made absolute", "rel/d", {}, fs::current_path() / "rel/d"},
    };
    for (const auto& c : cases) {
        auto resolved = DataDir::Resolve("varn", c.explicitPath, Env(c.env));
        ASSERT_TRUE(resolved) << c.name << ": " << resolved.error().message;
        EXPECT_EQ(resolved.value(), c.expected) << c.name;
    }
}

TEST(DataDirLocation, AProductNameMustBeOnePlainFolderName) {
    for (const char* bad : {"", ".", "..", "a/b", "/abs"}) {
        // HOME is valid here, so the product name is the only reason left for a refusal.
        auto resolved = DataDir::Resolve(bad, {}, Env({{"HOME", "/home/u"}}));
        ASSERT_FALSE(resolved) << bad;
        EXPECT_EQ(resolved.error().code, static_cast<int>(PlatformError::InvalidArgument)) << bad;
    }
}

TEST(DataDirCreation, MissingFoldersAreCreatedOwnerOnlyAndExistingOnesKeepTheirMode) {
    TestDir root;
    fs::create_directories(root / "shared");
    // Set explicitly because the umask can narrow the mode given by create_directories, and the
    // check for 0755 below needs a known start.
    fs::permissions(root / "shared", fs::perms(0755));
    auto opened =
        DataDir::Open("varn", {}, Env({{"XDG_DATA_HOME", (root / "shared" / "new" / "share").string()}}));
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(opened.value().path(), root / "shared" / "new" / "share" / "varn");
    EXPECT_EQ(ModeOf(opened.value().path()), 0700u);
    // An intermediate folder made on the way is as private as the last one, while "shared", which
    // was there before, keeps its 0755.
    EXPECT_EQ(ModeOf(root / "shared" / "new"), 0700u);
    EXPECT_EQ(ModeOf(root / "shared"), 0755u);
    EXPECT_EQ(opened.value().File("device-id"), opened.value().path() / "device-id");

    // Opening again finds it as it is.
    auto again = DataDir::Open("varn", opened.value().path());
    ASSERT_TRUE(again);
    // The explicit path already ends in "varn" and must not get a second "varn" appended.
    EXPECT_EQ(again.value().path(), opened.value().path());
}

TEST(DataDirCreation, APathThatIsAFileIsRefusedByName) {
    TestDir root;
    WriteFile(root / "taken", "x");
    // The second path has a file as its parent, so creating the folder fails one level higher. The
    // message must still name the full path that was asked for.
    for (const fs::path& p : {root / "taken", root / "taken" / "below"}) {
        auto opened = DataDir::Open("varn", p);
        ASSERT_FALSE(opened) << p;
        EXPECT_NE(opened.error().message.find(p.string()), std::string::npos) << opened.error().message;
    }
}

}  // namespace
}  // namespace engine
