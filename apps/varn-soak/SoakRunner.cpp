/*
 * Runs a campaign of simulated matches against one daemon and judges how each finished match
 * ended. Run pins copies of the programs, builds a lossy network if the link asks for one, starts
 * the daemon and reads its port from a file. It then draws a plan per seed and keeps up to
 * config.parallel RunningMatch objects going, polling them from a single thread. Poll starts bots
 * and tells when a match is over; Judge must come after that, since it reads the bots' output
 * files and exit codes. Outcomes gather in a SoakReport, which PrintReport turns into text.
 */
#include "apps/varn-soak/SoakRunner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "base/ChildProcess.h"
#include "base/ProcStats.h"

namespace varn::soak {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

using proc::LoadAverage;

// Lock-free, so a signal handler may set it.
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Paths of the copies under the work directory; Run puts them in its own copy of the configuration
// in place of the originals.
struct PinnedPrograms {
    fs::path bot, varnd;
};

// Where the bots find the game's data files, as the game itself looks for them.
fs::path AssetsFor(const fs::path& bot) {
    // An empty variable counts as unset. Next comes the layout of an installed program: for
    // /usr/bin/x the folder is /usr/share/varn/assets. The source tree is the last resort and is
    // returned without a check, so a missing folder shows up only when PinPrograms copies it.
    if (const char* env = std::getenv("VARN_ASSETS_DIR"); env && *env) return env;
    std::error_code ec;
    const fs::path installed = bot.parent_path() / ".." / "share" / "varn" / "assets";
    if (fs::is_directory(installed, ec)) return installed.lexically_normal();
    return fs::path(VARN_SOURCE_DIR) / "assets";
}

// A merge or a build under a running campaign would change the programs and the game's data
// files its bots read: the campaign plays a copy taken as it starts. The programs are hard
// links where the folder allows (a linker writes a new file, so the link keeps the program that
// was there), copies otherwise; the data files are copied (a few MB).
Result<PinnedPrograms> PinPrograms(const SoakConfig& config, const fs::path& dir) {
    std::error_code ec;
    // Leftovers of an earlier run have to go first: a hard link cannot be made over an existing
    // name, and the fallback copy refuses a target that is already the same file as its source.
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "bin", ec);
    if (ec) return Error{1, "cannot make " + (dir / "bin").string() + ": " + ec.message()};
    PinnedPrograms pinned;
    // The second half of each pair points into `pinned`, so the loop body fills in both paths
    // while it links or copies.
    for (auto [from, to] : {std::pair{config.bot, &pinned.bot}, std::pair{config.varnd, &pinned.varnd}}) {
        *to = dir / "bin" / from.filename();
        ec.clear();
        fs::create_hard_link(from, *to, ec);
        // Linking fails, for instance, when the work directory is on another file system; the
        // error is dropped and only a failed copy ends the run.
        if (ec) {
            ec.clear();
            fs::copy_file(from, *to, fs::copy_options::overwrite_existing, ec);
        }
        if (ec) return Error{1, "cannot copy " + from.string() + " to " + to->string() + ": " + ec.message()};
    }
    // Looked up from the original program path and before the setenv below, otherwise the lookup
    // would find the copy that is about to be filled.
    const fs::path assets = AssetsFor(config.bot);
    const fs::path copy = dir / "share" / "varn" / "assets";
    fs::create_directories(copy, ec);
    fs::copy(assets, copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) return Error{1, "cannot copy the game's data files " + assets.string() + ": " + ec.message()};
    // The environment wins over where the program lies; the bots inherit it.
    ::setenv("VARN_ASSETS_DIR", copy.c_str(), 1);
    return pinned;
}

// VmRSS is the resident memory in kB, which is why PrintReport divides by 1024 to show MB.
long RssKb(pid_t pid) {
    return proc::ProcField(pid, "VmRSS:");
}

// Blank lines are dropped so that front() and back() are the first and last lines with text: Poll
// takes the room code from the front, Judge the JSON result from the back. Empty text gives an
// empty vector, which callers test before using either end.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

