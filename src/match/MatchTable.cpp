/*
 * Draws the match onto the table's widgets: cards are cloned from one template into the hand or
 * the answered area, and tiles are filled in for the seats around the local one. A card's place
 * follows from how many live cards its area already holds, so clearing and adding depend on
 * destroyed nodes being skipped. GenerateAnswerCards empties the hand, lets the model deal and
 * adds a card for each text. The answered and Czar marks are worked out from the game state, which
 * must be up to date before they are refreshed. Once all seats have their details, this device
 * reports itself ready.
 */
#include "src/match/MatchTable.h"

#include <algorithm>

#include "engine/anim/TweenRunner.h"
#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "src/backend/BackendManager.h"
#include "src/match/AnswersHandler.h"
#include "src/match/MatchScreenLook.h"
#include "src/match/MatchTexts.h"
#include "src/match/ProfileHandler.h"
#include "src/match/VarnGameManager.h"
#include "src/player/GameData.h"

namespace varn {

using namespace match_texts;

namespace {

// Where the cards of an area go: rows of `perRow` cards, `cardSize` apart, from the top left.
engine::Vector2 CardPosition(int index, int perRow, engine::Vector2 step) {
    // Card 7 at five per row is row 1, column 2; with a step of 104 by 146 it lands at x = 104 *
    // 2.5 = 260 and y = -146 * 1.5 = -219. The added half aims at the middle of the grid cell, and
    // y is negative because rows run downwards.
    const int row = index / perRow;
    const int column = index % perRow;
    return {step.x * (static_cast<float>(column) + 0.5f), -step.y * (static_cast<float>(row) + 0.5f)};
}

// The place of the index-th card of the hand or of the answered area.
engine::Vector2 CardPlace(int index) {
    return CardPosition(index, 5, {104, 146});
}

// A null node is skipped, so callers need not check for a widget that is absent.
void Show(engine::Node* node, bool active) {
    if (node) node->SetActive(active);
}

}  // namespace

void MatchTable::SetTip(const std::string& text) {
    _game.TipTextLabel->SetText(text);
    // An empty tip leaves no empty plate on the table.
    if (auto* plate = _game.TipObject->GetComponent<engine::Image>()) {
        // Saved once, before the alpha is first set to 0. Read again after an empty tip, the
        // colour would already be transparent and the plate would stay invisible for later tips.
        if (!_tipPlateColor) _tipPlateColor = plate->color();
        engine::Color color = *_tipPlateColor;
        if (text.empty()) color.a = 0;
        plate->SetColor(color);
    }
}

void MatchTable::RemoveCards(engine::Node* parent) {
    // Last first; a destroyed card stays in the tree until the end of the frame, so it is
    // hidden at once and every count skips it.
    const auto& children = parent->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        engine::Node& card = **it;
        if (card.IsDestroyed()) continue;
        card.SetActive(false);
        card.Destroy();
    }
}

void MatchTable::ClearAnswerScrollView() {
    _game.AnswerInputField->SetTextWithoutNotify("");
    Show(_game.AnswerConfirmScreen, false);
    RemoveCards(_game.AnswersParent);
}

void MatchTable::ClearAnsweredScrollView() {
    RemoveCards(_game.AnsweredParent);
    // The marks do not follow from the cards, so removing the cards alone would leave them as they
    // were.
    ShowAnsweredIndicators();
}

namespace {

// Skipping destroyed nodes matters within a single frame: when a hand of ten is replaced, the old
// cards are still children, and counting them would start the new hand at index 10 instead of 0.
std::vector<AnswersHandler*> CardsUnder(const engine::Node* parent) {
    std::vector<AnswersHandler*> cards;
    for (const auto& child : parent->children()) {
        if (child->IsDestroyed()) continue;
        if (auto* card = child->GetComponent<AnswersHandler>()) cards.push_back(card);
    }
    return cards;
}

}  // namespace

std::vector<AnswersHandler*> MatchTable::HandCards() const {
    return CardsUnder(_game.AnswersParent);
}

