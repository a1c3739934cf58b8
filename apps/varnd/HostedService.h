// HostedService: one service core that the daemon hosts (the room service now; the backend,
// chat, push and voice later). A service registers its own flags, starts on the daemon's
// settings by binding its ports and starting its own thread, and stops when asked. The daemon
// adds a "--no-<name>" switch for each service, writes the ports every service bound into
// ports.json and stops them in reverse order on SIGTERM or SIGINT.
//
// To host a new service: write a class deriving from this one in its own files under
// apps/varnd/ and add one line for it to CreateHostedServices() in Services.cpp.
#pragma once

#include <map>
#include <string>

#include "apps/varnd/DaemonLog.h"
#include "apps/varnd/FlagSet.h"
#include "base/Result.h"

namespace varnd {

// Port names to the ports bound, e.g. {"rooms": 40123}; they go into ports.json as they are.
using BoundPorts = std::map<std::string, int>;

// The daemon's common settings, read from the common flags.
struct DaemonConfig {
    std::string dataDir;
    std::string bind = "127.0.0.1";
    int maxCcu = 5000;
    const FlagSet* flags = nullptr;  // for the service's own flags
    DaemonLog* log = nullptr;
    // The ports of the services started before this one (services start in the order of
    // CreateHostedServices), so that a service can find a co-hosted one, e.g. the backend.
    const BoundPorts* ports = nullptr;
};

class HostedService {
  public:
    virtual ~HostedService() = default;
    // Lower case, one word: names the service in logs, in --no-<name> and in ports.json.
    virtual std::string name() const = 0;
    virtual std::string description() const = 0;
    virtual void AddFlags(FlagSet& flags) = 0;
    // Binds and starts serving on a thread of its own; errors say what could not be bound.
    virtual varn::Result<BoundPorts> Start(const DaemonConfig& config) = 0;
    // Tells clients it is going away, stops its thread and releases its ports. Idempotent.
    virtual void Stop() = 0;
};

}  // namespace varnd
