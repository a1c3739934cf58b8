#include "src/util/ServiceAddress.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace varn {

std::filesystem::path ServiceAddressLookup::LocalDaemonPortsFile(const std::filesystem::path& deviceDataDir) {
    // A second player on the same machine runs with a data folder of its own but the one local
    // daemon: VARN_SERVICES_DIR names the daemon's folder then (./play sets it).
    if (const char* servicesDir = std::getenv("VARN_SERVICES_DIR");
        servicesDir != nullptr && *servicesDir != 0)
        return std::filesystem::path(servicesDir) / "ports.json";
    return deviceDataDir / "services" / "ports.json";
}

namespace {

// The daemon holds varnd.lock beside its ports.json for as long as it runs; a SIGKILL leaves the
// ports file behind but frees the lock. True when a lock file is there and nobody holds it.
bool LeftByADeadDaemon(const std::filesystem::path& portsFile) {
    const std::filesystem::path lock = portsFile.parent_path() / "varnd.lock";
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;  // no lock to judge by: trust the file
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);  // releases the probe's own lock at once
    return free;
}

}  // namespace

Result<int> ServiceAddressLookup::ReadPort(const std::filesystem::path& portsFile,
                                           std::string_view portName) {
    const std::string where = portsFile.string();
    if (LeftByADeadDaemon(portsFile))
        return Result<int>::Fail(1, where + " was left by a services daemon that is no longer running "
                                            "(its varnd.lock is free): start it again");
    std::error_code ec;
    const auto size = std::filesystem::file_size(portsFile, ec);
    if (ec)
        return Result<int>::Fail(
            1, "cannot read " + where + " (is the services daemon running?): " + ec.message());
    if (size > kMaxPortsFileBytes) return Result<int>::Fail(1, where + " is too large to be a ports file");
    std::ifstream in(portsFile, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (!in) return Result<int>::Fail(1, "cannot read " + where);
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return Result<int>::Fail(1, where + " is not a JSON object");
    const auto it = parsed.find(std::string(portName));
    if (it == parsed.end())
        return Result<int>::Fail(1, where + " has no port '" + std::string(portName) +
                                        "' (is that service switched off in the daemon?)");
    if (!it->is_number_integer())
        return Result<int>::Fail(1, where + ": port '" + std::string(portName) + "' is not a whole number");
    const auto port = it->get<long long>();
    if (port < 1 || port > 65535)
        return Result<int>::Fail(1, where + ": port '" + std::string(portName) + "' is outside 1..65535");
    return static_cast<int>(port);
}

Result<ServiceAddress> ServiceAddressLookup::Resolve(std::string_view host, int configuredPort,
                                                     std::string_view portName,
                                                     const std::filesystem::path& portsFile) {
    ServiceAddress address{host.empty() ? std::string("127.0.0.1") : std::string(host), configuredPort};
    if (configuredPort < 0 || configuredPort > 65535)
        return Result<ServiceAddress>::Fail(1, "configured port " + std::to_string(configuredPort) + " of '" +
                                                   std::string(portName) + "' is outside 0..65535");
    if (configuredPort > 0) return address;
    auto port = ReadPort(portsFile, portName);
    if (!port) return Result<ServiceAddress>(port.error());
    address.port = port.value();
    return address;
}

}  // namespace varn
