// varn_rooms_load: the room service load run. It starts the real varnd on a free loopback
// port, spreads N realtime clients over worker processes in four-seat rooms, lets every client
// send remote calls (to the others of its room) at a human pace (one a second) or as fast as
// its link allows (stress), and reports relayed deliveries per second, one-way latency
// (sender to receiver, through the daemon) at p50 and p99, daemon CPU time per delivery and
// daemon memory per connection. Several daemons (--varnd NAME=PATH) and the room framework
// peer (--peer DIR, run through its own load tool on the same workload) are measured back to
// back in alternating rounds, each figure with the load average and the server's run-queue
// wait, and the ratios are printed. As floors it then measures a raw ENet echo and a kernel UDP
// echo between two processes: a round trip has the same two hops as one relayed delivery.
//
// Everything stays on 127.0.0.1 and every phase is bounded in time. Run it from a Release or
// RelWithDebInfo build; see bench/README.md.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/ProcStats.h"
#include "sdk/realtime/EnetTransport.h"
#include "sdk/realtime/RealtimeClient.h"

extern char** environ;

namespace {

using namespace varn;
using namespace varn::realtime;
namespace fs = std::filesystem;
using varn::proc::ProcField;

constexpr std::size_t kBuckets = 200001;  // one per microsecond up to 200 ms, then overflow

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
std::int64_t NowMs() {
    return NowNs() / 1000000;
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;  // its stdout
    FILE* in = nullptr;   // its stdin
};

Child SpawnChild(const std::vector<std::string>& args) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    c.in = fdopen(toChild[1], "w");
    c.out = fdopen(fromChild[0], "r");
    return c;
}

bool ReadLine(FILE* f, std::string& line) {
    char buf[512];
    if (!std::fgets(buf, sizeof buf, f)) return false;
    line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
}

double Percentile(const std::vector<std::uint64_t>& hist, double q) {
    std::uint64_t total = 0;
    for (auto c : hist) total += c;
    if (total == 0) return 0;
    const auto target = static_cast<std::uint64_t>(q * static_cast<double>(total - 1)) + 1;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < hist.size(); ++i) {
        seen += hist[i];
        if (seen >= target) return static_cast<double>(i);
    }
    return static_cast<double>(hist.size() - 1);
}

void RaiseFileLimit() {
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
}

// ---------------------------------------------------------------- worker: a share of the clients

