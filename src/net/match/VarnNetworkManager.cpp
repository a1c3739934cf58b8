#include "src/net/match/VarnNetworkManager.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/platform/DeviceServices.h"
#include "engine/scene/BehaviourRegistry.h"
#include "engine/scene/Scene.h"
#include "src/backend/BackendManager.h"
#include "src/match/ProfileHandler.h"
#include "src/match/VarnGameManager.h"
#include "src/player/Game.h"
#include "src/player/PlayerProfile.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(VarnNetworkManager);

namespace {

using wire::RpcTarget;
using wire::ValueType;

void Log(const std::string& line) {
    engine::Log::Debug(line);
}

}  // namespace

// ------------------------------------------------------------------------------ lifecycle

void VarnNetworkManager::Awake() {
    _rooms = RoomServiceManager::instance(*app());
    if (!_rooms) {
        // The app-wide manager normally comes with the first scene; a match scene loaded on its
        // own (a headless runner) makes it, and it then outlives the scene like any manager.
        engine::Node& holder = node().scene()->root().CreateChild("RoomServiceManager");
        _rooms = &holder.AddComponent<RoomServiceManager>();
    }
    _rooms->SetMatchFlowActive(true);
    client().AddListener(this);
    RegisterReceivers();
    _clientRebuilt = _rooms->onClientRebuilt.Subscribe([this] {
        client().AddListener(this);
        RegisterReceivers();
    });
}

void VarnNetworkManager::Start() {
    if (VarnGame) return;
    for (engine::Scene* scene : app()->scenes().scenes()) {
        if (auto* found = scene->root().GetComponentInChildren<VarnGameManager>(true)) {
            VarnGame = found;
            break;
        }
    }
}

void VarnNetworkManager::OnDestroy() {
    _deferredStateReply.Reset();
    _clientRebuilt.Reset();
    if (!_rooms) return;
    if (RoomServiceManager::instance(*app()) == _rooms) {
        client().UnregisterView(MyRoomView);
        client().RemoveListener(this);
        _rooms->SetMatchFlowActive(false);
    }
}

void VarnNetworkManager::OnApplicationPause(bool paused) {
    OnPaused(paused);
}

realtime::RealtimeClient& VarnNetworkManager::client() const {
    return _rooms->client();
}

// ------------------------------------------------------------------------------ helpers

bool VarnNetworkManager::IsSeat(int seat) const {
    return VarnGame && seat >= 0 && seat < VarnGame->NumberOfPlayers &&
           seat < static_cast<int>(VarnGame->Players.size());
}

bool VarnNetworkManager::Shown(const engine::Node* node) const {
    return node && node->activeSelf();
}

void VarnNetworkManager::SetShown(engine::Node* node, bool shown) {
    if (node) node->SetActive(shown);
}

void VarnNetworkManager::Send(const std::string& method, RpcTarget target, const wire::ValueList& args,
                              int targetActor) {
    if (!client().Rpc(MyRoomView, method, target, args, targetActor))
        engine::Log::Warning("Could not send " + method + " (not in a room)");
}

int VarnNetworkManager::SeatOf(int actorNumber) const {
    const auto* room = client().currentRoom();
    const auto* member = room ? room->GetMember(actorNumber) : nullptr;
    if (!member) return -1;
    return GetCustomProperties<int>(kPlayerID, *member).value_or(-1);
}

void VarnNetworkManager::Alert(const std::string& title, const std::string& text, bool showAd) {
    _rooms->ShowAlert({title, text, "Ok", [this, showAd] { LeaveToMainMenu(showAd); }});
}

void VarnNetworkManager::LeaveToMainMenu(bool /*showAd*/) {
    // The in-game controller's way out (interstitial first when asked) belongs to the UI layer;
    // without it the match still disconnects and goes back to the menu scene.
    Disconnect();
    if (_rooms->ui().continueToMainMenu) {
        _rooms->ui().continueToMainMenu();
        return;
    }
    if (std::filesystem::exists(app()->scenes().layoutsDir() / "IntroScene.json"))
        app()->scenes().LoadScene(std::string(Game::INTROSCENENAME));
}

// ------------------------------------------------------------------------------ receivers

