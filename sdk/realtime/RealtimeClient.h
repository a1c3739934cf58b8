// RealtimeClient: the game's client of the room service. It connects with app settings, joins
// the lobby, creates, joins or randomly joins rooms, keeps a copy of the current room, sets
// member and room properties, sends remote calls and raised events, asks for a master client,
// measures ping and reconnects-and-rejoins as the same member. It runs over any ClientTransport
// (ENet to the daemon, or in-process).
//
// Threading and timing: call everything, including Service(), from one thread (the App's
// frame). Notifications, incoming remote calls and events are delivered only inside Service(),
// except that a remote call with target All runs its local handler at once inside Rpc(), before
// it is sent to the others. Requests return false when they cannot be sent (wrong state, another
// room request pending, not connected); an accepted request ends in a notification.
//
// Remote calls name a method as a string on a network object id; only handlers registered with
// RegisterRpc for that object and name are invoked. Anything else is logged and dropped, as are
// calls whose arguments do not match a handler's declared argument kinds.
#pragma once

#include <cassert>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/realtime/ClientTransport.h"
#include "sdk/realtime/RealtimeListener.h"
#include "sdk/realtime/RealtimeRoom.h"
#include "sdk/realtime/ServiceSettings.h"
#include "sdk/wire/LogSink.h"
#include "sdk/wire/Messages.h"

namespace varn::realtime {

using Clock = std::function<std::int64_t()>;  // milliseconds, monotonic
using wire::EventCaching;
using wire::EventReceivers;
using wire::RpcTarget;

enum class ClientState {
    Disconnected,
    Connecting,         // link or hello under way
    ConnectedToMaster,  // accepted by the service, not in the lobby or a room
    JoiningLobby,
    JoinedLobby,
    Joining,  // a room request is pending
    Joined,
    Leaving,
    Disconnecting,
};
const char* ClientStateName(ClientState state);

struct RaiseEventOptions {
    EventReceivers receivers = EventReceivers::Others;
    EventCaching caching = EventCaching::DoNotCache;
};

struct RpcInfo {
    int senderActor = 0;
    int viewId = 0;
    const std::string* method = nullptr;
};
using RpcHandler = std::function<void(const RpcInfo&, const wire::ValueList& args)>;

class RealtimeClient {
  public:
    RealtimeClient(std::unique_ptr<ClientTransport> transport, Clock clock);
    ~RealtimeClient();
    RealtimeClient(const RealtimeClient&) = delete;
    RealtimeClient& operator=(const RealtimeClient&) = delete;

    void AddListener(RealtimeListener* listener);
    void RemoveListener(RealtimeListener* listener);
    void SetLogSink(wire::LogSink sink) { _log = std::move(sink); }

    // Settings apply to the next link; the background keep-alive applies at once as well.
    void SetServiceSettings(const ServiceSettings& settings);
    const ServiceSettings& serviceSettings() const { return _serviceSettings; }
    void SetKeepAliveInBackgroundMs(int ms);
    // The name other members see; in a room it reaches them at once, otherwise with the next
    // connection.
    void SetNickname(const std::string& nickname);

    // Connection.
    bool ConnectUsingSettings(const AppSettings& app);
    void Disconnect();
    // Reconnects and rejoins the last room as the same member; false when there is nothing to
    // rejoin or a link is up. Like ConnectUsingSettings, it may follow Disconnect() at once.
    bool ReconnectAndRejoin();

    // Lobby and rooms.
    bool JoinLobby();
    bool LeaveLobby();
    bool CreateRoom(const std::string& name, const RoomOptions& options);  // "" lets the service name it
    bool JoinRoom(const std::string& name);
    bool JoinRandomRoom(std::uint8_t expectedMaxPlayers, const wire::ValueMap& filter = {});
    // becomeInactive keeps the membership for the room's member time-to-live.
    bool LeaveRoom(bool becomeInactive = false);

    // Properties. A member sets only its own properties; keys given replace or add.
    bool SetLocalProperties(const wire::PropertyTable& properties);
    bool SetRoomProperties(const wire::ValueMap& properties);
    bool SetRoomOpen(bool open);
    bool SetRoomVisible(bool visible);

