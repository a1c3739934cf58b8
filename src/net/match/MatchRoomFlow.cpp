#include "src/net/match/MatchRoomFlow.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/platform/Localization.h"
#include "src/backend/BackendManager.h"
#include "src/net/match/VarnNetworkManager.h"
#include "src/net/services/VoiceChatManager.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/PlayerProfile.h"

namespace varn {

namespace {

void Log(const std::string& line) {
    engine::Log::Debug(line);
}

}  // namespace

namespace {
realtime::RoomOptions MatchRoomOptions(int maxPlayers, bool visible, const std::string& cardLanguage) {
    realtime::RoomOptions options;
    options.customProperties[MatchRoomFlow::kCardLanguageKey] = cardLanguage;
    options.lobbyProperties = {MatchRoomFlow::kCardLanguageKey};
    options.maxPlayers = static_cast<std::uint8_t>(maxPlayers);
    options.isVisible = visible;
    options.isOpen = true;
    options.playerTtlMs = VarnNetworkManager::kRoomTtlMs;
    options.emptyRoomTtlMs = VarnNetworkManager::kRoomTtlMs;
    options.publishUserId = true;
    options.broadcastPropsChangeToAll = true;
    return options;
}
}  // namespace

void MatchRoomFlow::AssignTurns() {
    const auto* room = _net.client().currentRoom();
    if (!room) return;
    const auto members = room->List();
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!members[i]->isLocal) continue;
        _net.MatchEngine().MyLocalTurn = static_cast<int>(i);
        _net.UpdateCustomProperties(_net.kPlayerID, static_cast<int>(i));
        return;
    }
}

std::string MatchRoomFlow::DeviceCardLanguage() const {
    engine::App* app = _net.app();
    const std::string language = app ? app->localization().currentLanguage() : std::string();
    return language.empty() ? "en" : language;
}

std::string MatchRoomFlow::RoomCardLanguage() const {
    const auto* room = _net.client().currentRoom();
    if (!room) return {};
    auto it = room->options.customProperties.find(kCardLanguageKey);
    if (it == room->options.customProperties.end() || it->second.type() != wire::ValueType::String) return {};
    return it->second.asString();
}

// Alone after the wait in a random room of a language other than English: company with English
// cards beats computers, so one English random room is tried before the seats are filled.
bool MatchRoomFlow::FallBackToEnglish() {
    const auto* room = _net.client().currentRoom();
    if (Game::playMode() != PlayModes::OnlineRandom || _fallback != Fallback::None || !room ||
        room->memberCount() != 1 || RoomCardLanguage() == "en")
        return false;
    Log("Nobody with " + RoomCardLanguage() + " cards joined; trying an English room");
    _fallback = Fallback::SeekingEnglish;
    _net._matchmaking = true;
    _net.client().LeaveRoom(false);  // the lobby and the English request follow
    return true;
}

void MatchRoomFlow::LoadFakePlayers(int /*count*/) {
    const auto* room = _net.client().currentRoom();
    if (!_net.IsMasterClient() || !room) return;
    if (FallBackToEnglish()) return;
    OnCloseRoom();
    _net.StartMatch();
    // A computer never wears a person's avatar (nor another computer's): each seat is told apart
    // by its picture.
    std::set<int> worn = {PlayerProfile::guestAvatarIndex()};
    for (const auto& [actor, member] : room->members)
        if (member.customProperties.contains(_net.kPlayerPhotoID))
            if (auto photo = _net.GetCustomProperties<int>(_net.kPlayerPhotoID, member)) worn.insert(*photo);
    const int avatars = static_cast<int>(GameSkinData::gameSkin().currentGameData().guestAvatars.size());
    for (int seat = room->memberCount(); seat < room->maxPlayers(); ++seat) {
        const PlayerProfileCC profile = PlayerProfile::GetRandomAIProfile(Game::isOnlineGame());
        int avatar = profile.avatarID;
        for (int step = 1; worn.contains(avatar) && step < avatars; ++step)
            avatar = (profile.avatarID + step) % avatars;
        worn.insert(avatar);
        _net.SendCall(MatchCall::ShareFakeDetails, {profile.playerName, avatar, seat});
    }
}

void MatchRoomFlow::Connect() {
    _net._rooms->UseLinkFor(Game::playMode());
    ProbeAndConnect(++_net._connectRequests, 1);
}

