/*
 * Drives one chat client through its life and turns its callbacks into game events. InitChat makes
 * and connects the client; OnConnected subscribes to the channels, and the friends channel's
 * OnSubscribed loads the friend list, whose ids are then handed to the client so that
 * OnStatusUpdate can match them. Service pumps all of this. On a lost connection the client is
 * parked in _retired until Service has finished with it, and a new one is made at once or after a
 * delay, unless DisconnectChat has set _didQuitApplication.
 */
#include "src/net/services/RoomServiceChat.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/platform/DeviceServices.h"
#include "engine/scene/SceneManager.h"
#include "loopback/InProcessChatService.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/LKeys.h"
#include "src/player/PlayerProfile.h"
#include "src/util/ServiceAddress.h"

namespace varn {

namespace {

std::string Loc(LKeys key) {
    return Game::GetLocTxt(key);
}

void Notify(const std::string& text) {
    Game::onGameNotificationEvent().Raise(text);
}

// The lambda takes unsigned char because toupper is undefined for negative values, which a plain
// char holding a UTF-8 byte can have.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

RoomServiceChat::RoomServiceChat(RoomServiceManager& owner) : _owner(owner) {}

// The client was given this object as its listener, so its thread is stopped before the members go
// away.
RoomServiceChat::~RoomServiceChat() {
    if (_chatClient) _chatClient->StopThread();
}

// The version is part of the name, so builds with different game versions meet in different
// channels and do not share one.
std::string RoomServiceChat::friendsChannelName() const {
    engine::App* app = _owner.app();
    const std::string product = app ? app->device().productName() : std::string();
    return "friends_" + product + std::to_string(GameSkinData::gameSkin().currentGameData().gameVersion);
}

std::string RoomServiceChat::roomChannelName() const {
    return "roomChat_" + Game::globals().roomName;
}

// Needs a non-null app, which InitChat checks first. Returns null when the address lookup fails;
// InitChat then gives up without connecting.
std::unique_ptr<chat::ChatClient> RoomServiceChat::CreateClient() {
    engine::App* app = _owner.app();
    if (auto* link = app->FindSlot<Link>(); link && link->shared) return link->shared->CreateClient(*this);
    // The daemon may have restarted on other ports: the address is read afresh each time.
    const GameData& data = GameSkinData::gameSkin().currentGameData();
    auto address = ServiceAddressLookup::Resolve(data.serviceHost, 0, "chat",
                                                 ServiceAddressLookup::LocalDaemonPortsFile(app->dataDir()));
    if (!address) {
        engine::Log::Warning("Chat service address: " + address.error().message);
        return nullptr;
    }
    return chat::ChatClient::ForNetwork(
        *this,
        realtime::EnetEndpoint{address.value().host, static_cast<std::uint16_t>(address.value().port)});
}

void RoomServiceChat::InitChat() {
    // With a client already there, connected or not, a repeated call only refreshes the friends.
    // To sign in again after a new login, DisconnectChat must have dropped the old client first.
    if (_chatClient || !_owner.isConnectedToInternet()) {
        UpdateBackendFriends();
        return;
    }
    engine::App* app = _owner.app();
    if (!app) return;
    // OnDisconnected measures from this moment to decide whether the next attempt has to wait.
    _lastInitTime = app->time().time();
    _didQuitApplication = false;  // a new login after a logout reconnects again
    _chatClient = CreateClient();
    if (!_chatClient) return;
    BackendManager* backend = BackendManager::instance();
    const std::string ticket = backend ? backend->sessionTicket() : std::string();
    // Without a login of this run there is nothing to sign in with: the client stays unconnected.
    if (ticket.empty() || PlayerProfile::backendID().empty()) return;
    const GameData& data = GameSkinData::gameSkin().currentGameData();
    _chatClient->Connect(data.chatAppID.empty() ? "varn" : data.chatAppID, CHATVERSION,
                         {ticket, PlayerProfile::playerName()});
}

void RoomServiceChat::DisconnectChat() {
    if (!_chatClient) return;
    // Set before the disconnect, so that neither OnDisconnected nor a reconnect already waiting on
    // its timer brings the chat back. InitChat clears it again.
    _didQuitApplication = true;
    _chatClient->Disconnect(wire::DisconnectCause::DisconnectByClientLogic);
    _chatClient->StopThread();
    _chatClient.reset();
}

void RoomServiceChat::Service() {
    // OnDisconnected may run inside this call and move the client to _retired, or even put a new
    // one in _chatClient. The running client therefore stays alive until the reset below, and a
    // replacement gets its first Service on the next call.
    if (chat::ChatClient* client = _chatClient.get()) client->Service();
    _retired.reset();
}

void RoomServiceChat::SubscribeToFriendsChannel() {
    if (_chatClient) _chatClient->Subscribe({friendsChannelName()});
}

void RoomServiceChat::SubscribeToRoomChat() {
    if (_chatClient && !Game::globals().roomName.empty()) _chatClient->Subscribe({roomChannelName()});
}

// The channel name is built from the current global room name, so this has to be called before
// that name is cleared or changed; otherwise the old room's channel stays subscribed.
void RoomServiceChat::UnSubscribeFromRoomChat() {
    if (_chatClient && !Game::globals().roomName.empty()) _chatClient->Unsubscribe({roomChannelName()});
}

void RoomServiceChat::UpdateBackendFriends() {
    // The ids from the previous load are taken off the client first, so friends removed on the
    // backend since then are no longer watched.
    if (_backendFriends && !_backendFriends->empty() && _chatClient) {
        std::vector<std::string> ids;
        for (const auto& f : *_backendFriends) ids.push_back(f.backendID);
        _chatClient->RemoveFriends(ids);
    }
    BackendManager* backend = BackendManager::instance();
    if (!backend || !_owner.isConnectedToInternet()) return;
    backend->GetFriendsList([this](bool success, const std::vector<backend::FriendInfo>& friends) {
        if (!success || friends.empty()) return;
        std::vector<BackendFriendData> list;
        std::vector<std::string> ids;
        for (const auto& f : friends) {
            list.emplace_back(f.accountId, f.displayName, false);
            ids.push_back(f.accountId);
        }
        _backendFriends = std::move(list);
        // The client is checked again because it may have been dropped between the request and its
        // answer.
        if (_chatClient) _chatClient->AddFriends(ids);
    });
}

void RoomServiceChat::SendMessageToRoomChat(const std::string& message) {
    if (_chatClient) _chatClient->PublishMessage(roomChannelName(), message);
}

void RoomServiceChat::SendPrivateMessage(const std::string& to, const std::string& message) {
    if (_chatClient) _chatClient->SendPrivateMessage(to, message);
}

// Sends only a request, such as "Ann|FRIENDREQUEST". The friendship is stored on the backend
// later, when the other side's ACCEPTED message reaches OnPrivateMessage.
void RoomServiceChat::AddFriend(const std::string& backendID, const std::string& playerName) {
    Notify(Loc(LKeys::SENTFRIENDREQUESTTO) + " " + playerName);
    SendPrivateMessage(backendID, PlayerProfile::playerName() + "|FRIENDREQUEST");
}

// ---------------------------------------------------------------- notifications

void RoomServiceChat::OnConnected() {
    engine::App* app = _owner.app();
    if (app && app->scenes().IsLoaded("IntroScene")) SubscribeToFriendsChannel();
    if (_owner.inRoom()) SubscribeToRoomChat();
}

void RoomServiceChat::OnDisconnected(wire::DisconnectCause cause, const std::string& reason) {
    engine::Log::Debug(std::string("Chat disconnected: ") + wire::DisconnectCauseName(cause) +
                       (reason.empty() ? "" : " (" + reason + ")"));
    // Called from inside the client's own Service(): it is freed after that returns.
    if (_chatClient) _chatClient->StopThread();
    _retired = std::move(_chatClient);
    // One waiting reconnect is enough: a further loss during the wait does not schedule a second.
    if (_didQuitApplication || _reconnectWaiting) return;
    engine::App* app = _owner.app();
    // With a spacing of 5 seconds, a connection lost 40 seconds after InitChat is remade at once,
    // while one lost after 2 seconds waits the remaining 3.
    const double since = app ? app->time().time() - _lastInitTime : kReconnectSpacing;
    if (since >= kReconnectSpacing) {
        InitChat();
        return;
    }
    // Just made and lost again (a refused ticket, a daemon going down): not in a loop.
    _reconnectWaiting = true;
    _owner.InvokeDelayed(kReconnectChat, kReconnectSpacing - since, [this] {
        // Cleared first so that a later loss can schedule again. The state is tested anew because
        // during the wait the player may have logged out, or another InitChat may have made a
        // client.
        _reconnectWaiting = false;
        if (!_didQuitApplication && !_chatClient) InitChat();
    });
}

void RoomServiceChat::OnChatStateChange(chat::ChatState state) {
    engine::Log::Debug(std::string("Chat state: ") + chat::ChatStateName(state));
}

void RoomServiceChat::OnSubscribed(const std::vector<std::string>& channels) {
    if (!_chatClient) return;
    _chatClient->SetOnlineStatus(wire::chat::Status::Online);
    if (std::find(channels.begin(), channels.end(), friendsChannelName()) != channels.end())
        UpdateBackendFriends();
}

void RoomServiceChat::OnUnsubscribed(const std::vector<std::string>&) {}

void RoomServiceChat::OnGetMessages(const std::string& channel, const std::vector<std::string>& senders,
                                    const std::vector<std::string>& messages) {
    // Drops whatever is not from the current room, including late messages from a room the player
    // has left.
    if (Game::globals().roomName.empty() || channel != roomChannelName()) return;
    for (std::size_t i = 0; i < messages.size() && i < senders.size(); ++i)
        Game::onMessageRecievedEvent().Raise(senders[i], messages[i]);
}

// Only the values are quoted, not the keys: sender id7 named Ann gives { sender : "id7",senderName
// :"Ann"}. The replace handler swaps invalid UTF-8 for a replacement character, where dump would
// by default throw.
std::string RoomServiceChat::FriendRequestJson(const std::string& sender, const std::string& senderName) {
    // The layout the banner's lenient reader expects; the values are JSON strings, so a quote
    // or a backslash in a name cannot change the object.
    return "{ sender : " +
           nlohmann::json(sender).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           ",senderName :" +
           nlohmann::json(senderName).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

// Splits at each bar and uses the first two parts, payload and keyword. The keyword is compared in
// upper case, so "accepted" works too. Messages from the player's own id, without a bar or with an
// unknown keyword are ignored.
void RoomServiceChat::OnPrivateMessage(const std::string& sender, const std::string& message) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = message.find('|', start);
        parts.push_back(message.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    if (sender == PlayerProfile::backendID()) return;
    if (parts.size() < 2) return;
    const std::string& payload = parts[0];
    const std::string keyword = Upper(parts[1]);
    if (keyword == "FRIENDREQUEST") {
        Game::onFriendRequestEvent().Raise(FriendRequestJson(sender, payload));
    } else if (keyword == "ACCEPTED") {
        // This is the requester's side: the other player said yes, so the backend is told to add
        // them.
        if (BackendManager* backend = BackendManager::instance()) backend->AddFriend(sender);
        Notify(payload);
    } else if (keyword == "CHALLENGEFRIEND") {
        Game::onGameRequestEvent().Raise(payload);
    } else if (keyword == "REJECTED" || keyword == "JOINGAME" || keyword == "REJECTGAME") {
        Notify(payload);
    }
}

void RoomServiceChat::OnStatusUpdate(const std::string& userId, int status, bool, const std::string&) {
    if (!_backendFriends) return;
    auto it = std::find_if(_backendFriends->begin(), _backendFriends->end(),
                           [&](const BackendFriendData& f) { return f.backendID == userId; });
    if (it == _backendFriends->end()) return;
    // Any status other than Online counts as offline, both here and in the toast. Users outside
    // the loaded friend list have already been skipped.
    it->SetOnlineStatus(status == wire::chat::Status::Online);
    Notify(it->backendName + " " +
           Loc(status == wire::chat::Status::Online ? LKeys::ISONLINE : LKeys::WENTOFFILINE));
}

}  // namespace varn
