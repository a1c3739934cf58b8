// PushWire: the messages between a push client (the game, the notification agent) and the push
// service, as MessagePack arrays [opcode, fields...], and their codec. Decoding applies the
// wire limits before it allocates, refuses unknown opcodes, wrong field kinds, extra fields and
// trailing bytes, and never throws. docs/push-protocol.md describes the exchange.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/Result.h"
#include "sdk/wire/Value.h"
#include "sdk/wire/WireLimits.h"

namespace varn::push {

inline constexpr int kPushProtocol = 1;

// Result codes of the push service; they travel on the wire, keep their numbers.
namespace PushCode {
inline constexpr int Ok = 0;
inline constexpr int InvalidOperation = -2;    // malformed or out-of-order message
inline constexpr int NotAuthenticated = 1003;  // missing, forged or expired session ticket
inline constexpr int ServiceUnavailable = 1123;
inline constexpr int UnknownPushId = 4004;  // a recipient no device registered
inline constexpr int TooManyRecipients = 4005;
inline constexpr int DataTooLarge = 4006;   // `data` or `contents` over the size limit
inline constexpr int RateLimited = 4029;    // more posts than a sender may make per minute
inline constexpr int NotRegistered = 4001;  // a post or ack before the device registered
}  // namespace PushCode

using TextMap = std::map<std::string, std::string>;

// Client to service.
struct Register {  // op 1: sign in with the backend's session ticket
    int protocol = kPushProtocol;
    std::string ticket;
    std::string deviceId;  // chosen by the device, stable across its runs
    std::string appId;
};
struct PostNotification {  // op 2
    std::uint32_t requestId = 0;
    TextMap contents;  // language to visible text, e.g. {"en": "..."}
    TextMap data;      // the application's own fields
    std::vector<std::string> includePlayerIds;
};
struct Acknowledge {  // op 3: the application has the notifications; the service forgets them
    std::vector<std::uint64_t> ids;
};
using PushClientMessage = std::variant<Register, PostNotification, Acknowledge>;

// Service to client.
struct Registered {  // op 101
    std::string pushId;
    std::string accountId;
};
struct PostResult {  // op 102
    std::uint32_t requestId = 0;
    int code = PushCode::Ok;
    std::string message;
    std::vector<std::uint64_t> notificationIds;  // one per recipient, in the post's order
};
struct Notification {      // op 103
    std::uint64_t id = 0;  // unique on the service and increasing; a client drops what it saw
    std::string senderAccountId;
    std::string senderPushId;
    TextMap contents;
    TextMap data;
    std::int64_t sentAtMs = 0;  // wall clock of the service
};
struct Refused {  // op 104: why the service closes the link (a refused register, a fault)
    int code = 0;
    std::string message;
};
using PushServerMessage = std::variant<Registered, PostResult, Notification, Refused>;

wire::Bytes Encode(const PushClientMessage& message);
wire::Bytes Encode(const PushServerMessage& message);
// Errors carry PushCode::InvalidOperation and name the fault.
Result<PushClientMessage> DecodePushClientMessage(std::span<const std::uint8_t> bytes,
                                                  const wire::WireLimits& limits = {});
Result<PushServerMessage> DecodePushServerMessage(std::span<const std::uint8_t> bytes,
                                                  const wire::WireLimits& limits = {});

// A text map alone, as the service stores `contents` and `data`.
wire::Bytes EncodeTextMap(const TextMap& map);
Result<TextMap> DecodeTextMap(std::span<const std::uint8_t> bytes);

}  // namespace varn::push