void MatchRoomFlow::ProbeAndConnect(int request, int attempt) {
    auto proceed = [this, request, attempt](bool reachable) {
        if (request != _net._connectRequests) return;  // given up meanwhile
        if (!reachable) {
            Log("Not connected to internet");
            // One probe is one handshake with the service, which a lossy or busy link can lose:
            // it is tried again while the device has a network, and a player it never reaches
            // is told so instead of waiting on "Joining" for ever.
            if (attempt < kConnectProbes && _net._rooms->isConnectedToInternet()) {
                _net.InvokeDelayed("ConnectProbe", kConnectProbeRetrySeconds, [this, request, attempt] {
                    if (request == _net._connectRequests) ProbeAndConnect(request, attempt + 1);
                });
                return;
            }
            _net._matchmaking = false;
            _net.Alert(_net.MatchEngine().Text(LKeys::ALERT), _net.MatchEngine().Text(LKeys::CHECKCONNECTION),
                       false);
            return;
        }
        _net._matchmaking = true;
        _fallback = Fallback::None;
        auto& c = _net.client();
        if (c.inRoom()) {
            c.LeaveRoom(false);  // the lobby and this match's request follow
        } else if (c.inLobby()) {
            OnJoinedLobby();
        } else if (c.isConnectedAndReady()) {
            c.JoinLobby();
        } else {
            _net._rooms->Connect();
        }
    };
    // Offline play needs no network and never probes for one.
    if (Game::playMode() == PlayModes::Offline) {
        proceed(true);
        return;
    }
    _net._rooms->probe().Probe(_net.WhileAlive(proceed), _net._rooms->isConnectedToInternet());
}

void MatchRoomFlow::StopMatchmaking() {
    ++_net._connectRequests;
    _net.CancelInvoke("ConnectProbe");
    _net._matchmaking = false;
    if (_net.client().inRoom()) _net.client().LeaveRoom(false);
}

void MatchRoomFlow::Disconnect() {
    // Voice chat goes with the room (also when the match engine has gone first).
    if (VarnGameManager* game = _net.VarnGame.get())
        game->StopVoiceChat();
    else if (VoiceChatManager* voice = _net.app() ? VoiceChatManager::instance(*_net.app()) : nullptr)
        voice->Logout();
    if (_net.client().isConnected()) {
        Log("Manual disconnect");
        _net.ManualDisconnection = true;
        _net.client().Disconnect();
    }
}

void MatchRoomFlow::OnConnectedToMaster() {
    if (_net._matchmaking) _net.client().JoinLobby();
}

void MatchRoomFlow::OnJoinedLobby() {
    if (!_net._matchmaking) return;
    switch (Game::playMode()) {
        case PlayModes::OnlineRandom:
            OnJoinARandomRoom();
            break;
        // Nobody else can join an offline match: it gets a room of its own.
        case PlayModes::Offline:
            CreateARoom();
            break;
        case PlayModes::OnlinePrivate:
            if (_net.MatchEngine().IsCreateMode)
                CreateRoom(_net.MatchEngine().RoomCode);
            else
                JoinRoom(_net.MatchEngine().RoomCode);
            break;
    }
}

void MatchRoomFlow::OnJoinARandomRoom() {
    Log("On Joining A Random Room");
    const std::string language = _fallback == Fallback::SeekingEnglish ? "en" : DeviceCardLanguage();
    _net.client().JoinRandomRoom(static_cast<std::uint8_t>(_net.MatchEngine().NumberOfPlayers),
                                 {{kCardLanguageKey, language}});
}

void MatchRoomFlow::CreateARoom() {
    _net.client().CreateRoom(
        "", MatchRoomOptions(_net.MatchEngine().NumberOfPlayers, Game::playMode() == PlayModes::OnlineRandom,
                             DeviceCardLanguage()));
}

void MatchRoomFlow::CreateRoom(const std::string& roomCode) {
    _net.client().CreateRoom(
        roomCode, MatchRoomOptions(_net.MatchEngine().NumberOfPlayers, false, DeviceCardLanguage()));
}

void MatchRoomFlow::JoinRoom(const std::string& roomCode) {
    _net.client().JoinRoom(roomCode);
}

void MatchRoomFlow::OnJoinRandomFailed(int /*code*/, const std::string& /*message*/) {
    if (!_net._matchmaking) return;
    // No English room either: the player's own cards, with computers in the empty seats.
    if (_fallback == Fallback::SeekingEnglish) _fallback = Fallback::OwnWithComputers;
    CreateARoom();
}

void MatchRoomFlow::OnCreatedRoom() {
    if (Game::playMode() == PlayModes::OnlinePrivate) _net.MatchEngine().OnCreatedRoom();
    _net._rooms->ShowToast(_net.MatchEngine().Text(LKeys::GAMECREATED), 2.0);
}

