// varn-soak: plays many faulted matches of varn-bot processes against a real varnd, through a
// lossy, delayed network when asked, and reports how many got stuck, diverged or crashed, with
// the seed of each failure (varn-soak --replay SEED plays that match again). See
// docs/soak.md for the campaign and its figures.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "apps/varn-soak/SoakRunner.h"

namespace {

namespace fs = std::filesystem;

// Set by the signal handler and read once Run has returned, to form the exit status. A handler may
// assign a volatile sig_atomic_t; 0 means no signal came.
volatile std::sig_atomic_t g_signal = 0;
using varn::soak::SoakConfig;

const char* kUsage =
    "usage: varn-soak [--matches N] [--seed S | --replay SEED] [--parallel P] [--speed X]\n"
    "                 [--loss PERCENT] [--delay MS] [--jitter MS] [--time-limit GAME_SECONDS]\n"
    "                 [--random-share F] [--fault-share F] [--work DIR] [--keep]\n"
    "                 [--varnd PATH] [--bot PATH] [--debug-log] [--max-seconds WALL_SECONDS]\n"
    "  Plays N matches (seeds S .. S+N-1; default 20 from 1): private rooms of 3-6 bots and random\n"
    "  rooms of four with 1-4 bots and computer players, with random faults\n"
    "  (leave, drop 1-30 s, background 1-150 s) on random bots, the room's first master among them.\n"
    "  --loss and --delay build a network of namespaces between the bots and varnd (needs root).\n"
    "  --max-seconds: no new match starts after that much wall-clock time (a bounded run).\n"
    "  Exits 0 when no match got stuck, diverged, crashed or ended wrongly.\n";

// Reads the whole text as one number: anything left over after it makes the call fail, so "12x" is
// refused. out may already hold the part that was read when this returns false, so a caller must
// not use it then. Ranges are the caller's to check.
template <typename T>
bool ParseNumber(const std::string& text, T& out) {
    const char* end = text.data() + text.size();
    if constexpr (std::is_floating_point_v<T>) {
        try {
            std::size_t used = 0;
            out = static_cast<T>(std::stod(text, &used));
            return used == text.size();
        } catch (...) {
            return false;
        }
    } else {
        // from_chars takes no leading space or plus sign, and no minus for an unsigned type, so a
        // seed of "-1" is refused instead of wrapping round to a huge number.
        auto r = std::from_chars(text.data(), end, out);
        return r.ec == std::errc() && r.ptr == end;
    }
}

// Resolves a path against the running executable's folder, not the current directory: for a
// program at /b/varn-soak/varn-soak, "../varnd/varnd" gives /b/varnd/varnd. Only the text is
// normalised, so the result need not exist; main checks that after reading the options.
fs::path Beside(const char* self, const char* relative) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) exe = fs::absolute(self);
    return (exe.parent_path() / relative).lexically_normal();
}

}  // namespace

