/*
 * Writes the match model as text for a returning device and applies such a text here.
 * ParseLatestGameData is the main path: it reads the text, applies it to the model, redraws the
 * table from the model, sets the widgets of the phase and, on the master, restarts a computer
 * seat's move. HandShortfall only compares deck sizes and changes nothing, so it can be asked
 * before a state is applied. A text refused by one of the Parse methods that take one is logged
 * and leaves the model untouched.
 */
#include "src/match/MatchRestore.h"

#include <algorithm>
#include "engine/core/Log.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "src/match/GameSnapshot.h"
#include "src/match/MatchTexts.h"
#include "src/match/ProfileHandler.h"
#include "src/match/VarnGameManager.h"
#include "src/player/GameData.h"

namespace varn {

using namespace match_texts;

std::string MatchRestore::GetPlayerData() const {
    std::vector<GameSnapshot::Seat> seats;
    // Bounded by the list as well as the player count, so a shorter Players list gives fewer
    // entries instead of a read past its end.
    for (int i = 0; i < _game.NumberOfPlayers && i < static_cast<int>(_game.Players.size()); ++i)
        seats.push_back({_game.Players[static_cast<std::size_t>(i)].Score,
                         _game.Players[static_cast<std::size_t>(i)].IsAI});
    return GameSnapshot::GetPlayerData(seats);
}

std::string MatchRestore::GetAnswersGiven() const {
    return GameSnapshot::GetAnswersGiven(_game.Match.AnswersPosted);
}

std::string MatchRestore::GetLatestGameState() const {
    auto text = GameSnapshot::Of(_game.Match).Write();
    if (!text.ok()) {
        // Only texts that are not valid UTF-8 or absurd sizes get here; the reader refuses
        // the empty text, so the returning device keeps waiting rather than misreading.
        engine::Log::Error("The match state cannot be written: " + text.error().message);
        return {};
    }
    return std::move(text).value();
}

bool MatchRestore::ParsePlayerData(std::string_view playersData) {
    auto seats = GameSnapshot::ParsePlayerData(playersData, _game.NumberOfPlayers);
    if (!seats.ok()) {
        engine::Log::Error("Players' text refused: " + seats.error().message);
        return false;
    }
    // Players must already hold NumberOfPlayers entries; this loop writes to them and does not add
    // any.
    for (int i = 0; i < _game.NumberOfPlayers; ++i) {
        PlayerDetails& player = _game.Players[static_cast<std::size_t>(i)];
        player.Score = seats.value()[static_cast<std::size_t>(i)].score;
        player.IsAI = seats.value()[static_cast<std::size_t>(i)].isAI;
    }
    _game.ShowScores();
    return true;
}

bool MatchRestore::ParseAnswersGiven(std::string_view answerPosted) {
    auto posted = GameSnapshot::ParseAnswersGiven(answerPosted, _game.NumberOfPlayers);
    if (!posted.ok()) {
        engine::Log::Error("Posted answers' text refused: " + posted.error().message);
        return false;
    }
    // The model changes first because the answered cards are rebuilt from AnswersPosted.
    _game.Match.AnswersPosted = std::move(posted).value();
    _game.ShowAnsweredCards();
    return true;
}

// Compares the answer cards held here with the sender's count, against one full hand per seat.
// With 40 needed: 0 held and 60 sent is Here, 60 held and 30 sent is There, 30 held and 30 sent is
// None.
MatchRestore::Shortfall MatchRestore::HandShortfall(std::string_view latestGameData) const {
    auto read = GameSnapshot::Read(latestGameData, _game.NumberOfPlayers);
    if (!read.ok()) return Shortfall::None;
    const std::size_t needed = static_cast<std::size_t>(MatchState::kHandSize * _game.NumberOfPlayers);
    const std::size_t held = _game.Answers.size();
    // A negative count becomes 0 before the cast; cast directly it would turn into a huge unsigned
    // number and pass for a full deck.
    const std::size_t sent = static_cast<std::size_t>(std::max(0, read.value().answerCount));
    if (std::min(held, sent) >= needed) return Shortfall::None;
    // The sender need not have enough either: with 40 needed, 20 held against 30 sent is still
    // Here, since the sender has cards this device lacks.
    if (held < sent) return Shortfall::Here;
    // Both as short alike (a deck near its end) is the same table everywhere.
    return held >= needed ? Shortfall::There : Shortfall::None;
}

bool MatchRestore::ParseLatestGameData(std::string_view latestGameData) {
    // Read the whole text before changing anything, so a bad text leaves the match as it was.
    auto read = GameSnapshot::Read(latestGameData, _game.NumberOfPlayers);
    if (!read.ok()) {
        engine::Log::Error("Match state refused: " + read.error().message);
        return false;
    }
    // Has to precede the calls below, which draw from the model and the state it now holds.
    read.value().ApplyTo(_game.Match);
    _game.ShowScores();
    _game.SetQuestionCardText(_game.Match.QuestionAsked);
    _game.ShowAnsweredCards();
    ParseTimerIndicatorChanges();
    ParseGameStateChanges();
    // Only the master starts these moves; otherwise several devices applying the same state could
    // each play for the same computer seat. ParseGameStateChanges may just have turned
    // WaitingForOthersToAnswer into PlayersYetToSubmitAnswers, which makes no difference here as
    // both share a branch.
    if (_game.IsMaster()) {
        switch (_game.CurrentGameState) {
            case GameState::PlayersYetToSubmitAnswers:
            case GameState::WaitingForOthersToAnswer:
                _game.PlayAIAfterADelay();
                break;
            case GameState::HostHasToDecideWinner:
                if (_game.IsSeatAI(_game.CzarSeat())) _game.StartRoutine(_game.PickAWinnerForAI());
                break;
            case GameState::HostHasToPickAQuestion:
                if (_game.IsSeatAI(_game.CzarSeat())) _game.StartRoutine(_game.PickAQuestionForAI());
                break;
            default:
                break;
        }
    }
    _game.ShowHostIndicators();
    _game.ShowAnsweredIndicators();
    _game.EnableTimer = true;
    return true;
}

// Reads no text: it clears what an earlier round may have left on the table, the ring fills and
// the winner marks, before the timing profiles are built. The Host tile is cleared on its own,
// next to the Participants list.
void MatchRestore::ParseTimerIndicatorChanges() {
    _game._timer.SetAllRingFills(0);
    _game.SetActive(_game.Host->WinnerIndicator, false);
    for (ProfileHandler* tile : _game.Participants) _game.SetActive(tile->WinnerIndicator, false);
    _game._timer.BuildTimingProfiles();
}

// The Czar is tested first, whatever answered says: the Czar's seat posts no answer, so answered
// is false for it and the second branch would offer it a hand to play.
void MatchRestore::ShowGameStateWidgetsForAnswerPhase(bool answered) {
    if (_game.IsHost()) {
        _game.SetTip(kTipWaitOthers);
        _game.SetActive(_game.AnswersScrollView, false);
        _game.SetActive(_game.AnsweredScrollView, true);
    } else if (!answered) {
        _game.ShowHand();
        _game.SetTip(kTipBestAnswer);
    } else {
        // This seat's answer is already posted, so a confirm screen still open has nothing left to
        // confirm.
        _game.SetActive(_game.AnswerConfirmScreen, false);
        _game.SetTip(kTipWaitOthers);
        _game.SetActive(_game.AnswersScrollView, false);
        _game.SetActive(_game.AnsweredScrollView, true);
    }
}

void MatchRestore::ShowQuestionCard() {
    // The round's question stays in sight while it is answered and judged.
    _game.SetActive(_game.QuestionCardOptions, false);
    _game.SetActive(_game.QuestionBank, false);
    _game.SetActive(_game.QuestionCardObject, true);
}

// Sets the widgets for the phase the model is in. It can also change CurrentGameState, so code
// that runs after it must read the state again.
void MatchRestore::ParseGameStateChanges() {
    switch (_game.CurrentGameState) {
        case GameState::HostHasToPickAQuestion:
            _game.SetActive(_game.AnswerConfirmScreen, false);
            _game._table.ShowAwaitingQuestion();
            _game.SetActive(_game.AnswersScrollView, false);
            _game.GenerateAnswerCards();
            return;
        case GameState::PlayersYetToSubmitAnswers:
            _game.SetActive(_game.AnswerConfirmScreen, false);
            _game.GenerateAnswerCards();
            ShowQuestionCard();
            _game.SetActive(_game.AnsweredScrollView, false);
            ShowGameStateWidgetsForAnswerPhase(_game.Match.HasAnswered(_game.MyLocalTurn));
            return;
        case GameState::WaitingForOthersToAnswer: {
            const bool answered = _game.Match.HasAnswered(_game.MyLocalTurn);
            // The state may say that everyone waits while this seat has no answer among those
            // posted. Going back to PlayersYetToSubmitAnswers lets it still play, and the call
            // below then shows its hand. The Czar owes no answer and keeps the waiting state.
            if (!_game.IsHost() && !answered) _game.CurrentGameState = GameState::PlayersYetToSubmitAnswers;
            ShowQuestionCard();
            ShowGameStateWidgetsForAnswerPhase(answered);
            return;
        }
        case GameState::HostHasToDecideWinner:
            ShowQuestionCard();
            _game.SetTip(_game.IsHost() ? kTipBestAnswer : kTipCzarDeciding);
            _game.SetActive(_game.AnswersScrollView, false);
            _game.SetActive(_game.AnsweredScrollView, true);
            return;
        default:
            return;
    }
}

}  // namespace varn
