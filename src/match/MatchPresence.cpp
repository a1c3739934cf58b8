/*
 * Moves a seat between a person and the computer in the match model, keeps its tile in step, and
 * shows or hides the reconnecting screen. The two seat methods mirror each other: one sets IsAI,
 * marks the tile and hands the turn on, the other clears the flag and the mark. Both ignore a
 * number that is no seat of the match, and both still update the model when the seat has no tile.
 */
#include "src/match/MatchPresence.h"

#include <algorithm>

#include "src/backend/BackendManager.h"
#include "src/match/ProfileHandler.h"
#include "src/match/VarnGameManager.h"
#include "src/player/Game.h"

namespace varn {

namespace {
// Replaces the first {name} only, 6 being that mark's length; a text without it comes back
// unchanged.
std::string WithName(std::string text, const std::string& name) {
    if (const auto at = text.find("{name}"); at != std::string::npos) text.replace(at, 6, name);
    return text;
}
}  // namespace

void MatchPresence::SeatLeftForComputer(int seat) {
    if (!_game.IsSeat(seat)) return;
    PlayerDetails& player = _game.Players[static_cast<std::size_t>(seat)];
    player.IsAI = true;
    // The others are told, and the seat says who plays it now.
    _game.ShowToast(WithName(_game.Text(LKeys::PLAYERLEFTCOMPUTERPLAYS), player.Name));
    if (ProfileHandler* tile = _game.ParticipantTileForSeat(seat)) {
        _game.SetActive(tile->MicObject, false);
        _game.SetActive(tile->AddButtonObject, false);
        tile->SetComputerMark(true, _game.Text(LKeys::COMPUTERSEAT));
    }
    _game.ContinueAITurn(seat);
}

void MatchPresence::SeatCameBack(int seat, const std::string& backendID) {
    if (!_game.IsSeat(seat)) return;
    PlayerDetails& player = _game.Players[static_cast<std::size_t>(seat)];
    ProfileHandler* marked = _game.ParticipantTileForSeat(seat);
    // The master hands the seat back before the state goes out, so the mark tells as well.
    if (player.IsAI || (marked && marked->ComputerMark && marked->ComputerMark->activeSelf()))
        _game.ShowToast(WithName(_game.Text(LKeys::PLAYERISBACK), player.Name));
    // Cleared only after the test above has read the old value.
    player.IsAI = false;
    if (ProfileHandler* tile = marked) {
        tile->SetComputerMark(false, "");
        bool isFriend = false;
        if (const auto* backend = BackendManager::instance()) {
            const auto& friends = backend->FriendsBackendIDs;
            isFriend = std::find(friends.begin(), friends.end(), backendID) != friends.end();
        }
        // Without a BackendManager isFriend stays false, so a non-empty ID alone brings the
        // button.
        _game.SetActive(tile->AddButtonObject, !backendID.empty() && !isFriend);
    }
}

void MatchPresence::ShowReconnecting(bool shown) {
    _game.Match.Reconnecting = shown;
    _game.SetActive(_game.ReconnectingScreen, shown);
}

}  // namespace varn