bool Contains(const std::string& text, const char* needle) {
    return text.find(needle) != std::string::npos;
}

// What a sanitizer build prints when it finds something.
bool SanitizerReport(const std::string& err) {
    // The last pattern is what UndefinedBehaviorSanitizer prints; it names no tool in that line
    // and by default lets the program run on, so the text has to be searched even when the process
    // ended normally.
    return Contains(err, "ERROR: AddressSanitizer") || Contains(err, "ERROR: LeakSanitizer") ||
           Contains(err, "runtime error:");
}

// `started` stays true after the process ends. It separates a bot that was never launched, whose
// `process` is still the default one, from a bot that has finished.
struct RunningBot {
    BotPlan plan;
    fs::path out, err;
    ChildProcess process;
    bool started = false;
};

// One match on its way: its bots, started in order (a private room's creator first, the others
// once it has printed the room code).
class RunningMatch {
  public:
    // Prepares the files but launches nothing; the first Poll does that. The folder is named after
    // the seed alone and emptied here, so matches running side by side need different seeds.
    // `config` and `net` are kept by reference and pointer and must outlive the match; a null
    // `net` means the bots run without a network of their own.
    RunningMatch(MatchPlan plan, const SoakConfig& config, const LossyNetwork* net, std::string server)
        : _plan(std::move(plan)), _config(config), _net(net), _server(std::move(server)) {
        _dir = config.workDir / ("match-" + std::to_string(_plan.seed));
        fs::remove_all(_dir);
        fs::create_directories(_dir);
        std::ofstream(_dir / "plan.txt") << "seed " << _plan.seed << ": " << _plan.Describe() << "\n";
        for (std::size_t i = 0; i < _plan.bots.size(); ++i) {
            RunningBot b;
            b.plan = _plan.bots[i];
            b.out = _dir / ("bot" + std::to_string(i + 1) + ".out");
            b.err = _dir / ("bot" + std::to_string(i + 1) + ".err");
            _bots.push_back(std::move(b));
        }
        _started = SteadyClock::now();
        // Far beyond a match's bound of game time at this speed: only a bot that hangs outside
        // the game's own clock runs into it.
        const double realBound = config.matchGameSeconds / config.speed * 2 + 60;
        // With a limit of 1200 game seconds at speed 10 this is 1200 / 10 * 2 + 60 = 300 s of real
        // time. The fixed minute covers start-up, which does not get shorter as the speed grows.
        _deadline = _started + std::chrono::milliseconds(static_cast<long long>(realBound * 1000));
    }

    const MatchPlan& plan() const { return _plan; }

    // Advances the start-up and reports whether every bot has ended.
    bool Poll() {
        // A private room needs two steps: the first poll launches bot 1 alone, and this branch is
        // taken again on later polls until its output holds the code, whereupon the others join.
        // Start ignores a bot that is already started, so repeated calls do no harm. PlanMatch
        // makes bot 0 the creator, hence the fixed index.
        if (!_codeKnown && _plan.kind == RoomKind::Private) {
            if (!_bots[0].started) Start(_bots[0], {"--create", "--seats", std::to_string(_plan.seats)});
            auto lines = Lines(ReadTextFile(_bots[0].out));
            // Only a first line of exactly four characters is taken as the code. The file is read
            // while the bot may still be writing, so a partial "AB" is left for the next poll.
            if (!lines.empty() && lines.front().size() == 4) {
                _code = lines.front();
                _codeKnown = true;
                for (std::size_t i = 1; i < _bots.size(); ++i) Start(_bots[i], {"--join", _code});
            }
        } else if (!_codeKnown) {
            // Nobody has to wait for a code in a random room, so the bots start together and
            // _codeKnown merely records that this has been done.
            for (auto& b : _bots) Start(b, {"--seats", std::to_string(_plan.seats)});
            _codeKnown = true;
        }
        // Tested during start-up too, so a creator that hangs without printing a code cannot hold
        // up the campaign for ever.
        if (SteadyClock::now() >= _deadline) {
            _hung = true;
            for (auto& b : _bots) b.process.Stop(SIGKILL);
            return true;
        }
        // Starting from _codeKnown keeps a private match open while its other bots are still to be
        // launched, because the loop looks only at bots that have started.
        bool all = _codeKnown;
        for (auto& b : _bots)
            if (b.started && !b.process.Exited()) all = false;
        // With the creator gone and no code read there is nothing to join, so the match ends here
        // and Judge reports the creator's error output.
        if (!_codeKnown && _bots[0].started && _bots[0].process.Exited()) return true;  // the creator failed
        return all;
    }

