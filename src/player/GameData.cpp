/*
 * Turns the skin configuration files into a cached GameSkins. On the first call gameSkin runs
 * Load, which takes the file list from skins.json or from the folder and passes each parsed file
 * to GameData::FromJson. That function pulls the fields through a FieldReader, which remembers the
 * first problem, and then checks rules that span several fields. Any error ends the load, so a
 * skin set is complete or not produced at all.
 */
#include "src/player/GameData.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/platform/Resources.h"
#include "src/player/Game.h"

namespace varn {
namespace {

using nlohmann::json;

// Reads the fields of one JSON object, remembering the first problem; every field must be read
// exactly once so that unknown fields can be reported afterwards.
class FieldReader {
  public:
    // Keeps a reference to the object but its own copy of the source name, so the JSON must
    // outlive the reader.
    FieldReader(const json& object, std::string source) : _object(object), _source(std::move(source)) {}

    // The error text doubles as the state: once it is set, the remaining reads do nothing, which
    // lets a caller read all fields in a row and check once at the end.
    bool failed() const { return !_error.empty(); }
    const std::string& error() const { return _error; }

    // On a missing or unsuitable value, out keeps what it had. The type is tested before get,
    // which would throw on a text, and the range before narrowing to int.
    void Int(const char* key, int& out) {
        const json* value = Take(key);
        if (!value) return;
        if (!value->is_number_integer() || value->get<long long>() < std::numeric_limits<int>::min() ||
            value->get<long long>() > std::numeric_limits<int>::max())
            return Fail(key, "expected a whole number");
        out = value->get<int>();
    }
    void Bool(const char* key, bool& out) {
        const json* value = Take(key);
        if (!value) return;
        if (!value->is_boolean()) return Fail(key, "expected true or false");
        out = value->get<bool>();
    }
    void String(const char* key, std::string& out) {
        const json* value = Take(key);
        if (!value) return;
        if (!value->is_string()) return Fail(key, "expected a text");
        out = value->get<std::string>();
    }
    void Strings(const char* key, std::vector<std::string>& out) {
        const json* value = Take(key);
        if (!value) return;
        if (!value->is_array()) return Fail(key, "expected a list of texts");
        // Cleared so that the list replaces earlier content instead of adding to it. A wrong item
        // further on leaves a partly filled list, so the result is usable only if failed() is
        // still false.
        out.clear();
        for (const auto& item : *value) {
            if (!item.is_string()) return Fail(key, "expected a list of texts");
            out.push_back(item.get<std::string>());
        }
    }
    // An optional {"fr": [...], ...} of text lists; missing reads as none.
    void StringsByLanguage(const char* key, std::map<std::string, std::vector<std::string>>& out) {
        // Does not go through Take, which would report a missing key as an error. The key is still
        // recorded as seen, otherwise RejectUnknown would refuse it when present.
        if (failed()) return;
        _seen.insert(key);
        const auto it = _object.find(key);
        if (it == _object.end()) return;
        if (!it->is_object()) return Fail(key, "expected {\"language\": [texts]}");
        out.clear();
        for (const auto& [language, list] : it->items()) {
            if (!list.is_array()) return Fail(key, "expected {\"language\": [texts]}");
            // Creates the entry even for an empty list; ChatPresetsFor treats such a language as
            // having no presets of its own.
            auto& texts = out[language];
            for (const auto& item : list) {
                if (!item.is_string()) return Fail(key, "expected {\"language\": [texts]}");
                texts.push_back(item.get<std::string>());
            }
        }
    }
    template <typename E>
    void Enum(const char* key, E& out) {
        std::string name;
        String(key, name);
        // A failed read leaves the name empty; stopping here avoids looking that up as an enum
        // name.
        if (failed() || !_object.contains(key)) return;
        const auto member = EnumFromName<E>(name);
        if (!member) return Fail(key, "'" + name + "' is not one of the allowed names");
        out = *member;
    }
    void Profiles(const char* key, std::vector<AIPlayerProfile>& out) {
        const json* value = Take(key);
        if (!value) return;
        if (!value->is_array()) return Fail(key, "expected a list of {\"playerName\", \"avatarID\"}");
        out.clear();
        for (const auto& item : *value) {
            // As both keys are known to exist by the last test, a size of 2 means that there are
            // no others. The avatar number is checked against the avatar list later, in
            // GameData::FromJson.
            if (!item.is_object() || !item.contains("playerName") || !item["playerName"].is_string() ||
                !item.contains("avatarID") || !item["avatarID"].is_number_integer() || item.size() != 2)
                return Fail(key, "expected a list of {\"playerName\", \"avatarID\"}");
            out.push_back({item["playerName"].get<std::string>(), item["avatarID"].get<int>()});
        }
    }

