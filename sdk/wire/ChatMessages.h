// The messages of the chat protocol between a chat client and the chat service. Like the room
// protocol, each travels as a MessagePack array whose first element is its opcode (client
// messages 1 + their index, service messages 64 + theirs); docs/chat-protocol.md is the
// reference for peers. Every message lists its fields once, in Fields(), which both the
// encoder and the decoder walk, so the two cannot disagree on the order.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "sdk/wire/ResultCodes.h"

namespace varn::wire::chat {

inline constexpr std::uint32_t kChatProtocolVersion = 1;

// Online status values, as the game sets and reads them.
namespace Status {
inline constexpr int Offline = 0;
inline constexpr int Invisible = 1;  // signed in, but shown to others as offline
inline constexpr int Online = 2;
inline constexpr int Away = 3;
inline constexpr int DoNotDisturb = 4;
inline constexpr int LookingForGroup = 5;
inline constexpr int Playing = 6;
inline constexpr int Highest = Playing;
}  // namespace Status

// Client to service.
struct Hello {
    std::uint32_t protocol = kChatProtocolVersion;
    std::string appId, appVersion;
    std::string ticket;  // the backend session ticket: the service finds the account from it
    std::string nickname;
    template <typename F>
    void Fields(F& f) {
        f(protocol, "protocol"), f(appId, "appId"), f(appVersion, "appVersion"), f(ticket, "ticket"),
            f(nickname, "nickname");
    }
};
struct Subscribe {
    std::vector<std::string> channels;
    template <typename F>
    void Fields(F& f) {
        f(channels, "channels");
    }
};
struct Unsubscribe {
    std::vector<std::string> channels;
    template <typename F>
    void Fields(F& f) {
        f(channels, "channels");
    }
};
struct Publish {
    std::string channel, text;
    template <typename F>
    void Fields(F& f) {
        f(channel, "channel"), f(text, "text");
    }
};
struct SendPrivate {
    std::string to, text;
    template <typename F>
    void Fields(F& f) {
        f(to, "to"), f(text, "text");
    }
};
struct SetStatus {
    std::int32_t status = Status::Online;
    bool hasMessage = false;
    std::string message;
    template <typename F>
    void Fields(F& f) {
        f(status, "status"), f(hasMessage, "hasMessage"), f(message, "message");
    }
};
struct AddFriends {
    std::vector<std::string> userIds;
    template <typename F>
    void Fields(F& f) {
        f(userIds, "userIds");
    }
};
struct RemoveFriends {
    std::vector<std::string> userIds;
    template <typename F>
    void Fields(F& f) {
        f(userIds, "userIds");
    }
};
struct Ping {
    std::int64_t clientTimeMs = 0;
    template <typename F>
    void Fields(F& f) {
        f(clientTimeMs, "clientTime");
    }
};
struct Bye {
    template <typename F>
    void Fields(F&) {}
};

using ClientMessage = std::variant<Hello, Subscribe, Unsubscribe, Publish, SendPrivate, SetStatus, AddFriends,
                                   RemoveFriends, Ping, Bye>;

// Service to client.
struct Welcome {
    std::string userId;  // the account the ticket belongs to
    std::int64_t serverTimeMs = 0;
    template <typename F>
    void Fields(F& f) {
        f(userId, "userId"), f(serverTimeMs, "serverTime");
    }
};
struct OpFailed {
    std::uint8_t requestOp = 0;
    std::int32_t code = 0;
    std::string message;
    template <typename F>
    void Fields(F& f) {
        f(requestOp, "requestOp"), f(code, "code"), f(message, "message");
    }
};
struct Subscribed {
    std::vector<std::string> channels;
    template <typename F>
    void Fields(F& f) {
        f(channels, "channels");
    }
};
struct Unsubscribed {
    std::vector<std::string> channels;
    template <typename F>
    void Fields(F& f) {
        f(channels, "channels");
    }
};
struct ChannelMessage {
    std::string channel, sender, text;
    template <typename F>
    void Fields(F& f) {
        f(channel, "channel"), f(sender, "sender"), f(text, "text");
    }
};
struct PrivateMessage {
    std::string sender, text;
    std::int64_t sentAtMs = 0;  // when the sender sent it (held messages arrive later)
    template <typename F>
    void Fields(F& f) {
        f(sender, "sender"), f(text, "text"), f(sentAtMs, "sentAt");
    }
};
struct StatusUpdate {
    std::string userId;
    std::int32_t status = Status::Offline;
    bool hasMessage = false;
    std::string message;
    template <typename F>
    void Fields(F& f) {
        f(userId, "userId"), f(status, "status"), f(hasMessage, "hasMessage"), f(message, "message");
    }
};
struct Pong {
    std::int64_t clientTimeMs = 0, serverTimeMs = 0;
    template <typename F>
    void Fields(F& f) {
        f(clientTimeMs, "clientTime"), f(serverTimeMs, "serverTime");
    }
};
struct Disconnect {
    DisconnectCause cause = DisconnectCause::None;
    std::string message;
    template <typename F>
    void Fields(F& f) {
        f(cause, "cause"), f(message, "message");
    }
};

using ServerMessage = std::variant<Welcome, OpFailed, Subscribed, Unsubscribed, ChannelMessage,
                                   PrivateMessage, StatusUpdate, Pong, Disconnect>;

inline std::uint8_t OpcodeOf(const ClientMessage& m) {
    return static_cast<std::uint8_t>(1 + m.index());
}
inline std::uint8_t OpcodeOf(const ServerMessage& m) {
    return static_cast<std::uint8_t>(64 + m.index());
}

}  // namespace varn::wire::chat
