// The chat half of the room service manager on several devices in one process: each device logs
// in to one real backend core and signs in to one in-process chat service with its session
// ticket; friend requests and their answers, the private-message grammar, presence
// notifications and the room channel's messages, as the game's events carry them.
#include <gtest/gtest.h>

#include "loopback/InProcessBackendTransport.h"
#include "loopback/InProcessChatService.h"
#include "loopback/InProcessRoomService.h"
#include "src/net/services/RoomServiceChat.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/player/Game.h"
#include "src/player/LKeys.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerProfile.h"
#include "tests/src/backend/BackendTestSupport.h"

namespace varn::testing {
namespace {

// Runs several game devices in one process against one backend, one room service and one chat
// service, and compares the events each device receives. A test acts on a phone through Call, lets
// simulated time pass with Run, and then reads with Take what the phone has recorded. Run moves
// the shared clock by one frame, gives each phone a frame and then pumps both services, so nothing
// depends on real time.
constexpr double kFrame = 1.0 / 60.0;

// The services all phones share. The order of the members matters: the clock comes first because
// "ms" copies it, and both services are built with "ms"; the chat service also checks session
// tickets at the backend declared above it.
struct World {
    std::shared_ptr<varn::SimulatedClock> clock = std::make_shared<varn::SimulatedClock>();
    BackendCore backend;
    std::function<std::int64_t()> ms = [c = clock] {
        // Adding 0.5 rounds to the nearest millisecond: after one frame the clock is at 16.67 ms,
        // which gives 17 and not 16.
        return static_cast<std::int64_t>(c->Now() * 1000.0 + 0.5);
    };
    realtime::InProcessRoomService rooms{rooms::RoomsConfig{}, ms};
    chat::InProcessChatService chat{chat::ChatConfig{}, ms, [this](std::string_view ticket) {
                                        return backend.service->AccountForTicket(ticket);
                                    }};
};

struct Phone {
    Phone(World& world, const std::string& name) : device(world.clock) {
        // The links and the backend transport are put in place before Boot and before the first
        // instance() call, so the managers find the in-process services when they start.
        device.app.Slot<RoomServiceManager::Link>() = {RoomServiceManager::Link::Kind::Shared, &world.rooms};
        device.app.Slot<RoomServiceChat::Link>() = {&world.chat};
        device.app.device().SetReachabilityOverride(
            engine::NetworkReachability::ReachableViaLocalAreaNetwork);
        BackendManager::UseTransport(
            device.app, std::make_unique<backend::InProcessBackendTransport>(*world.backend.service));
        Call([&] { PlayerPreference::SetupGamePreferenceOnFirstLaunch(); });
        device.Boot();
        Call([&] {
            Game::SetGameMode(PlayModes::OnlinePrivate);
            PlayerProfile::SetPlayerName(name);
            rooms = RoomServiceManager::instance(device.app);
            BackendManager::instance()->Login(LoginType::Guest);
            // Each event is recorded as a text with its kind in front. One list for all four keeps
            // their order, and an empty list shows that none of them fired.
            subscriptions.push_back(Game::onGameNotificationEvent().Subscribe(
                [this](const std::string& text) { seen.push_back("notice " + text); }));
            subscriptions.push_back(Game::onFriendRequestEvent().Subscribe(
                [this](const std::string& json) { seen.push_back("friend " + json); }));
            subscriptions.push_back(Game::onGameRequestEvent().Subscribe(
                [this](const std::string& json) { seen.push_back("game " + json); }));
            subscriptions.push_back(Game::onMessageRecievedEvent().Subscribe(
                [this](const std::string& sender, const std::string& text) {
                    seen.push_back("message " + sender + " " + text);
                }));
        });
    }
    void Call(const std::function<void()>& f) {
        // Static calls such as Game:: and PlayerProfile:: act on the current app. With several
        // phones in the process, each call has to name its own phone first; the choice ends with
        // this scope.
        engine::ScopedCurrentApp current(device.app);
        f();
    }
    std::string id() {
        std::string out;
        Call([&] { out = PlayerProfile::backendID(); });
        return out;
    }
    RoomServiceChat& chat() { return rooms->chat(); }
    // Handing the list over also empties it, so each comparison covers only what came since the
    // last Take.
    std::vector<std::string> Take() { return std::exchange(seen, {}); }

