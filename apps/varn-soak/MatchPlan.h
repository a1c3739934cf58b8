// MatchPlan: one faulted match of the soak run, drawn from a seed alone, so that
// `varn-soak --replay SEED` plays the same match again: the room kind and its seats, which seats
// are bots (the rest are the room's computer players), and the faults each bot injects (leave,
// a dropped connection, a stay in the background, at a round of its own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varn::soak {

enum class RoomKind { Private, Random };

struct BotFault {
    enum class Kind { Leave, Drop, Background };
    Kind kind = Kind::Leave;
    int round = 1;    // 1 = the first round
    int seconds = 0;  // game time, for Drop and Background
};

struct BotPlan {
    std::uint32_t seed = 1;
    bool creates = false;  // private rooms: this bot creates the room (and is its first master)
    std::optional<BotFault> fault;
};

struct MatchPlan {
    std::uint64_t seed = 0;
    RoomKind kind = RoomKind::Private;
    int seats = 4;  // a random room always has four
    // Bots in the room; in a random room the seats without one are filled by computer players.
    std::vector<BotPlan> bots;
    std::string Describe() const;
};

struct PlanLimits {
    int minSeats = 3;
    int maxSeats = 6;
    // Share of matches in random rooms, where computer players take the empty seats.
    double randomRoomShare = 0.35;
    // Share of bots that inject a fault.
    double faultShare = 0.5;
    int maxFaultRound = 8;
};

MatchPlan PlanMatch(std::uint64_t seed, const PlanLimits& limits = {});

// The command line of one bot of the plan (without the program path, the server and the join
// code, which the runner adds).
std::vector<std::string> BotFaultArgs(const BotPlan& bot);

}  // namespace varn::soak
