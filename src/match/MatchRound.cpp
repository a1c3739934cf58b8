#include "src/match/MatchRound.h"

#include "engine/core/Log.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "src/match/AnswersHandler.h"
#include "src/match/MatchTexts.h"
#include "src/match/ProfileHandler.h"
#include "src/match/VarnGameManager.h"

namespace varn {

using namespace match_texts;

void MatchRound::OnMatchStart() {
    // Every human device that sees the last seat ready announces the start, so the start
    // arrives once per human device. Only the first one starts the match: a later one would
    // reset a round already under way on this device (and reshuffle the decks on the first
    // Czar's device after the others had dealt from them).
    if (_matchStarted) return;
    _matchStarted = true;
    _game.Match.Phase = MatchPhase::Playing;
    _game.SetActive(_game.SetupScreen, false);
    _game.SetActive(_game.ConnectScreen, false);
    _game.SetActive(_game.CreateOrJoinScreen, false);
    _game.SetActive(_game.JoinRoomScreen, false);
    _game.SetActive(_game.PrivateRoomScreen, false);
    _game.SetActive(_game.GameScreen, true);
    for (int i = 0; i < static_cast<int>(_game.Participants.size()); ++i)
        _game.SetActive(&_game.Participants[static_cast<std::size_t>(i)]->node(),
                        i < _game.NumberOfPlayers - 1);
    _game._seatRow.Arrange(_game.NumberOfPlayers - 1);
    OnNewRound();
    // The permission was asked before the room was sought; nothing opens over the round.
    _game._social.StartVoiceChat();
}

void MatchRound::OnNewRound() {
    _game.CurrentGameState = GameState::HostHasToPickAQuestion;
    _game.RoundNumber = 0;
    _game.StartTimer();
    _game.SetActive(_game.TipObject, true);
    if (_game.IsHost()) {
        _game.SetActive(_game.QuestionBank, true);
        _game.LoadQuestions();
        _game.LoadAnswers();
        _game.Network->Send(MatchCall::ShareQuestionsToParticipants, {_game.GetQuestions()});
        _game.Network->Send(MatchCall::ShareAnswersToParticipants, {_game.GetAnswers()});
        _game.GenerateAnswerCards();
        _game.SetTip(kTipCzarFirstRound);
    } else {
        _game.SetActive(_game.QuestionBank, false);
        _game.SetTip(kTipWaitCzarFirstRound);
        _game.InvokeDelayed("CheckDecksArrived", VarnGameManager::kDeckCheckSeconds,
                            [game = &_game] { game->CheckDecksArrived(); });
    }
    _game.ShowHostIndicators();
    _game.ShowAnsweredIndicators();
    _game.Network->OnInvokeNewRound();
}

void MatchRound::ApplyPostedQuestion(const std::string& question, bool dropFromDeck) {
    _game.Match.ApplyQuestion(question);
    _game.StartTimer();
    _game.SetActive(_game.QuestionCardObject, true);
    _game.SetQuestionCardText(question);
    _game.SetActive(_game.QuestionCardOptions, false);
    _game.SetActive(_game.QuestionBank, false);
    if (dropFromDeck) _game.Match.DropQuestion(question);
    _game.SetTip(kTipBestAnswer);
    _game.ShowHand();
    _game.ClearAnsweredScrollView();
    _game.InvokeDelayed("CallAIAfterASmallDelay", 0.1, [game = &_game] { game->CallAIAfterASmallDelay(); });
}

void MatchRound::ParticipantPickedAnAnswer(const std::string& answer, int participantID) {
    // One answer per seat and round, and never from the Czar's seat (MatchState::ApplyAnswer).
    if (_game.Match.ApplyAnswer(participantID, answer) != PlayRefusal::None) {
        engine::Log::Warning("Answer from seat " + std::to_string(participantID) + " ignored");
        return;
    }
    _game.AddAnsweredCard(answer, participantID);
    if (!_game.Match.IsRoundComplete()) return;
    if (_game.IsHost()) {
        HostHasToSelectAWinner();
    } else if (_game.IsSeatAI(_game.CzarSeat()) && _game.IsMaster()) {
        HostNeedsToSelectAWinner();
        _game.Network->Send(MatchCall::HostHasToSelectAWinner, {});
    } else {
        HostNeedsToSelectAWinner();
    }
}

void MatchRound::HostHasToSelectAWinner() {
    _game.CurrentGameState = GameState::HostHasToDecideWinner;
    _game.StartTimer();
    _game.Network->Send(MatchCall::HostHasToSelectAWinner, {});
    _game.SetTip(kTipBestAnswer);
}

void MatchRound::HostNeedsToSelectAWinner() {
    // A round whose verdict is in never goes back to judging: the Czar's call that the judging
    // began can arrive after the master's time-out gave the verdict, and the Czar's own verdict
    // that follows it would score a second time in the same round.
    if (_game.CurrentGameState == GameState::WinnerDeclared) {
        engine::Log::Warning("Judging call ignored: this round's winner is declared");
        return;
    }
    _game.CurrentGameState = GameState::HostHasToDecideWinner;
    _game.StartTimer();
    _game.SetTip(kTipCzarDeciding);
    if (_game.IsSeatAI(_game.CzarSeat()) && _game.IsMaster()) _game.StartRoutine(_game.PickAWinnerForAI());
}

void MatchRound::OnPickedWinner(const std::string& /*answer*/, int winningID) {
    // A verdict for a round whose winner is already declared (a repeated message) would score
    // twice; a seat number that is no seat of the match cannot score (MatchState::ApplyVerdict).
    if (_game.Match.ApplyVerdict(winningID) != PlayRefusal::None) {
        engine::Log::Warning("Verdict for seat " + std::to_string(winningID) + " ignored");
        return;
    }
    _game.StopTimer();
    const PlayerDetails& winner = _game.Players[static_cast<std::size_t>(winningID)];
    if (ProfileHandler* tile = _game.TileForSeat(winningID)) {
        _game.SetActive(tile->WinnerIndicator, true);
        MatchScreenLook::PopIn(*tile, *tile->WinnerIndicator, {1, 1, 1});
        tile->ScoreLabel->SetText(ScoreText(winner.Score));
    }
    std::string tip;
    if (winningID == _game.MyLocalTurn) {
        tip = _game.Text(LKeys::YOUWONTHEROUND);
        _game.PlayWin();
    } else {
        tip = _game.Text(LKeys::NAMEWONTHEROUND, {winner.Name});
    }
    _game.SetTip(tip);
    _game.WinnerThisRoundText = tip;
    // After the last round the match ends whatever the scores: announce it like a win.
    if (_game.Match.MatchEndsThisRound()) {
        const PlayerDetails& leader = _game.GetHighestPlayer();
        _game.WinnerThisRoundText = leader.ID == _game.MyLocalTurn
                                        ? _game.Text(LKeys::YOUWONTHEMATCH)
                                        : _game.Text(LKeys::NAMEWONTHEMATCH, {leader.Name});
    }
    // The answered area shows the model's answers in order.
    const auto cards = _game.AnsweredCards();
    for (std::size_t i = 0; i < cards.size() && i < _game.Match.AnswersPosted.size(); ++i)
        if (_game.Match.AnswersPosted[i].participantID == _game.Match.WinnerSeat) cards[i]->ShowWinner(true);
    _game.ShowAnsweredIndicators();
    CanStartNew();
}

void MatchRound::CanStartNew() {
    _game.Match.BetweenRounds = true;
    _game.SetActive(_game.NewRoundButton, true);
}

void MatchRound::ShowCountDownTimer(int timer) {
    if (_game.CurrentGameState != GameState::WinnerDeclared) return;
    const bool ends = _game.Match.MatchEndsThisRound();
    _game.SetTip(_game.WinnerThisRoundText + " " +
                 _game.Text(ends ? LKeys::GAMEENDSIN : LKeys::NEWROUNDSTARTSIN, {std::to_string(timer)}));
}

void MatchRound::OnStartNewRound() {
    StopNewRoundCountdown();
    if (_game.IsMaster()) _game.Network->Send(MatchCall::StartNextRound, {});
}

void MatchRound::StopNewRoundCountdown() {
    _game.Match.BetweenRounds = false;
    _game.SetActive(_game.NewRoundButton, false);
}

void MatchRound::StartNextRound() {
    _game.SetActive(_game.NewRoundButton, false);
    const bool over = _game.Match.AdvanceRound();
    _game.SetActive(_game.Host->WinnerIndicator, false);
    for (ProfileHandler* tile : _game.Participants) _game.SetActive(tile->WinnerIndicator, false);
    _game.StartTimer();
    if (over) {
        _game.StopTimer();
        _game.ShowResultScreen();
        _game.Network->OnInvokeNewRound();
        return;
    }
    _game._table.ShowAwaitingQuestion();
    _game.GenerateAnswerCards();
    if (_game.IsMaster() && _game.IsSeatAI(_game.CzarSeat())) _game.StartRoutine(_game.PickAQuestionForAI());
    _game.ShowHostIndicators();
    _game.ShowAnsweredIndicators();
    _game.Network->OnInvokeNewRound();
}

void MatchRound::ShowScores() {
    for (int i = 0; i < _game.NumberOfPlayers; ++i)
        if (ProfileHandler* tile = _game.TileForSeat(i))
            tile->ScoreLabel->SetText(ScoreText(_game.Players[static_cast<std::size_t>(i)].Score));
}

void MatchRound::ShowAnsweredCards() {
    _game.ClearAnsweredScrollView();
    for (const PostedAnswer& answer : _game.Match.AnswersPosted)
        _game.AddAnsweredCard(answer.answer, answer.participantID);
}

}  // namespace varn
