/*
 * Checks a store of typed key-value settings kept in one JSON file: what survives a save and a
 * load, which changes reach the disk, and what happens to a file that is damaged, newer or
 * unreadable. Setters change only memory, Save writes the file, and Load replaces what is in
 * memory with what the file holds. Most tests therefore use two stores on one TestDir, the second
 * standing for the next start of the program. A fixed clock is passed in so that the name given to
 * a damaged file can be compared exactly.
 */
#include "engine/platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "engine/platform/PlatformError.h"
#include "tests/engine/platform_test_dir.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testing::ModeOf;
using testing::ReadFile;
using testing::TestDir;
using testing::WriteFile;

// 2026-12-22 22:46:27 UTC, so a damaged file's new name is known in advance.
std::chrono::system_clock::time_point FixedTime() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1797979587));
}
// FixedTime() as it appears in the name of a file set aside. The two must be changed together, or
// the tests for damaged files look for the wrong name.
constexpr const char* kFixedStamp = "20261222T224627Z";

// Stores made from the same directory share one file but no memory, so a value passes between them
// only through Save and Load.
SettingsStore MakeStore(const TestDir& dir) {
    return SettingsStore(dir / SettingsStore::kFileName, FixedTime);
}

// Directory iteration has no defined order, so the names are sorted to let tests compare the whole
// list. Leftover temporary files show up here too.
std::vector<fs::path> Entries(const TestDir& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// ---------------------------------------------------------------- typed values and persistence

TEST(SettingsStoreValues, EveryKindOfValueSurvivesSaveAndLoadByAnotherStore) {
    TestDir dir;
    struct IntCase {
        std::string key;
        int value;
    };
    struct FloatCase {
        std::string key;
        float value;
    };
    struct StringCase {
        std::string key;
        std::string value;
    };
    // The limits of int and the empty key are meant to be ordinary input: each must come back
    // unchanged.
    const std::vector<IntCase> ints = {
        {"coins", 1000}, {"avatarIndex", -1}, {"min", INT_MIN}, {"max", INT_MAX}, {"", 7}};
    // These are compared with exact equality after the reload, so the file has to hold enough
    // digits for 0.3f and for the smallest denormal. JSON has no number for infinity, so those
    // values need a form of their own.
    const std::vector<FloatCase> floats = {{"volume", 0.3f},
                                           {"tiny", std::numeric_limits<float>::denorm_min()},
                                           {"big", -std::numeric_limits<float>::max()},
                                           {"inf", std::numeric_limits<float>::infinity()},
                                           {"-inf", -std::numeric_limits<float>::infinity()}};
    // The last value is not valid UTF-8 and has a null byte in the middle. Its explicit length 4
    // keeps the "z" after that byte, and the store must bring all four bytes back.
    const std::vector<StringCase> strings = {{"playerName", "Zoë \"the\" 🃏"},
                                             {"empty", ""},
                                             {"json", R"({"configVersion": 2, "x": [1, 2]})"},
                                             {"lines", "a\nb\tc\\"},
                                             {"notUtf8", std::string("\xff\xfe\x00z", 4)}};
    {
        SettingsStore store = MakeStore(dir);
        for (const auto& c : ints) store.SetInt(c.key, c.value);
        for (const auto& c : floats) store.SetFloat(c.key, c.value);
        for (const auto& c : strings) store.SetString(c.key, c.value);
        // NaN is kept out of the table because it is unequal to itself, so the equality check used
        // for the other floats would fail even on a correct reload.
        store.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
        ASSERT_TRUE(store.Save()) << store.Save().error().message;
    }
    SettingsStore reloaded = MakeStore(dir);
    ASSERT_TRUE(reloaded.Load());
    // The defaults passed here differ from every stored value, so a key that was lost or changed
    // its type cannot pass unnoticed.
    for (const auto& c : ints) EXPECT_EQ(reloaded.GetInt(c.key, 42), c.value) << c.key;
    for (const auto& c : floats) EXPECT_EQ(reloaded.GetFloat(c.key, 42.0f), c.value) << c.key;
    for (const auto& c : strings) EXPECT_EQ(reloaded.GetString(c.key, "default"), c.value) << c.key;
    EXPECT_TRUE(std::isnan(reloaded.GetFloat("nan", 1.0f)));
    // The extra one is the "nan" key: 5 ints, 5 floats, 5 strings and 1 make 16. A larger count
    // would mean that the store adds keys of its own.
    EXPECT_EQ(reloaded.Keys().size(), ints.size() + floats.size() + strings.size() + 1);
}

TEST(SettingsStoreValues, ReadsOfMissingKeysOrOfAnotherTypeGiveTheDefault) {
    TestDir dir;
    SettingsStore store = MakeStore(dir);
    store.SetInt("anInt", 5);
    store.SetFloat("aFloat", 2.5f);
    store.SetString("aString", "text");

    EXPECT_EQ(store.GetString("anInt", "def"), "def");
    // Even an int read as a float gives the default: the getters do not convert between types.
    EXPECT_EQ(store.GetFloat("anInt", -1.0f), -1.0f);
    EXPECT_EQ(store.GetInt("aFloat", -1), -1);
    EXPECT_EQ(store.GetString("aFloat", "def"), "def");
    EXPECT_EQ(store.GetInt("aString", -1), -1);
    EXPECT_EQ(store.GetFloat("aString", -1.0f), -1.0f);
    EXPECT_EQ(store.GetInt("missing", 9), 9);
    EXPECT_EQ(store.GetString("missing", "d"), "d");
    EXPECT_TRUE(store.HasKey("anInt"));
    EXPECT_FALSE(store.HasKey("missing"));

    // A set of another type replaces the value and its type.
    store.SetString("anInt", "now text");
    EXPECT_EQ(store.GetInt("anInt", -1), -1);
    EXPECT_EQ(store.GetString("anInt"), "now text");
    // Keys come sorted by byte value, so capitals go before small letters: "aFloat", "aString",
    // then "anInt". The key that changed its type is listed once.
    EXPECT_EQ(store.Keys(), (std::vector<std::string>{"aFloat", "aString", "anInt"}));
}

TEST(SettingsStorePersistence, OnlyFlushedChangesReachTheFile) {
    TestDir dir;
    SettingsStore first = MakeStore(dir);
    first.SetInt("kept", 1);
    first.SetInt("deletedLater", 2);
    ASSERT_TRUE(first.Save());
    // From here on the changes live only in the memory of the first store. A deletion waits for
    // Save just as a new value does, so the second store still sees "deletedLater".
    first.SetInt("neverFlushed", 3);
    first.DeleteKey("deletedLater");

    SettingsStore second = MakeStore(dir);
    ASSERT_TRUE(second.Load());
    EXPECT_EQ(second.Keys(), (std::vector<std::string>{"deletedLater", "kept"}));

    ASSERT_TRUE(first.Save());
    // The second store already holds "deletedLater" from its earlier load. That it disappears
    // shows that Load replaces the contents and does not merge into them.
    ASSERT_TRUE(second.Load());
    EXPECT_EQ(second.Keys(), (std::vector<std::string>{"kept", "neverFlushed"}));

    first.DeleteAll();
    ASSERT_TRUE(first.Save());
    ASSERT_TRUE(second.Load());
    EXPECT_TRUE(second.Keys().empty());
}

TEST(SettingsStorePersistence, SaveLeavesOnlyThePrivateFileAndLoadOfNoFileIsEmpty) {
    TestDir dir;
    SettingsStore store = MakeStore(dir);
    // No file is the normal state at a first start, so it counts as success, and loading must not
    // create one.
    ASSERT_TRUE(store.Load());
    EXPECT_TRUE(store.Keys().empty());
    EXPECT_TRUE(Entries(dir).empty());

    store.SetString("backendAccountID", "A1");
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(Entries(dir), (std::vector<fs::path>{"preferences.json"}));
    // Read and write for the owner only, whatever the umask would otherwise have allowed to
    // others.
    EXPECT_EQ(ModeOf(dir / "preferences.json"), 0600u);
}

TEST(SettingsStorePersistence, StoresInTwoDirectoriesDoNotSeeEachOther) {
    TestDir a;
    TestDir b;
    SettingsStore storeA = MakeStore(a);
    SettingsStore storeB = MakeStore(b);
    storeA.SetString("playerName", "Ann");
    storeB.SetString("playerName", "Bob");
    storeB.SetInt("coins", 5);
    ASSERT_TRUE(storeA.Save());
    ASSERT_TRUE(storeB.Save());

    SettingsStore again = MakeStore(a);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.GetString("playerName"), "Ann");
    EXPECT_FALSE(again.HasKey("coins"));
}

