// MatchState: one match as one device knows it, as plain data, with the rules of the round as
// functions on it. Every device of a room keeps its own copy and applies the same plays in the
// same order, so the copies agree; `VarnGameManager` shows this model on the match screen and
// never reads game state back from its widgets, and `GameSnapshot` writes and reads it.
//
// The rules answer without side effects on anything but the model: who may act now, whether
// a play is accepted (and why not), whether the round is complete, what a time-out plays for
// the local seat and what a computer seat chooses. Random choices take a `PickIndex` so that
// the caller decides where the randomness comes from (the app's generator, a test's table).
//
// Limits:
// - Seats: `Players` holds one record per possible seat (kMaxPlayers); only the first
//   NumberOfPlayers take part. A seat number that is no seat of the match is refused, never
//   indexed.
// - The decks are the shared ones in deal order; the local hand is the slice dealt to the local
//   seat at the last deal (`Hand`), kept apart because the decks may change under it (a
//   snapshot trims them) until the next deal.
// - Plain value type; no engine, no widgets, no network.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/match/GameState.h"
#include "src/match/PlayerDetails.h"

namespace varn {

// One answer in the answered area of a round: the seat that posted it and its text.
struct PostedAnswer {
    std::int32_t participantID = 0;
    std::string answer;
    bool operator==(const PostedAnswer&) const = default;
};

// Where a device is in the life of a match (the network layer decides by it, never by screens).
enum class MatchPhase : std::uint8_t {
    Setup,        // choosing how to play; not in a match room yet
    Matchmaking,  // in (or on the way to) a room, waiting for its seats to fill
    Playing,      // the match is on
    Result,       // the match is over and its result is shown
};

// Why a play was not applied (None: it was).
enum class PlayRefusal : std::uint8_t {
    None,
    NotASeat,         // the seat number is no seat of this match
    FromCzar,         // the Czar has no answer to give
    AlreadyAnswered,  // one answer per seat and round
    WinnerDeclared,   // the round's winner is already declared
    WrongPhase,       // the round is not in the phase this play belongs to
};

// What a time-out or a computer seat plays.
struct MatchMove {
    enum class Kind : std::uint8_t { Question, Answer, Verdict };
    Kind kind = Kind::Question;
    std::string text;        // the question or the answer
    int participantID = -1;  // the answering seat, or the winning seat of a verdict
    bool operator==(const MatchMove&) const = default;
};

struct MatchState {
    // Seats prepared with the match screen: the largest private room.
    static constexpr int kMaxPlayers = 6;
    static constexpr int kHandSize = 10;
    static constexpr int kPointsToWin = 5;  // the match ends when a seat has this many points
    static constexpr int kMaxRounds = 20;

    // A uniform draw in [0, count) for count > 0 (the rules never ask for count <= 0).
    using PickIndex = std::function<int(int count)>;

    MatchState();

    // ---- the data ----
    int NumberOfPlayers = 4;
    int MyLocalTurn = 0;  // the local seat
    int RoundNumber = 0;
    GameState CurrentGameState = GameState::HostHasToPickAQuestion;
    MatchPhase Phase = MatchPhase::Setup;
    bool BetweenRounds = false;               // a winner is declared and the next round's countdown runs
    bool Reconnecting = false;                // the device lost the room during the match and is coming back
    std::vector<PlayerDetails> Players;       // one per possible seat, indexed by seat
    std::vector<std::string> Questions;       // the question deck, next question first
    std::vector<std::string> Answers;         // the answer deck: kHandSize cards per seat, in seat order
    std::vector<std::string> Hand;            // the local seat's cards as last dealt
    std::string QuestionAsked;                // the round's posted question; empty before it is posted
    std::vector<PostedAnswer> AnswersPosted;  // the round's answers in the order they came
    int WinnerSeat = -1;                      // the round's declared winner, -1 before
    int TimerEachRound = 40;                  // seconds of every phase
    float Timer = 0;                          // seconds left in the phase
    bool EnableTimer = false;                 // the phase timer runs

    // ---- seats ----
    bool IsSeat(int seat) const {
        return seat >= 0 && seat < NumberOfPlayers && seat < static_cast<int>(Players.size());
    }
    bool IsSeatAI(int seat) const { return IsSeat(seat) && Players[static_cast<std::size_t>(seat)].IsAI; }
    // The Czar turns with the rounds.
    int CzarSeat() const { return NumberOfPlayers > 0 ? RoundNumber % NumberOfPlayers : 0; }
    // The local seat is the Czar.
    bool IsHost() const { return MyLocalTurn == CzarSeat(); }
    std::vector<int> Scores() const;
    bool AllProfilesSetup() const;
    bool AllPlayersReadyForMatch() const;

    // ---- the round ----
    bool AnswersOpen() const {
        return CurrentGameState == GameState::PlayersYetToSubmitAnswers ||
               CurrentGameState == GameState::WaitingForOthersToAnswer;
    }
    bool HasAnswered(int seat) const;
    // Every seat but the Czar's has answered.
    bool IsRoundComplete() const { return static_cast<int>(AnswersPosted.size()) + 1 == NumberOfPlayers; }
    // The seat may make the play that the round waits for now (a question or a verdict from
    // the Czar, an answer from a seat that has not answered).
    bool MayAct(int seat) const;
    bool SomeoneHasWon() const;
    // The round that is being decided is the match's last (a seat reaches the points or the
    // round limit is reached).
    bool MatchEndsThisRound() const { return SomeoneHasWon() || RoundNumber + 1 >= kMaxRounds; }

    // ---- plays ----
    // The next question of the deck, taken from it; empty when the deck is empty.
    std::string TakeQuestion();
    // Drops the first deck entry equal to a question posted on another device.
    void DropQuestion(const std::string& question);
    // The round's question is posted: answers open, the answered area starts empty.
    void ApplyQuestion(const std::string& question);
    // An answer from a seat: refused from a seat that is none, from the Czar and from a seat
    // that has answered in this round. Accepted, it joins the answered area.
    PlayRefusal ApplyAnswer(int seat, const std::string& answer);
    // The verdict: refused when the round's winner is declared already or the seat is none.
    // Accepted, the seat scores and the round's winner is declared.
    PlayRefusal ApplyVerdict(int seat);
    // Deals the local hand from the answer deck.
    void DealHand();
    // The next round: the dealt hands leave the deck, the Czar moves on. True when the match
    // is over instead (the round limit or a seat's points).
    bool AdvanceRound();

    // ---- choices ----
    // What a time-out plays for the local seat in the current phase: the Czar posts the next
    // question or picks a random answer as the winner, another seat submits a random card of its
    // hand; nothing when the local seat owes nothing (or has nothing to play).
    std::optional<MatchMove> TimeOutMove(const PickIndex& pick) const;
    // A computer seat's answer: a random card of the hand that the seat was dealt, or nothing
    // when the deck no longer holds it.
    std::optional<MatchMove> ComputerAnswer(int seat, const PickIndex& pick) const;
    // A computer Czar's verdict: a random answer of the answered area.
    std::optional<MatchMove> ComputerVerdict(const PickIndex& pick) const;
};

}  // namespace varn
