// MatchTable: what the match screen's table shows of the model: the local hand and the
// answered area as cards (dealt in sight, a hand that was out of sight rising card by card),
// the seats' tiles (which tile shows which seat, their names, pictures and scores, the Czar's
// and the answered marks) and the tip line under the question.
//
// Limits: a part of VarnGameManager, which owns it and keeps the widgets and the match model
// it works on; it renders from the model and reads no game state back from the cards. Main
// thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/Color.h"

namespace engine {
class Node;
}

namespace varn {

class AnswersHandler;
class ProfileHandler;
class VarnGameManager;

class MatchTable {
  public:
    explicit MatchTable(VarnGameManager& game) : _game(game) {}

    // The hand (with its typed answer and confirmation screen) and the answered area emptied.
    void ClearAnswerScrollView();
    void ClearAnsweredScrollView();
    // The cards of the hand and of the answered area, in display order.
    std::vector<AnswersHandler*> HandCards() const;
    std::vector<AnswersHandler*> AnsweredCards() const;
    void AddHandCard(const std::string& answer);
    void AddAnsweredCard(const std::string& answer, int participantID);
    // Shows the hand; a hand that was out of sight rises into view card by card.
    void ShowHand();
    // Deals the model's hand for the local seat and lays it out.
    void GenerateAnswerCards();

    ProfileHandler* ParticipantTileForSeat(int seat) const;
    ProfileHandler* TileForSeat(int seat) const;
    void SetProfileDetails(int profileID, const std::string& profileName, int profilePhotoID,
                           const std::string& profileBackendID);
    void ShowAnsweredIndicators();
    void ShowHostIndicators();

    void SetTip(const std::string& text);
    // The table while the Czar picks the round's question: the question bank for the Czar, the
    // tip for everyone, no question or answer card and no answered area.
    void ShowAwaitingQuestion();

  private:
    static void RemoveCards(engine::Node* parent);
    // A card made from the template as the index-th of an area, at its place.
    AnswersHandler& PlaceCard(engine::Node& area, int index, const std::string& answer, int participantID,
                              bool inHand);

    VarnGameManager& _game;
    std::optional<engine::Color> _tipPlateColor;  // the tip's plate as laid out
};

}  // namespace varn
