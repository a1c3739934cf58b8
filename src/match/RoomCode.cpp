/*
 * Draws room codes and turns typed text into one, with IsRoomCode as the test of the final form.
 */
#include "src/match/RoomCode.h"

namespace varn {

namespace {
bool IsSpace(char c) {
    // Direct comparison keeps the result independent of the locale and of whether char is signed.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
}  // namespace

std::string RoomCode::GenerateRoomCode() {
    std::random_device seed;
    std::mt19937 rng(seed());
    return GenerateRoomCode(rng);
}

bool RoomCode::IsRoomCode(std::string_view text) {
    if (text.size() != 4) return false;
    for (const char c : text) {
        if (c < '1' || c > '9') return false;
    }
    return true;
}

Result<std::string> RoomCode::ParseRoomCode(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    if (text.empty()) return Error{kInvalidRoomCode, "Room code cannot be empty!"};
    for (const char c : text) {
        if (c < '0' || c > '9') return Error{kInvalidRoomCode, "Room code can only contain digits."};
    }
    // Reading as a number drops leading zeros; what is left must be a code.
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    // The text " 01234 " arrives here as "1234" and passes. "0" keeps its last digit and fails on
    // length, while "1204" fails on its inner zero.
    if (!IsRoomCode(text)) return Error{kInvalidRoomCode, "Room code must be four digits from 1 to 9."};
    return std::string(text);
}

}  // namespace varn
