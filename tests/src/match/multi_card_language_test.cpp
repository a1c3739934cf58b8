// A room's cards have one language, the creator's. Random matchmaking seats only devices of one
// card language until the wait for opponents is over; then a player of another language left
// alone joins a waiting English room (and is told so), or with none plays its own cards with
// computers. A private room deals the creator's cards on every device and shows their language.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "engine/platform/Localization.h"
#include "tests/src/match/multi_harness.h"

namespace varn::testing {
namespace {

using namespace multi;

std::function<void(Device&)> Speaks(const std::string& language) {
    return [language](Device& d) {
        d.Call([&] { ASSERT_TRUE(d.app().localization().SetLanguage(language).ok()) << language; });
    };
}

std::set<std::string> DeckFile(const std::string& language, const std::string& name) {
    const std::string folder = language == "en" ? "" : language + "/";
    std::ifstream in(std::string(VARN_SOURCE_DIR) + "/assets/text/" + folder + name + ".txt");
    std::set<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.insert(line);
    return lines;
}

// Both decks on the device are the language's.
void ExpectDecksOf(Device& d, const std::string& language) {
    SCOPED_TRACE(d.gm().Players[static_cast<std::size_t>(d.gm().MyLocalTurn)].Name + " holds " + language);
    for (const auto& [deck, name] :
         {std::pair{&d.gm().Questions, "Questions"}, std::pair{&d.gm().Answers, "Answers"}}) {
        const std::set<std::string> file = DeckFile(language, name);
        ASSERT_FALSE(file.empty()) << name;
        ASSERT_FALSE(deck->empty()) << name;
        // Cards drawn since the deal have left the deck: the rest is all of the language's.
        const auto foreign = std::find_if(deck->begin(), deck->end(),
                                          [&](const std::string& card) { return !file.contains(card); });
        EXPECT_TRUE(foreign == deck->end()) << name << ": " << (foreign == deck->end() ? "" : *foreign);
        EXPECT_GT(deck->size() * 10, file.size() * 9) << name;
    }
}

bool Told(Device& d, LKeys key) {
    std::string text;
    d.Call([&] { text = Game::GetLocTxt(key); });
    const auto& notices = d.rooms->notices();
    return std::find(notices.begin(), notices.end(), text) != notices.end();
}

TEST(MultiCardLanguage, OtherLanguagesNeverMeetBeforeTheWaitThenTheLonePlayerJoinsTheEnglishRoom) {
    MatchTable table(31);
    Device& de = table.Add(PlayModes::OnlineRandom, "Dora", Speaks("de"));
    ASSERT_TRUE(table.RunUntil([&] { return de.rooms->inRoom(); }, 5));
    table.RunFor(2);
    Device& en = table.Add(PlayModes::OnlineRandom, "Ed");
    ASSERT_TRUE(table.RunUntil([&] { return en.rooms->inRoom(); }, 5));
    EXPECT_EQ(de.net->CardLanguage(), "de");
    EXPECT_EQ(en.net->CardLanguage(), "en");

    // Until the German player's wait is over, each waits in a room of its own language.
    for (int i = 0; i < 9 * 60; ++i) {
        table.Step();
        ASSERT_NE(de.rooms->roomCode(), en.rooms->roomCode()) << "met at " << table.now << " s";
    }
    EXPECT_FALSE(de.Shown(de.gm().GameScreen));
    EXPECT_FALSE(Told(de, LKeys::CARDSINENGLISH));

    ASSERT_TRUE(
        table.RunUntil([&] { return de.rooms->inRoom() && de.rooms->roomCode() == en.rooms->roomCode(); }, 8))
        << "the lone German player did not join the English room";
    EXPECT_TRUE(Told(de, LKeys::CARDSINENGLISH)) << "the switch to English cards is said";
    EXPECT_EQ(de.net->CardLanguage(), "en");
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
    table.RunFor(1);
    for (Device* d : {&de, &en}) {
        EXPECT_FALSE(d->gm().Players[0].IsAI);
        EXPECT_FALSE(d->gm().Players[1].IsAI);
        ExpectDecksOf(*d, "en");
    }
    table.ExpectAgreement();
}

TEST(MultiCardLanguage, LonePlayerWithNoEnglishRoomPlaysItsOwnCardsWithComputers) {
    MatchTable table(37);
    Device& fr = table.Add(PlayModes::OnlineRandom, "Flo", Speaks("fr"));
    ASSERT_TRUE(table.RunUntil([&] { return fr.Shown(fr.gm().GameScreen); }, 25));
    EXPECT_EQ(fr.net->CardLanguage(), "fr");
    EXPECT_FALSE(Told(fr, LKeys::CARDSINENGLISH));
    for (int seat = 1; seat < 4; ++seat)
        EXPECT_TRUE(fr.gm().Players[static_cast<std::size_t>(seat)].IsAI) << seat;
    table.RunFor(1);
    ExpectDecksOf(fr, "fr");
}

TEST(MultiCardLanguage, PlayersOfOneLanguageMeetAndPlayItsCards) {
    MatchTable table(41);
    Device& a = table.Add(PlayModes::OnlineRandom, "Ana", Speaks("pt"));
    ASSERT_TRUE(table.RunUntil([&] { return a.rooms->inRoom(); }, 5));
    Device& b = table.Add(PlayModes::OnlineRandom, "Bia", Speaks("pt"));
    ASSERT_TRUE(table.RunUntil([&] { return b.rooms->inRoom(); }, 5));
    EXPECT_EQ(a.rooms->roomCode(), b.rooms->roomCode());
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 20));
    table.RunFor(1);
    for (Device* d : {&a, &b}) ExpectDecksOf(*d, "pt");
    EXPECT_FALSE(Told(a, LKeys::CARDSINENGLISH));
}

