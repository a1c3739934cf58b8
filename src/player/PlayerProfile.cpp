/*
 * Holds the local player's state in memory per App, beside the stored preferences, and picks which
 * of the two answers a read. The setters write both sides, so a later read finds the new value
 * whichever side it uses; some also update the profile card, raise a PlayerStateChange or announce
 * the value to listeners. Coins take their own path: with a backend, InitCurrency has to run
 * before a coin change has any effect, and later changes go through Currency. Game::GetPlayerLevel
 * builds on playerXP and keeps its result in Game's globals.
 */
#include "src/player/PlayerProfile.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "engine/app/App.h"
#include "src/player/Currency.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerStateChange.h"

namespace varn {
namespace {

// One of these exists per App, reached through Slot(). The two pools stay unset until
// GetRandomAIProfile first fills them, and currency stays null until InitCurrency.
struct ProfileSlot {
    std::unique_ptr<Currency> currency;
    std::string backendID;
    int xp = 0;
    int gamesPlayed = 0;
    std::string pushID;
    PlayerProfileCC playerProfileCC;
    std::optional<std::vector<AIPlayerProfile>> aiPlayerProfilesToUse;
    std::optional<std::vector<AIPlayerProfile>> onlinePlayerProfilesToUse;
    std::mt19937 random{std::random_device{}()};
    engine::Event<const std::string&> onPlayerNameUpdated;
    engine::Event<int> onPlayerXPModified;
};

ProfileSlot& Slot() {
    return engine::App::Current().Slot<ProfileSlot>();
}

bool OfflineBuild() {
    return GameSkinData::gameSkin().currentGameData().gameMode == GameMode::Offline;
}

}  // namespace

// Evaluated afresh on each call, so the answer can change between two reads when the network comes
// or goes.
bool PlayerProfile::UsesBackendCopy() {
    return !OfflineBuild() && Game::isConnectedToInternet();
}

std::string PlayerProfile::playerName() {
    return PlayerPreference::playerName();
}

void PlayerProfile::SetPlayerName(const std::string& name) {
    PlayerPreference::SetPlayerName(name);
    Slot().playerProfileCC.UpdatePlayerName(name);
    onPlayerNameUpdatedEvent().Raise(name);
}

std::string PlayerProfile::backendID() {
    const auto& inMemory = Slot().backendID;
    // The stored id stands in until SetBackendID has run in this App, so an earlier run's account
    // id is available at start.
    return inMemory.empty() ? PlayerPreference::backendID() : inMemory;
}

void PlayerProfile::SetBackendID(const std::string& id) {
    auto& slot = Slot();
    slot.backendID = id;
    PlayerPreference::SetBackendID(id);
    slot.playerProfileCC.UpdateBackendID(id);
}

int PlayerProfile::guestAvatarIndex() {
    return PlayerPreference::avatarIndex();
}

void PlayerProfile::SetGuestAvatarIndex(int index) {
    Slot().playerProfileCC.UpdateGuestAvatarID(index);
    PlayerPreference::SetAvatarIndex(index);
}

int PlayerProfile::playerXP() {
    // Without a network an online build falls back to the stored value, which SetPlayerXP keeps in
    // step.
    return UsesBackendCopy() ? Slot().xp : PlayerPreference::playerXP();
}

void PlayerProfile::SetPlayerXP(int xp) {
    auto& slot = Slot();
    slot.xp = std::max(xp, 0);
    if (UsesBackendCopy()) PlayerStateChanges::Raise(PlayerStateChange::Kind::PlayerXP, slot.xp);
    // The value stored and announced is the one already raised to 0, so memory, preferences and
    // listeners agree.
    PlayerPreference::SetPlayerXP(slot.xp);
    onPlayerXPModifiedEvent().Raise(slot.xp);
}

int PlayerProfile::gamesPlayed() {
    // Depends on the build alone: an online build reads the count in memory even while it has no
    // network, unlike playerXP.
    return OfflineBuild() ? PlayerPreference::gamesPlayed() : Slot().gamesPlayed;
}

void PlayerProfile::SetGamesPlayed(int count) {
    Slot().gamesPlayed = count;
    if (UsesBackendCopy()) PlayerStateChanges::Raise(PlayerStateChange::Kind::GamesPlayed, count);
    PlayerPreference::SetGamesPlayed(count);
}

std::string PlayerProfile::pushID() {
    return OfflineBuild() ? PlayerPreference::pushID() : Slot().pushID;
}

void PlayerProfile::SetPushID(const std::string& id) {
    Slot().pushID = id;
    PlayerPreference::SetPushID(id);
}

int PlayerProfile::totalCoins() {
    auto& slot = Slot();
    // Before login there is no Currency, so the stored balance answers even when the backend copy
    // is in use.
    if (!UsesBackendCopy() || !slot.currency) return PlayerPreference::coins();
    return slot.currency->totalCoins();
}

// The slot keeps ownership. The pointer is null before InitCurrency, and the next InitCurrency
// destroys the object it points to, so don't hold on to it.
Currency* PlayerProfile::currency() {
    return Slot().currency.get();
}

void PlayerProfile::InitCurrency(int initialBalance) {
    auto& slot = Slot();
    slot.currency = std::make_unique<Currency>(initialBalance);
    // Both copies take the balance from the new Currency rather than from initialBalance, so they
    // match what it actually holds.
    PlayerPreference::SetCoins(slot.currency->totalCoins());
    slot.playerProfileCC.UpdateTotalCoins(slot.currency->totalCoins());
}

void PlayerProfile::UpdatePlayerXP(int amount, bool increase) {
    // Computed in 64 bits because the sum may not fit an int. Taking 50 from 30 gives -20, which
    // the clamp below turns into 0.
    const long long next =
        static_cast<long long>(playerXP()) + (increase ? amount : -static_cast<long long>(amount));
    SetPlayerXP(static_cast<int>(std::clamp<long long>(next, 0, std::numeric_limits<int>::max())));
    // Raised after the new total is set and carries the amount as passed in, even if the clamp cut
    // the total short. A decrease raises no such event.
    if (increase) PlayerStateChanges::Raise(PlayerStateChange::Kind::XPGained, amount);
}

namespace {

// Shared by AddCoins and SubtractCoins; sign is +1 or -1. With a backend the Currency does the
// work, otherwise the stored balance is changed here.
void ChangeCoins(int amount, int sign) {
    auto& slot = Slot();
    if (PlayerProfile::UsesBackendCopy()) {
        if (!slot.currency) return;  // no login yet: nothing to change
        if (sign > 0)
            slot.currency->AddCoins(amount);
        else
            slot.currency->SubtractCoins(amount);
    } else {
        // Offline the stored balance is the only one; it never goes below zero either.
        const long long next =
            static_cast<long long>(PlayerPreference::coins()) + sign * static_cast<long long>(amount);
        // With 20 coins stored, subtracting 50 gives -30 and stores 0; a sum above the int range
        // stores the largest int.
        PlayerPreference::SetCoins(
            static_cast<int>(std::clamp<long long>(next, 0, std::numeric_limits<int>::max())));
        Currency::onCoinBalanceSetEvent().Raise();
    }
    // Read back through totalCoins, so the card shows the balance after any clamping.
    slot.playerProfileCC.UpdateTotalCoins(PlayerProfile::totalCoins());
}

}  // namespace

void PlayerProfile::AddCoins(int amount) {
    ChangeCoins(amount, +1);
}
void PlayerProfile::SubtractCoins(int amount) {
    ChangeCoins(amount, -1);
}

const PlayerProfileCC& PlayerProfile::GetProfileCC() {
    return Slot().playerProfileCC;
}

// Draws a random entry and removes it from the pool, so it can't come up again before a refill.
// Online and offline opponents have separate pools.
PlayerProfileCC PlayerProfile::GetRandomAIProfile(bool forOnline) {
    auto& slot = Slot();
    const auto& data = GameSkinData::gameSkin().currentGameData();
    auto& pool = forOnline ? slot.onlinePlayerProfilesToUse : slot.aiPlayerProfilesToUse;
    const auto& source = forOnline ? data.onlineAIPlayerProfiles : data.aiPlayerProfiles;
    // Copies the skin's list, so erasing entries below leaves the skin data untouched.
    if (!pool || pool->empty()) pool = source;
    if (pool->empty()) return PlayerProfileCC(forOnline ? "Guest" : "AI", "", 0, 0);
    // The last entry is drawn only when it is the only one left.
    const int last = std::max(0, static_cast<int>(pool->size()) - 2);
    // With 5 entries left the index runs from 0 to 3; with 2 or 1 left it is 0.
    const auto index = static_cast<std::size_t>(std::uniform_int_distribution<int>(0, last)(slot.random));
    // Copied, since the erase on the next line would invalidate a reference into the pool.
    const AIPlayerProfile entry = (*pool)[index];
    pool->erase(pool->begin() + static_cast<std::ptrdiff_t>(index));
    if (entry.playerName.empty()) return PlayerProfileCC(forOnline ? "Guest" : "AI", "", 0, 0);
    return PlayerProfileCC(entry.playerName, "", entry.avatarID, 0);
}

void PlayerProfile::GetLocalPlayerProfileImage(ImageCallback callback) {
    if (OfflineBuild()) {
        // Runs the callback before returning, so the caller must be ready for the answer already
        // during this call.
        if (callback) callback(AvatarImage(PlayerPreference::avatarIndex()));
        return;
    }
    PlayerStateChanges::onLocalProfileImageRequestedEvent().Raise(callback);
}

void PlayerProfile::GetProfileImage(const std::string& backendID, const std::string& avatarUrl,
                                    ImageCallback callback) {
    PlayerStateChanges::onProfileImageRequestedEvent().Raise(backendID, avatarUrl, callback);
}

std::optional<std::string> PlayerProfile::AvatarImage(int avatarIndex) {
    const auto& avatars = GameSkinData::gameSkin().currentGameData().guestAvatars;
    // The negative test comes first because a negative index cast to size_t would turn into a huge
    // number.
    if (avatarIndex < 0 || static_cast<std::size_t>(avatarIndex) >= avatars.size()) return std::nullopt;
    return avatars[static_cast<std::size_t>(avatarIndex)];
}

engine::Event<const std::string&>& PlayerProfile::onPlayerNameUpdatedEvent() {
    return Slot().onPlayerNameUpdated;
}
engine::Event<int>& PlayerProfile::onPlayerXPModifiedEvent() {
    return Slot().onPlayerXPModified;
}

// Levels live in Game; they are defined here because they read the player's XP.
void Game::GetPlayerLevel(const LevelCallback& callback) {
    const int xp = PlayerProfile::playerXP();
    int levelMin = 0;
    int nextLevelMax = 0;
    auto& globals = Game::globals();
    globals.curLevel = FindMyLevel(xp, levelMin, nextLevelMax);
    // 0 stands for "not yet set": the first call of a run, and a rise from 0 to 1, report none.
    if (globals.prevLevel == 0) globals.prevLevel = globals.curLevel;
    bool didLevelup = false;
    if (globals.prevLevel < globals.curLevel) {
        // Remembering the new level makes each rise count once. A jump from 2 to 4 is reported as
        // one level-up, and a fall leaves prevLevel as it was, so regaining the lost level reports
        // nothing.
        globals.prevLevel = globals.curLevel;
        didLevelup = true;
    }
    // Progress within the level: 150 XP between 100 and 200 gives 0.5. The floor of 1 prevents a
    // division by zero when both bounds are equal.
    globals.normalizedXP =
        static_cast<float>(xp - levelMin) / static_cast<float>(std::max(1, nextLevelMax - levelMin));
    if (callback)
        callback(globals.curLevel, globals.normalizedXP, didLevelup, static_cast<float>(xp),
                 static_cast<float>(nextLevelMax));
}

}  // namespace varn
