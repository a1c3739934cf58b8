// MatchDecks: the match's two card decks, questions and answers: read from the game's assets in
// the room's card language (the device's own when the room names none; English when that
// language has none) and shuffled on the first Czar's
// device, written to and read from the share text the other devices receive, and asked for
// again while they have not arrived.
//
// Limits: a part of VarnGameManager, which owns it and keeps the decks in its match model;
// main thread only. A deck that cannot be read is empty (and logged), never a crash.
#pragma once

#include <string>
#include <string_view>

namespace varn {

class VarnGameManager;

class MatchDecks {
  public:
    explicit MatchDecks(VarnGameManager& game) : _game(game) {}

    std::string GetQuestions() const;
    std::string GetAnswers() const;
    void GenerateQuestions(std::string_view questionSyntax);
    void AnswersShared(std::string_view answerSyntax);
    void LoadQuestions();
    void LoadAnswers();
    bool HasWholeAnswerDeck() const;  // a hand for every seat
    bool HasWholeDecks() const;
    void CheckDecksArrived();
    // The language's own name ("Deutsch") for the room screen; the code itself when unknown.
    static std::string CardLanguageName(std::string_view code);

  private:
    VarnGameManager& _game;
};

}  // namespace varn