    // The first reason found decides the verdict, so the order of the checks matters: was there a
    // room, did each bot end properly, and do the results of those who stayed agree. Call it after
    // Poll has returned true; before that, exit codes and last lines are not final.
    MatchOutcome Judge() {
        MatchOutcome o;
        o.plan = _plan;
        o.wallSeconds = std::chrono::duration<double>(SteadyClock::now() - _started).count();
        // Returns a copy of `o`, so whatever must appear in the outcome has to be filled in before
        // a verdict is given.
        const auto verdict = [&](Verdict v, std::string why) {
            o.verdict = v;
            o.why = std::move(why);
            return o;
        };
        // Counted ahead of the first possible return, so that a failed match still adds its
        // rejoins to the report.
        CountRejoins(o);
        if (!_codeKnown || !_bots[0].started)
            return verdict(Verdict::EndedWrongly,
                           "the room was never created: " + ReadTextFile(_bots[0].err));
        // The index is kept because bots that left are missing from `stayed`, so a position there
        // does not give the bot's number.
        struct Stayed {
            std::size_t index;
            nlohmann::json result;
        };
        std::vector<Stayed> stayed;
        for (std::size_t i = 0; i < _bots.size(); ++i) {
            RunningBot& b = _bots[i];
            const std::string err = ReadTextFile(b.err);
            const std::string who = "bot " + std::to_string(i + 1);
            if (!b.started) return verdict(Verdict::EndedWrongly, who + " never started");
            // Checked ahead of the exit code and of the excuses below: a bot that left on purpose
            // or came back too late still fails the match if a sanitizer complained.
            if (SanitizerReport(err)) return verdict(Verdict::Crashed, who + " has a sanitizer report");
            const int code = b.process.exitCode();
            if (code >= 128 || code == 3)
                return verdict(Verdict::Crashed, who + " ended with exit code " + std::to_string(code));
            if (_hung)
                return verdict(Verdict::Stuck, "the bots did not end in real time (hung outside game time)");
            // This is the bot's own limit in game time, passed to it as --time-limit; _deadline
            // measures real time and is separate.
            if (Contains(err, "varn-bot: no result after"))
                return verdict(Verdict::Stuck,
                               who + " saw no result within " +
                                   std::to_string(static_cast<int>(_config.matchGameSeconds)) +
                                   " s of game time");
            // A planned leave has no result to compare, so the bot is neither a failure nor one of
            // those who stayed.
            if (Contains(err, "varn-bot: leaving in round")) continue;
            // Away when the match ended: the room's master answers that the result is showing and
            // there is nothing left to rejoin; the others' results judge the match.
            if (CameBackTooLate(err)) continue;
            const auto lines = Lines(ReadTextFile(b.out));
            // Parsing without exceptions turns broken text into a discarded value. Like the null
            // used for empty output it is not an object, so both end in the verdict below.
            const auto parsed =
                lines.empty() ? nlohmann::json() : nlohmann::json::parse(lines.back(), nullptr, false);
            if (!parsed.is_object() || !parsed.value("result", false))
                return verdict(Verdict::EndedWrongly, who + " stayed but ended without the result: " + err);
            stayed.push_back({i, parsed});
        }
        // Without a single result there is nothing to compare. Run and Clean do not treat this
        // verdict as a failure.
        if (stayed.empty()) return verdict(Verdict::NobodyStayed, "every bot left");
        // Bots that asked for a random room at the same moment may have met in two rooms; each
        // room is judged on its own.
        std::map<std::string, std::vector<const Stayed*>> byRoom;
        // The map holds pointers into `stayed`, so nothing may be added to that vector from here
        // on.
        for (const auto& s : stayed) byRoom[s.result.value("room", "")].push_back(&s);
        for (const auto& [room, members] : byRoom) {
            const auto& first = members.front()->result;
            const std::string firstWho = "bot " + std::to_string(members.front()->index + 1);
            for (const Stayed* s : members) {
                // Comparing with the first member is enough, since all equal to it are equal to
                // each other. Scores are compared seat by seat: 5,3,2,1 against 5,2,3,1 diverges
                // although the sums match. A question or answer count missing on both sides reads
                // as -1 twice and passes; missing on one side it differs from any real count.
                if (s->result["scores"] != first["scores"] || s->result["rounds"] != first["rounds"] ||
                    s->result.value("questions", -1) != first.value("questions", -1) ||
                    s->result.value("answers", -1) != first.value("answers", -1))
                    return verdict(Verdict::Diverged, "bot " + std::to_string(s->index + 1) + " saw " +
                                                          s->result.dump() + ", " + firstWho + " saw " +
                                                          first.dump());
            }
            // The members agree by now, so the first one's figures stand for the whole room in the
            // checks that follow.
            const auto scores = first["scores"].get<std::vector<int>>();
            const int rounds = first["rounds"].get<int>();
            const int sum = std::accumulate(scores.begin(), scores.end(), 0);
            const int best = scores.empty() ? 0 : *std::max_element(scores.begin(), scores.end());
            // Seats are compared, not bots: a random room with one bot must still show four
            // scores, those of the computer players included.
            if (static_cast<int>(scores.size()) != _plan.seats)
                return verdict(Verdict::Diverged, firstWho + " has scores for " +
                                                      std::to_string(scores.size()) + " seats in a room of " +
                                                      std::to_string(_plan.seats));
            // A round is worth one point to one seat, so 5,3,2,1 is right only after 11 rounds.
            if (sum != rounds)
                return verdict(Verdict::Diverged, firstWho + ": the scores add up to " + std::to_string(sum) +
                                                      " in " + std::to_string(rounds) + " rounds");
            // A match may end because a seat has 5 points or because 20 rounds are over. Five
            // seats with 4 points each after 20 rounds pass; a best score of 4 after 12 rounds
            // means the match was cut short.
            if (best != 5 && rounds != 20)
                return verdict(Verdict::Diverged, firstWho + ": the match ended at " + std::to_string(best) +
                                                      " points after " + std::to_string(rounds) + " rounds");
        }
        return verdict(Verdict::Finished, "");
    }

