/*
 * Spreads the data that arrives with a login over the game: coins, achievements, rewards, avatar,
 * experience and remote settings. ProcessPlayerDataPayLoad first replaces the manager's copies of
 * user and title data, and later steps read those copies, so the replacement must stay ahead of
 * them. JSON settings go through small helpers that turn missing or damaged values into defaults
 * instead of throwing. The setup event comes last, when listeners can read the merged state.
 */
#include "src/backend/LoginPayloadMerge.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "src/backend/BackendManager.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerProfile.h"

namespace varn {

namespace {

using nlohmann::json;

// A title data value is a JSON text; its fields are read by their text: a number or a string
// gives its digits, a boolean its word. Anything else reads as missing.
std::optional<std::string> FieldText(const json& object, std::string_view field) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(std::string(field));
    if (it == object.end()) return std::nullopt;
    // Strings are taken with get because dump would keep the quotation marks; this way "12" and 12
    // both give the text 12.
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number() || it->is_boolean()) return it->dump();
    return std::nullopt;
}

// A missing field and one that cannot be parsed both give 0, so callers cannot tell them from a
// real 0.
int FieldInt(const json& object, std::string_view field) {
    auto text = FieldText(object, field);
    return text ? BackendManager::ParseInt(*text).value_or(0) : 0;
}

bool FieldBool(const json& object, std::string_view field) {
    auto text = FieldText(object, field);
    if (!text) return false;
    std::string lower = *text;
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // "TRUE" and a JSON true both count, while the number 1 does not, as its text is "1".
    return lower == "true";
}

json ParseObject(const std::string& text) {
    // With exceptions off, a damaged text gives a discarded value; that is not an object, so the
    // field helpers treat its fields as missing.
    return json::parse(text, nullptr, false);
}

}  // namespace

std::string LoginPayloadMerge::TitleDataForSkin(std::string_view plainKey, std::string_view skin2Key) const {
    // Index 0 uses the plain key, any other index the skin2 key. Neither falls back to the other,
    // and a missing key gives the same empty text as an empty value.
    const std::string key(GameSkinData::gameSkin().currentSkinIndex() != 0 ? skin2Key : plainKey);
    auto it = _backend.completeTitleData.find(key);
    return it == _backend.completeTitleData.end() ? std::string() : it->second;
}

