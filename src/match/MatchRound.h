// MatchRound: the round flow as every device applies it to its own copy of the model: the
// match's start (once, however many devices announce it), the first round's decks, the Czar's
// question posted, each seat's answer coming in until the round is complete, the verdict with
// its score, the countdown between rounds and the next round or the end of the match. Each step
// changes `Match` through its rules first and then shows the result on the table; a step the
// rules refuse changes nothing.
//
// Limits: a part of VarnGameManager, which owns it and keeps the widgets and the match model
// it works on; main thread only.
#pragma once

#include <string>

namespace varn {

class VarnGameManager;

class MatchRound {
  public:
    explicit MatchRound(VarnGameManager& game) : _game(game) {}

    void OnMatchStart();
    void OnNewRound();
    // A posted question; `dropFromDeck` is false on the device that posted it for a computer.
    void ApplyPostedQuestion(const std::string& question, bool dropFromDeck);
    void ParticipantPickedAnAnswer(const std::string& answer, int participantID);
    void HostHasToSelectAWinner();
    void HostNeedsToSelectAWinner();
    void OnPickedWinner(const std::string& answer, int winningID);
    void CanStartNew();
    void ShowCountDownTimer(int timer);
    void OnStartNewRound();
    void StopNewRoundCountdown();
    void StartNextRound();
    // Renders the model's scores and answered area.
    void ShowScores();
    void ShowAnsweredCards();

  private:
    VarnGameManager& _game;
    bool _matchStarted = false;
};

}  // namespace varn
