/*
 * Checks that a round's state turns into one JSON text and comes back equal, and that both
 * directions refuse what the text cannot hold. One example exists twice, as the text kExample and
 * as the object ExampleSnapshot; most tests change a copy of one of them, so the two must be
 * edited together. Seats and posted answers travel as joined strings inside the JSON, so their
 * separators are tested apart from JSON's own escaping. Reading also takes the expected number of
 * seats, which is 4 wherever the example is used.
 */
#include "src/match/GameSnapshot.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

namespace varn {
namespace {

// The adjacent pieces join into one line without spaces, since Write's result is compared with it
// character for character. The array holds eight objects of one member each, and their order is
// part of the format: the refusal cases below count these elements from 0.
constexpr const char* kExample =
    R"({"GameData":[{"RoundNumber":3},{"Timer":21.5},{"QuestionCount":96},{"AnswerCount":1040},)"
    R"({"PlayersData":"1@False-0@True-2@False-0@True"},{"GameState":1},{"QuestionAsked":"Q"},)"
    R"({"AnswersPosted":"1@@@A!!!2@@@B"}]})";

// A seat is known by its place in players, so participantID 1 in answersPosted means the second
// entry, {0, true}. The round state used here appears in the text as 1.
GameSnapshot ExampleSnapshot() {
    GameSnapshot s;
    s.roundNumber = 3;
    s.timer = 21.5F;
    s.questionCount = 96;
    s.answerCount = 1040;
    s.players = {{1, false}, {0, true}, {2, false}, {0, true}};
    s.gameState = GameState::PlayersYetToSubmitAnswers;
    s.questionAsked = "Q";
    s.answersPosted = {{1, "A"}, {2, "B"}};
    return s;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function
// that returns a string. After a failed write the caller gets an empty text, which Read refuses as
// invalid JSON, so the caller's own check fails too.
std::string Written(const GameSnapshot& s) {
    Result<std::string> text = s.Write();
    EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error().message);
    return text.ok() ? text.value() : std::string();
}

// ---- Writing and reading the example ----

TEST(SnapshotText, ExampleIsWrittenInExactlyItsShapeAndReadsBack) {
    EXPECT_EQ(Written(ExampleSnapshot()), kExample);
    // The 4 has to match the seats listed in PlayersData; the same text with three seats is
    // refused further down.
    Result<GameSnapshot> read = GameSnapshot::Read(kExample, 4);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value(), ExampleSnapshot());
}

TEST(SnapshotText, TextsSurviveQuotesBackslashesSeparatorsAndControlCharacters) {
    // Several entries come close to the separators "!!!" and "@@@" without containing them, and
    // others hold characters that JSON must escape. All are valid UTF-8, because broken bytes
    // would be replaced on writing and could not compare equal.
    const std::vector<std::string> texts = {
        "",
        "He said \"no\"",
        R"(C:\path\n)",
        "tab\tline\nend\x01",
        "Yes!",
        "!!",
        "!",
        "a@b",
        "@start",
        "end@",
        "a-b-c",
        "1@@",
        "caf\xC3\xA9 \xF0\x9F\x98\x80",
        "}]}{\"x\":",
        "\\\"",
    };
    // With "!!" in the middle card the text runs "2@@@!!!!!3@@@last": of the five "!" the last
    // three separate the cards and the first two stay with the answer. With "@start" the card is
    // "2@@@@start", where the first three "@" separate and the fourth belongs to the answer.
    for (const std::string& text : texts) {
        GameSnapshot s = ExampleSnapshot();
        s.questionAsked = text;
        // Each text between two others, so an answer ending in "!" sits before a separator.
        s.answersPosted = {{0, "first"}, {2, text}, {3, "last"}};
        const std::string written = Written(s);
        Result<GameSnapshot> read = GameSnapshot::Read(written, 4);
        ASSERT_TRUE(read.ok()) << text << ": " << read.error().message;
        EXPECT_EQ(read.value(), s) << text;
        // ... and as the last card, with nothing after it.
        s.answersPosted = {{1, text}};
        read = GameSnapshot::Read(Written(s), 4);
        ASSERT_TRUE(read.ok()) << text;
        EXPECT_EQ(read.value(), s) << text;
    }
}

TEST(SnapshotText, QuoteInQuestionIsWrittenEscaped) {
    GameSnapshot s = ExampleSnapshot();
    s.questionAsked = "Why \"this\"\\that?";
    // The raw string shows the backslashes as they stand in the written text: each quote gains
    // one, and the single backslash becomes two.
    EXPECT_NE(Written(s).find(R"({"QuestionAsked":"Why \"this\"\\that?"})"), std::string::npos);
}

TEST(SnapshotText, NoSeatsAndNoAnswersAreEmptyTexts) {
    GameSnapshot s;
    s.timer = 40.0F;
    const std::string written = Written(s);
    // A whole timer value is written without a fraction, 40 and not 40.0. Both joined fields are
    // empty strings rather than left out, because Read insists on all eight elements.
    EXPECT_EQ(written, R"({"GameData":[{"RoundNumber":0},{"Timer":40},{"QuestionCount":0},{"AnswerCount":0},)"
                       R"({"PlayersData":""},{"GameState":0},{"QuestionAsked":""},{"AnswersPosted":""}]})");
    Result<GameSnapshot> read = GameSnapshot::Read(written, 0);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_TRUE(read.value().answersPosted.empty());
}

TEST(SnapshotText, BrokenUtf8IsWrittenAsReplacementCharacters) {
    GameSnapshot s = ExampleSnapshot();
    s.questionAsked = "ok\xFF\xC3";
    // \xFF can never begin a character and \xC3 lacks its second byte, so each turns into its own
    // U+FFFD, three bytes long. The question is repaired this way, whereas an answer with broken
    // UTF-8 counts as not transportable.
    Result<GameSnapshot> read = GameSnapshot::Read(Written(s), 4);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value().questionAsked, "ok\xEF\xBF\xBD\xEF\xBF\xBD");
}

