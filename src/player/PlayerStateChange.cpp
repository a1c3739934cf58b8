/*
 * Provides the events that carry player state changes and avatar picture requests from the player
 * code to the listeners on the current App.
 */
#include "src/player/PlayerStateChange.h"

#include "engine/app/App.h"

namespace varn {
namespace {

// Held in an App slot, so a subscriber on one App hears nothing raised while another is current.
struct PlayerStateSlot {
    engine::Event<const PlayerStateChange&> onChanged;
    engine::Event<const PlayerStateChanges::ImageCallback&> onLocalImageRequested;
    engine::Event<const std::string&, const std::string&, const PlayerStateChanges::ImageCallback&>
        onImageRequested;
};

PlayerStateSlot& Slot() {
    return engine::App::Current().Slot<PlayerStateSlot>();
}

}  // namespace

engine::Event<const PlayerStateChange&>& PlayerStateChanges::onPlayerStateChangedEvent() {
    return Slot().onChanged;
}

engine::Event<const PlayerStateChanges::ImageCallback&>&
PlayerStateChanges::onLocalProfileImageRequestedEvent() {
    return Slot().onLocalImageRequested;
}

engine::Event<const std::string&, const std::string&, const PlayerStateChanges::ImageCallback&>&
PlayerStateChanges::onProfileImageRequestedEvent() {
    return Slot().onImageRequested;
}

}  // namespace varn
