// ComputerPlayers: the computer seats, which the room's master client plays: filling the empty
// seats, and each computer seat's question, answer and verdict after a short wait. Every
// routine checks when it wakes that the round is still the one it was started for. A device that
// becomes the master takes over every computer seat's pending move, and the master's time-out
// plays at once for every seat it speaks for that still owes one: the computer seats and the
// seats whose person is in the background.
//
// Limits: a part of VarnGameManager, which owns it and keeps the widgets and the match model
// it works on; main thread only.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/Routine.h"
#include "src/match/GameState.h"
#include "src/match/PlayerDetails.h"

namespace varn {

class ProfileHandler;
class VarnGameManager;

class ComputerPlayers {
  public:
    explicit ComputerPlayers(VarnGameManager& game) : _game(game) {}

    void LoadFakePlayersAndStartMatch();
    engine::Routine PickAQuestionForAI();
    engine::Routine PickARandomAnswerForAI(int playerID);
    engine::Routine PickAWinnerForAI();
    void PlayAIAfterADelay();
    void CallAIAfterASmallDelay();
    void ContinueAITurn(int playerID);
    // This device became the master: every computer seat's move that is owed now is restarted
    // here, and a phase whose time ran out before the role came here times out at once.
    void TakeOverPendingMoves();
    // The master's time-out of the phase `timedOut`: the move of every seat it speaks for that
    // still owes one in that phase, made now.
    void ActForLateSeats(GameState timedOut);

  private:
    // The seat is played by this device: it is the master and the seat is a computer's, or
    // (when `away` counts) a person's who is in the background.
    bool PlaysFor(int seat, bool away) const;
    // The moves themselves, checked against the round as it is now.
    void PostQuestionFor(int czar);
    void PostAnswerFor(int seat);
    void PostVerdictFor(int czar);

    VarnGameManager& _game;
};

}  // namespace varn
