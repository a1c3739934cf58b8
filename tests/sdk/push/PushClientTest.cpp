// The push client: against the in-process push service (its tickets checked by a real backend
// core), and against a scripted service that speaks the wire protocol where a test needs a
// redelivery at a chosen moment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "loopback/InProcessPushService.h"
#include "sdk/push/PushClient.h"
#include "services/backend/BackendService.h"
#include "services/backend/SqliteBackendStore.h"
#include "tests/support/Waiting.h"

namespace varn::push {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using varn::testing::WaitFor;

// What a client's handlers saw, and on which thread.
struct Seen {
    // The handlers write on the client's thread while the test reads on its own, so the fields
    // below are shared under this lock.
    std::mutex mutex;
    std::vector<PushNotification> shown;
    std::vector<NotificationOpenedResult> opened;
    std::set<std::thread::id> threads;
    // Takes the lock itself, so it must not be called while the caller holds it; std::mutex is not
    // recursive.
    std::size_t count() {
        std::lock_guard lock(mutex);
        return shown.size();
    }
};

void Watch(PushClient& client, Seen& seen) {
    client.SetNotificationWillShowInForegroundHandler([&seen](const PushNotification& n) {
        std::lock_guard lock(seen.mutex);
        seen.shown.push_back(n);
        seen.threads.insert(std::this_thread::get_id());
        return std::optional<PushNotification>(n);
    });
    client.SetNotificationOpenedHandler([&seen](const NotificationOpenedResult& r) {
        std::lock_guard lock(seen.mutex);
        seen.opened.push_back(r);
        seen.threads.insert(std::this_thread::get_id());
    });
}

class InProcessPush : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // directories; remove_all then clears what an earlier run with the same id left behind.
        dir = fs::temp_directory_path() / ("varn-push-client-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto backendStore = backend::SqliteBackendStore::Open((dir / "backend.db").string());
        ASSERT_TRUE(backendStore);
        _backend = std::move(backend::BackendService::Create(std::move(backendStore).value(), {})).value();
        auto store = PushStore::Open((dir / "push.db").string());
        ASSERT_TRUE(store);
        // The service gets its ticket check and its clock as callbacks. The check asks this
        // fixture's backend and turns a ticket into an account id, so a ticket the backend does
        // not accept ends as NotAuthenticated.
        service = std::make_unique<InProcessPushService>(
            PushConfig{}, std::move(store).value(),
            [this](std::string_view ticket) -> Result<std::string> {
                auto answer = _backend->Handle("session/verify", nlohmann::json::object(), ticket);
                if (!answer.ok()) return Error{PushCode::NotAuthenticated, "the session ticket is not live"};
                return answer.Json()["accountId"].get<std::string>();
            },
            [] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                    .count();
            });
    }
    // The service has to go first: its ticket check uses _backend, and plain member destruction
    // runs in reverse order, which would drop _backend while the service still exists. Its store
    // was also opened on push.db in the directory removed next.
    void TearDown() override {
        service.reset();
        fs::remove_all(dir);
    }
    // Logs in with createAccount set, so the first use of an id does not need an account made
    // beforehand, and later calls can ask for a fresh ticket with the same id.
    std::string Ticket(const std::string& customId) {
        auto answer = _backend->Handle(
            "login", {{"titleId", "VARN"}, {"customId", customId}, {"createAccount", true}}, "");
        return answer.Json()["sessionTicket"].get<std::string>();
    }
    // Brings a client up in a fixed order: device id and transport factory, then consent,
    // Initialize and the ticket. The connection comes up afterwards, so callers wait for userId()
    // or connected() before they rely on it.
    std::unique_ptr<PushClient> Client(const std::string& device, const std::string& ticket,
                                       PushClientConfig config = {}) {
        config.deviceId = device;
        auto client =
            std::make_unique<PushClient>([this] { return service->CreateTransport(); }, std::move(config));
        client->SetRequiresUserPrivacyConsent(false);
        client->Initialize("0f6c2a52-8d4b-4e0c-9a57-3c1d2b7e9f10");
        client->SetSessionTicket(ticket);
        return client;
    }

    fs::path dir;
    std::unique_ptr<InProcessPushService> service;

  private:
    std::unique_ptr<backend::BackendService> _backend;
};

