// The date-time texts of the daily reward's player data: exactly one form, three zone kinds,
// real calendar dates only, and the same text back when written.
#include <gtest/gtest.h>

#include "src/backend/BackendDateTime.h"

namespace varn {
namespace {

TEST(DateTimeText, ValidTextsRoundTripWithTheirKind) {
    struct Case {
        const char* text;
        DateTimeKind kind;
        // Signed as a whole, the sign covering the minutes as well as the hours: "-05:30" gives
        // -(5 * 60 + 30) = -330. It stays 0 for a text with no zone, so only the kind tells that
        // text from a Utc one.
        int offsetMinutes;
    };
    const Case cases[] = {
        {"2021-03-05T14:07:09.1234567Z", DateTimeKind::Utc, 0},
        {"2021-03-05T14:07:09.1234567+02:00", DateTimeKind::Local, 120},
        {"2021-03-05T14:07:09.1234567-05:30", DateTimeKind::Local, -330},
        {"2021-03-05T14:07:09.1234567", DateTimeKind::Unspecified, 0},
        {"2024-02-29T23:59:59.9999999Z", DateTimeKind::Utc, 0},
        {"0001-01-01T00:00:00.0000000", DateTimeKind::Unspecified, 0},
    };
    for (const auto& c : cases) {
        auto parsed = BackendDateTime::Parse(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
        EXPECT_EQ(parsed.value().kind, c.kind) << c.text;
        EXPECT_EQ(parsed.value().offsetMinutes, c.offsetMinutes) << c.text;
        // Comparing with the input text catches a lost trailing digit or a changed zone spelling
        // that the kind and offset checks would miss.
        EXPECT_EQ(parsed.value().ToString(), c.text);
    }
    EXPECT_EQ(BackendDateTime::MinValue(), BackendDateTime::Parse("0001-01-01T00:00:00.0000000").value());
    // The same instant written in two zones.
    EXPECT_EQ(BackendDateTime::Parse("2021-03-05T14:07:09.0000000+02:00").value().UtcTicks(),
              BackendDateTime::Parse("2021-03-05T12:07:09.0000000Z").value().UtcTicks());
}

TEST(DateTimeText, AnythingElseIsRefused) {
    // Each text breaks one rule. The fraction needs exactly seven digits, so none, three and eight
    // all fail. 2021 has no 29 February, though 2024 in the test above does. Hour 24, year 0, a
    // small "z", an offset without its colon and a trailing space are refused rather than
    // corrected.
    for (const char* text :
         {"", "2021-03-05", "2021-03-05T14:07:09Z", "2021-03-05T14:07:09.123Z",
          "2021-03-05 14:07:09.1234567Z", "2021-02-29T00:00:00.0000000Z", "2021-13-01T00:00:00.0000000Z",
          "2021-03-05T24:00:00.0000000Z", "2021-03-05T14:07:09.1234567z", "2021-03-05T14:07:09.1234567+0200",
          "2021-03-05T14:07:09.1234567Z ", "0000-01-01T00:00:00.0000000Z", "2021-03-05T14:07:09.12345678Z"})
        EXPECT_FALSE(BackendDateTime::Parse(text)) << text;
}

}  // namespace
}  // namespace varn
