/*
 * Keeps one realtime client alive behind a chosen link and turns its notifications into room flow,
 * alerts and events. BuildClient makes each client and registers the manager as its listener; the
 * frame subscription taken in Awake then services it, and the On... methods answer. A room request
 * made outside the lobby is stored as a single pending action, which OnJoinedLobby runs and
 * OnLeftLobby fails. The constructor must finish before other calls, because the code dereferences
 * the client without a null check. Alerts go through one open-alert slot, so each close action
 * runs at most once.
 */
#include "src/net/services/RoomServiceManager.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/app/App.h"
#include "engine/app/SingleInstance.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Log.h"
#include "engine/platform/DeviceServices.h"
#include "engine/platform/Localization.h"
#include "loopback/InProcessRoomService.h"
#include "sdk/realtime/EnetTransport.h"
#include "src/backend/BackendManager.h"
#include "src/net/services/RoomServiceChat.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/LKeys.h"
#include "src/player/Notices.h"
#include "src/player/PlayerProfile.h"
#include "src/util/ServiceAddress.h"
#include "src/util/StorePage.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(RoomServiceManager);

namespace {

using Instance = engine::SingleInstance<RoomServiceManager>;

std::string Loc(LKeys key) {
    return Game::GetLocTxt(key);
}

// Keeps the last two digits and pads with a zero: 7 gives "07" and 123 gives "23". The remainder
// also keeps the text within the 8-byte buffer.
std::string TwoDigits(int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value % 100);
    return buffer;
}

}  // namespace

// The chat member is declared last, so the other members already exist when it receives this
// reference, but the client is still null until the body has run BuildClient.
RoomServiceManager::RoomServiceManager() : _chat(std::make_unique<RoomServiceChat>(*this)) {
    BuildClient(Link::Kind::Embedded);
}

RoomServiceManager::~RoomServiceManager() {
    // The chat half holds a reference to this manager, so it goes while the client and the service
    // still exist.
    _chat.reset();
    // The client goes before the embedded service its transport points into.
    _client.reset();
    _embedded.reset();
}

RoomServiceManager* RoomServiceManager::instance() {
    return Instance::Get();
}
RoomServiceManager* RoomServiceManager::instance(engine::App& app) {
    return Instance::Get(app);
}

// Gives milliseconds from a clock chosen at each call by the active link kind, so the same
// callback serves every client. With no App to ask, the simulated branch returns 0; an App clock
// at 1.25 s gives 1250.
std::int64_t RoomServiceManager::NowMs() const {
    // The network link runs on real time (its timeouts are real); the in-process service runs
    // on the App's clock, which a test simulates.
    if (_activeKind == Link::Kind::Network) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    engine::App* owner = app() ? app() : engine::App::CurrentOrNull();
    return owner ? static_cast<std::int64_t>(std::llround(owner->clock().Now() * 1000.0)) : 0;
}

void RoomServiceManager::SetLink(Link link) {
    _link = std::move(link);
    // An explicit link wins over the skin: from here on UseLinkFor no longer looks the address up.
    _resolveFromSkin = false;
    if (_client->isConnected()) return;  // takes effect with the next UseLinkFor
    BuildClient(_link.kind);
}

// Rebuilds the client only when the kind or the resolved address changes. Offline play turns a
// Network link into Embedded, while Shared and Embedded links stay as they are for any mode.
void RoomServiceManager::UseLinkFor(PlayModes mode) {
    const Link::Kind wanted =
        mode == PlayModes::Offline && _link.kind == Link::Kind::Network ? Link::Kind::Embedded : _link.kind;
    // A connected client is left alone, since a rebuild would destroy it together with its
    // connection.
    if (_client->isConnected()) return;
    bool moved = false;
    if (wanted == Link::Kind::Network && _resolveFromSkin) {
        // The daemon may have restarted on other ports: the address is read afresh each time.
        const GameData& data = GameSkinData::gameSkin().currentGameData();
        auto address = ServiceAddressLookup::Resolve(
            data.serviceHost, data.roomsPort, ServiceAddressLookup::kRoomsPortName,
            ServiceAddressLookup::LocalDaemonPortsFile(app()->dataDir()));
        // A failed lookup is only logged. The last known host and port stay in the link, and the
        // kind may still be switched below.
        if (!address) {
            engine::Log::Warning("Room service address: " + address.error().message);
        } else if (address.value().host != _link.host || address.value().port != _link.port) {
            // The endpoint is fixed when the transport is created, so a changed host or port has
            // to force a rebuild even if the kind stays Network.
            _link.host = address.value().host;
            _link.port = address.value().port;
            moved = true;
        }
    }
    // Keeping the client when nothing changed also keeps the listeners and receivers registered on
    // it.
    if (wanted == _activeKind && !moved) return;
    BuildClient(wanted);
}

