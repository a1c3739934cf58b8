// RoomServiceChat: the chat half of RoomServiceManager, which owns it (one per App). It keeps
// one chat client: the friends channel ("friends_" + product name + game version), through which
// the player shows online to friends and sees them come and go; the chat channel of the current
// room ("roomChat_" + room name), which carries the match's chat presets; and private messages
// ("payload|KEYWORD"), which carry friend requests, game requests and the answers to both. What
// arrives is raised through Game's four events: onMessageRecievedEvent, onFriendRequestEvent,
// onGameRequestEvent and onGameNotificationEvent.
//
// Sign-in is by the backend session ticket of this run's login: the service finds the player's
// account from it, so nobody can speak as a player by knowing the player's public backend id.
// Without a ticket the client is made but not connected, and later InitChat calls only refresh
// the friend list. A lost connection is made again unless the app is quitting, at most once
// every few seconds so that a refused sign-in does not turn into a connect storm.
//
// Where the chat service is: the App's slot `Slot<RoomServiceChat::Link>()` (a shared
// in-process service for multi-device tests), else the skin's serviceHost and the "chat" port of
// the local daemon's ports.json, looked up again before each connection. Main thread only;
// every handler runs inside Service(), which RoomServiceManager calls once per frame.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/chat/ChatClient.h"
#include "src/backend/BackendManager.h"

namespace varn::chat {
class InProcessChatService;
}

namespace varn {

class RoomServiceManager;

class RoomServiceChat : public chat::ChatListener {
  public:
    static constexpr const char* CHATVERSION = "1";
    static constexpr const char* kReconnectChat = "ReconnectChat";
    static constexpr double kReconnectSpacing = 5.0;

    struct Link {
        chat::InProcessChatService* shared = nullptr;  // empty: the daemon over the network
    };

    explicit RoomServiceChat(RoomServiceManager& owner);
    ~RoomServiceChat() override;

    void InitChat();
    void DisconnectChat();
    void SubscribeToFriendsChannel();
    void SubscribeToRoomChat();
    void UnSubscribeFromRoomChat();
    void UpdateBackendFriends();
    void SendMessageToRoomChat(const std::string& message);
    void SendPrivateMessage(const std::string& to, const std::string& message);
    void AddFriend(const std::string& backendID, const std::string& playerName);
    // Lets the client send and dispatch what arrived; once per frame.
    void Service();

    std::string friendsChannelName() const;
    std::string roomChannelName() const;
    chat::ChatClient* chatClient() { return _chatClient.get(); }
    const std::optional<std::vector<BackendFriendData>>& backendFriends() const { return _backendFriends; }
    bool didQuitApplication() const { return _didQuitApplication; }

    // ---- chat service notifications ----
    void OnConnected() override;
    void OnDisconnected(wire::DisconnectCause cause, const std::string& reason) override;
    void OnChatStateChange(chat::ChatState state) override;
    void OnSubscribed(const std::vector<std::string>& channels) override;
    void OnUnsubscribed(const std::vector<std::string>& channels) override;
    void OnGetMessages(const std::string& channel, const std::vector<std::string>& senders,
                       const std::vector<std::string>& messages) override;
    void OnPrivateMessage(const std::string& sender, const std::string& message) override;
    void OnStatusUpdate(const std::string& userId, int status, bool gotMessage,
                        const std::string& message) override;

    // The friend request's JSON as the banner reads it, with both values escaped.
    static std::string FriendRequestJson(const std::string& sender, const std::string& senderName);

  private:
    std::unique_ptr<chat::ChatClient> CreateClient();

    RoomServiceManager& _owner;
    std::unique_ptr<chat::ChatClient> _chatClient;
    // A client dropped inside its own Service() call; freed once that call has returned.
    std::unique_ptr<chat::ChatClient> _retired;
    std::optional<std::vector<BackendFriendData>> _backendFriends;
    bool _didQuitApplication = false;
    bool _reconnectWaiting = false;
    double _lastInitTime = -1e9;
};

}  // namespace varn
