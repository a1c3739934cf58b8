// Codec: the room protocol's messages to MessagePack bytes and back. Decoding applies WireLimits
// before anything is allocated for the message, refuses trailing bytes, unknown opcodes, wrong
// field kinds and out-of-range enums, and says which field was wrong. It never throws.
#pragma once

#include <span>

#include "base/Result.h"
#include "sdk/wire/Messages.h"
#include "sdk/wire/WireLimits.h"

namespace varn::wire {

Bytes Encode(const ClientMessage& message);
Bytes Encode(const ServerMessage& message);

// Errors carry ResultCode::InvalidOperation and a message naming the fault.
Result<ClientMessage> DecodeClientMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits = {});
Result<ServerMessage> DecodeServerMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits = {});

}  // namespace varn::wire
