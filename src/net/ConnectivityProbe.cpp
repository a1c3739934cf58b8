/*
 * Checks on a worker thread whether a service host answers, and reports back on the polling
 * thread. Probe queues the callback and, if the queue was empty, starts a worker that runs Reach
 * with its own copy of the target. The worker leaves the result in a Shared block, where Poll
 * finds it, joins the worker and runs the queued callbacks. Only that block is locked, so Probe,
 * Poll and SetTarget belong on one thread.
 */
#include "src/net/ConnectivityProbe.h"

#include <enet/enet.h>
#include <httplib.h>

#include <chrono>
#include <cmath>

namespace varn {

namespace {

// The static runs enet_initialize once, on the first call; a failure is remembered, so later ENet
// checks fail too.
bool EnetReady() {
    static const bool ready = enet_initialize() == 0;
    return ready;
}

// Negative input becomes 0 and fractions of a microsecond are cut off: 2.5 gives 2500000, -1 gives
// 0.
std::chrono::microseconds ToMicros(double seconds) {
    return std::chrono::microseconds(static_cast<long long>(std::max(0.0, seconds) * 1e6));
}

bool ReachRooms(const ProbeTarget& target) {
    if (!EnetReady() || target.port <= 0 || target.port > 65535) return false;
    ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!host) return false;
    host->checksum = enet_crc32;  // the daemon drops packets without a CRC
    ENetAddress address{};
    bool reachable = false;
    if (enet_address_set_host(&address, target.host.c_str()) == 0) {
        address.port = static_cast<enet_uint16>(target.port);
        if (ENetPeer* peer = enet_host_connect(host, &address, 1, 0)) {
            const auto deadline = std::chrono::steady_clock::now() + ToMicros(target.timeoutSeconds);
            ENetEvent event;
            while (!reachable && std::chrono::steady_clock::now() < deadline) {
                // Waits at most 50 ms per pass, so the deadline is checked again even when nothing
                // arrives.
                const int got = enet_host_service(host, &event, 50);
                if (got < 0) break;
                if (got > 0 && event.type == ENET_EVENT_TYPE_CONNECT) reachable = true;
                // A received packet belongs to the caller and would leak if not destroyed.
                if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
                if (got > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) break;
            }
            // Leave politely so the daemon frees the slot at once instead of timing it out.
            enet_peer_disconnect_now(peer, 0);
            enet_host_flush(host);
        }
    }
    enet_host_destroy(host);
    return reachable;
}

bool ReachHttp(const ProbeTarget& target) {
    if (target.port <= 0 || target.port > 65535) return false;
    httplib::Client client(target.host, target.port);
    const auto micros = ToMicros(target.timeoutSeconds).count();
    // Whole seconds and the remaining microseconds go in separately: 2.5 s becomes 2 and 500000.
    client.set_connection_timeout(micros / 1000000, micros % 1000000);
    client.set_read_timeout(micros / 1000000, micros % 1000000);
    client.set_write_timeout(micros / 1000000, micros % 1000000);
    client.set_tcp_nodelay(true);
    // The empty test comes first because path[0] is read next; "health" becomes "/health" and an
    // empty path "/".
    const std::string path = target.path.empty() || target.path[0] != '/' ? "/" + target.path : target.path;
    auto result = client.Get(path.c_str());
    return result && result->status >= 200 && result->status < 300;
}

}  // namespace

ConnectivityProbe::ConnectivityProbe(ProbeTarget target) : _target(std::move(target)) {}

ConnectivityProbe::~ConnectivityProbe() {
    Join();
}

void ConnectivityProbe::Join() {
    if (_worker.joinable()) _worker.join();
}

bool ConnectivityProbe::Reach(const ProbeTarget& target) {
    switch (target.kind) {
        case ProbeTarget::Kind::InProcess:
            return true;
        case ProbeTarget::Kind::Rooms:
            return ReachRooms(target);
        case ProbeTarget::Kind::Http:
            return ReachHttp(target);
    }
    return false;
}

void ConnectivityProbe::Probe(Callback done, bool deviceHasNetwork) {
    const bool start = _waiting.empty();
    _waiting.push_back(std::move(done));
    if (!start) return;
    // Assigning to a std::thread that is still joinable would terminate the program.
    Join();
    _shared = std::make_shared<Shared>();
    if (!deviceHasNetwork || _target.kind == ProbeTarget::Kind::InProcess) {
        // Known at once, but still answered from the next Poll like a real request.
        _shared->answer = deviceHasNetwork;
        return;
    }
    // Copies are captured, so a SetTarget during the request does not touch what the worker reads.
    _worker = std::thread([shared = _shared, target = _target] {
        const bool reachable = Reach(target);
        std::lock_guard lock(shared->mutex);
        shared->answer = reachable;
    });
}

void ConnectivityProbe::Poll() {
    if (_waiting.empty() || !_shared) return;
    std::optional<bool> answer;
    {
        std::lock_guard lock(_shared->mutex);
        answer = _shared->answer;
    }
    if (!answer) return;
    // Storing the answer is the worker's last step, so this join hardly waits.
    Join();
    _shared.reset();
    // A callback may start the next probe; it must find the probe idle.
    auto waiting = std::move(_waiting);
    // A moved-from vector has no guaranteed content; clearing it makes busy() false before the
    // callbacks run.
    _waiting.clear();
    for (auto& callback : waiting)
        if (callback) callback(*answer);
}

}  // namespace varn
