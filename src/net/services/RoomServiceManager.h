// RoomServiceManager: the app-wide realtime connection of one device (its realtime half; the
// chat half is separate). One instance per App survives scene changes; a second copy destroys
// itself. It owns the realtime client and services it once per frame, so every notification,
// remote call and event is delivered inside that App's frame. It connects on demand, joins the
// lobby, offers the room requests that wait for the lobby, publishes the app-level member
// properties ("ppCc", "pWentToBG"), broadcasts the measured ping every 10 seconds, reacts to
// the app going to the background and handles disconnects (logging the cause, retrying a
// rejoin a few times on the gameplay screen).
//
// Where the room service is: `Link` says either an embedded in-process service (offline play:
// no network at all), a service shared by several Apps (multi-device tests), or the rooms
// daemon over ENet at a host and port.
//
// It reads Game (play mode, current screen), PlayerProfile (what it publishes) and the skin's
// GameData (app id, game version); it raises its alerts, toasts and the loading screen as Notices
// (src/player/Notices.h), which the UI's presenter shows, and keeps the alert as `openAlert()` so
// that a test or a headless runner can read and close it with no UI. Member property values are
// always Compression bytes.
//
// Limits: one room request at a time (the service's rule); a room request that needs the lobby
// waits for it, and a newer one replaces the waiting one. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "sdk/realtime/RealtimeClient.h"
#include "src/net/ConnectivityProbe.h"
#include "src/player/GameEnums.h"
#include "src/player/PlayerProfileCC.h"
#include "src/util/Compression.h"

namespace varn::realtime {
class InProcessRoomService;
}

namespace varn {

class RoomServiceChat;

// One-byte codes of the raised events of a room.
enum class RoomEvents : std::uint8_t {
    START_GAME = 0,
    SEND_LOCAL_PLAYER_PROFILE_TO_MC = 1,
    ADDED_AS_FRIEND = 4,
    SET_TURN = 5,
    ON_MY_TURN_BEGIN = 7,
    ON_MY_TURN_END = 9,
    ON_PLAYER_PAUSED = 17,
};

enum class RoomGameStates { None = 0, JoinedGame = 1, GameStarted = 2, GameOver = 3 };

// An alert dialog as the app would show it: title, text, one button, what closing it does.
struct RoomAlert {
    std::string title;
    std::string text;
    std::string button;
    std::function<void()> onClose;
};

class RoomServiceManager : public engine::Behaviour, public realtime::RealtimeListener {
  public:
    static constexpr const char* kProfileKey = "ppCc";
    static constexpr const char* kWentToBackgroundKey = "pWentToBG";
    static constexpr const char* kCheckPing = "CheckPing";
    static constexpr int kRoomViewId = 1;  // the manager's own network object
    static constexpr int kRetryJoinRoomMaxCount = 3;
    static constexpr double kPingInterval = 10.0;

    struct Link {
        enum class Kind { Embedded, Shared, Network };
        Kind kind = Kind::Embedded;
        realtime::InProcessRoomService* shared = nullptr;  // Shared
        std::string host = "127.0.0.1";                    // Network
        int port = 0;
    };

    // What a headless runner or a test may put in place of the backend's analytics and of the
    // scene change to the main menu. Alerts, toasts and the loading screen are raised as Notices.
    struct Ui {
        std::function<void(GameEvents, const std::string& cause)> logEvent;
        std::function<void()> continueToMainMenu;
    };

    RoomServiceManager();
    ~RoomServiceManager() override;

    // The instance of the current App (or of `app`), or nullptr.
    static RoomServiceManager* instance();
    static RoomServiceManager* instance(engine::App& app);

    // Where online play reaches the service. Read at wake-up from the App's slot
    // `Slot<RoomServiceManager::Link>()` (set it before the first scene), or set here; without
    // either, the skin's serviceHost and roomsPort (port 0: the local daemon's ports.json),
    // looked up again before each connection. Offline
    // play always uses an embedded service, unless the link is Shared (tests share one service
    // for every mode).
    void SetLink(Link link);
    const Link& link() const { return _link; }
    // Switches the client to the service that `mode` plays on, when it is not connected.
    // Listeners and receivers of the old client are gone afterwards: onClientRebuilt tells.
    void UseLinkFor(PlayModes mode);
    engine::Event<> onClientRebuilt;
    Ui& ui() { return _ui; }
    // The chat half: friends channel, room chat and private messages (RoomServiceChat.h).
    RoomServiceChat& chat() { return *_chat; }
    ConnectivityProbe& probe() { return _probe; }

    // ---- queries ----
    realtime::RealtimeClient& client() { return *_client; }
    Link::Kind activeKind() const { return _activeKind; }
    const realtime::RealtimeMember* localPlayer() const { return _client->localPlayer(); }
    bool isMasterClient() const { return _client->isMasterClient(); }
    bool isConnectedAndReady() const { return _client->isConnectedAndReady(); }
    bool isConnected() const { return _client->isConnected(); }
    bool inLobby() const { return _client->inLobby(); }
    bool inRoom() const { return _client->inRoom(); }
    const realtime::RealtimeRoom* currentRoom() const { return _client->currentRoom(); }
    int totalActivePlayers() const { return currentRoom() ? currentRoom()->memberCount() : 0; }
    int localPlayerID() const { return _client->localActorNumber(); }
    std::string roomCode() const { return currentRoom() ? currentRoom()->name : std::string(); }
    RoomGameStates roomGameState() const { return _roomGameState; }
    void SetRoomGameState(RoomGameStates state) { _roomGameState = state; }
    std::vector<const realtime::RealtimeMember*> players() const;
    bool isConnectedToInternet() const;
    int retryJoinRoomMaxCount() const { return _retryJoinRoomMaxCount; }

