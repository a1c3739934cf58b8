/*
 * Carries the state of a match as one JSON text of limited size. Of copies a running match into a
 * snapshot, Write checks it and produces the text, Read checks a text and rebuilds the snapshot,
 * and ApplyTo puts it into another match. Seats and posted answers travel as strings with
 * separators of their own inside the JSON, so each writing method and its parser must change
 * together. Read hands out a snapshot only when every element has passed; otherwise the caller
 * gets an error. Decks are carried as card counts only, so the receiving match must already hold
 * the same decks in the same order.
 */
#include "src/match/GameSnapshot.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "base/Utf8.h"

namespace varn {

namespace {

using Json = nlohmann::json;

// Seats are joined by "-", and a seat's score and computer flag by "@". A score of 3 for a person
// and 5 for a computer player give "3@False-5@True".
constexpr std::string_view kSeatSeparator = "-";
constexpr std::string_view kScoreSeparator = "@";
// Posted cards are joined by "!!!", and a card's seat and answer by "@@@": "0@@@Cat!!!2@@@Dog".
// Nothing is escaped at this level, so an answer may contain neither of the two.
constexpr std::string_view kCardSeparator = "!!!";
constexpr std::string_view kSeatAnswerSeparator = "@@@";
// Separates the cards of a share text, a format apart from the snapshot; IsShareableCard keeps it
// out of the cards.
constexpr char kShareSeparator = '@';

// Position of each element in the "GameData" array.
enum Element : size_t {
    // The order is part of the format: Read fetches each element by its position, and kElementKeys
    // is indexed with the same numbers. Moving an entry means changing the table and the text
    // built in Write as well.
    kRoundNumber,
    kTimer,
    kQuestionCount,
    kAnswerCount,
    kPlayersData,
    kGameState,
    kQuestionAsked,
    kAnswersPosted,
    // Not an element but their number; it sizes the key table and is the array length Read insists
    // on.
    kElementCount
};
// Must follow the order of Element. The compiler refuses too many keys but not too few: a
// forgotten one would be an empty text that matches no proper element.
constexpr std::array<std::string_view, kElementCount> kElementKeys = {
    "RoundNumber", "Timer",     "QuestionCount", "AnswerCount",
    "PlayersData", "GameState", "QuestionAsked", "AnswersPosted"};

// Used for text that came in wrong, while NotWritable is for a snapshot that cannot go out, so a
// caller can tell the two apart by the code.
Error Malformed(std::string message) {
    return Error{GameSnapshot::kMalformed, std::move(message)};
}
Error NotWritable(std::string message) {
    return Error{GameSnapshot::kNotWritable, std::move(message)};
}

// Appends `text` as the inside of a JSON string.
void AppendJsonString(std::string& out, std::string_view text) {
    // Writes no surrounding quotes; the caller adds them. The text say "hi" is copied as the run
    // say and its space, then an escaped quote, the run hi and another escaped quote.
    static constexpr char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < text.size();) {
        // Plain printable ASCII goes in as one run; only the rest is looked at one by one.
        size_t plain = i;
        while (plain < text.size()) {
            const auto p = static_cast<unsigned char>(text[plain]);
            // A run ends at what needs a closer look: control characters, bytes outside ASCII, the
            // quote and the backslash.
            if (p < 0x20 || p >= 0x80 || p == '"' || p == '\\') break;
            ++plain;
        }
        if (plain > i) {
            out.append(text, i, plain - i);
            i = plain;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // A valid sequence is copied whole and unescaped. Broken bytes cannot be passed
            // through, because the JSON parser on the reading side refuses text that is not valid
            // UTF-8.
            const utf8::Step step = utf8::Next(text, i);
            if (!step.wellFormed) {
                out += utf8::kReplacement;  // U+FFFD for each byte that starts no valid sequence
                ++i;
            } else {
                out.append(text, i, step.length);
                i += step.length;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
}

template <typename Number>
void AppendNumber(std::string& out, Number value) {
    std::array<char, 64> buffer{};
    // Shortest text that reads back to the same value; never a locale's decimal comma.
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    (void)ec;  // 64 characters hold any int32 and any float in its shortest form
    // to_chars writes no terminating zero, so the end pointer it returns marks the length.
    out.append(buffer.data(), end);
}

// Splits at every occurrence of `separator`, keeping empty pieces.
std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
    // Gives one piece more than there are separators: "a@@b" cut at "@" is "a", an empty piece and
    // "b", and an empty text is one empty piece. The pieces point into the given text and must not
    // outlive it. The separator must not be empty, or the loop would never move on.
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) break;
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// A decimal number of plain digits (no sign, no spaces) that fits an int32.
std::optional<std::int32_t> ParseDecimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // from_chars alone would accept a leading minus, so the digits are checked first. Callers can
    // therefore take the result to be zero or more.
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Catches numbers beyond int32: "2147483647" is read, "2147483648" is refused. Leading zeros
    // are allowed, so "007" is 7.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Folds only A to Z, independent of any locale. It lets the parser take "True", "true" and "TRUE"
// alike.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Deeper nesting than the snapshot's own three levels is refused before parsing, so a hostile
// text cannot make the parser build a deep tree.
bool NestingAtMost(std::string_view text, int limit) {
    // Counts open brackets in one pass and builds nothing. The snapshot's own shape, an object
    // holding an array of objects, reaches exactly 3.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // Brackets inside a string are text and do not count. Escapes are followed so that an
        // escaped quote in a card does not look like the end of the string.
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            // A stray closing bracket can take the depth below zero. Such a text is no valid JSON,
            // and the parser stops at that bracket.
            --depth;
        }
    }
    return true;
}

// Builds the shared part of the error messages, with positions counted from zero: position 1 gives
// element 1 of "GameData" must be {"Timer":…}.
std::string ElementShape(size_t position) {
    return "element " + std::to_string(position) + " of \"GameData\" must be {\"" +
           std::string(kElementKeys[position]) + "\":…}";
}

// The value of element `position`, which must be a one-member object with that element's key.
Result<const Json*> ElementValue(const Json& gameData, size_t position) {
    // The array length must have been checked before, since the index is used as it is. The
    // pointer returned leads into the parsed tree, so the tree has to stay alive while it is in
    // use.
    const Json& element = gameData[position];
    if (!element.is_object() || element.size() != 1)
        return Malformed("Snapshot " + ElementShape(position) + ".");
    const auto it = element.find(std::string(kElementKeys[position]));
    if (it == element.end()) return Malformed("Snapshot " + ElementShape(position) + ".");
    return &*it;
}

Result<std::int32_t> NonNegativeInt(const Json& gameData, size_t position) {
    Result<const Json*> value = ElementValue(gameData, position);
    if (!value) return value.error();
    const Json& number = *value.value();
    const std::string name = "\"" + std::string(kElementKeys[position]) + "\"";
    // The parser stores a whole number written without a minus sign as unsigned, so this one
    // branch takes the accepted values.
    if (number.is_number_unsigned()) {
        const auto n = number.get<std::uint64_t>();
        // Compared in 64 bits before narrowing; otherwise 2147483648 would turn into a negative
        // count.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            return Malformed("Snapshot " + name + " is too large.");
        }
        return static_cast<std::int32_t>(n);
    }
    // A whole number that is not unsigned was written with a minus sign. Values such as 2.0 or 1e3
    // count as fractions for the parser and get the last message, as texts and objects do.
    if (number.is_number_integer()) return Malformed("Snapshot " + name + " must not be negative.");
    return Malformed("Snapshot " + name + " must be a whole number.");
}