// Replaces the client with one for the given kind. The order matters: the old client goes first,
// the active kind is set before the new client can ask for the time, and the rebuild event comes
// last, when the client is configured and listening.
void RoomServiceManager::BuildClient(Link::Kind kind) {
    if (_client) _client->RemoveListener(this);
    _client.reset();
    _activeKind = kind;
    std::unique_ptr<realtime::ClientTransport> transport;
    switch (kind) {
        case Link::Kind::Network:
            transport = std::make_unique<realtime::EnetTransport>(
                realtime::EnetEndpoint{_link.host, static_cast<std::uint16_t>(_link.port)});
            // Just the Network link has an address to probe. The two in-process kinds clear the
            // target, so an earlier address does not linger in the probe.
            _probe.SetTarget({ProbeTarget::Kind::Rooms, _link.host, _link.port, "/", 3.0});
            break;
        case Link::Kind::Shared:
            // The shared service is a raw pointer that the link does not own. Whoever sets it must
            // keep it alive while this client uses it.
            assert(_link.shared && "RoomServiceManager: a shared link needs its service");
            transport = _link.shared->CreateTransport();
            _probe.SetTarget({});
            break;
        case Link::Kind::Embedded:
            // The embedded service is created on first need and then kept, so switching to another
            // link and back reuses the same service with a new transport.
            if (!_embedded)
                _embedded = std::make_unique<realtime::InProcessRoomService>(rooms::RoomsConfig{},
                                                                             [this] { return NowMs(); });
            transport = _embedded->CreateTransport();
            _probe.SetTarget({});
            break;
    }
    _client = std::make_unique<realtime::RealtimeClient>(std::move(transport), [this] { return NowMs(); });
    _client->SetLogSink([](wire::LogLevel level, std::string_view line) {
        // Relies on the log levels being ordered by severity: Warn and everything above it is
        // logged as a warning, the rest as debug.
        if (level >= wire::LogLevel::Warn)
            engine::Log::Warning(line);
        else
            engine::Log::Debug(line);
    });
    _client->AddListener(this);
    ApplyServiceSettings();
    onClientRebuilt.Raise();
}

// Runs for every new client, because the settings are stored in the client and are lost with it.
// The 30000 ms background keep-alive is the same value that OnPaused restores on resume.
void RoomServiceManager::ApplyServiceSettings() {
    realtime::ServiceSettings settings;
    settings.crcCheck = true;
    settings.quickResends = 3;
    settings.maxResendsBeforeDisconnect = 10;
    settings.backgroundKeepAliveMs = 30000;
    _client->SetServiceSettings(settings);
}

// Lets the GetCustomProperties template in the header write to the log without the header
// including the engine's log.
void RoomServiceManager::Log(const std::string& line) const {
    engine::Log::Debug(line);
}

// ---------------------------------------------------------------- lifecycle

