// MatchMoves: what a person would tap next in the match scene, and that tap. Shared by the
// headless bot and by the end-to-end test that plays the whole game by taps, so both follow
// the same reading of the screens: setup, create or join, the room code, the confirmation
// panel, the Czar's question and verdict, an answer from the hand.
//
// NextMatchMove only looks; TakeMatchMove taps through the App's input (the normal hit path).
// With TapPolicy::HitOnly a tap that lands on nothing is reported as failed; with
// TapPolicy::ClickWhenCovered a button whose centre is covered or scrolled out of its view is
// clicked directly, as a person would after scrolling to it. Limits: an open service alert is
// reported as MatchMove::Alert and left to the caller; a seat count is set on the slider, and
// the room code is put in its field directly (neither is a tap).
#pragma once

#include <random>
#include <string>

namespace engine {
class App;
class Node;
}  // namespace engine

namespace varn {
class RoomServiceManager;
class VarnGameManager;
}  // namespace varn

namespace varn::bot {

enum class MatchMove { None, Alert, Setup, Create, Join, Code, Confirm, Question, Send, Answer, Winner };
enum class TapPolicy { HitOnly, ClickWhenCovered };
enum class RoomEntry { Create, Join };

// What the player wants of the setup screens.
struct MatchPlan {
    int seats = 4;  // 0: the slider is left as it is
    RoomEntry entry = RoomEntry::Join;
    std::string joinCode;
};

const char* MatchMoveName(MatchMove move);
// Card moves (answer, verdict, question) take a person longer than pressing a button.
bool IsCardMove(MatchMove move);

// The VarnGameManager of the App's scenes, if the match scene is loaded.
VarnGameManager* FindMatch(engine::App& app);

MatchMove NextMatchMove(engine::App& app, const MatchPlan& plan);

// Taps `node` through the hit path (see TapPolicy). False when it is missing or hidden.
bool TapMatchNode(engine::App& app, engine::Node* node, TapPolicy policy);

// Takes `move` now; card moves pick one card with `random`. Answers whether the tap landed.
bool TakeMatchMove(engine::App& app, MatchMove move, const MatchPlan& plan, std::mt19937& random,
                   TapPolicy policy);

}  // namespace varn::bot
