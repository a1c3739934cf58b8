/*
 * Builds a complete object stream in memory for one Int32, Boolean, string or flat class instance.
 * Each public method fills its own Out buffer front to back, header first, then the value's
 * records, then the end record, and moves the buffer out to the caller, so calls share no state.
 * The order of the appends is the layout, as nothing goes back to patch earlier bytes. WriteObject
 * checks its values before the first byte, so a failure yields no partial stream.
 */
#include "sdk/nrbf/NrbfWriter.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/Utf8.h"

namespace varn::nrbf {

namespace {

// Goes into the header and again into the root value's own record; the two must agree, because the
// header names the root by this id.
constexpr std::int32_t kRootId = 1;
constexpr std::int32_t kLibraryId = 2;

class Out {
  public:
    void Byte(std::uint8_t b) { bytes.push_back(b); }
    void Record(RecordType type) { Byte(static_cast<std::uint8_t>(type)); }
    // Little-endian whatever the host's byte order, since the low byte is shifted out first: 258
    // becomes 02 01 00 00. The unsigned cast keeps a negative value's bits, so -1 becomes FF FF FF
    // FF.
    void Int32(std::int32_t value) {
        const auto u = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<std::uint8_t>(u >> shift));
    }
    // Length-prefixed string: the byte length as a 7-bit-group varint, then the UTF-8 bytes.
    void String(std::string_view text) {
        const std::string utf8 = utf8::Repair(text);
        // A length beyond Int32 cannot be framed; such a string cannot come from a peer either.
        auto length = static_cast<std::uint32_t>(
            std::min<std::size_t>(utf8.size(), std::numeric_limits<std::int32_t>::max()));
        // Kept apart because the loop below shifts length away, while the number of bytes copied
        // must still match the prefix.
        const std::size_t written = length;
        // The low group goes first, with the high bit set while more follow: 300 gives AC 02. A
        // length from 0 to 127 skips the loop and takes one byte.
        while (length >= 0x80) {
            Byte(static_cast<std::uint8_t>(length | 0x80));
            length >>= 7;
        }
        Byte(static_cast<std::uint8_t>(length));
        bytes.insert(bytes.end(), utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(written));
    }
    void Header() {
        Record(RecordType::SerializedStreamHeader);
        Int32(kRootId);
        Int32(-1);  // header id: no remoting headers
        Int32(1);   // major version
        Int32(0);   // minor version
    }
    void End() { Record(RecordType::MessageEnd); }

    std::vector<std::uint8_t> bytes;
};

// Stops just before the value: the caller must append the bytes that fit `type` and then call End.
// A system class record carries no library id, so no library record is written either.
void WriteBoxed(Out& out, std::string_view className, PrimitiveType type) {
    out.Header();
    out.Record(RecordType::SystemClassWithMembersAndTypes);
    out.Int32(kRootId);
    out.String(className);
    out.Int32(1);
    out.String("m_value");
    out.Byte(static_cast<std::uint8_t>(BinaryType::Primitive));
    out.Byte(static_cast<std::uint8_t>(type));
}

bool Fits(MemberKind kind, const MemberValue& value) {
    switch (kind) {
        case MemberKind::String:
            return std::holds_alternative<std::string>(value) || std::holds_alternative<Null>(value);
        case MemberKind::Int32:
            return std::holds_alternative<std::int32_t>(value);
        case MemberKind::Boolean:
            return std::holds_alternative<bool>(value);
    }
    return false;
}

}  // namespace

std::vector<std::uint8_t> NrbfWriter::WriteInt32(std::int32_t value) {
    Out out;
    WriteBoxed(out, "System.Int32", PrimitiveType::Int32);
    out.Int32(value);
    out.End();
    // The buffer is a member of a local, so without the move the return would copy it.
    return std::move(out.bytes);
}

std::vector<std::uint8_t> NrbfWriter::WriteBoolean(bool value) {
    Out out;
    WriteBoxed(out, "System.Boolean", PrimitiveType::Boolean);
    out.Byte(value ? 1 : 0);
    out.End();
    return std::move(out.bytes);
}

std::vector<std::uint8_t> NrbfWriter::WriteString(std::string_view value) {
    Out out;
    out.Header();
    out.Record(RecordType::BinaryObjectString);
    out.Int32(kRootId);
    out.String(value);
    out.End();
    return std::move(out.bytes);
}

Result<std::vector<std::uint8_t>> NrbfWriter::WriteObject(const ClassSpec& spec,
                                                          std::span<const MemberValue> values) {
    if (values.size() != spec.members.size()) {
        return Result<std::vector<std::uint8_t>>::Fail(
            static_cast<int>(ErrorCode::MemberMismatch),
            spec.className + " has " + std::to_string(spec.members.size()) + " members, " +
                std::to_string(values.size()) + " values were given");
    }
    // The value loop further down picks its encoding from the value, not from the member, so a
    // mismatch let through here would contradict the member types already written.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!Fits(spec.members[i].kind, values[i])) {
            return Result<std::vector<std::uint8_t>>::Fail(
                static_cast<int>(ErrorCode::MemberMismatch),
                "the value given for " + spec.className + "." + spec.members[i].name + " has the wrong type");
        }
    }
    Out out;
    out.Header();
    out.Record(RecordType::BinaryLibrary);
    out.Int32(kLibraryId);
    out.String(spec.libraryName);
    out.Record(RecordType::ClassWithMembersAndTypes);
    out.Int32(kRootId);
    out.String(spec.className);
    out.Int32(static_cast<std::int32_t>(spec.members.size()));
    for (const MemberSpec& member : spec.members) out.String(member.name);
    // Type bytes form one run over all members and the primitive codes a second one, not pairs.
    // Members String, Int32, Boolean give 1, 0, 0 here and then 8, 1 below.
    for (const MemberSpec& member : spec.members) {
        out.Byte(static_cast<std::uint8_t>(member.kind == MemberKind::String ? BinaryType::String
                                                                             : BinaryType::Primitive));
    }
    // Additional type info exists for primitive members only.
    for (const MemberSpec& member : spec.members) {
        if (member.kind == MemberKind::Int32) out.Byte(static_cast<std::uint8_t>(PrimitiveType::Int32));
        if (member.kind == MemberKind::Boolean) out.Byte(static_cast<std::uint8_t>(PrimitiveType::Boolean));
    }
    out.Int32(kLibraryId);
    // String records alone use up ids; nulls and primitives have none. The values "a", null, "b"
    // get id 3, no id, and id 4.
    std::int32_t nextId = kLibraryId + 1;
    for (const MemberValue& value : values) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            out.Record(RecordType::BinaryObjectString);
            out.Int32(nextId++);
            out.String(*text);
        } else if (std::holds_alternative<Null>(value)) {
            out.Record(RecordType::ObjectNull);
        } else if (const auto* number = std::get_if<std::int32_t>(&value)) {
            // Primitives go out bare, without a record byte, because the class record has already
            // told the reader their type.
            out.Int32(*number);
        } else {
            out.Byte(std::get<bool>(value) ? 1 : 0);
        }
    }
    out.End();
    return std::move(out.bytes);
}

}  // namespace varn::nrbf
