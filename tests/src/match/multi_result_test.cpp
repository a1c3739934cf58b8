// The result screen on every device after a match whose Czars pick so that two seats tie for
// second place: the winner's device says it won, the tied seats share their place, and every
// device agrees.
#include <gtest/gtest.h>

#include "tests/src/match/multi_harness.h"

namespace varn::testing {
namespace {

using namespace multi;

TEST(MultiResult, StandingsShareAPlaceOnATieOnEveryDevice) {
    MatchTable table(81);
    for (const char* name : {"Ann", "Ben", "Cat"}) table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
    table.SeatPrivateRoom(3);
    ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 10));

    // Every Czar picks the next seat's card: the points go round 1, 2, 0, 1, 2, 0, ... and seat
    // 1 reaches five first, with seats 0 and 2 on four.
    auto play = [&] {
        for (auto& d : table.devices) {
            VarnGameManager& g = d->gm();
            if (g.IsHost() && g.CurrentGameState == GameState::HostHasToDecideWinner &&
                !d->Shown(g.AnswerConfirmScreen)) {
                for (auto* card : g.AnsweredCards())
                    if (card->GetParticipantID() == (g.MyLocalTurn + 1) % 3) d->Tap(&card->node());
            } else {
                d->PlayTurn();
            }
        }
        return table.AllOnResultScreen();
    };
    ASSERT_TRUE(table.RunUntil(play, 13 * 60.0));
    table.ExpectAgreement();

    const char* expected[] = {"2nd", "1st", "2nd"};
    for (int seat = 0; seat < 3; ++seat) {
        Device& d = *table.devices[static_cast<std::size_t>(seat)];
        SCOPED_TRACE(seat);
        EXPECT_EQ(d.Scores(), (std::vector<int>{4, 5, 4}));
        EXPECT_EQ(d.gm().RoundNumber, 13) << "thirteen rounds played";
        EXPECT_EQ(d.gm().LocalProfile->ScoreLabel->text(), expected[seat]);
        EXPECT_EQ(d.Shown(d.gm().YouWonHeaderObject), seat == 1);
        EXPECT_EQ(d.Shown(d.gm().YouLostHeaderObject), seat != 1);
    }
}

}  // namespace
}  // namespace varn::testing
