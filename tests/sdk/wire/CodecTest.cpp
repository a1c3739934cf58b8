// The room protocol codec: every message kind encodes to the bytes peers already speak and
// survives a round trip, and hostile bytes are refused with a reason instead of crashing or
// allocating without bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <msgpack.hpp>
#include <set>
#include <string_view>

#include "sdk/wire/Codec.h"

namespace varn::wire {
namespace {

// Writes msgpack by hand, which lets a test build messages that Encode would never produce. The
// bytes are copied out because the buffer ends with this call.
Bytes Pack(const std::function<void(msgpack::packer<msgpack::sbuffer>&)>& fn) {
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> pk(buffer);
    fn(pk);
    return Bytes(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                 reinterpret_cast<const std::uint8_t*>(buffer.data()) + buffer.size());
}

// Returns the same options at each call, so a test can encode one copy and compare the decoded
// result with another. The custom properties mix text, an integer, a float and raw bytes to send
// several value types through the codec.
RoomOptionsData SampleOptions() {
    RoomOptionsData o;
    o.maxPlayers = 4;
    o.isVisible = false;
    o.playerTtlMs = 30000;
    o.emptyRoomTtlMs = 30000;
    o.publishUserId = true;
    o.customProperties = {{"GameMode", "OnlinePrivate"}, {"round", 3}, {"f", 1.5f}, {"raw", Bytes{0, 255}}};
    o.lobbyProperties = {"GameMode"};
    return o;
}

TEST(Codec, EveryClientMessageRoundTrips) {
    const std::vector<ClientMessage> messages = {
        Hello{kProtocolVersion, "varn", "12", "backend-id", "Ann"},
        JoinLobby{},
        LeaveLobby{},
        CreateRoom{"4821", SampleOptions()},
        JoinRoom{"4821", 3, "secret"},
        JoinRandomRoom{4, {{"GameMode", "OnlineRandom"}}},
        LeaveRoom{true},
        SetMemberProperties{2, {{"PlayerName", Bytes{1, 2, 3}}, {"empty", Bytes{}}}},
        SetRoomProperties{{{"k", Value()}}, 0, 1},
        SendRpc{1001,
                "PickedAnswer",
                RpcTarget::One,
                3,
                {true, -7, 0.25f, "text with @ and ünïcode", MemberRef{4}, Bytes{9}, Value()}},
        RaiseEvent{17, true, EventReceivers::MasterClient, EventCaching::AddToRoomCache},
        SetMaster{2},
        Ping{1234567890123},
        Bye{},
        SetNickname{"Anna"},
        HandOverMaster{1, 3},
    };
    for (const auto& m : messages) {
        Bytes bytes = Encode(m);
        auto back = DecodeClientMessage(bytes);
        ASSERT_TRUE(back.ok()) << "opcode " << int(OpcodeOf(m)) << ": " << back.error().message;
        // Comparing the second encoding with the first covers every field the encoder writes: one
        // that the decoder loses or changes alters the bytes. A field the encoder itself leaves
        // out would not show here, which is why the golden cases exist.
        EXPECT_EQ(Encode(back.value()), bytes) << "opcode " << int(OpcodeOf(m));
        EXPECT_EQ(back.value().index(), m.index());
    }
    // Index 9 is the SendRpc in the list above. A message inserted before it shifts the index, and
    // std::get then throws. The arguments are compared as values here because they hold one of
    // each kind, including a member reference and an empty value.
    const auto rpc = std::get<SendRpc>(DecodeClientMessage(Encode(messages[9])).value());
    EXPECT_EQ(rpc.args, std::get<SendRpc>(messages[9]).args);
}

TEST(Codec, EveryServerMessageRoundTrips) {
    // This member has every field filled, while Ann in the room below has an empty user id and no
    // properties, so both full and empty fields make the trip.
    MemberData member{2, "uid", "Bob", true, {{"PlayerID", Bytes{1}}}};
    RoomData room{"4821", SampleOptions(), 1, {MemberData{1, "", "Ann", false, {}}, member}};
    const std::vector<ServerMessage> messages = {
        Welcome{99},
        OpFailed{5, ResultCode::RoomFull, "room \"4821\" is full"},
        JoinedLobby{},
        LeftLobby{},
        JoinedRoom{room, 2, "token", false, true},
        LeftRoom{},
        MemberJoined{member, true},
        MemberLeft{2, true},
        MemberPropertiesChanged{2, {{"ppCc", Bytes(300, 7)}}},
        RoomPropertiesChanged{{{"a", 1}}, false, true},
        MasterChanged{3},
        RpcCall{1, 1001, "StartNextRound", {}},
        EventData{1, 17, false},
        Pong{1, 2},
        Disconnect{DisconnectCause::MaxCcuReached, "full"},
        NicknameChanged{2, "Bob"},
        GameServerAssigned{4, "0a1b", "10.0.0.2", 7002},
    };
    for (const auto& m : messages) {
        Bytes bytes = Encode(m);
        auto back = DecodeServerMessage(bytes);
        ASSERT_TRUE(back.ok()) << "opcode " << int(OpcodeOf(m)) << ": " << back.error().message;
        EXPECT_EQ(Encode(back.value()), bytes) << "opcode " << int(OpcodeOf(m));
    }
    // Index 4 is the JoinedRoom above and has to follow it if the list changes. It is the deepest
    // message, with options and members inside a room, so its nested maps are also compared
    // directly.
    auto joined = std::get<JoinedRoom>(DecodeServerMessage(Encode(messages[4])).value());
    EXPECT_EQ(joined.room.members[1].properties, member.properties);
    EXPECT_EQ(joined.room.options.customProperties, SampleOptions().customProperties);
}

// Golden bytes: what peers already speak. A renumbered opcode, a reordered or dropped field
// or a changed encoding fails here even when encoder and decoder still agree with each other.
// Neighbouring fields hold different values so that swapping them changes the bytes; the five
// flags of the room options take three patterns (in two CreateRoom cases and in JoinedRoom)
// under which every pair of them differs at least once.
RoomOptionsData GoldenOptions(bool visible, bool open, bool publish, bool broadcast, bool cleanup) {
    RoomOptionsData o;
    o.maxPlayers = 4;
    o.isVisible = visible;
    o.isOpen = open;
    o.playerTtlMs = 30000;
    // A negative value beside the positive 30000 covers both signs and makes a swap of the two
    // times visible: -1 packs into one byte, 30000 into three.
    o.emptyRoomTtlMs = -1;
    o.publishUserId = publish;
    o.broadcastPropsChangeToAll = broadcast;
    o.cleanupCacheOnLeave = cleanup;
    o.customProperties = {{"m", "OP"}, {"r", 3}};
    o.lobbyProperties = {"m"};
    return o;
}

// Reads two digits at a time and skips single spaces, so "92 07 c3" gives three bytes. The digits
// of a byte must stand together, and text that is not hexadecimal makes std::stoi throw.
Bytes FromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i < hex.size(); ++i) {
        if (hex[i] == ' ') continue;
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
        // Steps over the second digit of the pair; the loop's own increment steps over the first.
        ++i;
    }
    return out;
}

