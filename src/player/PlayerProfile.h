// PlayerProfile: everything the game knows about the local player: display name, backend
// account id, avatar, experience points and level, games played, push id, coin balance, the
// profile card published to room peers, and the pools of computer-player profiles.
//
// Every value has a local copy in the stored preferences. In an online build the backend copy is
// the authority while the device has a network: XP, games played and the push id are then read
// from memory (filled at login and by the menu), and coins from the login's Currency; the changes
// the backend keeps are raised as PlayerStateChange events, which the backend's PlayerStateSync
// writes. Offline builds keep everything in the preferences only. The state is per App (one device each) and
// starts empty with every App.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/core/Event.h"
#include "src/player/PlayerProfileCC.h"

namespace varn {

class Currency;

class PlayerProfile {
  public:
    using ImageCallback = std::function<void(const std::optional<std::string>& avatarImage)>;

    static std::string playerName();
    // Stores the name, updates the card and raises onPlayerNameUpdatedEvent.
    static void SetPlayerName(const std::string& name);
    static std::string backendID();
    static void SetBackendID(const std::string& id);
    static int guestAvatarIndex();
    static void SetGuestAvatarIndex(int index);

    static int playerXP();
    // Raised to 0 if negative; written to the backend (online build with a network), stored, and
    // announced with onPlayerXPModifiedEvent.
    static void SetPlayerXP(int xp);
    static int gamesPlayed();
    static void SetGamesPlayed(int count);
    static std::string pushID();
    static void SetPushID(const std::string& id);

    static int totalCoins();
    static Currency* currency();
    // A new Currency with the backend balance (replacing any earlier one); stores the balance.
    static void InitCurrency(int initialBalance);
    static void UpdatePlayerXP(int amount, bool increase);
    static void AddCoins(int amount);
    static void SubtractCoins(int amount);

    static const PlayerProfileCC& GetProfileCC();
    // Deals computer-player profiles without repetition until the pool is used up, then refills it.
    static PlayerProfileCC GetRandomAIProfile(bool forOnline);

    // Answered by the backend (raised as PlayerStateChanges requests); the local picture of an
    // offline build comes from the skin's avatar list at once.
    static void GetLocalPlayerProfileImage(ImageCallback callback);
    static void GetProfileImage(const std::string& backendID, const std::string& avatarUrl,
                                ImageCallback callback);
    // The avatar picture of an avatar index, none outside the skin's list.
    static std::optional<std::string> AvatarImage(int avatarIndex);

    static engine::Event<const std::string&>& onPlayerNameUpdatedEvent();
    static engine::Event<int>& onPlayerXPModifiedEvent();

    // An online build with a network: the case in which the backend copy is read.
    static bool UsesBackendCopy();
};

}  // namespace varn