// ---- The timer ----

TEST(SnapshotTimer, IsWrittenWithAPointWhateverTheLocale) {
    // A C++ global locale with a decimal comma, and the C locale's too where one is installed.
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The locale owns the facet and deletes it with its last copy, so the bare new needs no
    // delete. A locale built from a facet has no name, and setting it as global leaves the C
    // locale alone; that is why setlocale is called separately below.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
        // Stops at the first name the machine knows. With none installed, the test still runs
        // under the C++ locale with the comma.
        if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
    }
    const std::string written = Written(ExampleSnapshot());
    Result<GameSnapshot> read = GameSnapshot::Read(written, 4);
    // Both locales are restored before anything is checked, since a failing ASSERT leaves the test
    // at once and would pass the comma on to the tests that run after it.
    std::setlocale(LC_NUMERIC, previousC.c_str());
    std::locale::global(previous);

    EXPECT_EQ(written, kExample);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().timer, 21.5F);
}

TEST(SnapshotTimer, ReadsBackToTheSameFloat) {
    // The hand-picked values cover the ends of the float range, including the smallest subnormal,
    // and fractions such as 0.1 that binary cannot hold exactly. They fail if too few digits are
    // written.
    std::vector<float> values = {0.0F,
                                 -0.0F,
                                 40.0F,
                                 0.1F,
                                 1e-7F,
                                 -0.0166667F,
                                 39.983334F,
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::lowest(),
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min()};
    // Every frame of a 40 s phase at 60 frames a second, as the timer counts down.
    for (float t = 40.0F; t > -0.1F; t -= 1.0F / 60.0F) values.push_back(t);
    // The fixed seed gives the same values on each run, so a failure can be repeated. The
    // countdown adds roughly 2,400 values, and random ones fill the list up to 4,000.
    std::mt19937 rng(7);
    while (values.size() < 4000) {
        // Drawing raw bit patterns spreads the values over all exponents, which a uniform range
        // would not. Patterns that are NaN or infinite are skipped because Write refuses them.
        const auto value = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (std::isfinite(value)) values.push_back(value);
    }
    GameSnapshot s = ExampleSnapshot();
    for (const float value : values) {
        s.timer = value;
        Result<GameSnapshot> read = GameSnapshot::Read(Written(s), 4);
        ASSERT_TRUE(read.ok()) << value;
        ASSERT_EQ(read.value().timer, value) << value;  // -0 reads as 0, which is equal
    }
}

