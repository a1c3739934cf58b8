// EnetGuards: what keeps one ENet host usable under a flood of connection requests and with
// peers that read too slowly.
//
// HandshakeGuard sees every datagram before ENet does (the host's intercept). A connection
// request is dropped when its address already has its limit of half-open handshakes; when the
// half-open handshakes are at their limit, or no slot is free, the oldest one gives its slot
// up, so a flood from forged addresses (which never completes a handshake) keeps turning over
// and a real client, which completes in one round trip, still gets through. Connected peers
// keep their slots. A handshake that is not completed within its time-out is dropped too,
// long before ENet's own resend time-out would.
//
// QueuedBytes is what ENet still holds to send to one peer: queued and in flight.
//
// Single-threaded, like the host: the guard must be used on the thread that services it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

namespace varnd {

struct HandshakeLimits {
    std::size_t maxHalfOpen = 512;           // handshakes in progress, every address together
    std::size_t maxHalfOpenPerAddress = 8;   // handshakes in progress from one address
    std::int64_t handshakeTimeoutMs = 3000;  // a handshake not completed by then is dropped
};

struct HandshakeStats {
    std::uint64_t refusedPerAddress = 0;  // requests dropped: their address was at its limit
    std::uint64_t evicted = 0;            // half-open handshakes that gave their slot to a newer one
    std::uint64_t timedOut = 0;           // half-open handshakes dropped at their time-out
};

class HandshakeGuard {
  public:
    HandshakeGuard(_ENetHost* host, HandshakeLimits limits);
    ~HandshakeGuard();
    HandshakeGuard(const HandshakeGuard&) = delete;
    HandshakeGuard& operator=(const HandshakeGuard&) = delete;

    // Drops the handshakes past their time-out; call a few times a second.
    void Tick(std::int64_t nowMs);
    const HandshakeStats& stats() const { return _stats; }

  private:
    static int Intercept(_ENetHost* host, void* event);
    bool Admit(std::int64_t nowMs);  // false: drop the request
    std::int64_t SinceMs(std::size_t index, std::int64_t nowMs);

    _ENetHost* _host;
    HandshakeLimits _limits;
    HandshakeStats _stats;
    // Per peer slot: when it was first seen half-open, and for which connection.
    std::vector<std::int64_t> _since;
    std::vector<std::uint32_t> _connectId;
};

std::size_t QueuedBytes(const _ENetPeer* peer);

}  // namespace varnd
