// CardChoice: the local player's choice of a card and its confirmation: the Czar's question card
// (the deck's next question, or one typed in its field), the confirmation panel for an answer
// from the hand, a typed answer or the Czar's verdict, and what the player has ready when the
// time runs out. A confirmed choice is played on this device's model and sent to the others.
//
// Limits: a part of VarnGameManager, which owns it and keeps the widgets and the match model
// it works on; main thread only.
#pragma once

#include <optional>
#include <string>

namespace engine {
class InputField;
}

namespace varn {

class VarnGameManager;

class CardChoice {
  public:
    explicit CardChoice(VarnGameManager& game) : _game(game) {}

    // ---- the Czar's question card ----
    void OnOpenQuestion();
    void OnPickedAQuestion();
    void SetQuestionCardText(const std::string& text);
    // ---- the confirmation panel ----
    void SelectedCard(const std::string& answer);
    void SelectedWinner(const std::string& answer, int participantID);
    std::optional<std::string> PendingAnswer() const;
    void OnRejectAnswer();
    void OnConfirmAnswer();
    // ---- typed cards ----
    void OnCustomQuestionSelected();
    void OnCustomQuestionIsBeingEntered();
    void OnCustomQuestionEntered();
    void OnCustomAnswerSelected();
    // ---- keyboard play (keys no text field takes) ----
    // A number picks the card at that place (1 the first, 0 the tenth) of the hand, or of the
    // answers while the Czar judges; Enter confirms the panel, or draws and sends the question.
    void OnKeyboardText(const std::string& text);
    void OnKeyboardEnter();
    // "WRITE MY OWN": the answer field takes the keyboard.
    void OnWriteMyOwn();
    // Leaves the emoji out of a typed card's field and says so; true when there were some.
    bool DropEmoji(engine::InputField& field);
    void OnCustomAnswerIsBeingEntered();
    void OnCustomAnswerEntered();

  private:
    VarnGameManager& _game;
    std::string _questionOnCard;  // the text the question card shows (what the Czar would post)
};

}  // namespace varn
