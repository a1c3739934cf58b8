/*
 * Converts invitation and answer structs to one line of text and back. Writing goes through Join,
 * which escapes each field before the separators go in; reading goes through Split, which cuts at
 * the bare separators first and unescapes each piece afterwards. The readers then check field
 * count and kind before they trust a position.
 */
#include "src/net/services/PushPayload.h"

#include <charconv>

namespace varn {
namespace {

std::string Escape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        if (c == '%')
            out += "%25";
        else if (c == '@')
            out += "%40";
        else
            out += c;
    }
    return out;
}

// One pass from left to right, never rereading its own output: a name typed as "%40" travels as
// "%2540" and comes back as "%40", not "@".
std::string Unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '%' && field.substr(i + 1, 2) == "25") {
            out += '%';
            i += 2;
        } else if (field[i] == '%' && field.substr(i + 1, 2) == "40") {
            out += '@';
            i += 2;
        } else {
            out += field[i];  // any other "%" is kept as it came
        }
    }
    return out;
}

}  // namespace

std::string PushPayload::Join(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += '@';
        out += Escape(fields[i]);
    }
    return out;
}

std::vector<std::string> PushPayload::Split(std::string_view data) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Yields one field more than there are separators: "a@@b" gives "a", "" and "b", and an empty
    // text gives one empty field.
    while (true) {
        const std::size_t at = data.find('@', start);
        fields.push_back(
            Unescape(data.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return fields;
}

std::string PushPayload::Invitation(const InvitationPayload& i) {
    return Join({kInvitation, i.roomCode, i.senderName, std::to_string(i.avatarIndex), i.senderPushId});
}

std::string PushPayload::Answer(const InvitationAnswerPayload& a) {
    return Join({kInvitationResponse, a.accepted ? "Accept" : "Reject", a.backendId, a.name});
}

std::optional<InvitationPayload> PushPayload::ReadInvitation(std::string_view data) {
    const auto f = Split(data);
    if (f.size() != 5 || f[0] != kInvitation) return std::nullopt;
    InvitationPayload out{f[1], f[2], 0, f[4]};
    // from_chars may stop early, so the parse must also end at the field's end: "7" passes, "7x"
    // stops at the x and is refused, and a number too large for int sets ec.
    const char* end = f[3].data() + f[3].size();
    const auto parsed = std::from_chars(f[3].data(), end, out.avatarIndex);
    if (f[3].empty() || parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
    return out;
}

std::optional<InvitationAnswerPayload> PushPayload::ReadAnswer(std::string_view data) {
    const auto f = Split(data);
    if (f.size() != 4 || f[0] != kInvitationResponse || (f[1] != "Accept" && f[1] != "Reject"))
        return std::nullopt;
    return InvitationAnswerPayload{f[1] == "Accept", f[2], f[3]};
}

}  // namespace varn