std::vector<AnswersHandler*> MatchTable::AnsweredCards() const {
    return CardsUnder(_game.AnsweredParent);
}

AnswersHandler& MatchTable::PlaceCard(engine::Node& area, int index, const std::string& answer,
                                      int participantID, bool inHand) {
    engine::Node& node = engine::Instantiate(*_game.AnswerCardTemplate, area);
    node.SetName("Card" + std::to_string(index));
    node.rect().localScale = _game.HalfScale;
    node.rect().anchoredPosition = CardPlace(index);
    node.SetActive(true);
    // The template has to carry an AnswersHandler, since the component is used straight away.
    auto* card = node.GetComponent<AnswersHandler>();
    card->SetProperties(answer, &_game, participantID, inHand);
    return *card;
}

void MatchTable::AddHandCard(const std::string& answer) {
    // Counted before the new card exists, so the first card gets index 0. The same index sets its
    // place and its share of the staggered rise: card 3 is given three intervals. The -1 passed
    // below stands where an answered card has its seat.
    const int index = static_cast<int>(HandCards().size());
    AnswersHandler* card = &PlaceCard(*_game.AnswersParent, index, answer, -1, true);
    engine::Node& node = card->node();
    // Dealt in sight, the card rises into its place; a hand dealt out of sight rises when shown.
    if (_game.AnswersScrollView->activeInHierarchy())
        MatchScreenLook::SlideIn(*card, node, node.rect().anchoredPosition, {0, -VarnGameManager::kDealRise},
                                 VarnGameManager::kDealInterval * index);
}

void MatchTable::ShowHand() {
    // Read before Show changes it; read afterwards it would always be true and the hand would
    // never rise. A hand already in view returns early, so calling this again does not replay the
    // movement.
    const bool wasShown = _game.AnswersScrollView->activeSelf();
    Show(_game.AnswersScrollView, true);
    if (wasShown) return;
    int index = 0;
    for (AnswersHandler* card : HandCards()) {
        // A slide still running from an earlier deal would compete with the new one for the card's
        // position. The target is computed afresh from the index because a cancelled slide may
        // leave the card partway.
        _game.app()->tweens().CancelAll(card);
        MatchScreenLook::SlideIn(*card, card->node(), CardPlace(index), {0, -VarnGameManager::kDealRise},
                                 VarnGameManager::kDealInterval * index);
        ++index;
    }
}

void MatchTable::AddAnsweredCard(const std::string& answer, int participantID) {
    PlaceCard(*_game.AnsweredParent, static_cast<int>(AnsweredCards().size()), answer, participantID, false);
    ShowAnsweredIndicators();
}

void MatchTable::GenerateAnswerCards() {
    ClearAnswerScrollView();
    _game.Match.DealHand();
    for (const std::string& answer : _game.Match.Hand) AddHandCard(answer);
}

ProfileHandler* MatchTable::ParticipantTileForSeat(int seat) const {
    if (!_game.IsSeat(seat) || seat == _game.MyLocalTurn) return nullptr;
    // Tiles follow the seats after the local one, wrapping round. With local seat 2 of 4, seat 3
    // gives 0, seat 0 gives -3 + 4 = 1 and seat 1 gives -2 + 4 = 2.
    int index = seat - _game.MyLocalTurn - 1;
    if (seat < _game.MyLocalTurn) index += _game.NumberOfPlayers;
    if (index < 0 || index >= static_cast<int>(_game.Participants.size())) return nullptr;
    return _game.Participants[static_cast<std::size_t>(index)];
}

ProfileHandler* MatchTable::TileForSeat(int seat) const {
    if (seat == _game.MyLocalTurn) return _game.Host;
    return ParticipantTileForSeat(seat);
}