void LoginPayloadMerge::ProcessPlayerDataPayLoad(const backend::LoginPayload& payload) {
    const bool secondSkin = GameSkinData::gameSkin().currentSkinIndex() != 0;
    // 1. Coins.
    if (payload.currencyBalances) {
        // Balances without a coins entry mean 0 coins, while no balances at all leave the coins
        // untouched. The clamp turns -5 into 0 and 3000000000 into 2147483647.
        auto it = payload.currencyBalances->find(std::string(Game::CURRENCY_COINS));
        const int64_t balance = it == payload.currencyBalances->end() ? 0 : it->second;
        PlayerProfile::InitCurrency(
            static_cast<int>(std::clamp<int64_t>(balance, 0, std::numeric_limits<int>::max())));
    }
    // 2. The login snapshot.
    _backend.completeUserData =
        payload.playerData.value_or(std::map<std::string, backend::PlayerDataValue>{});
    _backend.userAccountInfo = payload.accountInfo;
    // Replaced whole, not merged key by key: title data from an earlier login are gone when this
    // one brings none.
    _backend.completeTitleData = payload.titleData.value_or(std::map<std::string, std::string>{});
    // 3. Achievements.
    if (auto it = _backend.completeUserData.find(std::string(Game::PTD_ACHIEVEMENTS));
        it != _backend.completeUserData.end() && !it->second.value.empty())
        _backend.achievements.LoadAchievementsData(it->second.value);
    else
        _backend.achievements.CreateNewAchievementsData();
    // 4, 5. Daily reward state.
    _backend._rewards.ReadClaimState(_backend.completeUserData);
    // 6. The avatar chosen on another device, for a player who has none here.
    if (PlayerPreference::avatarIndex() == -1) {
        // The avatar URL carries the index as text, the form UpdateUserAvatarURL is given below;
        // text that does not parse gives -1, no avatar.
        PlayerProfile::SetGuestAvatarIndex(
            BackendManager::ParseInt(_backend.GetLocalUserAvatarURL()).value_or(-1));
        if (PlayerPreference::loginType() == LoginType::Guest)
            _backend.UpdateUserAvatarURL(std::to_string(PlayerPreference::avatarIndex()));
    }
    // 7. Experience.
    if (auto it = _backend.completeUserData.find(std::string(Game::PTD_PLAYER_XP));
        it != _backend.completeUserData.end())
        PlayerProfile::SetPlayerXP(BackendManager::ParseInt(it->second.value).value_or(0));
    else
        _backend.UpdateUserData(std::string(Game::PTD_PLAYER_XP), "0", true);
    // 8. Published version.
    {
        const std::string key(secondSkin ? Game::TD_ROOM_GAME_VERSION_SKIN2 : Game::TD_ROOM_GAME_VERSION);
        if (auto it = _backend.completeTitleData.find(key); it != _backend.completeTitleData.end())
            Game::globals().remoteGameVersion = FieldInt(ParseObject(it->second), "roomVerAndroid");
    }
    // 9. Cross-promotion, kept raw.
    _crossPromotionDataJSON =
        TitleDataForSkin(Game::TD_CROSS_PROMOTION_DATA, Game::TD_CROSS_PROMOTION_DATA_SKIN2);
    // 10. Ads.
    if (const std::string ads = TitleDataForSkin(Game::TD_AD_CONFIG, Game::TD_AD_CONFIG_SKIN2);
        !ads.empty()) {
        // A missing or empty text never gets here and leaves the ad settings alone; a damaged one
        // resets them to 0 and false.
        const json config = ParseObject(ads);
        auto& globals = Game::globals();
        globals.bannerAdPriority = FieldInt(config, "bannerpriority");
        globals.showBanner = FieldBool(config, "showbanner");
        globals.showInterstial = FieldBool(config, "showinterstitial");
    }
    // 11. Game configuration.
    if (auto it = _backend.completeTitleData.find(std::string(Game::TD_GAME_CONFIG));
        it != _backend.completeTitleData.end() && !it->second.empty())
        ProcessGameConfig(it->second);
    // 12. Share text. A value without a message keeps the text we had.
    if (const std::string share = TitleDataForSkin(Game::TD_APP_SHARE_URLS, Game::TD_APP_SHARE_URLS_SKIN2);
        !share.empty()) {
        const json config = ParseObject(share);
        // The contains test must come before the indexing, since a const json object may not be
        // indexed with a missing key.
        if (config.is_object() && config.contains("message") && config["message"].is_string()) {
            _shareUrlAvailablePlatformsMessage = config["message"].get<std::string>();
            PlayerPreference::SetShareUrlAvailablePlatformsMessage(_shareUrlAvailablePlatformsMessage);
        }
    }
    // 13. Redirect configuration, kept raw.
    {
        auto it = _backend.completeTitleData.find(std::string(Game::TD_GAME_REDIRECT_CONFIG));
        // Unlike the share text, a missing entry clears the previous value.
        _gameRedirectConfig = it == _backend.completeTitleData.end() ? std::string() : it->second;
    }
    // 14. Voice chat switch.
    if (auto it = _backend.completeTitleData.find("voicechat");
        it != _backend.completeTitleData.end() && !it->second.empty())
        _backend.useVoiceChat = FieldBool(ParseObject(it->second), "flag");
    // 15.
    BackendManager::onBackendSetupCompleteEvent().Raise(true);
}

void LoginPayloadMerge::ProcessGameConfig(const std::string& gameConfigJSON) {
    auto remote = GameConfig::FromJson(gameConfigJSON);
    // Only a configuration that reads well is ever stored: a damaged stored text would otherwise
    // shut out every later one, and the cache stays as it was.
    if (!remote) {
        engine::Log::Warning("backend: title game configuration ignored: " + remote.error().message);
        return;
    }
    const std::string stored = PlayerPreference::gameConfig();
    auto local = stored.empty() ? remote : GameConfig::FromJson(stored);
    // The !local test must precede local.value(). Stored version 3 gives way to remote 5, but 5
    // against 5 keeps the stored text, so changed content needs a higher version to be taken up.
    if (stored.empty() || !local || local.value().configVersion < remote.value().configVersion) {
        PlayerPreference::SetGameConfig(gameConfigJSON);
        local = remote;
    }
    // Either the stored configuration parsed and is recent enough, or local was just set to the
    // remote one, so a value is present here.
    Game::CacheGameConfig(local.value());
}

std::string LoginPayloadMerge::shareUrlAvailablePlatformsMessage() const {
    // Until a payload brings a message in this run, the one kept in the preferences is used.
    return _shareUrlAvailablePlatformsMessage.empty() ? PlayerPreference::shareUrlAvailablePlatformsMessage()
                                                      : _shareUrlAvailablePlatformsMessage;
}

}  // namespace varn
