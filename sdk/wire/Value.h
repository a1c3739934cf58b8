// Value: one typed value carried by the room protocol: a remote call argument, a raised event's
// content or a room property. The kinds are the ones a peer may send and nothing else: nil, bool,
// 32-bit int, 32-bit float, string, byte string and a member reference (an actor number).
// Member property values are byte strings only; the game encodes them itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace varn::wire {

using Bytes = std::vector<std::uint8_t>;

// A reference to a room member, carried by its actor number and resolved by the receiver.
struct MemberRef {
    int actorNumber = 0;
    bool operator==(const MemberRef&) const = default;
};

enum class ValueType : std::uint8_t { Nil, Bool, Int, Float, String, Binary, Member };

class Value {
  public:
    Value() = default;
    Value(bool v) : _v(v) {}                      // NOLINT: implicit by design
    Value(int v) : _v(std::int32_t{v}) {}         // NOLINT
    Value(float v) : _v(v) {}                     // NOLINT
    Value(std::string v) : _v(std::move(v)) {}    // NOLINT
    Value(const char* v) : _v(std::string(v)) {}  // NOLINT
    Value(Bytes v) : _v(std::move(v)) {}          // NOLINT
    Value(MemberRef v) : _v(v) {}                 // NOLINT

    ValueType type() const { return static_cast<ValueType>(_v.index()); }
    bool isNil() const { return type() == ValueType::Nil; }

    // Typed reads; asking for the wrong kind is a programmer error (check type() first).
    bool asBool() const { return std::get<bool>(_v); }
    std::int32_t asInt() const { return std::get<std::int32_t>(_v); }
    float asFloat() const { return std::get<float>(_v); }
    const std::string& asString() const { return std::get<std::string>(_v); }
    const Bytes& asBytes() const { return std::get<Bytes>(_v); }
    MemberRef asMember() const { return std::get<MemberRef>(_v); }

    bool operator==(const Value&) const = default;

    // Short text for logs; byte strings and long texts are shown by size only.
    std::string Describe() const;

  private:
    std::variant<std::monostate, bool, std::int32_t, float, std::string, Bytes, MemberRef> _v;
};

const char* ValueTypeName(ValueType type);

using ValueList = std::vector<Value>;
using ValueMap = std::map<std::string, Value>;
// Member properties: key to the game's encoded bytes.
using PropertyTable = std::map<std::string, Bytes>;

}  // namespace varn::wire