void RoomServiceManager::Awake() {
    // A copy that fails to claim the slot leaves _isInstance false. Start, the pause and quit
    // handlers and the release in OnDestroy all test that flag, so a duplicate neither acts nor
    // gives up the real instance's claim.
    if (!Instance::Claim(*this)) return;
    _isInstance = true;
    if (auto* configured = app()->FindSlot<Link>()) {
        SetLink(*configured);
    } else {
        // The skin's service host and rooms port (0: the local daemon's ports.json).
        _resolveFromSkin = true;
        // Only the wish for a network link is recorded here. The client stays the embedded one
        // from the constructor until UseLinkFor resolves the address and rebuilds it.
        _link.kind = Link::Kind::Network;
    }
    // The callback reads _client afresh in each frame, so it keeps working after BuildClient has
    // replaced the client.
    _serviceUpdate = app()->onServiceUpdate.Subscribe([this] {
        _client->Service();
        _probe.Poll();
        _chat->Service();
    });
}

void RoomServiceManager::Start() {
    if (!_isInstance) return;
    // The first ping check comes after 1 second, the following ones every kPingInterval seconds.
    InvokeRepeating(kCheckPing, 1.0, kPingInterval, [this] { CheckPing(); });
    _setupComplete = BackendManager::onBackendSetupCompleteEvent().Subscribe([this](bool) {
        // Unsubscribing on the first raise makes this a one-time check. The event's bool is
        // ignored, so the check is queued whatever the set-up reported.
        _setupComplete.Reset();
        InvokeDelayed("CheckForNewVersion", 2.0, [this] { CheckForNewVersion(); });
    });
}

// Returns true when the question was raised, not when it was answered. Build 12 against remote 13
// asks; remote 12 does not.
bool RoomServiceManager::CheckForNewVersion() {
    const int remote = Game::globals().remoteGameVersion;
    // A negative number means that no remote version is known, so there is nothing to compare.
    if (remote < 0) return false;
    if (GameSkinData::gameSkin().currentGameData().gameVersion >= remote) return false;
    // Goes straight to Notices instead of ShowAlert, since it needs two buttons. It therefore does
    // not appear in openAlert() and CloseAlert does not answer it.
    Notices::Alert({Loc(LKeys::ALERT), Loc(LKeys::UPDATEGAME), Loc(LKeys::UPDATE), Loc(LKeys::CANCEL),
                    [this](bool yes, bool cancel) {
                        if (yes && !cancel) OpenStore();
                    }});
    return true;
}

void RoomServiceManager::OpenStore() {
    (void)StorePage::Open(*app(), app()->options().packageIdentifier);
}

// Both subscriptions capture this, so they are dropped here, before the object goes away.
void RoomServiceManager::OnDestroy() {
    _setupComplete.Reset();
    _serviceUpdate.Reset();
    if (_isInstance) Instance::Release(*this);
}

void RoomServiceManager::OnApplicationPause(bool paused) {
    if (_isInstance) OnPaused(paused);
}

void RoomServiceManager::OnApplicationQuit() {
    if (_isInstance) _chat->DisconnectChat();
    if (_isInstance && _client->isConnected()) _client->Disconnect();
}

// ---------------------------------------------------------------- queries

std::vector<const realtime::RealtimeMember*> RoomServiceManager::players() const {
    return currentRoom() ? currentRoom()->List() : std::vector<const realtime::RealtimeMember*>{};
}

// Answers whether play may go on, not whether the service replies: the last test is only the
// device's own reachability. Without an App, on the embedded link or in Offline mode the answer is
// true.
bool RoomServiceManager::isConnectedToInternet() const {
    engine::App* owner = app() ? app() : engine::App::CurrentOrNull();
    if (!owner) return true;
    // Offline play runs on the device's own embedded service: it never needs a network.
    if (_activeKind == Link::Kind::Embedded) return true;
    // The owner is made the current App just for this statement, so that the play mode is read for
    // that App and not for another one in the same process.
    if (engine::ScopedCurrentApp current(*owner); Game::playMode() == PlayModes::Offline) return true;
    return owner->device().internetReachability() != engine::NetworkReachability::NotReachable;
}

// ---------------------------------------------------------------- connection and lobby

