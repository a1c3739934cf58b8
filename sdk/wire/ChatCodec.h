// ChatCodec: the chat protocol's messages to MessagePack bytes and back, under the same
// WireLimits as the room codec: limits apply before anything is allocated, trailing bytes,
// unknown opcodes, wrong field kinds and out-of-range numbers are refused with a message that
// names the field. It never throws.
#pragma once

#include <span>

#include "sdk/wire/ChatMessages.h"
#include "base/Result.h"
#include "sdk/wire/Value.h"
#include "sdk/wire/WireLimits.h"

namespace varn::wire::chat {

Bytes Encode(const ClientMessage& message);
Bytes Encode(const ServerMessage& message);

// Errors carry ResultCode::InvalidOperation.
Result<ClientMessage> DecodeClientMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits = {});
Result<ServerMessage> DecodeServerMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits = {});

const char* ClientOpName(std::uint8_t opcode);

}  // namespace varn::wire::chat
