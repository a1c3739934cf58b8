// A push core on a temporary database with a simulated wall clock, its session tickets checked
// by a real backend core (on its own temporary database), and a sink that records what each
// link was sent and which links were closed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "services/backend/BackendService.h"
#include "services/backend/SqliteBackendStore.h"
#include "services/push/PushCore.h"

namespace varn::push::test {

// Runs a PushCore inside the test. Messages are encoded and handed to the core, which has each
// ticket verified through a callback into the backend and sends its answers to the recording sink.
// Ticket checks finish in real time, so the helpers poll until none is left before they read the
// sink, while timeouts and expiry follow the simulated clock. StartCore replaces the core but
// keeps the database, the sink's records and the log.
constexpr std::int64_t kStart = 1'797'811'200'000;  // 2026-12-21T00:00:00Z

class RecordingSink : public rooms::ConnectionSink {
  public:
    // Bytes that do not decode fail the test and are not recorded; the assertion leaves only this
    // call.
    void Send(rooms::ConnectionId to, const rooms::SharedBytes& bytes) override {
        auto m = DecodePushServerMessage(*bytes);
        ASSERT_TRUE(m) << m.error().message;
        sent[to].push_back(std::move(m).value());
    }
    // The cause is dropped, since these tests ask only whether a link was closed.
    void Close(rooms::ConnectionId to, wire::DisconnectCause) override { closed.insert(to); }

    // Returns copies in sending order, and an empty list for a link that was sent nothing.
    template <typename T>
    std::vector<T> All(rooms::ConnectionId to) const {
        std::vector<T> out;
        if (auto it = sent.find(to); it != sent.end())
            for (const auto& m : it->second)
                if (auto* t = std::get_if<T>(&m)) out.push_back(*t);
        return out;
    }
    std::map<rooms::ConnectionId, std::vector<PushServerMessage>> sent;
    std::set<rooms::ConnectionId> closed;
};

class PushFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        _dir = std::filesystem::temp_directory_path() /
               ("varn-push-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(_dir);
        std::filesystem::create_directories(_dir);
        auto store = backend::SqliteBackendStore::Open((_dir / "backend.db").string());
        ASSERT_TRUE(store) << store.error().message;
        // The default config leaves the backend without the simulated clock, so moving the time
        // ages notifications but not session tickets.
        auto service = backend::BackendService::Create(std::move(store).value(), {});
        ASSERT_TRUE(service) << service.error().message;
        _backend = std::move(service).value();
        StartCore();
    }
    void TearDown() override {
        // The core goes before the backend because its ticket callback calls into it.
        _core.reset();
        _backend.reset();
        std::filesystem::remove_all(_dir);
    }

    // The core on the same database again, as after a restart; what it had not committed is lost.
    void StartCore() {
        // The old core gives up its store before the same file is opened again.
        _core.reset();
        auto store = PushStore::Open((_dir / "push.db").string());
        ASSERT_TRUE(store) << store.error().message;
        _core = std::make_unique<PushCore>(
            config, std::move(store).value(),
            [this](std::string_view ticket) -> Result<std::string> {
                auto answer = _backend->Handle("session/verify", nlohmann::json::object(), ticket);
                // Only a 401 means a bad ticket. Other failures become ServiceUnavailable, so a
                // backend in trouble is not reported as a forged ticket.
                if (answer.status == 401)
                    return Error{PushCode::NotAuthenticated, "the session ticket is not live"};
                if (!answer.ok())
                    return Error{PushCode::ServiceUnavailable,
                                 "backend status " + std::to_string(answer.status)};
                return answer.Json()["accountId"].get<std::string>();
            },
            [this] { return now.load(); }, sink,
            [this](wire::LogLevel, std::string_view line) {
                // The lock lets the core log from more than one thread.
                std::lock_guard lock(_logMutex);
                logged += std::string(line) + "\n";
            });
    }

    // A login's session ticket for a new or known custom id.
    std::string Ticket(const std::string& customId) {
        auto answer = _backend->Handle(
            "login", {{"titleId", "VARN"}, {"customId", customId}, {"createAccount", true}}, "");
        EXPECT_TRUE(answer.ok()) << answer.Text();
        return answer.Json()["sessionTicket"].get<std::string>();
    }

    // Polls until every ticket check is done and its answers sent.
    void Pump() {
        // Sleeps at most 2000 times for 1 ms. If checks are still running then, it gives up
        // quietly and the caller's own expectations fail.
        for (int i = 0; i < 2000 && _core->checking(); ++i) {
            _core->Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Collects answers that became ready as the loop ended, and gives timeouts and expiry a
        // poll when no check was pending at all.
        _core->Poll();
    }

    void Send(ConnectionId id, const PushClientMessage& m) {
        const auto bytes = Encode(m);
        _core->OnMessage(id, bytes);
    }

    // A new link that registers; its push id, or empty when it was refused.
    std::string Register(ConnectionId id, const std::string& ticket, const std::string& device = "device-1") {
        _core->OnConnected(id);
        // The qualified name is needed because inside this class plain Register means the method.
        Send(id, push::Register{kPushProtocol, ticket, device, ""});
        Pump();
        auto r = sink.All<Registered>(id);
        return r.empty() ? std::string() : r.back().pushId;
    }

    PostResult Post(ConnectionId id, std::vector<std::string> to, TextMap data = {{"data", "x"}}) {
        // A number of its own for each post lets the loop below pick the right answer among
        // earlier ones on the same link.
        const std::uint32_t request = ++_requests;
        Send(id, PostNotification{request, {{"en", "hello"}}, std::move(data), std::move(to)});
        Pump();
        for (const auto& r : sink.All<PostResult>(id))
            if (r.requestId == request) return r;
        ADD_FAILURE() << "no answer to the post";
        return {};
    }

    // Covers everything the link was ever sent, in order, including what it has since
    // acknowledged.
    std::vector<std::uint64_t> NotificationIds(ConnectionId id) {
        std::vector<std::uint64_t> ids;
        for (const auto& n : sink.All<Notification>(id)) ids.push_back(n.id);
        return ids;
    }

    // Passed on when StartCore builds the core, so change it first and then call StartCore.
    PushConfig config;
    // Atomic so that the core may read the time on another thread while a test moves it.
    std::atomic<std::int64_t> now{kStart};
    RecordingSink sink;
    std::string logged;
    std::unique_ptr<PushCore> _core;

  private:
    std::filesystem::path _dir;
    std::unique_ptr<backend::BackendService> _backend;
    std::mutex _logMutex;
    std::uint32_t _requests = 0;
};

}  // namespace varn::push::test