Result<std::string> StringValue(const Json& gameData, size_t position) {
    Result<const Json*> value = ElementValue(gameData, position);
    if (!value) return value.error();
    if (!value.value()->is_string()) {
        return Malformed("Snapshot \"" + std::string(kElementKeys[position]) + "\" must be a string.");
    }
    // Returns a copy, so the list parsers can take views into it without depending on the JSON
    // tree.
    return value.value()->get<std::string>();
}

}  // namespace

Result<std::string> GameSnapshot::Write() const {
    // All checks come before the first character is written. Infinity and NaN have no form in
    // JSON, so the reader could not parse them.
    if (!std::isfinite(timer)) return NotWritable("The timer is not a finite number.");
    if (roundNumber < 0 || questionCount < 0 || answerCount < 0) {
        return NotWritable("Round number and deck counts must not be negative.");
    }
    // Converting the state to its number and back refuses an enum value that Read would not
    // recognise.
    if (!GameStateFromNumber(GameStateNumber(gameState))) return NotWritable("The round state is unknown.");
    for (const Seat& seat : players) {
        // A negative score would carry the seat separator "-".
        if (seat.score < 0) return NotWritable("Scores must not be negative.");
    }
    for (const PostedAnswer& posted : answersPosted) {
        // Seats count from zero, so in a match of four the valid ones are 0 to 3. Read applies the
        // same limit with its own seat count.
        if (posted.participantID < 0 || static_cast<size_t>(posted.participantID) >= players.size()) {
            return NotWritable("A posted answer names seat " + std::to_string(posted.participantID) +
                               ", which is not in the match.");
        }
        // An answer holding a separator could be read back as two cards or cut in the wrong place,
        // so it is refused here instead of being altered.
        if (posted.answer.find(kCardSeparator) != std::string::npos ||
            posted.answer.find(kSeatAnswerSeparator) != std::string::npos) {
            return NotWritable(
                "A posted answer contains \"!!!\" or \"@@@\", which the snapshot cannot carry.");
        }
    }

    std::string out;
    // Only an estimate to avoid repeated growth; a longer text still fits, because the string
    // grows as needed.
    out.reserve(160 + questionAsked.size() + answersPosted.size() * 48 + players.size() * 10);
    // The keys are spelled out here in the order of Element. Read looks for each at its position,
    // so the two must stay in step.
    out += "{\"GameData\":[{\"RoundNumber\":";
    AppendNumber(out, roundNumber);
    out += "},{\"Timer\":";
    AppendNumber(out, timer);
    out += "},{\"QuestionCount\":";
    AppendNumber(out, questionCount);
    out += "},{\"AnswerCount\":";
    AppendNumber(out, answerCount);
    out += "},{\"PlayersData\":\"";
    AppendJsonString(out, GetPlayerData(players));
    out += "\"},{\"GameState\":";
    AppendNumber(out, GameStateNumber(gameState));
    out += "},{\"QuestionAsked\":\"";
    AppendJsonString(out, questionAsked);
    out += "\"},{\"AnswersPosted\":\"";
    // Two layers: the list text with its own separators is built first and then escaped as one
    // JSON string, so quotes and line breaks inside an answer survive.
    AppendJsonString(out, GetAnswersGiven(answersPosted));
    out += "\"}]}";
    // Measured on the finished text, since escaping can lengthen it: a single control byte may
    // take six characters.
    if (out.size() > kMaxSnapshotBytes) {
        return Error{kTooLarge, "The snapshot would be " + std::to_string(out.size()) +
                                    " bytes, over the limit of " + std::to_string(kMaxSnapshotBytes) + "."};
    }
    return out;
}