void MatchRoomFlow::OnCreateRoomFailed(int code, const std::string& /*message*/) {
    // A taken code gets a fresh one, so that the code on screen is always the room's name.
    if (!_net._matchmaking || Game::playMode() != PlayModes::OnlinePrivate) return;
    if (code == wire::ResultCode::RoomNameTaken && ++_net._roomCodeRetries <= _net.kMaxRoomCodeRetries) {
        _net.MatchEngine().GenerateRoomCode();
        CreateRoom(_net.MatchEngine().RoomCode);
        return;
    }
    _net.Alert(_net.MatchEngine().Text(LKeys::ALERTTITLE), _net.MatchEngine().Text(LKeys::ROOMNOTCREATED),
               false);
}

void MatchRoomFlow::OnJoinedRoom() {
    if (_net.isRejoining) {
        _net._rejoin.OnRejoinedRoom();
        return;
    }
    // A room that arrives after the player gave it up is left again.
    if (!_net._matchmaking) {
        _net.client().LeaveRoom(false);
        return;
    }
    _net._matchmaking = false;
    const auto* room = _net.client().currentRoom();
    if (!room) return;
    if (Game::playMode() == PlayModes::OnlinePrivate) {
        if (!_net.MatchEngine().IsCreateMode) _net.MatchEngine().NumberOfPlayers = room->maxPlayers();
        _net.MatchEngine().ShowNumberOfPlayers(room->memberCount());
        ShowRoomMembers();
        _net.MatchEngine().ShowCardLanguage(RoomCardLanguage());
    }
    _net.UpdateCustomProperties(_net.kPlayerName, PlayerProfile::playerName());
    _net.UpdateCustomProperties(_net.kPlayerPhotoID, PlayerProfile::guestAvatarIndex());
    _net.UpdateCustomProperties(_net.kPlayerBackendID, PlayerProfile::backendID());
    if (_fallback == Fallback::SeekingEnglish) {
        _fallback = Fallback::Done;
        _net._rooms->ShowToast(_net.MatchEngine().Text(LKeys::CARDSINENGLISH), 3.0);
    } else if (_fallback == Fallback::OwnWithComputers) {
        // The wait is over already: the seats are filled now.
        _fallback = Fallback::Done;
        _net.MatchEngine().LoadFakePlayersAndStartMatch();
    }
}

void MatchRoomFlow::OnJoinRoomFailed(int code, const std::string& /*message*/) {
    if (!Game::isOnlineGame()) return;
    if (_net.isRejoining && code == wire::ResultCode::NoInactiveMemberToRejoin &&
        _net._rejoin.WithinTimeToLive()) {
        // The service has not yet noticed that the old link went, so the member is still an
        // active one there: the rejoin is tried again while the room keeps the seat.
        _net._rejoin.RetryRejoinLater();
        return;
    }
    if (_net.isRejoining || code == wire::ResultCode::NoInactiveMemberToRejoin) {
        _net.isRejoining = false;
        _net.CancelInvoke("RejoinGame");
        _net.Alert(_net.MatchEngine().Text(LKeys::ALERTTITLE),
                   _net.MatchEngine().Text(LKeys::NORECONNECTROOM), false);
        return;
    }
    if (!_net._matchmaking) return;  // a request the player gave up
    _net._matchmaking = false;
    if (Game::playMode() == PlayModes::OnlinePrivate) {
        // A mistyped code, a full room, a match that has started or a refusal of the service (too
        // many tries) leaves the player on the join screen to try again; none leaves "Joining"
        // on screen.
        std::string text = kJoinFailedText.str();
        if (code == wire::ResultCode::RoomClosed) text = kRoomClosedText.str();
        if (code == wire::ResultCode::RoomFull) text = _net.MatchEngine().Text(LKeys::ROOMISFULL) + ".";
        if (code == wire::ResultCode::NoSuchRoom) text = _net.MatchEngine().Text(LKeys::INVALIDROOMCODE);
        if (code == wire::ResultCode::JoinThrottled) text = kJoinThrottledText.str();
        _net._rooms->ShowAlert({_net.MatchEngine().Text(LKeys::ALERT), text, "Ok",
                                _net.WhileAlive([this] { _net.MatchEngine().BackToJoinScreen(); })});
        return;
    }
    if (code == wire::ResultCode::RoomFull) {
        _net.Alert(_net.MatchEngine().Text(LKeys::ALERT), _net.MatchEngine().Text(LKeys::ROOMISFULL) + ".",
                   false);
    } else if (code == wire::ResultCode::NoSuchRoom) {
        _net.Alert(_net.MatchEngine().Text(LKeys::ALERT), Game::GetLocTxt(LKeys::NOTCONNECTEDTOROOMSERVICE),
                   false);
    }
}

