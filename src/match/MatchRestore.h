// MatchRestore: the match state text for a returning device, written from the model
// (GameSnapshot::Of), and a received one applied to the model and put on the table: scores,
// question, answered area, the phase's widgets, the computer seats' next moves on the master.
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

class MatchRestore {
  public:
    explicit MatchRestore(VarnGameManager& game) : _game(game) {}

    std::string GetPlayerData() const;
    std::string GetAnswersGiven() const;
    std::string GetLatestGameState() const;
    bool ParsePlayerData(std::string_view playersData);
    bool ParseAnswersGiven(std::string_view answerPosted);
    bool ParseLatestGameData(std::string_view latestGameData);
    // Whether a received state, applied, would leave a seat without a hand: None, Here (this
    // device lacks answer cards the sender has) or There (the sender lacks the cards this device
    // holds). A text that cannot be read is None: ParseLatestGameData refuses it.
    enum class Shortfall { None, Here, There };
    Shortfall HandShortfall(std::string_view latestGameData) const;
    void ParseTimerIndicatorChanges();
    void ShowGameStateWidgetsForAnswerPhase(bool answered);
    void ShowQuestionCard();
    void ParseGameStateChanges();

  private:
    VarnGameManager& _game;
};

}  // namespace varn
