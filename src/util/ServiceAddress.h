// ServiceAddress: where the client reaches one of our services. The skin's configuration gives a
// host and a port per service; port 0 means "the local daemon, wherever it bound": the port is
// then read from the daemon's ports.json, which it writes into its data folder
// (<device data dir>/services/ports.json for the daemon that ./play starts), keyed by port name
// ("rooms", "http", ...).
//
// ports.json is read fresh on every call (the daemon may have restarted on other ports), and
// only while the daemon that wrote it still holds its varnd.lock beside it (a daemon killed
// with SIGKILL leaves a stale ports.json). It is outside input: a file over 64 KiB, one that is not a JSON object, or a port that is not a
// whole number from 1 to 65535 is refused with a message naming the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace varn {

struct ServiceAddress {
    std::string host;
    int port = 0;
    bool operator==(const ServiceAddress&) const = default;
};

class ServiceAddressLookup {
  public:
    static constexpr std::size_t kMaxPortsFileBytes = 64 * 1024;
    static constexpr std::string_view kRoomsPortName = "rooms";
    static constexpr std::string_view kHttpPortName = "http";

    // The ports.json of the local daemon for a device whose data folder is `deviceDataDir`:
    // `<deviceDataDir>/services/ports.json`, or `$VARN_SERVICES_DIR/ports.json` when that is set.
    static std::filesystem::path LocalDaemonPortsFile(const std::filesystem::path& deviceDataDir);

    // `configuredPort` > 0 is used as it is; 0 reads `portName` from `portsFile`. A host that
    // is empty means 127.0.0.1. Ports outside 0..65535 are refused.
    static Result<ServiceAddress> Resolve(std::string_view host, int configuredPort,
                                          std::string_view portName, const std::filesystem::path& portsFile);

    // The port recorded under `portName` in a ports.json file.
    static Result<int> ReadPort(const std::filesystem::path& portsFile, std::string_view portName);
};

}  // namespace varn
