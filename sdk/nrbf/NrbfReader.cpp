/*
 * Decodes one value from a binary record stream: a lone string, a boxed Int32 or Boolean, or a
 * flat class from a list the caller supplies. Cursor does the byte access and checks bounds before
 * each read; Parser sits on top, remembers the ids and strings seen so far and builds the root
 * value. The input is consumed strictly front to back, so reads must keep the stream's order. A
 * failed check at any depth throws ReadError through Fail, and NrbfReader::Read turns that into an
 * error result.
 */
#include "sdk/nrbf/NrbfReader.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/Utf8.h"

namespace varn::nrbf {

namespace {

// Thrown inside the reader only, to unwind a failed read from any depth; Read turns it into an
// error result.
struct ReadError {
    ErrorCode code;
    std::string message;
};

// Since this never returns, code after a failed check may rely on the condition: Class uses spec
// without a second null test, and Member's default case needs no return value.
[[noreturn]] void Fail(ErrorCode code, std::string message) {
    throw ReadError{code, std::move(message)};
}

// Serves error messages only, so it also names kinds the parser turns down. The switch has no
// default: a byte that matches no listed kind falls out of it and is reported by its number.
std::string RecordName(std::uint8_t type) {
    switch (static_cast<RecordType>(type)) {
        case RecordType::SerializedStreamHeader:
            return "stream header";
        case RecordType::ClassWithId:
            return "class-with-id";
        case RecordType::SystemClassWithMembers:
            return "system class without types";
        case RecordType::ClassWithMembers:
            return "class without types";
        case RecordType::SystemClassWithMembersAndTypes:
            return "system class";
        case RecordType::ClassWithMembersAndTypes:
            return "class";
        case RecordType::BinaryObjectString:
            return "string";
        case RecordType::BinaryArray:
            return "array";
        case RecordType::MemberPrimitiveTyped:
            return "typed primitive";
        case RecordType::MemberReference:
            return "member reference";
        case RecordType::ObjectNull:
            return "null";
        case RecordType::MessageEnd:
            return "end";
        case RecordType::BinaryLibrary:
            return "library";
        case RecordType::ObjectNullMultiple256:
        case RecordType::ObjectNullMultiple:
            return "multiple null";
        case RecordType::ArraySinglePrimitive:
        case RecordType::ArraySingleObject:
        case RecordType::ArraySingleString:
            return "array";
        case RecordType::MethodCall:
            return "method call";
        case RecordType::MethodReturn:
            return "method return";
    }
    return "unknown (" + std::to_string(type) + ")";
}

// "a string record", "an array record".
std::string ARecord(std::uint8_t type) {
    const std::string name = RecordName(type);
    const bool vowel = std::string_view("aeiou").find(name[0]) != std::string_view::npos;
    return (vowel ? "an " : "a ") + name + " record";
}

// Reads forward over bytes it does not own, which must outlive it. Each read calls Need before
// moving _offset, so _offset never passes the end and remaining() cannot wrap around. The what
// arguments only name the field in error messages.
class Cursor {
  public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : _bytes(bytes) {}

    std::size_t offset() const { return _offset; }
    std::size_t remaining() const { return _bytes.size() - _offset; }