Result<GameSnapshot> GameSnapshot::Read(std::string_view text, int numberOfPlayers) {
    // The seat count comes from the receiving match, not from the text, and both the seat list and
    // the posted answers are held against it. The size and nesting checks run before the parser so
    // that it is spared oversized or deep input.
    if (numberOfPlayers < 0) return Malformed("The seat count must not be negative.");
    if (text.size() > kMaxSnapshotBytes) {
        return Error{kTooLarge, "Snapshot of " + std::to_string(text.size()) +
                                    " bytes is over the limit of " + std::to_string(kMaxSnapshotBytes) + "."};
    }
    if (!NestingAtMost(text, 3)) return Malformed("Snapshot is nested deeper than its shape allows.");
    // With exceptions off, invalid JSON comes back as a discarded value, which the next line turns
    // into an error.
    const Json root = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) return Malformed("Snapshot is not valid JSON.");
    if (!root.is_object() || root.size() != 1 || !root.contains("GameData")) {
        return Malformed("Snapshot must be an object with the single member \"GameData\".");
    }
    // On a const object, [] with an absent key is undefined behaviour, so the contains check above
    // has to come first.
    const Json& gameData = root["GameData"];
    // The exact length is what makes the fixed positions usable as indexes in ElementValue.
    if (!gameData.is_array() || gameData.size() != kElementCount) {
        return Malformed("Snapshot \"GameData\" must be an array of " + std::to_string(kElementCount) +
                         " elements.");
    }

    GameSnapshot snapshot;
    Result<std::int32_t> roundNumber = NonNegativeInt(gameData, kRoundNumber);
    if (!roundNumber) return roundNumber.error();
    snapshot.roundNumber = roundNumber.value();

    Result<const Json*> timer = ElementValue(gameData, kTimer);
    if (!timer) return timer.error();
    // Any kind of number is accepted, because Write shortens a whole timer: 30 seconds are written
    // as 30, which the parser stores as an integer.
    if (!timer.value()->is_number()) return Malformed("Snapshot \"Timer\" must be a number.");
    // Read as a double first, so that the range can be tested before the value is narrowed to
    // float.
    const auto seconds = timer.value()->get<double>();
    // From halfway past the largest float on, the float would be infinite.
    constexpr double kFloatOverflow = 0x1.ffffffp+127;
    if (!std::isfinite(seconds) || std::fabs(seconds) >= kFloatOverflow) {
        return Malformed("Snapshot \"Timer\" is out of range.");
    }
    snapshot.timer = static_cast<float>(seconds);

    Result<std::int32_t> questionCount = NonNegativeInt(gameData, kQuestionCount);
    if (!questionCount) return questionCount.error();
    snapshot.questionCount = questionCount.value();
    Result<std::int32_t> answerCount = NonNegativeInt(gameData, kAnswerCount);
    if (!answerCount) return answerCount.error();
    snapshot.answerCount = answerCount.value();

    Result<std::string> playersData = StringValue(gameData, kPlayersData);
    if (!playersData) return playersData.error();
    Result<std::vector<Seat>> players = ParsePlayerData(playersData.value(), numberOfPlayers);
    if (!players) return players.error();
    snapshot.players = std::move(players).value();

    Result<std::int32_t> stateNumber = NonNegativeInt(gameData, kGameState);
    if (!stateNumber) return stateNumber.error();
    // A number that stands for no known state is refused, so the snapshot does not hold an enum
    // value outside the known ones.
    const std::optional<GameState> state = GameStateFromNumber(stateNumber.value());
    if (!state)
        return Malformed("Snapshot \"GameState\" " + std::to_string(stateNumber.value()) +
                         " is no round state.");
    snapshot.gameState = *state;

    Result<std::string> questionAsked = StringValue(gameData, kQuestionAsked);
    if (!questionAsked) return questionAsked.error();
    snapshot.questionAsked = std::move(questionAsked).value();

    Result<std::string> answersPosted = StringValue(gameData, kAnswersPosted);
    if (!answersPosted) return answersPosted.error();
    Result<std::vector<PostedAnswer>> answers = ParseAnswersGiven(answersPosted.value(), numberOfPlayers);
    if (!answers) return answers.error();
    snapshot.answersPosted = std::move(answers).value();
    return snapshot;
}

