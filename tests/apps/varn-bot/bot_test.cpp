// varn-bot as a person would use it: a command line that is refused with a clear message when it
// is wrong, and an offline match that it plays to the end, printing each round with --watch and
// one JSON line with the result, and with --screenshots the pictures of a round, of the Czar
// judging and of the result.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "apps/varn-bot/BotOptions.h"
#include "apps/varn-bot/BotPlayer.h"
#include "apps/varn-bot/BotScreenshots.h"
#include "tests/apps/support/ScreenShotCheck.h"
#include "tests/engine/platform_test_dir.h"

namespace varn::bot {
namespace {

// Each case passes when parsing fails and the error contains the given fragment, so the words
// around a fragment can change without touching the table.
TEST(BotOptions, WrongCommandLinesSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* message;  // part of the error
    };
    const Case cases[] = {
        {{"--mode", "solo"}, "--mode is offline, random or private"},
        {{"--seats", "7"}, "--seats wants a whole number from 3 to 6"},
        {{"--seats"}, "--seats needs a seat count"},
        {{"--mode", "private"}, "needs --create or --join"},
        {{"--mode", "private", "--join", "12a4"}, "--join:"},
        {{"--mode", "private", "--create", "--join", "1234"}, "exclude each other"},
        {{"--create"}, "are for --mode private"},
        {{"--server", "localhost"}, "HOST:PORT"},
        {{"--server", "localhost:70000"}, "port wants a whole number from 1 to 65535"},
        {{"--speed", "0"}, "--speed wants a number"},
        {{"--drop", "3"}, "ROUND:SECONDS"},
        {{"--mode", "offline", "--drop", "3:10"}, "--drop needs a connection"},
        {{"--screenshots"}, "--screenshots needs a folder"},
        {{"--frobnicate"}, "unknown option"},
    };
    for (const auto& c : cases) {
        auto parsed = ParseBotOptions(c.args);
        // Ends the test when a wrong command line is accepted, so that error() is read only from a
        // failed result.
        ASSERT_FALSE(parsed.ok()) << c.message;
        EXPECT_NE(parsed.error().message.find(c.message), std::string::npos) << parsed.error().message;
    }
}

// Sets many options in one command line and checks each parsed field, so an option that disturbs a
// neighbour's value shows up here too.
TEST(BotOptions, ValuesAsGiven) {
    auto parsed =
        ParseBotOptions({"--mode", "private", "--join", "4213", "--server", "127.0.0.1:4000", "--seed", "9",
                         "--speed", "2.5", "--background", "2:7.5", "--leave", "5", "--watch"});
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    const BotOptions& o = parsed.value();
    EXPECT_EQ(o.mode, PlayModes::OnlinePrivate);
    EXPECT_EQ(o.joinCode, "4213");
    EXPECT_EQ(o.serverHost, "127.0.0.1");
    EXPECT_EQ(o.serverPort, 4000);
    EXPECT_EQ(o.seed, 9u);
    EXPECT_DOUBLE_EQ(o.speed, 2.5);
    // The optional must hold a value before the next lines dereference it, hence an assertion that
    // ends the test.
    ASSERT_TRUE(o.background.has_value());
    EXPECT_EQ(o.background->round, 2);
    EXPECT_DOUBLE_EQ(o.background->seconds, 7.5);
    EXPECT_EQ(o.leaveRound, 5);
    EXPECT_TRUE(o.watch);
    // Six seats lie within the accepted range of 3 to 6, yet random mode replaces them with 4
    // instead of refusing the command line.
    EXPECT_EQ(ParseBotOptions({"--mode", "random", "--seats", "6"}).value().seats, 4)
        << "random rooms have four";
}

// Steps the bot by hand until it finishes, with its output caught in a string stream, then reads
// that output back. The JSON on the last line gives the number of rounds, and the printed blocks
// are counted against it.
TEST(BotPlayer, PlaysAnOfflineMatchToTheResultAndPrintsEveryRound) {
    auto options = ParseBotOptions({"--mode", "offline", "--seats", "3", "--seed", "5", "--watch"});
    ASSERT_TRUE(options.ok());
    std::ostringstream out, log;
    BotPlayer bot(options.value(), out, log);
    // The limit of 2400 steps keeps a match that never ends from hanging the test; the assertion
    // below then fails and shows the bot's log.
    for (int i = 0; i < 20 * 120 && !bot.finished(); ++i) bot.Step(1.0);
    ASSERT_TRUE(bot.finished()) << log.str();
    EXPECT_TRUE(bot.reachedResult()) << log.str();

    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    // The result has to be the very last line of the output. A line that is not JSON makes parse
    // throw, which fails the test.
    const auto result = nlohmann::json::parse(lines.back());
    // Checked on the raw text because nlohmann::json sorts an object's keys, so the parsed value
    // no longer shows the order in which they were printed.
    EXPECT_EQ(lines.back().rfind("{\"seat\":", 0), 0u) << "the keys come in the documented order";
    EXPECT_EQ(result.at("seat"), 0);
    EXPECT_TRUE(result.at("result").get<bool>());
    const auto scores = result.at("scores").get<std::vector<int>>();
    ASSERT_EQ(scores.size(), 3u);
    const int rounds = result.at("rounds").get<int>();
    int total = 0;
    for (int s : scores) total += s;
    // Each round gives its point to one seat, so scores of 3, 2 and 1 must come from 6 rounds.
    EXPECT_EQ(total, rounds) << "one point per round";

    // One block per round: its number, the question, an answer per answering seat, the scores.
    int roundHeaders = 0, questions = 0, answers = 0, scoreLines = 0;
    for (const auto& line : lines) {
        // rfind with position 0 matches only at the start of the line, and the comparison adds 1
        // or 0 to the count.
        roundHeaders += line.rfind("Round ", 0) == 0;
        questions += line.rfind("  Q: ", 0) == 0;
        answers += line.rfind("  - ", 0) == 0;
        scoreLines += line.rfind("  Scores:", 0) == 0;
    }
    EXPECT_EQ(roundHeaders, rounds);
    EXPECT_EQ(questions, rounds);
    // Of the three seats one judges and two answer, so a match of 6 rounds prints 12 answer lines.
    EXPECT_EQ(answers, 2 * rounds);
    EXPECT_EQ(scoreLines, rounds);
}

// A bot playing in a language plays that language's cards to the result: every question it
// prints is a card of the language's own deck.
TEST(BotPlayer, PlaysAMatchToTheResultWithTheCardsOfEachLanguage) {
    for (const std::string language : {"en", "fr", "de", "es", "it", "pt"}) {
        SCOPED_TRACE(language);
        std::set<std::string> deck;
        {
            // The English deck lies directly in assets/text, the other languages each in a folder
            // named by their code, such as assets/text/fr/Questions.txt.
            const std::string folder = language == "en" ? "" : language + "/";
            std::ifstream in(std::string(VARN_SOURCE_DIR) + "/assets/text/" + folder + "Questions.txt");
            ASSERT_TRUE(in);
            for (std::string line; std::getline(in, line);) deck.insert(line);
        }
        auto options = ParseBotOptions(
            {"--mode", "offline", "--seats", "3", "--seed", "5", "--watch", "--language", language});
        ASSERT_TRUE(options.ok());
        std::ostringstream out, log;
        BotPlayer bot(options.value(), out, log);
        for (int i = 0; i < 20 * 120 && !bot.finished(); ++i) bot.Step(1.0);
        ASSERT_TRUE(bot.finished()) << log.str();
        EXPECT_TRUE(bot.reachedResult()) << log.str();
        int questions = 0;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) {
            // Answers, scores and the JSON line are skipped; only question lines are looked up in
            // the deck.
            if (line.rfind("  Q: ", 0) != 0) continue;
            ++questions;
            // The prefix "  Q: " is five characters long, so the rest must equal a whole line of
            // the deck file, character for character.
            EXPECT_TRUE(deck.count(line.substr(5))) << line;
        }
        // Without this check a bot that printed no question at all would pass, as the lookup above
        // would never run.
        EXPECT_GT(questions, 0);
    }
    // An unknown language gets through the option parser and fails only once the bot runs: it must
    // finish within 10 steps, without a result, and name the option in its log.
    auto unknown = ParseBotOptions({"--mode", "offline", "--language", "xx"});
    ASSERT_TRUE(unknown.ok());
    std::ostringstream out, log;
    BotPlayer bot(unknown.value(), out, log);
    for (int i = 0; i < 10 && !bot.finished(); ++i) bot.Step(1.0);
    EXPECT_TRUE(bot.finished());
    EXPECT_FALSE(bot.reachedResult());
    EXPECT_NE(log.str().find("--language"), std::string::npos) << log.str();
}

