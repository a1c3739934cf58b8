// Fuzzes the room service's decoding path as the daemon runs it: the input is a sequence of
// frames (two bytes of big-endian length, then that many bytes), each handed to the room core
// as one message of a connection that shares a room with two well-behaved members; every frame
// is also decoded as a service message, which is what a client does with what it receives.
// After the hostile connection is done the well-behaved members must still be served.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "sdk/wire/Codec.h"
#include "services/rooms/RoomsCore.h"

namespace {

using namespace varn;

struct CountingSink : rooms::ConnectionSink {
    std::size_t toMember2 = 0;
    void Send(rooms::ConnectionId c, const rooms::SharedBytes& bytes) override {
        if (!wire::DecodeServerMessage(*bytes).ok())
            std::abort();  // the core must only send what peers can read
        if (c == 2) ++toMember2;
    }
    void Close(rooms::ConnectionId, wire::DisconnectCause) override {}
};

void Send(rooms::RoomsCore& core, rooms::ConnectionId c, const wire::ClientMessage& m) {
    wire::Bytes b = wire::Encode(m);
    core.OnMessage(c, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t now = 0;
    CountingSink sink;
    rooms::RoomsConfig config;
    config.limits.maxMessageBytes = 16 * 1024;
    // A game server's directory in memory, so that listing, claims and being sent elsewhere are
    // driven as well.
    config.directory = std::make_shared<rooms::RoomDirectory>(rooms::RoomDirectory::MemoryStore());
    config.directory->SetAddress("127.0.0.1:7001");
    rooms::RoomsCore core(
        config, [&] { return now; }, sink);
    wire::RoomOptionsData options;
    options.maxPlayers = 4;
    options.playerTtlMs = 1000;
    for (rooms::ConnectionId c : {1, 2, 3}) {
        core.OnConnected(c);
        if (c != 3) Send(core, c, wire::Hello{wire::kProtocolVersion, "varn", "1", "u", "n"});
    }
    Send(core, 1, wire::CreateRoom{"r", options});
    Send(core, 2, wire::JoinRoom{"r", 0, {}});

    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t len = (std::size_t{data[at]} << 8) | data[at + 1];
        at += 2;
        const std::size_t take = len < size - at ? len : size - at;
        std::span<const std::uint8_t> frame(data + at, take);
        at += take;
        (void)wire::DecodeServerMessage(frame);
        core.OnMessage(3, frame);
        now += 7;
    }
    now += 100;
    core.Tick();
    const std::size_t before = sink.toMember2;
    Send(core, 1, wire::SendRpc{1, "PickedAnswer", wire::RpcTarget::Others, 0, {"a", 1}});
    if (sink.toMember2 != before + 1) std::abort();
    return 0;
}
