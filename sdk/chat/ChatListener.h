// ChatListener: what a ChatClient tells the game. Every call comes from ChatClient::Service(),
// on the thread that services the client (the game's main loop), never from the network thread.
#pragma once

#include <string>
#include <vector>

#include "sdk/wire/ResultCodes.h"

namespace varn::chat {

enum class ChatState {
    Uninitialized,   // created, never connected
    Connecting,      // link being opened
    Authenticating,  // link up, the service is checking the session ticket
    ConnectedToFrontEnd,
    Disconnecting,
    Disconnected,
};

const char* ChatStateName(ChatState state);

class ChatListener {
  public:
    virtual ~ChatListener() = default;
    virtual void OnConnected() = 0;
    virtual void OnDisconnected(wire::DisconnectCause cause, const std::string& reason) = 0;
    virtual void OnChatStateChange(ChatState) {}
    virtual void OnSubscribed(const std::vector<std::string>& channels) = 0;
    virtual void OnUnsubscribed(const std::vector<std::string>& channels) = 0;
    // Consecutive messages of one channel, in the order they were published.
    virtual void OnGetMessages(const std::string& channel, const std::vector<std::string>& senders,
                               const std::vector<std::string>& messages) = 0;
    virtual void OnPrivateMessage(const std::string& sender, const std::string& message) = 0;
    virtual void OnStatusUpdate(const std::string& userId, int status, bool gotMessage,
                                const std::string& message) = 0;
    // A request the service refused without ending the link (publishing to a channel one has not
    // subscribed, a full mailbox).
    virtual void OnOperationFailed(int /*code*/, const std::string& /*message*/) {}
};

}  // namespace varn::chat
