// RejoinRecovery: brings a device back into its match after a lost connection or a return from
// the background. It reconnects and rejoins the room (with retries, a watchdog and a limit),
// asks the master client for the match state (and asks again when the master changes on the
// way), holds the round's plays that cross the state on the way and offers them again once it
// is applied, and, on the master client, answers the members that ask (deferred to the next
// round between a winner and the next round).
//
// The pending-state logic is here: AwaitState starts it, RecieveLatestState ends it,
// Hold/ReplayHeldCalls keep what crosses it. Which calls are held is the call table's
// (MatchCalls.h).
//
// Limits: a part of VarnNetworkManager, which owns it and keeps the state it works on (the
// public flags tests and the in-game controller read); main thread only.
#pragma once

#include <string>
#include <vector>

#include "sdk/realtime/RealtimeClient.h"
#include "src/match/MatchCalls.h"

namespace varn {

class VarnNetworkManager;

// A call of a round's play that arrived while a requested state was on its way.
struct HeldMatchCall {
    int senderActor = 0;
    const MatchCallSpec* spec = nullptr;
    wire::ValueList args;
};

class RejoinRecovery {
  public:
    // A room property set by every device that reaches the result screen: a device that comes
    // back after the match ended, to a room the others have left, finds no master to tell it so.
    static constexpr const char* kMatchOverKey = "MatchOver";
    explicit RejoinRecovery(VarnNetworkManager& net) : _net(net) {}

    void OnDisconnected(wire::DisconnectCause cause);
    void RejoinGame();
    // The link was lost less than the room's member time-to-live ago.
    bool WithinTimeToLive() const;
    // The next rejoin attempt after the retry wait, from a closed link.
    void RetryRejoinLater();
    // The room is joined again: go on alone (as master, from this device's own state) or ask
    // the master client for the state.
    void OnRejoinedRoom();
    // The master changed while a state was asked for: true when that was handled here.
    bool OnMasterClientSwitched(const realtime::RealtimeMember& newMaster);
    void AskForState();
    void SendStateTo(int actor);
    void AwaitState();
    void RequestStateAgain();
    void GetLatestState();
    void FetchLatestTimerAfterDelay();
    void SendLatestState(int localTurn, int requestingActor);
    void SendTheLatestGameState();
    void RecieveLatestState(const std::string& latestGameData, bool isResultBeingShown);
    void Hold(const realtime::RpcInfo& info, const wire::ValueList& args);
    void ReplayHeldCalls(const std::vector<HeldMatchCall>& held, int stateSender);
    void OnRejoinedSuccessfully(int playerActor);
    void OnFetchLatestTime(int requestingActor);
    void ReceiveLatestTime(float latestTimer);
    void OnPaused(bool paused);

    static constexpr std::size_t kMaxHeldCalls = 64;
    // A state that would leave a seat without a hand is asked for again this often, this long
    // apart, while the decks are sent.
    static constexpr int kMaxStateRetries = 10;
    static constexpr double kStateRetrySeconds = 2.0;

  private:
    // Some device of the room reached the result screen.
    bool MatchIsOver() const;
    // A reconnect-and-rejoin whose link is still connecting or joining.
    bool AttemptUnderWay() const;
    void ArmWatchdog();
    void GiveUpRejoining();

    VarnNetworkManager& _net;
    double _linkLostAt = 0;
    int _stateRetries = 0;  // the app's real time when the match's link was lost
};

}  // namespace varn
