// SoakRunner: plays many faulted matches (MatchPlan) of varn-bot processes against one real varnd,
// several at a time, and judges each: it must end within its bound of game time, every device
// that stayed must agree on the scores and the rounds (one point per round, and a match ends at
// five points or twenty rounds), and no process may crash or report a sanitizer finding. The
// evidence of every failed match is kept in its own folder, named after its seed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "apps/varn-soak/LossyNetwork.h"
#include "apps/varn-soak/MatchPlan.h"

namespace varn::soak {

struct SoakConfig {
    std::filesystem::path varnd;
    std::filesystem::path bot;
    std::filesystem::path workDir;
    double speed = 25;
    // Game seconds a match may take before it counts as stuck (the bots' own time limit).
    double matchGameSeconds = 1800;
    int parallel = 6;
    LinkShape link;
    // Wall-clock seconds after which no new match starts (0: no budget); those running finish.
    double maxWallSeconds = 0;
    bool keepAll = false;   // keep every match's folder, not only the failed ones
    bool debugLog = false;  // the bots print the game's debug lines (for tracing a replay)
    PlanLimits limits;
};

enum class Verdict { Finished, Stuck, Diverged, Crashed, EndedWrongly, NobodyStayed };
const char* VerdictName(Verdict v);

struct MatchOutcome {
    MatchPlan plan;
    Verdict verdict = Verdict::Finished;
    std::string why;
    double wallSeconds = 0;
    // Bots that dropped while the match went on and stayed: how many came back into play.
    int rejoinsTried = 0;
    int rejoinsMade = 0;
};

struct SoakReport {
    std::vector<MatchOutcome> outcomes;
    double wallSeconds = 0;
    long daemonRssBeforeKb = 0;
    long daemonRssAfterKb = 0;
    bool daemonCrashed = false;
    std::string loadBefore, loadAfter;
    std::size_t notStarted = 0;   // matches left out when the time budget ran out, or at a stop
    std::size_t interrupted = 0;  // matches under way when the run was stopped: not judged
    bool stopped = false;         // RequestStop ended the run early
    int Count(Verdict v) const;
    int RejoinsTried() const;
    int RejoinsMade() const;
    bool Clean() const;
};

class SoakRunner {
  public:
    explicit SoakRunner(SoakConfig config) : _config(std::move(config)) {}
    // Plays one match per seed; progress lines go to `progress`.
    Result<SoakReport> Run(const std::vector<std::uint64_t>& seeds, std::ostream& progress);
    // Asks a running campaign to stop: the matches under way are stopped unjudged, the daemon
    // and the network go, and Run returns what was judged so far. Safe in a signal handler.
    static void RequestStop();

  private:
    SoakConfig _config;
};

void PrintReport(const SoakReport& report, const SoakConfig& config, std::ostream& out);

}  // namespace varn::soak