void VarnNetworkManager::RegisterReceivers() {
    auto& c = client();
    const int view = MyRoomView;
    // Who may send what. A peer's seat comes from its "PlayerID" property; the master client
    // speaks for the computer seats; calls this device sends itself are trusted.
    auto isLocal = [this](const realtime::RpcInfo& info) {
        return info.senderActor == client().localActorNumber();
    };
    auto fromMaster = [this, isLocal](const realtime::RpcInfo& info) {
        const auto* room = client().currentRoom();
        return isLocal(info) || (room && room->masterClientActor == info.senderActor);
    };
    auto fromSeat = [this, fromMaster](const realtime::RpcInfo& info, int seat) {
        return fromMaster(info) || (seat >= 0 && SeatOf(info.senderActor) == seat);
    };
    auto czar = [this] { return VarnGame ? VarnGame->CzarSeat() : -1; };
    auto refuse = [](const realtime::RpcInfo& info) {
        engine::Log::Warning("Refused " + *info.method + " from #" + std::to_string(info.senderActor));
    };
    auto reg = [&c, view](const char* name, std::vector<ValueType> kinds, realtime::RpcHandler handler) {
        c.RegisterRpc(view, name, std::move(handler), std::move(kinds));
    };
    // The calls of a round's play. A state asked of the master client lacks what another
    // member sent after the master wrote it, so while the state is on its way these calls are
    // held and offered again once it is applied (ReplayHeldCalls).
    _replayable.clear();
    auto held = [this](const char* name, realtime::RpcHandler handler) -> realtime::RpcHandler {
        _replayable[name] = handler;
        return [this, handler](const realtime::RpcInfo& info, const wire::ValueList& args) {
            if (_awaitingState && Guarded()) {
                Hold(info, args);
                return;
            }
            handler(info, args);
        };
    };

    reg("StartTheMatch", {}, [=, this](const auto& info, const auto&) {
        if (!fromMaster(info)) return refuse(info);
        StartTheMatch();
    });
    reg("OnReadyForMatch", {ValueType::Int}, [=, this](const auto& info, const auto& a) {
        if (!fromSeat(info, a[0].asInt())) return refuse(info);
        OnReadyForMatch(a[0].asInt());
    });
    reg("AllAreReadyForMatch", {}, [this](const auto&, const auto&) { AllAreReadyForMatch(); });
    reg("ShareQuestionsToParticipants", {ValueType::String}, [=, this](const auto& info, const auto& a) {
        if (!fromSeat(info, 0)) return refuse(info);
        ShareQuestionsToParticipants(a[0].asString());
    });
    reg("ShareAnswersToParticipants", {ValueType::String}, [=, this](const auto& info, const auto& a) {
        if (!fromSeat(info, 0)) return refuse(info);
        ShareAnswersToParticipants(a[0].asString());
    });
    using Info = realtime::RpcInfo;
    using Args = wire::ValueList;
    reg("PickedAQuestion", {ValueType::String},
        held("PickedAQuestion", [=, this](const Info& info, const Args& a) {
            if (!fromSeat(info, czar())) return refuse(info);
            PickedAQuestion(a[0].asString());
        }));
    reg("PickedAnswer", {ValueType::String, ValueType::Int},
        held("PickedAnswer", [=, this](const Info& info, const Args& a) {
            if (!fromSeat(info, a[1].asInt())) return refuse(info);
            PickedAnswer(a[0].asString(), a[1].asInt());
        }));
    reg("HostHasToSelectAWinner", {},
        held("HostHasToSelectAWinner", [=, this](const Info& info, const Args&) {
            if (!fromSeat(info, czar())) return refuse(info);
            HostHasToSelectAWinner();
        }));
    reg("PickedWinner", {ValueType::String, ValueType::Int},
        held("PickedWinner", [=, this](const Info& info, const Args& a) {
            if (!fromSeat(info, czar())) return refuse(info);
            PickedWinner(a[0].asString(), a[1].asInt());
        }));
    reg("StartNextRound", {}, [=, this](const auto& info, const auto&) {
        if (!fromMaster(info)) return refuse(info);
        StartNextRound();
    });
    reg("TimeOut", {}, [=, this](const auto& info, const auto&) {
        if (!fromMaster(info)) return refuse(info);
        TimeOut();
    });
    reg("ShareFakeDetails", {ValueType::String, ValueType::Int, ValueType::Int},
        [=, this](const auto& info, const auto& a) {
            if (!fromMaster(info)) return refuse(info);
            ShareFakeDetails(a[0].asString(), a[1].asInt(), a[2].asInt());
        });
    reg("OnStartedFollowing", {ValueType::String, ValueType::Int},
        [this](const auto&, const auto& a) { OnStartedFollowing(a[0].asString(), a[1].asInt()); });
    reg("SendLatestState", {ValueType::Int, ValueType::Member}, [=, this](const auto& info, const auto& a) {
        // A member asks for itself only.
        if (a[1].asMember().actorNumber != info.senderActor) return refuse(info);
        SendLatestState(a[0].asInt(), a[1].asMember().actorNumber);
    });
    reg("RecieveLatestState", {ValueType::String, ValueType::Bool},
        [=, this](const auto& info, const auto& a) {
            if (!fromMaster(info)) return refuse(info);
            _stateSender = info.senderActor;
            RecieveLatestState(a[0].asString(), a[1].asBool());
        });
    reg("OnRejoinedSuccessfully", {ValueType::Member}, [=, this](const auto& info, const auto& a) {
        if (a[0].asMember().actorNumber != info.senderActor) return refuse(info);
        OnRejoinedSuccessfully(a[0].asMember().actorNumber);
    });
    reg("OnFetchLatestTime", {ValueType::Member}, [=, this](const auto& info, const auto& a) {
        if (a[0].asMember().actorNumber != info.senderActor) return refuse(info);
        OnFetchLatestTime(a[0].asMember().actorNumber);
    });
    reg("ReceiveLatestTime", {ValueType::Float}, [=, this](const auto& info, const auto& a) {
        if (!fromMaster(info)) return refuse(info);
        ReceiveLatestTime(a[0].asFloat());
    });
}

