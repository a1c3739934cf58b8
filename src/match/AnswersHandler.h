// AnswersHandler: one white answer card, in the local hand (seat -1, with the edit indicator)
// or in the answered area (the seat that posted it). A tap on the card selects it when the
// round is in the phase where the local player may choose that kind of card.
// Limits: the card is made from the match screen's card template; it holds only its own text
// and seat, the round state is the match engine's.
#pragma once

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"

namespace engine {
class Label;
}  // namespace engine

namespace varn {

class VarnGameManager;

class AnswersHandler : public engine::Behaviour {
  public:
    engine::Label* AnswerTextLabel = nullptr;
    engine::Handle<VarnGameManager> VarnGame;  // the match engine (a handle: it never dangles)
    std::string Answer;
    int ParticipantID = -1;  // the seat that posted it; -1 for a card of the local hand
    engine::Node* WinnerIndicator = nullptr;
    engine::Node* EditIndicator = nullptr;
    engine::Node* WinnerIndicatorx2 = nullptr;
    engine::Node* WinnerIndicatorx3 = nullptr;

    void SetProperties(const std::string& answer, VarnGameManager* refToVarnGame, int participantID,
                       bool showEdit);
    // The tap: the Czar picks a winner in the judging phase, another player an answer while
    // answers are open; at any other moment nothing happens.
    void OnSelectCard();
    int GetParticipantID() const { return ParticipantID; }
    const std::string& GetAnswer() const { return Answer; }
    // Shows or hides the three winner elements together.
    void ShowWinner(bool show);
    bool IsWinnerShown() const;

  protected:
    void Awake() override;

  private:
    void Resolve();
    engine::Subscription _click;
};

}  // namespace varn
