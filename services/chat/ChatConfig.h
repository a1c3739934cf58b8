// ChatConfig: the operator's settings of one chat service core. The defaults suit one daemon on
// one machine; the daemon maps each limit to a flag.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/wire/WireLimits.h"

namespace varn::chat {

struct ChatConfig {
    int maxCcu = 5000;                     // signed-in clients; 0: no limit
    std::int64_t serverTimeoutMs = 10000;  // silence after which a client counts as gone
    wire::WireLimits limits{16 * 1024, 1024, 64, 16 * 1024, 0, 0, 3};
    std::size_t maxTextBytes = 2048;         // one channel or private message
    double rateMessagesPerSecond = 20;       // sustained per connection
    double rateBurst = 40;                   // bucket size
    std::size_t maxChannelsPerUser = 32;     // subscribed at once
    std::size_t maxStatusListLength = 500;   // user ids a client follows the status of
    std::size_t maxChannelNameLength = 128;  // also app ids, versions, user ids, nicknames
    std::size_t maxHeldPerUser = 100;        // private messages waiting for an offline user
    std::size_t maxHeldTotal = 200000;       // all users together, so unknown ids cannot fill the disk
    std::int64_t maxHeldAgeMs = 7LL * 24 * 3600 * 1000;
    std::size_t maxStatusMessageBytes = 256;
};

}  // namespace varn::chat