void MatchRoomFlow::OnPlayerEnteredRoom(const realtime::RealtimeMember& /*member*/) {
    const auto* room = _net.client().currentRoom();
    if (!room) return;
    if (Game::playMode() == PlayModes::OnlinePrivate && !_net._startedMatch) {
        _net.MatchEngine().ShowNumberOfPlayers(room->memberCount());
        ShowRoomMembers();
    }
    // A returning member also "enters"; a match that is on is never started again.
    if (_net.IsMasterClient() && !_net._startedMatch && room->memberCount() == room->maxPlayers()) {
        OnCloseRoom();
        _net.StartMatch();
    }
}

void MatchRoomFlow::ShowRoomMembers() {
    const auto* room = _net.client().currentRoom();
    if (!room) return;
    std::vector<std::string> names;
    for (const realtime::RealtimeMember* member : room->List()) {
        if (!member->customProperties.contains(_net.kPlayerName)) continue;  // its name is on its way
        if (auto name = _net.GetCustomProperties<std::string>(_net.kPlayerName, *member);
            name && !name->empty())
            names.push_back(*name);
    }
    _net.MatchEngine().ShowRoomMembers(names);
}

void MatchRoomFlow::OnCloseRoom() {
    _net.client().SetRoomOpen(false);
    _net.client().SetRoomVisible(false);
}

void MatchRoomFlow::TryRoomSetup(const realtime::RealtimeMember& member) {
    Log("Update player properties: " + member.Describe());
    if (Game::playMode() == PlayModes::OnlinePrivate && !_net._startedMatch) ShowRoomMembers();
    const auto& props = member.customProperties;
    for (const char* key : {_net.kPlayerID, _net.kPlayerName, _net.kPlayerPhotoID, _net.kPlayerBackendID}) {
        if (!props.contains(key)) {
            Log("Player ID not set yet. Please wait for player ID to be set.");
            return;
        }
    }
    auto id = _net.GetCustomProperties<int>(_net.kPlayerID, member);
    auto name = _net.GetCustomProperties<std::string>(_net.kPlayerName, member);
    auto photo = _net.GetCustomProperties<int>(_net.kPlayerPhotoID, member);
    auto backend = _net.GetCustomProperties<std::string>(_net.kPlayerBackendID, member);
    if (!id || !name || !photo || !backend) return;  // undecodable values were logged
    Log("PlayerID: " + std::to_string(*id));
    Log("PlayerName: " + *name);
    if (!_net.IsSeat(*id)) return;
    _net.MatchEngine().SetProfileDetails(*id, *name, *photo, *backend);
}

void MatchRoomFlow::OnPlayerPropertiesUpdate(const realtime::RealtimeMember& member,
                                             const wire::PropertyTable& changed) {
    TryRoomSetup(member);
    if (changed.contains(RoomServiceManager::kWentToBackgroundKey)) PassOnFromAwayMaster();
}

bool MatchRoomFlow::InBackground(const realtime::RealtimeMember& member) const {
    return _net.GetCustomProperties<bool>(RoomServiceManager::kWentToBackgroundKey, member).value_or(false);
}

void MatchRoomFlow::PassOnFromAwayMaster() {
    // The role can reach a device in the background: the service picks the next active member
    // when the master's link goes, and a member whose view is late can hand it to a device
    // that has gone away since. That device drives nothing until it returns and would come
    // back with the state of the round it left, so the devices at the table move the role on;
    // they all choose the same member, and a member already master switches nothing.
    const auto* room = _net.client().currentRoom();
    if (!room) return;
    const auto* master = room->GetMember(room->masterClientActor);
    if (!master || master->isLocal || !InBackground(*master)) return;
    // A device catching up reads the room of a moment ago and would undo newer choices.
    if (_net.Guarded()) return;
    HandOverTo(master->actorNumber);
}

void MatchRoomFlow::SwitchMasterClient() {
    HandOverTo(_net.client().localActorNumber());
}