void MatchTable::SetProfileDetails(int profileID, const std::string& profileName, int profilePhotoID,
                                   const std::string& profileBackendID) {
    // Checked against the prepared records, not the seats taking part, because the record is
    // indexed before any tile is looked up.
    if (profileID < 0 || profileID >= static_cast<int>(_game.Players.size())) {
        engine::Log::Warning("Seat details for seat " + std::to_string(profileID) + " ignored: no such seat");
        return;
    }
    PlayerDetails& player = _game.Players[static_cast<std::size_t>(profileID)];
    // The first details for a seat win. A repeated message therefore cannot set a running score
    // back to 0 or send the ready call again.
    if (player.IsProfileSetup) return;
    player.ID = profileID;
    player.Name = profileName;
    player.PhotoID = profilePhotoID;
    // Emptied first so that a number outside the avatar list leaves no picture name, which the
    // tile code below tests for.
    player.Photo.clear();
    const auto& avatars = GameSkinData::gameSkin().currentGameData().guestAvatars;
    if (profilePhotoID >= 0 && profilePhotoID < static_cast<int>(avatars.size()))
        player.Photo = avatars[static_cast<std::size_t>(profilePhotoID)];
    player.Score = 0;
    player.BackendID = profileBackendID;
    player.IsProfileSetup = true;

    if (ProfileHandler* tile = TileForSeat(profileID)) {
        tile->NameLabel->SetText(profileName);
        // An avatar number outside the skin's list keeps the tile's default picture.
        if (!player.Photo.empty()) tile->PictureImage->SetSprite(player.Photo);
        // ShowAnsweredIndicators finds the tile's seat through this number.
        tile->ParticipantID = profileID;
        tile->ScoreLabel->SetText("0");
        if (tile != _game.Host) {
            bool isFriend = false;
            if (BackendManager* backend = BackendManager::instance()) {
                const auto& friends = backend->FriendsBackendIDs;
                isFriend = std::find(friends.begin(), friends.end(), profileBackendID) != friends.end();
            }
            // A seat without a backend ID gets no add button. With no backend manager the friend
            // list cannot be consulted, and the seat counts as not yet a friend.
            Show(tile->AddButtonObject, !profileBackendID.empty() && !isFriend);
        }
    }
    // Details may arrive in any order; this becomes true only when the last missing seat is filled
    // in.
    if (_game.AllProfilesSetup()) _game.Network->Send(MatchCall::OnReadyForMatch, {_game.MyLocalTurn});
}

void MatchTable::ShowAnsweredIndicators() {
    // Marks stay up while the Czar decides and go out once a winner is declared or the next
    // question is awaited.
    const bool answering = _game.CurrentGameState == GameState::PlayersYetToSubmitAnswers ||
                           _game.CurrentGameState == GameState::WaitingForOthersToAnswer ||
                           _game.CurrentGameState == GameState::HostHasToDecideWinner;
    auto show = [&](ProfileHandler* tile) {
        if (tile->AnsweredIndicator)
            Show(tile->AnsweredIndicator, answering && _game.IsSeat(tile->ParticipantID) &&
                                              !_game.HasntAnsweredYet(tile->ParticipantID));
    };
    show(_game.Host);
    for (ProfileHandler* tile : _game.Participants) show(tile);
}

void MatchTable::ShowHostIndicators() {
    // All marks go off first, so the previous Czar's does not remain beside the new one. If the
    // Czar's seat has no tile, none is lit.
    for (ProfileHandler* tile : _game.Participants) Show(tile->HostIndicator, false);
    Show(_game.Host->HostIndicator, false);
    if (ProfileHandler* czar = TileForSeat(_game.CzarSeat())) Show(czar->HostIndicator, true);
}

void MatchTable::ShowAwaitingQuestion() {
    // The Czar changes with the round number, so the model must have advanced before this runs;
    // otherwise the question bank would open for the previous Czar.
    if (_game.IsHost()) {
        _game.SetTip(kTipCzarNewRound);
        _game.SetActive(_game.QuestionBank, true);
        _game.QuestionInputField->SetTextWithoutNotify("");
    } else {
        _game.SetTip(kTipWaitQuestion);
        _game.SetActive(_game.QuestionBank, false);
    }
    _game.SetActive(_game.QuestionCardObject, false);
    _game.SetActive(_game.AnswerCardObject, false);
    _game.SetActive(_game.AnsweredScrollView, false);
}

}  // namespace varn