void RoomServiceManager::Connect() {
    if (!isConnectedToInternet()) return;
    if (!_client->isConnectedAndReady()) {
        const GameData& data = GameSkinData::gameSkin().currentGameData();
        realtime::AppSettings settings;
        // An empty id in the skin leaves the default of AppSettings in place.
        if (!data.realtimeAppID.empty()) settings.appId = data.realtimeAppID;
        settings.gameVersion = std::to_string(data.gameVersion);
        settings.userId = PlayerProfile::backendID();
        settings.nickname = PlayerProfile::playerName();
        _client->ConnectUsingSettings(settings);
    } else if (!_client->inLobby() && !_client->inRoom()) {
        JoinLobby(nullptr);
    }
}

// Tests isConnected, not readiness, so a client that is connected but not yet ready is not told to
// connect a second time.
void RoomServiceManager::InitRealtime() {
    if (!_client->isConnected()) Connect();
}

void RoomServiceManager::JoinLobby(OnRoomConnected callback) {
    // Stored before any request goes out, so the action is in place whenever the lobby
    // notification arrives. An action that was still waiting is dropped without being called.
    _onRetryJoinRandomRoomEvent = std::move(callback);
    if (_client->isConnectedAndReady())
        _client->JoinLobby();
    else
        Connect();
}

void RoomServiceManager::DisconnectFromRealtime() {
    if (_client->isConnected()) _client->Disconnect();
}

// Takes the action out of its slot before running it. The action may itself call JoinLobby and
// store a new one, which clearing the slot afterwards would erase.
void RoomServiceManager::RunPendingLobbyAction(bool success) {
    auto action = std::move(_onRetryJoinRandomRoomEvent);
    _onRetryJoinRandomRoomEvent = nullptr;
    if (action) action(success);
}

// Calls the client's JoinLobby, not the manager's own, which would overwrite the waiting action
// that this connection may have been made for.
void RoomServiceManager::OnConnectedToMaster() {
    // Also reported after leaving a room; the lobby is where the next request starts.
    _client->JoinLobby();
    _chat->InitChat();
}

void RoomServiceManager::OnJoinedLobby() {
    // Reset before the pending action runs, so a room request started by it begins from None.
    _roomGameState = RoomGameStates::None;
    RunPendingLobbyAction(true);
}

void RoomServiceManager::OnLeftLobby() {
    RunPendingLobbyAction(false);
}

// ---------------------------------------------------------------- room requests

void RoomServiceManager::JoinRoom(const std::string& roomName) {
    if (_client->inLobby()) {
        _client->JoinRoom(roomName);
        return;
    }
    JoinLobby([this, roomName](bool success) {
        if (success) JoinRoom(roomName);
    });
}

void RoomServiceManager::JoinRandomRoom() {
    if (!isConnectedToInternet()) {
        ShowNoInternetDialog(nullptr);
        return;
    }
    if (_client->inLobby()) {
        // Matches on the GameMode key that CreatePrivateRoom and OnJoinRandomFailed also publish
        // as a lobby property. The key and the mode's text must stay the same in all these places,
        // or rooms no longer match.
        wire::ValueMap filter{{"GameMode", std::string(EnumName(Game::playMode()))}};
        _client->JoinRandomRoom(4, filter);
        return;
    }
    JoinLobby([this](bool success) {
        if (success)
            JoinRandomRoom();
        else
            ShowNoInternetDialog(nullptr);
    });
}

void RoomServiceManager::CreateRoom(const std::string& roomName, std::uint8_t maxPlayers,
                                    const wire::ValueMap& properties,
                                    const std::vector<std::string>& lobbyProperties, bool isVisible) {
    if (_client->inLobby()) {
        realtime::RoomOptions options;
        options.maxPlayers = maxPlayers;
        options.customProperties = properties;
        options.lobbyProperties = lobbyProperties;
        options.playerTtlMs = 0;
        options.isOpen = true;
        options.cleanupCacheOnLeave = true;
        options.isVisible = isVisible;
        _client->CreateRoom(roomName, options);
        return;
    }
    JoinLobby([this, roomName, maxPlayers, properties, lobbyProperties, isVisible](bool success) {
        // The lobby is tested again because CreateRoom outside the lobby would queue itself once
        // more instead of sending the request.
        if (success && _client->inLobby())
            CreateRoom(roomName, maxPlayers, properties, lobbyProperties, isVisible);
    });
}