    // Remote calls and events.
    void RegisterRpc(int viewId, const std::string& method, RpcHandler handler,
                     std::optional<std::vector<wire::ValueType>> argumentKinds = std::nullopt);
    void UnregisterRpc(int viewId, const std::string& method);
    void UnregisterView(int viewId);
    bool Rpc(int viewId, const std::string& method, RpcTarget target, const wire::ValueList& args = {},
             int targetActor = 0);
    bool RaiseEvent(std::uint8_t code, const wire::Value& content, const RaiseEventOptions& options = {});
    bool SetMasterClient(int actorNumber);
    // Hands the master role from `fromActor` to `actorNumber`; the service ignores it once
    // `fromActor` no longer holds the role.
    bool HandOverMasterClient(int fromActor, int actorNumber);

    // Sends what is queued now instead of at the next Service().
    void SendOutgoingCommands();
    // Polls the link and delivers every notification that has arrived.
    void Service();

    // Queries.
    ClientState state() const { return _state; }
    bool isConnected() const {
        return _state != ClientState::Disconnected && _state != ClientState::Connecting;
    }
    bool isConnectedAndReady() const;
    bool inLobby() const { return _state == ClientState::JoinedLobby; }
    bool inRoom() const { return _state == ClientState::Joined && _room.has_value(); }
    const RealtimeRoom* currentRoom() const { return inRoom() ? &*_room : nullptr; }
    // The current room; only while inRoom().
    const RealtimeRoom& room() const {
        assert(inRoom() && "RealtimeClient::room() outside a room");
        return *_room;
    }
    const RealtimeMember* localPlayer() const;
    int localActorNumber() const { return inRoom() ? _localActor : -1; }
    bool isMasterClient() const { return inRoom() && _room->masterClientActor == _localActor; }
    const AppSettings& appSettings() const { return _app; }
    // Smoothed round-trip time in milliseconds; 0 before the first measurement.
    int GetPing() const { return _rttMs; }
    wire::DisconnectCause lastDisconnectCause() const { return _lastCause; }

  private:
    enum class PendingRoomOp { None, Create, Join, JoinRandom, Rejoin };
    struct Registered {
        RpcHandler handler;
        std::optional<std::vector<wire::ValueType>> kinds;
    };

    void Send(const wire::ClientMessage& message);
    void OnTransportEvent(TransportEvent& event);
    void OnMessage(wire::ServerMessage&& message);
    void OnJoinedRoom(wire::JoinedRoom& m);
    void OnOpFailed(const wire::OpFailed& m);
    void Invoke(const wire::RpcCall& call);
    void LinkLost(wire::DisconnectCause cause);
    void OnGameServerAssigned(const wire::GameServerAssigned& m);
    // Leaves the game server for the first address; `refusal` is reported once it welcomes.
    void ReturnToEntry(std::optional<wire::OpFailed> refusal);
    void MoveLink();
    void Log(wire::LogLevel level, const std::string& line) const;
    template <typename Fn>
    void Notify(Fn&& fn);

    std::unique_ptr<ClientTransport> _transport;
    Clock _clock;
    std::vector<RealtimeListener*> _listeners;
    wire::LogSink _log;
    AppSettings _app;
    ServiceSettings _serviceSettings;
    ClientState _state = ClientState::Disconnected;
    PendingRoomOp _pending = PendingRoomOp::None;
    bool _rejoinAfterConnect = false;
    std::optional<RealtimeRoom> _room;
    int _localActor = 0;
    // What a reconnect-and-rejoin needs; the token is a secret and is never logged.
    std::string _lastRoomName;
    int _lastActor = 0;
    std::string _lastToken;
    wire::DisconnectCause _serverCause = wire::DisconnectCause::None;
    wire::DisconnectCause _lastCause = wire::DisconnectCause::None;
    bool _localDisconnectPending = false;
    std::map<std::pair<int, std::string>, Registered> _rpcs;
    std::int64_t _lastPingMs = 0;
    int _rttMs = 0;
    std::vector<TransportEvent> _events;
    // Master and game servers.
    struct GameServer {
        std::string host;
        std::uint16_t port = 0;
    };
    std::optional<GameServer> _atGameServer;           // the link goes to a game server named to us
    std::optional<GameServer> _roomServer;             // where the last room lives (none: the first address)
    std::optional<wire::ClientMessage> _askOnArrival;  // the request to send once a game server welcomes
    RoomOptions _createOptions;                        // of the pending create, to ask again with
    bool _returning = false;                           // on the way back to the first address
    std::optional<wire::OpFailed> _refusalAfterReturn;
    int _hops = 0;                 // moves for one request: a bounded chain of answers
    std::uint64_t _linkEpoch = 0;  // events of a link left behind are not read
};

}  // namespace varn::realtime
