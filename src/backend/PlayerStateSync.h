// PlayerStateSync: the one writer of the player state's changes to the backend. It listens to
// the App's PlayerStateChanges (src/player/PlayerStateChange.h) and turns each change into the
// backend manager's request at the moment it is raised: experience and games played into player
// data ("playerXP", "gamesPlayed"), coin amounts into the virtual currency, the achievements'
// record into "achievements", earned experience into the experience achievements; it answers the
// two avatar-picture requests through the manager. The BackendManager instance owns one sync for
// as long as it is the instance, so every change is written once, in the order raised.
//
// Limits: it adds no rule of its own: what the backend manager drops (offline, not logged in)
// is dropped, and which changes are raised at all is the player state's decision. Main thread.
#pragma once

#include <vector>

#include "engine/core/Event.h"

namespace engine {
class App;
}

namespace varn {

class BackendManager;
struct PlayerStateChange;

class PlayerStateSync {
  public:
    explicit PlayerStateSync(BackendManager& backend) : _backend(backend) {}
    PlayerStateSync(const PlayerStateSync&) = delete;
    PlayerStateSync& operator=(const PlayerStateSync&) = delete;

    // Listens on `app` from now on.
    void Attach(engine::App& app);
    void Detach() { _subscriptions.clear(); }
    bool attached() const { return !_subscriptions.empty(); }

    void Write(const PlayerStateChange& change);

  private:
    BackendManager& _backend;
    std::vector<engine::Subscription> _subscriptions;
};

}  // namespace varn
