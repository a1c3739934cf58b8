/*
 * Makes the moves of seats that no present person is playing. ContinueAITurn picks a routine from
 * the game state; the routine waits, checks that its round and seat still stand, and hands over to
 * a Post method. The Post methods check the phase again and send the move, so a routine that wakes
 * late does no harm to the round. ActForLateSeats skips the waiting and calls the same Post
 * methods when time runs out. All of them share the game's model and network.
 */
#include "src/match/ComputerPlayers.h"

#include "engine/core/Log.h"
#include "src/match/MatchTexts.h"
#include "src/match/VarnGameManager.h"

namespace varn {

using namespace match_texts;

void ComputerPlayers::LoadFakePlayersAndStartMatch() {
    const int count = _game.Network->GetNumberOfFakePlayers();
    if (count == 0) {
        engine::Log::Info("Dont load fake players. Count is zero");
        return;
    }
    _game.Network->LoadFakePlayers(count);
}

// Only the master speaks for other seats. The routines pass false for `away`, so they act for
// computer seats alone; the time-out passes true and also covers people in the background, but
// never the local player's own seat.
bool ComputerPlayers::PlaysFor(int seat, bool away) const {
    if (!_game.IsMaster() || !_game.IsSeat(seat)) return false;
    if (_game.IsSeatAI(seat)) return true;
    return away && seat != _game.MyLocalTurn && _game.Network->IsSeatAway(seat);
}

void ComputerPlayers::PostQuestionFor(int czar) {
    // The seat may have lost the Czar's role or the question may already be posted since the
    // caller looked, so both are checked before PickAQuestion touches the deck.
    if (czar != _game.CzarSeat() || _game.CurrentGameState != GameState::HostHasToPickAQuestion) return;
    const std::string question = _game.PickAQuestion();
    if (question.empty()) return;
    _game.Network->Send(MatchCall::PickedAQuestion, {question});
    // This device acted as the Czar's and has dropped the question already: dropping an equal
    // entry again would leave it one question short of the others.
    _game.ApplyPostedQuestion(question, false);
}

void ComputerPlayers::PostAnswerFor(int seat) {
    if (!_game.Match.AnswersOpen() || !_game.Match.MayAct(seat)) return;
    // The model chooses the card and asks back for random indices through the callback. It may
    // have no move to give, and then nothing is sent.
    const auto move =
        _game.Match.ComputerAnswer(seat, [this](int count) { return _game.RandomIndex(count); });
    if (!move) return;
    _game.Network->Send(MatchCall::PickedAnswer, {move->text, seat});
}

void ComputerPlayers::PostVerdictFor(int czar) {
    if (czar != _game.CzarSeat() || _game.CurrentGameState != GameState::HostHasToDecideWinner) return;
    const auto move = _game.Match.ComputerVerdict([this](int count) { return _game.RandomIndex(count); });
    if (!move) return;
    // The verdict is applied on this device first and then sent, the same order as a person's
    // verdict in CardChoice.
    _game.OnPickedWinner(move->text, move->participantID);
    _game.Network->Send(MatchCall::PickedWinner, {move->text, move->participantID});
}

engine::WaitUntil ComputerPlayers::UntilResumed() const {
    return engine::WaitUntil([this] { return !_game.MatchPaused; });
}

engine::Routine ComputerPlayers::PickAQuestionForAI() {
    // The round number is remembered before the first wait. If it differs on waking, the move
    // belonged to an earlier round and is dropped.
    const int round = _game.RoundNumber;
    _game.GenerateAnswerCards();
    co_await engine::WaitSeconds(1.0);
    // Together with the fixed second above, the question comes 3 to 6 seconds after the start,
    // plus any time the match is paused.
    co_await engine::WaitSeconds(_game.RandomRange(2.0f, 5.0f));
    co_await UntilResumed();
    // The routine is not cancelled when the situation changes: it checks it here.
    if (!PlaysFor(_game.CzarSeat(), false) || round != _game.RoundNumber) co_return;
    PostQuestionFor(_game.CzarSeat());
}

engine::Routine ComputerPlayers::PickARandomAnswerForAI(int playerID) {
    // The Czar gives no answer, so callers may pass any seat without sorting that one out first.
    if (playerID == _game.CzarSeat()) co_return;
    const int round = _game.RoundNumber;
    co_await engine::WaitSeconds(_game.RandomRange(4.0f, 8.0f));
    co_await UntilResumed();
    if (!PlaysFor(playerID, false) || round != _game.RoundNumber) co_return;
    PostAnswerFor(playerID);
}

engine::Routine ComputerPlayers::PickAWinnerForAI() {
    const int round = _game.RoundNumber;
    co_await engine::WaitSeconds(_game.RandomRange(2.0f, 5.0f));
    co_await UntilResumed();
    if (!PlaysFor(_game.CzarSeat(), false) || round != _game.RoundNumber) co_return;
    PostVerdictFor(_game.CzarSeat());
}

void ComputerPlayers::PlayAIAfterADelay() {
    // Mastership is not checked here. On a device that is not the master the routines still start,
    // but PlaysFor ends them when they wake, so nothing is posted.
    for (int seat = 0; seat < _game.NumberOfPlayers; ++seat)
        if (_game.IsSeatAI(seat) && _game.HasntAnsweredYet(seat))
            _game.StartRoutine(PickARandomAnswerForAI(seat));
}

void ComputerPlayers::CallAIAfterASmallDelay() {
    if (!_game.IsMaster()) return;
    PlayAIAfterADelay();
}

void ComputerPlayers::ContinueAITurn(int playerID) {
    if (!_game.IsSeatAI(playerID) || !_game.IsMaster()) return;
    const int czar = _game.CzarSeat();
    switch (_game.CurrentGameState) {
        case GameState::PlayersYetToSubmitAnswers:
        case GameState::WaitingForOthersToAnswer:
            // A complete round that is still in an answer phase is moved on to judging here, but
            // only through the Czar's seat, so that going over all computer seats does it once.
            if (_game.Match.IsRoundComplete() && playerID == czar) {
                _game.HostNeedsToSelectAWinner();
                _game.Network->Send(MatchCall::HostHasToSelectAWinner, {});
            }
            if (_game.HasntAnsweredYet(playerID)) _game.StartRoutine(PickARandomAnswerForAI(playerID));
            return;
        case GameState::HostHasToDecideWinner:
            if (playerID == czar) _game.StartRoutine(PickAWinnerForAI());
            return;
        case GameState::HostHasToPickAQuestion:
            if (playerID == czar) _game.StartRoutine(PickAQuestionForAI());
            return;
        default:
            return;
    }
}

void ComputerPlayers::TakeOverPendingMoves() {
    // Outside the Playing phase no move is owed, so a new master has nothing to restart.
    if (!_game.IsMaster() || _game.Match.Phase != MatchPhase::Playing) return;
    for (int seat = 0; seat < _game.NumberOfPlayers; ++seat)
        if (_game.IsSeatAI(seat)) ContinueAITurn(seat);
    // The time-out of a phase whose limit passed while another device was the master was
    // that device's to send; it never came, so it goes now.
    if (!_game.EnableTimer && _game.CurrentGameState != GameState::WinnerDeclared) _game.OnTimeOut();
}

void ComputerPlayers::ActForLateSeats(GameState timedOut) {
    // Asked again before every seat, because a move made in this loop can itself end the phase.
    // The two answer states count as one phase, since a player who has answered is already waiting
    // while others still owe a card.
    const auto still = [&] {
        const GameState now = _game.CurrentGameState;
        if (timedOut == GameState::PlayersYetToSubmitAnswers ||
            timedOut == GameState::WaitingForOthersToAnswer)
            return _game.Match.AnswersOpen();
        return now == timedOut;
    };
    for (int seat = 0; seat < _game.NumberOfPlayers; ++seat) {
        if (!still() || !PlaysFor(seat, true)) continue;
        switch (timedOut) {
            case GameState::HostHasToPickAQuestion:
                PostQuestionFor(seat);
                break;
            case GameState::PlayersYetToSubmitAnswers:
            case GameState::WaitingForOthersToAnswer:
                PostAnswerFor(seat);
                break;
            case GameState::HostHasToDecideWinner:
                PostVerdictFor(seat);
                break;
            // Once the winner is declared no seat owes a move.
            case GameState::WinnerDeclared:
                return;
        }
    }
}

}  // namespace varn
