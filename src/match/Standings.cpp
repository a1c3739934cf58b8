/*
 * Ranks seats by counting the higher scores, without sorting or storing anything.
 */
#include "src/match/Standings.h"

#include <algorithm>
#include <array>
#include <limits>

namespace varn {

std::string_view Standings::GetStanding(std::span<const int> scores, int playerIndex) {
    if (playerIndex < 0 || static_cast<size_t>(playerIndex) >= scores.size()) {
        // The lowest int stands in for the absent score: scores 5 and 3 with index 7 give "3rd".
        return GetStanding(scores, std::numeric_limits<int>::min(), playerIndex);
    }
    return GetStanding(scores, scores[static_cast<size_t>(playerIndex)], playerIndex);
}

std::string_view Standings::GetStanding(std::span<const int> scores, int score, int playerIndex) {
    static constexpr std::array<std::string_view, 6> kPlaces = {"1st", "2nd", "3rd", "4th", "5th", "6th"};
    size_t ahead = 0;
    for (size_t seat = 0; seat < scores.size(); ++seat) {
        // Skipping playerIndex keeps that seat's old entry from counting against `score`: for
        // scores 4, 9, 6 with seat 1 and score 5, only the 6 is ahead, giving "2nd".
        if (static_cast<int>(seat) != playerIndex && scores[seat] > score) ++ahead;
    }
    return kPlaces[std::min(ahead, kPlaces.size() - 1)];
}

int Standings::GetHighestPlayer(std::span<const int> scores) {
    int highest = 0;
    for (size_t seat = 1; seat < scores.size(); ++seat) {
        // The strict comparison keeps the earlier seat on a tie, so 2, 7, 7 gives seat 1.
        if (scores[seat] > scores[static_cast<size_t>(highest)]) highest = static_cast<int>(seat);
    }
    return highest;
}

std::vector<int> Standings::GetResultTileOrder(int numberOfPlayers, int localSeat) {
    std::vector<int> seats;
    for (int seat = 0; seat < numberOfPlayers; ++seat) {
        // A localSeat outside the range removes nothing.
        if (seat != localSeat) seats.push_back(seat);
    }
    return seats;
}

}  // namespace varn
