// PushConfig: the push service's settings; the daemon sets them from its flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sdk/wire/WireLimits.h"

namespace varn::push {

struct PushConfig {
    // How long a notification waits for its device; invitations are stale after a match.
    std::int64_t timeToLiveMs = 30LL * 60 * 1000;
    // Notifications (one per recipient) an account may post per minute, in bursts of as many.
    int notificationsPerSenderPerMinute = 60;
    std::size_t maxRecipientsPerPost = 20;
    std::size_t maxDataBytes = 2048;      // keys and values of `data` together
    std::size_t maxContentsBytes = 2048;  // keys and values of `contents` together
    std::size_t maxConnections = 5000;
    // Notifications handed to a device at once when it connects; the rest follow its acks.
    std::size_t deliveryWindow = 256;
    // A link that has not registered by then is closed.
    std::int64_t registerTimeoutMs = 15000;
    // The app id devices must name; empty accepts any.
    std::string appId;
    std::size_t ticketCheckThreads = 4;
    wire::WireLimits limits = [] {
        wire::WireLimits l;
        l.maxMessageBytes = 16 * 1024;
        l.maxString = 8 * 1024;
        l.maxBin = 0;
        return l;
    }();
};

}  // namespace varn::push
