/*
 * Supplies what differs between the three chat banners: which Game event each listens to, how an
 * item is shown and what its buttons send. The base class queues the event's text and calls Show
 * for one item at a time. A request's Show stores the sender's id in a member, and Accept or
 * Reject reads it later, so those members belong to the item on screen. Both answers end in
 * Answered, which lets the waiting Show finish and the next item come up.
 */
#include "src/ui/banners/UIChatBanners.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "src/backend/BackendManager.h"
#include "src/net/services/RoomServiceChat.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/player/Game.h"
#include "src/player/LKeys.h"
#include "src/player/PlayerProfile.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIGameNotification);
VARN_REGISTER_BEHAVIOUR(UIFriendRequestNotification);
VARN_REGISTER_BEHAVIOUR(UIGameRequestNotification);

namespace {

std::string Loc(LKeys key) {
    return Game::GetLocTxt(key);
}

// Without a room service the reply is dropped silently. Callers pass a localised sentence followed
// by a bar and a fixed tag, such as "|ACCEPTED", which stays the same in every language.
void Reply(const std::string& to, const std::string& text) {
    if (RoomServiceManager* rooms = RoomServiceManager::instance())
        rooms->chat().SendPrivateMessage(to, text);
}

}  // namespace

// Scans for the key as a whole word followed by a colon, then returns the string after it with its
// escapes decoded. For { sender : "u7" } and the key sender, the match starts at 2 and ends at 8,
// the colon is at 9 and the result is u7. A missing key, a value that is not a string or an
// unclosed string gives nullopt.
std::optional<std::string> LenientJsonText(std::string_view json, std::string_view key) {
    std::size_t at = 0;
    while ((at = json.find(key, at)) != std::string_view::npos) {
        const std::size_t end = at + key.size();
        const bool startsWord =
            at == 0 || !(std::isalnum(static_cast<unsigned char>(json[at - 1])) || json[at - 1] == '_');
        std::size_t i = end;
        if (i < json.size() && json[i] == '"') ++i;
        while (i < json.size() && std::isspace(static_cast<unsigned char>(json[i]))) ++i;
        // Rejects a longer name that contains the key: looking for sender inside senderName finds
        // an N where the colon should be. The search then goes on behind this match.
        if (!startsWord || i >= json.size() || json[i] != ':') {
            at = end;
            continue;
        }
        ++i;
        while (i < json.size() && std::isspace(static_cast<unsigned char>(json[i]))) ++i;
        if (i >= json.size() || json[i] != '"') return std::nullopt;
        // A backslash skips two characters, so an escaped quote does not end the string. That step
        // can jump past the end of the text, which the check below also catches.
        std::size_t close = i + 1;
        while (close < json.size() && json[close] != '"') close += json[close] == '\\' ? 2 : 1;
        if (close >= json.size()) return std::nullopt;
        // The quoted piece is parsed as JSON by itself, so escapes are decoded by the library; a
        // bad escape gives a discarded value instead of an exception.
        const auto literal = nlohmann::json::parse(json.substr(i, close - i + 1), nullptr, false);
        if (!literal.is_string()) return std::nullopt;
        return literal.get<std::string>();
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- one-line notices

void UIGameNotification::Deserialize(engine::Fields& fields) {
    UINotificationBanner::Deserialize(fields);
    _hideDelay = fields.Get("hideDelay", _hideDelay);
}

engine::Subscription UIGameNotification::Listen() {
    return Game::onGameNotificationEvent().Subscribe(
        [this](const std::string& text) { OnGameNotification(text); });
}

engine::Routine UIGameNotification::Show(std::string item) {
    SlideIn();
    SetStatus(item);
    // The delay counts from the start of the slide-in, which takes 0.7 s with its own delay. With
    // the default of 3.0 s the notice therefore rests in place for about 2.3 s.
    co_await engine::WaitSeconds(_hideDelay);
    HidePanel();
    // Leaves time for the 0.7 s slide-out, so the next item does not start while this one is still
    // moving.
    co_await engine::WaitSeconds(1.0);
}

// ---------------------------------------------------------------- friend requests

engine::Subscription UIFriendRequestNotification::Listen() {
    return Game::onFriendRequestEvent().Subscribe([this](const std::string& json) { OnFriendRequest(json); });
}

engine::Routine UIFriendRequestNotification::Show(std::string item) {
    // The previous request left this flag true; without the reset WaitForAnswer would finish at
    // once and the request would slide past unanswered.
    _respondedToButtons = false;
    _sender = LenientJsonText(item, "sender").value_or("");
    const std::string name = LenientJsonText(item, "senderName").value_or("");
    SlideIn();
    SetStatus(name + " " + Loc(LKeys::SENDINGFREIENDREQUEST));
    co_await WaitForAnswer();
}

void UIFriendRequestNotification::Accept() {
    if (!_sender.empty()) {
        Reply(_sender, PlayerProfile::playerName() + " " + Loc(LKeys::ACCEPTEDREQUEST) + "|ACCEPTED");
        if (BackendManager* backend = BackendManager::instance()) backend->AddFriend(_sender);
    }
    Answered();
}

void UIFriendRequestNotification::Reject() {
    if (!_sender.empty())
        Reply(_sender, PlayerProfile::playerName() + " " + Loc(LKeys::REJECTEDREQUEST) + "|REJECTED");
    Answered();
}

// ---------------------------------------------------------------- game requests

engine::Subscription UIGameRequestNotification::Listen() {
    return Game::onGameRequestEvent().Subscribe([this](const std::string& json) { OnGameRequest(json); });
}

engine::Routine UIGameRequestNotification::Show(std::string item) {
    _respondedToButtons = false;
    // The whole text is kept because the room name is not read until Accept.
    _json = item;
    _senderID = LenientJsonText(item, "senderID").value_or("");
    SlideIn();
    SetStatus(LenientJsonText(item, "senderName").value_or("") + " " + Loc(LKeys::SENTGAMECHALLENGE));
    co_await WaitForAnswer();
}

void UIGameRequestNotification::Accept() {
    if (!_senderID.empty())
        Reply(_senderID, PlayerProfile::playerName() + " " + Loc(LKeys::JOININGTHEGAME) + "|JOINGAME");
    // The room is looked up independently of the sender, so a request that names a room but no
    // sender id still joins it, without a reply.
    const std::string room = LenientJsonText(_json, "roomName").value_or("");
    if (RoomServiceManager* rooms = RoomServiceManager::instance(); rooms && !room.empty())
        rooms->JoinRoom(room);
    Answered();
}

void UIGameRequestNotification::Reject() {
    if (!_senderID.empty())
        Reply(_senderID, PlayerProfile::playerName() + " " + Loc(LKeys::REJECTEDREQUEST) + "|REJECTGAME");
    Answered();
}

}  // namespace varn
