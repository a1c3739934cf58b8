// ChatClient over the in-process service on a simulated clock: what a listener sees and when
// (only inside Service()), for sign-in, channels, private messages, presence and disconnects.
#include <gtest/gtest.h>

#include <map>

#include "loopback/InProcessChatService.h"
#include "sdk/chat/ChatClient.h"

namespace varn::chat {
namespace {

// Writes each event as one line of text, so a test can compare what happened and in what order
// with a plain list.
struct Recorder : ChatListener {
    void OnConnected() override { log.push_back("connected"); }
    void OnDisconnected(wire::DisconnectCause cause, const std::string& reason) override {
        log.push_back(std::string("disconnected ") + wire::DisconnectCauseName(cause) + " " + reason);
    }
    void OnSubscribed(const std::vector<std::string>& channels) override {
        // Only the first channel is logged, and at(0) throws on an empty list. The tests subscribe
        // to one channel at a time.
        log.push_back("subscribed " + channels.at(0));
    }
    void OnUnsubscribed(const std::vector<std::string>& channels) override {
        log.push_back("unsubscribed " + channels.at(0));
    }
    // senders[i] wrote messages[i]. A batch stays on one line, which lets a test see that two
    // messages came in one call.
    void OnGetMessages(const std::string& channel, const std::vector<std::string>& senders,
                       const std::vector<std::string>& messages) override {
        std::string line = "messages " + channel;
        for (std::size_t i = 0; i < messages.size(); ++i) line += " " + senders[i] + ":" + messages[i];
        log.push_back(line);
    }
    void OnPrivateMessage(const std::string& sender, const std::string& message) override {
        log.push_back("private " + sender + ":" + message);
    }
    void OnStatusUpdate(const std::string& userId, int status, bool, const std::string&) override {
        log.push_back("status " + userId + " " + std::to_string(status));
    }
    void OnOperationFailed(int code, const std::string&) override {
        log.push_back("failed " + std::to_string(code));
    }
    // Returns the log and leaves it empty, so each check sees only what happened since the one
    // before.
    std::vector<std::string> Take() { return std::exchange(log, {}); }
    std::vector<std::string> log;
};

class ChatClientTest : public ::testing::Test {
  protected:
    ChatClientTest()
        : service(
              ChatConfig{}, [this] { return now; },
              [](std::string_view ticket) -> std::optional<std::string> {
                  // Tickets of this fixture are "ticket-" + the account id.
                  if (ticket.rfind("ticket-", 0) != 0) return std::nullopt;
                  // "ticket-" is 7 characters long, so "ticket-acc1" gives the account "acc1".
                  return std::string(ticket.substr(7));
              }) {}

    // The client is created with a reference to the listener beside it. Map elements don't move
    // when others are added, and the client, declared second, is destroyed first.
    struct Device {
        Recorder listener;
        std::unique_ptr<ChatClient> client;
    };
    Device& Add(const std::string& name) {
        auto& d = devices[name];
        d.client = service.CreateClient(d.listener);
        return d;
    }
    // Advances the simulated clock by 16 ms a frame, 80 ms by default, and services every device
    // in name order. Several frames leave time for a request and its answer.
    void Frames(int n = 5) {
        for (int i = 0; i < n; ++i) {
            now += 16;
            for (auto& [name, d] : devices) d.client->Service();
        }
    }
    // Signs in and throws away the events so far, so a test starts from an empty log.
    Device& Online(const std::string& name) {
        Device& d = Add(name);
        EXPECT_TRUE(d.client->Connect("varn", "1", {"ticket-" + name, name}));
        Frames();
        EXPECT_TRUE(d.client->CanChat()) << name;
        d.listener.Take();
        return d;
    }

