// varn_push_load: the push service's store-and-forward run. It starts the real varnd on a
// temporary data directory, registers N devices once (each with its own account) and lets them
// go offline, posts K notifications to each from one sender (every post awaited: stored and
// acknowledged), stops the daemon with SIGKILL (or SIGTERM) right after the last
// acknowledgement, restarts it on the same data and ports, and reconnects every device. It
// reports what arrived: unique, lost, redelivered on the wire (which the client drops by id),
// and when: all registered, the last unique arrival, the median arrival, counted from the
// first reconnect. Output: one JSON line per phase, like the peers' harness in
// /work/shared/peers/messaging, so the runs can be put side by side.
//
// The devices speak the push protocol over sdk/realtime's EnetTransport, a few worker threads
// serving a share of the links each (a PushClient per device would be a thread per device).
// Everything stays on 127.0.0.1 and every phase is bounded in time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sdk/http/HttpJsonClient.h"
#include "sdk/wire/PushWire.h"
#include "sdk/realtime/EnetTransport.h"
#include "tests/support/VarndProcess.h"

namespace {

using namespace varn;
using namespace std::chrono_literals;
using varn::testing::VarndProcess;

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string LoadAverage() {
    std::string text = varn::testing::ReadTextFile("/proc/loadavg");
    const auto third = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
    return text.substr(0, third);
}

struct Options {
    int n = 1000;
    int k = 5;
    int workers = 4;
    int timeoutS = 30;
    int signal = SIGKILL;
};

// One device: its login and its link.
struct Device {
    int index = 0;
    std::string ticket;
    std::string pushId;
    std::unique_ptr<realtime::EnetTransport> link;
    bool registered = false;
    std::uint64_t lastId = 0;  // the client's rule: ids at or below it are redeliveries
};

// Tickets for `count` new accounts, logged in from `threads` kept-alive connections.
std::vector<std::string> Logins(int httpPort, int count, const std::string& prefix, int threads) {
    std::vector<std::string> tickets(static_cast<std::size_t>(count));
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            http::HttpClientConfig cfg;
            cfg.port = httpPort;
            http::HttpJsonClient client(cfg);
            for (int i; (i = next++) < count;) {
                auto r = client.Post("/v1/login", {{"titleId", "VARN"},
                                                   {"customId", prefix + std::to_string(i)},
                                                   {"createAccount", true}});
                if (r && r.value().status == 200)
                    tickets[static_cast<std::size_t>(i)] = r.value().body["sessionTicket"];
            }
        });
    for (auto& t : pool) t.join();
    return tickets;
}

std::unique_ptr<realtime::EnetTransport> OpenLink(int port) {
    auto link = std::make_unique<realtime::EnetTransport>(
        realtime::EnetEndpoint{"127.0.0.1", static_cast<std::uint16_t>(port)});
    link->Open();
    return link;
}

// Result of one worker's share of a drain.
struct DrainShare {
    std::vector<std::int64_t> arrivalsUs;  // unique arrivals, from t0
    std::int64_t allRegisteredUs = 0;
    std::size_t received = 0, duplicates = 0, wrongInbox = 0, wireRedeliveries = 0;
    std::map<std::pair<int, int>, int> got;
};

// Connects every device of `devices` (indexes i with i % workers == w), registers it and takes
// what arrives until each has `k` or the time is up. With `k` = 0 it only registers (priming).
void ServeDevices(std::vector<Device>& devices, int worker, int workers, int port, int k, std::int64_t t0,
                  std::int64_t deadlineUs, DrainShare& share) {
    std::vector<Device*> mine;
    for (auto& d : devices)
        if (d.index % workers == worker) mine.push_back(&d);
    for (auto* d : mine) {
        d->registered = false;
        d->link = OpenLink(port);
    }
    std::size_t registered = 0, complete = 0;
    std::map<int, int> uniquePer;
    std::vector<realtime::TransportEvent> events;
    while (NowUs() < deadlineUs && (registered < mine.size() || complete < mine.size())) {
        for (auto* d : mine) {
            events.clear();
            d->link->Poll(0, events);
            std::vector<std::uint64_t> acks;
            for (auto& e : events) {
                if (e.kind == realtime::TransportEvent::Kind::Connected) {
                    d->link->Send(push::Encode(push::PushClientMessage(
                        push::Register{push::kPushProtocol, d->ticket, "device-" + std::to_string(d->index), ""})));
                } else if (e.kind == realtime::TransportEvent::Kind::Disconnected) {
                    d->link->Open();  // the daemon was not there yet: try again
                } else {
                    auto m = push::DecodePushServerMessage(e.bytes);
                    if (!m) continue;
                    if (auto* r = std::get_if<push::Registered>(&m.value())) {
                        d->pushId = r->pushId;
                        d->registered = true;
                        if (++registered == mine.size()) share.allRegisteredUs = NowUs() - t0;
                        if (k == 0) ++complete;
                    } else if (auto* n = std::get_if<push::Notification>(&m.value())) {
                        acks.push_back(n->id);
                        ++share.received;
                        if (n->id <= d->lastId) {
                            ++share.wireRedeliveries;
                            continue;
                        }
                        d->lastId = n->id;
                        int inbox = -1, seq = -1;
                        std::sscanf(n->data["data"].c_str(), "%d:%d", &inbox, &seq);
                        if (inbox != d->index) ++share.wrongInbox;
                        if (share.got[{inbox, seq}]++ > 0) {
                            ++share.duplicates;
                            continue;
                        }
                        share.arrivalsUs.push_back(NowUs() - t0);
                        if (++uniquePer[d->index] == k) ++complete;
                    }
                }
            }
            if (!acks.empty()) d->link->Send(push::Encode(push::PushClientMessage(push::Acknowledge{acks})));
            d->link->Flush();
        }
        std::this_thread::sleep_for(200us);
    }
    for (auto* d : mine) d->link.reset();
}