// ---- Players' text and posted answers' text ----

TEST(PlayersText, SeatsAreScoreAndComputerFlagJoinedWithDashes) {
    const std::vector<GameSnapshot::Seat> seats = {{1, false}, {0, true}, {2, false}, {0, true}};
    EXPECT_EQ(GameSnapshot::GetPlayerData(seats), "1@False-0@True-2@False-0@True");
    EXPECT_EQ(GameSnapshot::GetPlayerData({}), "");
    // Letter case of the flag is ignored and scores may carry leading zeros.
    Result<std::vector<GameSnapshot::Seat>> read = GameSnapshot::ParsePlayerData("01@false-5@TRUE-0@tRuE", 3);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value(), (std::vector<GameSnapshot::Seat>{{1, false}, {5, true}, {0, true}}));
}

TEST(PostedAnswersText, CardsAreSeatAndAnswerJoinedWithBangs) {
    EXPECT_EQ(GameSnapshot::GetAnswersGiven(std::vector<GameSnapshot::PostedAnswer>{{1, "A"}, {2, "B"}}),
              "1@@@A!!!2@@@B");
    // A run of "!" longer than the separator: the answer keeps its own "!".
    Result<std::vector<GameSnapshot::PostedAnswer>> read =
        GameSnapshot::ParseAnswersGiven("1@@@Wow!!!!!!2@@@B", 4);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value(), (std::vector<GameSnapshot::PostedAnswer>{{1, "Wow!!!"}, {2, "B"}}));
}

TEST(PostedAnswersText, TypedAnswersThatTheSeparatorsCannotCarryAreRecognised) {
    // Up to two "!" or "@" in a row are fine and three are not, wherever they stand in the answer.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Yes!", true}, {"!!", true},          {"a@b", true},           {"@@", true},
        {"", true},     {"caf\xC3\xA9", true}, {"Wow!!!", false},       {"a@@@b", false},
        {"!!!", false}, {"x\xFFy", false},     {"\xED\xA0\x80", false},  // an encoded surrogate is not UTF-8
    };
    for (const auto& [answer, transportable] : cases) {
        EXPECT_EQ(GameSnapshot::IsTransportableAnswer(answer), transportable) << answer;
    }
    EXPECT_FALSE(GameSnapshot::TransportRefusalMessage.empty());
}

// ---- What reading refuses ----

std::string WithElement(const std::string& replaced, const std::string& replacement) {
    std::string text = kExample;
    const size_t at = text.find(replaced);
    EXPECT_NE(at, std::string::npos) << replaced;
    return text.replace(at, replaced.size(), replacement);
}