// `ports`: the masters; with two, the first of each four creates its room through the first
// and the others join it through the second (another daemon sharing the room directory).
int Worker(const std::vector<std::uint16_t>& ports, int first, int count, const std::string& mode,
           int warmupMs, int measureMs) {
    RaiseFileLimit();
    const bool stress = mode == "stress";
    std::vector<std::unique_ptr<RealtimeClient>> clients;
    std::vector<EnetTransport*> links;
    for (int i = 0; i < count; ++i) {
        const std::uint16_t port = ports[i % 4 == 0 ? 0 : ports.size() - 1];
        auto t = std::make_unique<EnetTransport>(EnetEndpoint{"127.0.0.1", port});
        links.push_back(t.get());
        clients.push_back(std::make_unique<RealtimeClient>(std::move(t), NowMs));
    }
    std::vector<std::uint64_t> hist(kBuckets, 0);
    std::vector<std::int64_t> sent(count, 0), heardBy(count, 0);
    std::uint64_t received = 0, sentInWindow = 0;
    std::int64_t windowStart = 0, windowEnd = INT64_MAX;
    for (int i = 0; i < count; ++i) {
        clients[i]->RegisterRpc(1, "N", [&, i](const RpcInfo&, const wire::ValueList& args) {
            const auto& b = args[0].asBytes();
            std::int64_t ts = 0;
            std::memcpy(&ts, b.data(), sizeof ts);
            const int from = args[1].asInt() - first;
            if (from >= 0 && from < count && (from / 4) * 4 + ((from % 4) + 1) % 4 == i) ++heardBy[from];
            if (ts >= windowStart && ts < windowEnd) {
                const std::int64_t us = (NowNs() - ts) / 1000;
                ++hist[static_cast<std::size_t>(std::min<std::int64_t>(us, kBuckets - 1))];
                ++received;
            }
        });
    }
    // Join: the first of each four creates "b-<group>", the others join it once it exists.
    const std::int64_t joinDeadline = NowMs() + 120000;
    std::vector<bool> asked(count, false);
    int connecting = 0;
    // The daemon keeps a bounded number of handshakes in progress (fewer when nearly all of an
    // ENet host's slots are for clients): this worker's share, and a client whose handshake was
    // dropped for a newer one simply tries again.
    const char* share = std::getenv("VARN_LOAD_HANDSHAKES");
    const int maxHandshakes = share ? std::max(1, std::atoi(share)) : 8;
    std::vector<int> retries(count, 0);
    const auto connect = [&](int i) {
        AppSettings app;
        app.appId = "bench";
        app.nickname = "c" + std::to_string(first + i);
        clients[i]->ConnectUsingSettings(app);
    };
    for (;;) {
        int handshaking = 0;
        for (int i = 0; i < connecting; ++i) handshaking += !clients[i]->isConnectedAndReady();
        for (int k = 0; k < 8 && connecting < count && handshaking < maxHandshakes; ++k, ++handshaking)
            connect(connecting++);
        bool all = connecting == count;
        for (int i = 0; i < connecting; ++i) {
            RealtimeClient& c = *clients[i];
            c.Service();
            if (c.state() == ClientState::Disconnected) {
                if (!asked[i] && retries[i] < 50) {
                    ++retries[i];
                    connect(i);
                    all = false;
                    continue;
                }
                std::fprintf(stderr, "client %d lost its link: %s\n", first + i,
                             wire::DisconnectCauseName(c.lastDisconnectCause()));
                return 1;
            }
            const std::string room = "b-" + std::to_string((first + i) / 4);
            if (c.isConnectedAndReady() && !c.inRoom() && !asked[i]) {
                if (i % 4 == 0) {
                    RoomOptions o;
                    o.maxPlayers = 4;
                    o.isVisible = false;
                    asked[i] = c.CreateRoom(room, o);
                } else if (clients[i - i % 4]->inRoom()) {
                    asked[i] = c.JoinRoom(room);
                }
            }
            all = all && c.inRoom() && c.room().memberCount() == 4;
        }
        if (all) break;
        if (NowMs() > joinDeadline) {
            std::fprintf(stderr, "worker %d: rooms not filled in time\n", first);
            return 1;
        }
        SleepMs(5);
    }
    int epoll = epoll_create1(0);
    for (int i = 0; i < count; ++i) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = static_cast<std::uint32_t>(i);
        epoll_ctl(epoll, EPOLL_CTL_ADD, links[i]->socketHandle(), &ev);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    if (!ReadLine(stdin, line) || line != "go") return 1;

    const std::int64_t t0 = NowNs();
    windowStart = t0 + std::int64_t{warmupMs} * 1000000;
    windowEnd = windowStart + std::int64_t{measureMs} * 1000000;
    const std::int64_t stopSending = windowEnd;
    const std::int64_t stopAll = windowEnd + 1000 * 1000000LL;  // let the last ones arrive
    std::mt19937 random(static_cast<unsigned>(first));
    std::vector<std::int64_t> nextSend(count);
    for (auto& n : nextSend) n = t0 + std::uniform_int_distribution<std::int64_t>(0, 999999999)(random);
    std::vector<epoll_event> ready(256);
    std::int64_t lastFull = 0;
    int nextSweep = 0;
    auto send = [&](int i, std::int64_t now) {
        wire::Bytes ts(8);
        std::memcpy(ts.data(), &now, 8);
        clients[i]->Rpc(1, "N", RpcTarget::Others, {ts, first + i});
        clients[i]->SendOutgoingCommands();
        ++sent[i];
        if (now >= windowStart && now < windowEnd) ++sentInWindow;
    };
    for (;;) {
        const std::int64_t now = NowNs();
        if (now >= stopAll) break;
        if (now < stopSending) {
            for (int i = 0; i < count; ++i) {
                if (stress) {
                    if (sent[i] - heardBy[i] < 16) send(i, NowNs());
                } else if (now >= nextSend[i]) {
                    nextSend[i] += 1000000000;
                    send(i, NowNs());
                }
            }
        }
        const int n = epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()), 1);
        for (int k = 0; k < n; ++k) clients[ready[k].data.u32]->Service();
        // Timers, resends and pings of quiet links: every client every 100 ms, a slice every
        // 5 ms, so no single sweep holds up the links that have something to read.
        if (now - lastFull > 5000000) {
            lastFull = now;
            const int slice = std::max(1, count / 20);
            for (int k = 0; k < slice; ++k, nextSweep = (nextSweep + 1) % count)
                clients[nextSweep]->Service();
        }
    }
    for (std::size_t us = 0; us < kBuckets; ++us)
        if (hist[us]) std::printf("h %zu %llu\n", us, static_cast<unsigned long long>(hist[us]));
    std::printf("sent %llu\nrecv %llu\nend\n", static_cast<unsigned long long>(sentInWindow),
                static_cast<unsigned long long>(received));
    std::fflush(stdout);
    for (auto& c : clients) c->Disconnect();
    return 0;
}