void RoomServiceManager::CreatePrivateRoom(std::uint8_t maxPlayers) {
    if (_client->inLobby()) {
        _CreatePrivateRoom(maxPlayers);
        return;
    }
    // Queues the step that makes the name, so the code comes from the time the lobby is reached
    // and not from the time of the call.
    JoinLobby([this, maxPlayers](bool success) {
        if (success) _CreatePrivateRoom(maxPlayers);
    });
}

// Builds a short numeric room code. With the clock at 75.38 s and 4 seats, tenths is 753, the
// seconds within the minute are 15 and the tenth is 3, so the code is "1534". Codes repeat every
// minute, and OnCreateRoomFailed handles a name that is already taken.
void RoomServiceManager::_CreatePrivateRoom(std::uint8_t maxPlayers) {
    // Seconds and tenths of the App's clock, then the seat count.
    const double now = app() ? app()->clock().Now() : 0.0;
    const auto tenths = static_cast<long long>(std::floor(now * 10.0));
    const std::string name = TwoDigits(static_cast<int>((tenths / 10) % 60)) + std::to_string(tenths % 10) +
                             std::to_string(maxPlayers);
    const std::string mode(EnumName(Game::playMode()));
    CreateRoom(name, maxPlayers, {{"GameMode", mode}}, {"GameMode"}, false);
}

void RoomServiceManager::LeaveRoom() {
    if (_client->inRoom()) _client->LeaveRoom(true);
}

// Leaves the room first, whichever way the menu is reached. A continueToMainMenu hook then
// replaces the scene change; without the hook and without the layout file, only the scene's name
// is recorded in the notices.
void RoomServiceManager::ContinueToMainMenu() {
    if (_client->inRoom()) LeaveRoom();
    if (_ui.continueToMainMenu) {
        _ui.continueToMainMenu();
        return;
    }
    engine::App* owner = app();
    if (owner && std::filesystem::exists(owner->scenes().layoutsDir() / "IntroScene.json"))
        owner->scenes().LoadScene("IntroScene");
    else
        _notices.push_back("IntroScene");
}

void RoomServiceManager::OnCreatedRoom() {
    // The match scene shows the same toast itself; once is enough.
    if (!_matchFlowActive && Game::uiScreen() > UIScreens::LoginScreen)
        ShowToast(Loc(LKeys::GAMECREATED), 2.0);
}

// Trying again goes through CreatePrivateRoom, so it waits for the lobby if needed and takes a new
// code from the clock. Other failure codes get no reaction here.
void RoomServiceManager::OnCreateRoomFailed(int code, const std::string& /*message*/) {
    // The match scene picks a fresh room code itself, so the code it shows stays the room's.
    if (code == wire::ResultCode::RoomNameTaken && !_matchFlowActive) CreatePrivateRoom(4);
}

// Publishes this member to the room it has just entered. It relies on the client having its
// current room set before it sends this notification, since the room is dereferenced without a
// test.
void RoomServiceManager::OnJoinedRoom() {
    _roomGameState = RoomGameStates::JoinedGame;
    _client->SetNickname(PlayerProfile::playerName());
    _joinedRoomName = currentRoom()->name;
    Game::globals().roomName = _joinedRoomName;
    _chat->SubscribeToRoomChat();
    // In a private game the member who is master on joining is taken to be the one who created the
    // room.
    if (Game::playMode() == PlayModes::OnlinePrivate && isMasterClient())
        onCreatedPrivateRoomEvent.Raise(true);
    wire::PropertyTable properties;
    properties[kProfileKey] = Compression::Zip(PlayerProfile::GetProfileCC()).value();  // a card is small
    // Starts the flag at false, so SwitchMasterClient on other devices sees this member as
    // present. Both properties travel in one request.
    properties[kWentToBackgroundKey] = Compression::Zip(false);
    _client->SetLocalProperties(properties);
}

