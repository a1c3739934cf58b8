// MatchSetupFlow: the screens that lead into a match: the offline and random setup (the number
// of seats), creating or joining a private room by its code, the private room's waiting screen
// and its sharing, the back button before and after the match, and the way home.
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

class MatchSetupFlow {
  public:
    explicit MatchSetupFlow(VarnGameManager& game) : _game(game) {}

    void ResetScreens();
    void OnNoOfPlayersSliderValueChange();
    void OnCreatePrivateRoom();
    void OnJoinPrivateRoom();
    void OnPlay();
    void GenerateRoomCode();
    void OnJoin();
    // A join that the room refused: the code can be typed again.
    void BackToJoinScreen();
    // The way out of a private room while it is joined or waited in: the link closes and the
    // player is back where the code (or the seats) were chosen.
    void OnCancelPrivateRoom();
    void OnCreatedRoom();
    void ShowNumberOfPlayers(int numberOfPlayers);
    // The names of the people in the private room, in the order they came.
    void ShowRoomMembers(const std::vector<std::string>& names);
    void ShowCardLanguage(const std::string& language);
    void ShareRoomCode();
    void OnQuitToHome();
    bool OnBackButton();

  private:
    void ConnectAfterVoiceQuestion();
    VarnGameManager& _game;
};

}  // namespace varn
