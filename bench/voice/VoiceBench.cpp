// varn_voice_bench: the voice figures.
//
//   latency [--loss P] [--jitter MS] [--seconds S]
//       Mouth to ear on loopback: a speaker's microphone (SDL capture, dummy driver) gives a
//       100 ms tone burst every 300 ms; the relay (the voice server on UDP) forwards it; the
//       listener's jitter buffer, decoder and mixer feed its SDL playback. Each burst's onset
//       in the played samples against the moment its first sample was captured; p50 and p99.
//   relay [--channels N] [--per K] [--bytes B] [--seconds S] [--slices L]
//         [--busy-drain 1]
//       The real varnd (voice only) with N channels of K participants, one speaker in each
//       sending B-byte frames 50 times a second from this process; the daemon's CPU (from
//       /proc) per forwarded packet and per speaking user, its memory per user and the relay's
//       one-way delay; the speakers' sends are spread over L slices of each 20 ms;
//       --busy-drain 1 has the receiving thread poll without sleeping (one core), so that the
//       relay is not charged for waking it.
//   floor [--receivers R] [--rate N] [--bytes B] [--seconds S]
//       The kernel's price of forwarding, without a relay: one socket sends N datagrams a second
//       with sendmmsg to R sockets of this process, a batch a millisecond; the sending thread's
//       CPU per datagram (what the relay's figure is to be set against).
//   client [--seconds S]
//       One client's whole voice cost with four speakers (itself and three others heard):
//       capture, speech detection, encoding and sending, receiving, three decoders and the mix.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback/InProcessVoiceService.h"
#include "sdk/voice/NetworkVoiceTransport.h"
#include "sdk/voice/VoiceAudio.h"
#include "sdk/voice/VoiceClient.h"
#include "sdk/wire/VoicePackets.h"
#include "services/tokens/AccessTokens.h"
#include "services/voice/VoiceServer.h"

extern char** environ;
using namespace varn;
using namespace varn::voice;
namespace fs = std::filesystem;