// Only a full room and an unknown room produce a dialog; other codes end silently. In a private
// game an unknown room means a mistyped code, so the text says that instead of reporting a
// connection problem.
void RoomServiceManager::OnJoinRoomFailed(int code, const std::string& /*message*/) {
    // The match scene shows its own dialog for the same failure; one dialog is enough.
    if (!Game::isOnlineGame() || _matchFlowActive) return;
    std::string text;
    if (code == wire::ResultCode::RoomFull) {
        text = Loc(LKeys::ROOMISFULL) + ".";
    } else if (code == wire::ResultCode::NoSuchRoom) {
        text = Game::playMode() == PlayModes::OnlinePrivate ? Loc(LKeys::INVALIDROOMCODE)
                                                            : Loc(LKeys::NOTCONNECTEDTOROOMSERVICE);
    } else {
        return;
    }
    ShowAlert({Loc(LKeys::ALERT), text, Loc(LKeys::OK), [this] {
                   // On the main menu or an earlier screen the button just closes the alert, as
                   // there is nothing to go back from.
                   if (Game::uiScreen() > UIScreens::MainMenuScreen) ContinueToMainMenu();
               }});
}

void RoomServiceManager::OnJoinRandomFailed(int /*code*/, const std::string& /*message*/) {
    // In the match scene the match's own room (its seat count, its member time-to-live) is
    // the one to create; two requests would race for the one room request the service allows.
    if (_matchFlowActive) return;
    const std::string mode(EnumName(Game::playMode()));
    // The name is the mode followed by the App clock as a time of day, with the hour unpadded:
    // 3725.9 s becomes "1:02:05". The room is visible, so other random joins can find it.
    const double now = app() ? app()->clock().Now() : 0.0;
    const auto seconds = static_cast<long long>(std::floor(now));
    const std::string time = std::to_string((seconds / 3600) % 24) + ":" +
                             TwoDigits(static_cast<int>((seconds / 60) % 60)) + ":" +
                             TwoDigits(static_cast<int>(seconds % 60));
    CreateRoom(mode + time, 4, {{"GameMode", mode}}, {"GameMode"}, true);
}

void RoomServiceManager::OnLeftRoom() {
    if (Game::uiScreen() == UIScreens::MainMenuScreen) HideLoading();
}

void RoomServiceManager::OnPlayerEnteredRoom(const realtime::RealtimeMember& member) {
    onPlayerConnectedEvent.Raise(member);
}

void RoomServiceManager::OnPlayerLeftRoom(const realtime::RealtimeMember& member) {
    onRoomPlayerLeftTheRoomEvent.Raise(member);
}

void RoomServiceManager::OnMasterClientSwitched(const realtime::RealtimeMember& newMaster) {
    if (Game::uiScreen() >= UIScreens::GameplayScreen)
        onMasterClientSwitchedEvent.Raise(newMaster.actorNumber);
}

// ---------------------------------------------------------------- properties, events, master

void RoomServiceManager::UpdateCustomProperties(const std::string& key, const AnyValue& value) {
    auto zipped = Compression::Zip(value);
    if (!zipped) {
        engine::Log::Warning("rooms: property " + key + " not sent: " + zipped.error().message);
        return;
    }
    wire::PropertyTable properties;
    properties[key] = std::move(zipped).value();
    _client->SetLocalProperties(properties);
}

// Offers the role to members in list order until one request is accepted. With 1 as master, 2 in
// the background and 3 active, it skips 1 and 2 and asks for 3. If nobody qualifies, the role
// stays where it is.
void RoomServiceManager::SwitchMasterClient() {
    const auto* room = currentRoom();
    if (!room) return;
    for (const auto* member : room->List()) {
        if (member->actorNumber == room->masterClientActor || member->isInactive) continue;
        auto inBackground = GetCustomProperties<bool>(kWentToBackgroundKey, *member);
        // A missing or unreadable flag counts as not in the background, so a member who has not
        // published it yet can still become master.
        if (inBackground.value_or(false)) continue;
        if (_client->SetMasterClient(member->actorNumber)) return;
    }
}

