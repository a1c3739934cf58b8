// ChatCore: the chat service without a transport. A transport reports connections, their bytes
// and their loss; the core decodes each message under the wire limits and the per-connection
// rate limit and keeps: sign-in by backend session ticket (checked through a TicketChecker,
// never blocking this loop; the user id is the ticket's account, never a value the client
// sends), channels with subscribe / unsubscribe / publish (subscribers only, to every
// subscriber, in order per sender), private messages (delivered at once, or held for a user
// who is not signed in and delivered once at the next sign-in), and presence (a user's status
// goes to every signed-in user who follows that user; a lost connection turns offline).
// A client that breaks a limit or the protocol is sent the reason and closed; nobody else is
// affected. A second sign-in of the same account replaces the first connection.
//
// Single-threaded: every call must come from the same thread. Time comes from the clock given
// at construction (Unix milliseconds, since held messages outlive the process). Tick() must be
// called a few times a second.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "sdk/wire/ChatMessages.h"
#include "sdk/wire/LogSink.h"
#include "services/chat/ChatConfig.h"
#include "services/chat/HeldMessageStore.h"
#include "services/chat/TicketChecker.h"
#include "services/rooms/ConnectionSink.h"
#include "services/rooms/TokenBucket.h"

namespace varn::chat {

using Clock = std::function<std::int64_t()>;
using rooms::ConnectionSink;
using rooms::SharedBytes;

struct ChatStats {
    std::size_t connections = 0;
    std::size_t signedIn = 0;
    std::size_t channels = 0;
    std::size_t held = 0;
    std::uint64_t messagesIn = 0;
    std::uint64_t deliveries = 0;  // messages handed to the sink, one per recipient
    std::uint64_t dropped = 0;     // connections closed for a protocol or limit fault
};

class ChatCore {
  public:
    // `held` keeps the private messages of users who are not signed in; it must outlive the core.
    ChatCore(ChatConfig config, Clock clock, ConnectionSink& sink, TicketChecker& checker,
             HeldMessageStore& held, wire::LogSink log = {});
    ~ChatCore();
    ChatCore(const ChatCore&) = delete;
    ChatCore& operator=(const ChatCore&) = delete;

    void OnConnected(ConnectionId connection);
    void OnMessage(ConnectionId connection, std::span<const std::uint8_t> bytes);
    void OnDisconnected(ConnectionId connection);
    // The answer to TicketChecker::Check: the ticket's account id, or why there is none.
    void OnTicketChecked(ConnectionId connection, const Result<std::string>& account);
    void Tick();
    void Shutdown();

    ChatStats stats();
    const ChatConfig& config() const { return _config; }

  private:
    enum class Stage { New, Checking, SignedIn };
    struct Connection {
        ConnectionId id = 0;
        Stage stage = Stage::New;
        std::string appId, nickname, userId;
        std::unordered_set<std::string> channels;   // channel keys
        std::unordered_set<std::string> following;  // user ids whose status this client gets
        int status = wire::chat::Status::Offline;
        bool hasMessage = false;
        std::string statusMessage;
        rooms::TokenBucket bucket;
        std::int64_t lastHeardMs = 0;
    };

    void Handle(Connection& c, wire::chat::ClientMessage&& message);
    void OnHello(Connection& c, wire::chat::Hello& m);
    void OnSubscribe(Connection& c, const wire::chat::Subscribe& m);
    void OnUnsubscribe(Connection& c, const wire::chat::Unsubscribe& m);
    void OnPublish(Connection& c, const wire::chat::Publish& m);
    void OnSendPrivate(Connection& c, const wire::chat::SendPrivate& m);
    void OnSetStatus(Connection& c, const wire::chat::SetStatus& m);
    void OnAddFriends(Connection& c, const wire::chat::AddFriends& m);
    void OnRemoveFriends(Connection& c, const wire::chat::RemoveFriends& m);

    std::string ChannelKey(const Connection& c, const std::string& name) const;
    static int VisibleStatus(const Connection& c);
    void BroadcastStatus(const Connection& c);
    void Forget(Connection& c);
    void Send(ConnectionId to, const wire::chat::ServerMessage& message);
    void SendShared(ConnectionId to, const SharedBytes& bytes);
    void Refuse(Connection& c, std::uint8_t op, int code, std::string message);
    void Drop(ConnectionId id, wire::DisconnectCause cause, const std::string& why);
    void Log(wire::LogLevel level, const std::string& line) const;

    ChatConfig _config;
    Clock _clock;
    ConnectionSink& _sink;
    TicketChecker& _checker;
    HeldMessageStore& _held;
    wire::LogSink _log;
    std::unordered_map<ConnectionId, Connection> _connections;
    std::unordered_map<std::string, ConnectionId> _byUser;                           // signed-in connections
    std::unordered_map<std::string, std::unordered_set<ConnectionId>> _subscribers;  // channel key
    std::unordered_map<std::string, std::unordered_set<ConnectionId>> _followers;    // user id
    std::int64_t _lastExpiryMs = 0;
    std::uint64_t _messagesIn = 0, _deliveries = 0, _dropped = 0;
};

}  // namespace varn::chat
