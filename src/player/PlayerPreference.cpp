/*
 * Maps each typed preference to a fixed key in the current App's settings store, with a default
 * for a missing key. Getters read the store on every call and keep no copy here, so a change of
 * current App changes which preferences are seen. Setters change the store, and Flush() is what
 * asks it to save; only the login flag and the first-launch setup flush by themselves. Coin
 * changes may also raise an event that is kept per App.
 */
#include "src/player/PlayerPreference.h"

#include <algorithm>

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/platform/SettingsStore.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"

namespace varn {
namespace {

// Looked up on each call rather than cached, because the current App can differ between calls.
engine::SettingsStore& Store() {
    return engine::App::Current().settings();
}

std::string GetString(std::string_view key, std::string_view fallback) {
    return Store().GetString(std::string(key), std::string(fallback));
}
void SetString(std::string_view key, const std::string& value) {
    Store().SetString(std::string(key), value);
}
int GetInt(std::string_view key, int fallback) {
    return Store().GetInt(std::string(key), fallback);
}
void SetInt(std::string_view key, int value) {
    Store().SetInt(std::string(key), value);
}
// Only exactly 1 reads as true: a stored 2 is false.
bool GetBool(std::string_view key) {
    // A missing key reads as 0 and therefore as false, so a switch that should start on has to be
    // seeded by the first-launch setup.
    return GetInt(key, 0) == 1;
}
void SetBool(std::string_view key, bool value) {
    SetInt(key, value ? 1 : 0);
}

// Lives in an App slot, so listeners of one App do not hear coin changes made in another.
struct PreferenceEvents {
    engine::Event<int, int> offlineCoinsUpdated;
};

}  // namespace

std::string PlayerPreference::playerName() {
    return GetString("playerName", "Player");
}
void PlayerPreference::SetPlayerName(const std::string& value) {
    SetString("playerName", value);
}
std::string PlayerPreference::backendID() {
    return GetString("backendAccountID", "");
}
void PlayerPreference::SetBackendID(const std::string& value) {
    SetString("backendAccountID", value);
}
std::string PlayerPreference::gameConfig() {
    return GetString("gameConfig", "");
}
void PlayerPreference::SetGameConfig(const std::string& value) {
    SetString("gameConfig", value);
}
std::string PlayerPreference::shareUrlAvailablePlatformsMessage() {
    return GetString("shareUrlAvailablePlatformsMessage", "");
}
void PlayerPreference::SetShareUrlAvailablePlatformsMessage(const std::string& value) {
    SetString("shareUrlAvailablePlatformsMessage", value);
}
int PlayerPreference::avatarIndex() {
    return GetInt("avatarIndex", 0);
}
void PlayerPreference::SetAvatarIndex(int value) {
    SetInt("avatarIndex", value);
}
int PlayerPreference::coins() {
    return GetInt("coins", 0);
}

// The old amount is read before the write, and the event is raised after it, so a listener calling
// coins() sees the new amount. With 300 stored, SetCoins(450) raises (300, 450). Setting the same
// amount again still raises, with two equal numbers, and no range is checked here.
void PlayerPreference::SetCoins(int value) {
    const int previous = coins();
    SetInt("coins", value);
    const bool offlineBuild = GameSkinData::gameSkin().currentGameData().gameMode == GameMode::Offline;
    const bool loggedIn = Game::globals().loggedInToCurrentSession;
    // Online and logged in, the coin event of the player's currency reports the change instead.
    if (offlineBuild || !loggedIn) onPlayerOfflineCoinsUpdatedEvent().Raise(previous, value);
}

int PlayerPreference::playerXP() {
    return GetInt("playerXP", 0);
}
void PlayerPreference::SetPlayerXP(int value) {
    SetInt("playerXP", value);
}
int PlayerPreference::gamesPlayed() {
    return GetInt("gamesPlayed", 0);
}
void PlayerPreference::SetGamesPlayed(int value) {
    SetInt("gamesPlayed", value);
}
int PlayerPreference::launchCount() {
    return GetInt("launchCount", 0);
}
void PlayerPreference::SetLaunchCount(int value) {
    SetInt("launchCount", value);
}
bool PlayerPreference::enjoyingTheGame() {
    return GetBool("enjoyingTheGame");
}
void PlayerPreference::SetEnjoyingTheGame(bool value) {
    SetBool("enjoyingTheGame", value);
}
bool PlayerPreference::askedOnceIfEnjoyingTheGame() {
    return GetBool("askedOnceIfEnjoyingTheGame");
}
void PlayerPreference::SetAskedOnceIfEnjoyingTheGame(bool value) {
    SetBool("askedOnceIfEnjoyingTheGame", value);
}
bool PlayerPreference::didRate() {
    return GetBool("didRate");
}
void PlayerPreference::SetDidRate(bool value) {
    SetBool("didRate", value);
}
bool PlayerPreference::defaultLangSelected() {
    return GetBool("defaultLangSelected");
}
void PlayerPreference::SetDefaultLangSelected(bool value) {
    SetBool("defaultLangSelected", value);
}

// The stored code is checked on reading, since the setter stores whatever it is given. A stored
// "fr" is returned as it is; a stored "xx" gives "en" and remains in the store.
std::string PlayerPreference::defaultSelectedLangCode() {
    const std::string stored = GetString("defaultSelectedLangCode", "en");
    const bool known =
        std::ranges::find(kLanguageCodes, std::string_view(stored)) != std::end(kLanguageCodes);
    return known ? stored : "en";
}
void PlayerPreference::SetDefaultSelectedLangCode(std::string_view code) {
    SetString("defaultSelectedLangCode", std::string(code));
}

// False on a store that has not been set up; the first-launch setup turns both sound switches on.
bool PlayerPreference::isSFXEnabled() {
    return GetBool("isSFXEnabled");
}
void PlayerPreference::SetIsSFXEnabled(bool value) {
    SetBool("isSFXEnabled", value);
}
bool PlayerPreference::isMusicEnabled() {
    return GetBool("isMusicEnabled");
}
void PlayerPreference::SetIsMusicEnabled(bool value) {
    SetBool("isMusicEnabled", value);
}
bool PlayerPreference::isLoggedIn() {
    return GetBool("isLoggedIn");
}
void PlayerPreference::SetIsLoggedIn(bool value) {
    SetBool("isLoggedIn", value);
    // A login (or logout) is what a second launch starts from: it must survive a crash or a
    // killed process, not only a clean quit, or the player is asked for everything again.
    Flush();
}

// The text goes through EnumFromName, so "Guest" gives Guest, while a missing key or an unknown
// name gives None.
LoginType PlayerPreference::loginType() {
    return EnumFromName<LoginType>(GetString("loginType", "None")).value_or(LoginType::None);
}
void PlayerPreference::SetLoginType(LoginType value) {
    // A value outside the enum has an empty name; that is stored and later reads back as None.
    SetString("loginType", std::string(EnumName(value)));
}

std::string PlayerPreference::pushID() {
    return GetString("pushID", "");
}
void PlayerPreference::SetPushID(const std::string& value) {
    SetString("pushID", value);
}

// Must run before anything whose stored values should last, because an unmarked store loses every
// key. On later launches the marker makes it return at once, so the player's own choices are not
// overwritten by the seeds.
void PlayerPreference::SetupGamePreferenceOnFirstLaunch() {
    auto& store = Store();
    if (store.HasKey(std::string(kSetupMarkerKey))) return;
    // A store without the marker was written by an earlier version (or is new): wipe it once.
    store.DeleteAll();
    Flush();
    SetInt(kSetupMarkerKey, 1);
    SetIsSFXEnabled(true);
    SetIsMusicEnabled(true);
    // The store was just wiped, so the previous amount is 0 and, offline or not logged in, this
    // raises (0, 1000). It also reads the skin's game data, which therefore has to be available by
    // now.
    SetCoins(1000);
    // Differs from the getter's default of 0: after setup avatarIndex() returns -1 until an avatar
    // is set, so check it before using it as an index.
    SetAvatarIndex(-1);
    Flush();
}

void PlayerPreference::Flush() {
    // The error is logged and not returned, so callers carry on without knowing that the save
    // failed.
    if (auto saved = Store().Save(); !saved)
        engine::Log::Error("preferences could not be saved: " + saved.error().message);
}

// The reference belongs to the App that is current at the call, so subscribe and unsubscribe under
// the same App.
engine::Event<int, int>& PlayerPreference::onPlayerOfflineCoinsUpdatedEvent() {
    return engine::App::Current().Slot<PreferenceEvents>().offlineCoinsUpdated;
}

}  // namespace varn
