// The chat service across processes: the real varnd (chat and backend) on free loopback ports,
// players who log in to its backend over HTTP and sign in to chat with the session ticket over
// ENet, a link that goes silent, hostile raw peers after which the service still serves, held
// messages across a daemon restart, and a chat service that checks tickets with the backend of
// another varnd process.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <thread>

#include "sdk/chat/ChatClient.h"
#include "sdk/http/HttpJsonClient.h"
#include "sdk/wire/ChatCodec.h"
#include "tests/support/VarndProcess.h"

namespace varn::chat {
namespace {

namespace msg = wire::chat;
using testing::Concat;
using testing::TempFolder;
using testing::VarndProcess;

// Drives a real daemon's chat service with two kinds of client: a Player wraps the SDK client and
// keeps its callbacks as lines of text, while a RawLink sends protocol messages by hand and can
// break the rules. A test starts the daemon, logs in over HTTP for a ticket, signs in to chat with
// it and then waits for expected lines. Everything runs on the test's own thread, so a client
// makes progress only while ServiceUntil or Listen is servicing it. Deadlines use the steady
// clock, which changes of the system time do not move.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Ticket {
    std::string accountId, ticket;
};
// The same customId leads back to the same account, which the restart test relies on when device-c
// logs in again. A request that fails altogether gives an empty Ticket, and an answer without the
// fields gives empty strings; the test is marked as failed but goes on.
Ticket Login(int httpPort, const std::string& customId) {
    http::HttpClientConfig cfg;
    cfg.port = httpPort;
    http::HttpJsonClient client(cfg);
    auto r = client.Post("/v1/login", {{"titleId", "VARN"}, {"customId", customId}, {"createAccount", true}});
    EXPECT_TRUE(r.ok() && r.value().status == 200);
    if (!r.ok()) return {};
    return {r.value().body.value("accountId", ""), r.value().body.value("sessionTicket", "")};
}

// Turns callbacks into lines such as "private <sender>:<text>" so that tests can wait for one by
// comparing strings. The log is never cleared: a line seen earlier still counts as seen, so a test
// that expects the same event twice has to count.
struct Recorder : ChatListener {
    void OnConnected() override { log.push_back("connected"); }
    void OnDisconnected(wire::DisconnectCause cause, const std::string& reason) override {
        log.push_back(std::string("disconnected ") + wire::DisconnectCauseName(cause) + " " + reason);
    }
    // Only the first channel is logged, so tests that wait for this line subscribe to one channel
    // at a time.
    void OnSubscribed(const std::vector<std::string>& c) override { log.push_back("subscribed " + c.at(0)); }
    void OnUnsubscribed(const std::vector<std::string>&) override {}
    void OnGetMessages(const std::string& channel, const std::vector<std::string>& senders,
                       const std::vector<std::string>& messages) override {
        // The two lists run in parallel: senders[i] wrote messages[i].
        for (std::size_t i = 0; i < messages.size(); ++i)
            log.push_back("message " + channel + " " + senders[i] + ":" + messages[i]);
    }
    void OnPrivateMessage(const std::string& sender, const std::string& message) override {
        log.push_back("private " + sender + ":" + message);
    }
    void OnStatusUpdate(const std::string& userId, int status, bool, const std::string&) override {
        log.push_back("status " + userId + " " + std::to_string(status));
    }
    // Compares whole lines, so the expected text must be complete, including the sender's account
    // id.
    bool Saw(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    std::vector<std::string> log;
};

struct Player {
    Player(std::uint16_t port) : client(ChatClient::ForNetwork(listener, {"127.0.0.1", port})) {}
    // Must stay declared before the client, which is built with a reference to it. Members are
    // destroyed in reverse order, so the client goes first and cannot call a listener that is
    // gone.
    Recorder listener;
    std::unique_ptr<ChatClient> client;
};

// Services the players like a frame loop until `done` holds or the time is up.
bool ServiceUntil(std::vector<Player*> players, const std::function<bool()>& done, int timeoutMs = 5000) {
    const std::int64_t until = NowMs() + timeoutMs;
    while (NowMs() < until) {
        // Every player in the list is serviced before the condition is asked. One left out of the
        // list receives nothing meanwhile, so a test that waits for an exchange passes both sides.
        for (Player* p : players) p->client->Service();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class ChatDaemon : public ::testing::Test {
  protected:
    // Can be called again to restart on the same folder, and reads the ports anew because port 0
    // may give others each time. Call Stop on the old daemon first: the new process is created
    // before the assignment destroys the old one.
    void Start(const std::vector<std::string>& extra = {}) {
        daemon = std::make_unique<VarndProcess>(
            dir.path(), Concat({"--no-rooms", "--http-port", "0", "--chat-port", "0"}, extra));
        ASSERT_TRUE(daemon->ready()) << daemon->failure();
        chatPort = static_cast<std::uint16_t>(daemon->port("chat"));
        httpPort = daemon->port("http");
        ASSERT_GT(chatPort, 0);
    }
    void TearDown() override {
        daemon.reset();
        if (HasFailure()) dir.Keep();
    }
    // Returns a pointer because the client keeps referring to the listener inside the Player,
    // which therefore must not move. Connect only begins the sign-in; servicing until CanChat
    // holds completes it.
    std::unique_ptr<Player> SignedIn(const Ticket& t) {
        auto p = std::make_unique<Player>(chatPort);
        EXPECT_TRUE(p->client->Connect("varn", "1", {t.ticket, t.accountId}));
        EXPECT_TRUE(ServiceUntil({p.get()}, [&] { return p->client->CanChat(); }))
            << ::testing::PrintToString(p->listener.log);
        EXPECT_EQ(p->client->userId(), t.accountId);
        return p;
    }

    // Declared before the daemon so that the folder outlives the process that works in it.
    TempFolder dir{"varnd-chat"};
    std::unique_ptr<VarndProcess> daemon;
    std::uint16_t chatPort = 0;
    int httpPort = 0;
};

// A raw ENet link that speaks the chat protocol by hand, and can vanish without a word.
class RawLink {
  public:
    explicit RawLink(std::uint16_t port) {
        enet_initialize();
        _host = enet_host_create(nullptr, 1, 1, 0, 0);
        // Both ends of an ENet link have to use the same checksum, otherwise packets are dropped
        // on arrival and the link never comes up.
        _host->checksum = enet_crc32;
        ENetAddress a{};
        enet_address_set_host(&a, "127.0.0.1");
        a.port = port;
        _peer = enet_host_connect(_host, &a, 1, 0);
        ENetEvent e;
        // The connect call only queues the request; the handshake happens while the host is
        // serviced, here for up to two seconds.
        _connected = enet_host_service(_host, &e, 2000) > 0 && e.type == ENET_EVENT_TYPE_CONNECT;
    }
    ~RawLink() { Vanish(); }
    bool connected() const { return _connected; }
    void SendRaw(const wire::Bytes& bytes) {
        // ENet copies the bytes into the packet, so the caller's buffer may go right after the
        // call.
        enet_peer_send(_peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        // Sends at once. Without it the packet would wait until the link is next serviced.
        enet_host_flush(_host);
    }
    void Say(const msg::ClientMessage& m) { SendRaw(msg::Encode(m)); }
    // Services the link for a while; what arrived, decoded, and whether the service hung up.
    // What arrives within `ms`, or until `enough` messages have come.
    std::vector<msg::ServerMessage> Listen(int ms, bool* hungUp = nullptr, std::size_t enough = SIZE_MAX) {
        std::vector<msg::ServerMessage> out;
        const std::int64_t until = NowMs() + ms;
        ENetEvent e;
        while (_host && NowMs() < until && out.size() < enough) {
            // Waits in slices of 10 ms, so the time limit and the message count are looked at
            // again even when nothing arrives.
            if (enet_host_service(_host, &e, 10) <= 0) continue;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                // The span points into the packet, so decoding has to come before the packet is
                // destroyed. Bytes that do not decode are skipped without a failure.
                auto d = msg::DecodeServerMessage(std::span(e.packet->data, e.packet->dataLength));
                if (d.ok()) out.push_back(std::move(d).value());
                enet_packet_destroy(e.packet);
            } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                // Only ever set to true, so the caller starts it at false. Messages that came
                // before the hang-up are still returned.
                if (hungUp) *hungUp = true;
                break;
            }
        }
        return out;
    }
    // Goes away without a goodbye, as a crashed device or a lost network does.
    void Vanish() {
        // Destroying the host sends no disconnect, so the daemon can notice only through its own
        // time-out. The peer belongs to the host and dies with it: nothing may be sent afterwards,
        // while Listen returns at once and a second Vanish does nothing.
        if (_host) enet_host_destroy(_host);
        _host = nullptr;
    }

  private:
    ENetHost* _host = nullptr;
    ENetPeer* _peer = nullptr;
    bool _connected = false;
};

TEST_F(ChatDaemon, FriendsSeeEachOtherOnlineAndALostLinkGoesOfflineWithinTheTimeOut) {
    Start({"--chat-timeout-ms", "2000"});
    const Ticket a = Login(httpPort, "device-a"), b = Login(httpPort, "device-b");
    auto watcher = SignedIn(a);
    // The watcher follows b before b comes online, so both changes of status reach it as updates.
    watcher->client->AddFriends({b.accountId});

    RawLink lost(chatPort);
    ASSERT_TRUE(lost.connected());
    lost.Say(msg::Hello{msg::kChatProtocolVersion, "varn", "1", b.ticket, "b"});
    auto welcome = lost.Listen(10000, nullptr, 1);  // a loaded machine may take over a second
    ASSERT_FALSE(welcome.empty());
    ASSERT_TRUE(std::holds_alternative<msg::Welcome>(welcome[0]));
    EXPECT_EQ(std::get<msg::Welcome>(welcome[0]).userId, b.accountId) << "the ticket's account, not a claim";
    lost.Say(msg::SetStatus{msg::Status::Online, false, ""});
    // The number at the end is the status: 2 for online, 0 for offline.
    const std::string online = "status " + b.accountId + " 2", offline = "status " + b.accountId + " 0";
    ASSERT_TRUE(ServiceUntil({watcher.get()}, [&] { return watcher->listener.Saw(online); }));

    lost.Vanish();
    const std::int64_t vanished = NowMs();
    ASSERT_TRUE(ServiceUntil(
        {watcher.get()}, [&] { return watcher->listener.Saw(offline); }, 6000));
    // The wait above allows 6000 ms, more than the 3500 accepted here, so an update that comes
    // after 4000 ms fails with its measured time and not just as missing.
    const std::int64_t took = NowMs() - vanished;
    EXPECT_LE(took, 2000 + 1500) << "offline " << took << " ms after the link went silent";
}

TEST_F(ChatDaemon, RoomChannelPrivateMessagesAndHeldMessagesAcrossARestart) {
    Start();
    const Ticket a = Login(httpPort, "device-a"), b = Login(httpPort, "device-b"),
                 c = Login(httpPort, "device-c");
    auto pa = SignedIn(a);
    auto pb = SignedIn(b);
    pa->client->Subscribe({"roomChat_1234"});
    pb->client->Subscribe({"roomChat_1234"});
    // Both must be in the channel before anything is published, or b could miss the first
    // messages.
    ASSERT_TRUE(ServiceUntil({pa.get(), pb.get()}, [&] {
        return pa->listener.Saw("subscribed roomChat_1234") && pb->listener.Saw("subscribed roomChat_1234");
    }));
    pa->client->PublishMessage("roomChat_1234", "0");
    pa->client->PublishMessage("roomChat_1234", "1");
    pa->client->SendPrivateMessage(b.accountId, "A|FRIENDREQUEST");
    pa->client->SendPrivateMessage(c.accountId, "A|FRIENDREQUEST");  // c is not signed in
    // The private message was sent last on a's link to b, so once it is there the channel messages
    // sent before it are expected too and need no wait of their own.
    ASSERT_TRUE(ServiceUntil({pa.get(), pb.get()}, [&] {
        return pb->listener.Saw("private " + a.accountId + ":A|FRIENDREQUEST");
    }));
    EXPECT_TRUE(pb->listener.Saw("message roomChat_1234 " + a.accountId + ":1"));

    pa.reset();
    pb.reset();
    daemon->Stop();
    Start();  // the same data folder
    // A fresh login against the restarted backend. The account is the same as before, so the
    // message held for c finds its receiver.
    const Ticket c2 = Login(httpPort, "device-c");
    auto pc = SignedIn(c2);
    ASSERT_TRUE(ServiceUntil(
        {pc.get()}, [&] { return pc->listener.Saw("private " + a.accountId + ":A|FRIENDREQUEST"); }));
    pc.reset();
    daemon->Stop();
    // The second restart shows whether the delivery itself was saved: a message dropped only from
    // memory would come back from disk here.
    Start();
    auto again = SignedIn(Login(httpPort, "device-c"));
    // The condition never holds, so this listens for the full 500 ms to give a repeated message
    // time to arrive. The false it returns is expected and ignored.
    ServiceUntil(
        {again.get()}, [] { return false; }, 500);
    EXPECT_EQ(std::count_if(again->listener.log.begin(), again->listener.log.end(),
                            [](const std::string& l) { return l.rfind("private", 0) == 0; }),
              0)
        << "delivered once, not again after a restart";
}

TEST_F(ChatDaemon, HostileClientsAreCutOffAloneAndTheServiceStillAnswers) {
    Start({"--chat-max-message-bytes", "100"});
    const Ticket good = Login(httpPort, "good");
    auto player = SignedIn(good);
    player->client->Subscribe({"c"});
    ASSERT_TRUE(ServiceUntil({player.get()}, [&] { return player->listener.Saw("subscribed c"); }));

    struct Case {
        const char* what;
        std::function<void(RawLink&)> act;
    };
    const std::vector<Case> cases = {
        {"garbage before sign-in",
         [](RawLink& l) {
             l.SendRaw({0xde, 0xad, 0xbe, 0xef});
         }},
        {"forged ticket",
         [](RawLink& l) {
             l.Say(msg::Hello{msg::kChatProtocolVersion, "varn", "1", std::string(64, 'f'), "x"});
         }},
        {"publish before sign-in",
         [](RawLink& l) {
             l.Say(msg::Publish{"c", "spoof"});
         }},
        {"oversized text",
         [&](RawLink& l) {
             l.Say(msg::Hello{msg::kChatProtocolVersion, "varn", "1", Login(httpPort, "big").ticket, "x"});
             // Gives the daemon time to check the ticket and finish the sign-in. Otherwise the
             // link might be cut for speaking too early, and the 200 characters would not be
             // tested against the limit of 100.
             l.Listen(500);
             l.Say(msg::SendPrivate{good.accountId, std::string(200, 'x')});
         }},
    };
    for (const auto& c : cases) {
        RawLink link(chatPort);
        ASSERT_TRUE(link.connected()) << c.what;
        c.act(link);
        bool hungUp = false;
        // Each case must end in this order: a Disconnect message as the last thing decoded, then
        // the link itself closed by the daemon.
        auto got = link.Listen(3000, &hungUp);
        EXPECT_TRUE(hungUp) << c.what;
        ASSERT_FALSE(got.empty()) << c.what << ": told why";
        EXPECT_TRUE(std::holds_alternative<msg::Disconnect>(got.back())) << c.what;
    }
    // A publisher gets its own channel messages back, so one player is enough to show a full round
    // trip through the service.
    player->client->PublishMessage("c", "still here");
    EXPECT_TRUE(ServiceUntil(
        {player.get()}, [&] { return player->listener.Saw("message c " + good.accountId + ":still here"); }));
    EXPECT_TRUE(player->listener.Saw("connected"));
    // Checked after that round trip, when a private message let through earlier would have had
    // time to arrive.
    EXPECT_FALSE(player->listener.Saw("private " + good.accountId + ":" + std::string(200, 'x')));
}

TEST_F(ChatDaemon, TicketsAreCheckedByTheBackendOfAnotherProcess) {
    TempFolder backendDir{"varnd-backend"};
    VarndProcess backend(backendDir.path(), {"--no-rooms", "--no-chat", "--http-port", "0"});
    ASSERT_TRUE(backend.ready()) << backend.failure();
    // Built by hand because Start passes an HTTP port and then asks for it, which a daemon without
    // a backend does not have.
    daemon = std::make_unique<VarndProcess>(
        dir.path(),
        std::vector<std::string>{"--no-rooms", "--no-backend", "--chat-port", "0", "--backend-address",
                                 "127.0.0.1:" + std::to_string(backend.port("http"))});
    ASSERT_TRUE(daemon->ready()) << daemon->failure();
    // Proves that no backend runs in this daemon, so the ticket can only have been checked by the
    // other process.
    EXPECT_FALSE(daemon->ports().contains("http"));
    chatPort = static_cast<std::uint16_t>(daemon->port("chat"));
    const Ticket t = Login(backend.port("http"), "remote");
    auto p = SignedIn(t);
    EXPECT_EQ(p->client->userId(), t.accountId);
}

TEST_F(ChatDaemon, SwitchedOffOrWithoutABackendThereIsNoChatPort) {
    struct Case {
        std::vector<std::string> flags;
        bool chat;
    };
    // Without a backend of its own or an address of another, chat has nothing to check tickets
    // with. The daemon still starts and merely leaves chat out.
    const std::vector<Case> cases = {{{"--no-chat"}, false}, {{"--no-backend"}, false}, {{}, true}};
    for (const auto& c : cases) {
        TempFolder d{"varnd-chat-flags"};
        VarndProcess v(d.path(), Concat({"--no-rooms", "--http-port", "0"}, c.flags));
        ASSERT_TRUE(v.ready()) << v.failure();
        EXPECT_EQ(v.ports().contains("chat"), c.chat) << ::testing::PrintToString(c.flags);
    }
    TempFolder d{"varnd-chat-bad"};
    // Unlike a missing backend, a rate of 0 is a wrong flag value and stops the whole daemon with
    // exit code 2.
    VarndProcess bad(d.path(), {"--no-rooms", "--http-port", "0", "--chat-rate", "0"});
    EXPECT_FALSE(bad.ready());
    EXPECT_EQ(bad.exitCode(), 2);
}

}  // namespace
}  // namespace varn::chat
