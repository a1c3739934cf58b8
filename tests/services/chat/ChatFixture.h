// A chat core on a simulated clock, with a recording sink and tickets issued and checked by a
// real backend core on a temporary database: the core's tests sign in exactly as a player does.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "sdk/wire/ChatCodec.h"
#include "services/backend/BackendService.h"
#include "services/backend/SqliteBackendStore.h"
#include "services/chat/ChatCore.h"

namespace varn::chat::test {

namespace msg = wire::chat;
using wire::DisconnectCause;

// Runs a ChatCore inside the test, with no sockets or threads. What a test says is encoded and
// handed to the core, ticket checks wait in a queue until Pump answers them from the backend, and
// what the core sends back is decoded into the sink, where the test reads it. The backend and the
// core read the same simulated time, so moving it ages session tickets and chat state together.
// The backend has to exist before the core starts, and the core has to go before the held-message
// store it was given.
constexpr std::int64_t kStart = 1'797'811'200'000;  // 2026-12-21T00:00:00Z

// Every message the core sent, decoded, per connection; and which connections it closed.
class RecordingSink : public ConnectionSink {
  public:
    // A message that does not decode fails the test, but the assertion only leaves Send: nothing
    // is recorded and the test body carries on.
    void Send(ConnectionId to, const SharedBytes& bytes) override {
        auto decoded = msg::DecodeServerMessage(*bytes);
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        got[to].push_back(std::move(decoded).value());
    }
    // Keeps the last cause if a connection is closed twice. Messages already recorded for it stay
    // readable.
    void Close(ConnectionId connection, DisconnectCause cause) override { closed[connection] = cause; }

    // Copies the messages of one type in the order they were sent. It looks up with find, so
    // asking about a connection that was sent nothing gives an empty list and adds no entry.
    template <typename T>
    std::vector<T> Of(ConnectionId id) const {
        std::vector<T> out;
        if (auto it = got.find(id); it != got.end())
            for (const auto& m : it->second)
                if (const T* t = std::get_if<T>(&m)) out.push_back(*t);
        return out;
    }
    std::map<ConnectionId, std::vector<msg::ServerMessage>> got;
    std::map<ConnectionId, DisconnectCause> closed;
};

// Answers the core's ticket checks from the backend, later, as the daemon's worker does.
class BackendTickets : public TicketChecker {
  public:
    // Only queues the request. The core gets no answer inside this call, so a test can act between
    // a Hello and its answer.
    void Check(ConnectionId connection, std::string ticket) override {
        pending.emplace_back(connection, ticket);
    }
    std::deque<std::pair<ConnectionId, std::string>> pending;
    backend::BackendService* backend = nullptr;
    // Read by Pump for each check as it is answered, so it can be switched on after a check was
    // queued.
    bool unreachable = false;
};

class ChatFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart, and the test name
        // separates tests within one process.
        _dir = std::filesystem::temp_directory_path() /
               ("varn-chat-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a directory left by an aborted run is cleared
        // first.
        std::filesystem::remove_all(_dir);
        std::filesystem::create_directories(_dir);
        auto store = backend::SqliteBackendStore::Open((_dir / "backend.db").string(),
                                                       backend::SqliteBackendStore::SyncMode::Grouped);
        ASSERT_TRUE(store) << store.error().message;
        backend::BackendServiceConfig bc;
        bc.clock = [this] { return now; };
        // Read once here, so a test that wants another lifetime must set it before SetUp runs; a
        // later change does not reach this backend.
        bc.ticketLifetimeMs = ticketLifetimeMs;
        auto service = backend::BackendService::Create(std::move(store).value(), bc);
        ASSERT_TRUE(service) << service.error().message;
        _backend = std::move(service).value();
        tickets.backend = _backend.get();
        StartCore();
    }
    // The core goes first because it was given *held, and the files are deleted only after both
    // databases are released.
    void TearDown() override {
        core.reset();
        held.reset();
        _backend.reset();
        std::filesystem::remove_all(_dir);
    }

