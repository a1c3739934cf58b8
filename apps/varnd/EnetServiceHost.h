// EnetServiceHost: the ENet side of a service the daemon hosts (rooms, chat). One thread owns
// the ENet host and the service core: it waits for packets a few milliseconds at a time, hands
// them to the core, lets the core run its own per-turn work and its ticks, and sends what the
// core answers (one shared packet per broadcast). Packets are CRC-checked; peers are capped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>

#include "apps/varnd/HostedService.h"
#include "base/Result.h"
#include "services/rooms/ConnectionSink.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;
struct _ENetPacket;

namespace varnd {

using varn::rooms::ConnectionId;

// Milliseconds of the steady clock, for the cores that only measure intervals.
std::int64_t SteadyClockMs();

// What the host drives, always from its own thread.
class EnetServiceCore {
  public:
    virtual ~EnetServiceCore() = default;
    virtual void OnConnected(ConnectionId connection) = 0;
    virtual void OnMessage(ConnectionId connection, std::span<const std::uint8_t> bytes) = 0;
    virtual void OnDisconnected(ConnectionId connection) = 0;
    virtual void Tick() = 0;  // every tick interval, for timeouts and expiry
    virtual void Poll() {}    // every turn of the loop, for work handed over by other threads
    virtual void Shutdown() = 0;
};

struct EnetHostSettings {
    std::string bind = "127.0.0.1";
    int port = 0;
    std::size_t peers = 4095;
    std::size_t maxMessageBytes = 256 * 1024;
    int tickMs = 50;
    int peerTimeoutMs = 0;  // ENet drops a peer it has not heard for this long; 0: ENet's default
};

class EnetServiceHost : public varn::rooms::ConnectionSink {
  public:
    EnetServiceHost() = default;
    ~EnetServiceHost() override;
    EnetServiceHost(const EnetServiceHost&) = delete;
    EnetServiceHost& operator=(const EnetServiceHost&) = delete;

    // Binds the UDP port; `what` names the service in the error.
    varn::Result<int> Bind(const EnetHostSettings& settings, const std::string& what);
    // Serves `core` until `stop` is set, then shuts it down and lets the goodbyes go out.
    void Run(EnetServiceCore& core, const std::atomic<bool>& stop);

    void Send(ConnectionId connection, const varn::rooms::SharedBytes& bytes) override;
    void Close(ConnectionId connection, varn::wire::DisconnectCause cause) override;

    // Slots ENet walks on each pass (the rest of the host's slots are all free); any thread.
    std::size_t peerWindow() const { return _window.load(); }

  private:
    void Handle(EnetServiceCore& core, _ENetEvent& event);
    void ReleaseUnsentPacket();
    void GrowPeerWindow();
    void ShrinkPeerWindow();

    EnetHostSettings _settings;
    _ENetHost* _host = nullptr;
    std::size_t _allocatedPeers = 0;
    std::atomic<std::size_t> _window{0};
    std::unordered_map<ConnectionId, _ENetPeer*> _peers;
    ConnectionId _nextId = 0;
    varn::rooms::SharedBytes _lastBytes;
    _ENetPacket* _lastPacket = nullptr;
    bool _lastPacketUsed = false;
};

// A HostedService whose core an EnetServiceHost serves on a thread of its own: Start() makes the
// core with host() as its sink and hands it to Serve(); Stop() ends the thread and the core.
class EnetHostedService : public HostedService {
  public:
    ~EnetHostedService() override;
    void Stop() override;

  protected:
    // A fresh host for the core about to be made (the previous one, if any, is gone).
    EnetServiceHost& NewHost();
    // Binds the host and starts serving `core` on it; the port bound, or why not.
    varn::Result<int> Serve(std::unique_ptr<EnetServiceCore> core, const EnetHostSettings& settings);

  private:
    std::unique_ptr<EnetServiceHost> _host;
    std::unique_ptr<EnetServiceCore> _core;
    std::thread _thread;
    std::atomic<bool> _stop{false};
};

}  // namespace varnd
