/*
 * Subscribes to three player state events and passes what they raise to the backend manager. State
 * changes go through Write, which picks the request by the change's kind; the two picture requests
 * skip it and hand their callback straight to the manager. The handlers capture this object, so
 * the subscriptions it holds must not outlive it.
 */
#include "src/backend/PlayerStateSync.h"

#include <cassert>
#include <string>

#include "engine/app/App.h"
#include "src/backend/BackendManager.h"
#include "src/player/Game.h"
#include "src/player/PlayerStateChange.h"

namespace varn {

void PlayerStateSync::Attach(engine::App& app) {
    // Dropping the earlier subscriptions first keeps a second Attach from handling each change
    // twice, which would, for example, add the same coins two times.
    Detach();
    // The events are the App's own: reached while it is current, as during Awake.
    assert(engine::App::CurrentOrNull() == &app && "PlayerStateSync: attach while the App is current");
    (void)app;
    _subscriptions.push_back(PlayerStateChanges::onPlayerStateChangedEvent().Subscribe(
        [this](const PlayerStateChange& change) { Write(change); }));
    _subscriptions.push_back(PlayerStateChanges::onLocalProfileImageRequestedEvent().Subscribe(
        [this](const PlayerStateChanges::ImageCallback& callback) {
            _backend.GetLocalPlayerProfileImage(callback);
        }));
    _subscriptions.push_back(PlayerStateChanges::onProfileImageRequestedEvent().Subscribe(
        [this](const std::string& backendID, const std::string& avatarUrl,
               const PlayerStateChanges::ImageCallback& callback) {
            _backend.GetProfileImage(backendID, avatarUrl, callback);
        }));
}

void PlayerStateSync::Write(const PlayerStateChange& change) {
    using Kind = PlayerStateChange::Kind;
    switch (change.kind) {
        case Kind::PlayerXP:
            // Player data holds text, so a value of 250 is sent as "250". The final true marks the
            // key as private.
            _backend.UpdateUserData(std::string(Game::PTD_PLAYER_XP), std::to_string(change.value), true);
            return;
        case Kind::GamesPlayed:
            _backend.UpdateUserData(std::string(Game::PTD_GAMES_PLAYED_COUNT), std::to_string(change.value),
                                    true);
            return;
        case Kind::XPGained:
            // The same gain is passed to all three achievements: earning 150 passes 150 to each,
            // not a share of it.
            for (auto id :
                 {AchievementID::score2000xp, AchievementID::score5000xp, AchievementID::score10000xp})
                _backend.achievements.IncrementAchievement(id, change.value);
            return;
        case Kind::CoinsAdded:
            // Coins travel as the amount of the change, unlike the experience key above, whose
            // write replaces the stored value.
            _backend.AddVirtualCurrency(change.value);
            return;
        case Kind::CoinsSubtracted:
            _backend.SubtractVirtualCurrency(change.value);
            return;
        case Kind::AchievementsSaved:
            _backend.UpdateUserData(std::string(Game::PTD_ACHIEVEMENTS), change.text, true);
            return;
    }
}

}  // namespace varn