TEST(SnapshotRead, RefusesEverythingWithoutTheShape) {
    // Each text is paired with a part of the message it must give. 1e2 is refused although it
    // equals 100, because a whole number must be spelled as one. 1e39 fits a double but not a
    // float and is out of range, while 1e999 already fails as JSON. A score of -1 reads as an
    // extra dash: "2@False--1@True" splits into "2@False", an empty seat and "1@True", hence 5
    // seats. A trailing "!!!" opens an empty card, reported as posted answer 1.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "not valid JSON"},
        {"{", "not valid JSON"},
        {std::string(kExample) + "x", "not valid JSON"},
        {R"([1,2])", "single member"},
        {R"({"GameData":[],"More":1})", "single member"},
        {R"({"Other":[]})", "single member"},
        {R"({"GameData":{}})", "array of 8"},
        {WithElement(R"({"AnswersPosted":"1@@@A!!!2@@@B"})", R"("x")"), "element 7"},
        {WithElement(R"(,{"AnswersPosted":"1@@@A!!!2@@@B"})", ""), "array of 8"},
        {WithElement(R"("}]})", R"("},{"Extra":1}]})"), "array of 8"},
        {WithElement(R"({"RoundNumber":3},{"Timer":21.5})", R"({"Timer":21.5},{"RoundNumber":3})"),
         "element 0"},
        {WithElement(R"({"RoundNumber":3})", R"({"RoundNumber":3,"X":1})"), "element 0"},
        {WithElement(R"({"RoundNumber":3})", R"({"roundnumber":3})"), "element 0"},
        {WithElement(R"("RoundNumber":3)", R"("RoundNumber":"3")"), "whole number"},
        {WithElement(R"("RoundNumber":3)", R"("RoundNumber":3.5)"), "whole number"},
        {WithElement(R"("RoundNumber":3)", R"("RoundNumber":1e2)"), "whole number"},
        {WithElement(R"("QuestionCount":96)", R"("QuestionCount":-96)"), "negative"},
        {WithElement(R"("AnswerCount":1040)", R"("AnswerCount":2147483648)"), "too large"},
        {WithElement(R"("AnswerCount":1040)", R"("AnswerCount":99999999999999999999999)"), "whole number"},
        {WithElement(R"("Timer":21.5)", R"("Timer":"21.5")"), "must be a number"},
        {WithElement(R"("Timer":21.5)", R"("Timer":null)"), "must be a number"},
        {WithElement(R"("Timer":21.5)", R"("Timer":1e39)"), "out of range"},
        {WithElement(R"("Timer":21.5)", R"("Timer":1e999)"), "not valid JSON"},
        {WithElement(R"("GameState":1)", R"("GameState":5)"), "no round state"},
        {WithElement(R"("GameState":1)", R"("GameState":-1)"), "negative"},
        {WithElement(R"("QuestionAsked":"Q")", R"("QuestionAsked":7)"), "must be a string"},
        {WithElement("1@False-0@True-2@False-0@True", "1@False-0@True-2@False"), "3 seats, not 4"},
        {WithElement("1@False-0@True-2@False-0@True", "1@False-0@True-2@False-0@True-0@True"),
         "5 seats, not 4"},
        {WithElement("1@False-0@True-2@False-0@True", "1@False-0@True-2@False--1@True"), "5 seats, not 4"},
        {WithElement("1@False-0@True-2@False-0@True", "1@False-0@Yes-2@False-0@True"), "seat 1"},
        {WithElement("1@False-0@True-2@False-0@True", "1@False-0@True-x@False-0@True"), "seat 2"},
        {WithElement("1@False-0@True-2@False-0@True", "1@False-0@True-2@False-0@@True"), "seat 3"},
        {WithElement("1@False-0@True-2@False-0@True", "1@False-0@True- 2@False-0@True"), "seat 2"},
        {WithElement("1@False-0@True-2@False-0@True", "1@False-0@True-+2@False-0@True"), "seat 2"},
        {WithElement("1@False-0@True-2@False-0@True", "1@False-0@True-3000000000@False-0@True"), "seat 2"},
        {WithElement("1@@@A!!!2@@@B", "1@@@A!!!"), "posted answer 1"},
        {WithElement("1@@@A!!!2@@@B", "1@@A"), "posted answer 0"},
        {WithElement("1@@@A!!!2@@@B", "x@@@A"), "posted answer 0"},
        {WithElement("1@@@A!!!2@@@B", "@@@A"), "posted answer 0"},
        {WithElement("1@@@A!!!2@@@B", "4@@@A"), "seat 4"},
        {WithElement("\"Q\"", "\"\xFF\""), "not valid JSON"},
        {std::string(5000, '[') + std::string(5000, ']'), "nested"},
        {R"({"GameData":[{"RoundNumber":[[[1]]]}]})", "nested"},
        {std::string(GameSnapshot::kMaxSnapshotBytes + 1, ' '), "over the limit"},
    };
    for (const auto& [text, expected] : cases) {
        Result<GameSnapshot> read = GameSnapshot::Read(text, 4);
        ASSERT_FALSE(read.ok()) << text.substr(0, 200);
        // Matching the message shows that the intended rule refused the text and not an earlier
        // one. Only 200 characters are printed, as some cases are thousands long.
        EXPECT_NE(read.error().message.find(expected), std::string::npos)
            << text.substr(0, 200) << "\n  gave: " << read.error().message << "\n  wanted: " << expected;
    }
}