    const fs::path& dir() const { return _dir; }

    // The run is stopped: every bot goes at once, then each is waited for.
    void Stop() {
        // The pid has to be positive: kill() takes 0 as the caller's own process group and -1 as
        // every process it may signal.
        for (auto& b : _bots)
            if (b.started && b.process.pid() > 0) ::kill(b.process.pid(), SIGTERM);
        for (auto& b : _bots) b.process.Stop(SIGTERM);
    }

  private:
    // The refusal excuses a bot only together with a sign that it had been away. A bot refused
    // without one goes on to the result check in Judge like any other.
    static bool CameBackTooLate(const std::string& err) {
        return (Contains(err, "varn-bot: connection dropped") ||
                Contains(err, "varn-bot: to the background")) &&
               Contains(err, "You cannot reconnect to the game anymore.");
    }

    // A drop counts as a rejoin attempt unless the bot left on purpose or the match ended
    // while it was away (then there is nothing to rejoin).
    void CountRejoins(MatchOutcome& o) const {
        // At most one attempt is counted per bot, and stays in the background are not counted. If
        // three bots dropped, one of them came back too late and one reports "rejoined", that
        // makes 2 tried and 1 made.
        for (const RunningBot& b : _bots) {
            if (!b.started) continue;
            const std::string err = ReadTextFile(b.err);
            if (!Contains(err, "varn-bot: connection dropped") ||
                Contains(err, "varn-bot: leaving in round") || CameBackTooLate(err))
                continue;
            const auto lines = Lines(ReadTextFile(b.out));
            const auto parsed =
                lines.empty() ? nlohmann::json() : nlohmann::json::parse(lines.back(), nullptr, false);
            ++o.rejoinsTried;
            if (parsed.is_object() && parsed.value("rejoined", false)) ++o.rejoinsMade;
        }
    }