std::string GameSnapshot::GetPlayerData(std::span<const Seat> players) {
    // No seats give an empty text, which ParsePlayerData accepts only for a match of zero seats.
    std::string out;
    for (size_t i = 0; i < players.size(); ++i) {
        if (i > 0) out += kSeatSeparator;
        AppendNumber(out, players[i].score);
        out += kScoreSeparator;
        out += players[i].isAI ? "True" : "False";
    }
    return out;
}

Result<std::vector<GameSnapshot::Seat>> GameSnapshot::ParsePlayerData(std::string_view playersData,
                                                                      int numberOfPlayers) {
    std::vector<Seat> players;
    // Zero seats need a case of their own, since splitting an empty text yields one empty piece
    // and would look like one broken seat.
    if (numberOfPlayers <= 0) {
        if (numberOfPlayers == 0 && playersData.empty()) return players;
        return Malformed("Snapshot players' text does not match a match of " +
                         std::to_string(numberOfPlayers) + " seats.");
    }
    // More pieces than seats is refused before splitting, so a long text cannot make a long list.
    const auto separators = static_cast<size_t>(std::count(playersData.begin(), playersData.end(), '-'));
    // Four seats need exactly three "-". Counting them is unambiguous because a score is written
    // without a sign.
    if (separators + 1 != static_cast<size_t>(numberOfPlayers)) {
        return Malformed("Snapshot players' text holds " + std::to_string(separators + 1) + " seats, not " +
                         std::to_string(numberOfPlayers) + ".");
    }
    const std::vector<std::string_view> entries = Split(playersData, kSeatSeparator);
    players.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::vector<std::string_view> parts = Split(entries[i], kScoreSeparator);
        // "12@True" splits into "12" and "True". With any other number of parts there is no score,
        // and the seat is refused below.
        const std::optional<std::int32_t> score = parts.size() == 2 ? ParseDecimal(parts[0]) : std::nullopt;
        bool isAI = false;
        // parts[1] may be read only when there is a score, which implies exactly two parts. Both
        // conditions test the score first for that reason.
        if (score && EqualsIgnoringAsciiCase(parts[1], "true")) {
            isAI = true;
        } else if (!score || !EqualsIgnoringAsciiCase(parts[1], "false")) {
            return Malformed("Snapshot players' text: seat " + std::to_string(i) +
                             " must be a score, \"@\" and True or False.");
        }
        players.push_back(Seat{*score, isAI});
    }
    return players;
}

