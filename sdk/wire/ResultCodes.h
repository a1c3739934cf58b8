// Result codes of the room service, as the game's room handling checks them, and the causes
// with which a connection ends. Codes travel on the wire; keep their numbers stable.
#pragma once

#include <cstdint>

namespace varn::wire {

namespace ResultCode {
inline constexpr int Ok = 0;
inline constexpr int OperationNotAllowed = -3;  // wrong state for the request (not in a room, ...)
inline constexpr int InvalidOperation = -2;     // malformed arguments
inline constexpr int ServiceUnavailable = 1123;
inline constexpr int NoInactiveMemberToRejoin = 32748;
inline constexpr int CacheLimitReached = 32750;  // the room's event cache is full
inline constexpr int NoRandomMatchFound = 32760;
inline constexpr int RoomClosed = 32764;
inline constexpr int RoomFull = 32765;
inline constexpr int RoomNameTaken = 32766;
inline constexpr int NoSuchRoom = 32758;
inline constexpr int MaxCcuReached = 32757;
inline constexpr int TooManyRooms = 32742;   // the connection created its limit of live rooms
inline constexpr int ServiceFull = 32743;    // the service is near its memory budget: no new rooms
inline constexpr int JoinThrottled = 32744;  // too many failed joins by name: wait, then try again
}  // namespace ResultCode

// Why a connection ended. The first four names are the ones the game logs.
enum class DisconnectCause : std::uint8_t {
    None = 0,
    ClientTimeout = 1,            // this side stopped hearing the service
    ServerTimeout = 2,            // the service stopped hearing this client
    DisconnectByClientLogic = 3,  // the client asked for it
    MaxCcuReached = 4,            // the service is at its concurrent-user limit
    DisconnectByServerLogic = 5,  // the service is shutting down or dropped the client
    ProtocolViolation = 6,        // a malformed, oversized or unexpected message
    RateLimited = 7,              // more messages than the per-connection limit allows
    ExceptionOnConnect = 8,       // the service could not be reached at all
    InvalidClient = 9,            // hello refused (bad app id, version or protocol)
};
// The highest cause a decoder accepts.
constexpr DisconnectCause LastValue(DisconnectCause) {
    return DisconnectCause::InvalidClient;
}

const char* DisconnectCauseName(DisconnectCause cause);

}  // namespace varn::wire
