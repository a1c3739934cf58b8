// GameState: the round state of one device during a match. The numbers are part of the match
// state text that a returning device receives, so they must never change; `VarnGameManager`
// reuses this type as its own `GameState` (`using GameState = varn::GameState;`).
// Limits: only the five states below exist; numbers from outside are checked with
// GameStateFromNumber before they become a state.
#pragma once

#include <cstdint>
#include <optional>

namespace varn {

enum class GameState : std::int32_t {
    HostHasToPickAQuestion = 0,
    PlayersYetToSubmitAnswers = 1,
    WaitingForOthersToAnswer = 2,
    HostHasToDecideWinner = 3,
    WinnerDeclared = 4,
};

constexpr std::int32_t GameStateNumber(GameState state) {
    return static_cast<std::int32_t>(state);
}

// The state for a number received from another device, or nothing when no state has it.
constexpr std::optional<GameState> GameStateFromNumber(std::int64_t number) {
    if (number < GameStateNumber(GameState::HostHasToPickAQuestion) ||
        number > GameStateNumber(GameState::WinnerDeclared)) {
        return std::nullopt;
    }
    return static_cast<GameState>(number);
}

}  // namespace varn