// Without a connection the event is not queued or sent later; the player gets the dialog, and its
// button leads to the main menu. OnPaused calls the client directly and so does not raise this
// dialog.
void RoomServiceManager::RaiseEvent(RoomEvents code, const wire::Value& content,
                                    realtime::RaiseEventOptions options) {
    if (isConnectedToInternet()) {
        _client->RaiseEvent(static_cast<std::uint8_t>(code), content, options);
        return;
    }
    ShowNoInternetDialog([this](bool, bool) { ContinueToMainMenu(); });
}

void RoomServiceManager::SetTurn(int playerIndex) {
    RaiseEvent(RoomEvents::SET_TURN, playerIndex);
}

void RoomServiceManager::OnMyTurnBegin(int myIndex) {
    _pauseTime = app() ? app()->time().time() : 0.0;
    RaiseEvent(RoomEvents::ON_MY_TURN_BEGIN, myIndex);
}

void RoomServiceManager::OnMyTurnEnd(int playerID) {
    RaiseEvent(RoomEvents::ON_MY_TURN_END, playerID);
}

// The event's content is not used here; its arrival just serves as a moment to check that the
// device is still online.
void RoomServiceManager::OnEvent(std::uint8_t /*code*/, const wire::Value& /*content*/, int /*senderActor*/) {
    if (!isConnectedToInternet()) ShowNoInternetDialog([this](bool, bool) { ContinueToMainMenu(); });
}

// The alert has a single button, so the callback gets ok true and cancel false. A null callback is
// allowed.
void RoomServiceManager::ShowNoInternetDialog(std::function<void(bool ok, bool cancel)> callback) {
    ShowAlert(
        {Loc(LKeys::ALERT), Loc(LKeys::CHECKCONNECTION), Loc(LKeys::OK), [callback = std::move(callback)] {
             if (callback) callback(true, false);
         }});
}

void RoomServiceManager::CheckPing() {
    if (_client->isConnectedAndReady()) onRoomPingBroadcastEvent.Raise(_client->GetPing());
}

// ---------------------------------------------------------------- disconnects and background

void RoomServiceManager::OnDisconnected(wire::DisconnectCause cause) {
    using wire::DisconnectCause;
    GameEvents event = GameEvents::None;
    switch (cause) {
        case DisconnectCause::ServerTimeout:
            event = GameEvents::DisconnectReasonServerTimeout;
            break;
        case DisconnectCause::ClientTimeout:
            event = GameEvents::DisconnectReasonClientTimeout;
            break;
        case DisconnectCause::MaxCcuReached:
            event = GameEvents::DisconnectReasonMaxCcuReached;
            break;
        case DisconnectCause::DisconnectByClientLogic:
            event = GameEvents::DisconnectReasonDisconnectByClientLogic;
            break;
        default:
            break;
    }
    // Logged before the match check below, so the cause is recorded during a match too. Causes
    // without a case above stay None and are not logged.
    if (event != GameEvents::None) LogDisconnectedEvent(event, wire::DisconnectCauseName(cause));

    // A running match brings itself back (reconnect screen, its own rejoin attempts); an alert
    // here would send the player to the main menu in the middle of that rejoin.
    if (_matchFlowActive) {
        _retryJoinRoomMaxCount = kRetryJoinRoomMaxCount;
        return;
    }
    // Any one of these ends the session: a requested disconnect, a client that is no longer ready,
    // or no retries left. The count is refilled for the next session, and the room chat and
    // loading screen are cleared before any alert appears.
    if (cause == DisconnectCause::DisconnectByClientLogic || !_client->isConnectedAndReady() ||
        _retryJoinRoomMaxCount <= 0) {
        _retryJoinRoomMaxCount = kRetryJoinRoomMaxCount;
        _chat->UnSubscribeFromRoomChat();
        HideLoading();
        // The player asked to leave: nothing to tell.
        if (cause != DisconnectCause::DisconnectByClientLogic && Game::uiScreen() > UIScreens::MainMenuScreen)
            ShowAlert({Loc(LKeys::ALERT), Loc(LKeys::ROOMSERVICEGOTDISCONNECTED), Loc(LKeys::OK),
                       [this] { ContinueToMainMenu(); }});
        return;
    }
    if (Game::uiScreen() > UIScreens::PauseScreen) {
        --_retryJoinRoomMaxCount;
        _client->ReconnectAndRejoin();
    }
}