    GameTestDevice device;
    RoomServiceManager* rooms = nullptr;
    // Declared after the device and so released before it; the callbacks hold "this", so a Phone
    // must not be moved.
    std::vector<engine::Subscription> subscriptions;
    std::vector<std::string> seen;
};

class RoomServiceChatTest : public ::testing::Test {
  protected:
    Phone& Add(const std::string& name) {
        phones.push_back(std::make_unique<Phone>(world, name));
        // Time for the login to finish. A phone from Add has an account but is not yet signed in
        // to chat.
        Run(0.3);
        return *phones.back();
    }
    // Logged in, connected to the room service and so signed in to chat.
    Phone& Online(const std::string& name) {
        Phone& p = Add(name);
        // Only the room service is connected here; the chat sign-in must follow from that by
        // itself, as the check on CanChat shows.
        p.Call([&] { p.rooms->Connect(); });
        Run(0.5);
        EXPECT_FALSE(p.id().empty()) << name;
        EXPECT_TRUE(p.chat().chatClient() && p.chat().chatClient()->CanChat()) << name;
        // Drops what the start-up recorded, so a test begins with an empty list.
        p.Take();
        return p;
    }
    void Run(double seconds) {
        for (double t = 0; t < seconds; t += kFrame) {
            world.clock->Advance(kFrame);
            for (auto& p : phones) p->device.app.RunFrame();
            world.rooms.Pump();
            world.chat.Pump();
        }
    }
    std::string Loc(LKeys key) {
        std::string out;
        // Needs at least one phone, because the text is looked up in the first one's app.
        phones.front()->Call([&] { out = Game::GetLocTxt(key); });
        return out;
    }

