/*
 * Limits how many unfinished ENet handshakes a host holds. The intercept sees a datagram before
 * ENet does and lets Admit decide on new connection requests, while Tick clears handshakes that
 * take too long. Both share _since and _connectId, with one entry for each peer slot, so the time
 * given to Tick must come from the same clock as SteadyMs. QueuedBytes stands apart and measures
 * the data waiting on one peer.
 */
#include "apps/varnd/EnetGuards.h"

#include <enet/enet.h>

#include <chrono>
#include <cstring>

namespace varnd {
namespace {

// The guard of the host the current thread services: ENet's intercept has no user pointer.
thread_local HandshakeGuard* t_guard = nullptr;

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool HalfOpen(const ENetPeer& peer) {
    return peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
           peer.state == ENET_PEER_STATE_CONNECTION_PENDING;
}

}  // namespace

// Must be built on the thread that services the host, because t_guard is thread-local and
// Intercept finds the guard only there. A second guard on that thread takes the place of the
// first.
HandshakeGuard::HandshakeGuard(ENetHost* host, HandshakeLimits limits)
    : _host(host), _limits(limits), _since(host->peerCount, 0), _connectId(host->peerCount, 0) {
    t_guard = this;
    _host->intercept = [](ENetHost* h, ENetEvent* e) { return Intercept(h, e); };
}

HandshakeGuard::~HandshakeGuard() {
    _host->intercept = nullptr;
    if (t_guard == this) t_guard = nullptr;
}

// Returning 0 leaves the datagram to ENet; 1 tells ENet that it is already handled, which drops
// it.
int HandshakeGuard::Intercept(ENetHost* host, void*) {
    if (!t_guard || t_guard->_host != host || host->receivedDataLength < sizeof(enet_uint16)) return 0;
    // A datagram for no peer yet is a connection request; anything else is ENet's business.
    enet_uint16 raw = 0;
    std::memcpy(&raw, host->receivedData, sizeof raw);
    const auto peerId = static_cast<unsigned>(ENET_NET_TO_HOST_16(raw));
    constexpr unsigned kFlags = ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK;
    // Flag and session bits share the 16-bit field with the peer id, so they are masked off before
    // the comparison.
    if ((peerId & ~kFlags) != ENET_PROTOCOL_MAXIMUM_PEER_ID) return 0;
    return t_guard->Admit(SteadyMs()) ? 0 : 1;
}

std::int64_t HandshakeGuard::SinceMs(std::size_t i, std::int64_t nowMs) {
    const ENetPeer& peer = _host->peers[i];
    // ENet reuses slots: a changed connectID means another handshake, which gets its own start
    // time. Zero marks a slot with no time yet.
    if (_since[i] == 0 || _connectId[i] != peer.connectID) {
        _since[i] = nowMs;
        _connectId[i] = peer.connectID;
    }
    return _since[i];
}

bool HandshakeGuard::Admit(std::int64_t nowMs) {
    const enet_uint32 from = _host->receivedAddress.host;
    std::size_t halfOpen = 0, fromThere = 0;
    bool freeSlot = false;
    ENetPeer* oldest = nullptr;
    std::int64_t oldestSince = 0;
    for (std::size_t i = 0; i < _host->peerCount; ++i) {
        ENetPeer& peer = _host->peers[i];
        if (peer.state == ENET_PEER_STATE_DISCONNECTED) {
            freeSlot = true;
            continue;
        }
        if (!HalfOpen(peer)) continue;
        ++halfOpen;
        if (peer.address.host == from) {
            // A resent request of a handshake in progress: ENet ignores it, so let it through.
            if (peer.address.port == _host->receivedAddress.port) return true;
            ++fromThere;
        }
        const std::int64_t since = SinceMs(i, nowMs);
        if (!oldest || since < oldestSince) {
            oldest = &peer;
            oldestSince = since;
        }
    }
    // Tested before the eviction below, so an address at its own limit cannot push out the
    // handshakes of others.
    if (fromThere >= _limits.maxHalfOpenPerAddress) {
        ++_stats.refusedPerAddress;
        return false;
    }
    // The oldest handshake makes room. If established peers fill all slots, oldest is null and the
    // request goes on to ENet, which has no slot for it.
    if ((halfOpen >= _limits.maxHalfOpen || !freeSlot) && oldest) {
        ++_stats.evicted;
        enet_peer_reset(oldest);
    }
    return true;
}

void HandshakeGuard::Tick(std::int64_t nowMs) {
    for (std::size_t i = 0; i < _host->peerCount; ++i) {
        ENetPeer& peer = _host->peers[i];
        if (!HalfOpen(peer)) {
            // A free or connected slot forgets its time, so the next handshake there starts its
            // own count.
            _since[i] = 0;
            continue;
        }
        if (nowMs - SinceMs(i, nowMs) >= _limits.handshakeTimeoutMs) {
            ++_stats.timedOut;
            enet_peer_reset(&peer);
            _since[i] = 0;
        }
    }
}

std::size_t QueuedBytes(const ENetPeer* peer) {
    std::size_t bytes = peer->reliableDataInTransit;
    auto& list = const_cast<ENetList&>(peer->outgoingCommands);
    // The list node is the first member of ENetOutgoingCommand, so the iterator can be cast to the
    // command itself.
    for (ENetListIterator it = enet_list_begin(&list); it != enet_list_end(&list); it = enet_list_next(it))
        bytes += reinterpret_cast<const ENetOutgoingCommand*>(it)->fragmentLength;
    return bytes;
}

}  // namespace varnd
