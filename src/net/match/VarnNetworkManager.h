// VarnNetworkManager: carries one match between the devices of a room. Every decision that other
// devices must apply (the question, an answer, the verdict, the next round, a time-out, the
// seats' details) goes out as a remote call of the match's call table (MatchCalls.h) on the
// match's network object, and every device applies what it receives to its own VarnGameManager.
// It is the match engine's link to the room (MatchLink). Its parts run the room's life for the
// match (MatchRoomFlow: connect, lobby, random or private room, seating, filling with computer
// players, master-client hand-over, departures) and bring a device back after a lost connection
// or a return from the background (RejoinRecovery: rejoin, state request, snapshot), pass the
// decks to the members that lack them (MatchDeckExchange) and answer what the room says of its
// members (RoomMembers: master, seats, who is away, free seats). This file registers, sends,
// checks and hands the calls over; its header gives the parts' operations their names.
//
// Every call of the table is registered with the realtime client on `MyRoomView` with its
// argument kinds; they are the only methods a peer can invoke. When one arrives, the table says
// whether it is held or dropped during a rejoin (in the background `IsMinized`, rejoining
// `isRejoining`, waiting for a snapshot `IsRejoiningPhase`) and whether its sender may send it;
// then it is applied. The layer decides by the match model's phase, never by a screen.
//
// Limits: one match per scene, and the match engine must be in the scene (a layout error
// otherwise); main thread only. It works through the app's RoomServiceManager (created on first
// use when the scene has none). Seat numbers from peers are checked against the match's seats
// before they index anything; argument kinds are checked by the client.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "sdk/realtime/RealtimeClient.h"
#include "src/match/MatchCalls.h"
#include "src/match/MatchLink.h"
#include "src/match/MatchState.h"
#include "src/match/VarnGameManager.h"
#include "src/net/match/MatchDeckExchange.h"
#include "src/net/match/MatchRoomFlow.h"
#include "src/net/match/RejoinRecovery.h"
#include "src/net/match/RoomMembers.h"
#include "src/util/Compression.h"

namespace varn {

class RoomServiceManager;

class VarnNetworkManager : public engine::Behaviour, public realtime::RealtimeListener, public MatchLink {
  public:
    static constexpr int kMatchViewId = 2;  // the match's network object (1 is the room manager's)
    static constexpr int kMaxReconnectsTried = 9;
    static constexpr double kRejoinRetrySeconds = 5.0;
    static constexpr int kRoomTtlMs = 30000;
    static constexpr int kMaxRoomCodeRetries = 5;

    // Member property keys.
    static constexpr const char* kPlayerID = "PlayerID";
    static constexpr const char* kPlayerName = "PlayerName";
    static constexpr const char* kPlayerPhotoID = "PlayerPhotoID";
    static constexpr const char* kPlayerBackendID = "PlayerBackendID";

    engine::Handle<VarnGameManager> VarnGame;
    int MyRoomView = kMatchViewId;
    bool ManualDisconnection = false;
    bool isRejoining = false;
    int ReconnectsTried = 0;
    bool IsMinized = false;
    bool IsRejoiningPhase = false;
    engine::Event<> OnNewRound;
    // Actor numbers of the members waiting for a snapshot (master client).
    std::vector<int> RequestLatestStatePlayers;

    // ---- sending ----
    // A call of the match to the receivers of its row (the match engine's way out).
    void Send(MatchCall call, const wire::ValueList& args) override { SendCall(call, args); }
    void StartMatch() { SendCall(MatchCall::StartTheMatch); }
    void StartNewRound() { SendCall(MatchCall::StartNextRound); }
    void LoadFakePlayers(int count) override { _roomFlow.LoadFakePlayers(count); }
    void StartedFollowing(const std::string& text, int localID) {
        SendCall(MatchCall::OnStartedFollowing, {text, localID});
    }
    void GetLatestState() { _rejoin.GetLatestState(); }
    void FetchLatestTimerAfterDelay() { _rejoin.FetchLatestTimerAfterDelay(); }
    void SendTheLatestGameState() { _rejoin.SendTheLatestGameState(); }

