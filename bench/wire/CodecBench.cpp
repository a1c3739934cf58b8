// What one room protocol message costs to encode and to decode, for the messages a match sends
// most (remote calls both ways, pings, member properties) and the largest one a member gets
// (the room on joining, four members with their properties).
#include <benchmark/benchmark.h>

#include "sdk/wire/Codec.h"

namespace {

using namespace varn::wire;

// The builders return ClientMessage or ServerMessage rather than the concrete struct, because that
// return type later decides which decoder a benchmark calls.
ClientMessage PickedAnswer() {
    return SendRpc{
        1001, "PickedAnswer", RpcTarget::All, 0, {3, "Answer text of a card", MemberRef{2}, 12.5f}};
}
// Carries the same name and argument list as PickedAnswer, so the timings of the two directions
// can be compared.
ServerMessage RelayedCall() {
    return RpcCall{2, 1001, "PickedAnswer", {3, "Answer text of a card", MemberRef{2}, 12.5f}};
}
ClientMessage KeepAlive() {
    return Ping{1234567890123};
}
ClientMessage MemberProperties() {
    return SetMemberProperties{0, {{"PlayerName", Bytes(24, 7)}, {"PlayerScore", Bytes(8, 1)}}};
}
ServerMessage JoinedFourSeats() {
    RoomData room;
    room.name = "4821";
    room.options.maxPlayers = 4;
    room.options.playerTtlMs = 30000;
    room.options.customProperties = {{"GameMode", "OnlinePrivate"}, {"Round", 3}};
    room.options.lobbyProperties = {"GameMode"};
    room.masterActor = 1;
    // Actors are numbered 1 to 4, which keeps masterActor 1 among the listed members.
    for (int a = 1; a <= 4; ++a)
        room.members.push_back(MemberData{a,
                                          "",
                                          "Player " + std::to_string(a),
                                          false,
                                          {{"PlayerName", Bytes(24, 7)}, {"PlayerAvatar", Bytes(120, 3)}}});
    return JoinedRoom{room, 2, "0123456789abcdef0123456789abcdef", false, false};
}

// The unnamed pointer is a tag: its value is not read, its type alone selects the overload.
// Templates can thus write Decode(bytes, &message) for both directions.
auto Decode(std::span<const std::uint8_t> b, const ClientMessage*) {
    return DecodeClientMessage(b);
}
auto Decode(std::span<const std::uint8_t> b, const ServerMessage*) {
    return DecodeServerMessage(b);
}

// Make is a builder function passed as a template argument. It runs once before the loop, so
// building the message is not timed.
template <auto Make>
void BM_Encode(benchmark::State& state) {
    const auto message = Make();
    for (auto _ : state) benchmark::DoNotOptimize(Encode(message));
}
template <auto Make>
void BM_Decode(benchmark::State& state) {
    const auto message = Make();
    // Encoded ahead of the loop to keep encoding out of the decode time.
    const Bytes bytes = Encode(message);
    for (auto _ : state) {
        auto decoded = Decode(bytes, &message);
        if (!decoded.ok()) state.SkipWithError(decoded.error().message.c_str());
        benchmark::DoNotOptimize(decoded);
    }
    // Gives throughput as well as time: 1000 iterations over a 50-byte message count as 50000
    // bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
template <auto Make>
void BM_RoundTrip(benchmark::State& state) {
    const auto message = Make();
    for (auto _ : state) {
        // Encoding sits inside the loop here, so the time covers both directions and the buffer
        // between them.
        const Bytes bytes = Encode(message);
        auto decoded = Decode(bytes, &message);
        benchmark::DoNotOptimize(decoded);
    }
}

// #make turns the builder's name into text, giving names such as "Encode/KeepAlive". The last line
// has no semicolon because each use supplies it.
#define VARN_CODEC_BENCH(make)                                  \
    BENCHMARK_TEMPLATE(BM_Encode, make)->Name("Encode/" #make); \
    BENCHMARK_TEMPLATE(BM_Decode, make)->Name("Decode/" #make); \
    BENCHMARK_TEMPLATE(BM_RoundTrip, make)->Name("RoundTrip/" #make)

VARN_CODEC_BENCH(PickedAnswer);
VARN_CODEC_BENCH(RelayedCall);
VARN_CODEC_BENCH(KeepAlive);
VARN_CODEC_BENCH(MemberProperties);
VARN_CODEC_BENCH(JoinedFourSeats);

}  // namespace

BENCHMARK_MAIN();
