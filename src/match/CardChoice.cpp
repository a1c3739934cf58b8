/*
 * Turns taps, typed text and number keys into one pending choice, and that choice into a move for
 * the match. For a question, the text is kept in _questionOnCard until OnPickedAQuestion stars,
 * applies and sends it. For an answer or a verdict, SelectedCard or SelectedWinner fills the
 * game's SelectedAnswer and opens the shared confirmation panel. OnConfirmAnswer then reads the
 * current game state to decide which of the two moves the panel stands for. Widgets, phase and
 * selection belong to VarnGameManager, so the order of writes to them matters here.
 */
#include "src/match/CardChoice.h"

#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "src/match/AnswersHandler.h"
#include "src/match/GameSnapshot.h"
#include "src/match/MatchTexts.h"
#include "src/match/TypedCards.h"
#include "src/match/VarnGameManager.h"

namespace varn {

using namespace match_texts;

// ---------------------------------------------------------------------------------------------
// The Czar's question card

void CardChoice::OnOpenQuestion() {
    _game.PlayTap();
    _game.SetTip("");
    _game.SetActive(_game.QuestionBank, false);
    _game.QuestionInputField->SetTextWithoutNotify("");
    _game.SetActive(_game.QuestionCardObject, true);
    // The deck's front question is only shown here, not removed. An empty deck gives an empty
    // card, which OnPickedAQuestion answers with an alert instead of posting.
    SetQuestionCardText(_game.Questions.empty() ? std::string() : _game.Questions.front());
    _game.SetActive(_game.PremadeButtonObject, false);
    _game.SetActive(_game.QuestionCardOptions, true);
}

void CardChoice::OnPickedAQuestion() {
    _game.PlayTap();
    // The card as the Czar composed it: the deck's next question or the typed one.
    const std::string question = typed_cards::StarBadWords(_questionOnCard);
    // Starring can change the text, so the card is redrawn to show the Czar the same words the
    // others will receive.
    if (question != _questionOnCard) SetQuestionCardText(question);
    // The empty check comes before the round, the timer or the network is touched, so after the
    // alert the Czar can still type or choose a question.
    if (question.empty()) {
        _game.ShowAlert(_game.Text(kOops.key), _game.Text(kEmptyText.key), false);
        return;
    }
    _game.Match.ApplyQuestion(question);
    _game.StartTimer();
    _game.SetActive(_game.QuestionCardOptions, false);
    _game.SetActive(_game.QuestionBank, false);
    _game.SetActive(_game.QuestionCardObject, true);
    // The returned question is ignored on purpose of this path: the text to post is already in
    // `question` and may be a typed one.
    _game.PickAQuestion();
    _game.Network->Send(MatchCall::PickedAQuestion, {question});
    _game.SetTip(kTipWaitOthers);
    _game.ClearAnsweredScrollView();
    _game.SetActive(_game.AnsweredScrollView, true);
    // The computer seats are started 0.1 seconds later. The callback captures the game itself, so
    // it does not depend on this object's `this`.
    _game.InvokeDelayed("PlayAIAfterADelay", 0.1, [game = &_game] { game->PlayAIAfterADelay(); });
}

void CardChoice::SetQuestionCardText(const std::string& text) {
    // The string and the label are set together because OnPickedAQuestion posts the string and
    // never reads the label back. Setting the label alone would post an outdated question.
    _questionOnCard = text;
    _game.QuestionCardTextLabel->SetText(text);
}

// ---------------------------------------------------------------------------------------------
// The confirmation panel

void CardChoice::SelectedCard(const std::string& answer) {
    _game.PlayTap();
    _game.SetActive(_game.AnswerConfirmScreen, true);
    _game.AnswerLabelInConfirmationScreen->SetText(answer);
    // This field, not the label above, is what OnConfirmAnswer checks and sends.
    _game.SelectedAnswer = answer;
    _game.SetActive(_game.CustomAnswerButton, true);
    _game.SetActive(_game.CustomAnswerEditIcon, true);
    _game.SubmitOrConfirmButtonLabel->SetText(_game.Text(LKeys::SUBMITCAPS));
}

// Reads the open panel's label first and falls back to the answer field when the panel is closed.
// Blank text, such as two spaces and a line feed, gives nullopt, and so does text that cannot be
// transported. No alert is raised, so the caller has to handle the missing answer.
std::optional<std::string> CardChoice::PendingAnswer() const {
    std::string text = _game.AnswerConfirmScreen->activeSelf() ? _game.AnswerLabelInConfirmationScreen->text()
                                                               : _game.AnswerInputField->text();
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    if (!GameSnapshot::IsTransportableAnswer(text)) return std::nullopt;
    return text;
}

void CardChoice::SelectedWinner(const std::string& answer, int participantID) {
    _game.SetActive(_game.AnswerConfirmScreen, true);
    _game.AnswerLabelInConfirmationScreen->SetText(answer);
    _game.SelectedAnswer = answer;
    // The seat is stored beside the text because the verdict needs both: OnConfirmAnswer refuses
    // it unless this is a valid seat.
    _game.SelectedParticipantID = participantID;
    // The custom answer controls are hidden, since the Czar picks among posted answers here.
    // SelectedCard shows them again when the panel next serves a hand card.
    _game.SetActive(_game.CustomAnswerButton, false);
    _game.SetActive(_game.CustomAnswerEditIcon, false);
    _game.SubmitOrConfirmButtonLabel->SetText(_game.Text(LKeys::CONFIRMCAPS));
}

void CardChoice::OnRejectAnswer() {
    _game.PlayTap();
    _game.SetActive(_game.AnswerConfirmScreen, false);
}

void CardChoice::OnConfirmAnswer() {
    _game.PlayTap();
    // The phase gives the button its meaning: in the answer phase it submits the player's own
    // card, in the judging phase it confirms the Czar's winner. In other phases it does nothing
    // and leaves the panel as it is.
    switch (_game.CurrentGameState) {
        case GameState::PlayersYetToSubmitAnswers: {
            if (_game.IsHost()) return;  // the Czar has no answer to give
            if (_game.SelectedAnswer.empty()) {
                _game.ShowAlert(_game.Text(kOops.key), _game.Text(kEmptyText.key), false);
                return;
            }
            if (!GameSnapshot::IsTransportableAnswer(_game.SelectedAnswer)) {
                _game.ShowAlert(_game.Text(kOops.key), std::string(GameSnapshot::TransportRefusalMessage),
                                false);
                return;
            }
            _game.SelectedAnswer = typed_cards::StarBadWords(_game.SelectedAnswer);
            // The phase moves on before the answer is sent, so a second confirmation falls into
            // the default branch and does not send the answer twice.
            _game.CurrentGameState = GameState::WaitingForOthersToAnswer;
            _game.SetActive(_game.AnswerConfirmScreen, false);
            _game.SetTip(kTipWaitOthers);
            _game.SetActive(_game.AnswersScrollView, false);
            _game.SetActive(_game.AnsweredScrollView, true);
            _game.Network->Send(MatchCall::PickedAnswer, {_game.SelectedAnswer, _game.MyLocalTurn});
            return;
        }
        case GameState::HostHasToDecideWinner: {
            if (!_game.IsHost() || !_game.IsSeat(_game.SelectedParticipantID)) return;
            _game.SetActive(_game.AnswerConfirmScreen, false);
            _game.SetActive(_game.AnswersScrollView, false);
            // Local copies make the message carry the same answer and seat as the local verdict,
            // even if OnPickedWinner changes the game's selection fields.
            const std::string answer = _game.SelectedAnswer;
            const int winner = _game.SelectedParticipantID;
            _game.OnPickedWinner(answer, winner);
            _game.Network->Send(MatchCall::PickedWinner, {answer, winner});
            return;
        }
        default:
            return;
    }
}

// ---------------------------------------------------------------------------------------------
// Typed cards

void CardChoice::OnCustomQuestionSelected() {
    _game.PlayTap();
    OnCustomQuestionIsBeingEntered();
}

void CardChoice::OnCustomQuestionIsBeingEntered() {
    // Emoji go first, because the card copies the field's text right after and that copy is what
    // gets posted.
    DropEmoji(*_game.QuestionInputField);
    _game.SetActive(_game.QuestionCardObject, true);
    SetQuestionCardText(_game.QuestionInputField->text());
    _game.SetActive(_game.PremadeButtonObject, true);
}

void CardChoice::OnCustomQuestionEntered() {
    // Finishing the edit only refreshes the card; posting still takes OnPickedAQuestion.
    OnCustomQuestionIsBeingEntered();
}

void CardChoice::OnCustomAnswerSelected() {
    _game.PlayTap();
    OnCustomAnswerIsBeingEntered();
}

void CardChoice::OnCustomAnswerIsBeingEntered() {
    // Once the answer is in (or the time ran out) the field's late edits open nothing.
    if (_game.CurrentGameState != GameState::PlayersYetToSubmitAnswers || _game.IsHost()) return;
    // The field is cleaned before its text reaches the label, which PendingAnswer reads while the
    // panel is open. SelectedAnswer is not written here but in OnCustomAnswerEntered.
    DropEmoji(*_game.AnswerInputField);
    _game.SetActive(_game.AnswerConfirmScreen, true);
    _game.AnswerLabelInConfirmationScreen->SetText(_game.AnswerInputField->text());
    // The panel may still say what the last Czar's pick said.
    _game.SubmitOrConfirmButtonLabel->SetText(_game.Text(LKeys::SUBMITCAPS));
}

void CardChoice::OnKeyboardText(const std::string& text) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '9' || !_game.GameScreen->activeInHierarchy()) return;
    // Keys map to zero-based places: '1' gives 0, '9' gives 8 and '0' gives 9, the tenth card.
    const std::size_t place = text[0] == '0' ? 9 : static_cast<std::size_t>(text[0] - '1');
    const bool judging = _game.IsHost() && _game.CurrentGameState == GameState::HostHasToDecideWinner;
    const bool answering = !_game.IsHost() && _game.CurrentGameState == GameState::PlayersYetToSubmitAnswers;
    if (!judging && !answering) return;
    const auto cards = judging ? _game.AnsweredCards() : _game.HandCards();
    // A key past the last card or on a hidden card is ignored. Otherwise the card's own tap
    // handler runs, so keys and taps follow the same rules.
    if (place < cards.size() && cards[place]->node().activeInHierarchy()) cards[place]->OnSelectCard();
}