std::string ToHex(const Bytes& bytes) {
    std::string out;
    // Room for a space, two digits and the terminating zero.
    char b[4];
    for (std::uint8_t v : bytes) {
        // The first byte gets no leading space, so the output has the same form as the golden
        // texts and a mismatch prints as readable hex.
        std::snprintf(b, sizeof b, out.empty() ? "%02x" : " %02x", v);
        out += b;
    }
    return out;
}

// Message is one of the two variants, ClientMessage or ServerMessage, not a single message struct.
// The hex view points at a string literal, so nothing has to own the text.
template <typename Message>
struct Golden {
    Message message;
    std::string_view hex;
};

// Every kind has a case, each message encodes to its bytes, and the bytes decode to a message
// of the same kind that encodes back to them.
template <typename Message, typename Decode>
void ExpectGolden(const std::vector<Golden<Message>>& cases, Decode decode) {
    // Variant indices rather than a case count, because a kind may have several cases: the client
    // list has 18 cases for 16 kinds, with Hello and CreateRoom twice.
    std::set<std::size_t> kinds;
    for (const auto& c : cases) {
        const int op = OpcodeOf(c.message);
        kinds.insert(c.message.index());
        const Bytes expected = FromHex(c.hex);
        EXPECT_EQ(ToHex(Encode(c.message)), ToHex(expected)) << "opcode " << op;
        // Decodes the golden bytes, not the ones just encoded, so the decoder is tested even when
        // the encoder has gone wrong.
        auto back = decode(expected);
        if (!back.ok()) {
            ADD_FAILURE() << "opcode " << op << ": " << back.error().message;
            // There is no value to look at after a failed decode, and going on lets the remaining
            // cases report too.
            continue;
        }
        EXPECT_EQ(back.value().index(), c.message.index()) << "opcode " << op;
        EXPECT_EQ(ToHex(Encode(back.value())), ToHex(expected)) << "opcode " << op;
    }
    // A message type added to the variant fails here until it gets a golden case.
    EXPECT_EQ(kinds.size(), std::variant_size_v<Message>) << "a message kind has no golden bytes";
}

