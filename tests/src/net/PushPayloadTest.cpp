// The invitation texts of push notifications: fields joined by "@", names travelling whole.
#include <gtest/gtest.h>

#include "src/net/services/PushPayload.h"

namespace varn {
namespace {

// Writes invitations and answers and reads them back, then checks that broken texts are refused.
// An invitation is five fields joined by "@" and an answer is four, so an "@" inside a name
// travels as "%40" and is turned back on reading.
TEST(PushPayload, InvitationsAndAnswersRoundTripWhateverTheNamesHold) {
    for (const std::string name : {"Ann", "a@b", "@", "100%", "%40", "x@@y%25", ""}) {
        const InvitationPayload in{"4821", name, 7, "0123456789abcdef0123456789abcdef"};
        const auto out = PushPayload::ReadInvitation(PushPayload::Invitation(in));
        ASSERT_TRUE(out) << name;
        EXPECT_EQ(out->senderName, name);
        EXPECT_EQ(out->roomCode, "4821");
        EXPECT_EQ(out->avatarIndex, 7);
        EXPECT_EQ(out->senderPushId, in.senderPushId);
        const auto answer = PushPayload::ReadAnswer(PushPayload::Answer({true, "4F2A9C", name}));
        ASSERT_TRUE(answer) << name;
        EXPECT_TRUE(answer->accepted);
        EXPECT_EQ(answer->name, name);
    }
    EXPECT_EQ(PushPayload::Invitation({"4821", "Ann", 3, "p"}), "Invitation@4821@Ann@3@p")
        << "a plain name reads as unescaped senders write it";
    EXPECT_EQ(PushPayload::Answer({false, "4F", "a@b"}), "InvitationResponse@Reject@4F@a%40b");
}

TEST(PushPayload, MalformedTextsAreIgnored) {
    // "A@n" left unescaped splits the text into six fields instead of five, and "3 " with its
    // trailing space does not count as a number. An index that is missing or empty is refused too,
    // not read as 0.
    for (const char* data : {"", "Invitation@4821@Ann@3", "Invitation@4821@Ann@x@p", "Invitation@4821@Ann@@p",
                             "Invitation@4821@A@n@3@p", "Other@4821@Ann@3@p", "Invitation@1@Ann@3 @p"})
        EXPECT_FALSE(PushPayload::ReadInvitation(data)) << data;
    for (const char* data :
         {"InvitationResponse@Maybe@4F@Ann", "InvitationResponse@Accept@4F", "Invitation@Accept@4F@A"})
        EXPECT_FALSE(PushPayload::ReadAnswer(data)) << data;
    // A "%" that escapes nothing is kept as it came.
    EXPECT_EQ(PushPayload::ReadAnswer("InvitationResponse@Accept@4F@50%off")->name, "50%off");
}

}  // namespace
}  // namespace varn