void VarnNetworkManager::StartTheMatch() {
    _startedMatch = true;
    AssignTurns();
}

void VarnNetworkManager::AssignTurns() {
    const auto* room = client().currentRoom();
    if (!room || !VarnGame) return;
    const auto members = room->List();
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!members[i]->isLocal) continue;
        VarnGame->MyLocalTurn = static_cast<int>(i);
        UpdateCustomProperties(kPlayerID, static_cast<int>(i));
        return;
    }
}

void VarnNetworkManager::OnReadyForMatch(int playerID) {
    if (!IsSeat(playerID)) return;
    VarnGame->Players[static_cast<std::size_t>(playerID)].IsReadyForMatch = true;
    if (VarnGame->AllPlayersReadyForMatch()) Send("AllAreReadyForMatch", RpcTarget::All);
}

void VarnNetworkManager::AllAreReadyForMatch() {
    if (VarnGame) VarnGame->OnMatchStart();
}

void VarnNetworkManager::ShareQuestionsToParticipants(const std::string& questions) {
    if (VarnGame) VarnGame->GenerateQuestions(questions);
}

void VarnNetworkManager::ShareAnswersToParticipants(const std::string& answers) {
    if (!VarnGame) return;
    VarnGame->AnswersShared(answers);
    VarnGame->GenerateAnswerCards();
}

void VarnNetworkManager::PickedAQuestion(const std::string& question) {
    if (Guarded() || !VarnGame) return;
    VarnGame->HostPickedAQuestion(question);
}

void VarnNetworkManager::PickedAnswer(const std::string& answer, int participantID) {
    if (Guarded() || !IsSeat(participantID)) return;
    VarnGame->ParticipantPickedAnAnswer(answer, participantID);
}

void VarnNetworkManager::HostHasToSelectAWinner() {
    if (Guarded() || !VarnGame) return;
    VarnGame->HostNeedsToSelectAWinner();
}

void VarnNetworkManager::PickedWinner(const std::string& answer, int winningID) {
    if (Guarded() || !IsSeat(winningID)) return;
    VarnGame->OnPickedWinner(answer, winningID);
}

void VarnNetworkManager::StartNextRound() {
    if (Guarded() || !VarnGame) return;
    VarnGame->StartNextRound();
}

void VarnNetworkManager::TimeOut() {
    if (Guarded() || !VarnGame) return;
    VarnGame->OnTimedOut();
}

void VarnNetworkManager::ShareFakeDetails(const std::string& playerName, int playerPhotoID, int playerID) {
    if (!IsSeat(playerID)) return;
    auto& player = VarnGame->Players[static_cast<std::size_t>(playerID)];
    // A seat a person already holds stays theirs; a repeated fill changes nothing.
    const bool fresh = !player.IsProfileSetup;
    player.IsReadyForMatch = true;
    // Marked before the details are applied: applying the last seat can start the match at
    // once, and the computer players must already be known then.
    if (fresh) player.IsAI = true;
    VarnGame->SetProfileDetails(playerID, playerName, playerPhotoID, "");
}

void VarnNetworkManager::OnStartedFollowing(const std::string& text, int localID) {
    if (VarnGame && VarnGame->MyLocalTurn == localID) _rooms->ShowToast(text, 2.0);
}

// ------------------------------------------------------------------------------ sending

void VarnNetworkManager::StartMatch() {
    Send("StartTheMatch", RpcTarget::All);
}
void VarnNetworkManager::ReadyForMatch(int playerID) {
    Send("OnReadyForMatch", RpcTarget::All, {playerID});
}
void VarnNetworkManager::ShareQuestions(const std::string& q) {
    Send("ShareQuestionsToParticipants", RpcTarget::Others, {q});
}
void VarnNetworkManager::ShareAnswers(const std::string& a) {
    Send("ShareAnswersToParticipants", RpcTarget::Others, {a});
}
void VarnNetworkManager::OnPickedAQuestion(const std::string& q) {
    Send("PickedAQuestion", RpcTarget::Others, {q});
}
void VarnNetworkManager::OnPickedAnswer(const std::string& answer, int participantID) {
    Send("PickedAnswer", RpcTarget::All, {answer, participantID});
}
void VarnNetworkManager::OnHostHasToSelectAWinner() {
    Send("HostHasToSelectAWinner", RpcTarget::Others);
}
void VarnNetworkManager::OnPickedWinner(const std::string& answer, int winningID) {
    Send("PickedWinner", RpcTarget::Others, {answer, winningID});
}
void VarnNetworkManager::StartNewRound() {
    Send("StartNextRound", RpcTarget::All);
}
void VarnNetworkManager::OnTimeOut() {
    Send("TimeOut", RpcTarget::All);
}
void VarnNetworkManager::StartedFollowing(const std::string& text, int localID) {
    Send("OnStartedFollowing", RpcTarget::All, {text, localID});
}

