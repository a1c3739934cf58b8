// varn_backend_crowd: the backend's HTTP server under a crowd, and the two event-driven fronts
// it could be built on, side by side in one run. For each front a server process hosts the
// same backend core on a fresh SQLite database (limits off: every client here shares one
// address), and this process measures an honest client's latency (player-data reads and writes
// on one kept-alive connection, at a steady pace):
//   1. alone;
//   2. beside --idle kept-alive connections (10,000; each made one request and then waits) and
//      --attackers clients (200) that drip a request header one line a second and come back
//      whenever they are cut off.
// The fronts: "beast" is the daemon's HttpBackendServer (Boost.Beast on asio, I/O threads plus a
// worker pool for the store, header and body deadlines); "mhd" is libmicrohttpd 0.9 in its
// epoll mode with a thread pool running the handlers (its only deadline is an idle time-out);
// "port=P" is a server already listening on 127.0.0.1:P (a varnd of another build, say).
// Every phase is bounded in time and all traffic stays on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/backend/BenchReport.h"
#include "sdk/http/HttpJsonClient.h"
#include "services/backend/BackendService.h"
#include "services/backend/HttpBackendServer.h"
#include "services/backend/SqliteBackendStore.h"
#include "services/backend/TitleSeed.h"

#ifdef VARN_BENCH_MHD
#include <microhttpd.h>
#endif

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Options {
    int idle = 10'000;
    int attackers = 200;
    int seconds = 10;
    int pacedPerSecond = 200;
    std::vector<std::string> fronts = {"beast", "mhd"};
};

void RaiseFileLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

std::unique_ptr<varn::backend::BackendService> MakeCore(const fs::path& dir) {
    auto store = varn::backend::SqliteBackendStore::Open(
        (dir / "backend.db").string(), varn::backend::SqliteBackendStore::SyncMode::Grouped);
    if (!store) throw std::runtime_error(store.error().message);
    auto seed =
        varn::backend::LoadTitleSeedFile(std::string(VARN_SOURCE_DIR) + "/assets/backend/title-seed.json");
    if (!seed || !varn::backend::SeedTitleOnce(*store.value(), "VARN", seed.value(), 0))
        throw std::runtime_error("seed");
    varn::backend::BackendServiceConfig config;
    config.requestsPerAddress = {};
    config.accountsPerAddress = {};
    config.requestsPerAccount = {};
    auto core = varn::backend::BackendService::Create(std::move(store).value(), config);
    if (!core) throw std::runtime_error(core.error().message);
    return std::move(core).value();
}

#ifdef VARN_BENCH_MHD
// libmicrohttpd around the same core: the body is gathered, then the handler runs on the pool
// thread that serves the connection.
struct MhdRequest {
    std::string body;
};

