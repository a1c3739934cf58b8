/*
 * Gives values and their kinds a readable form for messages and logs.
 */
#include "sdk/wire/Value.h"

namespace varn::wire {

// The texts are literals, so callers need not free or copy them. A number outside the enumerators
// falls through to "unknown".
const char* ValueTypeName(ValueType type) {
    switch (type) {
        case ValueType::Nil:
            return "nil";
        case ValueType::Bool:
            return "bool";
        case ValueType::Int:
            return "int";
        case ValueType::Float:
            return "float";
        case ValueType::String:
            return "string";
        case ValueType::Binary:
            return "bytes";
        case ValueType::Member:
            return "member";
    }
    return "unknown";
}

// Each case calls the accessor of the kind just tested, since std::get throws on any other.
std::string Value::Describe() const {
    switch (type()) {
        case ValueType::Nil:
            return "nil";
        case ValueType::Bool:
            return asBool() ? "true" : "false";
        case ValueType::Int:
            return std::to_string(asInt());
        case ValueType::Float:
            // to_string prints six decimals, so 0.5 appears as 0.500000.
            return std::to_string(asFloat());
        case ValueType::String:
            // The limit counts bytes: 40 are still quoted in full, 41 become "string(41 bytes)".
            if (asString().size() > 40) return "string(" + std::to_string(asString().size()) + " bytes)";
            return "\"" + asString() + "\"";
        case ValueType::Binary:
            return "bytes(" + std::to_string(asBytes().size()) + ")";
        case ValueType::Member:
            return "member#" + std::to_string(asMember().actorNumber);
    }
    return "?";
}

}  // namespace varn::wire