// Tells the room that this device went to the background or came back. Pausing counts only on the
// gameplay screen, but resuming has no such test, so the keep-alive and the flag are restored even
// if the screen has changed.
void RoomServiceManager::OnPaused(bool paused) {
    if (paused) {
        if (Game::uiScreen() != UIScreens::GameplayScreen) return;
        _pauseTime = app() ? app()->time().time() : 0.0;
        if (!isConnectedToInternet()) return;
        // Stretches the background keep-alive from 30 s to 200 s for the time away; the resume
        // branch sets it back.
        _client->SetKeepAliveInBackgroundMs(200000);
        if (!_client->isConnected()) return;
        if (_client->inRoom()) {
            UpdateCustomProperties(kWentToBackgroundKey, true);
            // In the match scene the match's manager hands the master role on itself.
            if (isMasterClient() && !_matchFlowActive) SwitchMasterClient();
            _client->RaiseEvent(static_cast<std::uint8_t>(RoomEvents::ON_PLAYER_PAUSED), true,
                                {wire::EventReceivers::Others, wire::EventCaching::AddToRoomCache});
        }
        // Pushes the queued property, master change and event out at once, because the next
        // frame's Service call may not come while the app is in the background.
        _client->SendOutgoingCommands();
        return;
    }
    _client->SetKeepAliveInBackgroundMs(30000);
    if (_client->isConnected() && _client->inRoom()) UpdateCustomProperties(kWentToBackgroundKey, false);
    if (_client->isConnectedAndReady() && _client->inRoom()) {
        _client->RaiseEvent(static_cast<std::uint8_t>(RoomEvents::ON_PLAYER_PAUSED), false,
                            {wire::EventReceivers::Others, wire::EventCaching::AddToRoomCache});
        _client->SendOutgoingCommands();
    }
}

// ---------------------------------------------------------------- alerts and notices

void RoomServiceManager::ShowAlert(RoomAlert alert) {
    _notices.push_back(alert.title + ": " + alert.text);
    engine::Log::Info("Alert: " + alert.title + " / " + alert.text);
    // Kept as the alert on screen (a newer one covers an older one, whose button is then never
    // pressed); the UI's presenter shows it when the app has a dialog overlay.
    _openAlert = alert;
    Notices::Alert({alert.title, alert.text, alert.button, {}, [this](bool, bool) { RunAlertClose(); }});
}

// Empties the slot before calling the action, because the action may show another alert that a
// later reset would wipe out. It also makes a second call for the same alert do nothing.
void RoomServiceManager::RunAlertClose() {
    if (!_openAlert) return;
    auto onClose = std::move(_openAlert->onClose);
    _openAlert.reset();
    if (onClose) onClose();
}

void RoomServiceManager::CloseAlert() {
    if (!_openAlert) return;
    // A shown alert is closed on screen; its answer runs the close.
    Notices::CloseAlert();
    // If closing on screen has already run the action, the slot is empty and this does nothing;
    // with no dialog shown, this call is what runs it.
    RunAlertClose();
}

void RoomServiceManager::ShowToast(const std::string& text, double seconds) {
    _notices.push_back(text);
    Notices::Toast(text, seconds);
}

void RoomServiceManager::ShowLoading(const std::string& text) {
    // The flag is kept here so that loadingShown() can be read without any UI.
    _loadingShown = true;
    _notices.push_back(text);
    Notices::ShowLoading(text);
}

void RoomServiceManager::HideLoading() {
    _loadingShown = false;
    Notices::HideLoading();
}

// A logEvent hook takes the place of the backend's analytics. With neither hook nor backend, the
// event is dropped.
void RoomServiceManager::LogDisconnectedEvent(GameEvents event, const std::string& cause) {
    if (_ui.logEvent) {
        _ui.logEvent(event, cause);
        return;
    }
    if (auto* backend = BackendManager::instance()) backend->LogEvent(event, EventBody{"Cause", cause});
}

}  // namespace varn
