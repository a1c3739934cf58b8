// MatchCalls: the one table of the remote calls that carry a match between the devices of a
// room. Each row gives the call's name on the wire (kept exactly, misspellings included: peers
// call these names), its argument kinds, where it is sent, who may send it and what happens to
// it while the receiving device rejoins. The network layer registers, sends, checks and holds
// the calls by this table only; no call name is written anywhere else.
//
// Who may send:
// - Master: the room's master client (or this device itself).
// - Seat: the member seated on the seat that the call speaks for (`seat`: an argument, the
//   round's Czar or the first Czar's seat 0); the master client speaks for every seat, since it
//   plays the computer seats.
// - Member: the member named by a member argument, which must be the sender itself.
// - Anyone: any member of the room.
//
// While rejoining (in the background, reconnecting or waiting for the state snapshot):
// - Deliver: applied as always.
// - Drop: ignored; the snapshot that follows replaces its effect.
// - Hold: a play of the round. While the state is on its way it is held and offered again once
//   the state is applied, as long as the phase it belongs to (`owedIn`) is still open; at other
//   times in a rejoin it is dropped.
//
// Limits: at most three arguments per call; names and rows are compile-time constants.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sdk/wire/Messages.h"
#include "sdk/wire/Value.h"
#include "src/match/GameState.h"

namespace varn {

enum class MatchCall : std::uint8_t {
    StartTheMatch,
    OnReadyForMatch,
    AllAreReadyForMatch,
    ShareQuestionsToParticipants,
    ShareAnswersToParticipants,
    PickedAQuestion,
    PickedAnswer,
    HostHasToSelectAWinner,
    PickedWinner,
    StartNextRound,
    TimeOut,
    ShareFakeDetails,
    OnStartedFollowing,
    SendLatestState,
    RecieveLatestState,
    OnRejoinedSuccessfully,
    OnFetchLatestTime,
    ReceiveLatestTime,
    AskForDecks,
    Count
};

enum class CallSender : std::uint8_t { Master, Seat, Member, Anyone };
enum class CallRejoin : std::uint8_t { Deliver, Drop, Hold };

// Which seat a Seat call speaks for.
enum class CallSeat : std::uint8_t {
    None,
    Argument,   // the seat is the argument at `seatArgument`
    Czar,       // the round's Czar
    FirstCzar,  // seat 0, whose device deals the decks at the match start
};

// Phases as a mask, for the phase a held play belongs to.
using PhaseMask = std::uint8_t;
constexpr PhaseMask PhaseBit(GameState state) {
    return static_cast<PhaseMask>(1U << static_cast<unsigned>(GameStateNumber(state)));
}

struct MatchCallSpec {
    MatchCall call;
    std::string_view name;
    std::array<wire::ValueType, 3> kinds{};
    std::uint8_t arity = 0;
    wire::RpcTarget target = wire::RpcTarget::All;
    CallSender sender = CallSender::Anyone;
    CallSeat seat = CallSeat::None;
    std::uint8_t seatArgument = 0;  // for CallSeat::Argument, and the member argument of Member
    CallRejoin rejoin = CallRejoin::Deliver;
    PhaseMask owedIn = 0;  // for Hold: the phases in which the play is still owed

    std::span<const wire::ValueType> Kinds() const { return {kinds.data(), arity}; }
};

// The table, in MatchCall order.
const std::array<MatchCallSpec, static_cast<std::size_t>(MatchCall::Count)>& MatchCalls();
const MatchCallSpec& Spec(MatchCall call);
// The row of a name received from the wire, or nothing for a name that is no call of the match.
const MatchCallSpec* FindMatchCall(std::string_view name);

// What the receiving device knows about a call's sender when it checks its authority.
struct CallSenderFacts {
    bool fromSelf = false;    // this device sent it
    bool fromMaster = false;  // the room's master client sent it
    int senderSeat = -1;      // the sender's seat (its "PlayerID"), -1 when it has none
    int senderActor = 0;
    int czarSeat = -1;  // the round's Czar on this device
};

// Whether the sender may send this call with these arguments (the kinds are checked already).
bool MaySend(const MatchCallSpec& spec, const CallSenderFacts& facts, const wire::ValueList& args);

enum class CallArrival : std::uint8_t { Deliver, Drop, Hold };
// What to do with a call that arrives: `rejoining` while the device is in the background,
// reconnecting or waiting for a snapshot; `awaitingState` from a state request until the state
// arrives.
CallArrival OnArrival(const MatchCallSpec& spec, bool rejoining, bool awaitingState);
// Whether a held play is still owed in this phase, so that it is offered again.
bool StillOwed(const MatchCallSpec& spec, GameState state);

}  // namespace varn