DrainShare ServeAll(std::vector<Device>& devices, int port, int k, int workers, int timeoutS) {
    const std::int64_t t0 = NowUs();
    std::vector<DrainShare> shares(static_cast<std::size_t>(workers));
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w)
        pool.emplace_back([&, w] {
            ServeDevices(devices, w, workers, port, k, t0, t0 + timeoutS * 1'000'000LL, shares[static_cast<std::size_t>(w)]);
        });
    for (auto& t : pool) t.join();
    DrainShare all;
    for (auto& s : shares) {
        all.arrivalsUs.insert(all.arrivalsUs.end(), s.arrivalsUs.begin(), s.arrivalsUs.end());
        all.allRegisteredUs = std::max(all.allRegisteredUs, s.allRegisteredUs);
        all.received += s.received;
        all.duplicates += s.duplicates;
        all.wrongInbox += s.wrongInbox;
        all.wireRedeliveries += s.wireRedeliveries;
        for (auto& [key, c] : s.got) all.got[key] += c;
    }
    std::sort(all.arrivalsUs.begin(), all.arrivalsUs.end());
    return all;
}

// One sender posts K notifications to each device, all in flight at once, each awaited.
bool SendAll(const std::vector<Device>& devices, const std::string& ticket, int port, int k, int timeoutS) {
    auto link = OpenLink(port);
    const std::int64_t deadline = NowUs() + timeoutS * 1'000'000LL;
    bool registered = false;
    std::size_t acked = 0, failed = 0, posted = 0;
    const std::size_t total = devices.size() * static_cast<std::size_t>(k);
    std::int64_t t0 = 0, t1 = 0;
    std::vector<realtime::TransportEvent> events;
    while (acked + failed < total && NowUs() < deadline) {
        events.clear();
        link->Poll(0, events);
        for (auto& e : events) {
            if (e.kind == realtime::TransportEvent::Kind::Connected) {
                link->Send(push::Encode(push::PushClientMessage(push::Register{push::kPushProtocol, ticket, "sender", ""})));
            } else if (e.kind == realtime::TransportEvent::Kind::Message) {
                auto m = push::DecodePushServerMessage(e.bytes);
                if (!m) continue;
                if (std::holds_alternative<push::Registered>(m.value())) {
                    registered = true;
                    t0 = NowUs();
                    for (const auto& d : devices)
                        for (int s = 1; s <= k; ++s) {
                            const std::string payload = std::to_string(d.index) + ":" + std::to_string(s);
                            link->Send(push::Encode(push::PushClientMessage(push::PostNotification{
                                static_cast<std::uint32_t>(++posted), {{"en", "Invitation " + payload}}, {{"data", payload}},
                                {d.pushId}})));
                        }
                } else if (auto* r = std::get_if<push::PostResult>(&m.value())) {
                    (r->code == push::PushCode::Ok ? acked : failed)++;
                    if (acked + failed == total) t1 = NowUs();
                } else if (auto* refused = std::get_if<push::Refused>(&m.value())) {
                    std::fprintf(stderr, "sender refused: %s\n", refused->message.c_str());
                    return false;
                }
            }
        }
        link->Flush();
        std::this_thread::sleep_for(100us);
    }
    const double ms = (t1 - t0) / 1000.0;
    std::printf("{\"phase\":\"send\",\"published\":%zu,\"acked\":%zu,\"failed\":%zu,\"ms\":%.0f,\"msgPerS\":%.0f}\n",
                total, acked, failed, ms, ms > 0 ? total / (ms / 1000.0) : 0.0);
    // The link goes with the daemon: nothing more is sent on it.
    return registered && acked == total;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--n") o.n = std::clamp(std::stoi(v), 1, 4000);
        else if (a == "--k") o.k = std::clamp(std::stoi(v), 1, 100);
        else if (a == "--workers") o.workers = std::clamp(std::stoi(v), 1, 32);
        else if (a == "--timeout") o.timeoutS = std::clamp(std::stoi(v), 1, 120);
        else if (a == "--signal") o.signal = v == "TERM" ? SIGTERM : SIGKILL;
        else {
            std::fprintf(stderr, "usage: varn_push_load [--n 1000] [--k 5] [--workers 4] [--timeout 30] [--signal KILL|TERM]\n");
            return 2;
        }
    }
    varn::testing::TempFolder dir("varn-push-load");
    const std::vector<std::string> common = {"--no-rooms", "--push-per-minute", "1000000", "--max-ccu",
                                             std::to_string(o.n + 100)};
    auto daemon = std::make_unique<VarndProcess>(dir.path(), common);
    if (!daemon->ready()) {
        std::fprintf(stderr, "%s\n", daemon->failure().c_str());
        return 1;
    }
    const int http = daemon->port("http"), port = daemon->port("push");
    std::printf("{\"phase\":\"start\",\"loadavg\":\"%s\",\"pid\":%d}\n", LoadAverage().c_str(), daemon->pid());

    std::vector<Device> devices(static_cast<std::size_t>(o.n));
    auto tickets = Logins(http, o.n, "device-", 8);
    for (int i = 0; i < o.n; ++i) {
        devices[static_cast<std::size_t>(i)].index = i;
        devices[static_cast<std::size_t>(i)].ticket = tickets[static_cast<std::size_t>(i)];
    }
    std::int64_t t = NowUs();
    auto primed = ServeAll(devices, port, 0, o.workers, o.timeoutS);
    std::printf("{\"phase\":\"prime\",\"n\":%d,\"registered\":%zu,\"ms\":%.0f}\n", o.n,
                static_cast<std::size_t>(std::count_if(devices.begin(), devices.end(),
                                                       [](const Device& d) { return !d.pushId.empty(); })),
                (NowUs() - t) / 1000.0);
    (void)primed;
    const std::string sender = Logins(http, 1, "sender-", 1)[0];
    if (!SendAll(devices, sender, port, o.k, o.timeoutS)) return 1;

    t = NowUs();
    daemon->Stop(o.signal, 0ms);
    const double stopS = (NowUs() - t) / 1e6;
    t = NowUs();
    daemon = std::make_unique<VarndProcess>(
        dir.path(), varn::testing::Concat(common, {"--http-port", std::to_string(http), "--push-port", std::to_string(port)}));
    if (!daemon->ready()) {
        std::fprintf(stderr, "%s\n", daemon->failure().c_str());
        return 1;
    }
    std::printf("{\"signal\":\"%s\",\"stopS\":%.3f,\"restartToReadyS\":%.3f}\n", o.signal == SIGKILL ? "KILL" : "TERM",
                stopS, (NowUs() - t) / 1e6);

    // Session tickets live in the backend's memory: the devices log in again (as the game does at
    // its start, before it connects to the push service), outside the drain's clock.
    t = NowUs();
    tickets = Logins(http, o.n, "device-", 8);
    for (int i = 0; i < o.n; ++i) devices[static_cast<std::size_t>(i)].ticket = tickets[static_cast<std::size_t>(i)];
    const double loginMs = (NowUs() - t) / 1000.0;

    auto drained = ServeAll(devices, port, o.k, o.workers, o.timeoutS);
    const std::size_t expected = static_cast<std::size_t>(o.n) * static_cast<std::size_t>(o.k);
    const auto& a = drained.arrivalsUs;
    std::printf(
        "{\"phase\":\"drain\",\"recipients\":%d,\"expected\":%zu,\"received\":%zu,\"unique\":%zu,\"lost\":%zu,"
        "\"duplicates\":%zu,\"wireRedeliveries\":%zu,\"wrongInbox\":%zu,\"reloginMs\":%.0f,\"connectAllMs\":%.0f,"
        "\"lastMsgMs\":%.0f,\"p50ArrivalMs\":%.0f,\"loadavg\":\"%s\"}\n",
        o.n, expected, drained.received, drained.got.size(), expected - std::min(expected, drained.got.size()),
        drained.duplicates, drained.wireRedeliveries, drained.wrongInbox, loginMs, drained.allRegisteredUs / 1000.0,
        a.empty() ? 0.0 : a.back() / 1000.0, a.empty() ? 0.0 : a[a.size() / 2] / 1000.0, LoadAverage().c_str());
    daemon->Stop(SIGTERM);
    return drained.got.size() == expected && drained.duplicates == 0 ? 0 : 1;
}
