// EnetTransport: the link of a realtime client to the daemon's room service over ENet
// (reliable, ordered UDP on one channel, CRC-checked packets). The network is polled in
// Poll(), on the caller's thread, so messages are handed over in the client's Service().
// While Poll is not called (the app is in the background) one shared keep-alive thread
// services the link for the background keep-alive time and queues what arrives; after that
// the link is left to time out. The thread never calls anything of the game.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "sdk/realtime/ClientTransport.h"

struct _ENetHost;
struct _ENetPeer;

namespace varn::realtime {

struct EnetEndpoint {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
};

class EnetTransport : public ClientTransport {
  public:
    explicit EnetTransport(EnetEndpoint endpoint);
    ~EnetTransport() override;
    EnetTransport(const EnetTransport&) = delete;
    EnetTransport& operator=(const EnetTransport&) = delete;

    void Open() override;
    void Send(wire::Bytes bytes) override;
    void Flush() override;
    void Close() override;
    void Poll(std::int64_t nowMs, std::vector<TransportEvent>& out) override;
    void ApplySettings(const ServiceSettings& settings) override;
    bool Retarget(const std::string& host, std::uint16_t port) override;
    void RetargetToEntry() override;

    // The link's UDP socket, for a caller that waits on many links at once (load runs); -1
    // while there is no link. Waiting on it is all a caller may do: reading is Poll's job.
    int socketHandle();

    // Called by the keep-alive thread about ten times a second.
    void KeepAliveTick();

  private:
    void CloseLocked();
    void ServiceLocked(std::vector<TransportEvent>& out);
    static std::int64_t SteadyMs();

    const EnetEndpoint _entry;  // the master, or a service that holds its rooms itself
    EnetEndpoint _endpoint;     // where the next Open goes
    std::mutex _mutex;
    _ENetHost* _host = nullptr;
    _ENetPeer* _peer = nullptr;
    bool _connected = false;
    bool _clientSpoke = false;  // the client sent its first message (its hello) on this link
    ServiceSettings _settings;
    std::int64_t _lastPollMs = 0;
    std::int64_t _lastSendMs = 0;
    std::vector<TransportEvent> _queued;  // received by the keep-alive thread
};

}  // namespace varn::realtime