    World world;
    // The pointers keep each Phone at its address while the vector grows, so references from Add
    // stay valid. Declared after the world, the phones are destroyed before the services they
    // point to.
    std::vector<std::unique_ptr<Phone>> phones;
};

TEST_F(RoomServiceChatTest, AFriendRequestAndItsAcceptMakeBothBackendsListEachOther) {
    Phone& ann = Online("Ann");
    Phone& bob = Online("Bob");
    ann.Call([&] { ann.chat().AddFriend(bob.id(), "Bob"); });
    Run(0.3);
    EXPECT_EQ(ann.Take(), std::vector<std::string>{"notice " + Loc(LKeys::SENTFRIENDREQUESTTO) + " Bob"});
    EXPECT_EQ(bob.Take(),
              std::vector<std::string>{"friend " + RoomServiceChat::FriendRequestJson(ann.id(), "Ann")});

    // What the banner's Accept does (the keyword in any case).
    bob.Call([&] {
        // The chat message only tells Ann; Bob's own friend entry is the separate backend call
        // below. Ann makes no call here, yet her list must hold Bob at the end.
        bob.chat().SendPrivateMessage(ann.id(), "Bob accepted|accepted");
        BackendManager::instance()->AddFriend(ann.id());
    });
    Run(0.5);
    EXPECT_EQ(ann.Take(), std::vector<std::string>{"notice Bob accepted"});
    auto friendsOf = [&](Phone& p) {
        std::vector<std::string> ids;
        std::string ticket;
        p.Call([&] { ticket = BackendManager::instance()->sessionTicket(); });
        // Asks the backend with the phone's own ticket, so the result is the stored list and not
        // what the chat half remembers.
        const json body = world.backend.Call("friends/list", json::object(), ticket);
        for (const auto& f : body["friends"]) ids.push_back(f["accountId"].get<std::string>());
        return ids;
    };
    EXPECT_EQ(friendsOf(ann), std::vector<std::string>{bob.id()});
    EXPECT_EQ(friendsOf(bob), std::vector<std::string>{ann.id()});
}

TEST_F(RoomServiceChatTest, PrivateMessageGrammarWithEveryKeyword) {
    Phone& ann = Online("Ann");
    const std::string other = "00000000000000ab";
    struct Case {
        std::string sender, text;
        std::vector<std::string> seen;
    };
    // The text before "|" is the content, the word after it the keyword, in any case. An unknown
    // keyword, a missing one or a message from oneself raises no event. Quotes in a name are
    // escaped, so Bob "x" stays inside its JSON string.
    const std::vector<Case> cases = {
        {other, "Bob|FRIENDREQUEST", {"friend " + RoomServiceChat::FriendRequestJson(other, "Bob")}},
        {other,
         "Bob \"x\"|friendRequest",
         {"friend { sender : \"" + other + "\",senderName :\"Bob \\\"x\\\"\"}"}},
        {other, "Bob rejected|REJECTED", {"notice Bob rejected"}},
        {other,
         "{\"senderID\":\"1\",\"senderName\":\"B\",\"roomName\":\"1234\"}|ChallengeFriend",
         {"game {\"senderID\":\"1\",\"senderName\":\"B\",\"roomName\":\"1234\"}"}},
        {other, "Bob joins|JOINGAME", {"notice Bob joins"}},
        {other, "Bob no|rejectgame", {"notice Bob no"}},
        {other, "Bob|SOMETHINGELSE", {}},
        {other, "no keyword at all", {}},
        {ann.id(), "Ann|FRIENDREQUEST", {}},  // from oneself
    };
    for (const auto& c : cases) {
        // Called directly, so the sender needs no phone, and no frames run: the event must fire
        // within the call.
        ann.Call([&] { ann.chat().OnPrivateMessage(c.sender, c.text); });
        EXPECT_EQ(ann.Take(), c.seen) << c.text;
    }
}

TEST_F(RoomServiceChatTest, FriendsSeeEachOtherComeOnlineAndGoOffline) {
    Phone& ann = Online("Ann");
    // Add and not Online: Bob must have an account but be absent from chat when Ann subscribes.
    Phone& bob = Add("Bob");
    Run(0.3);
    // Friends on the backend before Ann's friends channel is subscribed.
    std::string annTicket, bobTicket;
    ann.Call([&] { annTicket = BackendManager::instance()->sessionTicket(); });
    bob.Call([&] { bobTicket = BackendManager::instance()->sessionTicket(); });
    // The friendship is entered from both sides, each with its own ticket.
    world.backend.Call("friends/add", {{"accountId", bob.id()}}, annTicket);
    world.backend.Call("friends/add", {{"accountId", ann.id()}}, bobTicket);
    world.backend.Call("profile/display-name", {{"displayName", "Bob"}}, bobTicket);
    ann.Call([&] { ann.chat().SubscribeToFriendsChannel(); });
    Run(0.5);
    ASSERT_TRUE(ann.chat().backendFriends().has_value());
    EXPECT_EQ(ann.chat().backendFriends()->size(), 1u);
    EXPECT_TRUE(ann.Take().empty()) << "Bob is not on yet";

    bob.Call([&] { bob.rooms->Connect(); });
    Run(0.5);
    bob.Call([&] { bob.chat().SubscribeToFriendsChannel(); });
    Run(0.5);
    EXPECT_EQ(ann.Take(), std::vector<std::string>{"notice Bob " + Loc(LKeys::ISONLINE)});
    EXPECT_TRUE(ann.chat().backendFriends()->at(0).isOnline);

    bob.Call([&] { bob.chat().DisconnectChat(); });
    Run(0.5);
    EXPECT_EQ(ann.Take(), std::vector<std::string>{"notice Bob " + Loc(LKeys::WENTOFFILINE)});
    EXPECT_FALSE(ann.chat().backendFriends()->at(0).isOnline);
    EXPECT_EQ(bob.chat().chatClient(), nullptr);
    EXPECT_TRUE(bob.chat().didQuitApplication());
}

TEST_F(RoomServiceChatTest, ALostChatLinkIsMadeAgainButNotInALoop) {
    Phone& ann = Online("Ann");
    Phone& bob = Online("Bob");
    // Lets the spacing since the first sign-in pass, so the first loss may be repaired at once.
    // The second loss comes right after that repair and has to wait.
    Run(RoomServiceChat::kReconnectSpacing);
    world.chat.core().Shutdown();  // the service drops everybody
    Run(0.5);
    EXPECT_TRUE(ann.chat().chatClient() && ann.chat().chatClient()->CanChat()) << "signed in again at once";
    world.chat.core().Shutdown();  // and again, right after the reconnect
    Run(1.0);
    EXPECT_FALSE(ann.chat().chatClient()) << "the next attempt waits";
    Run(RoomServiceChat::kReconnectSpacing);
    ASSERT_TRUE(ann.chat().chatClient());
    EXPECT_TRUE(ann.chat().chatClient()->CanChat());
    // A message that arrives shows that the new link works, not merely that a client exists.
    ann.Call([&] { ann.chat().SendPrivateMessage(bob.id(), "Ann|FRIENDREQUEST"); });
    Run(0.3);
    EXPECT_EQ(bob.Take(),
              std::vector<std::string>{"friend " + RoomServiceChat::FriendRequestJson(ann.id(), "Ann")});
}

TEST_F(RoomServiceChatTest, RoomChatReachesThatRoomOnly) {
    Phone& ann = Online("Ann");
    Phone& bob = Online("Bob");
    Phone& cat = Online("Cat");
    ann.Call([&] { ann.rooms->CreateRoom("ROOM1", 4, {}, {}, false); });
    cat.Call([&] { cat.rooms->CreateRoom("ROOM2", 4, {}, {}, false); });
    // The room must exist before Bob can join it; the next Run gives him time to enter.
    Run(0.5);
    bob.Call([&] { bob.rooms->JoinRoom("ROOM1"); });
    Run(0.5);
    ASSERT_TRUE(bob.rooms->inRoom());
    ann.Call([&] { ann.chat().SendMessageToRoomChat("Nice one!"); });
    Run(0.3);
    const std::string line = "message " + ann.id() + " Nice one!";
    EXPECT_EQ(bob.Take(), std::vector<std::string>{line});
    EXPECT_EQ(ann.Take(), std::vector<std::string>{line}) << "the sender sees its own line too";
    // Cat uses the same chat service but sits in ROOM2, so her empty list shows that messages are
    // kept apart by room.
    EXPECT_TRUE(cat.Take().empty());
}

}  // namespace
}  // namespace varn::testing