// ---------------------------------------------------------------- the raw ENet echo floor

int EchoServer() {
    enet_initialize();
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* host = enet_host_create(&address, 4, 1, 0, 0);
    host->checksum = enet_crc32;
    std::printf("port %u\n", host->address.port);
    std::fflush(stdout);
    ENetEvent e;
    for (;;) {
        if (enet_host_service(host, &e, 1) <= 0) continue;
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            if (enet_peer_send(e.peer, 0, e.packet) != 0) enet_packet_destroy(e.packet);
            enet_host_flush(host);
        }
    }
}

// Back to back (gapMs 0) shows the link itself; with a gap both sides sleep between round trips,
// as the daemon and clients do at a human pace, so wake-up time is part of the figure.
void EchoFloor(const std::string& self, int count, int gapMs) {
    Child server = SpawnChild({self, "--echo-server"});
    std::string line;
    if (!ReadLine(server.out, line)) return;
    const auto port = static_cast<enet_uint16>(std::atoi(line.c_str() + 5));
    ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
    host->checksum = enet_crc32;
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = port;
    ENetPeer* peer = enet_host_connect(host, &address, 1, 0);
    ENetEvent e;
    const std::int64_t deadline = NowMs() + 5000;
    while (NowMs() < deadline &&
           !(enet_host_service(host, &e, 10) > 0 && e.type == ENET_EVENT_TYPE_CONNECT)) {
    }
    std::vector<std::uint64_t> hist(kBuckets, 0);
    const std::int64_t end = NowMs() + 60000;
    const int warm = gapMs > 0 ? 20 : 1000;
    for (int i = 0; i < count + warm && NowMs() < end; ++i) {
        const std::int64_t t = NowNs();
        std::uint8_t payload[24] = {};
        std::memcpy(payload, &t, 8);
        enet_peer_send(peer, 0, enet_packet_create(payload, sizeof payload, ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
        for (;;) {
            if (enet_host_service(host, &e, 1) > 0 && e.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(e.packet);
                break;
            }
        }
        if (i >= warm)
            ++hist[std::min<std::size_t>(static_cast<std::size_t>((NowNs() - t) / 1000), kBuckets - 1)];
        if (gapMs > 0) SleepMs(gapMs);
    }
    std::printf(
        "raw ENet echo, 2 processes, %d round trips %s: round trip p50 %.0f us, p99 %.0f us "
        "(one way about %.0f / %.0f us)\n",
        count, gapMs > 0 ? ("every " + std::to_string(gapMs) + " ms").c_str() : "back to back",
        Percentile(hist, 0.5), Percentile(hist, 0.99), Percentile(hist, 0.5) / 2, Percentile(hist, 0.99) / 2);
    enet_host_destroy(host);
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
}

// ---------------------------------------------------------------- the kernel UDP floor

// A 24-byte datagram echoed between two processes with blocking reads: what the kernel alone
// costs for the two hops, under the ENet echo.
void UdpFloor(int count, int gapMs) {
    int a = socket(AF_INET, SOCK_DGRAM, 0), b = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in aAddr = addr, bAddr = addr;
    socklen_t len = sizeof addr;
    if (bind(a, reinterpret_cast<sockaddr*>(&aAddr), sizeof aAddr) != 0 ||
        bind(b, reinterpret_cast<sockaddr*>(&bAddr), sizeof bAddr) != 0 ||
        getsockname(a, reinterpret_cast<sockaddr*>(&aAddr), &len) != 0 ||
        getsockname(b, reinterpret_cast<sockaddr*>(&bAddr), &len) != 0 ||
        connect(a, reinterpret_cast<sockaddr*>(&bAddr), sizeof bAddr) != 0 ||
        connect(b, reinterpret_cast<sockaddr*>(&aAddr), sizeof aAddr) != 0) {
        std::printf("kernel UDP floor: cannot set up the sockets\n");
        return;
    }
    timeval tv{1, 0};
    setsockopt(a, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const pid_t echo = fork();
    if (echo == 0) {
        char buf[64];
        for (;;) {
            const ssize_t n = recv(b, buf, sizeof buf, 0);
            if (n <= 0 || send(b, buf, static_cast<std::size_t>(n), 0) < 0) _exit(0);
        }
    }
    std::vector<std::uint64_t> hist(kBuckets, 0);
    const std::int64_t end = NowMs() + 30000;
    const int warm = gapMs > 0 ? 20 : 1000;
    int lost = 0;
    for (int i = 0; i < count + warm && NowMs() < end; ++i) {
        char payload[24] = {};
        const std::int64_t t = NowNs();
        if (send(a, payload, sizeof payload, 0) < 0 || recv(a, payload, sizeof payload, 0) <= 0) {
            ++lost;
            continue;
        }
        if (i >= warm)
            ++hist[std::min<std::size_t>(static_cast<std::size_t>((NowNs() - t) / 1000), kBuckets - 1)];
        if (gapMs > 0) SleepMs(gapMs);
    }
    std::printf("kernel UDP echo, 2 processes, %d round trips %s: round trip p50 %.0f us, p99 %.0f us%s\n",
                count, gapMs > 0 ? ("every " + std::to_string(gapMs) + " ms").c_str() : "back to back",
                Percentile(hist, 0.5), Percentile(hist, 0.99), lost ? " (some lost)" : "");
    kill(echo, SIGTERM);
    waitpid(echo, nullptr, 0);
    close(a);
    close(b);
}

// ---------------------------------------------------------------- driver

// One measured cell of one system.
struct Figures {
    bool ok = false;
    double deliveriesPerSecond = 0;
    unsigned long long sent = 0, delivered = 0;
    double p50us = 0, p99us = 0;
    double cpuSeconds = 0, perCpuSecond = 0;
    double kbPerConnection = 0;
    double windowSeconds = 0;
    double load = 0;         // one-minute load average as the window began
    double waitMsPerS = -1;  // the server's run-queue wait per second, -1 when not read
};

struct System {
    std::string name;
    std::string path;  // a varnd binary, or the peer's folder
    bool peer = false;
    // How many game servers the daemon runs behind its master (-1: its own default, and no flag
    // for a daemon that predates them).
    int gameServers = -1;
    int daemons = 1;  // 2: two daemons sharing a room directory in a redis-server of the run's own
};

Figures RunLoad(const std::string& self, const std::string& varnd, int gameServers, int daemonCount,
                int clients, int perProcess, const std::string& mode, int warmupMs, int measureMs) {
    Figures f;
    const fs::path dir = fs::temp_directory_path() / ("varn-rooms-load-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Each daemon admits the whole crowd: with two, every room's joiners come through the other.
    std::vector<std::string> args = {varnd, "--rooms-port", "0", "--max-ccu", std::to_string(clients + 16),
                                     "--log-level", "warn",
                                     // Every client comes from 127.0.0.1: the per-address
                                     // handshake bound would refuse the load run's own crowd.
                                     "--rooms-max-half-open-per-address", "512"};
    if (mode == "stress") {
        args.insert(args.end(), {"--rooms-rate", "10000000", "--rooms-burst", "10000000"});
    }
    if (gameServers >= 0) args.insert(args.end(), {"--rooms-game-servers", std::to_string(gameServers)});
    // One ENet host has 4095 slots: those not taken by its share of the clients (and the 64 kept
    // for refusals) are what is left for handshakes in progress.
    const int hosts = std::max(1, gameServers);
    const int halfOpen = std::clamp(4095 - 64 - ((clients + hosts - 1) / hosts + 16), 1, 512);
    args.insert(args.end(), {"--rooms-max-half-open", std::to_string(halfOpen)});
    const int workerCount = (clients + perProcess - 1) / perProcess;
    setenv("VARN_LOAD_HANDSHAKES", std::to_string(std::max(1, halfOpen / workerCount)).c_str(), 1);
    std::vector<Child> daemons;
    Child redis;
    const auto stopAll = [&] {
        for (auto& d : daemons) kill(d.pid, SIGTERM);
        for (auto& d : daemons) waitpid(d.pid, nullptr, 0);
        if (redis.pid > 0) {
            kill(redis.pid, SIGTERM);
            waitpid(redis.pid, nullptr, 0);
        }
        fs::remove_all(dir);
    };
    if (daemonCount > 1) {
        const int redisPort = 20000 + static_cast<int>(getpid() % 20000);
        redis = SpawnChild({"/usr/bin/redis-server", "--port", std::to_string(redisPort), "--bind",
                            "127.0.0.1", "--save", "", "--appendonly", "no", "--dir", dir.string()});
        SleepMs(300);
        args.insert(args.end(), {"--rooms-directory", "redis://127.0.0.1:" + std::to_string(redisPort)});
    }
    std::string port;
    for (int d = 0; d < daemonCount; ++d) {
        const fs::path data = dir / ("varnd-" + std::to_string(d));
        std::vector<std::string> with = args;
        with.insert(with.begin() + 1, {"--data-dir", data.string()});
        daemons.push_back(SpawnChild(with));
        for (int i = 0; i < 3000 && !fs::exists(data / "ports.json"); ++i)
            SleepMs(10);  // a wrapper (valgrind) starts slowly
        const std::string ports = varn::proc::ReadWholeFile((data / "ports.json").string());
        const auto at = ports.find("\"rooms\":");
        if (at == std::string::npos) {
            std::printf("%s %d: the daemon did not start\n", mode.c_str(), clients);
            stopAll();
            return f;
        }
        port += (port.empty() ? "" : ",") + std::to_string(std::atoi(ports.c_str() + at + 8));
    }
    const auto sumOver = [&](auto read) {
        decltype(read(pid_t{})) total{};
        for (const auto& d : daemons) total += read(d.pid);
        return total;
    };
    const auto rss = [&] { return sumOver([](pid_t pid) { return ProcField(pid, "VmRSS:"); }); };
    const auto sched = [&] {
        std::pair<double, double> total{0, 0};
        for (const auto& d : daemons) {
            const auto [cpu, wait] = varn::proc::ProcSchedNs(d.pid);
            total.first += static_cast<double>(cpu);
            total.second += static_cast<double>(wait);
        }
        return total;
    };
    SleepMs(100);
    const long rssBefore = rss();
    std::vector<Child> workers;
    for (int first = 0; first < clients; first += perProcess) {
        const int n = std::min(perProcess, clients - first);
        workers.push_back(SpawnChild({self, "--worker", port, std::to_string(first), std::to_string(n), mode,
                                      std::to_string(warmupMs), std::to_string(measureMs)}));
    }
    bool ok = true;
    std::string line;
    for (auto& w : workers) ok = ok && ReadLine(w.out, line) && line == "ready";
    if (!ok) {
        std::printf("%s %d: a worker failed to seat its clients\n", mode.c_str(), clients);
    } else {
        const long rssAfter = rss();
        for (auto& w : workers) {
            std::fprintf(w.in, "go\n");
            std::fflush(w.in);
        }
        SleepMs(warmupMs);
        f.load = varn::proc::LoadAverage1();
        // CPU time from the scheduler's own account (nanoseconds, not clock ticks).
        // With VARN_BENCH_CALLGRIND set (a daemon run under valgrind's callgrind through a
        // wrapper), its counts are zeroed as the window opens and dumped as it closes, so the
        // dump holds the instructions of exactly the measured deliveries.
        const bool callgrind = std::getenv("VARN_BENCH_CALLGRIND") != nullptr;
        const std::string control = "callgrind_control " + std::to_string(daemons.front().pid);
        if (callgrind && std::system((control + " --zero >/dev/null").c_str()) != 0)
            std::fprintf(stderr, "callgrind_control could not zero the counts\n");
        const auto [cpu0, wait0] = sched();
        SleepMs(measureMs);
        const auto [cpu1, wait1] = sched();
        if (callgrind && std::system((control + " --dump=window >/dev/null").c_str()) != 0)
            std::fprintf(stderr, "callgrind_control could not dump the counts\n");
        std::vector<std::uint64_t> hist(kBuckets, 0);
        for (auto& w : workers) {
            while (ReadLine(w.out, line) && line != "end") {
                unsigned long long a = 0, b = 0;
                if (std::sscanf(line.c_str(), "h %llu %llu", &a, &b) == 2)
                    hist[a] += b;
                else if (std::sscanf(line.c_str(), "sent %llu", &a) == 1)
                    f.sent += a;
                else if (std::sscanf(line.c_str(), "recv %llu", &a) == 1)
                    f.delivered += a;
            }
        }
        f.ok = true;
        f.windowSeconds = measureMs / 1000.0;
        f.deliveriesPerSecond = static_cast<double>(f.delivered) / f.windowSeconds;
        f.p50us = Percentile(hist, 0.5);
        f.p99us = Percentile(hist, 0.99);
        f.cpuSeconds = (cpu1 - cpu0) / 1e9;
        f.perCpuSecond = f.cpuSeconds > 0 ? static_cast<double>(f.delivered) / f.cpuSeconds : 0;
        f.kbPerConnection = static_cast<double>(rssAfter - rssBefore) / clients;
        f.waitMsPerS = (wait1 - wait0) / 1e6 / (measureMs / 1000.0);
    }
    for (auto& w : workers) {
        kill(w.pid, SIGTERM);
        waitpid(w.pid, nullptr, 0);
    }
    stopAll();
    return f;
}

// The child of `parent` whose command line holds `needle`; -1 when there is none (yet).
pid_t ChildWith(pid_t parent, const std::string& needle) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] < '0' || name[0] > '9') continue;
        const std::string stat = varn::proc::ReadWholeFile(entry.path().string() + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &ppid) != 1 || ppid != parent) continue;
        std::string cmdline = varn::proc::ReadWholeFile(entry.path().string() + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(needle) != std::string::npos) return static_cast<pid_t>(std::stoi(name));
    }
    return -1;
}

