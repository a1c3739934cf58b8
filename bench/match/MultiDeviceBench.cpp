// CPU time of a whole six-seat, twenty-round match with six devices in one process: six Apps on
// one simulated clock through one in-process room service, every device tapping its own turns.
// Every Czar picks the next seat's card, so the points go round and nobody reaches five: the
// match runs its full twenty rounds.
//   <dir>/bench/match/bench_match_devices
#include <benchmark/benchmark.h>

#include "tests/src/match/multi_harness.h"

namespace {

using varn::GameState;
using varn::PlayModes;
using varn::testing::multi::MatchTable;

void BM_SixDevicesTwentyRounds(benchmark::State& state) {
    for (auto _ : state) {
        MatchTable table(101);
        const char* names[] = {"Ann", "Ben", "Cat", "Dan", "Eve", "Fay"};
        for (const char* name : names) table.Add(PlayModes::OnlinePrivate, name).autoplay = false;
        table.SeatPrivateRoom(6);
        auto play = [&] {
            for (auto& d : table.devices) {
                auto& g = d->gm();
                if (g.IsHost() && g.CurrentGameState == GameState::HostHasToDecideWinner &&
                    !d->Shown(g.AnswerConfirmScreen)) {
                    for (auto* card : g.AnsweredCards())
                        if (card->GetParticipantID() == (g.MyLocalTurn + 1) % 6) d->Tap(&card->node());
                } else {
                    d->PlayTurn();
                }
            }
            return table.AllOnResultScreen();
        };
        const bool finished = table.RunUntil(play, 20 * 120.0);
        if (!finished || table.devices.front()->gm().RoundNumber != 20)
            state.SkipWithError("the match did not run 20 rounds");
        state.counters["game_seconds"] = table.now;
    }
}
BENCHMARK(BM_SixDevicesTwentyRounds)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
