// UnpackMessage: the first step of every message decoder of ours (room and push protocols): the
// bytes must be one MessagePack array [opcode, fields...] within the wire limits, with nothing
// after it, and the opcode one of `opCount` starting at `firstOp`. The limits apply before
// anything is allocated for the message. Errors carry ResultCode::InvalidOperation. Never throws.
#pragma once

#include <cstdint>
#include <msgpack.hpp>
#include <span>

#include "base/Result.h"
#include "sdk/wire/WireLimits.h"

namespace varn::wire {

struct UnpackedMessage {
    msgpack::object_handle handle;  // owns what `fields` points into
    std::uint64_t opcode = 0;
    const msgpack::object* fields = nullptr;
    std::uint32_t fieldCount = 0;
};

Result<UnpackedMessage> UnpackMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits,
                                      std::uint64_t firstOp, std::uint64_t opCount);

}  // namespace varn::wire
