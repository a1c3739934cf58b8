// The value model of our MS-NRBF (binary object stream) serializer, and the record, type and
// error codes it uses.
//
// Limits: only what peers of a room exchange is modelled: a boxed Int32, a boxed Boolean, a
// string, and one flat class whose members are strings, Int32s or Booleans. Arrays, nested
// objects, other primitives and the remoting records are not modelled and are refused by the
// reader. Strings are UTF-8 throughout.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace varn::nrbf {

// Record kinds of the stream; the numbers are the format's.
enum class RecordType : std::uint8_t {
    SerializedStreamHeader = 0,
    ClassWithId = 1,
    SystemClassWithMembers = 2,
    ClassWithMembers = 3,
    SystemClassWithMembersAndTypes = 4,
    ClassWithMembersAndTypes = 5,
    BinaryObjectString = 6,
    BinaryArray = 7,
    MemberPrimitiveTyped = 8,
    MemberReference = 9,
    ObjectNull = 10,
    MessageEnd = 11,
    BinaryLibrary = 12,
    ObjectNullMultiple256 = 13,
    ObjectNullMultiple = 14,
    ArraySinglePrimitive = 15,
    ArraySingleObject = 16,
    ArraySingleString = 17,
    MethodCall = 21,
    MethodReturn = 22,
};

// How a class member's type is described in a class record.
enum class BinaryType : std::uint8_t {
    Primitive = 0,
    String = 1,
    Object = 2,
    SystemClass = 3,
    Class = 4,
    ObjectArray = 5,
    StringArray = 6,
    PrimitiveArray = 7,
};

enum class PrimitiveType : std::uint8_t {
    Boolean = 1,
    Byte = 2,
    Char = 3,
    Decimal = 5,
    Double = 6,
    Int16 = 7,
    Int32 = 8,
    Int64 = 9,
    SByte = 10,
    Single = 11,
    TimeSpan = 12,
    DateTime = 13,
    UInt16 = 14,
    UInt32 = 15,
    UInt64 = 16,
    Null = 17,
    String = 18,
};

// The member types a class of ours may have.
enum class MemberKind { String, Int32, Boolean };

struct MemberSpec {
    std::string name;
    MemberKind kind = MemberKind::String;
};

// A class the reader accepts and the writer writes: its library (assembly) name, its full class
// name and its members in declaration order. A stream must match all of it exactly.
struct ClassSpec {
    std::string libraryName;
    std::string className;
    std::vector<MemberSpec> members;
};

// A null reference; only a string member can hold one.
struct Null {
    bool operator==(const Null&) const = default;
};

using MemberValue = std::variant<Null, std::int32_t, bool, std::string>;

// An instance of one of the accepted classes; `values` follow the class description's member order.
struct ClassValue {
    std::string libraryName;
    std::string className;
    std::vector<MemberValue> values;
    bool operator==(const ClassValue&) const = default;
};

using RootValue = std::variant<std::int32_t, bool, std::string, ClassValue>;

// Error codes of the reader (the `code` of its Result errors).
enum class ErrorCode : int {
    Truncated = 1,     // a record, length or value runs past the end of the bytes
    BadHeader,         // missing or unsupported stream header
    UnexpectedRecord,  // a record kind we do not accept at that place
    UnknownClass,      // a class that is not one of the accepted ones
    MemberMismatch,    // an accepted class name with other members or member types
    BadReference,      // an object id reused, zero, or a reference to no earlier string
    BadValue,          // a malformed length prefix or a Boolean other than 0 or 1
    TrailingBytes,     // bytes after the end record
};

}  // namespace varn::nrbf