TEST(MultiCardLanguage, PrivateRoomOfAGermanCreatorPlaysGermanCardsOnEnglishDevices) {
    MatchTable table(43);
    Device& ann = table.Add(PlayModes::OnlinePrivate, "Ann", Speaks("de"));
    Device& ben = table.Add(PlayModes::OnlinePrivate, "Ben");
    Device& cat = table.Add(PlayModes::OnlinePrivate, "Cat");
    for (Device* d : {&ann, &ben, &cat}) d->autoplay = false;
    ann.Tap(ann.gm().CreateOrJoinScreen->Find("CreateButton"));
    ann.Call([&] { ann.gm().NoOfPlayersSlider->SetValue(3.0f); });
    ann.Tap(ann.gm().SetupScreen->Find("PlayButton"));
    ASSERT_TRUE(table.RunUntil([&] { return ann.rooms->inRoom(); }, 10));
    auto join = [&](Device& d) {
        d.Tap(d.gm().CreateOrJoinScreen->Find("JoinButton"));
        d.Call([&] { d.gm().RoomCodeInputField->SetText(ann.gm().RoomCode); });
        d.Tap(d.gm().JoinRoomScreen->Find("JoinButton"));
        ASSERT_TRUE(table.RunUntil([&] { return d.rooms->inRoom(); }, 10));
    };
    join(ben);
    table.RunFor(0.5);
    // Every device shows the room's card language, in its own words.
    EXPECT_TRUE(ann.Shown(ann.gm().CardLanguageToast));
    EXPECT_EQ(ann.gm().CardLanguageLabel->text(), "Karten: Deutsch");
    EXPECT_TRUE(ben.Shown(ben.gm().CardLanguageToast));
    EXPECT_EQ(ben.gm().CardLanguageLabel->text(), "Cards: Deutsch");

    // The master moves to an English device before the first round: it starts the match.
    ann.Call([&] { ann.rooms->client().SetMasterClient(ben.rooms->client().localActorNumber()); });
    ASSERT_TRUE(table.RunUntil([&] { return ben.rooms->isMasterClient(); }, 5));
    join(cat);
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));
    table.RunFor(1);
    for (Device* d : {&ann, &ben, &cat}) ExpectDecksOf(*d, "de");
    table.ExpectAgreement();

    // Whichever device deals, it deals the room's cards, never its own language's.
    cat.Call([&] {
        cat.gm().LoadQuestions();
        cat.gm().LoadAnswers();
    });
    ExpectDecksOf(cat, "de");
}

}  // namespace
}  // namespace varn::testing
