// varn-tool decks check on the fixture decks of tests/fixtures/decks, one file per broken rule.
#include <gtest/gtest.h>

#include <string>

#include "tests/apps/varn-tool/ToolProcess.h"

namespace {

using varn::testing::Tool;
using varn::testing::ToolOutput;

const std::string kFixtures = std::string(VARN_SOURCE_DIR) + "/tests/fixtures/decks/";

// Runs the tool once per case on a single file and looks for one message in its output, so a file
// may break further rules without failing its case.
TEST(ToolDecksCheck, RefusesEachBrokenRuleNamingFileLineAndRule) {
    struct Case {
        const char* file;
        const char* message;  // FILE then this: ":LINE: rule" or ": rule" for the whole file
    };
    // Two files appear twice, repeat-answers.txt and only-blanks-questions.txt: the tool has to
    // report a broken line rule or mix rule and the low card count in the same run, not stop at
    // the first finding. In few-blanks-questions.txt 1 of 3 cards has a blank, where more than
    // half means at least 2.
    const Case cases[] = {
        {"empty-answers.txt", ": the file is empty"},
        {"final-line-feed-answers.txt", ":3: the file ends with a line feed"},
        {"empty-line-answers.txt", ":2: the line is empty"},
        {"not-utf8-answers.txt", ":2: the line is not valid UTF-8"},
        {"carriage-return-answers.txt", ":1: the line has a carriage return"},
        {"tab-answers.txt", ":2: the line has a tab"},
        {"control-answers.txt", ":2: the line has a control character"},
        {"at-sign-answers.txt", ":2: the line has an \"@\""},
        {"space-answers.txt", ":2: the line starts or ends with a space"},
        {"too-long-answers.txt", ":2: the card has 60 characters, more than 59"},
        {"repeat-answers.txt", ":3: the card repeats an earlier line"},
        {"bad-word-answers.txt", ":2: the card has a word of the bad-word list: What the ****."},
        {"no-blank-questions.txt", ":3: the card has no blank \"_____\" and does not end with \"?\""},
        {"two-blanks-questions.txt", ":3: the card must have exactly one blank"},
        {"short-blank-questions.txt", ":3: the card must have exactly one blank"},
        {"few-blanks-questions.txt", ": only 1 of 3 cards have a blank; more than half must"},
        {"only-blanks-questions.txt", ": no card is a question ending with \"?\""},
        {"repeat-answers.txt", ": the deck has 3 cards, fewer than 1250"},
        {"only-blanks-questions.txt", ": the deck has 2 cards, fewer than 260"},
        {"deck.txt", ": cannot tell questions from answers"},
        {"missing-answers.txt", ": cannot read the file"},
    };
    for (const Case& c : cases) {
        const std::string path = kFixtures + c.file;
        const ToolOutput run = Tool("decks check " + path);
        EXPECT_EQ(run.exitCode, 1) << c.file << "\n" << run.output;
        // The path is joined directly to the message, so the right rule with a wrong line number
        // or another file's name does not match.
        EXPECT_NE(run.output.find(path + c.message), std::string::npos) << c.file << "\n" << run.output;
    }
}

TEST(ToolDecksCheck, AcceptsTheShippedDecksAndFailsWhenAnyFileIsRefused) {
    const std::string questions = std::string(VARN_SOURCE_DIR) + "/assets/text/Questions.txt";
    const std::string answers = std::string(VARN_SOURCE_DIR) + "/assets/text/Answers.txt";
    const ToolOutput good = Tool("decks check " + questions + " " + answers);
    EXPECT_EQ(good.exitCode, 0) << good.output;
    // Compares the whole output, stderr included, so an extra warning fails the test. The accepted
    // lines follow the order of the arguments.
    EXPECT_EQ(good.output, questions + ": questions deck accepted\n" + answers + ": answers deck accepted\n");

    // The refused file comes first, which shows that the tool goes on to the next file after a
    // refusal and still exits with 1.
    const ToolOutput mixed = Tool("decks check " + kFixtures + "tab-answers.txt " + answers);
    EXPECT_EQ(mixed.exitCode, 1) << mixed.output;
    EXPECT_NE(mixed.output.find(answers + ": answers deck accepted"), std::string::npos) << mixed.output;

    // Exit code 2 stands for a command used wrongly, here a missing or unknown subcommand, and 1
    // for a deck that was refused.
    EXPECT_EQ(Tool("decks").exitCode, 2);
    EXPECT_EQ(Tool("decks lint " + answers).exitCode, 2);
}

}  // namespace
