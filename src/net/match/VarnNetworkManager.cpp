#include "src/net/match/VarnNetworkManager.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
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
    return VarnGame && seat >= 0 && seat < Game().NumberOfPlayers &&
           seat < static_cast<int>(Game().Players.size());
}

VarnGameManager& VarnNetworkManager::Game() const {
    VarnGameManager* game = VarnGame.get();
    // Every receiver runs behind the check that the match is there.
    if (!game) throw std::logic_error("the match network layer has no match engine");
    return *game;
}

MatchPhase VarnNetworkManager::Phase() const {
    return Game().Match.Phase;
}

void VarnNetworkManager::SendCall(MatchCall call, const wire::ValueList& args, int targetActor) {
    const MatchCallSpec& spec = Spec(call);
    const std::string method(spec.name);
    if (!client().Rpc(MyRoomView, method, spec.target, args, targetActor))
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
    // Every call of the match's table, with its argument kinds; nothing else can be invoked.
    for (const MatchCallSpec& spec : MatchCalls()) {
        const std::vector<ValueType> kinds(spec.Kinds().begin(), spec.Kinds().end());
        client().RegisterRpc(
            MyRoomView, std::string(spec.name),
            [this, &spec](const realtime::RpcInfo& info, const wire::ValueList& args) {
                Arrive(spec, info, args);
            },
            kinds);
    }
}

void VarnNetworkManager::Arrive(const MatchCallSpec& spec, const realtime::RpcInfo& info,
                                const wire::ValueList& args) {
    if (!VarnGame) return;
    // A state asked of the master client lacks what another member sent after the master wrote
    // it, so while the state is on its way the round's plays are held and offered again once it
    // is applied (ReplayHeldCalls).
    const CallArrival arrival = OnArrival(spec, Guarded(), _awaitingState);
    if (arrival == CallArrival::Hold) {
        Hold(info, args);
        return;
    }
    Deliver(spec, info, args, arrival == CallArrival::Drop);
}

void VarnNetworkManager::Deliver(const MatchCallSpec& spec, const realtime::RpcInfo& info,
                                 const wire::ValueList& args, bool drop) {
    // Who may send what: a peer's seat comes from its "PlayerID" property.
    CallSenderFacts facts;
    facts.senderActor = info.senderActor;
    facts.fromSelf = info.senderActor == client().localActorNumber();
    const auto* room = client().currentRoom();
    facts.fromMaster = room && room->masterClientActor == info.senderActor;
    facts.senderSeat = SeatOf(info.senderActor);
    facts.czarSeat = Game().CzarSeat();
    if (!MaySend(spec, facts, args)) {
        engine::Log::Warning("Refused " + std::string(spec.name) + " from #" +
                             std::to_string(info.senderActor));
        return;
    }
    // During a rejoin the state that follows replaces the call's effect.
    if (drop) return;
    switch (spec.call) {
        case MatchCall::StartTheMatch:
            return StartTheMatch();
        case MatchCall::OnReadyForMatch:
            return OnReadyForMatch(args[0].asInt());
        case MatchCall::AllAreReadyForMatch:
            return AllAreReadyForMatch();
        case MatchCall::ShareQuestionsToParticipants:
            return ShareQuestionsToParticipants(args[0].asString());
        case MatchCall::ShareAnswersToParticipants:
            return ShareAnswersToParticipants(args[0].asString());
        case MatchCall::PickedAQuestion:
            return PickedAQuestion(args[0].asString());
        case MatchCall::PickedAnswer:
            return PickedAnswer(args[0].asString(), args[1].asInt());
        case MatchCall::HostHasToSelectAWinner:
            return HostHasToSelectAWinner();
        case MatchCall::PickedWinner:
            return PickedWinner(args[0].asString(), args[1].asInt());
        case MatchCall::StartNextRound:
            return StartNextRound();
        case MatchCall::TimeOut:
            return TimeOut();
        case MatchCall::ShareFakeDetails:
            return ShareFakeDetails(args[0].asString(), args[1].asInt(), args[2].asInt());
        case MatchCall::OnStartedFollowing:
            return OnStartedFollowing(args[0].asString(), args[1].asInt());
        case MatchCall::SendLatestState:
            return SendLatestState(args[0].asInt(), args[1].asMember().actorNumber);
        case MatchCall::RecieveLatestState:
            _stateSender = info.senderActor;
            return RecieveLatestState(args[0].asString(), args[1].asBool());
        case MatchCall::OnRejoinedSuccessfully:
            return OnRejoinedSuccessfully(args[0].asMember().actorNumber);
        case MatchCall::OnFetchLatestTime:
            return OnFetchLatestTime(args[0].asMember().actorNumber);
        case MatchCall::ReceiveLatestTime:
            return ReceiveLatestTime(args[0].asFloat());
        case MatchCall::Count:
            return;
    }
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
        Game().MyLocalTurn = static_cast<int>(i);
        UpdateCustomProperties(kPlayerID, static_cast<int>(i));
        return;
    }
}