// Plays a match with four seats and then reads each picture back from disk, so both the writing of
// the files and their content are covered.
TEST(BotScreenshots, AnOfflineMatchLeavesPicturesOfARoundTheJudgingAndTheResult) {
    engine::testing::TestDir dir;
    const auto folder = dir / "shots/docs";  // made by the bot
    auto options = ParseBotOptions({"--seats", "4", "--seed", "3", "--screenshots", folder.string()});
    ASSERT_TRUE(options.ok()) << options.error().message;
    std::ostringstream out, log;
    BotPlayer bot(options.value(), out, log);
    for (int i = 0; i < 20 * 120 && !bot.finished(); ++i) bot.Step(1.0);
    ASSERT_TRUE(bot.reachedResult()) << log.str();
    EXPECT_FALSE(bot.screenshotsFailed()) << log.str();
    // Seat 0 is the Czar of the first round, so an offline bot always judges once.
    for (const char* name : {BotScreenshots::kRound, BotScreenshots::kJudging, BotScreenshots::kResult}) {
        SCOPED_TRACE(name);
        const auto shot = varn::testing::ReadShot(folder / name);
        EXPECT_EQ(shot.width, 540);
        EXPECT_EQ(shot.height, 960);
        // At 540 by 960 a picture has 518400 pixels, so its commonest colour must cover fewer than
        // 508032 of them.
        varn::testing::ExpectNotBlank(shot);
        EXPECT_NE(log.str().find(std::string("wrote ") + (folder / name).string()), std::string::npos);
    }
}

TEST(BotScreenshots, AFolderThatCannotBeMadeEndsTheRunWithAMessage) {
    engine::testing::TestDir dir;
    // A regular file stands where a parent folder is needed, so creating "file/shots" fails
    // whatever rights the user running the test has.
    engine::testing::WriteFile(dir / "file", "not a folder");
    auto options = ParseBotOptions({"--screenshots", (dir / "file/shots").string()});
    ASSERT_TRUE(options.ok());
    std::ostringstream out, log;
    BotPlayer bot(options.value(), out, log);
    // One step must be enough: the run ends at the start and does not play a match whose pictures
    // could not be kept.
    bot.Step(1.0);
    EXPECT_TRUE(bot.finished());
    EXPECT_FALSE(bot.reachedResult());
    EXPECT_NE(log.str().find("--screenshots: cannot create " + (dir / "file/shots").string()),
              std::string::npos)
        << log.str();
}

}  // namespace
}  // namespace varn::bot