std::string GameSnapshot::GetAnswersGiven(std::span<const PostedAnswer> answers) {
    std::string out;
    for (size_t i = 0; i < answers.size(); ++i) {
        if (i > 0) out += kCardSeparator;
        AppendNumber(out, answers[i].participantID);
        out += kSeatAnswerSeparator;
        out += answers[i].answer;
    }
    return out;
}

Result<std::vector<GameSnapshot::PostedAnswer>> GameSnapshot::ParseAnswersGiven(
    std::string_view answersPosted, int numberOfPlayers) {
    std::vector<PostedAnswer> answers;
    // GetAnswersGiven writes an empty text for no cards, so here it means an empty list and not
    // one broken card.
    if (answersPosted.empty()) return answers;
    // Cut at each "!!!". Every card starts with its seat digits, never with "!", so in a longer
    // run of "!" the separator is the last three and the rest ends the answer before it: "Yes!"
    // stays "Yes!" instead of losing its "!" to the next card.
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        size_t at = answersPosted.find(kCardSeparator, start);
        if (at == std::string_view::npos) break;
        // In "0@@@Yes!!!!1@@@No" the first match is at 7. The character after those three is
        // another "!", so the cut moves to 8: the first piece is "0@@@Yes!" and the next starts at
        // 11 with the seat digit.
        while (at + kCardSeparator.size() < answersPosted.size() &&
               answersPosted[at + kCardSeparator.size()] == '!') {
            ++at;
        }
        pieces.push_back(answersPosted.substr(start, at - start));
        start = at + kCardSeparator.size();
    }
    pieces.push_back(answersPosted.substr(start));

    answers.reserve(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        // The first "@@@" is the separator, because only digits may stand before it. An answer
        // that itself starts with "@" therefore stays whole: "0@@@@x" is seat 0 with "@x".
        const size_t at = pieces[i].find(kSeatAnswerSeparator);
        const std::optional<std::int32_t> seat =
            at == std::string_view::npos ? std::nullopt : ParseDecimal(pieces[i].substr(0, at));
        if (!seat) {
            return Malformed("Snapshot posted answer " + std::to_string(i) +
                             " must be a seat, \"@@@\" and the answer.");
        }
        // Only the upper limit is tested, as ParseDecimal gives no negative numbers.
        if (*seat >= numberOfPlayers) {
            return Malformed("Snapshot posted answer " + std::to_string(i) + " names seat " +
                             std::to_string(*seat) + " of a match of " + std::to_string(numberOfPlayers) +
                             " seats.");
        }
        // Nothing after the separator is a valid empty answer: "1@@@" is seat 1 with an empty
        // text.
        answers.push_back(
            PostedAnswer{*seat, std::string(pieces[i].substr(at + kSeatAnswerSeparator.size()))});
    }
    return answers;
}