    // The order matters: the service reads `now` through its clock, and the clients are destroyed
    // before the service that made them.
    std::int64_t now = 1'000'000;
    InProcessChatService service;
    std::map<std::string, Device> devices;
};

TEST_F(ChatClientTest, SignsInAsTheTicketsAccountAndReportsOnlyInsideService) {
    Device& a = Add("a");
    EXPECT_FALSE(a.client->Connect("varn", "1", {"", "a"})) << "no ticket, no connection";
    EXPECT_EQ(a.client->state(), ChatState::Uninitialized);
    ASSERT_TRUE(a.client->Connect("varn", "1", {"ticket-acc1", "a"}));
    // The service gets time to answer while the client is not serviced, so an event here would
    // have been delivered outside Service().
    service.Pump();
    service.Pump();
    EXPECT_TRUE(a.listener.log.empty()) << "nothing before Service()";
    Frames();
    EXPECT_EQ(a.listener.Take(), std::vector<std::string>{"connected"});
    EXPECT_EQ(a.client->userId(), "acc1");

    Device& forged = Add("forged");
    ASSERT_TRUE(forged.client->Connect("varn", "1", {"not-a-ticket", "f"}));
    Frames();
    ASSERT_EQ(forged.listener.log.size(), 1u);
    // Only the start of the line is compared, which leaves the wording of the reason open.
    EXPECT_EQ(forged.listener.log[0].rfind("disconnected InvalidClient", 0), 0u) << forged.listener.log[0];
    EXPECT_EQ(forged.client->state(), ChatState::Disconnected);
}

TEST_F(ChatClientTest, ChannelsPrivateMessagesAndPresenceEndToEnd) {
    Device& a = Online("a");
    Device& b = Online("b");
    a.client->Subscribe({"roomChat_r"});
    b.client->Subscribe({"roomChat_r"});
    Frames();
    EXPECT_EQ(a.listener.Take(), std::vector<std::string>{"subscribed roomChat_r"});
    b.listener.Take();
    a.client->PublishMessage("roomChat_r", "hi");
    a.client->PublishMessage("roomChat_r", "there");
    // Nobody subscribed to this channel, so only the sender hears of it, as failure -3. Messages
    // to a subscribed channel also come back to their sender.
    a.client->PublishMessage("roomChat_other", "nope");
    Frames();
    EXPECT_EQ(b.listener.Take(), std::vector<std::string>{"messages roomChat_r a:hi a:there"});
    EXPECT_EQ(a.listener.Take(), (std::vector<std::string>{"messages roomChat_r a:hi a:there", "failed -3"}));

    b.client->AddFriends({"a", "c"});
    a.client->SetOnlineStatus(2);
    a.client->SendPrivateMessage("b", "Ann|FRIENDREQUEST");
    a.client->SendPrivateMessage("c", "Ann|FRIENDREQUEST");  // c is not on: held
    Frames();
    EXPECT_EQ(b.listener.Take(), (std::vector<std::string>{"status a 2", "private a:Ann|FRIENDREQUEST"}));

    // The message held for c arrives during this sign-in and is thrown away with the other events;
    // the next test checks that delivery.
    Device& c = Online("c");
    c.client->SetOnlineStatus(2);
    Frames();
    EXPECT_EQ(b.listener.Take(), std::vector<std::string>{"status c 2"});

    a.client->Disconnect();
    Frames();
    // The reason is empty, hence the space at the end of the line.
    EXPECT_EQ(a.listener.Take(), std::vector<std::string>{"disconnected DisconnectByClientLogic "});
    EXPECT_EQ(b.listener.Take(), std::vector<std::string>{"status a 0"});
    EXPECT_FALSE(a.client->PublishMessage("roomChat_r", "after"));
}

TEST_F(ChatClientTest, AHeldMessageArrivesWithTheSignIn) {
    Device& a = Online("a");
    a.client->SendPrivateMessage("late", "Ann|FRIENDREQUEST");
    Frames();
    // Add is used instead of Online, which would discard the very lines checked here.
    Device& late = Add("late");
    late.client->Connect("varn", "1", {"ticket-late", "late"});
    Frames();
    EXPECT_EQ(late.listener.Take(), (std::vector<std::string>{"connected", "private a:Ann|FRIENDREQUEST"}));
}

}  // namespace
}  // namespace varn::chat
