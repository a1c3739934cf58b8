// GameSnapshot: the match state that the master client sends to a device that lost its
// connection or came back from the background, and the text that carries it:
//
//   {"GameData":[{"RoundNumber":3},{"Timer":21.5},{"QuestionCount":96},{"AnswerCount":1040},
//    {"PlayersData":"1@False-0@True-2@False-0@True"},{"GameState":1},{"QuestionAsked":"Q"},
//    {"AnswersPosted":"1@@@A!!!2@@@B"}]}
//
// (one line, no spaces). docs/snapshot-format.md describes the format and what is refused.
// The decks themselves do not travel here, only how many entries of each are left; the decks
// travel once, at match start, as share texts (entries joined with "@"), also made here.
//
// Limits:
// - Writing never depends on the locale (numbers by std::to_chars) and the timer reads back to
//   the same float. Writing refuses what reading would refuse, so a written text always reads.
// - Reading is strict and total: anything without the exact structure, with a wrong count of
//   seats, a negative or oversized number, an unknown state or more than kMaxSnapshotBytes is
//   an error with a message, never a crash or a guess.
// - Separators are not escaped (peers read the plain format). A typed answer containing "!!!"
//   or "@@@" cannot be carried: the typing device must refuse it (IsTransportableAnswer) with
//   TransportRefusalMessage. Questions need no such check: a posted question travels alone, as
//   one call argument and as its own JSON string here, never inside a separated text.
// - Deck entries must not contain "@" (IsShareableCard); the card resources are written so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "src/match/GameState.h"
#include "src/match/MatchState.h"

namespace varn {

struct GameSnapshot {
    struct Seat {
        std::int32_t score = 0;
        bool isAI = false;  // the seat is played by the computer
        bool operator==(const Seat&) const = default;
    };
    using PostedAnswer = varn::PostedAnswer;

    std::int32_t roundNumber = 0;
    float timer = 0.0F;  // seconds left in the phase; may be a little below 0 just after a time-out
    std::int32_t questionCount = 0;  // entries left in the question deck
    std::int32_t answerCount = 0;    // entries left in the answer deck
    std::vector<Seat> players;       // indexed by seat
    GameState gameState = GameState::HostHasToPickAQuestion;
    std::string questionAsked;                // the open question card's text; empty when none
    std::vector<PostedAnswer> answersPosted;  // the answered area, in display order

    bool operator==(const GameSnapshot&) const = default;

    // Error codes of the Results below.
    static constexpr int kMalformed = 1;    // the text does not have the snapshot's shape
    static constexpr int kNotWritable = 2;  // the state holds something the text cannot carry
    static constexpr int kTooLarge = 3;     // over kMaxSnapshotBytes

    // Far above any real match (six answers and a question); bounds what a reader allocates.
    static constexpr std::size_t kMaxSnapshotBytes = 256 * 1024;

    // The snapshot of a match, and the match after applying one: the decks are trimmed to the
    // counts left (the entries dealt first go), the seats' scores and computer flags, the phase,
    // the question and the answered area are taken over. The seat count must match (Read
    // checks it).
    static GameSnapshot Of(const MatchState& match);
    void ApplyTo(MatchState& match) const;

    // The snapshot text. Texts that are not valid UTF-8 are written with U+FFFD in place of
    // the broken bytes (JSON can only carry UTF-8), so one bad text cannot block a rejoin.
    Result<std::string> Write() const;

    // Reads a snapshot text for a match of `numberOfPlayers` seats (the reader's own count;
    // the players' text must hold exactly that many seats and posted answers must name one).
    static Result<GameSnapshot> Read(std::string_view text, int numberOfPlayers);

    // The players' text: "score@True|False" per seat, joined with "-".
    static std::string GetPlayerData(std::span<const Seat> players);
    static Result<std::vector<Seat>> ParsePlayerData(std::string_view playersData, int numberOfPlayers);

    // The posted answers' text: "seat@@@answer" per card, joined with "!!!".
    static std::string GetAnswersGiven(std::span<const PostedAnswer> answers);
    static Result<std::vector<PostedAnswer>> ParseAnswersGiven(std::string_view answersPosted,
                                                               int numberOfPlayers);

    // Whether a typed answer can travel in the posted answers' text: it must not contain "!!!"
    // or "@@@" and must be valid UTF-8. An answer ending in "!" is fine.
    static bool IsTransportableAnswer(std::string_view answer);
    // The message the typing device shows when it refuses such an answer.
    static constexpr std::string_view TransportRefusalMessage = "Answers cannot contain \"!!!\" or \"@@@\".";

    // Deck share texts: entries joined with "@" (none after the last), and split back at every
    // "@". The empty text is the empty deck both ways, so an empty deck round-trips; a deck of
    // one empty entry, which no resource makes, would come back empty.
    static std::string JoinShareText(std::span<const std::string> entries);
    static std::vector<std::string> SplitShareText(std::string_view shareText);
    // Whether a card text survives the share text unchanged.
    static bool IsShareableCard(std::string_view card);
};

}  // namespace varn