TEST(SettingsStorePersistence, SaveFailsWithAMessageWhenTheDirectoryIsGone) {
    TestDir dir;
    SettingsStore store(dir / "missing" / SettingsStore::kFileName);
    store.SetInt("x", 1);
    auto saved = store.Save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, static_cast<int>(PlatformError::Io));
    // The message names the .tmp file because Save writes there first, and that is the step which
    // fails. The missing directory is not created.
    EXPECT_NE(saved.error().message.find("missing/preferences.json.tmp"), std::string::npos)
        << saved.error().message;
}

// ---------------------------------------------------------------- interrupted writes and damage

TEST(SettingsStoreDamage, ATruncatedTemporaryFileLeftByACrashDoesNotTouchThePreviousData) {
    TestDir dir;
    SettingsStore writer = MakeStore(dir);
    writer.SetInt("coins", 1000);
    writer.SetString("playerName", "Ann");
    ASSERT_TRUE(writer.Save());
    const std::string good = ReadFile(dir / "preferences.json");
    // What a crash half way through the next flush leaves: the temporary file, cut off.
    WriteFile(dir / "preferences.json.tmp", good.substr(0, good.size() / 2));

    SettingsStore reader = MakeStore(dir);
    ASSERT_TRUE(reader.Load());
    EXPECT_EQ(reader.GetInt("coins"), 1000);
    EXPECT_EQ(reader.GetString("playerName"), "Ann");

    // The next flush writes over the leftover and completes.
    reader.SetInt("coins", 7);
    ASSERT_TRUE(reader.Save());
    ASSERT_TRUE(writer.Load());
    EXPECT_EQ(writer.GetInt("coins"), 7);
    // The temporary file is gone after a completed save, including the one that was left over from
    // before.
    EXPECT_EQ(Entries(dir), (std::vector<fs::path>{"preferences.json"}));
}

