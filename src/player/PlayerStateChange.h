// PlayerStateChange: one change of the player's state that the backend keeps a copy of. The
// player state (PlayerProfile, Currency, AchievementsHandler) raises each change on the current
// App at the moment it is made, instead of calling the backend itself; the backend's one
// PlayerStateSync (src/backend/PlayerStateSync.h) writes them, once each and in the order
// raised. Raised with no sync (no backend manager on the App), a change reaches nothing, as a
// write-through without a backend did.
//
// Also here: the two avatar-picture lookups that PlayerProfile answers through the backend,
// raised as requests that the sync answers (no answer without a backend).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/core/Event.h"

namespace varn {

struct PlayerStateChange {
    enum class Kind {
        PlayerXP,           // value: the new experience (written when the backend copy is read)
        GamesPlayed,        // value: the new count (idem)
        XPGained,           // value: experience just earned (the experience achievements advance)
        CoinsAdded,         // value: the amount added
        CoinsSubtracted,    // value: the amount taken, also the part below zero
        AchievementsSaved,  // text: the achievements' progress record
    };
    Kind kind;
    int value = 0;
    std::string text;
};

class PlayerStateChanges {
  public:
    using ImageCallback = std::function<void(const std::optional<std::string>& avatarImage)>;

    static engine::Event<const PlayerStateChange&>& onPlayerStateChangedEvent();
    static void Raise(const PlayerStateChange& change) { onPlayerStateChangedEvent().Raise(change); }
    static void Raise(PlayerStateChange::Kind kind, int value) { Raise(PlayerStateChange{kind, value, {}}); }

    // The local player's avatar picture as the backend knows it.
    static engine::Event<const ImageCallback&>& onLocalProfileImageRequestedEvent();
    // Another player's picture by backend id and avatar URL.
    static engine::Event<const std::string&, const std::string&, const ImageCallback&>&
    onProfileImageRequestedEvent();
};

}  // namespace varn