void VarnNetworkManager::LoadFakePlayers(int /*count*/) {
    const auto* room = client().currentRoom();
    if (!IsMasterClient() || !room) return;
    OnCloseRoom();
    StartMatch();
    for (int seat = room->memberCount(); seat < room->maxPlayers(); ++seat) {
        const PlayerProfileCC profile = PlayerProfile::GetRandomAIProfile(Game::isOnlineGame());
        Send("ShareFakeDetails", RpcTarget::All, {profile.playerName, profile.avatarID, seat});
    }
}

// ------------------------------------------------------------------------------ queries

bool VarnNetworkManager::IsMasterClient() const {
    return _rooms && client().isMasterClient();
}
bool VarnNetworkManager::IsInRoom() const {
    return _rooms && client().inRoom();
}
std::string VarnNetworkManager::GetRoomName() const {
    return IsInRoom() ? client().currentRoom()->name : "";
}

int VarnNetworkManager::MemberCount() const {
    const auto* room = client().currentRoom();
    return room ? room->memberCount() : 0;
}

int VarnNetworkManager::GetNumberOfFakePlayers() const {
    const auto* room = client().currentRoom();
    return room ? room->maxPlayers() - room->memberCount() : 0;
}

bool VarnNetworkManager::IsOnlyPlayerInRoom() const {
    const auto* room = client().currentRoom();
    if (!room) return false;
    if (room->memberCount() == 1) return true;
    int active = 0;
    for (const auto* member : room->List()) active += member->isInactive ? 0 : 1;
    return active == 1;
}

void VarnNetworkManager::OnInvokeNewRound() {
    OnNewRound.Raise();
}

// ------------------------------------------------------------------------------ room lifecycle

void VarnNetworkManager::Connect() {
    _rooms->UseLinkFor(Game::playMode());
    auto proceed = [this](bool reachable) {
        if (!reachable) {
            Log("Not connected to internet");
            return;
        }
        _matchmaking = true;
        auto& c = client();
        if (c.inRoom()) {
            c.LeaveRoom(false);  // the lobby and this match's request follow
        } else if (c.inLobby()) {
            OnJoinedLobby();
        } else if (c.isConnectedAndReady()) {
            c.JoinLobby();
        } else {
            _rooms->Connect();
        }
    };
    // Offline play needs no network and never probes for one.
    if (Game::playMode() == PlayModes::Offline) {
        proceed(true);
        return;
    }
    _rooms->probe().Probe(proceed, _rooms->isConnectedToInternet());
}

void VarnNetworkManager::Disconnect() {
    if (client().isConnected()) {
        Log("Manual disconnect");
        ManualDisconnection = true;
        client().Disconnect();
    }
}

void VarnNetworkManager::OnConnectedToMaster() {
    if (_matchmaking) client().JoinLobby();
}

void VarnNetworkManager::OnJoinedLobby() {
    if (!_matchmaking || !VarnGame) return;
    switch (Game::playMode()) {
        case PlayModes::OnlineRandom:
            OnJoinARandomRoom();
            break;
        // Nobody else can join an offline match: it gets a room of its own.
        case PlayModes::Offline:
            CreateARoom();
            break;
        case PlayModes::OnlinePrivate:
            if (VarnGame->IsCreateMode)
                CreateRoom(VarnGame->RoomCode);
            else
                JoinRoom(VarnGame->RoomCode);
            break;
    }
}