    // Call after reading every field.
    void RejectUnknown() {
        // After a failure Take no longer records keys, so the set of seen names is incomplete and
        // says nothing about unknown fields.
        if (failed()) return;
        for (const auto& [key, value] : _object.items())
            if (!_seen.contains(key)) return Fail(key.c_str(), "unknown field");
    }

    // Keeps the first message and drops later ones. It returns nothing, so the void readers can
    // report and leave in one statement.
    void Fail(const char* key, const std::string& what) {
        if (_error.empty()) _error = _source + ": field '" + key + "': " + what;
    }

  private:
    // Marks the key as seen and returns a pointer into the JSON object, not a copy. Null means
    // stop: either an earlier read failed or the key is missing, which is recorded here as the
    // error.
    const json* Take(const char* key) {
        if (failed()) return nullptr;
        _seen.insert(key);
        const auto it = _object.find(key);
        if (it == _object.end()) {
            Fail(key, "missing");
            return nullptr;
        }
        return &*it;
    }

    const json& _object;
    std::string _source;
    std::string _error;
    std::set<std::string, std::less<>> _seen;
};

}  // namespace

Result<GameData> GameData::FromJson(const json& object, const std::string& source) {
    if (!object.is_object()) return Result<GameData>::Fail(1, source + ": expected a JSON object");
    GameData data;
    FieldReader read(object, source);
    // A new field of GameData needs its own read in this sequence, or a file that contains it is
    // refused as unknown. Except for chatPresetsByLanguage, each field read here must be present,
    // so the defaults in the struct do not stand in for a missing one.
    read.Int("gameVersion", data.gameVersion);
    read.Enum("gameMode", data.gameMode);
    read.String("backendTitleID", data.backendTitleID);
    read.String("realtimeAppID", data.realtimeAppID);
    read.String("chatAppID", data.chatAppID);
    read.String("adServiceGameIDAndroid", data.adServiceGameIDAndroid);
    read.String("adServiceGameIDiOS", data.adServiceGameIDiOS);
    read.Bool("useTestAds", data.useTestAds);
    read.Int("rewardAdCoins", data.rewardAdCoins);
    read.String("backgroundMusicClip", data.backgroundMusicClip);
    read.Strings("guestAvatars", data.guestAvatars);
    read.Profiles("aiPlayerProfiles", data.aiPlayerProfiles);
    read.Profiles("onlineAIPlayerProfiles", data.onlineAIPlayerProfiles);
    read.Strings("chatPresets", data.chatPresets);
    read.StringsByLanguage("chatPresetsByLanguage", data.chatPresetsByLanguage);
    read.String("privacyPolicyURL", data.privacyPolicyURL);
    read.String("facebookPageURL", data.facebookPageURL);
    read.String("androidDeveloperID", data.androidDeveloperID);
    read.Enum("baseGoogleLink", data.baseGoogleLink);
    read.String("iosAPPID", data.iosAPPID);
    read.String("macAPPID", data.macAPPID);
    read.String("uwpAPPID", data.uwpAPPID);
    read.String("gameTitle", data.gameTitle);
    read.String("storeDetailsURL", data.storeDetailsURL);
    read.String("serviceHost", data.serviceHost);
    read.Int("roomsPort", data.roomsPort);
    read.Int("httpPort", data.httpPort);
    read.String("server", data.server);
    read.Int("voicePort", data.voicePort);
    read.String("domain", data.domain);
    read.String("tokenIssuer", data.tokenIssuer);
    // Must follow the last read, because a key not yet read would count as unknown.
    read.RejectUnknown();
    if (read.failed()) return Result<GameData>::Fail(1, read.error());

    // The game indexes these lists without further checks, so an unusable list is a load error.
    if (data.guestAvatars.empty()) return Result<GameData>::Fail(1, source + ": field 'guestAvatars': empty");
    if (data.aiPlayerProfiles.empty())
        return Result<GameData>::Fail(1, source + ": field 'aiPlayerProfiles': empty");
    if (data.onlineAIPlayerProfiles.empty())
        return Result<GameData>::Fail(1, source + ": field 'onlineAIPlayerProfiles': empty");
    // Avatar numbers are positions in guestAvatars: with 4 avatars, 0 to 3 pass and 4 is an error.
    // This runs after the reads since it needs both lists complete.
    const int avatarCount = static_cast<int>(data.guestAvatars.size());
    for (const auto* list : {&data.aiPlayerProfiles, &data.onlineAIPlayerProfiles})
        for (const auto& profile : *list)
            if (profile.avatarID < 0 || profile.avatarID >= avatarCount)
                return Result<GameData>::Fail(1, source + ": profile '" + profile.playerName +
                                                     "' uses avatar " + std::to_string(profile.avatarID) +
                                                     ", outside the " + std::to_string(avatarCount) +
                                                     " avatars");
    if (data.roomsPort < 0 || data.roomsPort > 65535 || data.httpPort < 0 || data.httpPort > 65535 ||
        data.voicePort < 0 || data.voicePort > 65535)
        return Result<GameData>::Fail(1, source + ": ports must be 0 to 65535");
    return data;
}

int GameSkins::currentSkinIndex() const {
    return Game::globals().useGameSkinCleaner ? 0 : skinIndex;
}

const GameData& GameSkins::currentGameData() const {
    // Load guarantees at least one skin.
    const auto last = static_cast<int>(skins.size()) - 1;
    // With three skins last is 2, so index 7 selects skin 2 and index -1 selects skin 0. An empty
    // list would put the upper bound below the lower one, which std::clamp does not allow.
    return skins[static_cast<std::size_t>(std::clamp(currentSkinIndex(), 0, last))];
}

// The order of the file list becomes the order of the skins, so skinIndex counts along that list.
// The first file that fails to load or to pass its checks ends the whole load with its error.
Result<GameSkins> GameSkinData::Load(const engine::Resources& resources) {
    const std::string setName = "config/skins.json";
    auto set = resources.LoadJson(setName);
    if (!set) return set.error();
    const json& doc = set.value();
    // Both keys must be there and nothing else; an empty "skins" list is allowed and leads to the
    // folder search below.
    if (!doc.is_object() || !doc.contains("skinIndex") || !doc["skinIndex"].is_number_integer() ||
        !doc.contains("skins") || !doc["skins"].is_array() || doc.size() != 2)
        return Result<GameSkins>::Fail(1,
                                       setName + ": expected {\"skinIndex\": int, \"skins\": [file, ...]}");

    GameSkins skins;
    // Not checked against the number of skins here; currentGameData clamps it on use.
    skins.skinIndex = doc["skinIndex"].get<int>();
    std::vector<std::string> files;
    for (const auto& name : doc["skins"]) {
        if (!name.is_string()) return Result<GameSkins>::Fail(1, setName + ": 'skins' must list file names");
        const std::filesystem::path file = name.get<std::string>();
        // Skin files are names inside the config folder, never paths that lead elsewhere.
        if (file.has_parent_path() || file.extension() != ".json")
            return Result<GameSkins>::Fail(
                1, setName + ": '" + file.string() + "' is not a file name in config/");
        files.push_back("config/" + file.string());
    }
    if (files.empty()) {
        // No skins listed: one skin per configuration file found, in name order.
        std::error_code error;
        // With the error code given, a folder that cannot be opened yields an empty loop instead
        // of an exception, and the check for an empty list below then reports it.
        for (const auto& entry : std::filesystem::directory_iterator(resources.root() / "config", error))
            if (entry.path().extension() == ".json" && entry.path().filename() != "skins.json")
                files.push_back("config/" + entry.path().filename().string());
        // Directory order is unspecified, so sorting keeps skinIndex pointing at the same file
        // everywhere. The comparison is by character: "skin10.json" comes before "skin2.json".
        std::sort(files.begin(), files.end());
    }
    if (files.empty()) return Result<GameSkins>::Fail(1, "config/: no skin configuration found");
    for (const auto& file : files) {
        auto skinDoc = resources.LoadJson(file);
        if (!skinDoc) return skinDoc.error();
        auto data = GameData::FromJson(skinDoc.value(), file);
        if (!data) return data.error();
        skins.skins.push_back(std::move(data).value());
    }
    return skins;
}

namespace {
// Empty until the first gameSkin call on an App, so each App loads its own set.
struct GameSkinSlot {
    std::optional<GameSkins> skins;
};
}  // namespace

// Fills the slot once and afterwards returns the same object, so edits to the files have no effect
// on an App that has already loaded them.
const GameSkins& GameSkinData::gameSkin() {
    auto& slot = engine::App::Current().Slot<GameSkinSlot>();
    if (!slot.skins) {
        auto loaded = Load(engine::App::Current().resources());
        if (!loaded) {
            engine::Log::Error("app configuration: " + loaded.error().message);
            std::abort();
        }
        slot.skins = std::move(loaded).value();
    }
    return *slot.skins;
}

}  // namespace varn