MHD_Result MhdAnswer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char* upload, size_t* uploadSize, void** state) {
    auto& core = *static_cast<varn::backend::BackendService*>(cls);
    if (!*state) {
        *state = new MhdRequest;
        return MHD_YES;
    }
    auto* request = static_cast<MhdRequest*>(*state);
    if (*uploadSize) {
        request->body.append(upload, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    const std::string path = url;
    varn::backend::BackendAnswer answer;
    const char* ticket = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Session-Ticket");
    if (path.rfind("/v1/", 0) == 0 && std::string(method) == "POST") {
        answer = core.HandleText(path.substr(4), request->body, ticket ? ticket : "", "127.0.0.1");
    } else {
        answer = varn::backend::BackendService::ErrorAnswer(1017, "no endpoint");
    }
    const std::string text = answer.Text();
    MHD_Response* response =
        MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, "Content-Type", "application/json");
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return queued;
}

void MhdDone(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<MhdRequest*>(*state);
    *state = nullptr;
}
#endif

// The server process: hosts the core behind `front`, writes its port to `portFile`, serves until
// SIGTERM.
[[noreturn]] void ServeChild(const std::string& front, const fs::path& dir, const fs::path& portFile) {
    RaiseFileLimit();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    auto core = MakeCore(dir);
    int port = 0;
    std::unique_ptr<varn::backend::HttpBackendServer> beast;
#ifdef VARN_BENCH_MHD
    MHD_Daemon* mhd = nullptr;
#endif
    if (front == "beast") {
        beast = std::make_unique<varn::backend::HttpBackendServer>(*core,
                                                                   varn::backend::HttpBackendServerConfig{});
        if (!beast->Start()) _exit(3);
        port = beast->port();
    } else {
#ifdef VARN_BENCH_MHD
        mhd = MHD_start_daemon(
            MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TCP_FASTOPEN, 0, nullptr, nullptr, &MhdAnswer, core.get(),
            MHD_OPTION_THREAD_POOL_SIZE, 8u, MHD_OPTION_CONNECTION_LIMIT, 30000u,
            MHD_OPTION_CONNECTION_TIMEOUT, 60u, MHD_OPTION_NOTIFY_COMPLETED, &MhdDone, nullptr,
            MHD_OPTION_LISTENING_ADDRESS_REUSE, 1u, MHD_OPTION_LISTEN_BACKLOG_SIZE, 4096u, MHD_OPTION_END);
        if (!mhd) _exit(3);
        port = MHD_get_daemon_info(mhd, MHD_DAEMON_INFO_BIND_PORT)->port;
#else
        _exit(4);
#endif
    }
    std::ofstream(portFile) << port;
    int signal = 0;
    sigwait(&stop, &signal);
    beast.reset();
#ifdef VARN_BENCH_MHD
    if (mhd) MHD_stop_daemon(mhd);
#endif
    core.reset();
    _exit(0);
}

using varn::bench::ConnectLoopback;
using varn::bench::Latency;
using varn::bench::LoadAverage;

// What the honest player saw: its reads, and its writes (each acknowledged once durable).
struct Seen {
    Latency reads, writes;
    long readErrors = 0, writeErrors = 0;
};

// The honest player: a read and a write of its own data, alternately, at a steady pace.
Seen Honest(int port, const std::string& ticket, int seconds, int perSecond) {
    varn::http::HttpClientConfig cfg;
    cfg.port = port;
    varn::http::HttpJsonClient client(cfg);
    const varn::http::HttpHeaders h = {{"X-Session-Ticket", ticket}};
    std::vector<double> us[2];
    long errors[2] = {};
    const auto gap = std::chrono::microseconds(1'000'000 / std::max(1, perSecond));
    auto next = Clock::now();
    const auto until = next + std::chrono::seconds(seconds);
    for (long n = 0; Clock::now() < until; ++n) {
        std::this_thread::sleep_until(next);
        next += gap;
        const auto a = Clock::now();
        auto r = n % 2 ? client.Post("/v1/player-data/get", json::object(), h)
                       : client.Post("/v1/player-data/update", {{"data", {{"n", std::to_string(n)}}}}, h);
        const auto b = Clock::now();
        const std::size_t kind = n % 2 ? 0 : 1;
        if (!r || r.value().status != 200) {
            ++errors[kind];
            continue;
        }
        us[kind].push_back(varn::bench::Micros(b - a));
    }
    return {varn::bench::Summarise(us[0]), varn::bench::Summarise(us[1]), errors[0], errors[1]};
}

void PrintLatency(const std::string& what, const Seen& seen) {
    for (const auto& [kind, l, errors] : {std::tuple{"reads", seen.reads, seen.readErrors},
                                          std::tuple{"writes", seen.writes, seen.writeErrors}}) {
        std::printf("    %-44s p50 %7.0f us  p99 %7.0f us  max %7.0f us  (%ld, %ld failed)\n",
                    (what + ", " + kind).c_str(), l.p50, l.p99, l.max, l.count, errors);
    }
    std::fflush(stdout);
}

void RunFront(const std::string& front, const Options& o, const fs::path& root) {
    const fs::path dir = root / front;
    fs::create_directories(dir);
    const fs::path portFile = dir / "port";
    int port = 0;
    pid_t child = -1;
    if (front.rfind("port=", 0) == 0) {
        // A server started elsewhere (another build of varnd, say), measured the same way.
        port = std::atoi(front.c_str() + 5);
    } else {
        child = fork();
        if (child == 0) ServeChild(front, dir, portFile);
        for (int i = 0; i < 3000 && !fs::exists(portFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream(portFile) >> port;
    }
    if (port <= 0) {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        std::printf("  %s: the server did not start; skipped\n", front.c_str());
        return;
    }
    std::printf("  %s on 127.0.0.1:%d (load average %s)\n", front.c_str(), port, LoadAverage().c_str());

    std::string ticket;
    {
        varn::http::HttpClientConfig cfg;
        cfg.port = port;
        varn::http::HttpJsonClient client(cfg);
        auto r =
            client.Post("/v1/login", {{"titleId", "VARN"}, {"customId", "honest"}, {"createAccount", true}});
        if (r && r.value().status == 200) ticket = r.value().body["sessionTicket"];
    }
    PrintLatency("alone", Honest(port, ticket, std::max(2, o.seconds / 2), o.pacedPerSecond));

    // The crowd: each connection makes one request, reads its answer, and stays open.
    const auto t0 = Clock::now();
    std::vector<int> idle;
    int refused = 0;
    const std::string ask = "POST /v1/time HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
    for (int i = 0; i < o.idle; ++i) {
        const int fd = ConnectLoopback(port);
        if (fd < 0 || send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ask.size())) {
            if (fd >= 0) close(fd);
            ++refused;
            continue;
        }
        idle.push_back(fd);
    }
    int answered = 0;
    for (const int fd : idle) {
        char buffer[1024];
        answered += recv(fd, buffer, sizeof buffer, 0) > 0;
    }
    std::printf("    %zu kept-alive connections open (%d answered, %d refused) in %.1f s\n", idle.size(),
                answered, refused, std::chrono::duration<double>(Clock::now() - t0).count());

    // The attackers: a request line, then one header line a second, again whenever cut off.
    std::atomic<bool> stop{false};
    std::atomic<long> cutOff{0};
    std::thread drip([&] {
        struct Attacker {
            int fd = -1;
            int lines = 0;
        };
        std::vector<Attacker> attackers(static_cast<std::size_t>(o.attackers));
        while (!stop) {
            for (auto& a : attackers) {
                if (a.fd < 0) {
                    a.fd = ConnectLoopback(port);
                    a.lines = 0;
                    if (a.fd >= 0) send(a.fd, "POST /v1/login HTTP/1.1\r\n", 25, MSG_NOSIGNAL);
                    continue;
                }
                const std::string line = "X-Slow-" + std::to_string(a.lines++) + ": 1\r\n";
                if (send(a.fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
                    static_cast<ssize_t>(line.size())) {
                    close(a.fd);
                    a.fd = -1;
                    ++cutOff;
                }
            }
            for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (auto& a : attackers)
            if (a.fd >= 0) close(a.fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // every attacker is in
    const Seen crowd = Honest(port, ticket, o.seconds, o.pacedPerSecond);
    stop = true;
    drip.join();
    char label[96];
    std::snprintf(label, sizeof label, "beside %zu idle and %d attackers", idle.size(), o.attackers);
    PrintLatency(label, crowd);
    std::printf("    attackers cut off during the run: %ld\n", cutOff.load());
    // How many of the crowd were kept: a second request on every idle connection.
    int stillOpen = 0;
    for (const int fd : idle) {
        char buffer[1024];
        if (send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size()) &&
            recv(fd, buffer, sizeof buffer, 0) > 0)
            ++stillOpen;
        close(fd);
    }
    std::printf("    kept-alive connections still served afterwards: %d of %zu\n", stillOpen, idle.size());
    if (child > 0) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--idle") {
            o.idle = std::clamp(std::stoi(next()), 0, 18'000);
        } else if (a == "--attackers") {
            o.attackers = std::clamp(std::stoi(next()), 0, 1000);
        } else if (a == "--seconds") {
            o.seconds = std::clamp(std::stoi(next()), 2, 60);
        } else if (a == "--rate") {
            o.pacedPerSecond = std::clamp(std::stoi(next()), 1, 5000);
        } else if (a == "--fronts") {
            o.fronts.clear();
            std::string list = next();
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                o.fronts.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else {
            std::cerr << "usage: varn_backend_crowd [--idle N] [--attackers N] [--seconds S] [--rate N] "
                         "[--fronts beast,mhd,port=P]\n";
            return 2;
        }
    }
    RaiseFileLimit();
    std::string pattern = (fs::temp_directory_path() / "varn-backend-crowd-XXXXXX").string();
    const fs::path root = mkdtemp(pattern.data());
    std::printf("machine: %u cores; honest client at %d requests a second (reads and writes)\n",
                std::thread::hardware_concurrency(), o.pacedPerSecond);
    for (const auto& front : o.fronts) RunFront(front, o, root);
    fs::remove_all(root);
    return 0;
}