TEST(SnapshotRead, AcceptsAnyJsonSpacingAndEscapes) {
    const std::string spaced =
        "{ \"GameData\" : [ {\"RoundNumber\": 3}, {\"Timer\": 21.5}, {\"QuestionCount\": 96}, "
        "{\"AnswerCount\": 1040},\n"
        "{\"PlayersData\": \"1@False-0@True-2@False-0@True\"}, {\"GameState\": 1}, {\"QuestionAsked\": "
        "\"\\u0051\"},\n"
        "{\"AnswersPosted\": \"1@@@A!!!2@@@B\"} ] }";
    Result<GameSnapshot> read = GameSnapshot::Read(spaced, 4);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value(), ExampleSnapshot());
}

TEST(SnapshotWrite, RefusesWhatTheTextCannotCarry) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(GameSnapshot&);
        int code;
    };
    // With four seats the valid participantIDs are 0 to 3, so 4 belongs to nobody. The huge
    // question uses up the whole byte limit by itself, and the JSON around it takes the text over,
    // which gives kTooLarge instead of kNotWritable.
    const std::vector<Case> cases = {
        {"nan timer", [](GameSnapshot& s) { s.timer = std::numeric_limits<float>::quiet_NaN(); },
         GameSnapshot::kNotWritable},
        {"infinite timer", [](GameSnapshot& s) { s.timer = std::numeric_limits<float>::infinity(); },
         GameSnapshot::kNotWritable},
        {"negative round", [](GameSnapshot& s) { s.roundNumber = -1; }, GameSnapshot::kNotWritable},
        {"negative count", [](GameSnapshot& s) { s.answerCount = -1; }, GameSnapshot::kNotWritable},
        {"negative score", [](GameSnapshot& s) { s.players[2].score = -1; }, GameSnapshot::kNotWritable},
        {"unknown state", [](GameSnapshot& s) { s.gameState = static_cast<GameState>(9); },
         GameSnapshot::kNotWritable},
        {"answer with !!!", [](GameSnapshot& s) { s.answersPosted[0].answer = "no!!!way"; },
         GameSnapshot::kNotWritable},
        {"answer with @@@", [](GameSnapshot& s) { s.answersPosted[1].answer = "a@@@b"; },
         GameSnapshot::kNotWritable},
        {"answer of no seat", [](GameSnapshot& s) { s.answersPosted[1].participantID = 4; },
         GameSnapshot::kNotWritable},
        {"huge question",
         [](GameSnapshot& s) { s.questionAsked = std::string(GameSnapshot::kMaxSnapshotBytes, 'q'); },
         GameSnapshot::kTooLarge},
    };
    for (const Case& c : cases) {
        // Starting from a fresh example each time keeps one case's bad value from causing the next
        // case's refusal.
        GameSnapshot s = ExampleSnapshot();
        c.change(s);
        Result<std::string> text = s.Write();
        ASSERT_FALSE(text.ok()) << c.what;
        EXPECT_EQ(text.error().code, c.code) << c.what;
    }
}

// ---- Deck share texts ----

TEST(DeckShareText, JoinsWithAtAndSplitsBack) {
    // Empty entries keep their place: "a@@c@" splits into "a", "", "c" and "". The empty text
    // stands for no entries at all, not for one empty entry.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"a", "b", "c"}, "a@b@c"},
        {{"a"}, "a"},
        {{}, ""},
        {{"a", "", "c", ""}, "a@@c@"},
    };
    for (const auto& [entries, text] : cases) {
        EXPECT_EQ(GameSnapshot::JoinShareText(entries), text);
        EXPECT_EQ(GameSnapshot::SplitShareText(text), entries) << text;
    }
    EXPECT_TRUE(GameSnapshot::IsShareableCard("Ten cards, one line."));
    // One "@" is enough to rule a card out, because here the separator is a single character; a
    // posted answer may contain "a@b".
    EXPECT_FALSE(GameSnapshot::IsShareableCard("mail me @ home"));
}

}  // namespace
}  // namespace varn
