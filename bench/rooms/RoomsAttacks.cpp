// varn_rooms_attacks: the room service's figures under attack, against the real varnd on
// loopback (a temporary data directory, a free port, the default limits unless a phase says
// otherwise). Each phase is bounded in count and time:
//
//   memory  hostile connections create rooms and cache events of 200 kB at the message rate,
//           reconnecting whenever a connection has its limit of rooms: the daemon's resident
//           size before, at its peak and at the end, for the default budget and a small one;
//   flood   connection requests from 256 loopback addresses that never complete their
//           handshake (1,000 every 100 ms), while six honest clients connect: how many got in
//           during the flood, how long each took, and how long a client takes after it;
//   slow    one member reads twice a second while another sends it 4 kB calls at 150 a second;
//           two clients in another room echo calls: their round trip before and during, the
//           daemon's CPU and memory, and when the slow member was cut off;
//   scan    one address tries room codes as fast as it is answered, on a new connection every
//           50 tries: the codes it really tried (answered "no such room") per minute.
//
// Flags: --seconds S (memory and slow phases, default 20), --scan-seconds S (default 60),
// --phases memory,flood,slow,scan. Prints the load average with each phase.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "base/ProcStats.h"
#include "tests/integration/rooms_support.h"

using namespace varn;
using namespace varn::realtime;
using varn::proc::LoadAverage;
using varn::proc::ProcCpuSeconds;
using varn::proc::ProcField;