// The peer's own load tool (rooms-load.js in its folder, npm packages installed) for one cell.
// Its server is a child of the tool; its run-queue wait is read while the clients send.
Figures RunPeer(const std::string& peerDir, int clients, int perProcess, const std::string& mode,
                int warmupMs, int measureMs) {
    Figures f;
    const fs::path json =
        fs::temp_directory_path() / ("varn-rooms-peer-" + std::to_string(getpid()) + ".json");
    fs::remove(json);
    Child tool = SpawnChild({"/usr/bin/env", "node", (fs::path(peerDir) / "rooms-load.js").string(),
                             "--clients", std::to_string(clients), "--modes", mode, "--per-process",
                             std::to_string(perProcess), "--seconds", std::to_string(measureMs / 1000),
                             "--warmup", std::to_string(warmupMs / 1000), "--json", json.string()});
    std::thread reader([&] {
        std::string line;
        while (ReadLine(tool.out, line)) {
        }
    });
    // The window opens once every client is seated, which the tool does not announce: the wait
    // is read from the moment its server starts doing real work, over the last `measureMs`.
    pid_t server = -1;
    std::vector<std::pair<std::int64_t, double>> waits;  // (ms, ns waited so far)
    double load = 0;
    const std::int64_t deadline = NowMs() + 240000;
    for (;;) {
        if (waitpid(tool.pid, nullptr, WNOHANG) == tool.pid) break;
        if (NowMs() > deadline) {
            kill(tool.pid, SIGTERM);
            waitpid(tool.pid, nullptr, 0);
            break;
        }
        if (server < 0) server = ChildWith(tool.pid, "server.js");
        if (server > 0) {
            const double w = varn::proc::ProcSchedNs(server).second;
            if (w > 0) waits.emplace_back(NowMs(), w);
            if (waits.size() % 10 == 1) load = varn::proc::LoadAverage1();
        }
        SleepMs(100);
    }
    reader.join();
    std::fclose(tool.out);
    std::fclose(tool.in);
    const std::string text = varn::proc::ReadWholeFile(json.string());
    fs::remove(json);
    const auto all = nlohmann::json::parse(text, nullptr, false);
    if (!all.is_array() || all.empty()) {
        std::printf("%s %d: the peer's tool reported nothing\n", mode.c_str(), clients);
        return f;
    }
    const auto& r = all[0];
    f.ok = true;
    f.windowSeconds = measureMs / 1000.0;
    f.deliveriesPerSecond = r.value("deliveriesPerSecond", 0.0);
    f.sent = r.value("sent", 0ULL);
    f.delivered = r.value("delivered", 0ULL);
    f.p50us = r.value("p50us", 0.0);
    f.p99us = r.value("p99us", 0.0);
    f.cpuSeconds = r.value("serverCpuSeconds", 0.0);
    f.perCpuSecond = r.value("deliveriesPerCpuSecond", 0.0);
    f.kbPerConnection = r.value("kbPerConnection", 0.0);
    f.load = load;
    // The window ends about a second before the server stops (the tool collects, then stops it).
    if (waits.size() >= 2) {
        const std::int64_t end = waits.back().first - 1000, begin = end - measureMs;
        const auto at = [&](std::int64_t ms) {
            for (const auto& [t, w] : waits)
                if (t >= ms) return w;
            return waits.back().second;
        };
        f.waitMsPerS = (at(end) - at(begin)) / 1e6 / (measureMs / 1000.0);
    }
    return f;
}

