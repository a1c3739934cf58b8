#include "src/net/match/VarnNetworkManager.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/platform/DeviceServices.h"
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
    // The match this layer carries comes with it in the match scene.
    if (!VarnGame) VarnGame = node().scene()->root().GetComponentInChildren<VarnGameManager>(true);
    for (engine::Scene* scene : app()->scenes().scenes()) {
        if (VarnGame) break;
        VarnGame = scene->root().GetComponentInChildren<VarnGameManager>(true);
    }
    if (!VarnGame) ThrowMissing("VarnGameManager", "is not in the scene: the match network layer needs it");
    MatchEngine().Network = this;  // the match's link to the room is this layer
    _rooms->SetMatchFlowActive(true);
    client().AddListener(this);
    RegisterReceivers();
    _clientRebuilt = _rooms->onClientRebuilt.Subscribe([this] {
        client().AddListener(this);
        RegisterReceivers();
    });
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
    return VarnGame && seat >= 0 && seat < MatchEngine().NumberOfPlayers &&
           seat < static_cast<int>(MatchEngine().Players.size());
}

VarnGameManager& VarnNetworkManager::MatchEngine() const {
    VarnGameManager* game = VarnGame.get();
    // Found when this layer wakes, and destroyed with it in the same scene.
    if (!game) throw std::logic_error("the match network layer has no match engine");
    return *game;
}

MatchPhase VarnNetworkManager::Phase() const {
    return MatchEngine().Match.Phase;
}

void VarnNetworkManager::SendCall(MatchCall call, const wire::ValueList& args, int targetActor) {
    const MatchCallSpec& spec = Spec(call);
    const std::string method(spec.name);
    if (!client().Rpc(MyRoomView, method, spec.target, args, targetActor))
        engine::Log::Warning("Could not send " + method + " (not in a room)");
}

void VarnNetworkManager::ShareDecks(int actor) {
    for (MatchCall call : {MatchCall::ShareQuestionsToParticipants, MatchCall::ShareAnswersToParticipants}) {
        const std::string method(Spec(call).name);
        const wire::ValueList args{call == MatchCall::ShareQuestionsToParticipants
                                       ? MatchEngine().GetQuestions()
                                       : MatchEngine().GetAnswers()};
        if (!client().Rpc(MyRoomView, method, actor ? RpcTarget::One : Spec(call).target, args, actor))
            engine::Log::Warning("Could not send " + method + " (not in a room)");
    }
}

void VarnNetworkManager::AskForDecks() {
    SendCall(MatchCall::AskForDecks, {wire::MemberRef{client().localActorNumber()}});
}

void VarnNetworkManager::OnAskedForDecks(int requestingActor) {
    if (Phase() != MatchPhase::Playing || !MatchEngine().HasWholeDecks()) return;
    if (!IsMasterClient() && MatchEngine().MyLocalTurn != 0) return;
    ShareDecks(requestingActor);
}

int VarnNetworkManager::SeatOf(int actorNumber) const {
    const auto* room = client().currentRoom();
    const auto* member = room ? room->GetMember(actorNumber) : nullptr;
    if (!member) return -1;
    return GetCustomProperties<int>(kPlayerID, *member).value_or(-1);
}

void VarnNetworkManager::Alert(const std::string& title, const std::string& text, bool showAd) {
    _rooms->ShowAlert({title, text, "Ok", WhileAlive([this, showAd] { LeaveToMainMenu(showAd); })});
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
    // A state asked of the master client lacks what another member sent after the master wrote
    // it, so while the state is on its way the round's plays are held and offered again once it
    // is applied (ReplayHeldCalls).
    const CallArrival arrival = OnArrival(spec, Guarded(), _awaitingState);
    if (arrival == CallArrival::Hold) {
        _rejoin.Hold(info, args);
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
    facts.czarSeat = MatchEngine().CzarSeat();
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
        case MatchCall::AskForDecks:
            return OnAskedForDecks(args[0].asMember().actorNumber);
        case MatchCall::Count:
            return;
    }
}

void VarnNetworkManager::StartTheMatch() {
    _startedMatch = true;
    AssignTurns();
}