void VarnNetworkManager::OnReadyForMatch(int playerID) {
    if (!IsSeat(playerID)) return;
    Game().Players[static_cast<std::size_t>(playerID)].IsReadyForMatch = true;
    if (Game().AllPlayersReadyForMatch()) SendCall(MatchCall::AllAreReadyForMatch);
}

void VarnNetworkManager::AllAreReadyForMatch() {
    Game().OnMatchStart();
}

void VarnNetworkManager::ShareQuestionsToParticipants(const std::string& questions) {
    Game().GenerateQuestions(questions);
}

void VarnNetworkManager::ShareAnswersToParticipants(const std::string& answers) {
    Game().AnswersShared(answers);
    Game().GenerateAnswerCards();
}

void VarnNetworkManager::PickedAQuestion(const std::string& question) {
    Game().HostPickedAQuestion(question);
}

void VarnNetworkManager::PickedAnswer(const std::string& answer, int participantID) {
    if (!IsSeat(participantID)) return;
    Game().ParticipantPickedAnAnswer(answer, participantID);
}

void VarnNetworkManager::HostHasToSelectAWinner() {
    Game().HostNeedsToSelectAWinner();
}

void VarnNetworkManager::PickedWinner(const std::string& answer, int winningID) {
    if (!IsSeat(winningID)) return;
    Game().OnPickedWinner(answer, winningID);
}

void VarnNetworkManager::StartNextRound() {
    Game().StartNextRound();
}

void VarnNetworkManager::TimeOut() {
    Game().OnTimedOut();
}

void VarnNetworkManager::ShareFakeDetails(const std::string& playerName, int playerPhotoID, int playerID) {
    if (!IsSeat(playerID)) return;
    auto& player = Game().Players[static_cast<std::size_t>(playerID)];
    // A seat a person already holds stays theirs; a repeated fill changes nothing.
    const bool fresh = !player.IsProfileSetup;
    player.IsReadyForMatch = true;
    // Marked before the details are applied: applying the last seat can start the match at
    // once, and the computer players must already be known then.
    if (fresh) player.IsAI = true;
    Game().SetProfileDetails(playerID, playerName, playerPhotoID, "");
}

void VarnNetworkManager::OnStartedFollowing(const std::string& text, int localID) {
    if (Game().MyLocalTurn == localID) _rooms->ShowToast(text, 2.0);
}

// ------------------------------------------------------------------------------ sending

void VarnNetworkManager::Send(MatchCall call, const wire::ValueList& args) {
    SendCall(call, args);
}
void VarnNetworkManager::StartMatch() {
    SendCall(MatchCall::StartTheMatch);
}
void VarnNetworkManager::StartNewRound() {
    SendCall(MatchCall::StartNextRound);
}
void VarnNetworkManager::StartedFollowing(const std::string& text, int localID) {
    SendCall(MatchCall::OnStartedFollowing, {text, localID});
}