    // ---- connection and lobby ----
    void Connect();
    void InitRealtime();
    using OnRoomConnected = std::function<void(bool success)>;
    void JoinLobby(OnRoomConnected callback);
    void DisconnectFromRealtime();

    // ---- room requests ----
    void JoinRoom(const std::string& roomName);
    void JoinRandomRoom();
    void CreateRoom(const std::string& roomName, std::uint8_t maxPlayers, const wire::ValueMap& properties,
                    const std::vector<std::string>& lobbyProperties, bool isVisible);
    void CreatePrivateRoom(std::uint8_t maxPlayers);
    void _CreatePrivateRoom(std::uint8_t maxPlayers);
    void LeaveRoom();
    void ContinueToMainMenu();

    // ---- properties, events, master ----
    void UpdateCustomProperties(const std::string& key, const AnyValue& value);
    template <typename T>
    std::optional<T> GetCustomProperties(const std::string& key,
                                         const realtime::RealtimeMember& member) const;
    void SwitchMasterClient();
    void RaiseEvent(RoomEvents code, const wire::Value& content, realtime::RaiseEventOptions options = {});
    void SetTurn(int playerIndex);
    void OnMyTurnBegin(int myIndex);
    void OnMyTurnEnd(int playerID);
    void ShowNoInternetDialog(std::function<void(bool ok, bool cancel)> callback);
    void CheckPing();
    // Whether this build is older than the version the title data publishes; when it is, the
    // update question (its Update opens this app's store page). Run 2 s after the backend set-up.
    bool CheckForNewVersion();
    void OpenStore();

    // ---- alerts and notices (used by the match's network manager too) ----
    void ShowAlert(RoomAlert alert);
    void ShowToast(const std::string& text, double seconds);
    void ShowLoading(const std::string& text);
    void HideLoading();
    // The alert on screen (also when the dialog overlay shows it); CloseAlert presses its button.
    const std::optional<RoomAlert>& openAlert() const { return _openAlert; }
    void CloseAlert();
    const std::vector<std::string>& notices() const { return _notices; }
    bool loadingShown() const { return _loadingShown; }

    // Raised every 10 s while connected and ready, with the round-trip time in milliseconds.
    engine::Event<int> onRoomPingBroadcastEvent;
    engine::Event<bool> onCreatedPrivateRoomEvent;
    engine::Event<int> onMasterClientSwitchedEvent;
    engine::Event<const realtime::RealtimeMember&> onPlayerConnectedEvent;
    engine::Event<const realtime::RealtimeMember&> onRoomPlayerLeftTheRoomEvent;

    // The match scene's network manager takes over the fallback rooms while it is present.
    void SetMatchFlowActive(bool active) { _matchFlowActive = active; }

    // ---- service notifications ----
    void OnConnectedToMaster() override;
    void OnJoinedLobby() override;
    void OnLeftLobby() override;
    void OnCreatedRoom() override;
    void OnCreateRoomFailed(int code, const std::string& message) override;
    void OnJoinedRoom() override;
    void OnJoinRoomFailed(int code, const std::string& message) override;
    void OnJoinRandomFailed(int code, const std::string& message) override;
    void OnLeftRoom() override;
    void OnPlayerEnteredRoom(const realtime::RealtimeMember& member) override;
    void OnPlayerLeftRoom(const realtime::RealtimeMember& member) override;
    void OnMasterClientSwitched(const realtime::RealtimeMember& newMaster) override;
    void OnEvent(std::uint8_t code, const wire::Value& content, int senderActor) override;
    void OnDisconnected(wire::DisconnectCause cause) override;

    void OnPaused(bool paused);

  protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

  private:
    void BuildClient(Link::Kind kind);
    void Log(const std::string& line) const;
    std::int64_t NowMs() const;
    void RunPendingLobbyAction(bool success);
    void ApplyServiceSettings();
    void RunAlertClose();
    void LogDisconnectedEvent(GameEvents event, const std::string& cause);

    bool _isInstance = false;
    Link _link;
    Link::Kind _activeKind = Link::Kind::Embedded;
    bool _resolveFromSkin = false;
    Ui _ui;
    std::unique_ptr<realtime::InProcessRoomService> _embedded;
    std::unique_ptr<realtime::RealtimeClient> _client;
    ConnectivityProbe _probe;
    OnRoomConnected _onRetryJoinRandomRoomEvent;
    std::string _joinedRoomName;
    int _retryJoinRoomMaxCount = kRetryJoinRoomMaxCount;
    RoomGameStates _roomGameState = RoomGameStates::None;
    double _pauseTime = 0;
    bool _matchFlowActive = false;
    std::optional<RoomAlert> _openAlert;
    std::vector<std::string> _notices;
    bool _loadingShown = false;
    engine::Subscription _serviceUpdate;
    engine::Subscription _setupComplete;
    std::unique_ptr<RoomServiceChat> _chat;
};

template <typename T>
std::optional<T> RoomServiceManager::GetCustomProperties(const std::string& key,
                                                         const realtime::RealtimeMember& member) const {
    auto it = member.customProperties.find(key);
    if (it == member.customProperties.end()) {
        Log("Key " + key + ";  Not Found PlayerID : " + member.Describe());
        return std::nullopt;
    }
    auto value = Compression::Unzip<T>(it->second);
    if (!value) {
        Log("Key " + key + " of " + member.Describe() + " does not read: " + value.error().message);
        return std::nullopt;
    }
    return std::move(value).value();
}

}  // namespace varn
