// MatchResultScreen: the end of the match: the standings, the local player's tile and header
// (won or lost), the other seats' tiles in result order, and the way back to the menu.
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

class MatchResultScreen {
  public:
    explicit MatchResultScreen(VarnGameManager& game) : _game(game) {}

    std::string GetStanding(int score, const PlayerDetails& player) const;
    const PlayerDetails& GetHighestPlayer() const;
    void FillResultTile(ProfileHandler& tile, const PlayerDetails& player);
    void ShowResultScreen();
    void ContinueToMainMenu();

  private:
    VarnGameManager& _game;
};

}  // namespace varn
