// PhaseTimer: the time limit of each phase of the round, its rings on the seats that owe a play,
// and the time-out: the master client announces it, and every device then plays what its local
// seat owes (MatchState::TimeOutMove) through the same steps as a player's taps.
//
// Limits: a part of VarnGameManager, which owns it and keeps the widgets and the match model
// it works on; main thread only.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/Routine.h"
#include "src/match/PlayerDetails.h"

namespace varn {

class ProfileHandler;
class VarnGameManager;

class PhaseTimer {
  public:
    explicit PhaseTimer(VarnGameManager& game) : _game(game) {}

    void SetAllRingFills(float fill);
    void BuildTimingProfiles();
    void StartTimer();
    void StopTimer();
    void HandleTimer(float deltaTime);
    void DisplayTimer();
    void OnTimeOut();
    void OnTimedOut();

  private:
    VarnGameManager& _game;
};

}  // namespace varn
