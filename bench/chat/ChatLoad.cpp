// varn_chat_load: the chat service load run. It starts the real varnd (chat and backend) on free
// loopback ports, logs N players in to its backend, signs each in to chat with its session
// ticket (one ChatClient each, over ENet, as the game does), puts them in rooms of six (one
// channel per room) and lets every member publish one message every 2 s. It reports deliveries,
// one-way latency (publisher to each subscriber, through the daemon) at p50 and p99, deliveries
// per daemon CPU-second, and whether anything was lost or delivered twice.
//
// Usage: varn_chat_load [members=600] [seconds=20] [workers=0]. With workers 0 every client runs
// its link on a network thread of its own, as the game does (one client per process); with
// workers W > 0, W threads each wait on the sockets of their share of the clients and service
// those that are ready, as a broker's load harness runs its clients. The daemon's cost per
// delivery depends on which: on loopback the sender pays for waking the receiving thread.
// Everything stays on 127.0.0.1 and every phase is bounded in time; see bench/README.md.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/ProcStats.h"
#include "sdk/chat/ChatClient.h"
#include "sdk/http/HttpJsonClient.h"
#include "sdk/realtime/EnetTransport.h"
#include "tests/support/VarndProcess.h"
#include "tests/support/Waiting.h"

namespace {

using namespace varn;

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t NowMs() {
    return NowUs() / 1000;
}

// What every member does now; the main thread moves it on, the pump threads act on it.
enum class Phase { SignIn, Run, Leave, Storm, Done };

struct Plan {
    std::atomic<Phase> phase{Phase::SignIn};
    std::int64_t runStartUs = 0;  // written before the phase turns to Run
    std::int64_t runUntilUs = 0;
    std::int64_t stormStartUs = 0;  // written before the phase turns to Storm
    int members = 0;
    int friends = 0;
    std::atomic<std::uint64_t> sent{0};
};

constexpr std::int64_t kPeriodUs = 2'000'000;
constexpr std::int64_t kStormSpreadUs = 10'000'000;

struct Member : chat::ChatListener {
    int index = 0;
    std::unique_ptr<chat::ChatClient> client;
    realtime::EnetTransport* link = nullptr;  // when pumped: the link to wait on
    // Read by the main thread while the pumps run.
    std::atomic<bool> connected{false}, subscribed{false}, online{false};
    std::atomic<std::uint64_t> received{0}, duplicates{0}, unasked{0}, heard{0}, twice{0};
    std::atomic<std::int64_t> lastUpdateUs{0};
    // The pump's own.
    bool subscribeSent = false, left = false;
    int stormStage = 0;  // 0 to connect, 1 connecting, 2 online
    int sequence = 0;
    std::vector<std::int64_t> latencies;
    std::set<std::pair<int, int>> seen;  // (sender, sequence)
    std::set<std::string> follows;       // user ids this member asked about
    std::map<std::string, int> onlineSeen;
    // Written by the main thread before the storm starts.
    std::string ticket;
    std::vector<std::string> friendIds;

    void OnConnected() override { connected = true; }
    void OnDisconnected(wire::DisconnectCause, const std::string& reason) override {
        if (!reason.empty()) std::fprintf(stderr, "member %d disconnected: %s\n", index, reason.c_str());
        connected = false;
    }
    void OnSubscribed(const std::vector<std::string>&) override { subscribed = true; }
    void OnUnsubscribed(const std::vector<std::string>&) override {}
    void OnGetMessages(const std::string&, const std::vector<std::string>&,
                       const std::vector<std::string>& messages) override {
        const std::int64_t now = NowUs();
        for (const auto& m : messages) {
            int sender = 0, seq = 0;
            long long sentUs = 0;
            if (std::sscanf(m.c_str(), "%d %d %lld", &sender, &seq, &sentUs) != 3) continue;
            ++received;
            if (!seen.insert({sender, seq}).second) ++duplicates;
            if (sender != index) latencies.push_back(now - sentUs);
        }
    }
    void OnPrivateMessage(const std::string&, const std::string&) override {}
    void OnStatusUpdate(const std::string& userId, int status, bool, const std::string&) override {
        if (!follows.count(userId)) ++unasked;
        if (status == 2 && ++onlineSeen[userId] == 2) ++twice;
        if (status == 2 && onlineSeen[userId] == 1) ++heard;
        lastUpdateUs = NowUs();
    }