    std::uint8_t Byte(const char* what) {
        Need(1, what);
        return _bytes[_offset++];
    }
    std::int32_t Int32(const char* what) {
        Need(4, what);
        std::uint32_t u = 0;
        // Builds the value lowest byte first, whatever the host's byte order: 2C 01 00 00 gives
        // 0x2C + (1 << 8) = 300. The work is done unsigned so that a set top bit is no signed
        // overflow; FF FF FF FF ends up as -1.
        for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(_bytes[_offset++]) << (8 * i);
        return static_cast<std::int32_t>(u);
    }
    bool Boolean(const char* what) {
        // Kept before the read, because Byte moves the offset and the message should point at the
        // offending byte.
        const std::size_t at = _offset;
        const std::uint8_t b = Byte(what);
        if (b > 1)
            Fail(ErrorCode::BadValue, std::string(what) + " at byte " + std::to_string(at) + " is " +
                                          std::to_string(b) + ", not 0 or 1");
        return b == 1;
    }
    // Length-prefixed string: at most five 7-bit groups, a length of at most Int32's maximum,
    // and no more bytes than remain.
    std::string String(const char* what) {
        const std::size_t at = _offset;
        std::uint32_t length = 0;
        // Each byte gives seven bits, lowest group first, and a set high bit means another byte
        // follows. AC 02 gives 0x2C + (2 << 7) = 44 + 256 = 300.
        for (int group = 0;; ++group) {
            const std::uint8_t b = Byte(what);
            // The fifth byte lands at bit 28, where only three more bits fit below Int32's
            // maximum. The test also refuses a set high bit there, so the loop never reaches a
            // sixth group, whose shift of 35 would be undefined for 32 bits.
            if (group == 4 && b > 0x07) {
                Fail(ErrorCode::BadValue, std::string("length of ") + what + " at byte " +
                                              std::to_string(at) + " is not a valid length prefix");
            }
            length |= static_cast<std::uint32_t>(b & 0x7F) << (7 * group);
            if ((b & 0x80) == 0) break;
        }
        // The claimed length must be checked before the view is formed and the offset moved; a
        // length of 0 passes and gives an empty string.
        Need(length, what);
        const auto* start = reinterpret_cast<const char*>(_bytes.data() + _offset);
        _offset += length;
        return utf8::Repair(std::string_view(start, length));
    }
    // Peeks the next record kind without consuming it.
    std::uint8_t PeekRecord(const char* what) {
        Need(1, what);
        return _bytes[_offset];
    }

  private:
    void Need(std::size_t count, const char* what) {
        // Compares with what is left instead of adding count to _offset, so a huge claimed length
        // cannot overflow the sum.
        if (count > remaining()) {
            Fail(ErrorCode::Truncated, std::string("the stream ends inside ") + what + " at byte " +
                                           std::to_string(_offset) + " (" + std::to_string(count) +
                                           " bytes needed, " + std::to_string(remaining()) + " left)");
        }
    }

    std::span<const std::uint8_t> _bytes;
    std::size_t _offset = 0;
};

// A class record's description, before its values. The three vectors run in parallel: index i in
// each is the same member, and ReadClassInfo adds an empty optional for a string member to keep
// them aligned.
struct ClassInfo {
    std::int32_t objectId = 0;
    std::string name;
    std::vector<std::string> memberNames;
    std::vector<std::uint8_t> binaryTypes;
    std::vector<std::optional<std::uint8_t>> primitiveTypes;  // per member, for primitives only
};

// Parses a single stream; the ids and strings it collects are valid for that stream only, so use a
// new Parser for each one.
class Parser {
  public:
    Parser(std::span<const std::uint8_t> bytes, const std::vector<ClassSpec>& classes)
        : _in(bytes), _classes(classes) {}

    // Reads the header, then records until one yields the root, then exactly one end record with
    // nothing after it. Only a library record may come before the root, and at most one of them.
    RootValue Parse() {
        const std::int32_t rootId = Header();
        std::optional<std::pair<std::int32_t, std::string>> library;
        std::optional<RootValue> root;
        while (!root) {
            const std::size_t at = _in.offset();
            const std::uint8_t type = _in.Byte("a record kind");
            switch (static_cast<RecordType>(type)) {
                case RecordType::BinaryLibrary: {
                    if (library)
                        Fail(ErrorCode::UnexpectedRecord,
                             "a second library record at byte " + std::to_string(at));
                    // The id precedes the name in the stream, so it is read in a statement of its
                    // own; as two arguments of one call the order would not be fixed.
                    const std::int32_t id = NewId("library id");
                    library.emplace(id, _in.String("the library name"));
                    break;
                }
                case RecordType::BinaryObjectString: {
                    // A lone string is accepted only as the root itself, so its id must be the one
                    // in the header.
                    CheckRootId(NewId("string id"), rootId, at);
                    root.emplace(_in.String("the string"));
                    break;
                }
                case RecordType::SystemClassWithMembersAndTypes:
                    root.emplace(SystemClass(rootId, at));
                    break;
                case RecordType::ClassWithMembersAndTypes:
                    root.emplace(Class(rootId, at, library));
                    // Marks the library as used. A library followed by a string or system class
                    // stays set and is refused after the loop.
                    library.reset();
                    break;
                default:
                    Fail(ErrorCode::UnexpectedRecord,
                         ARecord(type) + " at byte " + std::to_string(at) + " is not accepted");
            }
        }
        if (library) Fail(ErrorCode::UnexpectedRecord, "a library record that no class uses");
        const std::size_t endAt = _in.offset();
        const std::uint8_t end = _in.Byte("the end record");
        if (end != static_cast<std::uint8_t>(RecordType::MessageEnd)) {
            Fail(ErrorCode::UnexpectedRecord,
                 ARecord(end) + " at byte " + std::to_string(endAt) + " where the end record belongs");
        }
        // Checked last, so a valid value followed by extra data is refused as a whole and not
        // returned with the rest ignored.
        if (_in.remaining() > 0) {
            Fail(ErrorCode::TrailingBytes, std::to_string(_in.remaining()) +
                                               " bytes after the end record at byte " +
                                               std::to_string(endAt));
        }
        return std::move(*root);
    }