TEST(Codec, ClientMessagesEncodeToTheirGoldenBytes) {
    const std::vector<Golden<ClientMessage>> cases = {
        {Hello{1, "varn", "12", "uid-7", "Ann"},
         "96 01 01 a4 76 61 72 6e a2 31 32 a5 75 69 64 2d 37 a3 41 6e 6e"},
        {Hello{2, "varn", "12", "uid-7", "Ann"},
         "96 01 02 a4 76 61 72 6e a2 31 32 a5 75 69 64 2d 37 a3 41 6e 6e"},
        {JoinLobby{}, "91 02"},
        {LeaveLobby{}, "91 03"},
        {CreateRoom{"4821", GoldenOptions(true, false, true, false, true)},
         "93 04 a4 34 38 32 31 9a 04 c3 c2 cd 75 30 ff c3 c2 c3 82 a1 6d a2 4f 50 "
         "a1 72 03 91 a1 6d"},
        {CreateRoom{"", GoldenOptions(false, true, true, false, false)},
         "93 04 a0 9a 04 c2 c3 cd 75 30 ff c3 c2 c2 82 a1 6d a2 4f 50 a1 72 03 91 "
         "a1 6d"},
        {JoinRoom{"4821", 3, "tok"}, "94 05 a4 34 38 32 31 03 a3 74 6f 6b"},
        {JoinRandomRoom{4, {{"m", "OR"}}}, "93 06 04 81 a1 6d a2 4f 52"},
        {LeaveRoom{true}, "92 07 c3"},
        {SetMemberProperties{2, {{"PlayerName", Bytes{1, 2}}}},
         "93 08 02 81 aa 50 6c 61 79 65 72 4e 61 6d 65 c4 02 01 02"},
        {SetRoomProperties{{{"k", Value()}}, 0, 1}, "94 09 81 a1 6b c0 00 01"},
        {SendRpc{1001,
                 "PickedAnswer",
                 RpcTarget::One,
                 3,
                 {true, -7, 0.25f, "t", MemberRef{4}, Bytes{9}, Value()}},
         "96 0a cd 03 e9 ac 50 69 63 6b 65 64 41 6e 73 77 65 72 02 03 97 c3 f9 ca "
         "3e 80 00 00 a1 74 d6 01 00 00 00 04 c4 01 09 c0"},
        {RaiseEvent{17, 5, EventReceivers::MasterClient, EventCaching::AddToRoomCache}, "95 0b 11 05 02 01"},
        {SetMaster{2}, "92 0c 02"},
        {Ping{1234567890123}, "92 0d cf 00 00 01 1f 71 fb 04 cb"},
        {Bye{}, "91 0e"},
        {SetNickname{"Anna"}, "92 0f a4 41 6e 6e 61"},
        {HandOverMaster{1, 3}, "93 10 01 03"},
    };
    // The lambda is needed because the decoder also takes limits. A plain function pointer would
    // lose that parameter's default and could not be called with the bytes alone.
    ExpectGolden(cases, [](const Bytes& b) { return DecodeClientMessage(b); });
}

TEST(Codec, ServerMessagesEncodeToTheirGoldenBytes) {
    const MemberData bob{2, "uid", "Bob", true, {{"p", Bytes{1}}}};
    const RoomData room{"4821",
                        GoldenOptions(false, false, false, true, true),
                        1,
                        {MemberData{1, "", "Ann", false, {}}, bob}};
    const std::vector<Golden<ServerMessage>> cases = {
        {Welcome{99}, "92 40 63"},
        {OpFailed{5, ResultCode::RoomFull, "full"}, "94 41 05 cd 7f fd a4 66 75 6c 6c"},
        {JoinedLobby{}, "91 42"},
        {LeftLobby{}, "91 43"},
        {JoinedRoom{room, 2, "tok", false, true},
         "96 44 94 a4 34 38 32 31 9a 04 c2 c2 cd 75 30 ff c2 c3 c3 82 a1 6d a2 4f "
         "50 a1 72 03 91 a1 6d 01 92 95 01 a0 a3 41 6e 6e c2 80 95 02 a3 75 69 64 "
         "a3 42 6f 62 c3 81 a1 70 c4 01 01 02 a3 74 6f 6b c2 c3"},
        {LeftRoom{}, "91 45"},
        {MemberJoined{bob, false}, "93 46 95 02 a3 75 69 64 a3 42 6f 62 c3 81 a1 70 c4 01 01 c2"},
        {MemberLeft{2, true}, "93 47 02 c3"},
        {MemberPropertiesChanged{2, {{"c", Bytes{7, 8}}}}, "93 48 02 81 a1 63 c4 02 07 08"},
        {RoomPropertiesChanged{{{"a", 1}}, false, true}, "94 49 81 a1 61 01 c2 c3"},
        {MasterChanged{3}, "92 4a 03"},
        {RpcCall{1, 1001, "StartNextRound", {"x"}},
         "95 4b 01 cd 03 e9 ae 53 74 61 72 74 4e 65 78 74 52 6f 75 6e 64 91 a1 78"},
        {EventData{1, 17, false}, "94 4c 01 11 c2"},
        {Pong{1, 2}, "93 4d 01 02"},
        {Disconnect{DisconnectCause::MaxCcuReached, "full"}, "93 4e 04 a4 66 75 6c 6c"},
        {NicknameChanged{2, "Bob"}, "93 4f 02 a3 42 6f 62"},
        {GameServerAssigned{5, "K7", "h", 7002}, "95 50 05 a2 4b 37 a1 68 cd 1b 5a"},
    };
    // Goes through the service's decoder; the two directions have separate decode functions and
    // separate opcodes.
    ExpectGolden(cases, [](const Bytes& b) { return DecodeServerMessage(b); });
}

