#include "apps/varn-soak/MatchPlan.h"

#include <random>
#include <sstream>

namespace varn::soak {

namespace {

const char* FaultName(BotFault::Kind k) {
    switch (k) {
        case BotFault::Kind::Leave:
            return "leave";
        case BotFault::Kind::Drop:
            return "drop";
        case BotFault::Kind::Background:
            return "background";
    }
    return "?";
}

}  // namespace

MatchPlan PlanMatch(std::uint64_t seed, const PlanLimits& limits) {
    // One generator per plan, fed only by the seed: a replay draws the same plan.
    std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 1);
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };

    MatchPlan plan;
    plan.seed = seed;
    plan.kind = chance(limits.randomRoomShare) ? RoomKind::Random : RoomKind::Private;
    // Random rooms are always rooms of four; private rooms have three to six seats.
    plan.seats = plan.kind == RoomKind::Random ? 4 : uniform(limits.minSeats, limits.maxSeats);
    // A private room waits for people, so every seat is a bot; a random room starts with one to
    // all of its seats taken by bots and fills the rest with computer players.
    const int bots = plan.kind == RoomKind::Private ? plan.seats : uniform(1, plan.seats);
    for (int i = 0; i < bots; ++i) {
        BotPlan bot;
        bot.seed = static_cast<std::uint32_t>(rng());
        bot.creates = plan.kind == RoomKind::Private && i == 0;
        if (chance(limits.faultShare)) {
            BotFault f;
            const int kind = uniform(0, 2);
            f.kind = kind == 0   ? BotFault::Kind::Leave
                     : kind == 1 ? BotFault::Kind::Drop
                                 : BotFault::Kind::Background;
            f.round = uniform(1, limits.maxFaultRound);
            if (f.kind == BotFault::Kind::Drop) f.seconds = uniform(1, 30);
            if (f.kind == BotFault::Kind::Background) f.seconds = uniform(1, 150);
            bot.fault = f;
        }
        plan.bots.push_back(bot);
    }
    return plan;
}

std::vector<std::string> BotFaultArgs(const BotPlan& bot) {
    std::vector<std::string> args = {"--seed", std::to_string(bot.seed)};
    if (!bot.fault) return args;
    const BotFault& f = *bot.fault;
    switch (f.kind) {
        case BotFault::Kind::Leave:
            args.insert(args.end(), {"--leave", std::to_string(f.round)});
            break;
        case BotFault::Kind::Drop:
            args.insert(args.end(), {"--drop", std::to_string(f.round) + ":" + std::to_string(f.seconds)});
            break;
        case BotFault::Kind::Background:
            args.insert(args.end(),
                        {"--background", std::to_string(f.round) + ":" + std::to_string(f.seconds)});
            break;
    }
    return args;
}

std::string MatchPlan::Describe() const {
    std::ostringstream out;
    out << (kind == RoomKind::Private ? "private" : "random") << " room of " << seats << ", " << bots.size()
        << " bot" << (bots.size() == 1 ? "" : "s");
    for (std::size_t i = 0; i < bots.size(); ++i) {
        if (!bots[i].fault) continue;
        const BotFault& f = *bots[i].fault;
        out << "; bot " << i + 1 << (bots[i].creates ? " (creator)" : "") << " " << FaultName(f.kind)
            << " in round " << f.round;
        if (f.seconds) out << " for " << f.seconds << " s";
    }
    return out.str();
}

}  // namespace varn::soak