void VarnNetworkManager::LoadFakePlayers(int /*count*/) {
    const auto* room = client().currentRoom();
    if (!IsMasterClient() || !room) return;
    OnCloseRoom();
    StartMatch();
    for (int seat = room->memberCount(); seat < room->maxPlayers(); ++seat) {
        const PlayerProfileCC profile = PlayerProfile::GetRandomAIProfile(Game::isOnlineGame());
        SendCall(MatchCall::ShareFakeDetails, {profile.playerName, profile.avatarID, seat});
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
    const auto* room = IsInRoom() ? client().currentRoom() : nullptr;
    return room ? room->name : std::string();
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
            if (Game().IsCreateMode)
                CreateRoom(Game().RoomCode);
            else
                JoinRoom(Game().RoomCode);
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
    client().JoinRandomRoom(static_cast<std::uint8_t>(Game().NumberOfPlayers));
}

void VarnNetworkManager::CreateARoom() {
    client().CreateRoom(
        "", MatchRoomOptions(Game().NumberOfPlayers, Game::playMode() == PlayModes::OnlineRandom));
}

void VarnNetworkManager::CreateRoom(const std::string& roomCode) {
    client().CreateRoom(roomCode, MatchRoomOptions(Game().NumberOfPlayers, false));
}

void VarnNetworkManager::JoinRoom(const std::string& roomCode) {
    client().JoinRoom(roomCode);
}

void VarnNetworkManager::OnJoinRandomFailed(int /*code*/, const std::string& /*message*/) {
    if (_matchmaking) CreateARoom();
}

void VarnNetworkManager::OnCreatedRoom() {
    if (!VarnGame) return;
    if (Game::playMode() == PlayModes::OnlinePrivate) Game().OnCreatedRoom();
    _rooms->ShowToast(Game::GetLocTxt(LKeys::GAMECREATED), 2.0);
}

void VarnNetworkManager::OnCreateRoomFailed(int code, const std::string& /*message*/) {
    // A taken code gets a fresh one, so that the code on screen is always the room's name.
    if (!_matchmaking || !VarnGame || Game::playMode() != PlayModes::OnlinePrivate) return;
    if (code == wire::ResultCode::RoomNameTaken && ++_roomCodeRetries <= kMaxRoomCodeRetries) {
        Game().GenerateRoomCode();
        CreateRoom(Game().RoomCode);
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
        if (Game().IsAnswersEmpty() || Game().IsQuestionsEmpty()) {
            isRejoining = false;
            Alert("Alert", "You can no longer reconnect to the room.", false);
            return;
        }
        if (IsMasterClient() && !IsOnlyPlayerInRoom()) SwitchMasterClient();
        if (IsOnlyPlayerInRoom()) {
            client().SetMasterClient(client().localActorNumber());
            isRejoining = false;
            if (Game().CurrentGameState == GameState::WinnerDeclared) {
                IsMinized = false;
                IsRejoiningPhase = false;
                InvokeDelayed("RejoinedAlone", 1.0, [this] {
                    StartNewRound();
                    Game().ShowReconnecting(false);
                });
            } else {
                InvokeDelayed("RejoinedAlone", 1.0, [this] { SendStateTo(client().localActorNumber()); });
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
        if (!Game().IsCreateMode) Game().NumberOfPlayers = room->maxPlayers();
        Game().ShowNumberOfPlayers(room->memberCount());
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
        Game().ShowNumberOfPlayers(room->memberCount());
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
    Game().SetProfileDetails(*id, *name, *photo, *backend);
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
        if (Game().CurrentGameState == GameState::WinnerDeclared) {
            _awaitingState = false;
            IsMinized = false;
            IsRejoiningPhase = false;
            Game().ShowReconnecting(false);
            _rooms->HideLoading();
            StartNewRound();
        } else {
            SendStateTo(client().localActorNumber());
        }
        return;
    }
    if (!newMaster.isLocal) return;
    if (Game().CurrentGameState == GameState::WinnerDeclared && !Game().Match.BetweenRounds) StartNewRound();
}

void VarnNetworkManager::OnPlayerLeftRoom(const realtime::RealtimeMember& member) {
    if (!VarnGame) return;
    const auto* room = client().currentRoom();
    if (room && room->masterClientActor == member.actorNumber) HandOverTo(member.actorNumber);
    // The seat is read now: a member that left for good is gone from the room a second later.
    const int seat = GetCustomProperties<int>(kPlayerID, member).value_or(-1);
    const int actor = member.actorNumber;
    InvokeDelayed("PlayerLeft#" + std::to_string(actor), 1.0, [this, seat, actor] {
        if (Phase() == MatchPhase::Result) return;
        if (Phase() == MatchPhase::Playing) {
            if (!IsSeat(seat)) return;
            if (Game().Players[static_cast<std::size_t>(seat)].IsAI) return;
            // Back already (a short drop): the seat stays the person's.
            const auto* now = client().currentRoom();
            const auto* back = now ? now->GetMember(actor) : nullptr;
            if (back && !back->isInactive) return;
            Game().SeatLeftForComputer(seat);
            std::erase(RequestLatestStatePlayers, actor);
            return;
        }
        if (Phase() == MatchPhase::Matchmaking) {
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
    if (Phase() == MatchPhase::Playing) {
        Game().StopTimer();
        Game().StopNewRoundCountdown();
        Game().ShowReconnecting(true);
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

void VarnNetworkManager::AskForState() {
    SendCall(MatchCall::SendLatestState, {Game().MyLocalTurn, wire::MemberRef{client().localActorNumber()}});
}

void VarnNetworkManager::SendStateTo(int actor) {
    // A match that is over can no longer be joined again: the receiver is told so.
    SendCall(MatchCall::RecieveLatestState, {Game().GetLatestGameState(), Phase() == MatchPhase::Result},
             actor);
}

void VarnNetworkManager::AwaitState() {
    _awaitingState = true;
    _heldCalls.clear();
}

void VarnNetworkManager::RequestStateAgain() {
    AwaitState();
    AskForState();
}

void VarnNetworkManager::GetLatestState() {
    IsRejoiningPhase = true;
    AwaitState();
    AskForState();
}

void VarnNetworkManager::FetchLatestTimerAfterDelay() {
    if (IsRejoiningPhase || isRejoining || !IsInRoom() || Phase() != MatchPhase::Playing) return;
    AwaitState();
    AskForState();
}

void VarnNetworkManager::SendLatestState(int /*localTurn*/, int requestingActor) {
    if (!IsMasterClient() || !VarnGame) return;
    if (std::find(RequestLatestStatePlayers.begin(), RequestLatestStatePlayers.end(), requestingActor) ==
        RequestLatestStatePlayers.end())
        RequestLatestStatePlayers.push_back(requestingActor);
    if (!Game().Match.BetweenRounds) {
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
        if (IsSeat(seat)) Game().Players[static_cast<std::size_t>(seat)].IsAI = false;
    }
    for (int actor : RequestLatestStatePlayers) SendStateTo(actor);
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
    if (!Game().ParseLatestGameData(latestGameData)) {
        // A state this device cannot apply would leave it silently out of step.
        Alert("Alert", "You can no longer reconnect to the game.", false);
        return;
    }
    Game().ShowReconnecting(false);
    _rooms->HideLoading();
    SendCall(MatchCall::OnRejoinedSuccessfully, {wire::MemberRef{client().localActorNumber()}});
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
    const MatchCallSpec* spec = FindMatchCall(*info.method);
    if (spec) _heldCalls.push_back({info.senderActor, spec, args});
}

void VarnNetworkManager::ReplayHeldCalls(const std::vector<HeldCall>& held, int stateSender) {
    // The master's own calls came before its state on the same ordered link: the state has
    // them. Another member's call may or may not be in it, so each is offered again only while
    // the phase it belongs to is open, and the receivers ignore a repeat (a seat answers once,
    // a verdict scores once); a Czar's call of an earlier round fails the sender check, as the
    // Czar has moved on.
    for (const HeldCall& call : held) {
        if (call.senderActor == stateSender || !StillOwed(*call.spec, Game().CurrentGameState)) continue;
        const std::string method(call.spec->name);
        Deliver(*call.spec, realtime::RpcInfo{call.senderActor, MyRoomView, &method}, call.args,
                OnArrival(*call.spec, Guarded(), false) != CallArrival::Deliver);
    }
}

void VarnNetworkManager::OnRejoinedSuccessfully(int playerActor) {
    std::erase(RequestLatestStatePlayers, playerActor);
    const int seat = SeatOf(playerActor);
    if (!IsSeat(seat)) return;
    const auto* room = client().currentRoom();
    const auto* member = room ? room->GetMember(playerActor) : nullptr;
    const std::string backendID =
        member ? GetCustomProperties<std::string>(kPlayerBackendID, *member).value_or("") : "";
    Game().SeatCameBack(seat, backendID);
}

void VarnNetworkManager::OnFetchLatestTime(int requestingActor) {
    SendCall(MatchCall::ReceiveLatestTime, {Game().Timer}, requestingActor);
}

void VarnNetworkManager::ReceiveLatestTime(float latestTimer) {
    if (!VarnGame) return;
    Game().Timer = latestTimer;
    _rooms->HideLoading();
}

// ------------------------------------------------------------------------------ background

void VarnNetworkManager::OnPaused(bool paused) {
    if (!VarnGame || !_rooms->isConnectedToInternet() || !IsInRoom() || Phase() != MatchPhase::Playing)
        return;
    if (paused) {
        IsMinized = true;
        if (IsMasterClient()) SwitchMasterClient();
        client().SendOutgoingCommands();
        return;
    }
    if (Game().Match.BetweenRounds) {
        Game().StopNewRoundCountdown();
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