namespace {

// Loads a locally started room daemon in four separate ways and prints one line of figures for
// each run. main reads the flags, initialises ENet and runs the chosen phases one after another;
// every phase starts its own Daemon, so no rooms or memory carry over between them. Scripted
// connections are RawSessions, which the phases drive with Send and Pump, while ordinary players
// are NetClients, which must be serviced regularly to make progress. Memory and CPU figures are
// read from outside, through the daemon's process id.
wire::RoomOptionsData KeptRoom() {
    wire::RoomOptionsData o;
    o.isVisible = false;
    o.playerTtlMs = -1;
    o.emptyRoomTtlMs = -1;
    o.cleanupCacheOnLeave = false;
    return o;
}

// Waits for the daemon to answer a ping, then drops what has been received. The pongs already held
// are counted first, so that an old one cannot end the wait. After five seconds it returns all the
// same, without reporting the timeout.
void Sync(RawSession& s) {
    const int pongs = s.Count<wire::Pong>();
    s.Send(wire::Ping{1});
    s.Pump(5000, [&] { return s.Count<wire::Pong>() > pongs; });
    s.got.clear();
}

// Takes a copy, so the caller's samples keep their order. The index is rounded down: with six
// values, 0.5 gives index 2, the third smallest, and 1.0 gives the largest. No samples give 0,
// which the reports print as 0 ms.
double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

void MemoryPhase(int seconds, const std::vector<std::string>& flags, const char* label) {
    Daemon daemon(flags);
    // The comma expression ends in void(), which lets a function without a result print and return
    // in one statement.
    if (!daemon.varnd.ready()) return std::fprintf(stderr, "%s\n", daemon.varnd.failure().c_str()), void();
    const pid_t pid = daemon.varnd.pid();
    const long before = ProcField(pid, "VmRSS:");
    std::atomic<long> peak{before};
    std::atomic<bool> stop{false};
    std::atomic<long> events{0}, refusedRooms{0}, connections{0};
    const std::string payload(200000, 'm');
    std::vector<std::thread> attackers;
    // The thread number is captured by value because the loop variable changes; the rest is
    // captured by reference and stays alive until the threads are joined below.
    for (int a = 0; a < 4; ++a)
        attackers.emplace_back([&, a] {
            // Kept outside the connection loop, so that room names go on counting after a
            // reconnect: client 2 never uses spam-2-7 twice.
            int room = 0;
            while (!stop) {
                RawSession s(daemon.roomsPort());
                ++connections;
                if (!s.Hello("spam")) continue;
                // Five rooms of 30 events of 200 kB make up to 30 MB from one connection before it
                // is replaced. Each loop also tests stop, so the threads end soon after the time
                // is up.
                for (int r = 0; r < 5 && !stop; ++r) {
                    s.Send(wire::CreateRoom{"spam-" + std::to_string(a) + "-" + std::to_string(room++),
                                            KeptRoom()});
                    // 150 a second: under the rate limit of 200.
                    for (int e = 0; e < 30 && !stop; ++e) {
                        s.Send(wire::RaiseEvent{1, payload, wire::EventReceivers::Others,
                                                wire::EventCaching::AddToRoomCache});
                        ++events;
                        // The condition is never true, so this always waits out its 6 ms and
                        // thereby sets the message rate, while still handling what arrives.
                        s.Pump(6, [] { return false; });
                    }
                    Sync(s);
                    s.Send(wire::LeaveRoom{});
                }
                refusedRooms += static_cast<long>(s.Failures(OpOf<wire::CreateRoom>()).size());
            }
        });
    const std::int64_t end = NowMs() + seconds * 1000;
    while (NowMs() < end) {
        // Resident size is sampled four times a second, so a shorter spike can be missed. The
        // values are in kB, hence the division by 1024 for MiB in the report.
        peak = std::max(peak.load(), ProcField(pid, "VmRSS:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    stop = true;
    for (auto& t : attackers) t.join();
    // Read after the join, when all the clients have closed their sessions.
    const long after = ProcField(pid, "VmRSS:");
    std::printf(
        "memory (%s): 4 clients, %d s, %ld events of 200 kB sent on %ld connections: "
        "resident %ld MiB before, peak %ld MiB, %ld MiB at the end (growth %ld MiB); load %s\n",
        label, seconds, events.load(), connections.load(), before / 1024, peak.load() / 1024, after / 1024,
        (peak.load() - before) / 1024, LoadAverage().c_str());
}

class Flood {
  public:
    // Runs the flood on its own thread, so that the caller can service honest clients meanwhile.
    // The thread uses this object's counters through its pointer, so the object must stay in place
    // until the destructor has joined it.
    Flood(std::uint16_t port, int addresses, int perAddress, int waves) {
        _thread = std::thread([=, this] {
            ENetAddress target{};
            enet_address_set_host_ip(&target, "127.0.0.1");
            target.port = port;
            for (int w = 0; w < waves; ++w) {
                std::vector<ENetHost*> hosts;
                for (int a = 0; a < addresses; ++a) {
                    ENetAddress bind{};
                    const std::string ip =
                        "127.0." + std::to_string(1 + a / 250) + "." + std::to_string(1 + a % 250);
                    enet_address_set_host_ip(&bind, ip.c_str());
                    // The port in bind is zero, so the system picks a free one. A host that cannot
                    // be created is skipped and its requests are not counted.
                    ENetHost* h = enet_host_create(&bind, static_cast<std::size_t>(perAddress), 1, 0, 0);
                    if (!h) continue;
                    // Both ends of an ENet connection must agree on the checksum, or the packets
                    // are dropped before they count as requests.
                    h->checksum = enet_crc32;
                    for (int i = 0; i < perAddress; ++i) enet_host_connect(h, &target, 1, 0);
                    // Connecting only queues the requests; the flush sends them. The hosts are
                    // never serviced, so the replies go unread and no handshake completes.
                    enet_host_flush(h);
                    sent += perAddress;
                    hosts.push_back(h);
                }
                // The sockets stay open for the length of a wave and are then destroyed, so the
                // next wave starts with new hosts.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                for (ENetHost* h : hosts) enet_host_destroy(h);
            }
            over = true;
        });
    }
    ~Flood() { _thread.join(); }
    std::atomic<long> sent{0};
    std::atomic<bool> over{false};

  private:
    std::thread _thread;
};

void FloodPhase() {
    Daemon daemon;
    if (!daemon.varnd.ready()) return;
    const double cpuBefore = ProcCpuSeconds(daemon.varnd.pid());
    const std::int64_t start = NowMs();
    std::vector<double> connectMs;
    int during = 0;
    long sent = 0;
    {
        // 256 addresses with 4 requests each make 1024 a wave. The 100 waves take at least 10 s,
        // and longer by the time spent creating and destroying hosts.
        Flood flood(daemon.roomsPort(), 256, 4, 100);  // 1,000 requests every 100 ms for 10 s
        // Gives the flood a second's start, so the honest clients meet it already under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        std::vector<std::unique_ptr<NetClient>> honest;
        std::vector<std::int64_t> began;
        for (int i = 0; i < 6; ++i) {
            began.push_back(NowMs());
            honest.push_back(std::make_unique<NetClient>(daemon.roomsPort(), "h" + std::to_string(i)));
        }
        std::vector<bool> done(6, false);
        // All six clients are serviced on every pass, connected or not, until the flood ends. Only
        // those that got in add a time, so the quantiles say nothing of the others; the count
        // printed beside them does.
        while (!flood.over) {
            for (int i = 0; i < 6; ++i) {
                honest[i]->client.Service();
                if (!done[i] && honest[i]->client.isConnectedAndReady()) {
                    done[i] = true;
                    ++during;
                    connectMs.push_back(static_cast<double>(NowMs() - began[i]));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sent = flood.sent;
    }
    const std::int64_t floodEnd = NowMs();
    // CPU seconds over elapsed seconds: 5 s of CPU in a 10 s flood is 0.5, printed as 50 %. A
    // daemon busy on several threads can exceed 100 %.
    const double cpuShare =
        (ProcCpuSeconds(daemon.varnd.pid()) - cpuBefore) / (static_cast<double>(floodEnd - start) / 1000.0);
    NetClient after(daemon.roomsPort(), "after");
    ServiceUntil({&after}, [&] { return after.client.isConnectedAndReady(); });
    std::printf(
        "flood: %ld connection requests in %.1f s from 256 addresses: %d of 6 honest clients connected "
        "during it (p50 %.0f ms, max %.0f ms); a client right after it connected in %lld ms; daemon CPU %.0f "
        "%%; load %s\n",
        sent, static_cast<double>(floodEnd - start) / 1000.0, during, Quantile(connectMs, 0.5),
        Quantile(connectMs, 1.0), static_cast<long long>(NowMs() - floodEnd), 100.0 * cpuShare,
        LoadAverage().c_str());
}

void SlowPhase(int seconds) {
    Daemon daemon;
    if (!daemon.varnd.ready()) return;
    const pid_t pid = daemon.varnd.pid();
    NetClient sender(daemon.roomsPort(), "sender"), p(daemon.roomsPort(), "p"), q(daemon.roomsPort(), "q");
    const std::vector<NetClient*> all = {&sender, &p, &q};
    ServiceUntil(all, [&] {
        return sender.client.isConnectedAndReady() && p.client.isConnectedAndReady() &&
               q.client.isConnectedAndReady();
    });
    sender.client.CreateRoom("slow", Options(4));
    p.client.CreateRoom("echo", Options(2));
    // Both rooms must exist before q and the reader try to join them.
    ServiceUntil(all, [&] { return sender.client.inRoom() && p.client.inRoom(); });
    q.client.JoinRoom("echo");
    // A raw session, because it handles incoming data only when this phase pumps it, which is what
    // makes it the slow member.
    RawSession reader(daemon.roomsPort());
    reader.Hello("reader");
    reader.Send(wire::JoinRoom{"slow", 0, {}});
    reader.Pump(3000, [&] { return reader.Count<wire::JoinedRoom>() > 0; });
    ServiceUntil(all, [&] { return q.client.inRoom(); });

    std::vector<double> rtt;
    // p sends its current time as text, q returns it unchanged, and p subtracts it from the time
    // of arrival. Both readings come from the same clock; they are in whole milliseconds and
    // include the 1 ms sleeps between services.
    q.client.RegisterRpc(1, "Echo", [&](const RpcInfo&, const wire::ValueList& args) {
        q.client.Rpc(1, "Back", RpcTarget::Others, {args.at(0)});
    });
    p.client.RegisterRpc(1, "Back", [&](const RpcInfo&, const wire::ValueList& args) {
        rtt.push_back(static_cast<double>(NowMs() - std::stoll(args.at(0).asString())));
    });
    // Drives all the clients for the given time, with or without the big calls, so that the quiet
    // and the loaded measurement share the same pacing and differ only in the load.
    auto run = [&](int ms, bool attack) {
        const std::int64_t end = NowMs() + ms;
        std::int64_t nextEcho = NowMs(), nextRead = NowMs() + 500;
        while (NowMs() < end) {
            if (NowMs() >= nextEcho) {  // 20 round trips a second
                p.client.Rpc(1, "Echo", RpcTarget::Others, {std::to_string(NowMs())});
                // Advances from the planned time and not from now, so a late pass does not lower
                // the average rate.
                nextEcho += 50;
            }
            if (attack) sender.client.Rpc(1, "Deck", RpcTarget::Others, {std::string(4000, 'd')});
            const std::int64_t until = NowMs() + 7;  // about 150 calls a second
            while (NowMs() < until) {
                for (auto* c : all) c->client.Service();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (NowMs() >= nextRead && !reader.disconnected) {
                reader.Pump(1, [] { return false; });
                nextRead = NowMs() + 500;
            }
        }
    };
    run(3000, false);
    // Keeps the quiet samples apart before the list is reused for the loaded run.
    const std::vector<double> quiet = rtt;
    rtt.clear();
    const long rssBefore = ProcField(pid, "VmRSS:");
    const double cpuBefore = ProcCpuSeconds(pid);
    const std::int64_t attackStart = NowMs();
    std::int64_t cutAt = 0;
    const std::int64_t end = attackStart + seconds * 1000;
    // The load runs in slices of 250 ms, so that a disconnect is noticed between them; the
    // reported cut-off time is therefore only about that exact. It stays 0 while the member is
    // connected, and is then printed as -1.0.
    while (NowMs() < end) {
        run(250, true);
        if (!cutAt) reader.Pump(1, [] { return false; });
        if (!cutAt && reader.disconnected) cutAt = NowMs();
    }
    const double cpu = ProcCpuSeconds(pid) - cpuBefore;
    const double wall = static_cast<double>(NowMs() - attackStart) / 1000.0;
    std::printf(
        "slow reader: other clients' round trip p50 %.1f ms, p99 %.1f ms before; p50 %.1f ms, p99 %.1f ms "
        "during %d s of 4 kB calls at 150/s to a member reading twice a second; the member was cut off "
        "after %.1f s; daemon CPU %.0f %%, resident growth %ld MiB; load %s\n",
        Quantile(quiet, 0.5), Quantile(quiet, 0.99), Quantile(rtt, 0.5), Quantile(rtt, 0.99), seconds,
        cutAt ? static_cast<double>(cutAt - attackStart) / 1000.0 : -1.0, 100.0 * cpu / wall,
        (ProcField(pid, "VmRSS:") - rssBefore) / 1024, LoadAverage().c_str());
}

void ScanPhase(int seconds) {
    Daemon daemon;
    if (!daemon.varnd.ready()) return;
    long tried = 0, throttled = 0, code = 0;
    const std::int64_t end = NowMs() + seconds * 1000;
    while (NowMs() < end) {
        RawSession s(daemon.roomsPort());
        if (!s.Hello("scanner")) continue;
        for (int i = 0; i < 50 && NowMs() < end; ++i) {
            // The counter carries on across connections, so a new one does not repeat the last
            // one's codes. It starts at 1111, reaches 7671 after 6561 tries and then begins again.
            s.Send(wire::JoinRoom{std::to_string(1111 + code++ % 6561), 0, {}});
            s.Pump(20, [] { return false; });  // 50 a second: under the rate limit
        }
        // The pong shows that the daemon has got as far as the ping, which gives the answers to
        // the last tries time to arrive before they are counted.
        s.Send(wire::Ping{1});
        s.Pump(5000, [&] { return s.Count<wire::Pong>() > 0; });
        // Only these two results are counted, and apart, since a throttled try tells the scanner
        // nothing about its code.
        for (int c : s.Failures(OpOf<wire::JoinRoom>())) {
            if (c == wire::ResultCode::NoSuchRoom) ++tried;
            if (c == wire::ResultCode::JoinThrottled) ++throttled;
        }
    }
    std::printf(
        "scan: %ld codes tried in %d s from one address (%ld more were refused with the back-off, whose wait "
        "doubles up to a minute); load %s\n",
        tried, seconds, throttled, LoadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 20, scanSeconds = 60;
    std::string phases = "memory,flood,slow,scan";
    // Flags are read in pairs, so a last flag without a value is ignored, as is an unknown pair. A
    // value that is not a number reads as 0 and is clamped up to 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--seconds") seconds = std::clamp(std::atoi(argv[i + 1]), 1, 120);
        if (flag == "--scan-seconds") scanSeconds = std::clamp(std::atoi(argv[i + 1]), 1, 600);
        if (flag == "--phases") phases = argv[i + 1];
    }
    // Has to come before the flood, which calls ENet directly.
    if (enet_initialize() != 0) return 1;
    std::printf("load at start %s\n", LoadAverage().c_str());
    // Phases are matched by substring and run in this fixed order, whatever order the flag names
    // them in.
    if (phases.find("memory") != std::string::npos) {
        // The 512 MiB is only label text: no flag is passed, so the daemon's own default applies
        // and the label must be kept in step with it.
        MemoryPhase(seconds, {}, "default budget, 512 MiB");
        MemoryPhase(seconds, {"--rooms-memory-budget-mb", "64"}, "budget 64 MiB");
    }
    if (phases.find("flood") != std::string::npos) FloodPhase();
    // Capped at 15 s, even when --seconds asks for more.
    if (phases.find("slow") != std::string::npos) SlowPhase(std::min(seconds, 15));
    if (phases.find("scan") != std::string::npos) ScanPhase(scanSeconds);
    return 0;
}
