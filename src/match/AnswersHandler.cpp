/*
 * Shows one answer card and turns a tap on it into a choice in the match. SetProperties fills the
 * card and ties it to the game; a tap then selects a winner for the host or submits an answer for
 * another player, depending on the game's state. Resolve finds the child parts and runs first in
 * each path that needs them, because a card may be filled before it is awake.
 */
#include "src/match/AnswersHandler.h"

#include "engine/core/BehaviourRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "src/match/MatchScreenLook.h"
#include "src/match/VarnGameManager.h"

namespace varn {

void AnswersHandler::Resolve() {
    // The label is set first and serves as the mark that the parts were found, so repeated calls
    // cost nothing.
    if (AnswerTextLabel) return;
    AnswerTextLabel = &Require<engine::Label>("Text");
    WinnerIndicator = &RequireNode("WinnerIndicator");
    EditIndicator = &RequireNode("EditIndicator");
    WinnerIndicatorx2 = &RequireNode("WinnerIndicatorx2");
    WinnerIndicatorx3 = &RequireNode("WinnerIndicatorx3");
}

void AnswersHandler::Awake() {
    Resolve();
    _click = Require<engine::Button>("").onClick.Subscribe([this] { OnSelectCard(); });
}

void AnswersHandler::SetProperties(const std::string& answer, VarnGameManager* refToVarnGame,
                                   int participantID, bool showEdit) {
    // A card made from the template is woken only once it is active; its parts are found here
    // too so that it can be filled before that.
    Resolve();
    Answer = answer;
    VarnGame = refToVarnGame;
    ParticipantID = participantID;
    AnswerTextLabel->SetText(answer);
    EditIndicator->SetActive(showEdit);
}

void AnswersHandler::OnSelectCard() {
    VarnGameManager* game = VarnGame.get();
    // A card with no game ignores the tap.
    if (!game) return;
    const bool czar = game->IsHost();
    // Role and state must both match: the host can only pick a winner, others can only submit, and
    // a tap at another stage does nothing.
    if (czar && game->CurrentGameState == GameState::HostHasToDecideWinner) {
        // The participant id goes along with the text, so the choice names whose card it is.
        game->SelectedWinner(Answer, ParticipantID);
    } else if (!czar && game->CurrentGameState == GameState::PlayersYetToSubmitAnswers) {
        game->SelectedCard(Answer);
    }
}

void AnswersHandler::ShowWinner(bool show) {
    Resolve();
    WinnerIndicator->SetActive(show);
    WinnerIndicatorx2->SetActive(show);
    WinnerIndicatorx3->SetActive(show);
    // Only showing is animated; hiding is done by the SetActive calls above.
    if (show) {
        MatchScreenLook::PopIn(*this, *WinnerIndicatorx2, {1, 1, 1});
        MatchScreenLook::PopIn(*this, *WinnerIndicatorx3, {1, 1, 1}, 0.08);
    }
}

bool AnswersHandler::IsWinnerShown() const {
    // The pointer is null until Resolve has run, and such a card counts as not shown.
    return WinnerIndicator && WinnerIndicator->activeSelf();
}

}  // namespace varn
