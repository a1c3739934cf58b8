/*
 * Runs one client's session with the room service as a state machine. Requests check the state,
 * send a message and return; the outcome arrives in Service(), which polls the transport, passes
 * its events through OnTransportEvent and OnMessage, updates the state and the room copy and
 * notifies the listeners. A room request can be answered with a game server's address: the link
 * then moves there, the request is repeated after the new Welcome, and the link goes back to the
 * entry server after leaving or a refusal. Nothing here takes a lock, so requests and Service()
 * belong on one thread.
 */
#include "sdk/realtime/RealtimeClient.h"

#include <algorithm>

#include "sdk/wire/Codec.h"
#include "sdk/wire/Dispatch.h"

namespace varn::realtime {
namespace {

// The local flag comes from comparing actor numbers, so the caller must pass the number valid for
// the room being described, which during a join is not yet the one in _localActor.
RealtimeMember FromWire(const wire::MemberData& d, int localActor) {
    return RealtimeMember{d.actorNumber, d.userId, d.nickname, d.isInactive, d.actorNumber == localActor,
                          d.properties};
}

}  // namespace

const char* ClientStateName(ClientState state) {
    switch (state) {
        case ClientState::Disconnected:
            return "Disconnected";
        case ClientState::Connecting:
            return "Connecting";
        case ClientState::ConnectedToMaster:
            return "ConnectedToMaster";
        case ClientState::JoiningLobby:
            return "JoiningLobby";
        case ClientState::JoinedLobby:
            return "JoinedLobby";
        case ClientState::Joining:
            return "Joining";
        case ClientState::Joined:
            return "Joined";
        case ClientState::Leaving:
            return "Leaving";
        case ClientState::Disconnecting:
            return "Disconnecting";
    }
    // Reached by a value that has no case above, so the caller still gets a printable string.
    return "Unknown";
}

RealtimeClient::RealtimeClient(std::unique_ptr<ClientTransport> transport, Clock clock)
    : _transport(std::move(transport)), _clock(std::move(clock)) {
    // Hands over the client's settings before the first Open, because EnetTransport derives its
    // peer timeout from them while opening.
    _transport->ApplySettings(_serviceSettings);
}

RealtimeClient::~RealtimeClient() {
    // After Disconnect() the transport is already closed, so a client in Disconnecting has nothing
    // left to end. Listeners are not told about a link that ends here.
    if (_state != ClientState::Disconnected && _state != ClientState::Disconnecting) {
        if (isConnected()) Send(wire::Bye{});
        _transport->Close();
    }
}

void RealtimeClient::AddListener(RealtimeListener* listener) {
    // Adding a listener twice has no effect, so one RemoveListener call is enough to drop it. The
    // pointers are not owned: a listener has to be removed before it is destroyed.
    if (std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
        _listeners.push_back(listener);
}

void RealtimeClient::RemoveListener(RealtimeListener* listener) {
    _listeners.erase(std::remove(_listeners.begin(), _listeners.end(), listener), _listeners.end());
}

// Calls fn for the listeners in the order they were added. One that is added during the round is
// not in the copy and gets its first call with the next notification.
template <typename Fn>
void RealtimeClient::Notify(Fn&& fn) {
    // A listener may add or remove listeners while being notified: walk a copy and skip the
    // ones removed meanwhile.
    const std::vector<RealtimeListener*> snapshot = _listeners;
    for (RealtimeListener* l : snapshot)
        if (std::find(_listeners.begin(), _listeners.end(), l) != _listeners.end()) fn(*l);
}

void RealtimeClient::Log(wire::LogLevel level, const std::string& line) const {
    if (_log) _log(level, line);
}

// A changed ping interval counts from the next Service(). With EnetTransport the resend budget is
// read only in Open, so a new budget takes effect with the next link.
void RealtimeClient::SetServiceSettings(const ServiceSettings& settings) {
    _serviceSettings = settings;
    _transport->ApplySettings(_serviceSettings);
}

void RealtimeClient::SetKeepAliveInBackgroundMs(int ms) {
    _serviceSettings.backgroundKeepAliveMs = ms;
    _transport->ApplySettings(_serviceSettings);
}

// True in the resting states only. While a join, a leave or a lobby request is under way the link
// may be up, but this is false.
bool RealtimeClient::isConnectedAndReady() const {
    return _state == ClientState::ConnectedToMaster || _state == ClientState::JoinedLobby ||
           _state == ClientState::Joined;
}

// Null outside a room. Do not keep the pointer across Service() or Disconnect(), which can replace
// or drop the room.
const RealtimeMember* RealtimeClient::localPlayer() const {
    return inRoom() ? _room->GetMember(_localActor) : nullptr;
}

void RealtimeClient::Send(const wire::ClientMessage& message) {
    _transport->Send(wire::Encode(message));
}

// The name is stored even without a link, because the hello of each later link, a game server's
// included, is built from _app.
void RealtimeClient::SetNickname(const std::string& nickname) {
    _app.nickname = nickname;
    if (isConnected() && _state != ClientState::Disconnecting) Send(wire::SetNickname{nickname});
}

// ---- connection

bool RealtimeClient::ConnectUsingSettings(const AppSettings& app) {
    // Right after Disconnect() a new link may start at once; the old link's notification still
    // comes first, from the next Service().
    if (_state != ClientState::Disconnected && _state != ClientState::Disconnecting) return false;
    _app = app;
    // Clears what an earlier session left behind: a wish to rejoin, the cause a service gave for
    // closing, and the game server. Without RetargetToEntry the transport could still be aimed at
    // the last room's server.
    _rejoinAfterConnect = false;
    _serverCause = wire::DisconnectCause::None;
    _state = ClientState::Connecting;
    _atGameServer.reset();
    _transport->RetargetToEntry();
    _transport->Open();
    return true;
}

// Needs the room name and token that OnJoinedRoom stored; LeaveRoom(false) erases them, after
// which this returns false. The hello reuses the settings of the last ConnectUsingSettings.
bool RealtimeClient::ReconnectAndRejoin() {
    if ((_state != ClientState::Disconnected && _state != ClientState::Disconnecting) ||
        _lastRoomName.empty() || _lastToken.empty())
        return false;
    // The join itself has to wait for the Welcome, whose handler sees this flag and sends JoinRoom
    // with the old actor number and token.
    _rejoinAfterConnect = true;
    _hops = 0;
    _serverCause = wire::DisconnectCause::None;
    _state = ClientState::Connecting;
    // Straight to the game server that holds the room, where the membership waits.
    _atGameServer.reset();
    // _roomServer is empty when the room was joined without a move, and Retarget is false for a
    // transport that cannot go elsewhere. Both cases go to the entry address instead.
    if (_roomServer && _transport->Retarget(_roomServer->host, _roomServer->port))
        _atGameServer = _roomServer;
    else
        _transport->RetargetToEntry();
    _transport->Open();
    return true;
}

// The goodbye must be sent before Close, since nothing can follow it. The last room's name, actor
// and token are kept, so ReconnectAndRejoin() remains possible afterwards.
void RealtimeClient::Disconnect() {
    if (_state == ClientState::Disconnected || _state == ClientState::Disconnecting) return;
    if (isConnected()) {
        Send(wire::Bye{});
        _transport->Flush();
    }
    _transport->Close();
    _state = ClientState::Disconnecting;
    _room.reset();
    _pending = PendingRoomOp::None;
    _askOnArrival.reset();
    _returning = false;
    _refusalAfterReturn.reset();
    // A closed transport reports nothing more, so without this flag the listeners would not hear
    // of the disconnect.
    _localDisconnectPending = true;  // reported from the next Service(), like every notification
}

// ---- lobby and rooms

bool RealtimeClient::JoinLobby() {
    if (_state != ClientState::ConnectedToMaster) return false;
    // Holds until JoinedLobby arrives, or until OnOpFailed puts the state back to
    // ConnectedToMaster. Meanwhile a second JoinLobby or a room request returns false.
    _state = ClientState::JoiningLobby;
    Send(wire::JoinLobby{});
    return true;
}

bool RealtimeClient::LeaveLobby() {
    if (_state != ClientState::JoinedLobby) return false;
    // The state stays JoinedLobby until the service confirms with LeftLobby.
    Send(wire::LeaveLobby{});
    return true;
}

// True means the request was sent, not that the room exists. The answer is OnCreatedRoom followed
// by OnJoinedRoom, or OnCreateRoomFailed.
bool RealtimeClient::CreateRoom(const std::string& name, const RoomOptions& options) {
    if ((_state != ClientState::ConnectedToMaster && _state != ClientState::JoinedLobby) ||
        _pending != PendingRoomOp::None)
        return false;
    // _pending admits one room request at a time. It also tells OnOpFailed and
    // OnGameServerAssigned which request an answer belongs to, so it stays set until the join
    // succeeds, fails or the link ends.
    _pending = PendingRoomOp::Create;
    // Kept because a game server that is assigned to this request must be sent the same options
    // again.
    _createOptions = options;
    _hops = 0;
    Send(wire::CreateRoom{name, options});
    return true;
}

bool RealtimeClient::JoinRoom(const std::string& name) {
    if ((_state != ClientState::ConnectedToMaster && _state != ClientState::JoinedLobby) ||
        _pending != PendingRoomOp::None)
        return false;
    _pending = PendingRoomOp::Join;
    _hops = 0;
    // Actor 0 and an empty token ask for a new membership; a rejoin fills in both.
    Send(wire::JoinRoom{name, 0, {}});
    return true;
}

bool RealtimeClient::JoinRandomRoom(std::uint8_t expectedMaxPlayers, const wire::ValueMap& filter) {
    if ((_state != ClientState::ConnectedToMaster && _state != ClientState::JoinedLobby) ||
        _pending != PendingRoomOp::None)
        return false;
    _pending = PendingRoomOp::JoinRandom;
    // The limit on moves between servers applies per request, so each new request starts counting
    // at zero.
    _hops = 0;
    Send(wire::JoinRandomRoom{expectedMaxPlayers, filter});
    return true;
}

bool RealtimeClient::LeaveRoom(bool becomeInactive) {
    if (!inRoom()) return false;
    // Leaving for good forgets what ReconnectAndRejoin() needs. Leaving as inactive keeps it, so
    // the member can come back under the same actor number.
    if (!becomeInactive) {
        _lastRoomName.clear();
        _lastToken.clear();
        _lastActor = 0;
    }
    // The room copy is dropped only when LeftRoom arrives.
    _state = ClientState::Leaving;
    Send(wire::LeaveRoom{becomeInactive});
    return true;
}

// ---- properties

bool RealtimeClient::SetLocalProperties(const wire::PropertyTable& properties) {
    // With the echo on, the local copy changes only when MemberPropertiesChanged comes back. With
    // it off, the values are written below and OnPlayerPropertiesUpdate is not called for them.
    if (!inRoom()) return false;
    Send(wire::SetMemberProperties{_localActor, properties});
    // With the echo switched off the service tells only the others, so apply it here now.
    if (!_room->options.broadcastPropsChangeToAll)
        for (const auto& [k, v] : properties) _room->members[_localActor].customProperties[k] = v;
    return true;
}

bool RealtimeClient::SetRoomProperties(const wire::ValueMap& properties) {
    if (!inRoom()) return false;
    // The two numbers are the open and visible flags: 1 or 0 sets one, -1 marks it as not part of
    // this request. SetRoomOpen(false), for example, sends 0 and -1 with no properties.
    Send(wire::SetRoomProperties{properties, -1, -1});
    return true;
}

bool RealtimeClient::SetRoomOpen(bool open) {
    if (!inRoom()) return false;
    Send(wire::SetRoomProperties{{}, static_cast<std::int8_t>(open ? 1 : 0), -1});
    return true;
}

bool RealtimeClient::SetRoomVisible(bool visible) {
    if (!inRoom()) return false;
    Send(wire::SetRoomProperties{{}, -1, static_cast<std::int8_t>(visible ? 1 : 0)});
    return true;
}

// ---- remote calls and events

void RealtimeClient::RegisterRpc(int viewId, const std::string& method, RpcHandler handler,
                                 std::optional<std::vector<wire::ValueType>> argumentKinds) {
    // Registering the same view and method again replaces the earlier handler. Without
    // argumentKinds any arguments are accepted, while an empty list accepts only a call without
    // arguments.
    _rpcs[{viewId, method}] = Registered{std::move(handler), std::move(argumentKinds)};
}

void RealtimeClient::UnregisterRpc(int viewId, const std::string& method) {
    _rpcs.erase({viewId, method});
}

void RealtimeClient::UnregisterView(int viewId) {
    // Erasing invalidates the iterator, so the loop continues from the one that erase returns.
    for (auto it = _rpcs.begin(); it != _rpcs.end();)
        it = it->first.first == viewId ? _rpcs.erase(it) : std::next(it);
}

bool RealtimeClient::Rpc(int viewId, const std::string& method, RpcTarget target, const wire::ValueList& args,
                         int targetActor) {
    if (!inRoom() || method.empty()) return false;
    // A call to a single actor needs that actor in the local copy of the room; otherwise nothing
    // is sent.
    if (target == RpcTarget::One && !_room->GetMember(targetActor)) return false;
    Send(wire::SendRpc{viewId, method, target, targetActor, args});
    // For All, the local handler runs here, before Rpc() returns, rather than from a later
    // Service(). It passes the same lookup and argument check as a call from another member.
    if (target == RpcTarget::All) Invoke(wire::RpcCall{_localActor, viewId, method, args});
    return true;
}

// Finds the receiver by view and method and runs it. A call without a receiver, or with arguments
// that do not fit, is logged and dropped without ending the link.
void RealtimeClient::Invoke(const wire::RpcCall& call) {
    auto it = _rpcs.find({call.viewId, call.method});
    if (it == _rpcs.end()) {
        Log(wire::LogLevel::Warn, "dropped remote call \"" + call.method + "\" on view " +
                                      std::to_string(call.viewId) + " from actor " +
                                      std::to_string(call.sender) + ": no such receiver");
        return;
    }
    if (const auto& kinds = it->second.kinds) {
        // The count is compared first, which also keeps the loop inside args: two kinds against
        // one argument gives false, and the loop does not start.
        bool fits = kinds->size() == call.args.size();
        for (std::size_t i = 0; fits && i < kinds->size(); ++i) fits = (*kinds)[i] == call.args[i].type();
        if (!fits) {
            std::string got;
            for (const auto& a : call.args)
                got += std::string(got.empty() ? "" : ", ") + wire::ValueTypeName(a.type());
            Log(wire::LogLevel::Warn, "dropped remote call \"" + call.method + "\" from actor " +
                                          std::to_string(call.sender) + ": arguments (" + got +
                                          ") do not match the receiver");
            return;
        }
    }
    // Copy the handler: it may unregister itself while it runs.
    RpcHandler handler = it->second.handler;
    // RpcInfo carries a pointer to the method name inside this message, so a handler that wants
    // the name later must copy the string.
    handler(RpcInfo{call.sender, call.viewId, &call.method}, call.args);
}

bool RealtimeClient::RaiseEvent(std::uint8_t code, const wire::Value& content,
                                const RaiseEventOptions& options) {
    if (!inRoom()) return false;
    // Nothing is raised locally: OnEvent runs here only when the service delivers an EventData
    // message.
    Send(wire::RaiseEvent{code, content, options.receivers, options.caching});
    return true;
}

bool RealtimeClient::SetMasterClient(int actorNumber) {
    if (!inRoom()) return false;
    const RealtimeMember* m = _room->GetMember(actorNumber);
    // Refused locally when the member is unknown or inactive. Otherwise masterClientActor keeps
    // its value until MasterChanged arrives.
    if (!m || m->isInactive) return false;
    Send(wire::SetMaster{actorNumber});
    return true;
}

// Only the receiving member is checked here; fromActor goes to the service as given.
bool RealtimeClient::HandOverMasterClient(int fromActor, int actorNumber) {
    if (!inRoom()) return false;
    const RealtimeMember* m = _room->GetMember(actorNumber);
    if (!m || m->isInactive) return false;
    Send(wire::HandOverMaster{fromActor, actorNumber});
    return true;
}

// ---- servicing

void RealtimeClient::SendOutgoingCommands() {
    _transport->Flush();
}

void RealtimeClient::Service() {
    const std::int64_t now = _clock();
    if (_localDisconnectPending) {
        _localDisconnectPending = false;
        // If ConnectUsingSettings or ReconnectAndRejoin ran after Disconnect(), the state is
        // already Connecting and must stay so. The old link's end is still reported, and the new
        // link is first polled by the next Service().
        if (_state == ClientState::Disconnecting) _state = ClientState::Disconnected;
        _lastCause = wire::DisconnectCause::DisconnectByClientLogic;
        Notify([](RealtimeListener& l) { l.OnDisconnected(wire::DisconnectCause::DisconnectByClientLogic); });
        return;
    }
    if (_state == ClientState::Disconnected) return;
    // Connecting is left out, because the hello goes out first, when the Connected event is
    // handled.
    if (isConnectedAndReady() || _state == ClientState::Joining || _state == ClientState::Leaving ||
        _state == ClientState::JoiningLobby) {
        if (now - _lastPingMs >= _serviceSettings.pingIntervalMs) {
            _lastPingMs = now;
            // The service returns this time in its Pong, from which the round trip is computed.
            Send(wire::Ping{now});
        }
    }
    // The batch is walked in a local vector, so a listener that calls Service() from a callback
    // cannot change it under the loop.
    std::vector<TransportEvent> events;
    events.swap(_events);
    events.clear();
    _transport->Poll(now, events);
    // Taken after the poll, to notice a move in the middle of a batch. If the epoch is 4 and the
    // second of five events assigns a game server, MoveLink makes it 5 and the remaining three
    // events are dropped.
    const std::uint64_t epoch = _linkEpoch;
    for (auto& e : events) {
        // A callback may have called Disconnect(), or an event may have ended the link; the rest
        // of the batch then no longer counts.
        if (_state == ClientState::Disconnected || _state == ClientState::Disconnecting) break;
        if (_linkEpoch != epoch) break;  // the link moved to another server: the rest was the old one's
        OnTransportEvent(e);
    }
    events.clear();
    _events.swap(events);  // keep the buffer's capacity for the next frame
}

void RealtimeClient::OnTransportEvent(TransportEvent& event) {
    switch (event.kind) {
        case TransportEvent::Kind::Connected:
            // Sent on each new link, including one opened by MoveLink: the client identifies
            // itself again to every server it reaches.
            Send(wire::Hello{wire::kProtocolVersion, _app.appId, _app.gameVersion, _app.userId,
                             _app.nickname});
            break;
        case TransportEvent::Kind::Message: {
            auto decoded = wire::DecodeServerMessage(event.bytes);
            if (!decoded.ok()) {
                Log(wire::LogLevel::Error, "unreadable message from the service: " + decoded.error().message);
                // After Close the transport reports no Disconnected event, so LinkLost has to be
                // called directly.
                _transport->Close();
                LinkLost(wire::DisconnectCause::ProtocolViolation);
                return;
            }
            OnMessage(std::move(decoded).value());
            break;
        }
        case TransportEvent::Kind::Disconnected:
            // A cause announced by the service beats the one the transport inferred.
            // EnetTransport, for example, reports ClientTimeout when an established link ends
            // without a cause in the disconnect itself.
            LinkLost(_serverCause != wire::DisconnectCause::None ? _serverCause : event.cause);
            break;
    }
}

// Everything is reset before the listeners run, so OnDisconnected may call ReconnectAndRejoin() at
// once: the state is already Disconnected, and the last room's name and token are untouched.
void RealtimeClient::LinkLost(wire::DisconnectCause cause) {
    _state = ClientState::Disconnected;
    _room.reset();
    _pending = PendingRoomOp::None;
    _askOnArrival.reset();
    _returning = false;
    _refusalAfterReturn.reset();
    _lastCause = cause;
    Log(wire::LogLevel::Info, std::string("disconnected: ") + wire::DisconnectCauseName(cause));
    Notify([cause](RealtimeListener& l) { l.OnDisconnected(cause); });
}

void RealtimeClient::OnMessage(wire::ServerMessage&& message) {
    // One handler per kind: a new kind does not compile until it is handled here. Room
    // notifications that arrive after leaving belong to the old room: dropped.
    // clang-format off
    wire::Dispatch(message,
        [&](wire::Welcome&) {
            // Pinging right away gives an early round-trip sample and starts the ping interval
            // from this moment.
            _lastPingMs = _clock();
            Send(wire::Ping{_lastPingMs});
            // A Welcome can end four different trips. At an assigned game server the waiting room
            // request is sent, and the state stays Joining. The other branches handle the way back
            // to the entry server, a rejoin and a plain connect.
            if (_askOnArrival) {
                Send(*_askOnArrival);
                _askOnArrival.reset();
            } else if (_returning) {
                _returning = false;
                _state = ClientState::ConnectedToMaster;
                // Moving from an optional leaves it engaged, so it needs the explicit reset.
                // _pending is still set from the refused request, which lets OnOpFailed pick the
                // right callback. That callback takes the place of OnConnectedToMaster.
                if (auto refusal = std::move(_refusalAfterReturn)) {
                    _refusalAfterReturn.reset();
                    OnOpFailed(*refusal);
                } else {
                    Notify([](RealtimeListener& l) { l.OnConnectedToMaster(); });
                }
            } else if (_rejoinAfterConnect) {
                _rejoinAfterConnect = false;
                _state = ClientState::Joining;
                _pending = PendingRoomOp::Rejoin;
                Send(wire::JoinRoom{_lastRoomName, _lastActor, _lastToken});
            } else {
                _state = ClientState::ConnectedToMaster;
                Notify([](RealtimeListener& l) { l.OnConnectedToMaster(); });
            }
        },
        [&](wire::OpFailed& m) { OnOpFailed(m); },
        [&](wire::JoinedLobby&) {
            _state = ClientState::JoinedLobby;
            Notify([](RealtimeListener& l) { l.OnJoinedLobby(); });
        },
        [&](wire::LeftLobby&) {
            _state = ClientState::ConnectedToMaster;
            Notify([](RealtimeListener& l) { l.OnLeftLobby(); });
        },
        [&](wire::JoinedRoom& m) { OnJoinedRoom(m); },
        [&](wire::LeftRoom&) {
            _room.reset();
            if (_atGameServer) {
                // Ready again once back at the master, where the next request starts.
                Notify([](RealtimeListener& l) { l.OnLeftRoom(); });
                // A listener may have called Disconnect() in OnLeftRoom; the state is then no
                // longer Leaving, and reopening the link would undo that. OnConnectedToMaster
                // follows with the Welcome at the entry server.
                if (_state == ClientState::Leaving) ReturnToEntry(std::nullopt);
                return;
            }
            _state = ClientState::ConnectedToMaster;
            Notify([](RealtimeListener& l) { l.OnLeftRoom(); });
            Notify([](RealtimeListener& l) { l.OnConnectedToMaster(); });
        },
        [&](wire::GameServerAssigned& m) { OnGameServerAssigned(m); },
        [&](wire::MemberJoined& m) {
            if (!_room) return;
            RealtimeMember member = FromWire(m.member, _localActor);
            // Overwrites an existing entry, so a member that was kept as inactive is replaced by
            // the data just received.
            _room->members[member.actorNumber] = member;
            Notify([&](RealtimeListener& l) { l.OnPlayerEnteredRoom(member); });
        },
        [&](wire::MemberLeft& m) {
            if (!_room) return;
            auto it = _room->members.find(m.actorNumber);
            if (it == _room->members.end()) return;
            // Copied before the erase, which would leave a reference dangling. A member that
            // became inactive stays in the room with its flag set; one that left for good is
            // removed.
            RealtimeMember member = it->second;
            member.isInactive = m.becameInactive;
            if (m.becameInactive)
                it->second.isInactive = true;
            else
                _room->members.erase(it);
            Notify([&](RealtimeListener& l) { l.OnPlayerLeftRoom(member); });
        },
        [&](wire::MemberPropertiesChanged& m) {
            if (!_room) return;
            auto it = _room->members.find(m.actorNumber);
            if (it == _room->members.end()) return;
            for (const auto& [k, v] : m.changed) it->second.customProperties[k] = v;
            // Listeners get a copy, because one that calls Disconnect() destroys the room and its
            // members with it.
            RealtimeMember member = it->second;
            Notify([&](RealtimeListener& l) { l.OnPlayerPropertiesUpdate(member, m.changed); });
        },
        [&](wire::RoomPropertiesChanged& m) {
            if (!_room) return;
            // Properties are merged, so keys that the message does not name keep their values,
            // whereas the two flags below are replaced each time.
            for (const auto& [k, v] : m.changed) _room->options.customProperties[k] = v;
            _room->options.isOpen = m.isOpen;
            _room->options.isVisible = m.isVisible;
            Notify([&](RealtimeListener& l) { l.OnRoomPropertiesUpdate(m.changed); });
        },
        [&](wire::MasterChanged& m) {
            if (!_room) return;
            // The number is stored even if the member is not in the local copy; only the callback
            // is skipped then.
            _room->masterClientActor = m.actorNumber;
            const RealtimeMember* master = _room->GetMember(m.actorNumber);
            if (!master) return;
            RealtimeMember copy = *master;
            Notify([&](RealtimeListener& l) { l.OnMasterClientSwitched(copy); });
        },
        [&](wire::NicknameChanged& m) {
            if (!_room) return;
            // The new name is stored without a callback to the listeners.
            if (auto it = _room->members.find(m.actorNumber); it != _room->members.end())
                it->second.nickname = m.nickname;
        },
        [&](wire::RpcCall& m) {
            if (_room) Invoke(m);
        },
        [&](wire::EventData& m) {
            if (_room) Notify([&](RealtimeListener& l) { l.OnEvent(m.code, m.content, m.sender); });
        },
        [&](wire::Pong& m) {
            if (m.clientTimeMs <= 0) return;  // answer to a background keep-alive
            const int sample = static_cast<int>(_clock() - m.clientTimeMs);
            // Zero means no sample yet, so the first one is taken whole and raised to at least 1.
            // Later ones weigh one eighth: with 80 stored, a sample of 160 gives (80 * 7 + 160) /
            // 8 = 90.
            _rttMs = _rttMs == 0 ? std::max(sample, 1) : (_rttMs * 7 + sample) / 8;
        },
        [&](wire::Disconnect& m) {
            // Only remembered here. The session ends when the transport reports the disconnect,
            // and LinkLost then receives this cause.
            _serverCause = m.cause;
            Log(wire::LogLevel::Warn, std::string("the service closes the link (") +
                                          wire::DisconnectCauseName(m.cause) + "): " + m.message);
        });
    // clang-format on
}

void RealtimeClient::OnJoinedRoom(wire::JoinedRoom& m) {
    RealtimeRoom room;
    room.name = m.room.name;
    room.options = std::move(m.room.options);
    room.masterClientActor = m.room.masterActor;
    // Uses the actor number from the message, since _localActor still holds the previous room's
    // value at this point.
    for (const auto& d : m.room.members) room.members[d.actorNumber] = FromWire(d, m.localActor);
    _room = std::move(room);
    _localActor = m.localActor;
    _lastRoomName = _room->name;
    _lastActor = m.localActor;
    _lastToken = m.rejoinToken;
    // Empty when no move took place. Together with the name, actor and token above, this is what
    // ReconnectAndRejoin() works from.
    _roomServer = _atGameServer;
    _state = ClientState::Joined;
    // State and pending request are settled before the callbacks, so a listener already finds
    // itself in the room. A creator hears OnCreatedRoom first, then OnJoinedRoom.
    _pending = PendingRoomOp::None;
    if (m.created) Notify([](RealtimeListener& l) { l.OnCreatedRoom(); });
    Notify([](RealtimeListener& l) { l.OnJoinedRoom(); });
}

// The caller must have chosen the target first, since Open uses the address set by then. Close
// reports nothing, so the listeners see no disconnect, and the new epoch makes Service() drop the
// old link's remaining events.
void RealtimeClient::MoveLink() {
    ++_linkEpoch;
    _transport->Close();
    _transport->Open();
}

// Used after leaving a room, without a refusal, and after a game server refused a request. The
// refusal is held until the Welcome, so that the listener can start its next request from the
// callback.
void RealtimeClient::ReturnToEntry(std::optional<wire::OpFailed> refusal) {
    _atGameServer.reset();
    _askOnArrival.reset();
    _returning = true;
    _refusalAfterReturn = std::move(refusal);
    _transport->RetargetToEntry();
    MoveLink();
}

void RealtimeClient::OnGameServerAssigned(const wire::GameServerAssigned& m) {
    // The answer must name the opcode of the request still waiting. Join and Rejoin both travel as
    // JoinRoom, and 0 means that nothing is pending.
    const std::uint8_t expected = _pending == PendingRoomOp::Create       ? wire::CreateRoom::kOpcode
                                  : _pending == PendingRoomOp::JoinRandom ? wire::JoinRandomRoom::kOpcode
                                  : _pending != PendingRoomOp::None       ? wire::JoinRoom::kOpcode
                                                                          : 0;
    if (expected == 0 || m.requestOp != expected) {
        Log(wire::LogLevel::Warn, "ignored a game server for a request that is not pending");
        return;
    }
    const auto refuse = [&](std::string why) {
        // Treated like a refusal by the service, so the pending request is cleared and the
        // listener gets the usual failure callback, after a return to the entry server if the
        // client was at a game server.
        OnOpFailed(wire::OpFailed{m.requestOp, wire::ResultCode::ServiceUnavailable, std::move(why)});
    };
    const std::string where = m.host + ":" + std::to_string(m.port);
    // Three moves are allowed; the fourth raises the count to 4 and is refused. This keeps servers
    // that point at each other from bouncing the client forever.
    if (++_hops > 3) return refuse("sent from server to server for one request; last to " + where);
    const auto port = static_cast<std::uint16_t>(m.port);
    if (!_transport->Retarget(m.host, port)) return refuse("this link cannot reach game server " + where);
    switch (_pending) {
        case PendingRoomOp::Create:
            // The room name comes from the assignment. _pending stays Create during the move, so
            // the game server's answer is still matched to the caller's request.
            _askOnArrival = wire::CreateRoom{m.roomName, _createOptions};
            break;
        case PendingRoomOp::Rejoin:
            _askOnArrival = wire::JoinRoom{m.roomName, _lastActor, _lastToken};
            break;
        default:  // a join by name, or the room a random join found
            _askOnArrival = wire::JoinRoom{m.roomName, 0, {}};
            break;
    }
    Log(wire::LogLevel::Debug, "room \"" + m.roomName + "\" is on game server " + where);
    _atGameServer = GameServer{m.host, port};
    _returning = false;
    // With the state at Joining, new room and lobby requests return false until this one is
    // settled.
    _state = ClientState::Joining;
    MoveLink();
}

void RealtimeClient::OnOpFailed(const wire::OpFailed& m) {
    const PendingRoomOp pending = _pending;
    // A game server we were sent to refused the request: back to the master first, so that
    // the next request (a create after a failed random join) starts there.
    const bool roomRequest =
        m.requestOp == wire::CreateRoom::kOpcode || m.requestOp == wire::JoinRoom::kOpcode;
    if (_atGameServer && !_returning && roomRequest && pending != PendingRoomOp::None &&
        pending != PendingRoomOp::Rejoin && !inRoom()) {
        // _pending is left set on purpose. After the Welcome this method runs again with the same
        // refusal, now with _atGameServer empty, and goes on to the callback, so the listener
        // hears of the failure once.
        ReturnToEntry(m);
        return;
    }
    auto roomOpFailed = [&] {
        // Cleared before the callback, so a listener can create a room right from
        // OnJoinRandomFailed. Only Joining changes to ConnectedToMaster: a request made from the
        // lobby and refused there leaves the state at JoinedLobby.
        _pending = PendingRoomOp::None;
        if (_state == ClientState::Joining) _state = ClientState::ConnectedToMaster;
    };
    if (m.requestOp == wire::CreateRoom::kOpcode && pending == PendingRoomOp::Create) {
        roomOpFailed();
        Notify([&](RealtimeListener& l) { l.OnCreateRoomFailed(m.code, m.message); });
    } else if (m.requestOp == wire::JoinRoom::kOpcode &&
               (pending == PendingRoomOp::Join || pending == PendingRoomOp::Rejoin)) {
        roomOpFailed();
        Notify([&](RealtimeListener& l) { l.OnJoinRoomFailed(m.code, m.message); });
    } else if ((m.requestOp == wire::JoinRandomRoom::kOpcode || m.requestOp == wire::JoinRoom::kOpcode) &&
               pending == PendingRoomOp::JoinRandom) {
        // JoinRoom counts as well, because a random join that was sent to a game server is
        // repeated there as a join by name.
        roomOpFailed();
        Notify([&](RealtimeListener& l) { l.OnJoinRandomFailed(m.code, m.message); });
    } else {
        // Requests without a failure callback of their own end here. A refused lobby join has to
        // release JoiningLobby, or no further request would be accepted.
        if (m.requestOp == wire::JoinLobby::kOpcode && _state == ClientState::JoiningLobby)
            _state = ClientState::ConnectedToMaster;
        Log(wire::LogLevel::Warn, std::string(wire::ClientOpName(m.requestOp)) + " refused (" +
                                      std::to_string(m.code) + "): " + m.message);
        Notify([&](RealtimeListener& l) {
            l.OnOperationFailed(wire::ClientOpName(m.requestOp), m.code, m.message);
        });
    }
}

}  // namespace varn::realtime