int main(int argc, char** argv) {
    SoakConfig config;
    config.varnd = Beside(argv[0], "../varnd/varnd");
    config.bot = Beside(argv[0], "../varn-bot/varn-bot");
    config.workDir = fs::temp_directory_path() / ("varn-soak-" + std::to_string(::getpid()));
    std::uint64_t first = 1;
    std::uint64_t matches = 20;
    bool replay = false;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the value it returns, so the loop does not take that value for the next
        // option. At the end of the list it returns null and leaves i alone.
        const auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        bool ok = true;
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--keep") {
            config.keepAll = true;
        } else if (a == "--debug-log") {
            config.debugLog = true;
        } else if (const std::string* v = (a.rfind("--", 0) == 0) ? value() : nullptr) {
            // v is the argument after a, already consumed. Each numeric test parses first and
            // checks the range only if that worked; a NaN fails the comparisons as well. In the
            // --replay line the assignment binds tighter than the commas, so ok keeps the parse
            // result while the match count becomes 1.
            if (a == "--matches")
                ok = ParseNumber(*v, matches) && matches > 0;
            else if (a == "--seed")
                ok = ParseNumber(*v, first);
            else if (a == "--replay")
                ok = ParseNumber(*v, first), matches = 1, replay = true;
            else if (a == "--parallel")
                ok = ParseNumber(*v, config.parallel) && config.parallel > 0;
            else if (a == "--speed")
                ok = ParseNumber(*v, config.speed) && config.speed > 0;
            else if (a == "--loss")
                ok = ParseNumber(*v, config.link.lossPercent) && config.link.lossPercent >= 0 &&
                     config.link.lossPercent < 100;
            else if (a == "--delay")
                ok = ParseNumber(*v, config.link.delayMs) && config.link.delayMs >= 0;
            else if (a == "--jitter")
                ok = ParseNumber(*v, config.link.jitterMs) && config.link.jitterMs >= 0;
            else if (a == "--max-seconds")
                ok = ParseNumber(*v, config.maxWallSeconds) && config.maxWallSeconds > 0;
            else if (a == "--time-limit")
                ok = ParseNumber(*v, config.matchGameSeconds) && config.matchGameSeconds > 0;
            else if (a == "--random-share")
                ok = ParseNumber(*v, config.limits.randomRoomShare) && config.limits.randomRoomShare >= 0 &&
                     config.limits.randomRoomShare <= 1;
            else if (a == "--fault-share")
                ok = ParseNumber(*v, config.limits.faultShare) && config.limits.faultShare >= 0 &&
                     config.limits.faultShare <= 1;
            else if (a == "--work")
                config.workDir = *v;
            else if (a == "--varnd")
                config.varnd = *v;
            else if (a == "--bot")
                config.bot = *v;
            else
                ok = false;
            if (!ok) {
                std::cerr << "varn-soak: bad value or unknown option: " << a << " " << *v << "\n" << kUsage;
                return 2;
            }
        } else {
            std::cerr << "varn-soak: unknown option or missing value: " << a << "\n" << kUsage;
            return 2;
        }
    }
    // Checked after the loop because the two options may come in either order.
    if (config.link.jitterMs > config.link.delayMs) {
        std::cerr << "varn-soak: --jitter cannot exceed --delay\n";
        return 2;
    }
    for (const fs::path& p : {config.varnd, config.bot}) {
        if (!fs::exists(p)) {
            std::cerr << "varn-soak: " << p << " is missing (build it, or name it with --varnd / --bot)\n";
            return 2;
        }
    }
    // A replayed match keeps its folder even when it passes this time.
    if (replay) config.keepAll = true;
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t s = 0; s < matches; ++s) seeds.push_back(first + s);
    varn::soak::SoakRunner runner(config);
    // Ctrl-C or a kill stops the campaign in order: its bots, the daemon and the network go,
    // and the matches judged so far are reported. The children lead process groups of their
    // own, so the terminal's signal reaches this process alone.
    struct sigaction stop {};
    // A lambda without captures converts to the plain function pointer that sigaction takes, hence
    // the global. g_signal is set before the stop is requested, so the number is in place when Run
    // returns because of it.
    stop.sa_handler = [](int signal) {
        g_signal = signal;
        varn::soak::SoakRunner::RequestStop();
    };
    sigemptyset(&stop.sa_mask);
    // Installed just before Run, so a signal during option parsing still has its default effect.
    // The handler stays in place, and after several signals g_signal holds the latest.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &stop, nullptr);
    auto report = runner.Run(seeds, std::cerr);
    if (!report) {
        std::cerr << "varn-soak: " << report.error().message << "\n";
        return 1;
    }
    varn::soak::PrintReport(report.value(), config, std::cout);
    // Tested before Clean, so a run cut short reports its signal the way shells do: 130 for SIGINT
    // (2), 143 for SIGTERM (15). Otherwise 1 stands for a report that is not clean or a run that
    // returned an error, and 2 for a bad command line.
    if (report.value().stopped) return 128 + (g_signal ? g_signal : SIGINT);
    return report.value().Clean() ? 0 : 1;
}