namespace {
realtime::RoomOptions MatchRoomOptions(int maxPlayers, bool visible) {
    realtime::RoomOptions options;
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

void VarnNetworkManager::OnJoinARandomRoom() {
    Log("On Joining A Random Room");
    client().JoinRandomRoom(static_cast<std::uint8_t>(VarnGame->NumberOfPlayers));
}

void VarnNetworkManager::CreateARoom() {
    client().CreateRoom(
        "", MatchRoomOptions(VarnGame->NumberOfPlayers, Game::playMode() == PlayModes::OnlineRandom));
}

void VarnNetworkManager::CreateRoom(const std::string& roomCode) {
    client().CreateRoom(roomCode, MatchRoomOptions(VarnGame->NumberOfPlayers, false));
}

void VarnNetworkManager::JoinRoom(const std::string& roomCode) {
    client().JoinRoom(roomCode);
}

void VarnNetworkManager::OnJoinRandomFailed(int /*code*/, const std::string& /*message*/) {
    if (_matchmaking) CreateARoom();
}

void VarnNetworkManager::OnCreatedRoom() {
    if (!VarnGame) return;
    if (Game::playMode() == PlayModes::OnlinePrivate) VarnGame->OnCreatedRoom();
    _rooms->ShowToast(Game::GetLocTxt(LKeys::GAMECREATED), 2.0);
}

void VarnNetworkManager::OnCreateRoomFailed(int code, const std::string& /*message*/) {
    // A taken code gets a fresh one, so that the code on screen is always the room's name.
    if (!_matchmaking || !VarnGame || Game::playMode() != PlayModes::OnlinePrivate) return;
    if (code == wire::ResultCode::RoomNameTaken && ++_roomCodeRetries <= kMaxRoomCodeRetries) {
        VarnGame->GenerateRoomCode();
        CreateRoom(VarnGame->RoomCode);
        return;
    }
    Alert("Alert", "The room could not be created. Please try again.", false);
}

void VarnNetworkManager::UpdateCustomProperties(const std::string& key, const AnyValue& value) {
    _rooms->UpdateCustomProperties(key, value);
}

void VarnNetworkManager::OnJoinedRoom() {
    if (!VarnGame) return;
    if (isRejoining) {
        const auto* room = client().currentRoom();
        if (VarnGame->IsAnswersEmpty() || VarnGame->IsQuestionsEmpty()) {
            isRejoining = false;
            Alert("Alert", "You can no longer reconnect to the room.", false);
            return;
        }
        if (IsMasterClient() && !IsOnlyPlayerInRoom()) SwitchMasterClient();
        if (IsOnlyPlayerInRoom()) {
            client().SetMasterClient(client().localActorNumber());
            isRejoining = false;
            if (VarnGame->CurrentGameState == GameState::WinnerDeclared) {
                IsMinized = false;
                IsRejoiningPhase = false;
                InvokeDelayed("RejoinedAlone", 1.0, [this] {
                    StartNewRound();
                    SetShown(VarnGame->ReconnectingScreen, false);
                });
            } else {
                InvokeDelayed("RejoinedAlone", 1.0, [this] {
                    Send("RecieveLatestState", RpcTarget::One,
                         {VarnGame->GetLatestGameState(), Shown(VarnGame->ResultScreen)},
                         client().localActorNumber());
                });
            }
            return;
        }
        (void)room;
        InvokeDelayed("RejoinedWithOthers", 1.0, [this] {
            Log("Is Rejoining Mode");
            isRejoining = false;
            GetLatestState();
        });
        return;
    }
    _matchmaking = false;
    const auto* room = client().currentRoom();
    if (!room) return;
    if (Game::playMode() == PlayModes::OnlinePrivate) {
        if (!VarnGame->IsCreateMode) VarnGame->NumberOfPlayers = room->maxPlayers();
        VarnGame->ShowNumberOfPlayers(room->memberCount());
    }
    UpdateCustomProperties(kPlayerName, PlayerProfile::playerName());
    UpdateCustomProperties(kPlayerPhotoID, PlayerProfile::guestAvatarIndex());
    UpdateCustomProperties(kPlayerBackendID, PlayerProfile::backendID());
}

void VarnNetworkManager::OnJoinRoomFailed(int code, const std::string& /*message*/) {
    if (!Game::isOnlineGame()) return;
    if (isRejoining || code == wire::ResultCode::NoInactiveMemberToRejoin) {
        isRejoining = false;
        CancelInvoke("RejoinGame");
        Alert("Alert", "You can no longer reconnect to the room.", false);
        return;
    }
    _matchmaking = false;
    if (code == wire::ResultCode::RoomFull) {
        Alert(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::ROOMISFULL) + ".", false);
    } else if (code == wire::ResultCode::NoSuchRoom) {
        if (Game::playMode() == PlayModes::OnlinePrivate) {
            Log("Should go in here");
            Log("Show invalid room");
            Alert(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::INVALIDROOMCODE), false);
        } else {
            Alert(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::NOTCONNECTEDTOROOMSERVICE), false);
        }
    }
}

void VarnNetworkManager::OnPlayerEnteredRoom(const realtime::RealtimeMember& /*member*/) {
    const auto* room = client().currentRoom();
    if (!VarnGame || !room) return;
    if (Game::playMode() == PlayModes::OnlinePrivate && !_startedMatch)
        VarnGame->ShowNumberOfPlayers(room->memberCount());
    // A returning member also "enters"; a match that is on is never started again.
    if (IsMasterClient() && !_startedMatch && room->memberCount() == room->maxPlayers()) {
        OnCloseRoom();
        StartMatch();
    }
}