    // Builds the command line from the settings of the run, the room arguments of this call and
    // the planned fault, then launches the bot. The flag is set first, which makes a second call
    // do nothing.
    void Start(RunningBot& b, const std::vector<std::string>& roomArgs) {
        if (b.started) return;
        b.started = true;
        std::vector<std::string> args = {_config.bot.string(),
                                         "--mode",
                                         _plan.kind == RoomKind::Private ? "private" : "random",
                                         "--server",
                                         _server,
                                         "--speed",
                                         std::to_string(_config.speed),
                                         "--time-limit",
                                         std::to_string(static_cast<int>(_config.matchGameSeconds))};
        args.insert(args.end(), roomArgs.begin(), roomArgs.end());
        if (_config.debugLog) args.push_back("--debug-log");
        const auto faults = BotFaultArgs(b.plan);
        args.insert(args.end(), faults.begin(), faults.end());
        // The wrapper goes around the finished command, so it has to follow the last argument. The
        // log below then shows the command as it is really run.
        if (_net) args = _net->InClients(args);
        // Opened for appending because the bots of a match share the file and start one after
        // another.
        std::ofstream(_dir / "commands.txt", std::ios::app) << [&] {
            std::string line;
            for (const auto& a : args) line += a + " ";
            return line + "\n";
        }();
        b.process = ChildProcess(args, b.out, b.err, false, true);
    }

    MatchPlan _plan;
    const SoakConfig& _config;
    const LossyNetwork* _net;
    std::string _server;
    fs::path _dir;
    std::vector<RunningBot> _bots;
    // In a private room this means that _code has been read; in a random room only that the bots
    // were launched, and _code stays empty.
    bool _codeKnown = false;
    std::string _code;
    bool _hung = false;
    SteadyClock::time_point _started, _deadline;
};

}  // namespace

// The switch has no default, so compilers can warn when a new verdict lacks a name here.
const char* VerdictName(Verdict v) {
    switch (v) {
        case Verdict::Finished:
            return "finished";
        case Verdict::Stuck:
            return "stuck";
        case Verdict::Diverged:
            return "diverged";
        case Verdict::Crashed:
            return "crashed";
        case Verdict::EndedWrongly:
            return "ended wrongly";
        case Verdict::NobodyStayed:
            return "nobody stayed";
    }
    return "?";
}

int SoakReport::Count(Verdict v) const {
    return static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(),
                                          [v](const MatchOutcome& o) { return o.verdict == v; }));
}

// Adds up attempts rather than averaging matches, so in the printed rate every drop weighs the
// same.
int SoakReport::RejoinsTried() const {
    return std::accumulate(outcomes.begin(), outcomes.end(), 0,
                           [](int n, const MatchOutcome& o) { return n + o.rejoinsTried; });
}

int SoakReport::RejoinsMade() const {
    return std::accumulate(outcomes.begin(), outcomes.end(), 0,
                           [](int n, const MatchOutcome& o) { return n + o.rejoinsMade; });
}

