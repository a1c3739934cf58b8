// ComputerPlayers: the computer seats, which the room's master client plays: filling the empty
// seats, and each computer seat's question, answer and verdict after a short wait. Every
// routine checks when it wakes that the round is still the one it was started for.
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

  private:
    VarnGameManager& _game;
};

}  // namespace varn