  private:
    std::int32_t Header() {
        // Without this test an empty input would be reported as truncated by the first read
        // instead of as a bad header.
        if (_in.remaining() == 0) Fail(ErrorCode::BadHeader, "the stream is empty");
        if (_in.Byte("the header") != static_cast<std::uint8_t>(RecordType::SerializedStreamHeader)) {
            Fail(ErrorCode::BadHeader, "the stream does not start with a stream header");
        }
        const std::int32_t rootId = _in.Int32("the header");
        _in.Int32("the header");  // header id: only meaningful to remoting, which we never read
        const std::int32_t major = _in.Int32("the header");
        const std::int32_t minor = _in.Int32("the header");
        if (major != 1 || minor != 0) {
            Fail(ErrorCode::BadHeader,
                 "stream version " + std::to_string(major) + "." + std::to_string(minor) + " is not 1.0");
        }
        if (rootId == 0) Fail(ErrorCode::BadHeader, "the header names no root object");
        return rootId;
    }

    // Reads an id that defines something. Libraries, classes and strings share one set, so an id
    // may be defined once in the whole stream, whatever it names; negative ids are allowed, 0 is
    // not.
    std::int32_t NewId(const char* what) {
        const std::size_t at = _in.offset();
        const std::int32_t id = _in.Int32(what);
        if (id == 0)
            Fail(ErrorCode::BadReference, std::string(what) + " at byte " + std::to_string(at) + " is 0");
        if (!_ids.insert(id).second) {
            Fail(ErrorCode::BadReference, std::string(what) + " " + std::to_string(id) + " at byte " +
                                              std::to_string(at) + " is used twice");
        }
        return id;
    }

    // The accepted layouts hold one top-level object, so its id has to be the root the header
    // announced.
    static void CheckRootId(std::int32_t id, std::int32_t rootId, std::size_t at) {
        if (id != rootId) {
            Fail(ErrorCode::BadReference, "the object at byte " + std::to_string(at) + " has id " +
                                              std::to_string(id) + " but the header names root " +
                                              std::to_string(rootId));
        }
    }

