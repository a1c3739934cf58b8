// varn_chat_load: the chat service load run. It starts the real varnd (chat and backend) on free
// loopback ports, logs N players in to its backend, signs each in to chat with its session
// ticket (one ChatClient each, over ENet, as the game does), puts them in rooms of six (one
// channel per room) and lets every member publish one message every 2 s. It reports deliveries,
// one-way latency (publisher to each subscriber, through the daemon) at p50 and p99, deliveries
// per daemon CPU-second, and whether anything was lost or delivered twice.
//
// Usage: varn_chat_load [members=600] [seconds=20]. Everything stays on 127.0.0.1 and every
// phase is bounded in time; see bench/README.md.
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
#include "tests/support/VarndProcess.h"

namespace {

using namespace varn;

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Member : chat::ChatListener {
    int index = 0;
    bool connected = false, subscribed = false;
    std::vector<std::int64_t>* latencies = nullptr;
    std::set<std::pair<int, int>> seen;  // (sender, sequence)
    std::uint64_t duplicates = 0, received = 0;
    std::set<std::string> follows;          // user ids this member asked about
    std::map<std::string, int> onlineSeen;  // online updates per user id
    std::uint64_t unasked = 0;              // updates about somebody not asked about
    std::int64_t lastUpdateUs = 0;
    std::unique_ptr<chat::ChatClient> client;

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
            if (sender != index) latencies->push_back(now - sentUs);
        }
    }
    void OnPrivateMessage(const std::string&, const std::string&) override {}
    void OnStatusUpdate(const std::string& userId, int status, bool, const std::string&) override {
        if (!follows.count(userId)) ++unasked;
        if (status == 2) ++onlineSeen[userId];
        lastUpdateUs = NowUs();
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int members = argc > 1 ? std::max(6, std::atoi(argv[1]) / 6 * 6) : 600;
    const int seconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 20;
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
    std::vector<std::int64_t> latencies;
    latencies.reserve(static_cast<std::size_t>(members) * 6 * seconds / 2 + 1024);
    std::vector<std::unique_ptr<Member>> all;
    for (int i = 0; i < members; ++i) {
        auto login = http.Post(
            "/v1/login",
            {{"titleId", "VARN"}, {"customId", "load-" + std::to_string(i)}, {"createAccount", true}});
        if (!login.ok() || login.value().status != 200) {
            std::fprintf(stderr, "login %d failed\n", i);
            return 1;
        }
        auto m = std::make_unique<Member>();
        m->index = i;
        m->latencies = &latencies;
        m->client =
            chat::ChatClient::ForNetwork(*m, {"127.0.0.1", static_cast<std::uint16_t>(daemon.port("chat"))});
        m->client->Connect("varn", "1", {login.value().body["sessionTicket"].get<std::string>(), "m"});
        all.push_back(std::move(m));
    }
    auto serviceAll = [&] {
        for (auto& m : all) m->client->Service();
    };
    const std::int64_t signInStart = NowUs();
    while (NowUs() - signInStart < 60'000'000 &&
           !std::all_of(all.begin(), all.end(), [](const auto& m) { return m->connected; })) {
        serviceAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (auto& m : all) m->client->Subscribe({"roomChat_" + std::to_string(m->index / 6)});
    while (!std::all_of(all.begin(), all.end(), [](const auto& m) { return m->subscribed; })) {
        serviceAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double signInSeconds = (NowUs() - signInStart) / 1e6;

    // Each member publishes every 2 s, spread evenly over the period.
    const double cpuBefore = varn::proc::ProcCpuSeconds(daemon.pid());
    const std::int64_t start = NowUs();
    const std::int64_t periodUs = 2'000'000;
    std::vector<int> sequence(static_cast<std::size_t>(members), 0);
    std::uint64_t sent = 0;
    while (NowUs() - start < static_cast<std::int64_t>(seconds) * 1'000'000) {
        const std::int64_t now = NowUs();
        for (int i = 0; i < members; ++i) {
            const std::int64_t due =
                start + static_cast<std::int64_t>(i) * periodUs / members +
                static_cast<std::int64_t>(sequence[static_cast<std::size_t>(i)]) * periodUs;
            if (now < due) continue;
            const int seq = sequence[static_cast<std::size_t>(i)]++;
            all[static_cast<std::size_t>(i)]->client->PublishMessage(
                "roomChat_" + std::to_string(i / 6),
                std::to_string(i) + " " + std::to_string(seq) + " " + std::to_string(NowUs()));
            ++sent;
        }
        serviceAll();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const std::int64_t drainUntil = NowUs() + 2'000'000;
    while (NowUs() < drainUntil) {
        serviceAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double cpu = varn::proc::ProcCpuSeconds(daemon.pid()) - cpuBefore;
    std::uint64_t received = 0, duplicates = 0;
    for (auto& m : all) {
        received += m->received;
        duplicates += m->duplicates;
    }
    const std::uint64_t expected = sent * 6;  // every member of the room, the publisher included
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) {
        return latencies.empty() ? 0.0
                                 : latencies[static_cast<std::size_t>(p * (latencies.size() - 1))] / 1000.0;
    };
    std::printf("chat load: %d members in rooms of six, one message each every 2 s for %d s\n", members,
                seconds);
    std::printf("  sign-in and subscribe of all: %.2f s\n", signInSeconds);
    std::printf("  published %llu, delivered %llu of %llu (lost %lld, duplicated %llu)\n",
                static_cast<unsigned long long>(sent), static_cast<unsigned long long>(received),
                static_cast<unsigned long long>(expected),
                static_cast<long long>(expected) - static_cast<long long>(received),
                static_cast<unsigned long long>(duplicates));
    std::printf("  latency to the other members: p50 %.2f ms, p99 %.2f ms\n", pct(0.5), pct(0.99));
    std::printf("  daemon CPU %.2f s: %.0f deliveries per CPU-second\n", cpu, cpu > 0 ? received / cpu : 0.0);
    std::printf("  load average: %s", varn::proc::ReadWholeFile("/proc/loadavg").c_str());
    for (auto& m : all) m->client->Disconnect();
    const bool messagesOk = received == expected && duplicates == 0;

    // Presence storm: everybody signs in again within 10 s, follows 50 others (the next 50 in a
    // ring) and sets itself online; each must hear exactly once of each of its 50 coming online.
    // The links just closed hold their slots of the daemon's ENet host until their goodbyes are
    // through; one host has 4095.
    for (const std::int64_t until = NowUs() + 5'000'000; NowUs() < until;) {
        serviceAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::string> ids(all.size());
    std::vector<std::string> tickets(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto login = http.Post(
            "/v1/login",
            {{"titleId", "VARN"}, {"customId", "load-" + std::to_string(i)}, {"createAccount", true}});
        if (!login.ok() || login.value().status != 200) return 1;
        tickets[i] = login.value().body["sessionTicket"].get<std::string>();
        ids[i] = login.value().body["accountId"].get<std::string>();
    }
    const int friends = std::min<int>(50, static_cast<int>(all.size()) - 1);
    const std::int64_t stormStart = NowUs();
    const std::int64_t spreadUs = 10'000'000;
    std::vector<int> stage(all.size(), 0);  // 0 to connect, 1 connecting, 2 online
    while (NowUs() - stormStart < 60'000'000) {
        const std::int64_t now = NowUs();
        for (std::size_t i = 0; i < all.size(); ++i) {
            Member& m = *all[i];
            if (stage[i] == 0 && now >= stormStart + static_cast<std::int64_t>(i) * spreadUs /
                                                         static_cast<std::int64_t>(all.size())) {
                m.connected = false;
                if (!m.client->Connect("varn", "1", {tickets[i], "m"}))
                    std::fprintf(stderr, "member %zu cannot connect again (%s)\n", i,
                                 chat::ChatStateName(m.client->state()));
                stage[i] = 1;
            } else if (stage[i] == 1 && m.connected) {
                std::vector<std::string> list;
                for (int k = 1; k <= friends; ++k)
                    list.push_back(ids[(i + static_cast<std::size_t>(k)) % all.size()]);
                m.follows.insert(list.begin(), list.end());
                m.client->AddFriends(list);
                m.client->SetOnlineStatus(2);
                stage[i] = 2;
            }
        }
        serviceAll();
        std::uint64_t got = 0;
        for (auto& m : all) got += m->onlineSeen.size();
        if (got == all.size() * static_cast<std::size_t>(friends)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::printf("  %zu of %zu signed in again\n",
                static_cast<std::size_t>(std::count(stage.begin(), stage.end(), 2)), all.size());
    std::uint64_t heard = 0, twice = 0, unasked = 0;
    std::int64_t last = 0;
    for (auto& m : all) {
        heard += m->onlineSeen.size();
        for (const auto& [id, n] : m->onlineSeen) twice += n > 1;
        unasked += m->unasked;
        last = std::max(last, m->lastUpdateUs);
    }
    std::printf("presence storm: %zu users, %d friends each, signing in over 10 s\n", all.size(), friends);
    std::printf(
        "  online updates %llu of %llu, %llu twice, %llu to someone who did not ask; last %.2f s after the "
        "start\n",
        static_cast<unsigned long long>(heard),
        static_cast<unsigned long long>(all.size() * static_cast<std::size_t>(friends)),
        static_cast<unsigned long long>(twice), static_cast<unsigned long long>(unasked),
        (last - stormStart) / 1e6);
    std::printf("  load average: %s", varn::proc::ReadWholeFile("/proc/loadavg").c_str());
    for (auto& m : all) m->client->Disconnect();
    return messagesOk && heard == all.size() * static_cast<std::size_t>(friends) && twice == 0 && unasked == 0
               ? 0
               : 2;
}