void VarnNetworkManager::OnReadyForMatch(int playerID) {
    if (!IsSeat(playerID)) return;
    MatchEngine().Players[static_cast<std::size_t>(playerID)].IsReadyForMatch = true;
    if (MatchEngine().AllPlayersReadyForMatch()) SendCall(MatchCall::AllAreReadyForMatch);
}

void VarnNetworkManager::AllAreReadyForMatch() {
    MatchEngine().OnMatchStart();
}

// The decks are dealt once and only shrink from then on; a copy is sent again only for a device
// that lacks one. A device holding its deck keeps it: a late copy (answering a request of rounds
// ago) would give it other cards than everyone else's.
void VarnNetworkManager::ShareQuestionsToParticipants(const std::string& questions) {
    if (!MatchEngine().Questions.empty()) {
        engine::Log::Warning("A copy of the question deck ignored: this device holds its own");
        return;
    }
    MatchEngine().GenerateQuestions(questions);
}

void VarnNetworkManager::ShareAnswersToParticipants(const std::string& answers) {
    if (MatchEngine().HasWholeAnswerDeck()) {
        engine::Log::Warning("A copy of the answer deck ignored: this device holds its own");
        return;
    }
    MatchEngine().AnswersShared(answers);
    MatchEngine().GenerateAnswerCards();
}

void VarnNetworkManager::PickedAQuestion(const std::string& question) {
    MatchEngine().HostPickedAQuestion(question);
}

void VarnNetworkManager::PickedAnswer(const std::string& answer, int participantID) {
    if (!IsSeat(participantID)) return;
    MatchEngine().ParticipantPickedAnAnswer(answer, participantID);
}

void VarnNetworkManager::HostHasToSelectAWinner() {
    MatchEngine().HostNeedsToSelectAWinner();
}

void VarnNetworkManager::PickedWinner(const std::string& answer, int winningID) {
    if (!IsSeat(winningID)) return;
    MatchEngine().OnPickedWinner(answer, winningID);
}

void VarnNetworkManager::StartNextRound() {
    MatchEngine().StartNextRound();
}

void VarnNetworkManager::TimeOut() {
    MatchEngine().OnTimedOut();
}

void VarnNetworkManager::ShareFakeDetails(const std::string& playerName, int playerPhotoID, int playerID) {
    if (!IsSeat(playerID)) return;
    auto& player = MatchEngine().Players[static_cast<std::size_t>(playerID)];
    // A seat a person already holds stays theirs; a repeated fill changes nothing.
    const bool fresh = !player.IsProfileSetup;
    player.IsReadyForMatch = true;
    // Marked before the details are applied: applying the last seat can start the match at
    // once, and the computer players must already be known then.
    if (fresh) player.IsAI = true;
    MatchEngine().SetProfileDetails(playerID, playerName, playerPhotoID, "");
}