    // Class name, member names and member type descriptions, with every count checked first.
    ClassInfo ReadClassInfo() {
        ClassInfo info;
        info.objectId = NewId("object id");
        info.name = _in.String("the class name");
        const std::size_t countAt = _in.offset();
        // Bounding the count by the remaining bytes keeps a false count from causing a huge
        // reserve below. With 19 bytes left at most 19 / 2 = 9 members pass, so a count of 10 is
        // refused at once.
        const std::int32_t count = _in.Int32("the member count");
        // Each member takes at least two bytes (an empty name and its type byte).
        if (count < 0 || static_cast<std::size_t>(count) > _in.remaining() / 2) {
            Fail(ErrorCode::Truncated, "member count " + std::to_string(count) + " at byte " +
                                           std::to_string(countAt) + " does not fit the bytes that remain");
        }
        info.memberNames.reserve(static_cast<std::size_t>(count));
        // All names come first, then all type bytes, and only then the extra byte for each
        // primitive member. The three loops follow that layout and cannot be merged.
        for (std::int32_t i = 0; i < count; ++i) info.memberNames.push_back(_in.String("a member name"));
        for (std::int32_t i = 0; i < count; ++i) info.binaryTypes.push_back(_in.Byte("a member type"));
        for (std::uint8_t binaryType : info.binaryTypes) {
            switch (static_cast<BinaryType>(binaryType)) {
                case BinaryType::Primitive:
                    info.primitiveTypes.emplace_back(_in.Byte("a primitive member type"));
                    break;
                case BinaryType::String:
                    info.primitiveTypes.emplace_back(std::nullopt);
                    break;
                // Members of other types, such as nested objects or arrays, stop here, so no class
                // with them ever reaches the value reading.
                default:
                    Fail(ErrorCode::MemberMismatch, "class " + info.name + " has a member of binary type " +
                                                        std::to_string(binaryType) +
                                                        ", which is not accepted");
            }
        }
        return info;
    }

    // Reads a boxed Int32 or Boolean: a class description with the single member m_value, followed
    // directly by the raw value. No library id is read, unlike in Class.
    RootValue SystemClass(std::int32_t rootId, std::size_t at) {
        ClassInfo info = ReadClassInfo();
        CheckRootId(info.objectId, rootId, at);
        PrimitiveType expected = PrimitiveType::Int32;
        if (info.name == "System.Int32") {
            expected = PrimitiveType::Int32;
        } else if (info.name == "System.Boolean") {
            expected = PrimitiveType::Boolean;
        } else {
            Fail(ErrorCode::UnknownClass, "system class " + info.name + " is not accepted");
        }
        // The size is tested first so that index 0 exists. A string member has an empty optional,
        // which compares unequal to any expected type.
        if (info.memberNames.size() != 1 || info.memberNames[0] != "m_value" ||
            info.primitiveTypes[0] != static_cast<std::uint8_t>(expected)) {
            Fail(ErrorCode::MemberMismatch, info.name + " must have the one primitive member m_value");
        }
        if (expected == PrimitiveType::Int32) return _in.Int32("the Int32 value");
        return _in.Boolean("the Boolean value");
    }

    // Reads a class the caller has listed. The description, library id, name and members are all
    // checked before the first value is read, so the values are decoded by the spec's member kinds
    // and agree with what the stream declared.
    RootValue Class(std::int32_t rootId, std::size_t at,
                    const std::optional<std::pair<std::int32_t, std::string>>& library) {
        ClassInfo info = ReadClassInfo();
        CheckRootId(info.objectId, rootId, at);
        const std::int32_t libraryId = _in.Int32("the library id");
        if (!library || library->first != libraryId) {
            Fail(ErrorCode::BadReference, "class " + info.name + " names library " +
                                              std::to_string(libraryId) +
                                              ", which no library record before it defines");
        }
        const ClassSpec* spec = nullptr;
        // Both names must match exactly, library name included. There is no break, so if two specs
        // carry the same pair the last one wins.
        for (const ClassSpec& candidate : _classes) {
            if (candidate.className == info.name && candidate.libraryName == library->second)
                spec = &candidate;
        }
        if (!spec)
            Fail(ErrorCode::UnknownClass,
                 "class " + info.name + " of library " + library->second + " is not accepted");
        if (!Matches(*spec, info)) {
            Fail(ErrorCode::MemberMismatch,
                 "class " + info.name + " does not have the members " + Describe(*spec));
        }
        ClassValue value{library->second, info.name, {}};
        value.values.reserve(spec->members.size());
        // The values have no names or kinds of their own in the stream; they follow in declaration
        // order, which Matches has shown to be the spec's order.
        for (const MemberSpec& member : spec->members) value.values.push_back(Member(member, info.name));
        return value;
    }