TEST(SettingsStoreDamage, ADamagedFileIsSetAsideWithItsBytesAndReported) {
    const std::string valid =
        R"({"format": "varn-preferences", "version": 1, "values": {"coins": {"int": 5}}})";
    struct Case {
        const char* name;
        std::string contents;
    };
    // Each case breaks one rule of the format. 2147483648 is one more than the largest int, 1e300
    // is beyond the range of a float, and "abc" has an odd number of hex digits, so it cannot be
    // whole bytes. Wrong values must count as damage and not be clamped, rounded or skipped.
    const std::vector<Case> cases = {
        {"cut off in the middle", valid.substr(0, valid.size() / 2)},
        {"empty", ""},
        {"not an object", "[1, 2]"},
        {"no format", R"({"version": 1, "values": {}})"},
        {"values not an object", R"({"format": "varn-preferences", "version": 1, "values": []})"},
        {"untyped value", R"({"format": "varn-preferences", "version": 1, "values": {"coins": 5}})"},
        {"two types",
         R"({"format": "varn-preferences", "version": 1, "values": {"c": {"int": 5, "float": 1}}})"},
        {"int out of range",
         R"({"format": "varn-preferences", "version": 1, "values": {"c": {"int": 2147483648}}})"},
        {"int that is a fraction",
         R"({"format": "varn-preferences", "version": 1, "values": {"c": {"int": 1.5}}})"},
        {"float too large",
         R"({"format": "varn-preferences", "version": 1, "values": {"c": {"float": 1e300}}})"},
        {"unknown type", R"({"format": "varn-preferences", "version": 1, "values": {"c": {"bool": true}}})"},
        {"bad hex bytes",
         R"({"format": "varn-preferences", "version": 1, "values": {"c": {"bytes": "abc"}}})"},
        {"binary garbage", std::string("\x00\x01\x02\xff", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const fs::path file = dir / "preferences.json";
        const fs::path aside = dir / (std::string("preferences.json.damaged-") + kFixedStamp);
        WriteFile(file, c.contents);

        SettingsStore store = MakeStore(dir);
        // A value set before Load must not survive it, even when the load fails; the check for
        // empty Keys() below depends on this one being set.
        store.SetInt("unsavedBeforeLoad", 1);
        auto loaded = store.Load();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().code, static_cast<int>(PlatformError::Damaged));
        EXPECT_NE(loaded.error().message.find(file.string()), std::string::npos) << loaded.error().message;
        EXPECT_NE(loaded.error().message.find(aside.string()), std::string::npos) << loaded.error().message;
        EXPECT_TRUE(store.Keys().empty());
        EXPECT_FALSE(fs::exists(file));
        // Compared byte by byte: the file is kept as it was found, so its contents can still be
        // recovered by hand.
        EXPECT_EQ(ReadFile(aside), c.contents);

        // The store works on: a new file is written beside the kept copy.
        store.SetInt("coins", 1000);
        ASSERT_TRUE(store.Save());
        EXPECT_EQ(ReadFile(aside), c.contents);
        SettingsStore again = MakeStore(dir);
        ASSERT_TRUE(again.Load());
        EXPECT_EQ(again.GetInt("coins"), 1000);
    }
}

TEST(SettingsStoreDamage, AnEarlierSetAsideCopyIsNeverReplaced) {
    TestDir dir;
    // The clock stands still, so all three damaged files ask for the same name. The first gets it,
    // and the later ones get "-2" and "-3" in place of overwriting it.
    const std::string base = (dir / "preferences.json.damaged-").string() + kFixedStamp;
    for (const char* contents : {"first damage", "second damage", "third damage"}) {
        WriteFile(dir / "preferences.json", contents);
        SettingsStore store = MakeStore(dir);
        EXPECT_FALSE(store.Load());
    }
    EXPECT_EQ(ReadFile(base), "first damage");
    EXPECT_EQ(ReadFile(base + "-2"), "second damage");
    EXPECT_EQ(ReadFile(base + "-3"), "third damage");
}

TEST(SettingsStoreDamage, AFileOfANewerFormatIsNeitherMovedNorOverwritten) {
    TestDir dir;
    const std::string newer =
        R"({"format": "varn-preferences", "version": 2, "values": {"coins": {"int": 5}}})";
    WriteFile(dir / "preferences.json", newer);

    SettingsStore store = MakeStore(dir);
    auto loaded = store.Load();
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message.find("newer version"), std::string::npos) << loaded.error().message;

    // After the refused load the store still takes values in memory, but Save must fail: writing
    // this version's format would destroy data that a newer program can still read.
    store.SetInt("coins", 1);
    auto saved = store.Save();
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message.find("not saving"), std::string::npos) << saved.error().message;
    EXPECT_EQ(ReadFile(dir / "preferences.json"), newer);
    EXPECT_EQ(Entries(dir), (std::vector<fs::path>{"preferences.json"}));
}

