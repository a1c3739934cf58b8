// UnpackMessage: the first step of every message decoder of ours (room and push protocols): the
// bytes must be one MessagePack array [opcode, fields...] within the wire limits, with nothing
// after it, and the opcode one of `opCount` starting at `firstOp`. The limits apply before
// anything is allocated for the message. Errors carry ResultCode::InvalidOperation. Never throws.
#pragma once

#include <cstdint>
#include <limits>
#include <msgpack.hpp>
#include <span>
#include <string>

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

// The walk over one message's fields that every decoder shares: fields are taken in order, the
// first fault is kept with the index of the field it was found at, and later reads do nothing.
// Each protocol's reader adds how its own field types are read.
class FieldCursor {
  public:
    FieldCursor(const msgpack::object* items, std::uint32_t count) : _items(items), _count(count) {}

    bool failed() const { return !_error.empty(); }
    const std::string& error() const { return _error; }
    bool AtEnd() const { return _index == _count; }
    void Fail(const std::string& what) {
        if (_error.empty()) _error = what + " (field " + std::to_string(_index) + ")";
    }

  protected:
    // The next field, or null (and a fault) when the message has no more.
    const msgpack::object* Next(const char* what) {
        if (failed()) return nullptr;
        if (_index >= _count) {
            Fail(std::string("missing ") + what);
            return nullptr;
        }
        return &_items[_index++];
    }

    enum class IntFault { None, Range, Type };
    // An integer of the wire into `out` if it fits; else what was wrong, `out` untouched.
    template <typename Int>
    static IntFault IntFrom(const msgpack::object& o, Int& out) {
        if (o.type == msgpack::type::POSITIVE_INTEGER) {
            if (o.via.u64 > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
                return IntFault::Range;
            out = static_cast<Int>(o.via.u64);
            return IntFault::None;
        }
        if (o.type == msgpack::type::NEGATIVE_INTEGER) {
            if (!std::numeric_limits<Int>::is_signed ||
                o.via.i64 < static_cast<std::int64_t>(std::numeric_limits<Int>::min()))
                return IntFault::Range;
            out = static_cast<Int>(o.via.i64);
            return IntFault::None;
        }
        return IntFault::Type;
    }
    // The same, with the decoders' common wording of the fault.
    template <typename Int>
    void IntFrom(const msgpack::object& o, Int& out, const char* what) {
        switch (IntFrom(o, out)) {
            case IntFault::None:
                return;
            case IntFault::Range:
                return Fail(std::string(what) + " out of range");
            case IntFault::Type:
                return Fail(std::string(what) + " must be an integer");
        }
    }
    void StringFrom(const msgpack::object& o, std::string& out, const char* what) {
        if (o.type != msgpack::type::STR) return Fail(std::string(what) + " must be a string");
        out.assign(o.via.str.ptr, o.via.str.size);
    }

  private:
    const msgpack::object* _items;
    std::uint32_t _count;
    std::uint32_t _index = 0;
    std::string _error;
};

}  // namespace varn::wire