TEST_F(InProcessPush, ANotificationReachesTheRecipientsHandlerOnTheClientsThread) {
    auto bob = Client("bob-laptop", Ticket("bob"));
    auto ann = Client("ann-laptop", Ticket("ann"));
    Seen seen;
    Watch(*bob, seen);
    // Bob's push id is empty until his device is registered, and the post below needs it as its
    // address.
    ASSERT_TRUE(WaitFor([&] { return !bob->userId().empty() && ann->connected(); }));
    EXPECT_EQ(bob->userId().size(), 32u);

    auto posted = ann->PostNotification({{{"en", "Ann has invited you to a match."}},
                                         {{"data", "Invitation@4821@Ann@3@" + ann->userId()}},
                                         {bob->userId()}});
    // The bounded wait makes a lost answer fail the test after five seconds; a bare get() would
    // hang.
    ASSERT_EQ(posted.wait_for(5s), std::future_status::ready);
    auto result = posted.get();
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(WaitFor([&] { return seen.count() == 1; }));
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.shown[0].body, "Ann has invited you to a match.");
    EXPECT_EQ(seen.shown[0].additionalData.at("data"), "Invitation@4821@Ann@3@" + ann->userId());
    EXPECT_EQ(seen.shown[0].senderPushId, ann->userId());
    EXPECT_EQ(seen.shown[0].notificationId, std::to_string(result.value().notificationIds.at(0)));
    EXPECT_EQ(seen.threads.size(), 1u);
    EXPECT_FALSE(seen.threads.count(std::this_thread::get_id()));
}

TEST_F(InProcessPush, AForgedTicketLeavesTheDeviceWithoutAPushIdAndItsPostsFail) {
    // One extra character makes the ticket unknown to the backend. The post must still finish,
    // with the error in its future, rather than wait for a registration that does not come.
    auto eve = Client("eve", Ticket("eve") + "0");
    auto post = eve->PostNotification({{{"en", "x"}}, {}, {"0123456789abcdef0123456789abcdef"}});
    ASSERT_EQ(post.wait_for(5s), std::future_status::ready);
    auto result = post.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, PushCode::NotAuthenticated);
    EXPECT_EQ(eve->userId(), "");
    // A fresh ticket brings the device in.
    eve->SetSessionTicket(Ticket("eve"));
    EXPECT_TRUE(WaitFor([&] { return !eve->userId().empty(); }));
}

TEST_F(InProcessPush, OfflineNotificationsWaitAndUnforegroundedOnesGoToTheTrayToBeOpened) {
    const std::string bobTicket = Ticket("bob");
    std::string bobId;
    {
        // Bob connects here only to get his push id, and the end of the block destroys his client,
        // which leaves him offline for the posts.
        auto bob = Client("bob-laptop", bobTicket);
        ASSERT_TRUE(WaitFor([&] { return !bob->userId().empty(); }));
        bobId = bob->userId();
    }
    auto ann = Client("ann-laptop", Ticket("ann"));
    for (const char* text : {"one", "two"}) {
        auto r = ann->PostNotification({{{"en", text}}, {{"data", text}}, {bobId}});
        // Waiting for each post before sending the next fixes the order one, two that the tray
        // checks rely on.
        ASSERT_TRUE(r.get());
    }
    auto bob = Client("bob-laptop", bobTicket);
    Seen seen;
    Watch(*bob, seen);
    std::vector<std::string> toTray;  // what the desktop would be asked to show, in order
    std::set<std::thread::id> trayThreads;
    bob->SetNotificationToTrayHandler([&](const PushNotification& n) {
        std::lock_guard lock(seen.mutex);
        toTray.push_back(n.body);
        trayThreads.insert(std::this_thread::get_id());
    });
    bob->SetInForeground(false);
    ASSERT_TRUE(WaitFor([&] { return bob->tray().size() == 2; }));
    EXPECT_EQ(seen.count(), 0u) << "not in the foreground: shown, not handed to will-show";
    // The tray and the handler's list are watched separately, because a tray with two entries does
    // not prove that the handler has run twice.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(seen.mutex);
        return toTray.size() == 2;
    }));
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(toTray, (std::vector<std::string>{"one", "two"}));
        EXPECT_FALSE(trayThreads.count(std::this_thread::get_id()))
            << "the tray handler runs on the client's thread";
    }
    EXPECT_EQ(bob->tray()[0].body, "one");
    // Opens the second entry by its id, with join as the chosen action. The entry then leaves the
    // tray, which goes from two to one.
    bob->OpenNotification(bob->tray()[1].id, "join");
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(seen.mutex);
        return seen.opened.size() == 1;
    }));
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.opened[0].notification.additionalData.at("data"), "two");
        EXPECT_EQ(seen.opened[0].actionId, "join");
    }
    EXPECT_EQ(bob->tray().size(), 1u);
    bob->ClearNotifications();
    EXPECT_TRUE(bob->tray().empty());
}