TEST(SettingsStoreDamage, AFileThatCannotBeReadIsReportedAndNotSetAside) {
    TestDir dir;
    // The "directory" of the file is a plain file: the read fails with ENOTDIR.
    WriteFile(dir / "notADirectory", "x");
    SettingsStore store(dir / "notADirectory" / SettingsStore::kFileName);
    auto loaded = store.Load();
    ASSERT_FALSE(loaded);
    // Io and not Damaged: nothing is known about the contents, so there is no ground for setting
    // the file aside.
    EXPECT_EQ(loaded.error().code, static_cast<int>(PlatformError::Io));
    EXPECT_FALSE(store.Save());
    EXPECT_EQ(ReadFile(dir / "notADirectory"), "x");
}

TEST(SettingsStoreDamage, AFifoInPlaceOfTheFileDoesNotHangTheLoad) {
    TestDir dir;
    // Opening a FIFO for reading normally blocks until some process opens it for writing. None
    // does here, so a plain open in Load would hang the whole test run.
    ASSERT_EQ(::mkfifo((dir / "preferences.json").c_str(), 0600), 0);
    SettingsStore store = MakeStore(dir);
    auto loaded = store.Load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().code, static_cast<int>(PlatformError::Damaged));
    // The load was refused as damage, which does not block saving, unlike a file of a newer
    // version.
    EXPECT_TRUE(store.Save());
}

}  // namespace
}  // namespace engine