void PrintFigures(int round, const std::string& name, const std::string& mode, int clients,
                  const Figures& f) {
    if (!f.ok) return;
    const bool stress = mode == "stress";
    const unsigned long long expected = f.sent * 3;  // each call reaches the three others
    std::printf("  round %d %-8s %-6s %5d: %9.0f deliveries/s, %9.0f per server CPU-second (%.2f us each)",
                round, name.c_str(), mode.c_str(), clients, f.deliveriesPerSecond, f.perCpuSecond,
                f.delivered ? f.cpuSeconds * 1e6 / static_cast<double>(f.delivered) : 0.0);
    if (stress)
        // A closed window: each client keeps 16 calls in flight, so the time through it is what
        // the throughput allows (Little's law), not a latency of the server.
        std::printf(", closed window of 16 calls per client: %.1f ms through it",
                    f.sent ? clients * 16.0 * 1000.0 * f.windowSeconds / static_cast<double>(f.sent) : 0.0);
    else
        std::printf(", one-way p50 %.0f us, p99 %.0f us", f.p50us, f.p99us);
    std::printf(
        ", %llu of %llu deliveries uncounted, %.1f KB/connection; load %.0f, server run-queue wait %.1f "
        "ms/s\n",
        expected > f.delivered ? expected - f.delivered : 0ULL, expected, f.kbPerConnection, f.load,
        f.waitMsPerS);
    std::fflush(stdout);
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<int> ParseList(const std::string& s) {
    std::vector<int> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(std::atoi(item.c_str()));
    return out;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: varn_rooms_load [--clients 400,1000,4000] [--modes pace,stress] [--per-process 200] "
                 "[--seconds 10] [--warmup 2] [--rounds 3] [--echo 20000] [--game-servers N] [--varnd "
                 "NAME=PATH[@N]]... "
                 "[--peer DIR]\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 7 && a[0] == "--worker") {
        std::vector<std::uint16_t> ports;
        for (int p : ParseList(a[1])) ports.push_back(static_cast<std::uint16_t>(p));
        return Worker(ports, std::stoi(a[2]), std::stoi(a[3]), a[4], std::stoi(a[5]), std::stoi(a[6]));
    }
    if (a.size() == 1 && a[0] == "--echo-server") return EchoServer();

    std::vector<int> counts = {400, 1000, 4000};
    std::string modes = "pace,stress";
    int perProcess = 200, seconds = 10, warmup = 2, echo = 20000, rounds = 3, gameServers = -1;
    std::vector<System> systems;
    for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
        if (a[i] == "--clients") {
            counts = ParseList(a[i + 1]);
        } else if (a[i] == "--modes") {
            modes = a[i + 1];
        } else if (a[i] == "--per-process") {
            perProcess = std::stoi(a[i + 1]) / 4 * 4;
        } else if (a[i] == "--seconds") {
            seconds = std::stoi(a[i + 1]);
        } else if (a[i] == "--warmup") {
            warmup = std::stoi(a[i + 1]);
        } else if (a[i] == "--rounds") {
            rounds = std::stoi(a[i + 1]);
        } else if (a[i] == "--game-servers") {
            gameServers = std::stoi(a[i + 1]);
        } else if (a[i] == "--echo") {
            echo = std::stoi(a[i + 1]);
        } else if (a[i] == "--varnd") {
            // NAME=PATH or NAME=PATH@N: N game servers behind its master.
            const auto eq = a[i + 1].find('=');
            std::string path = eq == std::string::npos ? std::string() : a[i + 1].substr(eq + 1);
            int servers = -1, count = 1;
            if (const auto at = path.rfind('@'); at != std::string::npos) {
                servers = std::atoi(path.c_str() + at + 1);
                if (const auto x = path.find('x', at); x != std::string::npos)
                    count = std::atoi(path.c_str() + x + 1);
                path.resize(at);
            }
            if (eq == std::string::npos || !fs::exists(path)) {
                std::fprintf(stderr,
                             "varn_rooms_load: --varnd takes NAME=PATH[@GAME_SERVERS] of a varnd binary\n");
                return 2;
            }
            systems.push_back({a[i + 1].substr(0, eq), path, false, servers, std::clamp(count, 1, 2)});
        } else if (a[i] == "--peer") {
            if (!fs::exists(fs::path(a[i + 1]) / "rooms-load.js") ||
                !fs::exists(fs::path(a[i + 1]) / "node_modules")) {
                std::fprintf(stderr,
                             "varn_rooms_load: --peer takes the folder bench/rooms/peer-setup.sh prepared "
                             "(rooms-load.js and its node_modules)\n");
                return 2;
            }
            systems.push_back({"peer", a[i + 1], true, -1, 1});
        } else {
            Usage();
            return 2;
        }
    }
    if (a.size() % 2 != 0) {
        Usage();
        return 2;
    }
    if (perProcess < 4 || seconds < 1 || seconds > 60 || warmup < 0 || warmup > 30 || rounds < 1 ||
        rounds > 9) {
        std::fprintf(stderr,
                     "varn_rooms_load: --per-process at least 4, --seconds 1 to 60, --warmup 0 to 30, "
                     "--rounds 1 to 9\n");
        return 2;
    }
    if (std::none_of(systems.begin(), systems.end(), [](const System& s) { return !s.peer; }))
        systems.insert(systems.begin(), {"service", VARND_PATH, false, -1, 1});
    signal(SIGPIPE, SIG_IGN);
    std::printf(
        "room service load run: four-seat rooms, remote calls to the other three members; load at start %s\n",
        varn::proc::LoadAverage().c_str());
    std::stringstream modeList(modes);
    std::string mode;
    std::vector<std::string> modeNames;
    while (std::getline(modeList, mode, ',')) modeNames.push_back(mode);

    struct Cell {
        std::string mode;
        int clients;
        std::vector<std::vector<Figures>> bySystem;  // [system][round]
    };
    std::vector<Cell> cells;
    for (const auto& m : modeNames)
        for (int n : counts)
            cells.push_back({m, n / 4 * 4, std::vector<std::vector<Figures>>(systems.size())});
    // Each cell runs every system back to back, alternating the order from round to round, so
    // that a change of the machine's load falls on both sides of a ratio.
    for (int round = 1; round <= rounds; ++round)
        for (Cell& cell : cells)
            for (std::size_t k = 0; k < systems.size(); ++k) {
                const std::size_t s = round % 2 ? k : systems.size() - 1 - k;
                const System& sys = systems[s];
                Figures f = sys.peer
                                ? RunPeer(sys.path, cell.clients, perProcess, cell.mode, warmup * 1000,
                                          seconds * 1000)
                                : RunLoad(self, sys.path, sys.gameServers < 0 ? gameServers : sys.gameServers,
                                          sys.daemons, cell.clients, perProcess, cell.mode, warmup * 1000,
                                          seconds * 1000);
                PrintFigures(round, sys.name, cell.mode, cell.clients, f);
                cell.bySystem[s].push_back(f);
            }

    // Medians over the rounds and, for each pair of systems, the ratio in each round.
    std::printf("\nmedians over %d rounds (load average as each window began):\n", rounds);
    for (const Cell& cell : cells) {
        for (std::size_t s = 0; s < systems.size(); ++s) {
            std::vector<double> p50, p99, dpcs, load, wait;
            for (const Figures& f : cell.bySystem[s])
                if (f.ok) {
                    p50.push_back(f.p50us);
                    p99.push_back(f.p99us);
                    dpcs.push_back(f.perCpuSecond);
                    load.push_back(f.load);
                    wait.push_back(f.waitMsPerS);
                }
            if (cell.mode == "stress")
                std::printf("  %-6s %5d %-8s window-bound         %9.0f deliveries per CPU-s",
                            cell.mode.c_str(), cell.clients, systems[s].name.c_str(), Median(dpcs));
            else
                std::printf("  %-6s %5d %-8s p50 %6.0f us p99 %6.0f us %9.0f deliveries per CPU-s",
                            cell.mode.c_str(), cell.clients, systems[s].name.c_str(), Median(p50),
                            Median(p99), Median(dpcs));
            std::printf("  (load %.0f-%.0f, run-queue wait %.0f ms/s)\n",
                        load.empty() ? 0 : *std::min_element(load.begin(), load.end()),
                        load.empty() ? 0 : *std::max_element(load.begin(), load.end()), Median(wait));
        }
        // Ratios of each system against an earlier one (the peer always below the line).
        for (std::size_t i = 0; i < systems.size(); ++i)
            for (std::size_t j = i + 1; j < systems.size(); ++j) {
                const std::size_t x = systems[j].peer ? j : i, y = systems[j].peer ? i : j;
                std::printf("    %s against %s, per round: deliveries per CPU-s", systems[y].name.c_str(),
                            systems[x].name.c_str());
                const auto& fx = cell.bySystem[x];
                const auto& fy = cell.bySystem[y];
                std::string p99s;
                for (std::size_t r = 0; r < fx.size() && r < fy.size(); ++r) {
                    if (!fx[r].ok || !fy[r].ok) continue;
                    std::printf(" %.2fx",
                                fx[r].perCpuSecond > 0 ? fy[r].perCpuSecond / fx[r].perCpuSecond : 0);
                    char buf[32];
                    std::snprintf(buf, sizeof buf, " %.2fx", fy[r].p99us > 0 ? fx[r].p99us / fy[r].p99us : 0);
                    p99s += buf;
                }
                if (cell.mode == "pace")
                    std::printf("; p99 %s's over %s's:%s", systems[x].name.c_str(), systems[y].name.c_str(),
                                p99s.c_str());
                std::printf("\n");
            }
    }
    std::fflush(stdout);
    std::printf("\nfloors (load %s):\n", varn::proc::LoadAverage().c_str());
    enet_initialize();
    EchoFloor(self, echo, 0);
    EchoFloor(self, std::max(100, echo / 20), 5);
    UdpFloor(echo, 0);
    UdpFloor(std::max(100, echo / 20), 5);
    return 0;
}