TEST_F(InProcessPush, PermissionIsAskedOnceAndRemembered) {
    int asked = 0;
    PushClientConfig config;
    config.statePath = (dir / "push-state.json").string();
    // Answers at once with a refusal and counts the questions, so the count stays at 1 only if
    // later prompts use the stored answer.
    config.askPermission = [&](std::function<void(bool)> answer) {
        ++asked;
        answer(false);
    };
    {
        auto client = Client("d", "", config);
        EXPECT_EQ(client->permission(), PermissionState::NotDetermined);
        EXPECT_FALSE(client->PromptForPushNotifications().get());
        EXPECT_FALSE(client->PromptForPushNotifications().get());
        EXPECT_EQ(client->permission(), PermissionState::Denied);
    }
    // Client() takes the config by value, so this second client starts from the same state file
    // and the same counter. The denial must come from the file, since the first client is gone.
    auto again = Client("d", "", config);
    EXPECT_EQ(again->permission(), PermissionState::Denied);
    EXPECT_FALSE(again->PromptForPushNotifications().get());
    EXPECT_EQ(asked, 1);
}

// A service scripted by the test, over the real wire format: it records what the client sends
// and sends what the test queues.
class ScriptedService {
  public:
    // Held through a shared_ptr by the service and by its links, so the queue and the record carry
    // on when the client swaps one link for the next.
    struct Shared {
        std::mutex mutex;
        std::vector<PushClientMessage> received;
        std::vector<realtime::TransportEvent> toClient;
        int opens = 0;
    };
    class Link : public realtime::ClientTransport {
      public:
        explicit Link(std::shared_ptr<Shared> shared) : _shared(std::move(shared)) {}
        // Counts the opening and queues Connected under one lock. A test that has seen opens()
        // rise can therefore queue messages, knowing that they come after Connected.
        void Open() override {
            std::lock_guard lock(_shared->mutex);
            ++_shared->opens;
            _shared->toClient.push_back({realtime::TransportEvent::Kind::Connected, {}, {}});
        }
        void Send(wire::Bytes bytes) override {
            std::lock_guard lock(_shared->mutex);
            _shared->received.push_back(DecodePushClientMessage(bytes).value());
        }
        void Flush() override {}
        void Close() override {}
        // Hands over the queued events in order and empties the queue, so each one is delivered
        // once. The time argument plays no part.
        void Poll(std::int64_t, std::vector<realtime::TransportEvent>& out) override {
            std::lock_guard lock(_shared->mutex);
            for (auto& e : _shared->toClient) out.push_back(std::move(e));
            _shared->toClient.clear();
        }
        void ApplySettings(const realtime::ServiceSettings&) override {}

      private:
        std::shared_ptr<Shared> _shared;
    };

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    TransportFactory Factory() {
        return [s = shared] { return std::make_unique<Link>(s); };
    }
    void ToClient(const PushServerMessage& m) {
        std::lock_guard lock(shared->mutex);
        shared->toClient.push_back({realtime::TransportEvent::Kind::Message, Encode(m), {}});
    }
    void DropLink() {
        std::lock_guard lock(shared->mutex);
        shared->toClient.push_back(
            {realtime::TransportEvent::Kind::Disconnected, {}, wire::DisconnectCause::ServerTimeout});
    }
    std::vector<std::uint64_t> Acknowledged() {
        std::lock_guard lock(shared->mutex);
        std::vector<std::uint64_t> ids;
        for (const auto& m : shared->received)
            if (auto* a = std::get_if<Acknowledge>(&m)) ids.insert(ids.end(), a->ids.begin(), a->ids.end());
        return ids;
    }
    int opens() {
        std::lock_guard lock(shared->mutex);
        return shared->opens;
    }
};

// The id is repeated in the body and the data; for 5 these are n5 and 5, so a test can tell from
// the data alone which one was handed over.
Notification Note(std::uint64_t id) {
    return Notification{id, "acc", "pid", {{"en", "n" + std::to_string(id)}}, {{"data", std::to_string(id)}},
                        0};
}