    // One turn of this member's part in the current phase.
    void Act(Plan& plan, std::int64_t now) {
        switch (plan.phase.load(std::memory_order_acquire)) {
            case Phase::SignIn:
                if (connected && !subscribeSent) {
                    client->Subscribe({"roomChat_" + std::to_string(index / 6)});
                    subscribeSent = true;
                }
                break;
            case Phase::Run: {
                // Each member publishes every 2 s, spread evenly over the period.
                const std::int64_t due = plan.runStartUs +
                                         static_cast<std::int64_t>(index) * kPeriodUs / plan.members +
                                         static_cast<std::int64_t>(sequence) * kPeriodUs;
                if (now >= due && now < plan.runUntilUs) {
                    client->PublishMessage("roomChat_" + std::to_string(index / 6),
                                           std::to_string(index) + " " + std::to_string(sequence) + " " +
                                               std::to_string(NowUs()));
                    ++sequence;
                    ++plan.sent;
                }
                break;
            }
            case Phase::Leave:
                if (!left) {
                    client->Disconnect();
                    left = true;
                }
                break;
            case Phase::Storm:
                // Everybody signs in again within 10 s, follows the next members in a ring and
                // sets itself online.
                if (stormStage == 0 && now >= plan.stormStartUs + static_cast<std::int64_t>(index) *
                                                                      kStormSpreadUs / plan.members) {
                    connected = false;
                    if (!client->Connect("varn", "1", {ticket, "m"}))
                        std::fprintf(stderr, "member %d cannot connect again (%s)\n", index,
                                     chat::ChatStateName(client->state()));
                    stormStage = 1;
                } else if (stormStage == 1 && connected) {
                    follows.insert(friendIds.begin(), friendIds.end());
                    client->AddFriends(friendIds);
                    client->SetOnlineStatus(2);
                    stormStage = 2;
                    online = true;
                }
                break;
            case Phase::Done:
                break;
        }
    }
};

// Runs a share of the members until the plan is done: acts for each, services each, then waits
// for any of their links (pumped) or a moment (clients with a network thread of their own).
void Pump(Plan& plan, std::vector<Member*> share, bool pumped) {
    std::vector<pollfd> fds;
    while (plan.phase.load(std::memory_order_acquire) != Phase::Done) {
        const std::int64_t now = NowUs();
        for (Member* m : share) m->Act(plan, now);
        for (Member* m : share) m->client->Service();
        if (!pumped) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            continue;
        }
        fds.clear();
        for (Member* m : share) {
            const int fd = m->link->socketHandle();
            if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        }
        // At most a millisecond, so that publishing stays on time and resends go out.
        if (fds.empty() || ::poll(fds.data(), fds.size(), 1) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int members = argc > 1 ? std::max(6, std::atoi(argv[1]) / 6 * 6) : 600;
    const int seconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 20;
    const int workers = argc > 3 ? std::clamp(std::atoi(argv[3]), 0, 64) : 0;
    const bool pumped = workers > 0;
    varn::testing::TempFolder dir("varn-chat-load");
    varn::testing::VarndProcess daemon(
        dir.path(), {"--no-rooms", "--no-push", "--no-voice", "--http-port", "0", "--chat-port", "0",
                     "--chat-rate", "50", "--max-ccu", "4000", "--backend-address-rate", "0",
                     "--backend-new-accounts-per-minute", "0", "--backend-account-rate", "0"});
    if (!daemon.ready()) {
        std::fprintf(stderr, "%s\n", daemon.failure().c_str());
        return 1;
    }
    http::HttpClientConfig hc;
    hc.port = daemon.port("http");
    http::HttpJsonClient http(hc);
    auto login = [&](int i) -> std::optional<nlohmann::json> {
        auto answer = http.Post(
            "/v1/login",
            {{"titleId", "VARN"}, {"customId", "load-" + std::to_string(i)}, {"createAccount", true}});
        if (!answer.ok() || answer.value().status != 200) {
            std::fprintf(stderr, "login %d failed\n", i);
            return std::nullopt;
        }
        return answer.value().body;
    };
    const realtime::EnetEndpoint endpoint{"127.0.0.1", static_cast<std::uint16_t>(daemon.port("chat"))};
    std::vector<std::unique_ptr<Member>> all;
    for (int i = 0; i < members; ++i) {
        auto body = login(i);
        if (!body) return 1;
        auto m = std::make_unique<Member>();
        m->index = i;
        if (pumped) {
            auto link = std::make_unique<realtime::EnetTransport>(endpoint);
            m->link = link.get();
            m->client = chat::ChatClient::Polled(*m, std::move(link), NowMs);
        } else {
            m->client = chat::ChatClient::ForNetwork(*m, endpoint);
        }
        m->client->Connect("varn", "1", {(*body)["sessionTicket"].get<std::string>(), "m"});
        all.push_back(std::move(m));
    }

    Plan plan;
    plan.members = members;
    plan.friends = std::min<int>(50, members - 1);
    std::vector<std::thread> pumps;
    const int threads = pumped ? workers : 1;
    for (int w = 0; w < threads; ++w) {
        std::vector<Member*> share;
        for (int i = w; i < members; i += threads) share.push_back(all[static_cast<std::size_t>(i)].get());
        pumps.emplace_back(Pump, std::ref(plan), std::move(share), pumped);
    }
    auto finish = [&](int code) {
        plan.phase = Phase::Done;
        for (auto& t : pumps) t.join();
        return code;
    };
    auto count = [&](auto field) {
        std::uint64_t n = 0;
        for (auto& m : all) n += ((*m).*field).load();
        return n;
    };

    const std::int64_t signInStart = NowUs();
    if (!varn::testing::WaitFor([&] { return count(&Member::subscribed) == all.size(); },
                                std::chrono::seconds(60))) {
        std::fprintf(stderr, "only %llu of %d signed in and subscribed within 60 s\n",
                     static_cast<unsigned long long>(count(&Member::subscribed)), members);
        return finish(1);
    }
    const double signInSeconds = (NowUs() - signInStart) / 1e6;

    const double cpuBefore = varn::proc::ProcCpuSeconds(daemon.pid());
    plan.runStartUs = NowUs();
    plan.runUntilUs = plan.runStartUs + static_cast<std::int64_t>(seconds) * 1'000'000;
    plan.phase.store(Phase::Run, std::memory_order_release);
    std::this_thread::sleep_for(
        std::chrono::microseconds(plan.runUntilUs - NowUs() + 2'000'000));  // and a drain
    const double cpu = varn::proc::ProcCpuSeconds(daemon.pid()) - cpuBefore;
    const std::uint64_t sent = plan.sent, received = count(&Member::received),
                        duplicates = count(&Member::duplicates);
    const std::uint64_t expected = sent * 6;  // every member of the room, the publisher included
    std::printf("chat load: %d members in rooms of six, one message each every 2 s for %d s; %s\n", members,
                seconds,
                pumped ? (std::to_string(workers) + " threads wait on the clients' links").c_str()
                       : "a network thread per client");
    std::printf("  sign-in and subscribe of all: %.2f s\n", signInSeconds);
    std::printf("  published %llu, delivered %llu of %llu (lost %lld, duplicated %llu)\n",
                static_cast<unsigned long long>(sent), static_cast<unsigned long long>(received),
                static_cast<unsigned long long>(expected),
                static_cast<long long>(expected) - static_cast<long long>(received),
                static_cast<unsigned long long>(duplicates));
    std::printf("  daemon CPU %.2f s: %.0f deliveries per CPU-second\n", cpu, cpu > 0 ? received / cpu : 0.0);
    std::printf("  load average: %s", varn::proc::ReadWholeFile("/proc/loadavg").c_str());
    const bool messagesOk = received == expected && duplicates == 0;

    // Presence storm. The links just closed hold their slots of the daemon's ENet host until
    // their goodbyes are through; one host has 4095.
    plan.phase.store(Phase::Leave, std::memory_order_release);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::vector<std::string> ids(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto body = login(static_cast<int>(i));
        if (!body) return finish(1);
        all[i]->ticket = (*body)["sessionTicket"].get<std::string>();
        ids[i] = (*body)["accountId"].get<std::string>();
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        for (int k = 1; k <= plan.friends; ++k)
            all[i]->friendIds.push_back(ids[(i + static_cast<std::size_t>(k)) % all.size()]);
    const std::uint64_t wanted = all.size() * static_cast<std::size_t>(plan.friends);
    plan.stormStartUs = NowUs();
    plan.phase.store(Phase::Storm, std::memory_order_release);
    varn::testing::WaitFor([&] { return count(&Member::heard) == wanted; }, std::chrono::seconds(60));
    const std::uint64_t onlineAgain = count(&Member::online), heard = count(&Member::heard),
                        twice = count(&Member::twice), unasked = count(&Member::unasked);
    std::int64_t last = 0;
    for (auto& m : all) last = std::max(last, m->lastUpdateUs.load());
    finish(0);

    std::vector<std::int64_t> latencies;
    for (auto& m : all) latencies.insert(latencies.end(), m->latencies.begin(), m->latencies.end());
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) {
        return latencies.empty() ? 0.0
                                 : latencies[static_cast<std::size_t>(p * (latencies.size() - 1))] / 1000.0;
    };
    std::printf("  latency to the other members: p50 %.2f ms, p99 %.2f ms\n", pct(0.5), pct(0.99));
    std::printf("  %llu of %zu signed in again\n", static_cast<unsigned long long>(onlineAgain), all.size());
    std::printf("presence storm: %zu users, %d friends each, signing in over 10 s\n", all.size(),
                plan.friends);
    std::printf(
        "  online updates %llu of %llu, %llu twice, %llu to someone who did not ask; last %.2f s after the "
        "start\n",
        static_cast<unsigned long long>(heard), static_cast<unsigned long long>(wanted),
        static_cast<unsigned long long>(twice), static_cast<unsigned long long>(unasked),
        (last - plan.stormStartUs) / 1e6);
    std::printf("  load average: %s", varn::proc::ReadWholeFile("/proc/loadavg").c_str());
    for (auto& m : all) m->client->Disconnect();
    return messagesOk && heard == wanted && twice == 0 && unasked == 0 ? 0 : 2;
}
