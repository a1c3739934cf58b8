// The settings of a realtime client: whom it is (app id, game version, user), and how its link
// behaves. The game applies them once at start and may change the background keep-alive later.
#pragma once

#include <string>

namespace varn::realtime {

struct AppSettings {
    std::string appId = "varn";
    std::string gameVersion = "1";
    std::string userId;    // the player's backend id; rooms publish it only when asked to
    std::string nickname;  // the player's display name
};

struct ServiceSettings {
    // The ENet link always checks packet CRCs (the daemon requires it); the flag is kept so the
    // game's settings read as written, and turning it off has no effect.
    bool crcCheck = true;
    // ENet resends by measured round-trip time, so there is no separate quick-resend count: the
    // value is kept for the game's settings and the resend budget below decides the timeout.
    int quickResends = 3;
    int maxResendsBeforeDisconnect = 10;  // scales how long an unanswered link is kept
    int backgroundKeepAliveMs = 30000;    // keep-alive while Service() is not called
    int pingIntervalMs = 1000;            // round-trip measurement, which also keeps the link alive
};

}  // namespace varn::realtime
