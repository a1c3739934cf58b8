// PlayerPreference: typed access to the device's stored preferences, with the key names and
// defaults the game relies on, the first-launch setup that seeds a new install, and the event
// that tells the menus about a coin change made while not logged in to the backend.
//
// Encodings: booleans are stored as the int 1 or 0 and read as true only for exactly 1;
// enumerations (the login type, the language code) are stored by member name and a stored name
// that is no member reads as the default. The store is the current App's settings store; it is
// flushed when the app quits or goes to the background (PlayerPreferenceComponent does that).
#pragma once

#include <string>
#include <string_view>

#include "engine/core/Event.h"
#include "src/player/GameEnums.h"

namespace varn {

class PlayerPreference {
  public:
    // Language codes of the text table, stored by name.
    static constexpr std::string_view kLanguageCodes[] = {"en", "fr", "de", "es", "it", "pt"};

    static std::string playerName();
    static void SetPlayerName(const std::string& value);
    static std::string backendID();
    static void SetBackendID(const std::string& value);
    static std::string gameConfig();
    static void SetGameConfig(const std::string& value);
    static std::string shareUrlAvailablePlatformsMessage();
    static void SetShareUrlAvailablePlatformsMessage(const std::string& value);
    static int avatarIndex();
    static void SetAvatarIndex(int value);
    static int coins();
    // Raises onPlayerOfflineCoinsUpdatedEvent(previous, value) in an offline build or while this
    // run is not logged in to the backend.
    static void SetCoins(int value);
    static int playerXP();
    static void SetPlayerXP(int value);
    static int gamesPlayed();
    static void SetGamesPlayed(int value);
    static int launchCount();
    static void SetLaunchCount(int value);
    static bool enjoyingTheGame();
    static void SetEnjoyingTheGame(bool value);
    static bool askedOnceIfEnjoyingTheGame();
    static void SetAskedOnceIfEnjoyingTheGame(bool value);
    static bool didRate();
    static void SetDidRate(bool value);
    static bool defaultLangSelected();
    static void SetDefaultLangSelected(bool value);
    static std::string defaultSelectedLangCode();
    static void SetDefaultSelectedLangCode(std::string_view code);
    static bool isSFXEnabled();
    static void SetIsSFXEnabled(bool value);
    static bool isMusicEnabled();
    static void SetIsMusicEnabled(bool value);
    static bool isLoggedIn();
    static void SetIsLoggedIn(bool value);
    static LoginType loginType();
    static void SetLoginType(LoginType value);
    static std::string pushID();
    static void SetPushID(const std::string& value);

    // Wipes and seeds a store that lacks the setup marker "1"; keeps a marked store as it is.
    static void SetupGamePreferenceOnFirstLaunch();
    // Writes the store to disk; a failure is logged (the values stay in memory and the next
    // flush tries again).
    static void Flush();

    static engine::Event<int, int>& onPlayerOfflineCoinsUpdatedEvent();

    // Key names, for the parts that read them directly (tests, tools).
    static constexpr std::string_view kSetupMarkerKey = "1";
};

}  // namespace varn
