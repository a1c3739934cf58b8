/*
 * Checks the envelope that message decoders share before they look at single fields. Size is
 * tested first, then msgpack parses under the limits, and last come the array shape and the opcode
 * range. The result keeps the parsed objects alive together with a pointer to the fields after the
 * opcode.
 */
#include "sdk/wire/Unpack.h"

#include <string>

#include "sdk/wire/ResultCodes.h"

namespace varn::wire {

Result<UnpackedMessage> UnpackMessage(std::span<const std::uint8_t> bytes, const WireLimits& limits,
                                      std::uint64_t firstOp, std::uint64_t opCount) {
    auto fail = [](std::string what) {
        return Result<UnpackedMessage>::Fail(ResultCode::InvalidOperation, std::move(what));
    };
    if (bytes.empty()) return fail("empty message");
    if (bytes.size() > limits.maxMessageBytes)
        return fail("message of " + std::to_string(bytes.size()) + " bytes is over the limit of " +
                    std::to_string(limits.maxMessageBytes));
    UnpackedMessage out;
    std::size_t offset = 0;
    try {
        msgpack::unpack_limit unpackLimit(limits.maxArray, limits.maxMap, limits.maxString, limits.maxBin,
                                          limits.maxExt, limits.maxDepth);
        out.handle = msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), bytes.size(), offset,
                                     nullptr, nullptr, unpackLimit);
    } catch (const msgpack::insufficient_bytes&) {
        // depth_size_overflow derives from size_overflow, so its handler must stay ahead of that
        // one to keep its own wording.
        return fail("truncated message");
    } catch (const msgpack::depth_size_overflow&) {
        return fail("message nested too deeply");
    } catch (const msgpack::size_overflow& e) {
        return fail(std::string("message over an unpack limit: ") + e.what());
    } catch (const std::exception& e) {
        return fail(std::string("malformed message: ") + e.what());
    }
    if (offset != bytes.size()) return fail("trailing bytes after the message");
    const msgpack::object& root = out.handle.get();
    if (root.type != msgpack::type::ARRAY || root.via.array.size == 0)
        return fail("a message must be an array starting with its opcode");
    const msgpack::object& op = root.via.array.ptr[0];
    // The upper bound is exclusive: firstOp 101 with opCount 4 accepts 101 to 104.
    if (op.type != msgpack::type::POSITIVE_INTEGER || op.via.u64 < firstOp || op.via.u64 >= firstOp + opCount)
        return fail("unknown opcode");
    out.opcode = op.via.u64;
    // With an opcode alone, this points one past the end and fieldCount is 0, so it must not be
    // dereferenced.
    out.fields = root.via.array.ptr + 1;
    out.fieldCount = root.via.array.size - 1;
    return out;
}

}  // namespace varn::wire
