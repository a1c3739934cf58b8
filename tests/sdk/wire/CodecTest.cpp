// The room protocol codec: every message survives a round trip, and hostile bytes are refused
// with a reason instead of crashing or allocating without bound.
#include <gtest/gtest.h>

#include <msgpack.hpp>

#include "sdk/wire/Codec.h"

namespace varn::wire {
namespace {

Bytes Pack(const std::function<void(msgpack::packer<msgpack::sbuffer>&)>& fn) {
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> pk(buffer);
    fn(pk);
    return Bytes(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                 reinterpret_cast<const std::uint8_t*>(buffer.data()) + buffer.size());
}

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
    };
    for (const auto& m : messages) {
        Bytes bytes = Encode(m);
        auto back = DecodeClientMessage(bytes);
        ASSERT_TRUE(back.ok()) << "opcode " << int(OpcodeOf(m)) << ": " << back.error().message;
        EXPECT_EQ(Encode(back.value()), bytes) << "opcode " << int(OpcodeOf(m));
        EXPECT_EQ(back.value().index(), m.index());
    }
    const auto rpc = std::get<SendRpc>(DecodeClientMessage(Encode(messages[9])).value());
    EXPECT_EQ(rpc.args, std::get<SendRpc>(messages[9]).args);
}

TEST(Codec, EveryServerMessageRoundTrips) {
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
    };
    for (const auto& m : messages) {
        Bytes bytes = Encode(m);
        auto back = DecodeServerMessage(bytes);
        ASSERT_TRUE(back.ok()) << "opcode " << int(OpcodeOf(m)) << ": " << back.error().message;
        EXPECT_EQ(Encode(back.value()), bytes) << "opcode " << int(OpcodeOf(m));
    }
    auto joined = std::get<JoinedRoom>(DecodeServerMessage(Encode(messages[4])).value());
    EXPECT_EQ(joined.room.members[1].properties, member.properties);
    EXPECT_EQ(joined.room.options.customProperties, SampleOptions().customProperties);
}

TEST(Codec, FloatsStayFloatsWhateverTheirValue) {
    // Whole-numbered floats (a timer of 30.0) and floats beyond the 32-bit integers must arrive
    // as floats, not as integers of another kind or range.
    for (const float f : {30.0f, 0.0f, -2.0f, 3e9f, -5e12f, 0.25f}) {
        const Bytes bytes = Encode(ServerMessage{RpcCall{1, 2, "ReceiveLatestTime", {f}}});
        auto back = DecodeServerMessage(bytes);
        ASSERT_TRUE(back.ok()) << f << ": " << back.error().message;
        const auto& call = std::get<RpcCall>(back.value());
        ASSERT_EQ(call.args.size(), 1u);
        ASSERT_EQ(call.args[0].type(), ValueType::Float) << f;
        EXPECT_EQ(call.args[0].asFloat(), f);
    }
}

TEST(Codec, HostileBytesAreRefusedWithAReason) {
    using Packer = msgpack::packer<msgpack::sbuffer>;
    WireLimits small;
    small.maxMessageBytes = 4096;
    small.maxString = 100;
    small.maxArray = 16;
    small.maxDepth = 4;
    const Bytes good = Encode(ClientMessage(SendRpc{1, "PickedAnswer", RpcTarget::All, 0, {"a", 1}}));
    Bytes truncated(good.begin(), good.end() - 3);
    Bytes trailing = good;
    trailing.push_back(0xc0);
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
             pk.pack(60);
         }),
         "opcode"},
        {"server opcode sent by a client", Encode(ServerMessage(Welcome{1})), "opcode"},
        {"missing field", Pack([](Packer& pk) {
             pk.pack_array(2);
             pk.pack(13);
             pk.pack_nil();
         }),
         "integer"},
        {"extra field", Pack([](Packer& pk) {
             pk.pack_array(3);
             pk.pack(12);
             pk.pack(1);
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
             pk.pack(std::uint64_t{1} << 40);
         }),
         "range"},
        {"target enum out of range", Pack([](Packer& pk) {
             pk.pack_array(6);
             pk.pack(10);
             pk.pack(1);
             pk.pack(std::string("m"));
             pk.pack(9);
             pk.pack(0);
             pk.pack_array(0);
         }),
         "unknown value"},
        {"nested array as argument", Pack([](Packer& pk) {
             pk.pack_array(6);
             pk.pack(10);
             pk.pack(1);
             pk.pack(std::string("m"));
             pk.pack(0);
             pk.pack(0);
             pk.pack_array(1);
             pk.pack_array(0);
         }),
         "not values"},
        {"property value not bytes", Pack([](Packer& pk) {
             pk.pack_array(3);
             pk.pack(8);
             pk.pack(1);
             pk.pack_map(1);
             pk.pack(std::string("k"));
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
             pk.pack_ext(1, 42);
             pk.pack_ext_body("x", 1);
             pk.pack(0);
             pk.pack(0);
         }),
         "extension"},
    };
    for (const auto& c : cases) {
        auto r = DecodeClientMessage(c.bytes, small);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().code, ResultCode::InvalidOperation) << c.name;
        EXPECT_NE(r.error().message.find(c.reason), std::string::npos) << c.name << ": " << r.error().message;
    }
}

}  // namespace
}  // namespace varn::wire