void CardChoice::OnKeyboardEnter() {
    if (!_game.GameScreen->activeInHierarchy()) return;
    // An open panel takes Enter first. Otherwise the Czar needs two presses: the first opens the
    // question, which hides QuestionBank and shows QuestionCardOptions, and the second therefore
    // posts it.
    if (_game.AnswerConfirmScreen->activeSelf()) {
        OnConfirmAnswer();
    } else if (_game.IsHost() && _game.CurrentGameState == GameState::HostHasToPickAQuestion) {
        if (_game.QuestionBank->activeSelf())
            OnOpenQuestion();
        else if (_game.QuestionCardOptions->activeSelf())
            OnPickedAQuestion();
    }
}

void CardChoice::OnWriteMyOwn() {
    _game.AnswerInputField->ActivateInputField();
    if (!_game.AnswerInputField->isFocused()) OnCustomAnswerSelected();  // focus raised no select
}

bool CardChoice::DropEmoji(engine::InputField& field) {
    typed_cards::Cleaned cleaned = typed_cards::WithoutEmoji(field.text());
    if (!cleaned.removedEmoji) return false;
    // The cleaned text is written back without a change event, so the correction does not set off
    // the edit handling that called this method.
    field.SetTextWithoutNotify(std::move(cleaned.text));
    _game.ShowToast(_game.Text(LKeys::EMOJIREFUSED));
    return true;
}

void CardChoice::OnCustomAnswerEntered() {
    if (_game.CurrentGameState != GameState::PlayersYetToSubmitAnswers || _game.IsHost()) return;
    _game.AnswerLabelInConfirmationScreen->SetText(_game.AnswerInputField->text());
    // Goes through SelectedCard so that the typed text also becomes SelectedAnswer, just like a
    // card tapped in the hand.
    SelectedCard(_game.AnswerLabelInConfirmationScreen->text());
}

}  // namespace varn