TEST(Codec, FloatsStayFloatsWhateverTheirValue) {
    // Whole-numbered floats (a timer of 30.0) and floats beyond the 32-bit integers must arrive
    // as floats, not as integers of another kind or range.
    for (const float f : {30.0f, 0.0f, -2.0f, 3e9f, -5e12f, 0.25f}) {
        // An RPC argument carries the float because its type is not fixed by the message: the
        // receiver learns it from the encoded value alone.
        const Bytes bytes = Encode(ServerMessage{RpcCall{1, 2, "ReceiveLatestTime", {f}}});
        auto back = DecodeServerMessage(bytes);
        ASSERT_TRUE(back.ok()) << f << ": " << back.error().message;
        const auto& call = std::get<RpcCall>(back.value());
        // Has to stop the test on failure, since the next lines index the first argument.
        ASSERT_EQ(call.args.size(), 1u);
        // The type is checked apart from the number, because an integer 30 would equal 30.0f and
        // hide the change of kind.
        ASSERT_EQ(call.args[0].type(), ValueType::Float) << f;
        // Exact comparison is right here: the value starts as a 32-bit float and must come back
        // unrounded.
        EXPECT_EQ(call.args[0].asFloat(), f);
    }
}

TEST(Codec, HostileBytesAreRefusedWithAReason) {
    using Packer = msgpack::packer<msgpack::sbuffer>;
    // Low limits let short inputs cross them: a text of 200 characters against 100, seven nested
    // arrays against a depth of 4, and 5000 bytes against 4096.
    WireLimits small;
    small.maxMessageBytes = 4096;
    small.maxString = 100;
    small.maxArray = 16;
    small.maxDepth = 4;
    // A valid message is the base for the next two cases, so the cut or the added byte is the one
    // thing wrong with them.
    const Bytes good = Encode(ClientMessage(SendRpc{1, "PickedAnswer", RpcTarget::All, 0, {"a", 1}}));
    Bytes truncated(good.begin(), good.end() - 3);
    Bytes trailing = good;
    // 0xc0 is a complete msgpack nil, so the extra byte is well formed and can be refused only for
    // standing after the end of the message.
    trailing.push_back(0xc0);
    // `reason` is a part of the expected error text, and `name` labels the case when it fails.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "empty"},
        {"truncated", truncated, "truncated"},
        {"trailing bytes", trailing, "trailing"},
        {"not an array", Pack([](Packer& pk) { pk.pack(std::string("hi")); }), "array"},
        {"unknown opcode", Pack([](Packer& pk) {
             pk.pack_array(1);
             // The opcodes are written as numbers, not taken from the codec, so these cases keep
             // their bytes if the codec changes. 60 is none of the client opcodes, which the
             // golden cases show as 1 to 16.
             pk.pack(60);
         }),
         "opcode"},
        {"opcode between the client's and the service's", Pack([](Packer& pk) {
             pk.pack_array(1);
             pk.pack(16);
         }),
         "opcode"},
        {"opcode beyond a byte", Pack([](Packer& pk) {
             pk.pack_array(1);
             // 269 keeps 13, the opcode of Ping, in its low byte. A decoder that cut the opcode
             // down to a byte before checking it would take this for a Ping.
             pk.pack(256 + 13);
         }),
         "opcode"},
        {"server opcode sent by a client", Encode(ServerMessage(Welcome{1})), "opcode"},
        {"missing field", Pack([](Packer& pk) {
             pk.pack_array(2);
             pk.pack(13);
             // Opcode 13 is Ping, whose one field is an integer; nil stands in its place.
             pk.pack_nil();
         }),
         "integer"},
        {"extra field", Pack([](Packer& pk) {
             pk.pack_array(3);
             pk.pack(12);
             pk.pack(1);
             // SetMaster, opcode 12, has one field, so this second one is too many.
             pk.pack(2);
         }),
         "extra"},
        {"string where int", Pack([](Packer& pk) {
             pk.pack_array(2);
             pk.pack(12);
             pk.pack(std::string("2"));
         }),
         "integer"},
        {"actor out of range", Pack([](Packer& pk) {
             pk.pack_array(2);
             pk.pack(12);
             // A proper integer, but too large for 32 bits, so it must fail on its range and not
             // on its type.
             pk.pack(std::uint64_t{1} << 40);
         }),
         "range"},
        {"target enum out of range", Pack([](Packer& pk) {
             pk.pack_array(6);
             pk.pack(10);
             pk.pack(1);
             pk.pack(std::string("m"));
             // The value under test is the RPC target. The fields around it are valid, so no other
             // check can refuse the message first.
             pk.pack(9);
             pk.pack(0);
             pk.pack_array(0);
         }),
         "unknown value"},
        {"setOpen out of its three values", Pack([](Packer& pk) {
             pk.pack_array(4);
             pk.pack(9);
             pk.pack_map(0);
             // One above the highest permitted value. The field after it holds a permitted -1, so
             // the error has to name setOpen.
             pk.pack(2);
             pk.pack(-1);
         }),
         "setOpen must be from -1 to 1"},
        {"member in the room options' place", Pack([](Packer& pk) {
             pk.pack_array(3);
             pk.pack(4);
             pk.pack(std::string("r"));
             // This array has the shape of a member: number, user id, nickname, flag and
             // properties. Its leading 1 passes as the first option, maxPlayers, and the empty
             // text then meets isVisible, which is why the reason names that field.
             pk.pack_array(5);
             pk.pack(1);
             pk.pack(std::string(""));
             pk.pack(std::string("Ann"));
             pk.pack(false);
             pk.pack_map(0);
         }),
         "room options: isVisible must be a bool"},
        {"nested array as argument", Pack([](Packer& pk) {
             pk.pack_array(6);
             pk.pack(10);
             pk.pack(1);
             pk.pack(std::string("m"));
             pk.pack(0);
             pk.pack(0);
             pk.pack_array(1);
             // The argument list itself is allowed; its single item is another array, which is not
             // a value an argument can hold.
             pk.pack_array(0);
         }),
         "not values"},
        {"property value not bytes", Pack([](Packer& pk) {
             pk.pack_array(3);
             pk.pack(8);
             pk.pack(1);
             pk.pack_map(1);
             pk.pack(std::string("k"));
             // Member property values have to be bytes, unlike room properties, which take other
             // values too.
             pk.pack(5);
         }),
         "bytes"},
        {"string over the limit", Pack([](Packer& pk) {
             pk.pack_array(2);
             pk.pack(5);
             pk.pack(std::string(200, 'x'));
         }),
         "limit"},
        {"array header claims a billion items", Bytes{0xdd, 0x3b, 0x9a, 0xca, 0x00, 0x01}, "limit"},
        {"deep nesting", Bytes{0x91, 0x91, 0x91, 0x91, 0x91, 0x91, 0x91, 0x01}, "deep"},
        {"oversized message", Bytes(5000, 0xc0), "over the limit"},
        {"unknown extension", Pack([](Packer& pk) {
             pk.pack_array(5);
             pk.pack(11);
             pk.pack(1);
             // A one-byte extension of type 42. The golden bytes write a member reference as
             // extension type 1, so the form is legal msgpack but the type is unknown.
             pk.pack_ext(1, 42);
             pk.pack_ext_body("x", 1);
             pk.pack(0);
             pk.pack(0);
         }),
         "extension"},
    };
    for (const auto& c : cases) {
        auto r = DecodeClientMessage(c.bytes, small);
        // Stops the test if the bytes were accepted, because there would be no error to read
        // below.
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().code, ResultCode::InvalidOperation) << c.name;
        // The cases share one error code, so the text alone shows that the intended check refused
        // them. It is a substring match: the wording may change around these words, but the words
        // must stay.
        EXPECT_NE(r.error().message.find(c.reason), std::string::npos) << c.name << ": " << r.error().message;
    }
}

}  // namespace
}  // namespace varn::wire