void VarnNetworkManager::OnCloseRoom() {
    client().SetRoomOpen(false);
    client().SetRoomVisible(false);
}

void VarnNetworkManager::TryRoomSetup(const realtime::RealtimeMember& member) {
    Log("Update player properties: " + member.Describe());
    const auto& props = member.customProperties;
    for (const char* key : {kPlayerID, kPlayerName, kPlayerPhotoID, kPlayerBackendID}) {
        if (!props.contains(key)) {
            Log("Player ID not set yet. Please wait for player ID to be set.");
            return;
        }
    }
    auto id = GetCustomProperties<int>(kPlayerID, member);
    auto name = GetCustomProperties<std::string>(kPlayerName, member);
    auto photo = GetCustomProperties<int>(kPlayerPhotoID, member);
    auto backend = GetCustomProperties<std::string>(kPlayerBackendID, member);
    if (!id || !name || !photo || !backend) return;  // undecodable values were logged
    Log("PlayerID: " + std::to_string(*id));
    Log("PlayerName: " + *name);
    if (!IsSeat(*id)) return;
    VarnGame->SetProfileDetails(*id, *name, *photo, *backend);
}

void VarnNetworkManager::OnPlayerPropertiesUpdate(const realtime::RealtimeMember& member,
                                                  const wire::PropertyTable& /*changed*/) {
    if (VarnGame) TryRoomSetup(member);
}

void VarnNetworkManager::SwitchMasterClient() {
    HandOverTo(client().localActorNumber());
}

void VarnNetworkManager::HandOverTo(int startAfterActor) {
    const auto* room = client().currentRoom();
    if (!room || room->memberCount() <= 1) return;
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
        if (GetCustomProperties<bool>(RoomServiceManager::kWentToBackgroundKey, *member).value_or(false))
            continue;
        Log("Set next player!");
        client().SetMasterClient(member->actorNumber);
        return;
    }
}

void VarnNetworkManager::OnMasterClientSwitched(const realtime::RealtimeMember& newMaster) {
    if (!VarnGame) return;
    if (_awaitingState) {
        // The state was asked of a master that has gone (or handed over) and may never answer;
        // its late answer would be refused now. Ask the new master, or, when the role has come
        // here, take this device's own state, as a device left alone in the room does.
        if (!newMaster.isLocal) {
            RequestStateAgain();
            return;
        }
        if (VarnGame->CurrentGameState == GameState::WinnerDeclared) {
            _awaitingState = false;
            IsMinized = false;
            IsRejoiningPhase = false;
            SetShown(VarnGame->ReconnectingScreen, false);
            _rooms->HideLoading();
            StartNewRound();
        } else {
            Send("RecieveLatestState", RpcTarget::One,
                 {VarnGame->GetLatestGameState(), Shown(VarnGame->ResultScreen)},
                 client().localActorNumber());
        }
        return;
    }
    if (!newMaster.isLocal) return;
    if (VarnGame->CurrentGameState == GameState::WinnerDeclared && !Shown(VarnGame->NewRoundButton))
        StartNewRound();
}

void VarnNetworkManager::OnPlayerLeftRoom(const realtime::RealtimeMember& member) {
    if (!VarnGame) return;
    const auto* room = client().currentRoom();
    if (room && room->masterClientActor == member.actorNumber) HandOverTo(member.actorNumber);
    // The seat is read now: a member that left for good is gone from the room a second later.
    const int seat = GetCustomProperties<int>(kPlayerID, member).value_or(-1);
    const int actor = member.actorNumber;
    InvokeDelayed("PlayerLeft#" + std::to_string(actor), 1.0, [this, seat, actor] {
        if (Shown(VarnGame->ResultScreen)) return;
        if (Shown(VarnGame->GameScreen)) {
            if (!IsSeat(seat)) return;
            auto& player = VarnGame->Players[static_cast<std::size_t>(seat)];
            if (player.IsAI) return;
            // Back already (a short drop): the seat stays the person's.
            const auto* now = client().currentRoom();
            const auto* back = now ? now->GetMember(actor) : nullptr;
            if (back && !back->isInactive) return;
            player.IsAI = true;
            if (auto* tile = VarnGame->ParticipantTileForSeat(seat)) {
                SetShown(tile->MicObject, false);
                SetShown(tile->AddButtonObject, false);
            }
            VarnGame->ContinueAITurn(seat);
            std::erase(RequestLatestStatePlayers, actor);
            return;
        }
        if (Shown(VarnGame->ConnectScreen) || Shown(VarnGame->PrivateRoomScreen)) {
            Alert("Alert",
                  Game::playMode() == PlayModes::OnlineRandom ? "One of the players left the game."
                                                              : "One of your friends left the game.",
                  true);
        }
    });
}

// ------------------------------------------------------------------------------ rejoin