void VarnNetworkManager::OnStartedFollowing(const std::string& text, int localID) {
    if (MatchEngine().MyLocalTurn == localID) _rooms->ShowToast(text, 2.0);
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

bool VarnNetworkManager::IsSeatAway(int seat) const {
    const auto* room = client().currentRoom();
    if (!room) return false;
    for (const auto* member : room->List()) {
        if (member->isLocal || GetCustomProperties<int>(kPlayerID, *member).value_or(-1) != seat) continue;
        return GetCustomProperties<bool>(RoomServiceManager::kWentToBackgroundKey, *member).value_or(false);
    }
    return false;
}

std::string VarnNetworkManager::CardLanguage() const {
    return _roomFlow.RoomCardLanguage();
}

void VarnNetworkManager::OnInvokeNewRound() {
    OnNewRound.Raise();
}

// ------------------------------------------------------------------------------ room lifecycle

void VarnNetworkManager::UpdateCustomProperties(const std::string& key, const AnyValue& value) {
    _rooms->UpdateCustomProperties(key, value);
}

// ------------------------------------------------------------------------------ rejoin

// ------------------------------------------------------------------------------ background

// ------------------------------------------------------------------------------ parts
// The room's life and the rejoin recovery are parts of their own (MatchRoomFlow, RejoinRecovery).

void VarnNetworkManager::AssignTurns() {
    _roomFlow.AssignTurns();
}

void VarnNetworkManager::LoadFakePlayers(int count) {
    _roomFlow.LoadFakePlayers(count);
}

void VarnNetworkManager::Connect() {
    _roomFlow.Connect();
}

void VarnNetworkManager::Disconnect() {
    _roomFlow.Disconnect();
}

void VarnNetworkManager::StopMatchmaking() {
    _roomFlow.StopMatchmaking();
}

void VarnNetworkManager::OnConnectedToMaster() {
    _roomFlow.OnConnectedToMaster();
}

void VarnNetworkManager::OnJoinedLobby() {
    _roomFlow.OnJoinedLobby();
}

void VarnNetworkManager::OnJoinARandomRoom() {
    _roomFlow.OnJoinARandomRoom();
}

void VarnNetworkManager::CreateARoom() {
    _roomFlow.CreateARoom();
}

void VarnNetworkManager::CreateRoom(const std::string& roomCode) {
    _roomFlow.CreateRoom(roomCode);
}

void VarnNetworkManager::JoinRoom(const std::string& roomCode) {
    _roomFlow.JoinRoom(roomCode);
}

void VarnNetworkManager::OnJoinRandomFailed(int code, const std::string& message) {
    _roomFlow.OnJoinRandomFailed(code, message);
}

void VarnNetworkManager::OnCreatedRoom() {
    _roomFlow.OnCreatedRoom();
}

void VarnNetworkManager::OnCreateRoomFailed(int code, const std::string& message) {
    _roomFlow.OnCreateRoomFailed(code, message);
}

void VarnNetworkManager::OnJoinedRoom() {
    _roomFlow.OnJoinedRoom();
}

void VarnNetworkManager::OnJoinRoomFailed(int code, const std::string& message) {
    _roomFlow.OnJoinRoomFailed(code, message);
}

void VarnNetworkManager::OnPlayerEnteredRoom(const realtime::RealtimeMember& member) {
    _roomFlow.OnPlayerEnteredRoom(member);
}

void VarnNetworkManager::OnCloseRoom() {
    _roomFlow.OnCloseRoom();
}

void VarnNetworkManager::OnPlayerPropertiesUpdate(const realtime::RealtimeMember& member,
                                                  const wire::PropertyTable& changed) {
    _roomFlow.OnPlayerPropertiesUpdate(member, changed);
}

void VarnNetworkManager::SwitchMasterClient() {
    _roomFlow.SwitchMasterClient();
}

void VarnNetworkManager::OnMasterClientSwitched(const realtime::RealtimeMember& newMaster) {
    _roomFlow.OnMasterClientSwitched(newMaster);
}

void VarnNetworkManager::OnPlayerLeftRoom(const realtime::RealtimeMember& member) {
    _roomFlow.OnPlayerLeftRoom(member);
}

void VarnNetworkManager::OnDisconnected(wire::DisconnectCause cause) {
    _rejoin.OnDisconnected(cause);
}

void VarnNetworkManager::RejoinGame() {
    _rejoin.RejoinGame();
}

void VarnNetworkManager::GetLatestState() {
    _rejoin.GetLatestState();
}

void VarnNetworkManager::FetchLatestTimerAfterDelay() {
    _rejoin.FetchLatestTimerAfterDelay();
}

void VarnNetworkManager::SendLatestState(int localTurn, int requestingActor) {
    _rejoin.SendLatestState(localTurn, requestingActor);
}

void VarnNetworkManager::SendTheLatestGameState() {
    _rejoin.SendTheLatestGameState();
}

void VarnNetworkManager::RecieveLatestState(const std::string& latestGameData, bool isResultBeingShown) {
    _rejoin.RecieveLatestState(latestGameData, isResultBeingShown);
}

void VarnNetworkManager::OnRejoinedSuccessfully(int playerActor) {
    _rejoin.OnRejoinedSuccessfully(playerActor);
}

void VarnNetworkManager::OnFetchLatestTime(int requestingActor) {
    _rejoin.OnFetchLatestTime(requestingActor);
}

void VarnNetworkManager::ReceiveLatestTime(float latestTimer) {
    _rejoin.ReceiveLatestTime(latestTimer);
}

void VarnNetworkManager::OnPaused(bool paused) {
    _rejoin.OnPaused(paused);
}

}  // namespace varn
