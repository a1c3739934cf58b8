// MatchPresence: who is at the table. A person's seat passes to the computer when they leave
// (the others are told, the tile says so and the computer plays the seat's owed move) and comes
// back to them on their return; this device's own link lost shows the reconnecting screen over
// the match.
//
// Limits: a part of VarnGameManager, which owns it and keeps the widgets and the match model
// it works on; main thread only.
#pragma once

#include <string>

namespace varn {

class VarnGameManager;

class MatchPresence {
  public:
    explicit MatchPresence(VarnGameManager& game) : _game(game) {}

    void SeatLeftForComputer(int seat);
    void SeatCameBack(int seat, const std::string& backendID);
    void ShowReconnecting(bool shown);

  private:
    VarnGameManager& _game;
};

}  // namespace varn