void VarnNetworkManager::OnDisconnected(wire::DisconnectCause /*cause*/) {
    if (ManualDisconnection) {
        ManualDisconnection = false;
        return;
    }
    if (!VarnGame) return;
    _awaitingState = false;  // a state asked for on the old link will not come
    if (isRejoining) {
        // A reconnect that was started and failed: count it and try again, instead of waiting
        // for a join notification that will never come.
        if (!IsInvoking("RejoinGame")) {
            ++ReconnectsTried;
            CancelInvoke("RejoinWatchdog");
            InvokeDelayed("RejoinGame", kRejoinRetrySeconds, [this] { RejoinGame(); });
        }
        return;
    }
    if (Shown(VarnGame->GameScreen)) {
        VarnGame->StopTimer();
        SetShown(VarnGame->NewRoundButton, false);
        SetShown(VarnGame->ReconnectingScreen, true);
        ReconnectsTried = 0;
        RejoinGame();
        return;
    }
    _matchmaking = false;
    Alert("Disconnected", "You were disconnected from the game.", false);
}

void VarnNetworkManager::RejoinGame() {
    isRejoining = true;
    _rooms->probe().Probe(
        [this](bool reachable) {
            if (!isRejoining) return;
            if (!reachable) {
                Log("Not connected to internet");
                ++ReconnectsTried;
                CancelInvoke("RejoinGame");
                InvokeDelayed("RejoinGame", kRejoinRetrySeconds, [this] { RejoinGame(); });
            } else if (client().ReconnectAndRejoin()) {
                Log("Sucessfully rejoined");
                CancelInvoke("RejoinGame");
                // The way out when neither a join nor a failure ever comes back.
                InvokeDelayed("RejoinWatchdog", 3 * kRejoinRetrySeconds, [this] {
                    if (!isRejoining || client().inRoom()) return;
                    ++ReconnectsTried;
                    RejoinGame();
                });
            } else {
                ++ReconnectsTried;
                Log("Couldn't rejoin. Try again.");
                CancelInvoke("RejoinGame");
                InvokeDelayed("RejoinGame", kRejoinRetrySeconds, [this] { RejoinGame(); });
            }
            if (ReconnectsTried >= kMaxReconnectsTried) {
                CancelInvoke("RejoinGame");
                CancelInvoke("RejoinWatchdog");
                isRejoining = false;
                Alert("Disconnected", "You can no longer reconnect to the game.", false);
            }
        },
        _rooms->isConnectedToInternet());
}

void VarnNetworkManager::AwaitState() {
    _awaitingState = true;
    _heldCalls.clear();
}

void VarnNetworkManager::RequestStateAgain() {
    AwaitState();
    Send("SendLatestState", RpcTarget::All,
         {VarnGame->MyLocalTurn, wire::MemberRef{client().localActorNumber()}});
}

void VarnNetworkManager::GetLatestState() {
    IsRejoiningPhase = true;
    AwaitState();
    Send("SendLatestState", RpcTarget::All,
         {VarnGame->MyLocalTurn, wire::MemberRef{client().localActorNumber()}});
}

void VarnNetworkManager::FetchLatestTimerAfterDelay() {
    if (IsRejoiningPhase || isRejoining || !IsInRoom() || !Shown(VarnGame->GameScreen)) return;
    AwaitState();
    Send("SendLatestState", RpcTarget::All,
         {VarnGame->MyLocalTurn, wire::MemberRef{client().localActorNumber()}});
}

void VarnNetworkManager::SendLatestState(int /*localTurn*/, int requestingActor) {
    if (!IsMasterClient() || !VarnGame) return;
    if (std::find(RequestLatestStatePlayers.begin(), RequestLatestStatePlayers.end(), requestingActor) ==
        RequestLatestStatePlayers.end())
        RequestLatestStatePlayers.push_back(requestingActor);
    if (!Shown(VarnGame->NewRoundButton)) {
        SendTheLatestGameState();
        return;
    }
    // Between a round's winner and the next round: answer with the new round's state.
    if (_deferredStateReply.active()) return;
    _deferredStateReply = OnNewRound.Subscribe([this] {
        _deferredStateReply.Reset();
        SendTheLatestGameState();
    });
}

void VarnNetworkManager::SendTheLatestGameState() {
    for (int actor : RequestLatestStatePlayers) {
        const int seat = SeatOf(actor);
        if (IsSeat(seat)) VarnGame->Players[static_cast<std::size_t>(seat)].IsAI = false;
    }
    for (int actor : RequestLatestStatePlayers)
        Send("RecieveLatestState", RpcTarget::One,
             {VarnGame->GetLatestGameState(), Shown(VarnGame->ResultScreen)}, actor);
}

