// PushPayload: the game's text in a push notification's data entry "data": fields joined by
// "@", an invitation ("Invitation", room code, sender name, avatar index, sender push id) or an
// answer ("InvitationResponse", "Accept" or "Reject", backend id, name).
//
// A field's own "%" and "@" travel as "%25" and "%40", so a player name with "@" in it arrives
// whole instead of shifting the fields after it. A text from a sender that does not escape
// reads the same as long as its fields hold no "%".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

struct InvitationPayload {
    std::string roomCode;
    std::string senderName;
    int avatarIndex = 0;
    std::string senderPushId;
};

struct InvitationAnswerPayload {
    bool accepted = false;
    std::string backendId;
    std::string name;
};

class PushPayload {
  public:
    static constexpr const char* kInvitation = "Invitation";
    static constexpr const char* kInvitationResponse = "InvitationResponse";

    static std::string Join(const std::vector<std::string>& fields);
    static std::vector<std::string> Split(std::string_view data);

    static std::string Invitation(const InvitationPayload& invitation);
    static std::string Answer(const InvitationAnswerPayload& answer);
    // Nothing for another kind, too few or too many fields, or an avatar index that is not a
    // whole number: such a notification is ignored.
    static std::optional<InvitationPayload> ReadInvitation(std::string_view data);
    static std::optional<InvitationAnswerPayload> ReadAnswer(std::string_view data);
};

}  // namespace varn
