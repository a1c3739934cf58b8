/*
 * Applies the plays of a round to the model and works out moves for a seat that times out or is
 * played by the computer. A round runs through ApplyQuestion, ApplyAnswer for the seats other than
 * the Czar's, ApplyVerdict and AdvanceRound, with CurrentGameState and AnswersPosted carrying it
 * from step to step. ApplyAnswer leaves the phase as it is even after the last answer, so moving
 * on to the verdict is up to the caller. The functions that return a MatchMove are const: they
 * propose a play and change nothing.
 */
#include "src/match/MatchState.h"

#include <algorithm>

namespace varn {

// Records exist for all possible seats from the start, so ID equals the index even beyond
// NumberOfPlayers.
MatchState::MatchState() : Players(kMaxPlayers) {
    for (int i = 0; i < kMaxPlayers; ++i) Players[static_cast<std::size_t>(i)].ID = i;
}

std::vector<int> MatchState::Scores() const {
    std::vector<int> scores;
    for (int i = 0; i < NumberOfPlayers && i < static_cast<int>(Players.size()); ++i)
        scores.push_back(Players[static_cast<std::size_t>(i)].Score);
    return scores;
}

bool MatchState::AllProfilesSetup() const {
    // A seat count larger than Players makes IsSeat fail and the result false; with no seats the
    // loop is skipped and the result is true.
    for (int i = 0; i < NumberOfPlayers; ++i)
        if (!IsSeat(i) || !Players[static_cast<std::size_t>(i)].IsProfileSetup) return false;
    return true;
}

bool MatchState::AllPlayersReadyForMatch() const {
    for (int i = 0; i < NumberOfPlayers; ++i)
        if (!IsSeat(i) || !Players[static_cast<std::size_t>(i)].IsReadyForMatch) return false;
    return true;
}

bool MatchState::HasAnswered(int seat) const {
    return std::any_of(AnswersPosted.begin(), AnswersPosted.end(),
                       [seat](const PostedAnswer& posted) { return posted.participantID == seat; });
}

bool MatchState::MayAct(int seat) const {
    if (!IsSeat(seat)) return false;
    // With four seats in round 5 the Czar is seat 5 % 4 = 1, so seats 0, 2 and 3 may act while
    // answers are open, each until its answer is posted.
    switch (CurrentGameState) {
        case GameState::HostHasToPickAQuestion:
        case GameState::HostHasToDecideWinner:
            return seat == CzarSeat();
        case GameState::PlayersYetToSubmitAnswers:
        case GameState::WaitingForOthersToAnswer:
            return seat != CzarSeat() && !HasAnswered(seat);
        case GameState::WinnerDeclared:
            return false;
    }
    return false;
}

bool MatchState::SomeoneHasWon() const {
    const auto scores = Scores();
    return std::any_of(scores.begin(), scores.end(), [](int score) { return score >= kPointsToWin; });
}

std::string MatchState::TakeQuestion() {
    if (Questions.empty()) return {};
    std::string question = std::move(Questions.front());
    Questions.erase(Questions.begin());
    return question;
}

void MatchState::DropQuestion(const std::string& question) {
    // Only the first match goes, so a duplicate stays in the deck; a question that is not there
    // changes nothing.
    if (auto it = std::find(Questions.begin(), Questions.end(), question); it != Questions.end())
        Questions.erase(it);
}

void MatchState::ApplyQuestion(const std::string& question) {
    CurrentGameState = GameState::PlayersYetToSubmitAnswers;
    QuestionAsked = question;
    // From here HasAnswered is false for every seat, so this must come before the round's first
    // answer.
    AnswersPosted.clear();
    WinnerSeat = -1;
}

PlayRefusal MatchState::ApplyAnswer(int seat, const std::string& answer) {
    // A second answer from a seat (two computer routines, a repeated message) would end the
    // answering early for everyone and leave a player's answer out of the judging.
    if (!IsSeat(seat)) return PlayRefusal::NotASeat;
    if (seat == CzarSeat()) return PlayRefusal::FromCzar;
    if (HasAnswered(seat)) return PlayRefusal::AlreadyAnswered;
    AnswersPosted.push_back({seat, answer});
    return PlayRefusal::None;
}

PlayRefusal MatchState::ApplyVerdict(int seat) {
    // A repeated verdict would score twice.
    if (CurrentGameState == GameState::WinnerDeclared) return PlayRefusal::WinnerDeclared;
    if (!IsSeat(seat)) return PlayRefusal::NotASeat;
    CurrentGameState = GameState::WinnerDeclared;
    Players[static_cast<std::size_t>(seat)].Score += 1;
    WinnerSeat = seat;
    return PlayRefusal::None;
}

void MatchState::DealHand() {
    Hand.clear();
    // Seat 2 gets cards 20 to 29. A deck that ends inside that range gives a shorter hand, or an
    // empty one.
    const std::size_t first = static_cast<std::size_t>(std::max(0, MyLocalTurn)) * kHandSize;
    for (std::size_t i = first; i < first + kHandSize && i < Answers.size(); ++i) Hand.push_back(Answers[i]);
}

bool MatchState::AdvanceRound() {
    CurrentGameState = GameState::HostHasToPickAQuestion;
    BetweenRounds = false;
    QuestionAsked.clear();
    // Four seats use up 40 cards; the cap keeps the erase inside a shorter deck. Hand keeps the
    // old cards until DealHand runs.
    const std::size_t used = std::min(Answers.size(), static_cast<std::size_t>(kHandSize * NumberOfPlayers));
    Answers.erase(Answers.begin(), Answers.begin() + static_cast<std::ptrdiff_t>(used));
    RoundNumber += 1;
    // RoundNumber is already raised here, so leaving round 19 gives 20 and ends the match.
    // MatchEndsThisRound is asked before the raise and therefore adds 1.
    return RoundNumber >= kMaxRounds || SomeoneHasWon();
}

std::optional<MatchMove> MatchState::TimeOutMove(const PickIndex& pick) const {
    const bool czar = IsHost();
    switch (CurrentGameState) {
        case GameState::HostHasToPickAQuestion:
            if (!czar) return std::nullopt;
            // The question is read but stays in the deck. An empty deck still gives a move, with
            // empty text.
            return MatchMove{MatchMove::Kind::Question, Questions.empty() ? std::string() : Questions.front(),
                             MyLocalTurn};
        case GameState::PlayersYetToSubmitAnswers:
            if (czar || Hand.empty()) return std::nullopt;
            return MatchMove{MatchMove::Kind::Answer,
                             Hand[static_cast<std::size_t>(pick(static_cast<int>(Hand.size())))],
                             MyLocalTurn};
        case GameState::HostHasToDecideWinner: {
            if (!czar || AnswersPosted.empty()) return std::nullopt;
            const PostedAnswer& chosen =
                AnswersPosted[static_cast<std::size_t>(pick(static_cast<int>(AnswersPosted.size())))];
            // The seat in a verdict is the winner's, not that of the Czar who decides.
            return MatchMove{MatchMove::Kind::Verdict, chosen.answer, chosen.participantID};
        }
        case GameState::WaitingForOthersToAnswer:
        case GameState::WinnerDeclared:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<MatchMove> MatchState::ComputerAnswer(int seat, const PickIndex& pick) const {
    if (!IsSeat(seat)) return std::nullopt;
    // Reads the shared deck, not Hand: seat 2 drawing 7 plays Answers[27]. The round's cards must
    // still be in the deck, so this has to run before AdvanceRound removes them.
    const std::size_t index = static_cast<std::size_t>(kHandSize * seat + pick(kHandSize));
    if (index >= Answers.size()) return std::nullopt;
    return MatchMove{MatchMove::Kind::Answer, Answers[index], seat};
}

std::optional<MatchMove> MatchState::ComputerVerdict(const PickIndex& pick) const {
    // Returning early keeps pick from being asked for a draw out of zero answers.
    if (AnswersPosted.empty()) return std::nullopt;
    const PostedAnswer& chosen =
        AnswersPosted[static_cast<std::size_t>(pick(static_cast<int>(AnswersPosted.size())))];
    return MatchMove{MatchMove::Kind::Verdict, chosen.answer, chosen.participantID};
}

}  // namespace varn
