// VarnNetworkManager: carries one match between the devices of a room. Every decision that other
// devices must apply (the question, an answer, the verdict, the next round, a time-out, the
// seats' details) goes out as a remote call of the match's call table (MatchCalls.h) on the
// match's network object, and every device applies what it receives to its own VarnGameManager.
// It is the match engine's link to the room (MatchLink). Its parts run the room's life for the
// match (MatchRoomFlow: connect, lobby, random or private room, seating, filling with computer
// players, master-client hand-over, departures) and bring a device back after a lost connection
// or a return from the background (RejoinRecovery: rejoin, state request, snapshot).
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
#include "src/net/match/MatchRoomFlow.h"
#include "src/net/match/RejoinRecovery.h"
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
    void Send(MatchCall call, const wire::ValueList& args) override;
    void StartMatch();
    void StartNewRound();
    void LoadFakePlayers(int count) override;
    void StartedFollowing(const std::string& text, int localID);
    void GetLatestState();
    void FetchLatestTimerAfterDelay();
    void SendTheLatestGameState();

    // ---- queries ----
    bool IsMasterClient() const override;
    bool IsInRoom() const override;
    std::string GetRoomName() const;
    int GetNumberOfFakePlayers() const override;
    bool IsOnlyPlayerInRoom() const;
    bool IsSeatAway(int seat) const override;
    void AskForDecks() override;
    void OnInvokeNewRound() override;
    std::string CardLanguage() const override;

    // ---- room lifecycle ----
    void Connect() override;
    void Disconnect() override;
    void OnJoinARandomRoom();
    void CreateARoom();
    void CreateRoom(const std::string& roomCode);
    void JoinRoom(const std::string& roomCode);
    void UpdateCustomProperties(const std::string& key, const AnyValue& value);
    template <typename T>
    std::optional<T> GetCustomProperties(const std::string& key,
                                         const realtime::RealtimeMember& member) const;
    void AssignTurns();
    void OnCloseRoom();
    void SwitchMasterClient();
    void RejoinGame();

    // ---- receivers (the names peers call) ----
    void StartTheMatch();
    void OnReadyForMatch(int playerID);
    void AllAreReadyForMatch();
    void ShareQuestionsToParticipants(const std::string& questions);
    void ShareAnswersToParticipants(const std::string& answers);
    void PickedAQuestion(const std::string& question);
    void PickedAnswer(const std::string& answer, int participantID);
    void HostHasToSelectAWinner();
    void PickedWinner(const std::string& answer, int winningID);
    void StartNextRound();
    void TimeOut();
    void ShareFakeDetails(const std::string& playerName, int playerPhotoID, int playerID);
    void OnStartedFollowing(const std::string& text, int localID);
    void SendLatestState(int localTurn, int requestingActor);
    void RecieveLatestState(const std::string& latestGameData, bool isResultBeingShown);
    void OnRejoinedSuccessfully(int playerActor);
    void OnFetchLatestTime(int requestingActor);
    void ReceiveLatestTime(float latestTimer);
    // A member lacks a deck: the master client, or the first Czar's device, holding whole decks
    // sends both to that member alone.
    void OnAskedForDecks(int requestingActor);

    // ---- service notifications ----
    void OnConnectedToMaster() override;
    void OnJoinedLobby() override;
    void OnCreatedRoom() override;
    void OnCreateRoomFailed(int code, const std::string& message) override;
    void OnJoinedRoom() override;
    void OnJoinRoomFailed(int code, const std::string& message) override;
    void OnJoinRandomFailed(int code, const std::string& message) override;
    void OnPlayerEnteredRoom(const realtime::RealtimeMember& member) override;
    void OnPlayerLeftRoom(const realtime::RealtimeMember& member) override;
    void OnMasterClientSwitched(const realtime::RealtimeMember& newMaster) override;
    void OnPlayerPropertiesUpdate(const realtime::RealtimeMember& member,
                                  const wire::PropertyTable& changed) override;
    void OnDisconnected(wire::DisconnectCause cause) override;

    void OnPaused(bool paused);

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
    void ShareDecks(int actor = 0);
    void Alert(const std::string& title, const std::string& text, bool showAd);
    void LeaveToMainMenu(bool showAd);
    int SeatOf(int actorNumber) const;
    // A callback for something that outlives this layer (the app's connectivity probe, its
    // alert): it does nothing once the layer is destroyed, as delayed calls do.
    template <typename F>
    auto WhileAlive(F action) {
        return [self = engine::Handle<VarnNetworkManager>(this), action = std::move(action)](auto... args) {
            if (self.alive()) action(args...);
        };
    }
    int MemberCount() const;

    // The parts, each one concept; they work on the state below.
    friend class MatchRoomFlow;
    friend class RejoinRecovery;
    MatchRoomFlow _roomFlow{*this};
    RejoinRecovery _rejoin{*this};

    RoomServiceManager* _rooms = nullptr;
    bool _matchmaking = false;  // a room request of this match is wanted once in the lobby
    bool _startedMatch = false;
    int _roomCodeRetries = 0;
    // Set from the state request until the state arrives; calls held meanwhile and the
    // receivers that may take them again.
    bool _awaitingState = false;
    std::vector<HeldMatchCall> _heldCalls;
    int _stateSender = 0;
    engine::Subscription _deferredStateReply;
    engine::Subscription _clientRebuilt;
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
