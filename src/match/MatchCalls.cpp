/*
 * Holds the compile-time table of the match's remote calls and answers the questions that the
 * table settles. A received name is looked up with FindMatchCall, and the row it gives is then
 * passed to MaySend for the sender's authority and to OnArrival for what a rejoining device does
 * with the call. StillOwed decides later whether a held call is offered again. The functions keep
 * no state: the row and the caller's facts decide every answer, so changing a rule mostly means
 * changing a row.
 */
#include "src/match/MatchCalls.h"

namespace varn {

namespace {

using wire::RpcTarget;
using K = wire::ValueType;
using C = MatchCall;

// Bits 1 and 2, so the mask is 2 | 4 = 6. Both states are needed because a device may have
// answered already while other seats still owe their answers.
constexpr PhaseMask kAnswering =
    PhaseBit(GameState::PlayersYetToSubmitAnswers) | PhaseBit(GameState::WaitingForOthersToAnswer);

// The defaults suit a call that speaks for no seat and is delivered even during a rejoin. A row
// with Hold must also give owedIn: with the default 0, StillOwed would refuse it in every phase.
constexpr MatchCallSpec Row(C call, std::string_view name, std::array<K, 3> kinds, std::uint8_t arity,
                            RpcTarget target, CallSender sender, CallSeat seat = CallSeat::None,
                            std::uint8_t seatArgument = 0, CallRejoin rejoin = CallRejoin::Deliver,
                            PhaseMask owedIn = 0) {
    return MatchCallSpec{call, name, kinds, arity, target, sender, seat, seatArgument, rejoin, owedIn};
}

// Fills kinds up to three entries. Kinds() shows only the first `arity` of them, so a row's arity
// and its kinds must be changed together.
constexpr K N = K::Nil;  // an unused argument slot

// clang-format off
constexpr std::array<MatchCallSpec, static_cast<std::size_t>(C::Count)> kCalls = {{
    Row(C::StartTheMatch,                "StartTheMatch",                {N, N, N},                     0, RpcTarget::All,    CallSender::Master),
    Row(C::OnReadyForMatch,              "OnReadyForMatch",              {K::Int, N, N},                1, RpcTarget::All,    CallSender::Seat, CallSeat::Argument, 0),
    Row(C::AllAreReadyForMatch,          "AllAreReadyForMatch",          {N, N, N},                     0, RpcTarget::All,    CallSender::Anyone),
    Row(C::ShareQuestionsToParticipants, "ShareQuestionsToParticipants", {K::String, N, N},             1, RpcTarget::Others, CallSender::Seat, CallSeat::FirstCzar),
    Row(C::ShareAnswersToParticipants,   "ShareAnswersToParticipants",   {K::String, N, N},             1, RpcTarget::Others, CallSender::Seat, CallSeat::FirstCzar),
    Row(C::PickedAQuestion,              "PickedAQuestion",              {K::String, N, N},             1, RpcTarget::Others, CallSender::Seat, CallSeat::Czar, 0,
        CallRejoin::Hold, PhaseBit(GameState::HostHasToPickAQuestion)),
    Row(C::PickedAnswer,                 "PickedAnswer",                 {K::String, K::Int, N},        2, RpcTarget::All,    CallSender::Seat, CallSeat::Argument, 1,
        CallRejoin::Hold, kAnswering),
    Row(C::HostHasToSelectAWinner,       "HostHasToSelectAWinner",       {N, N, N},                     0, RpcTarget::Others, CallSender::Seat, CallSeat::Czar, 0,
        CallRejoin::Hold, kAnswering),
    Row(C::PickedWinner,                 "PickedWinner",                 {K::String, K::Int, N},        2, RpcTarget::Others, CallSender::Seat, CallSeat::Czar, 0,
        CallRejoin::Hold, PhaseBit(GameState::HostHasToDecideWinner)),
    Row(C::StartNextRound,               "StartNextRound",               {N, N, N},                     0, RpcTarget::All,    CallSender::Master, CallSeat::None, 0,
        CallRejoin::Drop),
    Row(C::TimeOut,                      "TimeOut",                      {N, N, N},                     0, RpcTarget::All,    CallSender::Master, CallSeat::None, 0,
        CallRejoin::Drop),
    Row(C::ShareFakeDetails,             "ShareFakeDetails",             {K::String, K::Int, K::Int},   3, RpcTarget::All,    CallSender::Master),
    Row(C::OnStartedFollowing,           "OnStartedFollowing",           {K::String, K::Int, N},        2, RpcTarget::All,    CallSender::Anyone),
    Row(C::SendLatestState,              "SendLatestState",              {K::Int, K::Member, N},        2, RpcTarget::All,    CallSender::Member, CallSeat::None, 1),
    Row(C::RecieveLatestState,           "RecieveLatestState",           {K::String, K::Bool, N},       2, RpcTarget::One,    CallSender::Master),
    Row(C::OnRejoinedSuccessfully,       "OnRejoinedSuccessfully",       {K::Member, N, N},             1, RpcTarget::Others, CallSender::Member, CallSeat::None, 0),
    Row(C::OnFetchLatestTime,            "OnFetchLatestTime",            {K::Member, N, N},             1, RpcTarget::One,    CallSender::Member, CallSeat::None, 0),
    Row(C::ReceiveLatestTime,            "ReceiveLatestTime",            {K::Float, N, N},              1, RpcTarget::One,    CallSender::Master),
    Row(C::AskForDecks,                  "AskForDecks",                  {K::Member, N, N},             1, RpcTarget::Others, CallSender::Member, CallSeat::None, 0),
}};
// clang-format on

constexpr bool RowsInOrder() {
    // Spec indexes the table by the enum's value, so row i must describe call i. A row missing at
    // the end is caught too: its zeroed entry reads as StartTheMatch, which is 0 and not its
    // index.
    for (std::size_t i = 0; i < kCalls.size(); ++i)
        if (static_cast<std::size_t>(kCalls[i].call) != i) return false;
    return true;
}
static_assert(RowsInOrder(), "the rows of the match's calls follow MatchCall");

constexpr bool NamesUnique() {
    // Compares each pair once. FindMatchCall returns the first match, so a second row with the
    // same name could never be reached.
    for (std::size_t i = 0; i < kCalls.size(); ++i)
        for (std::size_t j = i + 1; j < kCalls.size(); ++j)
            if (kCalls[i].name == kCalls[j].name) return false;
    return true;
}
static_assert(NamesUnique(), "every call of the match has a name of its own");

}  // namespace

const std::array<MatchCallSpec, static_cast<std::size_t>(MatchCall::Count)>& MatchCalls() {
    return kCalls;
}

// Indexes without a bounds check: pass a real call, never Count, which is one past the last row.
const MatchCallSpec& Spec(MatchCall call) {
    return kCalls[static_cast<std::size_t>(call)];
}

// The match is exact, including case and the misspelled names. The pointer refers to the static
// table, so it stays valid and must not be freed; callers must handle null for an unknown name.
const MatchCallSpec* FindMatchCall(std::string_view name) {
    for (const MatchCallSpec& spec : kCalls)
        if (spec.name == name) return &spec;
    return nullptr;
}

bool MaySend(const MatchCallSpec& spec, const CallSenderFacts& facts, const wire::ValueList& args) {
    // Calls this device sends itself are trusted; the master client speaks for the computer
    // seats, so it may send every seat's calls.
    const bool master = facts.fromSelf || facts.fromMaster;
    switch (spec.sender) {
        case CallSender::Anyone:
            return true;
        case CallSender::Master:
            return master;
        // Being master or the device itself gives no exemption here: the named member's actor
        // number must equal senderActor. The size and type tests come first so that asMember is
        // reached only for a member argument that exists.
        case CallSender::Member:
            // A member asks for itself only.
            return spec.seatArgument < args.size() &&
                   args[spec.seatArgument].type() == wire::ValueType::Member &&
                   args[spec.seatArgument].asMember().actorNumber == facts.senderActor;
        case CallSender::Seat: {
            if (master) return true;
            // Stays -1 when no seat can be determined, which ends in a refusal below.
            int seat = -1;
            switch (spec.seat) {
                case CallSeat::Argument:
                    // For PickedAnswer seatArgument is 1, so the arguments ("text", 3) speak for
                    // seat 3 and pass only when senderSeat is 3.
                    if (spec.seatArgument < args.size() &&
                        args[spec.seatArgument].type() == wire::ValueType::Int)
                        seat = static_cast<int>(args[spec.seatArgument].asInt());
                    break;
                case CallSeat::Czar:
                    seat = facts.czarSeat;
                    break;
                case CallSeat::FirstCzar:
                    seat = 0;
                    break;
                case CallSeat::None:
                    break;
            }
            // The test for seat >= 0 matters because -1 also means a sender without a seat.
            // Without it, an unseated member would match a Czar seat that is still -1.
            return seat >= 0 && facts.senderSeat == seat;
        }
    }
    // Reached only by a value outside the enum, which is refused.
    return false;
}

CallArrival OnArrival(const MatchCallSpec& spec, bool rejoining, bool awaitingState) {
    if (!rejoining) return CallArrival::Deliver;
    switch (spec.rejoin) {
        case CallRejoin::Deliver:
            return CallArrival::Deliver;
        case CallRejoin::Drop:
            return CallArrival::Drop;
        case CallRejoin::Hold:
            // Outside the wait for the state the play is dropped, even though the device is still
            // rejoining.
            return awaitingState ? CallArrival::Hold : CallArrival::Drop;
    }
    return CallArrival::Drop;
}

bool StillOwed(const MatchCallSpec& spec, GameState state) {
    // PickedAnswer has mask 6: in state 2 the bit is 4 and 6 & 4 is not 0, so it is offered again;
    // in state 3 the bit is 8 and the result is 0, so it is not.
    return spec.rejoin == CallRejoin::Hold && (spec.owedIn & PhaseBit(state)) != 0;
}

}  // namespace varn
