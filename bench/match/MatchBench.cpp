// Throughput of the match logic that runs on every device: writing and reading the match state
// text a returning device receives, and the word check on player names, measured against
// std::regex (ECMAScript, ignoring case) on the very same patterns in the same run.
#include <benchmark/benchmark.h>

#include <regex>
#include <string>
#include <vector>

#include "src/match/BadWordFilter.h"
#include "src/match/GameSnapshot.h"
#include "src/match/ProfanityFilter.h"

namespace varn {
namespace {

// A six-seat match mid-round: five answers in, a question with quotes, realistic lengths.
GameSnapshot SixSeatSnapshot() {
    GameSnapshot s;
    s.roundNumber = 11;
    s.timer = 23.483334F;
    s.questionCount = 239;
    // Works out to 540; the 11 repeats roundNumber, so the two change together.
    s.answerCount = 1200 - 11 * 60;
    // Six entries, matching the 6 that BM_SnapshotRead passes to GameSnapshot::Read.
    s.players = {{3, false}, {1, true}, {4, false}, {0, true}, {2, false}, {1, false}};
    s.gameState = GameState::HostHasToDecideWinner;
    s.questionAsked = "The \"secret\" ingredient of grandma's famous soup turned out to be ____.";
    s.answersPosted = {{0, "A suspiciously confident pigeon."},
                       {1, "Three raccoons in a trench coat."},
                       {2, "Yes! Absolutely yes!"},
                       {3, "An inflatable castle with \\ no exits."},
                       {4, "The sound of someone eating cereal at 3 a.m."}};
    return s;
}

void BM_SnapshotWrite(benchmark::State& state) {
    const GameSnapshot snapshot = SixSeatSnapshot();
    for (auto _ : state) {
        // The result is created and destroyed in each pass, so the cost of its string's memory is
        // part of the figure.
        Result<std::string> text = snapshot.Write();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnapshotWrite);

void BM_SnapshotRead(benchmark::State& state) {
    // The input comes from Write itself, made once outside the loop, so both benchmarks handle the
    // same match and a change to the format reaches both.
    const std::string text = SixSeatSnapshot().Write().value();
    for (auto _ : state) {
        Result<GameSnapshot> read = GameSnapshot::Read(text, 6);
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SnapshotRead);

// Names as players type them: mostly clean, some with a listed word somewhere.
const std::vector<std::string>& Names() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The callers fetch it before their timed loops.
    static const std::vector<std::string> kNames = {
        "Ann",          "Jo hn",        "CaptainCrunch", "Hello Kitty",   "Scunthorpe Fan",
        "pixel wizard", "my ass",       "Dumb Ass Dave", "SirLaughsALot", "Queen Bee",
        "hell yeah",    "Cardinal Sin", "Lola",          "Mister Bigs",   "xXsniperXx",
        "Class Clown",  "Penelope",     "Grandma Jo",    "Crap Master",   "Eleven",
        "Tit for Tat",  "Wonder Woman", "Jos",           "Assassin",
    };
    return kNames;
}

void BM_NameCheckPcre2(benchmark::State& state) {
    const std::vector<std::string>& names = Names();
    (void)BadWordFilter::profanityFilter();  // compiling the patterns is not part of a check
    size_t found = 0;
    for (auto _ : state) {
        for (const std::string& name : names) found += BadWordFilter::ContainsBadWord(name).value() ? 1 : 0;
    }
    // The total runs over all iterations; using it after the loop keeps the compiler from dropping
    // the checks as unused work.
    benchmark::DoNotOptimize(found);
    // An item is one name, not one pass: 24 names make 24 items per iteration. The std::regex run
    // counts the same way, so their rates compare directly.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
    state.SetLabel("names");
}
BENCHMARK(BM_NameCheckPcre2);

void BM_NameCheckStdRegex(benchmark::State& state) {
    std::vector<std::regex> patterns;
    for (const std::string& word : BadWordFilter::GetBlackList()) {
        // One compiled regex per listed word, made before the timed loop, as the PCRE2 run also
        // prepares its filter beforehand.
        patterns.emplace_back(ProfanityFilter::ToRegexPattern(word),
                              std::regex::ECMAScript | std::regex::icase);
    }
    const std::vector<std::string>& names = Names();
    size_t found = 0;
    for (auto _ : state) {
        for (const std::string& name : names) {
            for (const std::regex& pattern : patterns) {
                // regex_search accepts a match anywhere in the name, where regex_match would
                // demand that the whole name fit the pattern.
                if (std::regex_search(name, pattern)) {
                    ++found;
                    // Leaves only the pattern loop, so a name counts once however many words it
                    // holds. A name without a match costs the most, since it goes through every
                    // pattern.
                    break;
                }
            }
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
    state.SetLabel("names");
}
BENCHMARK(BM_NameCheckStdRegex);

void BM_NameCleanPcre2(benchmark::State& state) {
    const std::vector<std::string>& names = Names();
    (void)BadWordFilter::profanityFilter();
    for (auto _ : state) {
        for (const std::string& name : names) {
            // Times the full evaluation of a name instead of the yes-or-no answer of
            // ContainsBadWord. Each result is handed to DoNotOptimize, as there is no running
            // total to keep the work alive.
            Result<BadWordFilter::Evaluation> evaluated = BadWordFilter::EvaluateText(name);
            benchmark::DoNotOptimize(evaluated);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
    state.SetLabel("names");
}
BENCHMARK(BM_NameCleanPcre2);

}  // namespace
}  // namespace varn

// The macro defines main, so it has to stand outside both namespaces.
BENCHMARK_MAIN();
