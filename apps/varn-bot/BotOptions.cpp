/*
 * Turns the argument list into a BotOptions in two stages: a loop reads the options and their
 * values in whatever order they come, then the checks after it judge the combination. Number and
 * Whole parse and range-check numerals, and Fault builds on both for ROUND:SECONDS. Nothing is
 * printed or thrown for a bad option: the first error ends the parse and goes back as a failed
 * Result with code 2 and a message for the user.
 */
#include "apps/varn-bot/BotOptions.h"

#include <charconv>
#include <cmath>

#include "src/match/RoomCode.h"

namespace varn::bot {

namespace {

// The whole text must be one number within low and high, both included. from_chars skips no
// leading spaces and stops at the first character it can't use, so "1.5x" leaves ptr short of end
// and is refused; empty text fails through ec.
Result<double> Number(const std::string& option, const std::string& text, double low, double high) {
    double value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also reads "inf" and "nan". NaN compares false with both limits, so without
    // isfinite it would pass the range check.
    if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < low || value > high)
        return Result<double>::Fail(2, option + " wants a number from " + std::to_string(low) + " to " +
                                           std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

// The integer twin of Number: "1.5" stops at the point and is refused, not rounded, and a numeral
// too large for int fails through ec.
Result<int> Whole(const std::string& option, const std::string& text, int low, int high) {
    int value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < low || value > high)
        return Result<int>::Fail(2, option + " wants a whole number from " + std::to_string(low) + " to " +
                                        std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

// Splits at the first colon, so "3:12.5" gives round 3 and 12.5 seconds. A second colon stays in
// the seconds part and makes Number refuse it. Rounds run from 1 to 20, seconds from 0 to 600.
Result<TimedFault> Fault(const std::string& option, const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return Result<TimedFault>::Fail(2, option + " wants ROUND:SECONDS, not \"" + text + "\"");
    auto round = Whole(option + " round", text.substr(0, colon), 1, 20);
    if (!round) return Result<TimedFault>::Fail(2, round.error().message);
    auto seconds = Number(option + " seconds", text.substr(colon + 1), 0, 600);
    if (!seconds) return Result<TimedFault>::Fail(2, seconds.error().message);
    return TimedFault{round.value(), seconds.value()};
}

}  // namespace

// This text is written by hand, apart from the parser: a new option has to be added both here and
// in ParseBotOptions.
std::string BotUsage() {
    return "usage: varn-bot [--mode offline|random|private] [--seats N] [--create | --join CODE]\n"
           "                [--server HOST:PORT] [--seed N] [--speed X] [--watch] [--name NAME]\n"
           "                [--background R:S] [--drop R:S] [--leave R] [--time-limit SECONDS]\n"
           "                [--screenshots DIR] [--language CODE] [--debug-log]\n"
           "  --language CODE    play in this language of the game (en, fr, de, es, it, pt), with its cards\n"
           "  --debug-log        also print the game's debug lines on stderr\n"
           "  --screenshots DIR  draw the match offscreen (540 x 960) and write DIR/round.png (a round\n"
           "                     with the hand shown), DIR/judging.png (when this bot is the Czar\n"
           "                     choosing) and DIR/result.png (the result screen)\n";
}

Result<BotOptions> ParseBotOptions(const std::vector<std::string>& args) {
    BotOptions o;
    auto fail = [](std::string message) { return Result<BotOptions>::Fail(2, std::move(message)); };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the value, so the loop's own ++i then steps past it. The reference a was
        // bound before that and still names the option in messages.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        auto needs = [&](const std::string& what) { return fail(a + " needs " + what); };
        if (a == "--watch") {
            o.watch = true;
        } else if (a == "--debug-log") {
            o.debugLog = true;
        } else if (a == "--create") {
            o.create = true;
        } else if (a == "--mode") {
            auto v = value();
            if (!v) return needs("offline, random or private");
            if (*v == "offline")
                o.mode = PlayModes::Offline;
            else if (*v == "random")
                o.mode = PlayModes::OnlineRandom;
            else if (*v == "private")
                o.mode = PlayModes::OnlinePrivate;
            else
                return fail("--mode is offline, random or private, not \"" + *v + "\"");
        } else if (a == "--seats") {
            auto v = value();
            if (!v) return needs("a seat count");
            auto n = Whole(a, *v, 3, 6);
            if (!n) return fail(n.error().message);
            o.seats = n.value();
        } else if (a == "--join") {
            auto v = value();
            if (!v) return needs("a room code");
            auto code = RoomCode::ParseRoomCode(*v);
            if (!code.ok()) return fail("--join: " + code.error().message);
            o.joinCode = code.value();
        } else if (a == "--server") {
            auto v = value();
            if (!v) return needs("HOST:PORT");
            // The last colon divides host from port, so a host may hold colons itself: "::1:7000"
            // gives host "::1" and port 7000. A colon at position 0 would mean an empty host.
            const auto colon = v->rfind(':');
            if (colon == std::string::npos || colon == 0)
                return fail("--server wants HOST:PORT, not \"" + *v + "\"");
            auto port = Whole(a + " port", v->substr(colon + 1), 1, 65535);
            if (!port) return fail(port.error().message);
            o.serverHost = v->substr(0, colon);
            o.serverPort = port.value();
        } else if (a == "--seed") {
            auto v = value();
            if (!v) return needs("a number");
            // Read as a double because the upper limit doesn't fit an int; a double holds each
            // whole number of this range exactly, so the cast below loses nothing. The floor test
            // refuses 1.5, while "1e3" is taken as 1000.
            auto n = Number(a, *v, 0, 4294967295.0);
            if (!n || n.value() != std::floor(n.value()))
                return fail("--seed wants a whole number from 0 to 4294967295");
            o.seed = static_cast<std::uint32_t>(n.value());
        } else if (a == "--speed") {
            auto v = value();
            if (!v) return needs("a factor");
            // The lower limit keeps the factor above zero; at zero Run would never owe a frame and
            // game time would stand still.
            auto n = Number(a, *v, 0.1, 1000);
            if (!n) return fail(n.error().message);
            o.speed = n.value();
        } else if (a == "--time-limit") {
            auto v = value();
            if (!v) return needs("seconds");
            auto n = Number(a, *v, 1, 86400);
            if (!n) return fail(n.error().message);
            o.timeLimitSeconds = n.value();
        } else if (a == "--name") {
            auto v = value();
            // An empty name is refused here because an empty field means "not given" further down
            // and would be replaced by the default name.
            if (!v || v->empty()) return needs("a name");
            o.name = *v;
        } else if (a == "--language") {
            auto v = value();
            if (!v || v->empty()) return needs("a language code");
            o.language = *v;
        } else if (a == "--screenshots") {
            auto v = value();
            if (!v || v->empty()) return needs("a folder");
            o.screenshotsDir = *v;
        } else if (a == "--background" || a == "--drop") {
            auto v = value();
            if (!v) return needs("ROUND:SECONDS");
            auto f = Fault(a, *v);
            if (!f) return fail(f.error().message);
            (a == "--drop" ? o.drop : o.background) = f.value();
        } else if (a == "--leave") {
            auto v = value();
            if (!v) return needs("a round");
            auto n = Whole(a, *v, 1, 20);
            if (!n) return fail(n.error().message);
            o.leaveRound = n.value();
        } else {
            return fail("unknown option \"" + a + "\"");
        }
    }
    // These checks wait until the loop is over because the options may come in any order. An empty
    // joinCode stands for no --join.
    if (o.create && !o.joinCode.empty()) return fail("--create and --join exclude each other");
    if (o.mode == PlayModes::OnlinePrivate && !o.create && o.joinCode.empty())
        return fail("--mode private needs --create or --join CODE");
    if (o.mode != PlayModes::OnlinePrivate && (o.create || !o.joinCode.empty()))
        return fail("--create and --join are for --mode private");
    // Random matches have four seats here, whatever --seats said.
    if (o.mode == PlayModes::OnlineRandom) o.seats = 4;
    if (o.mode == PlayModes::Offline && o.drop)
        return fail("--drop needs a connection to drop: use --mode random or private");
    // Filled in last so that a --seed anywhere on the line counts: --seed 7 gives "Bot 7".
    if (o.name.empty()) o.name = "Bot " + std::to_string(o.seed);
    return o;
}

}  // namespace varn::bot