    // ---- queries (RoomMembers) ----
    bool IsMasterClient() const override { return _members.IsMasterClient(); }
    bool IsInRoom() const override { return _members.IsInRoom(); }
    std::string GetRoomName() const { return _members.GetRoomName(); }
    int GetNumberOfFakePlayers() const override { return _members.GetNumberOfFakePlayers(); }
    bool IsOnlyPlayerInRoom() const { return _members.IsOnlyPlayerInRoom(); }
    bool IsSeatAway(int seat) const override { return _members.IsSeatAway(seat); }
    void AskForDecks() override { _decks.AskForDecks(); }
    void OnInvokeNewRound() override { OnNewRound.Raise(); }
    std::string CardLanguage() const override { return _roomFlow.RoomCardLanguage(); }

    // ---- room lifecycle (MatchRoomFlow, RejoinRecovery) ----
    void Connect() override { _roomFlow.Connect(); }
    void Disconnect() override { _roomFlow.Disconnect(); }
    void StopMatchmaking() override { _roomFlow.StopMatchmaking(); }
    void OnJoinARandomRoom() { _roomFlow.OnJoinARandomRoom(); }
    void CreateARoom() { _roomFlow.CreateARoom(); }
    void CreateRoom(const std::string& roomCode) { _roomFlow.CreateRoom(roomCode); }
    void JoinRoom(const std::string& roomCode) { _roomFlow.JoinRoom(roomCode); }
    void UpdateCustomProperties(const std::string& key, const AnyValue& value);
    template <typename T>
    std::optional<T> GetCustomProperties(const std::string& key,
                                         const realtime::RealtimeMember& member) const;
    void AssignTurns() { _roomFlow.AssignTurns(); }
    void OnCloseRoom() { _roomFlow.OnCloseRoom(); }
    void SwitchMasterClient() { _roomFlow.SwitchMasterClient(); }
    void RejoinGame() { _rejoin.RejoinGame(); }

    // ---- receivers (the names peers call) ----
    void StartTheMatch();
    void OnReadyForMatch(int playerID);
    void AllAreReadyForMatch();
    void ShareQuestionsToParticipants(const std::string& questions) {
        _decks.ShareQuestionsToParticipants(questions);
    }
    void ShareAnswersToParticipants(const std::string& answers) {
        _decks.ShareAnswersToParticipants(answers);
    }
    void PickedAQuestion(const std::string& question);
    void PickedAnswer(const std::string& answer, int participantID);
    void HostHasToSelectAWinner();
    void PickedWinner(const std::string& answer, int winningID);
    void StartNextRound();
    void TimeOut();
    void ShareFakeDetails(const std::string& playerName, int playerPhotoID, int playerID);
    void OnStartedFollowing(const std::string& text, int localID);
    void SendLatestState(int localTurn, int requestingActor) {
        _rejoin.SendLatestState(localTurn, requestingActor);
    }
    void RecieveLatestState(const std::string& latestGameData, bool isResultBeingShown) {
        _rejoin.RecieveLatestState(latestGameData, isResultBeingShown);
    }
    void OnRejoinedSuccessfully(int playerActor) { _rejoin.OnRejoinedSuccessfully(playerActor); }
    void OnFetchLatestTime(int requestingActor) { _rejoin.OnFetchLatestTime(requestingActor); }
    void ReceiveLatestTime(float latestTimer) { _rejoin.ReceiveLatestTime(latestTimer); }
    // A member lacks a deck: the master client, or the first Czar's device, holding whole decks
    // sends both to that member alone.
    void OnAskedForDecks(int requestingActor) { _decks.OnAskedForDecks(requestingActor); }