    // Reads one member value. Int32 and Boolean are stored as bare bytes, while a string is a
    // record with its own kind byte: a new string, a null, or a reference to a string read before.
    MemberValue Member(const MemberSpec& member, const std::string& className) {
        const std::string what = className + "." + member.name;
        switch (member.kind) {
            case MemberKind::Int32:
                return _in.Int32(what.c_str());
            case MemberKind::Boolean:
                return _in.Boolean(what.c_str());
            case MemberKind::String:
                break;
        }
        const std::size_t at = _in.offset();
        const std::uint8_t type = _in.Byte(what.c_str());
        switch (static_cast<RecordType>(type)) {
            case RecordType::BinaryObjectString: {
                const std::int32_t id = NewId("string id");
                std::string text = _in.String(what.c_str());
                // Kept so that a later member can refer to it. NewId has just shown the id to be
                // new, so emplace always inserts.
                _strings.emplace(id, text);
                return text;
            }
            case RecordType::ObjectNull:
                return Null{};
            case RecordType::MemberReference: {
                const std::int32_t id = _in.Int32("the reference id");
                // Only strings already read from members are found here. A reference to a later
                // string, to the library or to the class itself fails, so no cycle can arise.
                const auto found = _strings.find(id);
                if (found == _strings.end()) {
                    Fail(ErrorCode::BadReference, what + " at byte " + std::to_string(at) +
                                                      " refers to object " + std::to_string(id) +
                                                      ", which is no earlier string");
                }
                return found->second;
            }
            default:
                Fail(ErrorCode::UnexpectedRecord, ARecord(type) + " at byte " + std::to_string(at) +
                                                      " where " + what + " (a string) belongs");
        }
    }

    // Compares member count, names, order and kinds; the same members in another order do not
    // match.
    static bool Matches(const ClassSpec& spec, const ClassInfo& info) {
        if (info.memberNames.size() != spec.members.size()) return false;
        for (std::size_t i = 0; i < spec.members.size(); ++i) {
            const MemberSpec& member = spec.members[i];
            if (info.memberNames[i] != member.name) return false;
            const std::optional<std::uint8_t>& primitive = info.primitiveTypes[i];
            switch (member.kind) {
                case MemberKind::String:
                    // An engaged optional means the stream declared a primitive where the spec
                    // wants a string.
                    if (primitive) return false;
                    break;
                case MemberKind::Int32:
                    // An empty optional, meaning a string member, is unequal to any value, so this
                    // refuses a string as well as another primitive type.
                    if (primitive != static_cast<std::uint8_t>(PrimitiveType::Int32)) return false;
                    break;
                case MemberKind::Boolean:
                    if (primitive != static_cast<std::uint8_t>(PrimitiveType::Boolean)) return false;
                    break;
            }
        }
        return true;
    }

    // Lists the expected members for the mismatch message, for example "id (Int32), name
    // (string)"; a spec without members gives an empty text.
    static std::string Describe(const ClassSpec& spec) {
        std::string text;
        for (const MemberSpec& member : spec.members) {
            if (!text.empty()) text += ", ";
            text += member.name;
            text += member.kind == MemberKind::String  ? " (string)"
                    : member.kind == MemberKind::Int32 ? " (Int32)"
                                                       : " (Boolean)";
        }
        return text;
    }

    Cursor _in;
    // Borrowed from the NrbfReader, which must outlive the parse.
    const std::vector<ClassSpec>& _classes;
    // Every id defined so far, for finding duplicates; _strings holds only those that a reference
    // may name.
    std::set<std::int32_t> _ids;
    std::map<std::int32_t, std::string> _strings;
};

}  // namespace

NrbfReader::NrbfReader(std::vector<ClassSpec> classes) : _classes(std::move(classes)) {}

// Builds a new Parser for each call, so nothing carries over from one stream to the next and a
// failed read leaves the reader as it was. Only ReadError is caught; other exceptions, such as a
// failed allocation, pass through to the caller.
Result<RootValue> NrbfReader::Read(std::span<const std::uint8_t> bytes) const {
    try {
        return Parser(bytes, _classes).Parse();
    } catch (const ReadError& error) {
        return Result<RootValue>::Fail(static_cast<int>(error.code), error.message);
    }
}

}  // namespace varn::nrbf
