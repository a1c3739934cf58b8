#include "src/match/MatchDecks.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/platform/Localization.h"
#include "engine/platform/Resources.h"
#include "src/match/GameSnapshot.h"
#include "src/match/VarnGameManager.h"
#include "src/util/ExtensionUtils.h"

namespace varn {

namespace {

// A deck resource: one card per line feed. Empty lines (a final line feed, a blank line) are
// not cards: an empty question cannot be posted and an empty answer cannot be submitted, so a
// time-out that drew one would stall the round for every device.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// The deck of the language ("fr/Questions"), else the English one.
std::vector<std::string> LoadDeck(engine::App& app, std::string_view name, const std::string& language) {
    auto text = app.resources().LoadText(language + "/" + std::string(name));
    if (!text.ok()) {
        if (language != "en")
            engine::Log::Info("No " + std::string(name) + " deck for language " + language +
                              "; using English");
        text = app.resources().LoadText(name);
    }
    if (!text.ok()) {
        engine::Log::Error("Cannot load the card deck " + std::string(name) + ": " + text.error().message);
        return {};
    }
    return SplitLines(text.value());
}

}  // namespace

std::string MatchDecks::CardLanguageName(std::string_view code) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"en", "English"}, {"fr", "Français"}, {"de", "Deutsch"},
        {"es", "Español"}, {"it", "Italiano"}, {"pt", "Português"}};
    for (const auto& [c, name] : kNames)
        if (c == code) return std::string(name);
    return std::string(code);
}

std::string MatchDecks::GetQuestions() const {
    return GameSnapshot::JoinShareText(_game.Questions);
}

std::string MatchDecks::GetAnswers() const {
    return GameSnapshot::JoinShareText(_game.Answers);
}

void MatchDecks::GenerateQuestions(std::string_view questionSyntax) {
    _game.Questions = GameSnapshot::SplitShareText(questionSyntax);
}

void MatchDecks::AnswersShared(std::string_view answerSyntax) {
    _game.Answers = GameSnapshot::SplitShareText(answerSyntax);
}

bool MatchDecks::HasWholeAnswerDeck() const {
    return _game.Answers.size() >=
           static_cast<std::size_t>(MatchState::kHandSize * std::max(0, _game.NumberOfPlayers));
}

bool MatchDecks::HasWholeDecks() const {
    return !_game.Questions.empty() && HasWholeAnswerDeck();
}

void MatchDecks::CheckDecksArrived() {
    // A deck lost on the way (the first Czar dropped just after sending them) would leave this
    // device without cards for the whole match.
    if (_game.Match.Phase != MatchPhase::Playing || HasWholeDecks()) return;
    // Off the room (a drop) the state asked for on the way back brings the request instead.
    if (_game.Network->IsInRoom()) _game.Network->AskForDecks();
    _game.InvokeDelayed("CheckDecksArrived", VarnGameManager::kDeckCheckSeconds,
                        [game = &_game] { game->CheckDecksArrived(); });
}

// Every device of a room deals from the same language, whichever device is the first Czar.
static std::string DealLanguage(VarnGameManager& game) {
    std::string language = game.Network->CardLanguage();
    return language.empty() ? game.app()->localization().currentLanguage() : language;
}

void MatchDecks::LoadQuestions() {
    _game.Questions = LoadDeck(*_game.app(), "Questions", DealLanguage(_game));
    ExtensionUtils::Shuffle(_game.Questions);
}

void MatchDecks::LoadAnswers() {
    _game.Answers = LoadDeck(*_game.app(), "Answers", DealLanguage(_game));
    ExtensionUtils::Shuffle(_game.Answers);
}

}  // namespace varn