void VarnNetworkManager::RecieveLatestState(const std::string& latestGameData, bool isResultBeingShown) {
    if (!VarnGame) return;
    const int stateSender = std::exchange(_stateSender, 0);
    auto held = std::exchange(_heldCalls, {});
    _awaitingState = false;
    if (isResultBeingShown) {
        Alert("Alert", "You cannot reconnect to the game anymore.", true);
        return;
    }
    if (!VarnGame->ParseLatestGameData(latestGameData)) {
        // A state this device cannot apply would leave it silently out of step.
        Alert("Alert", "You can no longer reconnect to the game.", false);
        return;
    }
    SetShown(VarnGame->ReconnectingScreen, false);
    _rooms->HideLoading();
    Send("OnRejoinedSuccessfully", RpcTarget::Others, {wire::MemberRef{client().localActorNumber()}});
    IsMinized = false;
    IsRejoiningPhase = false;
    ReplayHeldCalls(held, stateSender);
}

void VarnNetworkManager::Hold(const realtime::RpcInfo& info, const wire::ValueList& args) {
    if (_heldCalls.size() >= kMaxHeldCalls) {
        engine::Log::Warning("Dropped " + *info.method + " from #" + std::to_string(info.senderActor) +
                             ": too many calls held while waiting for the match state");
        return;
    }
    _heldCalls.push_back({info.senderActor, *info.method, args});
}

bool VarnNetworkManager::StillOwed(const std::string& method) const {
    const GameState state = VarnGame->CurrentGameState;
    if (method == "PickedAQuestion") return state == GameState::HostHasToPickAQuestion;
    if (method == "PickedAnswer" || method == "HostHasToSelectAWinner")
        return state == GameState::PlayersYetToSubmitAnswers || state == GameState::WaitingForOthersToAnswer;
    if (method == "PickedWinner") return state == GameState::HostHasToDecideWinner;
    return false;
}

void VarnNetworkManager::ReplayHeldCalls(const std::vector<HeldCall>& held, int stateSender) {
    // The master's own calls came before its state on the same ordered link: the state has
    // them. Another member's call may or may not be in it, so each is offered again only while
    // the phase it belongs to is open, and the receivers ignore a repeat (a seat answers once,
    // a verdict scores once); a Czar's call of an earlier round fails the sender check, as the
    // Czar has moved on.
    for (const HeldCall& call : held) {
        if (call.senderActor == stateSender || !StillOwed(call.method)) continue;
        auto handler = _replayable.find(call.method);
        if (handler == _replayable.end()) continue;
        handler->second(realtime::RpcInfo{call.senderActor, MyRoomView, &call.method}, call.args);
    }
}

void VarnNetworkManager::OnRejoinedSuccessfully(int playerActor) {
    std::erase(RequestLatestStatePlayers, playerActor);
    const int seat = SeatOf(playerActor);
    if (!IsSeat(seat)) return;
    VarnGame->Players[static_cast<std::size_t>(seat)].IsAI = false;
    if (auto* tile = VarnGame->ParticipantTileForSeat(seat)) {
        const auto* room = client().currentRoom();
        const auto* member = room ? room->GetMember(playerActor) : nullptr;
        const std::string backendID =
            member ? GetCustomProperties<std::string>(kPlayerBackendID, *member).value_or("") : "";
        bool isFriend = false;
        if (const auto* backend = BackendManager::instance()) {
            const auto& friends = backend->FriendsBackendIDs;
            isFriend = std::find(friends.begin(), friends.end(), backendID) != friends.end();
        }
        SetShown(tile->AddButtonObject, !backendID.empty() && !isFriend);
    }
}

void VarnNetworkManager::OnFetchLatestTime(int requestingActor) {
    if (VarnGame) Send("ReceiveLatestTime", RpcTarget::One, {VarnGame->Timer}, requestingActor);
}

void VarnNetworkManager::ReceiveLatestTime(float latestTimer) {
    if (!VarnGame) return;
    VarnGame->Timer = latestTimer;
    _rooms->HideLoading();
}

// ------------------------------------------------------------------------------ background

void VarnNetworkManager::OnPaused(bool paused) {
    if (!VarnGame || !_rooms->isConnectedToInternet() || !IsInRoom() || !Shown(VarnGame->GameScreen)) return;
    if (paused) {
        IsMinized = true;
        if (IsMasterClient()) SwitchMasterClient();
        client().SendOutgoingCommands();
        return;
    }
    if (Shown(VarnGame->NewRoundButton)) {
        SetShown(VarnGame->NewRoundButton, false);
        if (MemberCount() == 1) {
            IsMinized = false;
            StartNewRound();
        }
    }
    if (MemberCount() > 1) {
        _rooms->ShowLoading("Fetching latest state.");
        InvokeDelayed("FetchLatestTimerAfterDelay", 1.0, [this] { FetchLatestTimerAfterDelay(); });
    } else {
        IsMinized = false;
    }
}

}  // namespace varn