bool MatchRoomFlow::HandOverTo(int startAfterActor) {
    const auto* room = _net.client().currentRoom();
    if (!room || room->memberCount() <= 1) return false;
    const auto members = room->List();
    std::size_t start = 0;
    while (start < members.size() && members[start]->actorNumber <= startAfterActor) ++start;
    for (std::size_t step = 0; step < members.size(); ++step) {
        const auto* member = members[(start + step) % members.size()];
        if (member->actorNumber == startAfterActor) continue;
        if (member->isInactive) {
            Log("Next player is inacitve");
            continue;
        }
        // A device in the background cannot drive the computer players or the time-outs.
        if (InBackground(*member)) continue;
        Log("Set next player!");
        // Only while `startAfterActor` holds the role: other members may be moving it on too.
        return _net.client().HandOverMasterClient(startAfterActor, member->actorNumber);
    }
    return false;
}

namespace {
// Long enough for a hand-over to come back through the service on a poor link.
constexpr double kPassOnSeconds = 5.0;
constexpr int kMaxPassOns = 3;
}  // namespace

bool MatchRoomFlow::PassingOn() const {
    return _passedOnAt >= 0 && _net.app()->time().realtimeSinceStartup() - _passedOnAt < kPassOnSeconds &&
           _net.IsMasterClient();
}

bool MatchRoomFlow::PassOnWhileCatchingUp() {
    if (!_net.Guarded() || !_net.IsMasterClient()) return false;
    const double now = _net.app()->time().realtimeSinceStartup();
    if (_passedOnAt >= 0 && now - _passedOnAt < kPassOnSeconds) return false;
    if (!HandOverTo(_net.client().localActorNumber())) return false;
    _passedOnAt = now;
    CheckPassOn(1);
    return true;
}

void MatchRoomFlow::CheckPassOn(int tries) {
    _net.InvokeDelayed("PassOnCheck", kPassOnSeconds, [this, tries] {
        if (!_net._awaitingState || !_net.IsMasterClient()) return;
        // Still here: the service refused the hand-over (that member's link had gone, which
        // this device had not seen yet). Try the next one; in the end this device's own state
        // is all there is.
        if (tries < kMaxPassOns && HandOverTo(_net.client().localActorNumber())) {
            _passedOnAt = _net.app()->time().realtimeSinceStartup();
            CheckPassOn(tries + 1);
            return;
        }
        _net._rejoin.RequestStateAgain();
    });
}

void MatchRoomFlow::OnMasterClientSwitched(const realtime::RealtimeMember& newMaster) {
    PassOnFromAwayMaster();
    // Its state asked for, this device waits for the new master's answer (RejoinRecovery).
    if (newMaster.isLocal && PassOnWhileCatchingUp()) return;
    if (_net._rejoin.OnMasterClientSwitched(newMaster)) return;
    if (!newMaster.isLocal) return;
    if (_net.MatchEngine().CurrentGameState == GameState::WinnerDeclared) {
        if (!_net.MatchEngine().Match.BetweenRounds) _net.StartNewRound();
        return;
    }
    // The computer seats' moves were the old master's to make: they are made here now (a
    // device on its way back does so once it has the state).
    if (!_net.Guarded()) _net.MatchEngine().TakeOverPendingMoves();
}

void MatchRoomFlow::OnPlayerLeftRoom(const realtime::RealtimeMember& member) {
    // The service has given the role to the next active member already; should that one be in
    // the background, the switch's notification moves it on (PassOnFromAwayMaster). A member
    // that goes may also be the one an earlier hand-over was refused for: the role moves on
    // past it now.
    PassOnFromAwayMaster();
    // The seat is read now: a member that left for good is gone from the room a second later.
    const int seat = _net.GetCustomProperties<int>(_net.kPlayerID, member).value_or(-1);
    const int actor = member.actorNumber;
    _net.InvokeDelayed("PlayerLeft#" + std::to_string(actor), 1.0, [this, seat, actor] {
        if (_net.Phase() == MatchPhase::Result) return;
        if (_net.Phase() == MatchPhase::Playing) {
            if (!_net.IsSeat(seat)) return;
            if (_net.MatchEngine().Players[static_cast<std::size_t>(seat)].IsAI) return;
            // Back already (a short drop): the seat stays the person's.
            const auto* now = _net.client().currentRoom();
            const auto* back = now ? now->GetMember(actor) : nullptr;
            if (back && !back->isInactive) return;
            _net.MatchEngine().SeatLeftForComputer(seat);
            std::erase(_net.RequestLatestStatePlayers, actor);
            return;
        }
        if (_net.Phase() == MatchPhase::Matchmaking) {
            _net.Alert(
                _net.MatchEngine().Text(LKeys::ALERTTITLE),
                _net.MatchEngine().Text(Game::playMode() == PlayModes::OnlineRandom ? LKeys::APLAYERLEFT
                                                                                    : LKeys::AFRIENDLEFT),
                true);
        }
    });
}

}  // namespace varn
