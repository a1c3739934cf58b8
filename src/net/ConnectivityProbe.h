// ConnectivityProbe: answers "can this device reach our room service right now?" before the
// match flow connects or a lost match tries to rejoin. It asks our own configured service host,
// never a third party: either the rooms daemon itself (an ENet link opened and closed at once)
// or an HTTP GET of a health address on the service host. The in-process room service (offline
// play, tests) is reachable whenever the device reports a network; offline play never probes.
//
// The request runs on a worker thread with a timeout; the answer is handed over by Poll(), which
// the owner calls once per frame, so a caller is always answered in a later frame and on its own
// thread, never inside Probe(). Probes asked for while one runs share its answer.
//
// Limits: one request at a time per probe; the destructor waits for a running request, which
// the timeout bounds. Not thread-safe apart from the worker it starts itself.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varn {

struct ProbeTarget {
    enum class Kind {
        InProcess,  // the embedded room service: reachable when the device has a network
        Rooms,      // the rooms daemon at host:port (ENet link)
        Http,       // HTTP GET http://host:port<path>, any 2xx answer counts as reachable
    };
    Kind kind = Kind::InProcess;
    std::string host = "127.0.0.1";
    int port = 0;
    std::string path = "/";
    double timeoutSeconds = 3.0;
};

class ConnectivityProbe {
  public:
    using Callback = std::function<void(bool reachable)>;

    explicit ConnectivityProbe(ProbeTarget target = {});
    ~ConnectivityProbe();
    ConnectivityProbe(const ConnectivityProbe&) = delete;
    ConnectivityProbe& operator=(const ConnectivityProbe&) = delete;

    void SetTarget(ProbeTarget target) { _target = std::move(target); }
    const ProbeTarget& target() const { return _target; }

    // Starts a probe (or joins the one under way). deviceHasNetwork false answers false without
    // sending anything: a phone without a network cannot reach anything.
    void Probe(Callback done, bool deviceHasNetwork = true);
    // Delivers a finished answer to every waiting callback.
    void Poll();
    bool busy() const { return !_waiting.empty(); }

    // The request itself, synchronous (used by the worker; handy for tools).
    static bool Reach(const ProbeTarget& target);

  private:
    struct Shared {
        std::mutex mutex;
        std::optional<bool> answer;
    };

    void Join();

    ProbeTarget _target;
    std::vector<Callback> _waiting;
    std::shared_ptr<Shared> _shared;
    std::thread _worker;
};

}  // namespace varn