    // ---- service notifications (MatchRoomFlow, RejoinRecovery) ----
    void OnConnectedToMaster() override { _roomFlow.OnConnectedToMaster(); }
    void OnJoinedLobby() override { _roomFlow.OnJoinedLobby(); }
    void OnCreatedRoom() override { _roomFlow.OnCreatedRoom(); }
    void OnCreateRoomFailed(int code, const std::string& message) override {
        _roomFlow.OnCreateRoomFailed(code, message);
    }
    void OnJoinedRoom() override { _roomFlow.OnJoinedRoom(); }
    void OnJoinRoomFailed(int code, const std::string& message) override {
        _roomFlow.OnJoinRoomFailed(code, message);
    }
    void OnJoinRandomFailed(int code, const std::string& message) override {
        _roomFlow.OnJoinRandomFailed(code, message);
    }
    void OnPlayerEnteredRoom(const realtime::RealtimeMember& member) override {
        _roomFlow.OnPlayerEnteredRoom(member);
    }
    void OnPlayerLeftRoom(const realtime::RealtimeMember& member) override {
        _roomFlow.OnPlayerLeftRoom(member);
    }
    void OnMasterClientSwitched(const realtime::RealtimeMember& newMaster) override {
        _roomFlow.OnMasterClientSwitched(newMaster);
    }
    void OnPlayerPropertiesUpdate(const realtime::RealtimeMember& member,
                                  const wire::PropertyTable& changed) override {
        _roomFlow.OnPlayerPropertiesUpdate(member, changed);
    }
    void OnDisconnected(wire::DisconnectCause cause) override { _rejoin.OnDisconnected(cause); }

    void OnPaused(bool paused) { _rejoin.OnPaused(paused); }

    RoomServiceManager& rooms() const { return *_rooms; }

  protected:
    void Awake() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;

  private:
    realtime::RealtimeClient& client() const;
    // While a rejoin is under way the calls that reach the device are older than the state it
    // is about to ask for, which holds their effect.
    bool Guarded() const { return IsRejoiningPhase || IsMinized || isRejoining; }
    bool IsSeat(int seat) const;
    // The match engine this layer carries (present behind every entry's check).
    VarnGameManager& MatchEngine() const;
    // Where the match is; the screens follow it, this layer never looks at them.
    MatchPhase Phase() const;
    void RegisterReceivers();
    // A call as it arrives, and as it is applied once the rejoin hold and authority allow.
    void Arrive(const MatchCallSpec& spec, const realtime::RpcInfo& info, const wire::ValueList& args);
    void Deliver(const MatchCallSpec& spec, const realtime::RpcInfo& info, const wire::ValueList& args,
                 bool drop);
    void SendCall(MatchCall call, const wire::ValueList& args = {}, int targetActor = 0);
    // Both decks of this device to every other member (actor 0) or to one.
    void ShareDecks(int actor = 0) { _decks.ShareDecks(actor); }
    void Alert(const std::string& title, const std::string& text, bool showAd);
    void LeaveToMainMenu(bool showAd);
    int SeatOf(int actorNumber) const { return _members.SeatOf(actorNumber); }
    // A callback for something that outlives this layer (the app's connectivity probe, its
    // alert): it does nothing once the layer is destroyed, as delayed calls do.
    template <typename F>
    auto WhileAlive(F action) {
        return [self = engine::Handle<VarnNetworkManager>(this), action = std::move(action)](auto... args) {
            if (self.alive()) action(args...);
        };
    }
    int MemberCount() const { return _members.MemberCount(); }

    // The parts, each one concept; they work on the state below.
    friend class MatchRoomFlow;
    friend class RejoinRecovery;
    friend class MatchDeckExchange;
    friend class RoomMembers;
    MatchRoomFlow _roomFlow{*this};
    RejoinRecovery _rejoin{*this};
    MatchDeckExchange _decks{*this};
    RoomMembers _members{*this};

    RoomServiceManager* _rooms = nullptr;
    bool _matchmaking = false;  // a room request of this match is wanted once in the lobby
    int _connectRequests = 0;   // Connect() calls so far: an answer to one that was given up is dropped
    bool _startedMatch = false;
    int _roomCodeRetries = 0;
    // Set from the state request until the state arrives; calls held meanwhile and the
    // receivers that may take them again.
    bool _awaitingState = false;
    std::vector<HeldMatchCall> _heldCalls;
    int _stateSender = 0;
    engine::Subscription _deferredStateReply;
    engine::Subscription _clientRebuilt;
    engine::Subscription _resultShown;
};

}  // namespace varn

#include "src/net/services/RoomServiceManager.h"

namespace varn {

template <typename T>
std::optional<T> VarnNetworkManager::GetCustomProperties(const std::string& key,
                                                         const realtime::RealtimeMember& member) const {
    return _rooms->GetCustomProperties<T>(key, member);
}

}  // namespace varn
