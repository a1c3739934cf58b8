/*
 * Keeps a phase's clock, whose state lives in _game. StartTimer chooses the tiles that show a ring
 * and refills Timer; HandleTimer then takes off the frame time and redraws until it reaches zero.
 * Expiry and the forced moves are separate steps: OnTimeOut sends the call, and OnTimedOut makes
 * the moves.
 */
#include "src/match/PhaseTimer.h"

#include <algorithm>
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "src/match/MatchTexts.h"
#include "src/match/ProfileHandler.h"
#include "src/match/VarnGameManager.h"

namespace varn {

using namespace match_texts;

// Covers the whole table, including tiles that are not being timed, so no ring from the previous
// phase stays lit. The colour is the one for a full clock.
void PhaseTimer::SetAllRingFills(float fill) {
    const engine::Color calm = MatchScreenLook::RingColor(static_cast<float>(_game.TimerEachRound));
    _game.Host->TimerIndicator->SetFillAmount(fill);
    _game.Host->TimerIndicator->SetColor(calm);
    for (ProfileHandler* tile : _game.Participants) {
        tile->TimerIndicator->SetFillAmount(fill);
        tile->TimerIndicator->SetColor(calm);
    }
}

// In the two Host phases the czar's tile alone is timed, and none if that seat has no tile.
// Otherwise it is the players without the czar: with 4 players, tiles 0 to 2 are looked at, and a
// czar among them leaves two plus Host.
void PhaseTimer::BuildTimingProfiles() {
    _game.CurrentTimingProfiles.clear();
    const int czar = _game.CzarSeat();
    const bool czarActs = _game.CurrentGameState == GameState::HostHasToPickAQuestion ||
                          _game.CurrentGameState == GameState::HostHasToDecideWinner;
    if (czarActs) {
        if (ProfileHandler* tile = _game.TileForSeat(czar)) _game.CurrentTimingProfiles.push_back(tile);
    } else {
        if (!_game.IsHost()) _game.CurrentTimingProfiles.push_back(_game.Host);
        for (int i = 0; i < _game.NumberOfPlayers - 1 && i < static_cast<int>(_game.Participants.size());
             ++i) {
            ProfileHandler* tile = _game.Participants[static_cast<std::size_t>(i)];
            if (tile->ParticipantID != czar) _game.CurrentTimingProfiles.push_back(tile);
        }
    }
    _game.CurrentProfilesCount = static_cast<int>(_game.CurrentTimingProfiles.size());
}

void PhaseTimer::StartTimer() {
    SetAllRingFills(0);
    BuildTimingProfiles();
    _game.Timer = static_cast<float>(_game.TimerEachRound);
    _game.EnableTimer = true;
}

void PhaseTimer::StopTimer() {
    SetAllRingFills(0);
    _game.EnableTimer = false;
    _game.TimerLabel->SetText("");
}

void PhaseTimer::HandleTimer(float deltaTime) {
    _game.Timer -= deltaTime;
    DisplayTimer();
    // The timer is switched off before the time-out is announced, so later frames do not announce
    // it again.
    if (_game.Timer <= 0) {
        StopTimer();
        OnTimeOut();
    }
}

void PhaseTimer::DisplayTimer() {
    _game.TimerLabel->SetText(
        _game.Text(LKeys::SECONDSLEFT, {std::to_string(static_cast<int>(_game.Timer))}));
    // 15 seconds left of 30 gives 0.5. The clamp matters on the last frame, when Timer may be
    // below zero. The colour goes by the seconds left, not by this fraction.
    const float fill = std::clamp(_game.Timer / static_cast<float>(_game.TimerEachRound), 0.0f, 1.0f);
    const engine::Color color = MatchScreenLook::RingColor(_game.Timer);
    for (ProfileHandler* tile : _game.CurrentTimingProfiles) {
        tile->TimerIndicator->SetFillAmount(fill);
        tile->TimerIndicator->SetColor(color);
    }
}

// On other devices the clock just stops.
void PhaseTimer::OnTimeOut() {
    if (_game.IsMaster()) _game.Network->Send(MatchCall::TimeOut, {});
}

void PhaseTimer::OnTimedOut() {
    // The move is the model's (MatchState::TimeOutMove); it is made through the same steps as a
    // player's taps, so it sounds and shows the same.
    const GameState timedOut = _game.CurrentGameState;
    // No move comes back when the local seat owes nothing, and the late seats are still handled
    // below. The phase was copied first because these moves can change CurrentGameState.
    if (const auto move = _game.Match.TimeOutMove([this](int count) { return _game.RandomIndex(count); })) {
        switch (move->kind) {
            case MatchMove::Kind::Question:
                _game.OnOpenQuestion();
                _game.OnPickedAQuestion();
                break;
            case MatchMove::Kind::Answer: {
                // What the player picked or typed, when complete, goes before a random card.
                const std::string answer = _game.PendingAnswer().value_or(move->text);
                // The pending answer is read before the field is closed, so closing it cannot
                // alter what is played.
                _game.AnswerInputField->DeactivateInputField();
                _game.SelectedCard(answer);
                _game.OnConfirmAnswer();
                break;
            }
            case MatchMove::Kind::Verdict:
                _game.SelectedWinner(move->text, move->participantID);
                _game.OnConfirmAnswer();
                break;
        }
    }
    // A late seat that no device plays for itself (a computer's, a person's in the background)
    // is played by the master, or the phase would wait for it for ever.
    _game._computer.ActForLateSeats(timedOut);
}

}  // namespace varn
