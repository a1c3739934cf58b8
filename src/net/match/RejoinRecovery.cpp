#include "src/net/match/RejoinRecovery.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "src/backend/BackendManager.h"
#include "src/net/match/VarnNetworkManager.h"
#include "src/player/Game.h"
#include "src/player/PlayerProfile.h"

namespace varn {

namespace {

void Log(const std::string& line) {
    engine::Log::Debug(line);
}

}  // namespace

void RejoinRecovery::OnDisconnected(wire::DisconnectCause /*cause*/) {
    if (_net.ManualDisconnection) {
        _net.ManualDisconnection = false;
        return;
    }
    _net._awaitingState = false;  // a state asked for on the old link will not come
    if (_net.isRejoining) {
        // A reconnect that was started and failed: count it and try again, instead of waiting
        // for a join notification that will never come.
        if (!_net.IsInvoking("RejoinGame")) {
            ++_net.ReconnectsTried;
            _net.CancelInvoke("RejoinWatchdog");
            _net.InvokeDelayed("RejoinGame", _net.kRejoinRetrySeconds, [this] { RejoinGame(); });
        }
        return;
    }
    if (_net.Phase() == MatchPhase::Playing) {
        _net.MatchEngine().StopVoiceChat();
        _net.MatchEngine().StopTimer();
        _net.MatchEngine().StopNewRoundCountdown();
        _net.MatchEngine().ShowReconnecting(true);
        _net.ReconnectsTried = 0;
        _linkLostAt = _net.app()->time().realtimeSinceStartup();
        RejoinGame();
        return;
    }
    _net._matchmaking = false;
    _net.Alert(_net.MatchEngine().Text(LKeys::DISCONNECTED),
               _net.MatchEngine().Text(LKeys::DISCONNECTEDFROMGAME), false);
}

bool RejoinRecovery::AttemptUnderWay() const {
    const realtime::ClientState state = _net.client().state();
    return state == realtime::ClientState::Connecting || state == realtime::ClientState::Joining;
}

void RejoinRecovery::ArmWatchdog() {
    // The way out when neither a join nor a failure ever comes back. An attempt whose link is
    // still on its way is left to finish (the link reports its own end), so a slow link is not
    // abandoned for a new one that would be as slow; the wait still counts toward the limit.
    _net.InvokeDelayed("RejoinWatchdog", 3 * _net.kRejoinRetrySeconds, [this] {
        if (!_net.isRejoining || _net.client().inRoom()) return;
        ++_net.ReconnectsTried;
        if (!AttemptUnderWay()) {
            RejoinGame();
        } else if (_net.ReconnectsTried >= _net.kMaxReconnectsTried) {
            GiveUpRejoining();
        } else {
            ArmWatchdog();
        }
    });
}

void RejoinRecovery::GiveUpRejoining() {
    _net.CancelInvoke("RejoinGame");
    _net.CancelInvoke("RejoinWatchdog");
    _net.isRejoining = false;
    _net.Alert(_net.MatchEngine().Text(LKeys::DISCONNECTED), _net.MatchEngine().Text(LKeys::NORECONNECTGAME),
               false);
}

void RejoinRecovery::RejoinGame() {
    // An attempt that looked lost got through meanwhile: the join's own handling goes on.
    if (_net.client().inRoom()) return;
    _net.isRejoining = true;
    // The probe belongs to the app and may answer after the match scene is gone.
    _net._rooms->probe().Probe(_net.WhileAlive([this](bool reachable) {
        if (!_net.isRejoining) return;
        if (!reachable) {
            Log("Not connected to internet");
            ++_net.ReconnectsTried;
            _net.CancelInvoke("RejoinGame");
            _net.InvokeDelayed("RejoinGame", _net.kRejoinRetrySeconds, [this] { RejoinGame(); });
        } else if (_net.client().inRoom() || AttemptUnderWay()) {
            // An earlier attempt is back or on its way; it reports for itself.
            _net.CancelInvoke("RejoinGame");
        } else if (_net.client().ReconnectAndRejoin()) {
            Log("Sucessfully rejoined");
            _net.CancelInvoke("RejoinGame");
            ArmWatchdog();
        } else {
            ++_net.ReconnectsTried;
            Log("Couldn't rejoin. Try again.");
            _net.CancelInvoke("RejoinGame");
            _net.InvokeDelayed("RejoinGame", _net.kRejoinRetrySeconds, [this] { RejoinGame(); });
        }
        if (_net.ReconnectsTried >= _net.kMaxReconnectsTried) GiveUpRejoining();
    }),
                               _net._rooms->isConnectedToInternet());
}

bool RejoinRecovery::WithinTimeToLive() const {
    const double away = _net.app()->time().realtimeSinceStartup() - _linkLostAt;
    return away * 1000.0 < VarnNetworkManager::kRoomTtlMs && _net.ReconnectsTried < _net.kMaxReconnectsTried;
}

void RejoinRecovery::RetryRejoinLater() {
    _net.CancelInvoke("RejoinWatchdog");
    if (!_net.IsInvoking("RejoinGame")) {
        ++_net.ReconnectsTried;
        _net.InvokeDelayed("RejoinGame", _net.kRejoinRetrySeconds, [this] { RejoinGame(); });
    }
    // A rejoin starts from a closed link; the close is not counted again (a retry waits).
    _net.client().Disconnect();
}

bool RejoinRecovery::MatchIsOver() const {
    const auto* room = _net.client().currentRoom();
    if (!room) return false;
    auto it = room->options.customProperties.find(kMatchOverKey);
    return it != room->options.customProperties.end() && it->second.type() == wire::ValueType::Bool &&
           it->second.asBool();
}

void RejoinRecovery::OnRejoinedRoom() {
    // Back: no earlier attempt's retry or watchdog may start another link.
    _net.CancelInvoke("RejoinGame");
    _net.CancelInvoke("RejoinWatchdog");
    if (MatchIsOver()) {
        _net.isRejoining = false;
        _net.Alert(_net.MatchEngine().Text(LKeys::ALERTTITLE),
                   _net.MatchEngine().Text(LKeys::CANNOTRECONNECTANYMORE), true);
        return;
    }
    // Without the decks (they had not arrived when the link went) the others' state brings the
    // request for them; alone in the room nobody can send them.
    if (_net.IsOnlyPlayerInRoom() &&
        (_net.MatchEngine().IsAnswersEmpty() || _net.MatchEngine().IsQuestionsEmpty())) {
        _net.isRejoining = false;
        _net.Alert(_net.MatchEngine().Text(LKeys::ALERTTITLE),
                   _net.MatchEngine().Text(LKeys::NORECONNECTROOM), false);
        return;
    }
    // Voice chat went with the link; it comes back with the room.
    if (_net.MatchEngine().VoiceChatWasSetup) _net.MatchEngine().StartVoiceChat();
    if (_net.IsMasterClient() && !_net.IsOnlyPlayerInRoom()) _net.SwitchMasterClient();
    if (_net.IsOnlyPlayerInRoom()) {
        _net.client().SetMasterClient(_net.client().localActorNumber());
        _net.isRejoining = false;
        if (_net.MatchEngine().CurrentGameState == GameState::WinnerDeclared) {
            _net.IsMinized = false;
            _net.IsRejoiningPhase = false;
            _net.InvokeDelayed("RejoinedAlone", 1.0, [this] {
                _net.StartNewRound();
                _net.MatchEngine().ShowReconnecting(false);
            });
        } else {
            _net.InvokeDelayed("RejoinedAlone", 1.0,
                               [this] { SendStateTo(_net.client().localActorNumber()); });
        }
        return;
    }
    _net.InvokeDelayed("RejoinedWithOthers", 1.0, [this] {
        Log("Is Rejoining Mode");
        _net.isRejoining = false;
        GetLatestState();
    });
}

bool RejoinRecovery::OnMasterClientSwitched(const realtime::RealtimeMember& newMaster) {
    if (!_net._awaitingState) return false;
    // The state was asked of a master that has gone (or handed over) and may never answer;
    // its late answer would be refused now. Ask the new master, or, when the role has come
    // here, take this device's own state, as a device left alone in the room does.
    if (!newMaster.isLocal) {
        RequestStateAgain();
        return true;
    }
    if (_net.MatchEngine().CurrentGameState == GameState::WinnerDeclared) {
        _net._awaitingState = false;
        _net.IsMinized = false;
        _net.IsRejoiningPhase = false;
        _net.MatchEngine().ShowReconnecting(false);
        _net._rooms->HideLoading();
        _net.StartNewRound();
    } else {
        SendStateTo(_net.client().localActorNumber());
    }
    return true;
}

void RejoinRecovery::AskForState() {
    _net.SendCall(MatchCall::SendLatestState,
                  {_net.MatchEngine().MyLocalTurn, wire::MemberRef{_net.client().localActorNumber()}});
}

void RejoinRecovery::SendStateTo(int actor) {
    // A match that is over can no longer be joined again: the receiver is told so.
    _net.SendCall(MatchCall::RecieveLatestState,
                  {_net.MatchEngine().GetLatestGameState(), _net.Phase() == MatchPhase::Result}, actor);
}

void RejoinRecovery::AwaitState() {
    _net._awaitingState = true;
    _net._heldCalls.clear();
}

void RejoinRecovery::RequestStateAgain() {
    AwaitState();
    AskForState();
}

void RejoinRecovery::GetLatestState() {
    _net.IsRejoiningPhase = true;
    AwaitState();
    AskForState();
}

void RejoinRecovery::FetchLatestTimerAfterDelay() {
    if (_net.IsRejoiningPhase || _net.isRejoining || !_net.IsInRoom() || _net.Phase() != MatchPhase::Playing)
        return;
    AwaitState();
    AskForState();
}

void RejoinRecovery::SendLatestState(int /*localTurn*/, int requestingActor) {
    if (!_net.IsMasterClient()) return;
    // This device's own request while the role it holds goes on to an up-to-date member: the
    // request is made again of that one when the switch comes back.
    if (requestingActor == _net.client().localActorNumber() && _net._roomFlow.PassingOn()) return;
    if (std::find(_net.RequestLatestStatePlayers.begin(), _net.RequestLatestStatePlayers.end(),
                  requestingActor) == _net.RequestLatestStatePlayers.end())
        _net.RequestLatestStatePlayers.push_back(requestingActor);
    if (!_net.MatchEngine().Match.BetweenRounds) {
        SendTheLatestGameState();
        return;
    }
    // Between a round's winner and the next round: answer with the new round's state.
    if (_net._deferredStateReply.active()) return;
    _net._deferredStateReply = _net.OnNewRound.Subscribe([this] {
        _net._deferredStateReply.Reset();
        SendTheLatestGameState();
    });
}

void RejoinRecovery::SendTheLatestGameState() {
    for (int actor : _net.RequestLatestStatePlayers) {
        const int seat = _net.SeatOf(actor);
        if (_net.IsSeat(seat)) _net.MatchEngine().Players[static_cast<std::size_t>(seat)].IsAI = false;
    }
    for (int actor : _net.RequestLatestStatePlayers) SendStateTo(actor);
}

void RejoinRecovery::RecieveLatestState(const std::string& latestGameData, bool isResultBeingShown) {
    const int stateSender = std::exchange(_net._stateSender, 0);
    auto held = std::exchange(_net._heldCalls, {});
    _net._awaitingState = false;
    if (isResultBeingShown) {
        _net.Alert(_net.MatchEngine().Text(LKeys::ALERTTITLE),
                   _net.MatchEngine().Text(LKeys::CANNOTRECONNECTANYMORE), true);
        return;
    }
    if (const auto short_ = _net.MatchEngine().HandShortfall(latestGameData);
        short_ != MatchRestore::Shortfall::None) {
        // Applied, this state would leave a seat without a hand: the missing deck comes first.
        if (short_ == MatchRestore::Shortfall::Here) {
            _net.AskForDecks();
        } else if (_net.MatchEngine().MyLocalTurn == 0 || _net.IsMasterClient()) {
            _net.ShareDecks();
        }
        if (++_stateRetries <= kMaxStateRetries) {
            _net._awaitingState = true;
            _net._heldCalls = std::move(held);
            _net.InvokeDelayed("AskForStateAgain", kStateRetrySeconds, [this] { RequestStateAgain(); });
            return;
        }
    }
    _stateRetries = 0;
    if (!_net.MatchEngine().ParseLatestGameData(latestGameData)) {
        // A state this device cannot apply would leave it silently out of step.
        _net.Alert(_net.MatchEngine().Text(LKeys::ALERTTITLE),
                   _net.MatchEngine().Text(LKeys::NORECONNECTGAME), false);
        return;
    }
    _net.MatchEngine().ShowReconnecting(false);
    _net._rooms->HideLoading();
    _net.SendCall(MatchCall::OnRejoinedSuccessfully, {wire::MemberRef{_net.client().localActorNumber()}});
    _net.IsMinized = false;
    _net.IsRejoiningPhase = false;
    ReplayHeldCalls(held, stateSender);
}

void RejoinRecovery::Hold(const realtime::RpcInfo& info, const wire::ValueList& args) {
    if (_net._heldCalls.size() >= kMaxHeldCalls) {
        engine::Log::Warning("Dropped " + *info.method + " from #" + std::to_string(info.senderActor) +
                             ": too many calls held while waiting for the match state");
        return;
    }
    const MatchCallSpec* spec = FindMatchCall(*info.method);
    if (spec) _net._heldCalls.push_back({info.senderActor, spec, args});
}

void RejoinRecovery::ReplayHeldCalls(const std::vector<HeldMatchCall>& held, int stateSender) {
    // The master's own calls came before its state on the same ordered link: the state has
    // them. Another member's call may or may not be in it, so each is offered again only while
    // the phase it belongs to is open, and the receivers ignore a repeat (a seat answers once,
    // a verdict scores once); a Czar's call of an earlier round fails the sender check, as the
    // Czar has moved on.
    for (const HeldMatchCall& call : held) {
        if (call.senderActor == stateSender || !StillOwed(*call.spec, _net.MatchEngine().CurrentGameState))
            continue;
        const std::string method(call.spec->name);
        _net.Deliver(*call.spec, realtime::RpcInfo{call.senderActor, _net.MyRoomView, &method}, call.args,
                     OnArrival(*call.spec, _net.Guarded(), false) != CallArrival::Deliver);
    }
}

void RejoinRecovery::OnRejoinedSuccessfully(int playerActor) {
    std::erase(_net.RequestLatestStatePlayers, playerActor);
    const int seat = _net.SeatOf(playerActor);
    if (!_net.IsSeat(seat)) return;
    const auto* room = _net.client().currentRoom();
    const auto* member = room ? room->GetMember(playerActor) : nullptr;
    const std::string backendID =
        member ? _net.GetCustomProperties<std::string>(_net.kPlayerBackendID, *member).value_or("") : "";
    _net.MatchEngine().SeatCameBack(seat, backendID);
}

void RejoinRecovery::OnFetchLatestTime(int requestingActor) {
    _net.SendCall(MatchCall::ReceiveLatestTime, {_net.MatchEngine().Timer}, requestingActor);
}

void RejoinRecovery::ReceiveLatestTime(float latestTimer) {
    _net.MatchEngine().Timer = latestTimer;
    _net._rooms->HideLoading();
}

void RejoinRecovery::OnPaused(bool paused) {
    if (!_net._rooms->isConnectedToInternet() || !_net.IsInRoom() || _net.Phase() != MatchPhase::Playing)
        return;
    if (paused) {
        _net.IsMinized = true;
        if (_net.IsMasterClient()) _net.SwitchMasterClient();
        _net.client().SendOutgoingCommands();
        return;
    }
    if (_net.MatchEngine().Match.BetweenRounds) {
        _net.MatchEngine().StopNewRoundCountdown();
        if (_net.MemberCount() == 1) {
            _net.IsMinized = false;
            _net.StartNewRound();
        }
    }
    if (_net.MemberCount() > 1) {
        _net._rooms->ShowLoading(_net.MatchEngine().Text(LKeys::FETCHINGSTATE));
        _net.InvokeDelayed("FetchLatestTimerAfterDelay", 1.0, [this] { FetchLatestTimerAfterDelay(); });
    } else {
        _net.IsMinized = false;
    }
}

}  // namespace varn