// Tells beforehand whether an answer arrives unchanged. Beyond the separators that Write refuses,
// it also asks for valid UTF-8, because broken bytes would be replaced on the way and the other
// side would get a different card.
bool GameSnapshot::IsTransportableAnswer(std::string_view answer) {
    return answer.find(kCardSeparator) == std::string_view::npos &&
           answer.find(kSeatAnswerSeparator) == std::string_view::npos && utf8::IsValid(answer);
}

std::string GameSnapshot::JoinShareText(std::span<const std::string> entries) {
    // Entries are joined as they are, without escaping, so each has to pass IsShareableCard for
    // SplitShareText to find the same cards again.
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += kShareSeparator;
        out += entries[i];
    }
    return out;
}

std::vector<std::string> GameSnapshot::SplitShareText(std::string_view shareText) {
    std::vector<std::string> entries;
    // An empty text means no entries, where Split would return a single empty one. A list of one
    // empty entry joins to that same text and so comes back as an empty list.
    if (shareText.empty()) return entries;
    // The separator is a single character without a terminating zero, so the view states its
    // length of 1.
    for (const std::string_view entry : Split(shareText, std::string_view(&kShareSeparator, 1))) {
        entries.emplace_back(entry);
    }
    return entries;
}

bool GameSnapshot::IsShareableCard(std::string_view card) {
    return card.find(kShareSeparator) == std::string_view::npos;
}

GameSnapshot GameSnapshot::Of(const MatchState& match) {
    GameSnapshot snapshot;
    snapshot.roundNumber = match.RoundNumber;
    snapshot.timer = match.Timer;
    // Only the number of cards left is stored, not the cards; ApplyTo cuts the receiver's decks
    // down to it.
    snapshot.questionCount = static_cast<std::int32_t>(match.Questions.size());
    snapshot.answerCount = static_cast<std::int32_t>(match.Answers.size());
    // Limited by both the seat count and the list, so with four seats and six entries only the
    // first four are taken, and a short list is not read past its end.
    for (int i = 0; i < match.NumberOfPlayers && i < static_cast<int>(match.Players.size()); ++i)
        snapshot.players.push_back({match.Players[static_cast<std::size_t>(i)].Score,
                                    match.Players[static_cast<std::size_t>(i)].IsAI});
    snapshot.gameState = match.CurrentGameState;
    snapshot.questionAsked = match.QuestionAsked;
    snapshot.answersPosted = match.AnswersPosted;
    return snapshot;
}

void GameSnapshot::ApplyTo(MatchState& match) const {
    match.RoundNumber = roundNumber;
    match.Timer = timer;
    // Drops cards from the front until count are left: a deck of A, B, C, D, E with a count of 3
    // keeps C, D, E. A deck already shorter stays whole, as there is nothing to add, and a
    // negative count empties it.
    const auto keepLast = [](std::vector<std::string>& deck, std::int32_t count) {
        const std::size_t keep = std::min(deck.size(), static_cast<std::size_t>(std::max(0, count)));
        deck.erase(deck.begin(), deck.end() - static_cast<std::ptrdiff_t>(keep));
    };
    keepLast(match.Questions, questionCount);
    keepLast(match.Answers, answerCount);
    // Only score and computer flag are overwritten. Seats beyond the shorter of the two lists keep
    // what they had, and no seat is added.
    for (std::size_t i = 0; i < players.size() && i < match.Players.size(); ++i) {
        match.Players[i].Score = players[i].score;
        match.Players[i].IsAI = players[i].isAI;
    }
    match.CurrentGameState = gameState;
    match.QuestionAsked = questionAsked;
    match.AnswersPosted = answersPosted;
    match.WinnerSeat = -1;  // the snapshot does not carry it
}

}  // namespace varn
