/*
 * Reads the match scene's screens into one next move and carries a given move out as taps. A
 * caller asks NextMatchMove, then passes the answer to TakeMatchMove; nothing is kept between the
 * two, so each looks the game up again through FindMatch. TakeMatchMove does not judge the screens
 * a second time, so the move should be fresh. Its taps all go through TapMatchNode, which refuses
 * a hidden node and reports whether the right node was hit.
 */
#include "apps/varn-bot/MatchMoves.h"

#include <vector>

#include "engine/app/App.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "src/match/AnswersHandler.h"
#include "src/match/VarnGameManager.h"
#include "src/net/services/RoomServiceManager.h"

namespace varn::bot {

namespace {

bool Shown(const engine::Node* node) {
    return node && node->activeInHierarchy();
}

// The tap at the node's centre would reach the node (or something inside it).
bool Reachable(engine::App& app, engine::Node& node) {
    const engine::HitResult hit = app.input().HitTest(node.ScreenRect().center());
    return hit.receiver && (hit.receiver == &node || hit.receiver->IsChildOf(node));
}

}  // namespace

const char* MatchMoveName(MatchMove move) {
    switch (move) {
        case MatchMove::None:
            return "none";
        case MatchMove::Alert:
            return "alert";
        case MatchMove::Setup:
            return "setup";
        case MatchMove::Create:
            return "create";
        case MatchMove::Join:
            return "join";
        case MatchMove::Code:
            return "code";
        case MatchMove::Confirm:
            return "confirm";
        case MatchMove::Question:
            return "question";
        case MatchMove::Send:
            return "send";
        case MatchMove::Answer:
            return "answer";
        case MatchMove::Winner:
            return "winner";
    }
    // The switch has no default, so a compiler that warns of unhandled enumerators can point at
    // one added later. Only a value outside the enum gets here.
    return "?";
}

bool IsCardMove(MatchMove move) {
    return move == MatchMove::Answer || move == MatchMove::Winner || move == MatchMove::Question;
}

VarnGameManager* FindMatch(engine::App& app) {
    for (engine::Scene* scene : app.scenes().scenes())
        if (auto* game = scene->root().GetComponentInChildren<VarnGameManager>(true)) return game;
    return nullptr;
}

// The first test that fits decides, so the order is the rule: what blocks the player comes before
// the screens, and the screens before the state of the round. None means there is nothing to tap
// now and the caller should look again later.
MatchMove NextMatchMove(engine::App& app, const MatchPlan& plan) {
    engine::ScopedCurrentApp current(app);
    VarnGameManager* game = FindMatch(app);
    auto* rooms = RoomServiceManager::instance(app);
    if (!game || !rooms) return MatchMove::None;
    if (rooms->openAlert()) return MatchMove::Alert;
    if (Shown(game->ReconnectingScreen) || rooms->loadingShown()) return MatchMove::None;
    if (Shown(game->SetupScreen)) return MatchMove::Setup;
    if (Shown(game->CreateOrJoinScreen))
        return plan.entry == RoomEntry::Create ? MatchMove::Create : MatchMove::Join;
    if (Shown(game->JoinRoomScreen)) return MatchMove::Code;
    if (!Shown(game->GameScreen)) return MatchMove::None;
    const auto state = game->CurrentGameState;
    // Asked before the round's state, because the hand can still hold cards while the panel is
    // open: the other order would answer Answer again instead of Confirm.
    if (Shown(game->AnswerConfirmScreen)) return MatchMove::Confirm;
    if (game->IsHost() && state == GameState::HostHasToPickAQuestion && Shown(game->QuestionBank))
        return MatchMove::Question;
    if (game->IsHost() && state == GameState::HostHasToPickAQuestion && Shown(game->QuestionCardOptions))
        return MatchMove::Send;
    if (!game->IsHost() && state == GameState::PlayersYetToSubmitAnswers && !game->HandCards().empty())
        return MatchMove::Answer;
    if (game->IsHost() && state == GameState::HostHasToDecideWinner && !game->AnsweredCards().empty())
        return MatchMove::Winner;
    return MatchMove::None;
}

bool TapMatchNode(engine::App& app, engine::Node* node, TapPolicy policy) {
    if (!Shown(node)) return false;
    engine::Node* hit = app.input().TapNode(*node);
    if (hit == node || (hit && hit->IsChildOf(*node))) return true;
    if (policy == TapPolicy::HitOnly) return false;
    // The direct click needs a Button on the node itself that is interactable; a node without one
    // fails under either policy.
    if (auto* button = node->GetComponent<engine::Button>(); button && button->interactable()) {
        button->onClick.Raise();
        return true;
    }
    return false;
}

// Expects a move NextMatchMove has just given: that answer means the move's screen was found
// shown, and the screen pointers are followed here without another test.
bool TakeMatchMove(engine::App& app, MatchMove move, const MatchPlan& plan, std::mt19937& random,
                   TapPolicy policy) {
    engine::ScopedCurrentApp current(app);
    VarnGameManager* game = FindMatch(app);
    if (!game) return false;
    switch (move) {
        case MatchMove::None:
        case MatchMove::Alert:
            return false;
        case MatchMove::Setup:
            if (game->NoOfPlayersSlider && plan.seats > 0)
                game->NoOfPlayersSlider->SetValue(static_cast<float>(plan.seats));
            return TapMatchNode(app, game->SetupScreen->Find("PlayButton"), policy);
        case MatchMove::Create:
        case MatchMove::Join:
            return TapMatchNode(
                app,
                game->CreateOrJoinScreen->Find(move == MatchMove::Create ? "CreateButton" : "JoinButton"),
                policy);
        case MatchMove::Code:
            game->RoomCodeInputField->SetText(plan.joinCode);
            return TapMatchNode(app, game->JoinRoomScreen->Find("JoinButton"), policy);
        case MatchMove::Confirm:
            return TapMatchNode(app, game->AnswerConfirmScreen->Find("SubmitButton"), policy);
        case MatchMove::Question:
            return TapMatchNode(app, game->QuestionBank, policy);
        case MatchMove::Send:
            return TapMatchNode(app, game->QuestionCardOptions->Find("SendButton"), policy);
        case MatchMove::Answer:
        case MatchMove::Winner: {
            // A list of our own, so the filter below leaves the game's cards alone.
            auto cards = move == MatchMove::Answer ? game->HandCards() : game->AnsweredCards();
            // With HitOnly a covered card could only fail, so it is left out of the draw: of 5
            // cards with 2 covered, 3 remain and the pick is 0 to 2.
            if (policy == TapPolicy::HitOnly)
                std::erase_if(cards, [&app](AnswersHandler* card) { return !Reachable(app, card->node()); });
            // Must come before the draw: size() - 1 on an empty list would wrap to a huge index.
            if (cards.empty()) return false;
            std::uniform_int_distribution<std::size_t> pick(0, cards.size() - 1);
            return TapMatchNode(app, &cards[pick(random)]->node(), policy);
        }
    }
    return false;
}

}  // namespace varn::bot
