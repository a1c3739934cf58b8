// The voice service's datagrams (UDP). Every field is big-endian. A client binds its UDP address
// to its login session once, then sends Opus frames that the relay forwards unchanged to the
// other members of its channel, prefixed with the speaker's participant id.
//
//   client -> relay  Bind    [0x01][session u32][secret 16 bytes]
//                    Media   [0x02][seq u16][timestamp u32][flags u8][opus frame]
//                    Ping    [0x03][8 bytes echoed]
//   relay -> client  Bound   [0x81][session u32]
//                    Media   [0x82][participant u32][seq u16][timestamp u32][flags u8][opus frame]
//                    Pong    [0x83][the 8 bytes]
//
// The timestamp counts 48 kHz samples; flags bit 0 marks the last frame of a talk spurt.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn::voice {

inline constexpr uint8_t kBind = 0x01, kMedia = 0x02, kPing = 0x03;
inline constexpr uint8_t kBound = 0x81, kRelayedMedia = 0x82, kPong = 0x83;
inline constexpr std::size_t kMediaHeaderBytes = 8;     // client to relay
inline constexpr std::size_t kRelayedHeaderBytes = 12;  // relay to client
inline constexpr std::size_t kBindBytes = 21;
inline constexpr std::size_t kSecretBytes = 16;
inline constexpr uint8_t kFlagEndOfSpurt = 0x01;

inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline uint16_t GetU16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}
inline uint32_t GetU32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace varn::voice
