#include "apps/varnd/RoomsService.h"

#include "services/rooms/RoomsCore.h"

namespace varnd {
namespace {

class RoomsServer : public EnetServiceCore {
  public:
    RoomsServer(varn::rooms::RoomsConfig config, EnetServiceHost& host, varn::wire::LogSink log)
        : _core(std::make_unique<varn::rooms::RoomsCore>(std::move(config), SteadyClockMs, host,
                                                         std::move(log))) {}
    void OnConnected(ConnectionId connection) override { _core->OnConnected(connection); }
    void OnMessage(ConnectionId connection, std::span<const std::uint8_t> bytes) override {
        _core->OnMessage(connection, bytes);
    }
    void OnDisconnected(ConnectionId connection) override { _core->OnDisconnected(connection); }
    void Tick() override { _core->Tick(); }
    void Shutdown() override { _core->Shutdown(); }

  private:
    std::unique_ptr<varn::rooms::RoomsCore> _core;
};

}  // namespace

void RoomsService::AddFlags(FlagSet& flags) {
    varn::rooms::RoomsConfig d;
    flags.AddInt("rooms-port", 0, "UDP port of the room service; 0 picks a free one");
    flags.AddInt("rooms-timeout-ms", d.serverTimeoutMs, "silence after which a client counts as gone");
    flags.AddInt("rooms-max-message-bytes", static_cast<long long>(d.limits.maxMessageBytes),
                 "largest message a client may send");
    flags.AddInt("rooms-rate", static_cast<long long>(d.rateMessagesPerSecond),
                 "messages per second a connection may send, sustained");
    flags.AddInt("rooms-burst", static_cast<long long>(d.rateBurst),
                 "messages a connection may send in one burst");
    flags.AddInt("rooms-max-cached-events", static_cast<long long>(d.maxCachedEvents),
                 "raised events a room may cache");
}

varn::Result<BoundPorts> RoomsService::Start(const DaemonConfig& config) {
    const FlagSet& f = *config.flags;
    varn::rooms::RoomsConfig rc;
    rc.maxCcu = config.maxCcu;
    rc.serverTimeoutMs = f.GetInt("rooms-timeout-ms");
    rc.limits.maxMessageBytes = static_cast<std::size_t>(f.GetInt("rooms-max-message-bytes"));
    rc.limits.maxString = std::min(rc.limits.maxString, rc.limits.maxMessageBytes);
    rc.rateMessagesPerSecond = static_cast<double>(f.GetInt("rooms-rate"));
    rc.rateBurst = static_cast<double>(f.GetInt("rooms-burst"));
    rc.maxCachedEvents = static_cast<std::size_t>(f.GetInt("rooms-max-cached-events"));
    const long long port = f.GetInt("rooms-port");
    if (port < 0 || port > 65535) return varn::Result<BoundPorts>::Fail(2, "--rooms-port must be 0 to 65535");
    if (rc.serverTimeoutMs < 1000 || rc.rateMessagesPerSecond < 1 || rc.rateBurst < 1 ||
        rc.limits.maxMessageBytes < 1024)
        return varn::Result<BoundPorts>::Fail(
            2,
            "--rooms-timeout-ms needs at least 1000, --rooms-rate and --rooms-burst at least 1, "
            "--rooms-max-message-bytes at least 1024");
    // ENet numbers peers with 12 bits; keep some slots beyond the limit so refusals can be told.
    const std::size_t peers = std::min<std::size_t>(config.maxCcu > 0 ? config.maxCcu + 64 : 4095, 4095);
    if (config.maxCcu + 64 > 4095)
        config.log->Write(
            varn::wire::LogLevel::Warn, "rooms",
            "one ENet host takes at most 4095 links: clients beyond that cannot connect at all, "
            "so --max-ccu " +
                std::to_string(config.maxCcu) + " is reached at about 4031");
    auto server = std::make_unique<RoomsServer>(rc, NewHost(), config.log->SinkFor("rooms"));
    EnetHostSettings hs;
    hs.bind = config.bind;
    hs.port = static_cast<int>(port);
    hs.peers = peers;
    hs.maxMessageBytes = rc.limits.maxMessageBytes;
    auto bound = Serve(std::move(server), hs);
    if (!bound.ok()) return bound.error();
    config.log->Write(varn::wire::LogLevel::Info, "rooms",
                      "serving on " + config.bind + ":" + std::to_string(bound.value()) + " for up to " +
                          std::to_string(config.maxCcu) + " clients");
    return BoundPorts{{"rooms", bound.value()}};
}

}  // namespace varnd
