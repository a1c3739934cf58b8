// ChatClient: the game's client of the chat service. Signs in with the player's backend session
// ticket (the service finds the account from it), subscribes and publishes to channels, sends
// private messages, sets the own online status and follows the status of a list of user ids.
//
// Two transports: the daemon over ENet (ForNetwork), whose link is run by a background thread
// of the client that polls the network, answers nothing itself and only queues what arrives;
// and a polled one (Polled: the in-process service), polled from Service() on the caller's clock. Either
// way every notification reaches the listener inside Service(), on the caller's thread.
// Operations may be called from that thread only; they are queued and sent at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sdk/chat/ChatListener.h"
#include "sdk/realtime/ClientTransport.h"
#include "sdk/realtime/EnetTransport.h"
#include "sdk/wire/ChatMessages.h"

namespace varn::chat {

struct ChatAuth {
    std::string ticket;    // the backend session ticket of this login
    std::string nickname;  // the player's name, for the service's log
};

class ChatClient {
  public:
    static std::unique_ptr<ChatClient> ForNetwork(ChatListener& listener, realtime::EnetEndpoint endpoint);
    // A transport that the client polls from Service() on `clock`, such as the in-process one of
    // loopback/InProcessChatService.
    static std::unique_ptr<ChatClient> Polled(ChatListener& listener,
                                              std::unique_ptr<realtime::ClientTransport> transport,
                                              std::function<std::int64_t()> clock);
    ~ChatClient();
    ChatClient(const ChatClient&) = delete;
    ChatClient& operator=(const ChatClient&) = delete;

    // False (and nothing happens) without a ticket or while already connected.
    bool Connect(const std::string& appId, const std::string& appVersion, const ChatAuth& auth);
    // Dispatches everything that arrived since the last call.
    void Service();
    void Disconnect(wire::DisconnectCause cause = wire::DisconnectCause::DisconnectByClientLogic);
    // Ends the background thread (after Disconnect); Service() then reports nothing more.
    void StopThread();

    bool Subscribe(const std::vector<std::string>& channels);
    bool Unsubscribe(const std::vector<std::string>& channels);
    bool PublishMessage(const std::string& channel, const std::string& message);
    bool SendPrivateMessage(const std::string& target, const std::string& message);
    bool SetOnlineStatus(int status, std::optional<std::string> message = std::nullopt);
    bool AddFriends(const std::vector<std::string>& userIds);
    bool RemoveFriends(const std::vector<std::string>& userIds);

    ChatState state() const { return _state; }
    bool CanChat() const { return _state == ChatState::ConnectedToFrontEnd; }
    // The account the service signed this client in as; empty before.
    const std::string& userId() const { return _userId; }

  private:
    ChatClient(ChatListener& listener, std::unique_ptr<realtime::ClientTransport> transport,
               std::function<std::int64_t()> clock, bool backgroundThread);
    bool Send(const wire::chat::ClientMessage& message);
    void SetState(ChatState state);
    void Handle(const realtime::TransportEvent& event);
    void FlushBatch();
    void PollLink(std::vector<realtime::TransportEvent>& out);
    void RunThread();

    ChatListener& _listener;
    std::unique_ptr<realtime::ClientTransport> _transport;
    realtime::EnetTransport* _enet = nullptr;  // the same transport, when it is the network one
    std::function<std::int64_t()> _clock;
    ChatState _state = ChatState::Uninitialized;
    std::string _userId;
    wire::chat::Hello _hello;
    wire::DisconnectCause _cause = wire::DisconnectCause::None;
    std::string _reason;
    std::int64_t _lastPingMs = 0;
    std::string _batchChannel;
    std::vector<std::string> _batchSenders, _batchTexts;

    // Shared with the background thread.
    std::mutex _mutex;
    std::condition_variable _wake;
    std::vector<realtime::TransportEvent> _inbox;
    std::atomic<bool> _linkOpen{false};
    std::atomic<std::int64_t> _lastSentMs{0};  // by the caller's operations
    bool _stop = false;
    std::thread _thread;
};

}  // namespace varn::chat
