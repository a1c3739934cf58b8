// BotOptions: the command line of varn-bot, read strictly: an unknown option, a missing value
// or a value out of range is an error with a message that says which and what is allowed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "src/player/GameEnums.h"

namespace varn::bot {

// A fault to inject: at round `round` (1 = the first round), for `seconds` of game time.
struct TimedFault {
    int round = 0;
    double seconds = 0;
};

struct BotOptions {
    PlayModes mode = PlayModes::Offline;
    int seats = 4;
    bool create = false;
    std::string joinCode;
    std::string serverHost;  // empty: the skin's service host and rooms port
    int serverPort = 0;
    std::uint32_t seed = 1;
    double speed = 1.0;
    bool watch = false;
    bool debugLog = false;  // the game's debug lines on stderr, for tracing a failed match
    std::optional<TimedFault> background;
    std::optional<TimedFault> drop;
    std::optional<int> leaveRound;
    // Give up (non-zero exit) after this much game time without a result.
    double timeLimitSeconds = 3600;
    std::string name;      // the player's name; empty: "Bot <seed>"
    std::string language;  // the game's language (and so the cards'); empty: as stored, else English
    // Set: pictures of the match are written into this folder (see BotScreenshots).
    std::filesystem::path screenshotsDir;
};

Result<BotOptions> ParseBotOptions(const std::vector<std::string>& args);
std::string BotUsage();

}  // namespace varn::bot
