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
    _resultShown = MatchEngine().onResultScreenShown.Subscribe([this] {
        if (IsInRoom()) client().SetRoomProperties({{RejoinRecovery::kMatchOverKey, wire::Value(true)}});
    });
}

void VarnNetworkManager::OnDestroy() {
    _deferredStateReply.Reset();
    _clientRebuilt.Reset();
    _resultShown.Reset();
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

// ------------------------------------------------------------------------------ room lifecycle

void VarnNetworkManager::UpdateCustomProperties(const std::string& key, const AnyValue& value) {
    _rooms->UpdateCustomProperties(key, value);
}

}  // namespace varn
