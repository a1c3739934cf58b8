// Standings: the places of a finished (or running) match, as the result screen and the match
// announcement show them. Pure functions over the scores of the seats that take part, indexed
// by seat; the match engine passes the first NumberOfPlayers scores.
// Limits: places are worded for up to six seats; with more, every place from the sixth on
// reads "6th".
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace varn {

class Standings {
  public:
    // The place of `playerIndex`: "1st" to "6th" by the number of other seats with a strictly
    // higher score, so equal scores share a place and the next place skips (3, 3, 1 give
    // "1st", "1st", "3rd").
    // A playerIndex outside the scores has no score: it is placed behind every seat.
    static std::string_view GetStanding(std::span<const int> scores, int playerIndex);

    // The place of `score` among the seats other than `playerIndex` (which may be any number,
    // also one that is no seat): the form for a score that is not, or not yet, in `scores`.
    static std::string_view GetStanding(std::span<const int> scores, int score, int playerIndex);

    // The leading seat; on a tie the lowest seat. Seat 0 when there are no scores.
    static int GetHighestPlayer(std::span<const int> scores);

    // The seats shown on the result screen's tiles for the other players: every seat but the
    // local one, in seat order.
    static std::vector<int> GetResultTileOrder(int numberOfPlayers, int localSeat);
};

}  // namespace varn
