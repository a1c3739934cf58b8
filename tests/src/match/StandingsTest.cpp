/*
 * Checks how scores, kept in a vector indexed by seat, turn into places, a leader and the order of
 * the result tiles. The functions work on plain numbers and share no state. Tied seats share a
 * place, but the leader must be a single seat, so there the lowest tied seat wins.
 */
#include "src/match/Standings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varn {
namespace {

TEST(Standings, PlacesCountSeatsStrictlyAheadSoTiesShareAPlace) {
    struct Case {
        std::vector<int> scores;
        std::vector<std::string> places;
    };
    // A place is one more than the number of seats with a higher score. In {5, 2, 2, 0} both seats
    // with 2 have one seat ahead, and the last has three, so it is 4th and nobody is 3rd.
    const std::vector<Case> cases = {
        {{5, 2, 2, 0}, {"1st", "2nd", "2nd", "4th"}},
        {{3, 3, 1}, {"1st", "1st", "3rd"}},
        {{4, 4, 4, 4, 3, 1}, {"1st", "1st", "1st", "1st", "5th", "6th"}},
        {{5, 4, 3, 2, 1, 0}, {"1st", "2nd", "3rd", "4th", "5th", "6th"}},
        {{0, 0, 0}, {"1st", "1st", "1st"}},
        // Past six seats every later place still reads "6th".
        {{7, 6, 5, 4, 3, 2, 1}, {"1st", "2nd", "3rd", "4th", "5th", "6th", "6th"}},
    };
    for (const Case& c : cases) {
        for (size_t seat = 0; seat < c.scores.size(); ++seat) {
            EXPECT_EQ(Standings::GetStanding(c.scores, static_cast<int>(seat)), c.places[seat])
                << "seat " << seat << " of " << ::testing::PrintToString(c.scores);
        }
    }
}

// Here the score is given by the caller, and the last argument names the seat whose stored score
// is left out of the count.
TEST(Standings, PlaceOfAGivenScoreCountsTheOtherSeatsAhead) {
    const std::vector<int> scores = {5, 2, 2, 0};
    EXPECT_EQ(Standings::GetStanding(scores, 3, 1), "2nd");  // seat 1 with 3 points: only seat 0 ahead
    EXPECT_EQ(Standings::GetStanding(scores, 6, 3), "1st");
    EXPECT_EQ(Standings::GetStanding(scores, 2, -1), "2nd");  // no seat skipped
    // Seat 7 does not exist, so nothing is left out: 5, 2 and 2 are ahead of 1.
    EXPECT_EQ(Standings::GetStanding(scores, 1, 7), "4th");
    // A seat outside the scores has no score and comes after every seat.
    EXPECT_EQ(Standings::GetStanding(scores, -1), "5th");
    EXPECT_EQ(Standings::GetStanding(scores, 4), "5th");
}

TEST(Standings, HighestPlayerIsTheLowestSeatAmongTheLeaders) {
    // In {2, 1, 4, 4, 3, 4} seats 2, 3 and 5 lead together and seat 2 is returned. An empty list
    // also gives 0, so that result does not prove that a seat 0 exists.
    const std::vector<std::pair<std::vector<int>, int>> cases = {
        {{5, 2, 2, 0}, 0}, {{0, 5, 5, 1}, 1},       {{1, 2, 3, 5}, 3},
        {{0, 0, 0, 0}, 0}, {{2, 1, 4, 4, 3, 4}, 2}, {{}, 0},
    };
    for (const auto& [scores, leader] : cases) {
        EXPECT_EQ(Standings::GetHighestPlayer(scores), leader) << ::testing::PrintToString(scores);
    }
}

TEST(Standings, ResultTilesShowTheOtherSeatsInSeatOrder) {
    struct Case {
        int numberOfPlayers;
        int localSeat;
        std::vector<int> seats;
    };
    // The local seat is skipped, so from there on a tile's index is one less than its seat: with
    // four seats and local seat 2, the tile at index 2 shows seat 3.
    const std::vector<Case> cases = {
        {4, 2, {0, 1, 3}}, {4, 0, {1, 2, 3}}, {4, 3, {0, 1, 2}}, {6, 5, {0, 1, 2, 3, 4}}, {3, 1, {0, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Standings::GetResultTileOrder(c.numberOfPlayers, c.localSeat), c.seats)
            << c.numberOfPlayers << " seats, local " << c.localSeat;
    }
}

}  // namespace
}  // namespace varn
