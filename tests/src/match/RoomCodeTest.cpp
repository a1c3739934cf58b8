/*
 * Checks the codes that name a room: generation must give four digits from 1 to 9, and parsing
 * must turn typed text into such a code or refuse it with a message. The generator draws from an
 * engine passed in by the caller, so a seed makes its codes repeatable. The form without an engine
 * is checked only for the shape of its code.
 */
#include "src/match/RoomCode.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <string>

namespace varn {
namespace {

TEST(RoomCodeGeneration, FourDigitsFromOneToNineCoveringEveryCode) {
    std::mt19937 rng(2024);
    std::array<std::set<char>, 4> digitsSeen;
    std::set<std::string> codes;
    // There are 9 * 9 * 9 * 9 = 6561 codes, so 200000 draws give about 30 for each, and a code
    // missed by chance is very unlikely.
    for (int i = 0; i < 200000; ++i) {
        const std::string code = RoomCode::GenerateRoomCode(rng);
        ASSERT_TRUE(RoomCode::IsRoomCode(code)) << code;
        for (size_t place = 0; place < 4; ++place) digitsSeen[place].insert(code[place]);
        codes.insert(code);
    }
    for (const std::set<char>& seen : digitsSeen) EXPECT_EQ(seen.size(), 9U);
    EXPECT_EQ(codes.size(), 6561U);
    EXPECT_TRUE(RoomCode::IsRoomCode(RoomCode::GenerateRoomCode()));
}

TEST(RoomCodeGeneration, SameSeedSameCode) {
    std::mt19937 a(99);
    std::mt19937 b(99);
    EXPECT_EQ(RoomCode::GenerateRoomCode(a), RoomCode::GenerateRoomCode(b));
}

TEST(RoomCodeInput, IsReadAsADecimalCodeOrRefusedWithAMessage) {
    struct Case {
        const char* typed;
        const char* room;   // the room joined, or nullptr when refused
        const char* error;  // part of the message when refused
    };
    // Outer blanks and leading zeros are dropped before the length and digits are judged: "01234"
    // becomes "1234", but the inner zero of "1204" is refused. The twenty nines do not fit in 64
    // bits and must be refused as a wrong code rather than wrap around into a valid one.
    const Case cases[] = {
        {"1234", "1234", nullptr},
        {"9999", "9999", nullptr},
        {"01234", "1234", nullptr},
        {"0000001111", "1111", nullptr},
        {" 4321\n", "4321", nullptr},
        {"", nullptr, "cannot be empty"},
        {"   ", nullptr, "cannot be empty"},
        {"12a4", nullptr, "only contain digits"},
        {"-1234", nullptr, "only contain digits"},
        {"+1234", nullptr, "only contain digits"},
        {"12 34", nullptr, "only contain digits"},
        {"\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4", nullptr, "only contain digits"},  // Arabic-Indic digits
        {"1204", nullptr, "four digits from 1 to 9"},
        {"123", nullptr, "four digits from 1 to 9"},
        {"12345", nullptr, "four digits from 1 to 9"},
        {"0", nullptr, "four digits from 1 to 9"},
        {"99999999999999999999", nullptr, "four digits from 1 to 9"},
    };
    for (const Case& c : cases) {
        Result<std::string> room = RoomCode::ParseRoomCode(c.typed);
        if (c.room != nullptr) {
            ASSERT_TRUE(room.ok()) << c.typed << ": " << room.error().message;
            EXPECT_EQ(room.value(), c.room);
        } else {
            ASSERT_FALSE(room.ok()) << c.typed;
            EXPECT_NE(room.error().message.find(c.error), std::string::npos)
                << c.typed << ": " << room.error().message;
        }
    }
}

}  // namespace
}  // namespace varn