// The rule under test: the application sees each id once, while the service gets an
// acknowledgement for each delivery, repeats included. The state file carries what was handed over
// from one run to the next.
TEST(PushClientDelivery, RedeliveriesReachTheApplicationOnceAcrossLinksAndRestarts) {
    const fs::path state =
        fs::temp_directory_path() / ("varn-push-state-" + std::to_string(::getpid()) + ".json");
    // A state file left by an earlier run with the same process id could make the client treat
    // these ids as already handed over.
    fs::remove(state);
    ScriptedService service;
    PushClientConfig config;
    config.deviceId = "dev";
    config.statePath = state.string();
    config.reconnectMinMs = 1;
    Seen seen;
    {
        PushClient client(service.Factory(), config);
        Watch(client, seen);
        client.Initialize("app");
        client.SetSessionTicket("ticket");
        ASSERT_TRUE(WaitFor([&] { return service.opens() == 1; }));
        service.ToClient(Registered{"pid", "acc"});
        service.ToClient(Note(5));
        service.ToClient(Note(5));  // the same one twice on one link
        service.ToClient(Note(6));
        // Three acknowledgements for 5, 5 and 6, as the repeat counts too. The second link adds 5,
        // 6 and 7 for a total of six, and the second run adds 7 and 8 for eight.
        ASSERT_TRUE(WaitFor([&] { return service.Acknowledged().size() == 3; }));
        // The link goes before the service heard the acknowledgements: it sends them again.
        service.DropLink();
        ASSERT_TRUE(WaitFor([&] { return service.opens() == 2; }));
        service.ToClient(Registered{"pid", "acc"});
        service.ToClient(Note(5));
        service.ToClient(Note(6));
        service.ToClient(Note(7));
        ASSERT_TRUE(WaitFor([&] { return service.Acknowledged().size() == 6; }));
        EXPECT_EQ(client.lastHandedId(), 7u);
    }
    {
        // A new run of the app on the same state: 7 was handed, 8 is new.
        PushClient client(service.Factory(), config);
        Watch(client, seen);
        client.Initialize("app");
        client.SetSessionTicket("ticket");
        ASSERT_TRUE(WaitFor([&] { return service.opens() == 3; }));
        service.ToClient(Registered{"pid", "acc"});
        service.ToClient(Note(7));
        service.ToClient(Note(8));
        ASSERT_TRUE(WaitFor([&] { return service.Acknowledged().size() == 8; }));
    }
    std::vector<std::string> handed;
    // Read without the lock because both clients were destroyed at the end of their blocks, before
    // this loop.
    for (const auto& n : seen.shown) handed.push_back(n.additionalData.at("data"));
    EXPECT_EQ(handed, (std::vector<std::string>{"5", "6", "7", "8"}));
    // Eight acknowledgements against four notifications handed over: 5 came three times, 6 and 7
    // twice each, and 8 once.
    EXPECT_EQ(service.Acknowledged(), (std::vector<std::uint64_t>{5, 5, 6, 5, 6, 7, 7, 8}));
    fs::remove(state);
}

}  // namespace
}  // namespace varn::push

namespace varn::push {
namespace {

// Several of these inputs claim a size far beyond the bytes that follow. A decoder that reserved
// memory by the claimed size before checking it would ask for gigabytes.
TEST(PushWire, DecodersRefuseWhatTheyCannotBoundInsteadOfAllocatingIt) {
    const struct {
        const char* what;
        wire::Bytes bytes;
    } cases[] = {
        {"a map header claiming four billion entries", {0x95, 0xdf, 0xcd, 0x74, 0x30, 0xa1}},
        {"an array header claiming four billion entries", {0x91, 0xdd, 0xff, 0xff, 0xff, 0xff}},
        {"a truncated string", {0x95, 0x01, 0x01, 0xdb, 0x7f, 0xff, 0xff, 0xff}},
        {"trailing bytes", {0x92, 0x03, 0x90, 0x00}},
        {"an unknown opcode", {0x91, 0x09}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(DecodePushClientMessage(c.bytes)) << c.what;
        EXPECT_FALSE(DecodePushServerMessage(c.bytes)) << c.what;
        EXPECT_FALSE(DecodeTextMap(c.bytes)) << c.what;
    }
    // The data holds a%40b while the text holds a plain @. The data must come back unchanged,
    // since @ separates its fields and decoding the escape would add one more separator.
    const PushClientMessage post =
        PostNotification{7, {{"en", "a@b"}}, {{"data", "Invitation@1@a%40b@3@p"}}, {"p"}};
    auto again = DecodePushClientMessage(Encode(post));
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(std::get<PostNotification>(again.value()).data.at("data"), "Invitation@1@a%40b@3@p");
    EXPECT_EQ(std::get<PostNotification>(again.value()).requestId, 7u);
}

}  // namespace
}  // namespace varn::push