// Matches where nobody stayed do not spoil a run, and neither do matches that were stopped or not
// started: this speaks only about what was judged and about the daemon.
bool SoakReport::Clean() const {
    return !daemonCrashed && Count(Verdict::Stuck) == 0 && Count(Verdict::Diverged) == 0 &&
           Count(Verdict::Crashed) == 0 && Count(Verdict::EndedWrongly) == 0;
}

// Run looks at the flag while it waits for the daemon and at the top of each pass of its main
// loop. Nothing clears it, so a Run begun later in the same process stops as well.
void SoakRunner::RequestStop() {
    g_stopRequested.store(true);
}

// An Error is returned only for trouble before the first match, such as a failed copy or a daemon
// that does not come up. Once the port is known, failures go into the report instead.
Result<SoakReport> SoakRunner::Run(const std::vector<std::uint64_t>& seeds, std::ostream& progress) {
    SoakReport report;
    report.loadBefore = LoadAverage();
    fs::create_directories(_config.workDir);
    const fs::path pinnedDir = _config.workDir / "programs";
    auto pinned = PinPrograms(_config, pinnedDir);
    if (!pinned) return pinned.error();
    // Use this copy from here on: `_config` still names the original programs. The matches hold a
    // reference to it, so it must be declared before them.
    SoakConfig config = _config;
    config.bot = pinned.value().bot;
    config.varnd = pinned.value().varnd;
    // The copies go with the run, however it ends.
    struct RemoveAtEnd {
        fs::path dir;
        ~RemoveAtEnd() {
            // The overload with an error code is used because an exception leaving a destructor
            // would end the program.
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } removePinned{pinnedDir};
    // Locals are destroyed in reverse order, so the matches and the daemon go before the network
    // whose namespaces they run in, and the pinned programs are deleted after that. Keep the
    // declarations in this order.
    std::unique_ptr<LossyNetwork> net;
    // Jitter alone does not bring up a network; without loss or delay the bots talk to the daemon
    // over loopback.
    if (config.link.lossPercent > 0 || config.link.delayMs > 0) {
        auto made = LossyNetwork::Create(config.link, config.workDir / "network");
        if (!made) return made.error();
        net = std::move(made).value();
    }
    const std::string bind = net ? net->serverAddress() : "127.0.0.1";
    const fs::path daemonDir = config.workDir / "varnd";
    // A ports.json from an earlier run would make the wait below believe that the new daemon is
    // ready, and would give the wrong port.
    fs::remove_all(daemonDir);
    fs::create_directories(daemonDir);
    // Every bot of the run comes from one address, which no crowd of real players does: the
    // daemon's limit of handshakes in progress per address (a guard against floods) would
    // refuse the bots' own connections when several matches start at once.
    const std::string halfOpenPerAddress = std::to_string(std::max(8, config.parallel * 6 * 2));
    // Port 0 lets the system pick a free port, which is read back from ports.json. The handshake
    // limit grows with the matches at a time: 4 of them give 4 * 6 * 2 = 48.
    std::vector<std::string> daemonArgs = {config.varnd.string(),
                                           "--data-dir",
                                           daemonDir.string(),
                                           "--bind",
                                           bind,
                                           "--rooms-port",
                                           "0",
                                           "--rooms-max-half-open-per-address",
                                           halfOpenPerAddress,
                                           "--no-backend"};
    if (net) daemonArgs = net->InServer(daemonArgs);
    ChildProcess daemon(daemonArgs, daemonDir / "varnd.out", {}, false, true);
    const auto readyBy = SteadyClock::now() + std::chrono::seconds(20);
    // The ports file is the sign of readiness. The wait also ends on a stop request, when the
    // daemon exits, or after 20 seconds.
    while (!fs::exists(daemonDir / "ports.json")) {
        if (g_stopRequested.load()) return Error{1, "stopped before varnd was ready"};
        if (daemon.Exited() || SteadyClock::now() > readyBy)
            return Error{
                1, "varnd did not start: " + ReadTextFile(daemonDir / "varnd.out") + daemon.startError()};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Unreadable JSON and a missing entry both come out as port 0, so the one test below catches
    // either.
    const auto ports = nlohmann::json::parse(ReadTextFile(daemonDir / "ports.json"), nullptr, false);
    const int port = ports.is_object() ? ports.value("rooms", 0) : 0;
    if (port <= 0) return Error{1, "varnd wrote no rooms port in " + (daemonDir / "ports.json").string()};
    const std::string server = bind + ":" + std::to_string(port);
    const pid_t daemonPid = daemon.pid();
    report.daemonRssBeforeKb = RssKb(daemonPid);

    // Taken after the set-up, so copying programs and starting the daemon do not use up the time
    // budget.
    const auto started = SteadyClock::now();
    std::vector<std::unique_ptr<RunningMatch>> running;
    // Plans before this index in `waiting` have been started, those from it on have not.
    std::size_t next = 0;
    // A random room meets whoever asks for the same seat count, so two soak matches of one seat
    // count would share rooms: at most one of each at a time.
    std::set<int> randomSeatsBusy;
    std::vector<MatchPlan> waiting;
    // Plans are drawn up front because the choice of the next match needs their room kind and
    // seats. They depend on the limits as well as the seed, so a replay needs the same limits.
    for (auto seed : seeds) waiting.push_back(PlanMatch(seed, config.limits));
    while (next < waiting.size() || !running.empty()) {
        if (g_stopRequested.load()) {
            report.stopped = true;
            // Added rather than assigned: if the time budget ran out earlier, the cut plans are
            // already counted in notStarted and this adds 0.
            report.notStarted += waiting.size() - next;
            report.interrupted = running.size();
            for (auto& match : running) {
                match->Stop();
                if (!config.keepAll) fs::remove_all(match->dir());
            }
            running.clear();
            progress << "varn-soak: stopped: " << report.interrupted
                     << " matches under way stopped unjudged, " << report.notStarted << " not started"
                     << std::endl;
            break;
        }
        const bool outOfTime =
            config.maxWallSeconds > 0 &&
            std::chrono::duration<double>(SteadyClock::now() - started).count() >= config.maxWallSeconds;
        // Matches under way play on to their end. Cutting the plans makes this condition false on
        // later passes, which keeps the count from being overwritten with 0.
        if (outOfTime && next < waiting.size()) {
            report.notStarted = waiting.size() - next;
            waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(next), waiting.end());
        }
        while (static_cast<int>(running.size()) < config.parallel && next < waiting.size()) {
            // Takes the first plan that may run now. PlanMatch gives random rooms four seats, so
            // in effect one random match runs at a time, while private ones can overtake the
            // random ones that wait.
            auto it = std::find_if(waiting.begin() + static_cast<std::ptrdiff_t>(next), waiting.end(),
                                   [&](const MatchPlan& p) {
                                       return p.kind == RoomKind::Private || !randomSeatsBusy.count(p.seats);
                                   });
            // What is left are random rooms whose seat count is taken. The match holding it is
            // still in `running`, so the outer loop goes on and tries again after that one ends.
            if (it == waiting.end()) break;
            // Swapping moves the chosen plan to the border between started and waiting. With
            // random, random, private waiting, the private match starts second and the order of
            // the seeds is not kept.
            std::iter_swap(waiting.begin() + static_cast<std::ptrdiff_t>(next), it);
            const MatchPlan& plan = waiting[next++];
            if (plan.kind == RoomKind::Random) randomSeatsBusy.insert(plan.seats);
            running.push_back(std::make_unique<RunningMatch>(plan, config, net.get(), server));
        }
        for (auto it = running.begin(); it != running.end();) {
            if (!(*it)->Poll()) {
                ++it;
                continue;
            }
            MatchOutcome o = (*it)->Judge();
            // Freed only once the match is over, when its bots no longer ask for a room of that
            // size.
            if (o.plan.kind == RoomKind::Random) randomSeatsBusy.erase(o.plan.seats);
            progress << "[" << report.outcomes.size() + 1 << "/" << seeds.size() << "] seed " << o.plan.seed
                     << " " << VerdictName(o.verdict) << " in " << static_cast<int>(o.wallSeconds) << " s ("
                     << o.plan.Describe() << ")" << (o.why.empty() ? "" : ": " + o.why) << std::endl;
            const bool failed = o.verdict != Verdict::Finished && o.verdict != Verdict::NobodyStayed;
            // A failed match keeps its folder, because PrintReport names it as evidence.
            if (!failed && !config.keepAll) fs::remove_all((*it)->dir());
            report.outcomes.push_back(std::move(o));
            it = running.erase(it);
        }
        // Looked at after the polls, so matches that had ended by this pass are still judged.
        if (daemon.Exited()) {
            report.daemonCrashed = true;
            progress << "varnd ended during the run with exit code " << daemon.exitCode() << std::endl;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    report.wallSeconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    // The rooms of finished matches are gone once their members are; give the service a moment.
    if (!report.stopped) std::this_thread::sleep_for(std::chrono::seconds(2));
    // After a crash there is no process left to measure.
    if (!report.daemonCrashed) report.daemonRssAfterKb = RssKb(daemonPid);
    report.loadAfter = LoadAverage();
    const std::string daemonOut = ReadTextFile(daemonDir / "varnd.out");
    // The daemon can print a finding and keep running, so its output is searched even if it never
    // exited; such a finding counts as a crash.
    if (SanitizerReport(daemonOut)) report.daemonCrashed = true;
    return report;
}

void PrintReport(const SoakReport& report, const SoakConfig& config, std::ostream& out) {
    out << "varn-soak: " << report.outcomes.size() << " matches in " << static_cast<int>(report.wallSeconds)
        << " s at speed " << config.speed << ", " << config.parallel << " at a time; link loss "
        << config.link.lossPercent << " % each way, delay " << config.link.delayMs << " +- "
        << config.link.jitterMs << " ms; load average " << report.loadBefore << " before, "
        << report.loadAfter << " after\n";
    // When a run was both out of time and stopped, only this line is printed; its count of matches
    // not started covers both causes.
    if (report.stopped)
        out << "  stopped early: " << report.interrupted << " matches under way were not judged, "
            << report.notStarted << " not started; the figures below are of the matches judged\n";
    else if (report.notStarted > 0)
        out << "  time budget of " << config.maxWallSeconds << " s spent: " << report.notStarted
            << " matches not started\n";
    for (Verdict v : {Verdict::Finished, Verdict::NobodyStayed, Verdict::Stuck, Verdict::Diverged,
                      Verdict::Crashed, Verdict::EndedWrongly})
        out << "  " << VerdictName(v) << ": " << report.Count(v) << "\n";
    const int tried = report.RejoinsTried(), made = report.RejoinsMade();
    out << "  rejoins after a drop: " << made << " of " << tried;
    // The test avoids dividing by zero when no bot dropped. With 7 of 8 rejoined it prints 87.50
    // %.
    if (tried > 0) out << " (" << std::fixed << std::setprecision(2) << 100.0 * made / tried << " %)";
    out << std::defaultfloat << "\n";
    out << "  varnd memory: " << report.daemonRssBeforeKb / 1024 << " MB before, "
        << report.daemonRssAfterKb / 1024 << " MB after"
        << (report.daemonCrashed ? " (varnd crashed or reported a sanitizer finding)" : "") << "\n";
    for (const auto& o : report.outcomes) {
        if (o.verdict == Verdict::Finished || o.verdict == Verdict::NobodyStayed) continue;
        // The folder name has to match the one RunningMatch makes in its constructor.
        out << "  " << VerdictName(o.verdict) << ": seed " << o.plan.seed << " (varn-soak --replay "
            << o.plan.seed << "; evidence in "
            << (config.workDir / ("match-" + std::to_string(o.plan.seed))).string()
            << "): " << o.plan.Describe() << ": " << o.why << "\n";
    }
}

}  // namespace varn::soak
