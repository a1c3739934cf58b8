// ProfileHandler: the on-screen tile of one seat, on the match screen (the local player's `Host`
// tile and the participant tiles) and on the result screen. It finds its parts by their names
// under its node when it wakes: Picture, Name, Score, HostIndicator, TimerIndicator (a ring
// whose fill runs from 1 to 0), WinnerIndicator, AnsweredIndicator (the tick shown once the
// seat has answered in this round), SpeakingIndicator (the ring shown while the seat's player is
// heard talking), AddButton (follow) and Mic (with its image: the microphone, or the seat's sound).
// Limits: it shows what the match engine writes into it; it keeps no match state of its own
// besides the seat it shows.
#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"

namespace engine {
class Image;
class Label;
}  // namespace engine

namespace varn {

class VarnGameManager;

class ProfileHandler : public engine::Behaviour {
  public:
    engine::Image* PictureImage = nullptr;
    engine::Label* NameLabel = nullptr;
    int ParticipantID = -1;  // the seat shown
    engine::Label* ScoreLabel = nullptr;
    engine::Node* HostIndicator = nullptr;
    engine::Image* TimerIndicator = nullptr;
    engine::Node* WinnerIndicator = nullptr;
    engine::Node* AnsweredIndicator = nullptr;
    engine::Node* SpeakingIndicator = nullptr;
    engine::Node* AddButtonObject = nullptr;
    engine::Handle<VarnGameManager> VarnGame;  // the match engine (a handle: it never dangles)
    engine::Node* MicObject = nullptr;
    engine::Image* MicImage = nullptr;

    // The follow button: hides itself, then asks the match engine to follow the seat.
    void OnAddFriend();
    // The microphone element: mutes or unmutes the seat.
    void OnToggleMute();
    // Finds the tile's parts. A tile kept hidden until a seat needs it is not woken, so the
    // match engine resolves every tile when it wakes itself.
    void Resolve();

  protected:
    void Awake() override;

  private:
    engine::Subscription _addFriendClick;
    engine::Subscription _micClick;
};

}  // namespace varn
