// GameData: the app configuration of one skin (branded variant): service ids and addresses,
// the build's version number, avatars, computer-player profiles, chat presets and links.
// GameSkins: the skin set with the index of the skin this build uses.
//
// Both are data files under assets/config/ (skins.json and one file per skin), read once per
// device and cached. A configuration file is checked whole: a missing, mistyped or unknown field
// is a load error naming the file and the field, so a typo never ships as a silent default.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/Result.h"
#include "src/player/GameEnums.h"

namespace engine {
class Resources;
}

namespace varn {

struct AIPlayerProfile {
    std::string playerName;
    int avatarID = 0;
};

enum class BaseGoogleLink { dev = 0, developer = 1 };

template <>
struct EnumNames<BaseGoogleLink> {
    static constexpr std::array names{
        std::pair<BaseGoogleLink, std::string_view>{BaseGoogleLink::dev, "dev"},
        std::pair<BaseGoogleLink, std::string_view>{BaseGoogleLink::developer, "developer"}};
};

struct GameData {
    int gameVersion = 0;
    GameMode gameMode = GameMode::Online;
    std::string backendTitleID;
    std::string realtimeAppID;
    std::string chatAppID;
    std::string adServiceGameIDAndroid;
    std::string adServiceGameIDiOS;
    bool useTestAds = true;
    int rewardAdCoins = 0;
    std::string backgroundMusicClip;        // asset path of the music
    std::vector<std::string> guestAvatars;  // asset paths of the avatar pictures
    std::vector<AIPlayerProfile> aiPlayerProfiles;
    std::vector<AIPlayerProfile> onlineAIPlayerProfiles;
    std::vector<std::string> chatPresets;  // in English
    // The presets in the other languages of the game; a language without its own list uses
    // chatPresets.
    std::map<std::string, std::vector<std::string>> chatPresetsByLanguage;
    const std::vector<std::string>& ChatPresetsFor(const std::string& language) const {
        const auto it = chatPresetsByLanguage.find(language);
        return it != chatPresetsByLanguage.end() && !it->second.empty() ? it->second : chatPresets;
    }
    std::string privacyPolicyURL;
    std::string facebookPageURL;
    std::string androidDeveloperID;
    BaseGoogleLink baseGoogleLink = BaseGoogleLink::dev;
    std::string iosAPPID;
    std::string macAPPID;
    std::string uwpAPPID;
    std::string gameTitle;
    // The app store's details page; an app's package id is added as its "id" value.
    std::string storeDetailsURL;
    // Where the services of this skin are reached. Port 0 means: read the local daemon's
    // ports.json (see docs/varnd.md).
    std::string serviceHost;
    int roomsPort = 0;
    int httpPort = 0;
    // The voice service: host (empty: serviceHost), port (0: ports.json "voice"), the domain of
    // its accounts and channels and the issuer of its tokens.
    std::string server;
    int voicePort = 0;
    std::string domain = "varn";
    std::string tokenIssuer = "varn";

    // `source` names the file in error messages.
    static Result<GameData> FromJson(const nlohmann::json& json, const std::string& source);
};

struct GameSkins {
    std::vector<GameData> skins;
    int skinIndex = 0;

    // 0 while the skin cleaner is set (Game::globals().useGameSkinCleaner), else skinIndex.
    int currentSkinIndex() const;
    // The skin at currentSkinIndex; an index past the end selects the last skin.
    const GameData& currentGameData() const;
};

// The skin set of the current device, loaded from the assets on first use and then cached.
// A broken configuration is fatal for the game: it is reported with the file and field and the
// process stops, because nothing can run without the avatars, profiles and service settings.
class GameSkinData {
  public:
    static const GameSkins& gameSkin();
    // Loads the skin set from the assets folder (config/skins.json and the skin files).
    // Exposed for tests.
    static Result<GameSkins> Load(const engine::Resources& resources);
};

}  // namespace varn