namespace {

constexpr char kKey[] = "BenchKeyBenchKeyBenchKeyBenchKey";

double NowS() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
std::string LoadAvg() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p / 100.0 * double(v.size())))];
}
std::string Token(const std::string& user, const std::string& channel, const std::string& key = kKey) {
    return tokens::SignToken(
        {"varn", user, channel, channel.empty() ? "login" : "join", WallMs() + 90'000, ""}, key);
}
std::map<std::string, std::string> Args(int argc, char** argv, int from) {
    std::map<std::string, std::string> a;
    for (int i = from; i + 1 < argc; i += 2) a[argv[i]] = argv[i + 1];
    return a;
}
double Arg(const std::map<std::string, std::string>& a, const char* k, double d) {
    auto it = a.find(k);
    return it == a.end() ? d : std::atof(it->second.c_str());
}

// Logs a client in and into `channel`, serving it until done.
bool Enter(VoiceClient& c, const std::string& user, const std::string& channel) {
    bool joined = false, failed = false;
    c.Login(user, Token(user, ""), [&](bool ok, const std::string& e) {
        if (!ok) {
            std::fprintf(stderr, "login: %s\n", e.c_str());
            failed = true;
            return;
        }
        c.JoinChannel(channel, Token(user, channel), [&](bool jok, const std::string& je) {
            if (!jok) std::fprintf(stderr, "join: %s\n", je.c_str());
            joined = jok;
            failed = !jok;
        });
    });
    const double until = NowS() + 5;
    while (!joined && !failed && NowS() < until) {
        c.Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return joined;
}

int Latency(const std::map<std::string, std::string>& a) {
    const double seconds = Arg(a, "--seconds", 20);
    NetworkConditions conditions;
    conditions.lossPercent = Arg(a, "--loss", 0);
    conditions.jitterMs = int(Arg(a, "--jitter", 0));
    VoiceServerConfig sc;
    sc.core.tokenKey = kKey;
    VoiceServer server(sc);
    if (!server.Start()) return 1;
    VoiceClient speaker(std::make_unique<NetworkVoiceTransport>("127.0.0.1", server.port()));
    VoiceClient listener(std::make_unique<NetworkVoiceTransport>("127.0.0.1", server.port(), conditions));
    if (!Enter(speaker, "S", "bench") || !Enter(listener, "L", "bench")) return 1;

    // Burst k starts at capture sample k * 300 ms; its capture time is noted when generated.
    constexpr uint64_t kPeriod = 48000 * 3 / 10, kBurst = 4800;
    std::mutex m;
    std::map<uint64_t, double> burstAt;  // burst index -> capture time
    std::vector<double> onsets;
    VoiceAudioOptions so;
    so.playback = false;
    so.captureGenerator = [&](int16_t* s, int n, uint64_t first) {
        const double now = NowS();
        for (int i = 0; i < n; ++i) {
            const uint64_t t = first + uint64_t(i);
            const uint64_t phase = t % kPeriod;
            s[i] = phase < kBurst ? int16_t(8000 * std::sin(2 * M_PI * 440 * double(t) / 48000)) : 0;
            if (phase == 0) {
                std::lock_guard lock(m);
                // The sample was spoken when the device captured it: at the end of this buffer
                // less the samples after it.
                burstAt[t / kPeriod] = now - double(n - i) / 48000;
            }
        }
    };
    VoiceAudioOptions lo;
    lo.capture = false;
    bool loud = false;
    int quiet = 0;
    lo.playbackRecorder = [&](const int16_t* s, int n) {
        const double now = NowS();
        for (int i = 0; i + 48 <= n; i += 48) {  // 1 ms blocks
            double sum = 0;
            for (int k = 0; k < 48; ++k) sum += double(s[i + k]) * s[i + k];
            const bool on = std::sqrt(sum / 48) > 1000;
            if (on && !loud && quiet >= 50) {
                std::lock_guard lock(m);
                onsets.push_back(now + double(i) / 48000);  // given to the device now; played after
            }
            quiet = on ? 0 : quiet + 1;
            loud = on;
        }
    };
    VoiceAudio speakerAudio, listenerAudio;
    if (!speakerAudio.Open(speaker, so) || !listenerAudio.Open(listener, lo)) {
        std::fprintf(stderr, "no audio devices (SDL_AUDIODRIVER=dummy?)\n");
        return 1;
    }
    const double until = NowS() + seconds;
    while (NowS() < until) {
        speaker.Service();
        listener.Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    speakerAudio.Close();
    listenerAudio.Close();
    // Pair each onset with the latest burst captured before it.
    std::vector<double> ms;
    {
        std::lock_guard lock(m);
        for (double onset : onsets) {
            double best = -1;
            for (const auto& [k, at] : burstAt)
                if (at <= onset) best = at;
            if (best > 0 && onset - best < 0.25) ms.push_back((onset - best) * 1000);
        }
    }
    const auto c = listener.counters();
    const auto* heardSpeaker = listener.FindParticipantByUser("S");

    std::printf(
        "{\"bench\":\"voice-latency\",\"lossPercent\":%g,\"jitterMs\":%d,\"bursts\":%zu,\"heard\":%zu,"
        "\"p50Ms\":%.1f,\"p99Ms\":%.1f,\"maxMs\":%.1f,\"fec\":%lu,\"concealed\":%lu,\"late\":%lu,"
        "\"endTargetFrames\":%d,"
        "\"loadavg\":\"%s\"}\n",
        conditions.lossPercent, conditions.jitterMs, burstAt.size(), ms.size(), Percentile(ms, 50),
        Percentile(ms, 99), ms.empty() ? NAN : *std::max_element(ms.begin(), ms.end()), c.mixer.fec,
        c.mixer.concealed, c.mixer.late, heardSpeaker ? listener.targetDelayFrames(heardSpeaker->id) : -1,
        LoadAvg().c_str());
    return 0;
}

double gUserS = 0;  // the user part of the last ProcessUsage

// CPU seconds (user + system) and resident kB of a process.
std::pair<double, long> ProcessUsage(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    std::istringstream in(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) gUserS = std::atof(field.c_str()) / double(sysconf(_SC_CLK_TCK));
        if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long rss = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
    return {ticks / double(sysconf(_SC_CLK_TCK)), rss};
}

int Relay(const std::map<std::string, std::string>& a) {
    const int channels = int(Arg(a, "--channels", 400)), per = int(Arg(a, "--per", 4));
    const int bytes = std::max(16, int(Arg(a, "--bytes", 100)));  // room for the send time
    const double seconds = Arg(a, "--seconds", 10);
    const int users = channels * per;
    rlimit lim{65536, 65536};
    setrlimit(RLIMIT_NOFILE, &lim);

    const fs::path dir = fs::temp_directory_path() / ("varn-voice-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<std::string> args = {VARND_PATH,
                                     "--data-dir",
                                     dir.string(),
                                     "--no-rooms",
                                     "--no-backend",
                                     "--max-ccu",
                                     std::to_string(users + 100),
                                     "--voice-packet-rate",
                                     "100"};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 1;
    for (int i = 0; i < 500 && !fs::exists(dir / "ports.json"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream portsFile(dir / "ports.json");
    const int port = nlohmann::json::parse(portsFile)["voice"];
    std::ifstream keyFile(dir / "token.key");
    std::string key;
    keyFile >> key;
    const long rssIdle = ProcessUsage(pid).second;

    // Sessions: a control connection and a UDP socket each.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    struct Session {
        int tcp = -1, udp = -1;
        std::string in;
    };
    std::vector<Session> sessions(static_cast<std::size_t>(users));
    auto readLine = [](Session& s) {
        char buf[4096];
        while (s.in.find('\n') == std::string::npos) {
            const ssize_t n = ::read(s.tcp, buf, sizeof buf);
            if (n <= 0) return nlohmann::json();
            s.in.append(buf, std::size_t(n));
        }
        const auto nl = s.in.find('\n');
        auto j = nlohmann::json::parse(s.in.substr(0, nl), nullptr, false);
        s.in.erase(0, nl + 1);
        return j;
    };
    for (int u = 0; u < users; ++u) {
        Session& s = sessions[std::size_t(u)];
        s.tcp = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(s.tcp, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return 1;
        const std::string user = "U" + std::to_string(u), channel = "C" + std::to_string(u / per);
        std::string line =
            nlohmann::json{{"op", "login"}, {"user", user}, {"token", Token(user, "", key)}}.dump() + "\n";
        (void)!::write(s.tcp, line.data(), line.size());
        auto login = readLine(s);
        if (!login.value("ok", false)) {
            std::fprintf(stderr, "login refused: %s\n", login.dump().c_str());
            return 1;
        }
        s.udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        ::connect(s.udp, reinterpret_cast<sockaddr*>(&to), sizeof to);
        uint8_t bind[kBindBytes] = {kBind};
        PutU32(bind + 1, login["session"].get<uint32_t>());
        const std::string secret = login["secret"];
        for (std::size_t i = 0; i < kSecretBytes; ++i)
            bind[5 + i] = uint8_t(std::stoi(secret.substr(2 * i, 2), nullptr, 16));
        (void)::send(s.udp, bind, sizeof bind, 0);
        line = nlohmann::json{{"op", "join"}, {"channel", channel}, {"token", Token(user, channel, key)}}
                   .dump() +
               "\n";
        (void)!::write(s.tcp, line.data(), line.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long rssConnected = ProcessUsage(pid).second;

    // Receivers drain their sockets on one thread; speakers (the first of each channel) send.
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> received{0};
    std::atomic<bool> measuring{false};
    // A receiving thread that never sleeps costs the relay no wake-ups: on loopback the sender
    // pays for waking the receivers, which on a network happens on the receivers' machines.
    const bool busyDrain = Arg(a, "--busy-drain", 0) != 0;
    std::vector<double> relayMs;  // the drain thread's until it is joined
    std::thread drain([&] {
        const int ep = epoll_create1(0);
        for (auto& s : sessions) {
            epoll_event ev{EPOLLIN, {}};
            ev.data.fd = s.udp;
            epoll_ctl(ep, EPOLL_CTL_ADD, s.udp, &ev);
        }
        epoll_event events[256];
        uint8_t buf[2048];
        while (!stop) {
            const int n = epoll_wait(ep, events, 256, busyDrain ? 0 : 50);
            for (int i = 0; i < n; ++i)
                for (ssize_t got; (got = ::recv(events[i].data.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
                    if (buf[0] != kRelayedMedia || got < ssize_t(kRelayedHeaderBytes + 8)) continue;
                    ++received;
                    // The speaker's send time rides in the payload: the relay's one-way delay.
                    double sentAt;
                    std::memcpy(&sentAt, buf + kRelayedHeaderBytes, sizeof sentAt);
                    if (measuring && relayMs.size() < 2'000'000) relayMs.push_back((NowS() - sentAt) * 1000);
                }
        }
        ::close(ep);
    });
    std::vector<uint8_t> frame(std::size_t(bytes), 0x55);
    frame[0] = kMedia;
    uint16_t seq = 0;
    // Speakers do not talk in step: each 20 ms is cut into `slices`, and a slice's speakers
    // send together (--slices 1: all at once, which batches the relay's work for free).
    const int slices = std::clamp(int(Arg(a, "--slices", 20)), 1, 20);
    int slice = 0;
    auto sendSlice = [&] {
        PutU16(frame.data() + 1, seq);
        PutU32(frame.data() + 3, uint32_t(seq) * 960);
        for (int c = slice; c < channels; c += slices) {
            const double now = NowS();
            std::memcpy(frame.data() + kMediaHeaderBytes, &now, sizeof now);
            (void)::send(sessions[std::size_t(c * per)].udp, frame.data(), frame.size(), 0);
        }
        if (++slice == slices) {
            slice = 0;
            ++seq;
        }
    };
    // Warm up 2 s, then measure.
    double next = NowS();
    auto runFor = [&](double s) {
        const double end = NowS() + s;
        while (NowS() < end) {
            sendSlice();
            next += 0.02 / slices;
            const double wait = next - NowS();
            if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        }
    };
    runFor(2);
    const auto [cpu0, rss0] = ProcessUsage(pid);
    const double user0 = gUserS;
    const uint64_t recv0 = received;
    const double t0 = NowS();
    const std::string load0 = LoadAvg();
    measuring = true;
    runFor(seconds);
    measuring = false;
    const auto [cpu1, rss1] = ProcessUsage(pid);
    const double userS = gUserS - user0;
    const uint64_t recv1 = received;
    const double wall = NowS() - t0;
    stop = true;
    drain.join();
    for (auto& s : sessions) {
        ::close(s.tcp);
        ::close(s.udp);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    fs::remove_all(dir);
    const double forwarded = double(recv1 - recv0), cpu = cpu1 - cpu0;
    const double expected = double(channels) * (per - 1) * 50 * wall;
    std::printf(
        "{\"bench\":\"voice-relay\",\"channels\":%d,\"per\":%d,\"bytes\":%d,\"windowS\":%.1f,"
        "\"forwardedPerS\":%.0f,\"deliveredShare\":%.4f,\"serverCpuS\":%.3f,\"serverCpuPct\":%.1f,"
        "\"serverCpuUsPerForwardedPkt\":%.3f,\"userUsPerForwardedPkt\":%.3f,\"serverCpuPctPerSpeaker\":%.4f,"
        "\"rssIdleKb\":%ld,"
        "\"rssConnKb\":%ld,\"rssPerUserKb\":%.2f,\"relayP50Ms\":%.3f,\"relayP99Ms\":%.3f,"
        "\"slices\":%d,\"busyDrain\":%d,"
        "\"loadavgStart\":\"%s\",\"loadavgEnd\":\"%s\"}\n",
        channels, per, bytes, wall, forwarded / wall, forwarded / expected, cpu, 100 * cpu / wall,
        forwarded > 0 ? cpu * 1e6 / forwarded : NAN, forwarded > 0 ? userS * 1e6 / forwarded : NAN,
        100 * cpu / wall / channels, rssIdle, rssConnected,
        double(std::max(rssConnected, rss1) - rssIdle) / users, Percentile(relayMs, 50),
        Percentile(relayMs, 99), slices, int(busyDrain), load0.c_str(), LoadAvg().c_str());
    return 0;
}

// A speech-like test signal: a voiced buzz (harmonics of a gliding pitch) under a syllable
// envelope, with a little noise, so the encoder does the work it does on a voice.
void Speechlike(int16_t* out, int n, uint64_t first, std::mt19937& random) {
    std::normal_distribution<double> noise(0, 300);
    for (int i = 0; i < n; ++i) {
        const double t = double(first + uint64_t(i)) / 48000;
        const double pitch = 120 + 30 * std::sin(2 * M_PI * 0.7 * t);
        double v = 0;
        for (int h = 1; h <= 12; ++h) v += std::sin(2 * M_PI * pitch * h * t) / h;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
        out[i] = int16_t(std::clamp(6000 * envelope * v + noise(random), -32000.0, 32000.0));
    }
}

double ThreadCpuUs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// The kernel's own price of what the relay does, in this process: one UDP socket sends B-byte
// datagrams with sendmmsg to R receiving sockets (a thread drains them as the relay mode's does),
// a batch every millisecond, as many a second as the relay forwards; CPU of the sending thread
// per datagram.
int Floor(const std::map<std::string, std::string>& a) {
    const int receivers = int(Arg(a, "--receivers", 1200)), rate = int(Arg(a, "--rate", 60000));
    const int bytes = int(Arg(a, "--bytes", 104));
    const double seconds = Arg(a, "--seconds", 10);
    rlimit lim{65536, 65536};
    setrlimit(RLIMIT_NOFILE, &lim);
    std::vector<int> socks;
    std::vector<sockaddr_in> addrs;
    const int ep = epoll_create1(0);
    for (int i = 0; i < receivers; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) return 1;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        socks.push_back(fd);
        addrs.push_back(addr);
        epoll_event ev{EPOLLIN, {}};
        ev.data.fd = fd;
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    }
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> received{0};
    std::thread drain([&] {
        epoll_event events[256];
        uint8_t buf[2048];
        while (!stop) {
            const int n = epoll_wait(ep, events, 256, 50);
            for (int i = 0; i < n; ++i)
                while (::recv(events[i].data.fd, buf, sizeof buf, MSG_DONTWAIT) > 0) ++received;
        }
    });
    const int out = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int buffer = 4 * 1024 * 1024;
    ::setsockopt(out, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    std::vector<uint8_t> payload(std::size_t(bytes), 0x55);
    const int perBatch = std::max(1, rate / 1000);
    std::vector<mmsghdr> msgs(static_cast<std::size_t>(perBatch));
    std::vector<iovec> iov(static_cast<std::size_t>(perBatch));
    std::size_t next = 0;
    double cpu = 0;
    uint64_t sent = 0;
    const double start = NowS();
    double due = start;
    while (NowS() - start < seconds) {
        for (int i = 0; i < perBatch; ++i, next = (next + 1) % addrs.size()) {
            iov[std::size_t(i)] = {payload.data(), payload.size()};
            msgs[std::size_t(i)] = {};
            msgs[std::size_t(i)].msg_hdr.msg_iov = &iov[std::size_t(i)];
            msgs[std::size_t(i)].msg_hdr.msg_iovlen = 1;
            msgs[std::size_t(i)].msg_hdr.msg_name = &addrs[next];
            msgs[std::size_t(i)].msg_hdr.msg_namelen = sizeof addrs[next];
        }
        const double t0 = ThreadCpuUs();
        for (int done = 0; done < perBatch;) {
            const int n = ::sendmmsg(out, msgs.data() + done, unsigned(perBatch - done), MSG_DONTWAIT);
            if (n <= 0) break;
            done += n;
            sent += uint64_t(n);
        }
        cpu += ThreadCpuUs() - t0;
        due += 0.001;
        const double wait = due - NowS();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
    stop = true;
    drain.join();
    for (int fd : socks) ::close(fd);
    ::close(out);
    ::close(ep);
    std::printf(
        "{\"bench\":\"voice-floor\",\"receivers\":%d,\"bytes\":%d,\"sentPerS\":%.0f,\"deliveredShare\":%.4f,"
        "\"kernelUsPerDatagram\":%.3f,\"loadavg\":\"%s\"}\n",
        receivers, bytes, double(sent) / seconds, sent ? double(received) / double(sent) : 0.0,
        sent ? cpu / double(sent) : NAN, LoadAvg().c_str());
    return 0;
}

int ClientCost(const std::map<std::string, std::string>& a) {
    const int seconds = int(Arg(a, "--seconds", 10));
    VoiceConfig config;
    config.tokenKey = kKey;
    config.packetsPerSecond = config.packetBurst = 1e9;  // frames come faster than real time here
    InProcessVoiceService service(config);
    std::vector<std::unique_ptr<VoiceClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<VoiceClient>(service.NewTransport()));
        if (!Enter(*clients.back(), "P" + std::to_string(i), "bench")) return 1;
    }
    std::mt19937 random(7);
    std::vector<int16_t> frame(kFrameSamples);
    double capture = 0, playback = 0;
    const int frames = seconds * 50;
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < 4; ++i) {
            Speechlike(frame.data(), kFrameSamples, uint64_t(f) * kFrameSamples + uint64_t(i) * 7919, random);
            const double t0 = ThreadCpuUs();
            clients[std::size_t(i)]->CaptureFrame(frame.data());
            if (i == 0) capture += ThreadCpuUs() - t0;
        }
        const double t1 = ThreadCpuUs();
        clients[0]->PlaybackFrame(frame.data());
        playback += ThreadCpuUs() - t1;
        for (std::size_t i = 1; i < 4; ++i) clients[i]->PlaybackFrame(frame.data());
        for (auto& c : clients) c->Service();
    }
    const auto c = clients[0]->counters();
    std::printf(
        "{\"bench\":\"voice-client\",\"speakers\":4,\"seconds\":%d,\"framesSent\":%lu,\"framesDecoded\":%lu,"
        "\"captureUsPerFrame\":%.1f,\"playbackUsPerFrame\":%.1f,\"cpuMsPerSecondOfSpeech\":%.2f,"
        "\"cpuPercentOfOneCore\":%.2f,\"loadavg\":\"%s\"}\n",
        seconds, c.framesSent, c.mixer.frames, capture / frames, playback / frames,
        (capture + playback) / seconds / 1000, (capture + playback) / seconds / 1e4, LoadAvg().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    const auto a = Args(argc, argv, 2);
    if (mode == "latency") return Latency(a);
    if (mode == "relay") return Relay(a);
    if (mode == "client") return ClientCost(a);
    if (mode == "floor") return Floor(a);
    std::fprintf(stderr, "usage: varn_voice_bench latency|relay|client|floor [--flag value ...]\n");
    return 2;
}