    // A new core on the same held-message file: what a daemon restart does.
    void StartCore() {
        // Both are released before the file is opened again. The sink's records, queued ticket
        // checks and the id counter live in the fixture and survive the restart.
        core.reset();
        held.reset();
        auto store = HeldMessageStore::Open((_dir / "chat-held.db").string());
        ASSERT_TRUE(store) << store.error().message;
        held = std::move(store).value();
        core = std::make_unique<ChatCore>(
            config, [this] { return now; }, sink, tickets, *held);
    }

    struct Player {
        std::string accountId, ticket;
    };
    // Logging in again with the same custom id is allowed. A field absent from the answer becomes
    // an empty string.
    Player Login(const std::string& customId) {
        auto r = _backend->Handle("login",
                                  {{"titleId", "VARN"}, {"customId", customId}, {"createAccount", true}}, "");
        EXPECT_TRUE(r.ok()) << r.Text();
        auto body = r.Json();
        return {body.value("accountId", ""), body.value("sessionTicket", "")};
    }

    // Ids start at 1 and are not reset by StartCore, so records from before a restart cannot mix
    // with those of a new connection.
    ConnectionId Connect() {
        const ConnectionId id = ++_nextId;
        core->OnConnected(id);
        return id;
    }
    void Say(ConnectionId id, const msg::ClientMessage& m) {
        auto bytes = msg::Encode(m);
        core->OnMessage(id, bytes);
    }
    // Answers every pending ticket check, as the daemon's worker hands answers back.
    void Pump() {
        // Tests for empty on each round, so a check that the core queues while being answered is
        // answered in the same call.
        while (!tickets.pending.empty()) {
            // Copied and removed before the core is called, since the core may add to the queue
            // from inside OnTicketChecked.
            auto [id, ticket] = tickets.pending.front();
            tickets.pending.pop_front();
            if (tickets.unreachable) {
                core->OnTicketChecked(id, Error{1123, "the backend cannot be reached"});
                continue;
            }
            auto account = _backend->AccountForTicket(ticket);
            core->OnTicketChecked(
                id, account ? Result<std::string>(*account) : Result<std::string>(Error{1003, "not live"}));
        }
    }
    // Returns the id whether or not the core accepted the ticket; look in the sink for a Welcome,
    // or use Closed.
    ConnectionId SignIn(const std::string& ticket, const std::string& app = "varn") {
        const ConnectionId id = Connect();
        Say(id, msg::Hello{msg::kChatProtocolVersion, app, "1", ticket, "nick"});
        Pump();
        return id;
    }
    // A player with an account, signed in, with their messages so far cleared.
    struct Client {
        ConnectionId id;
        std::string userId;
    };
    Client Join(const std::string& customId) {
        auto p = Login(customId);
        const ConnectionId id = SignIn(p.ticket);
        EXPECT_EQ(sink.Of<msg::Welcome>(id).size(), 1u) << customId;
        // Cleared so that later lookups see only what came after the sign-in.
        sink.got[id].clear();
        return {id, p.accountId};
    }
    bool Closed(ConnectionId id) const { return sink.closed.count(id) > 0; }
    // The last Disconnect message counts; the result is empty when none was sent.
    std::string DisconnectReason(ConnectionId id) const {
        auto d = sink.Of<msg::Disconnect>(id);
        return d.empty() ? "" : d.back().message;
    }

    std::int64_t now = kStart;
    std::int64_t ticketLifetimeMs = 3600 * 1000;
    ChatConfig config;
    RecordingSink sink;
    BackendTickets tickets;
    std::unique_ptr<HeldMessageStore> held;
    std::unique_ptr<ChatCore> core;
    std::filesystem::path _dir;
    std::unique_ptr<backend::BackendService> _backend;
    ConnectionId _nextId = 0;
};

}  // namespace varn::chat::test
