// The table of the match's calls: the names peers speak, who may send each call, and what a
// rejoining device does with it.
#include "src/match/MatchCalls.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace varn {
namespace {

using wire::MemberRef;
using wire::ValueList;

// The list is checked from both sides: the lookup by name finds a call that is missing or renamed
// in the table, and the size check finds a call that the table has and the list lacks.
TEST(MatchCallTable, NamesAndArgumentKindsAreThoseOnTheWire) {
    using K = wire::ValueType;
    // The kinds stand in argument order, and an empty list means the call takes no arguments.
    struct Row {
        const char* name;
        std::vector<K> kinds;
    };
    // Peers call these exact names (the misspelt one included) with these arguments.
    const std::vector<Row> wire = {
        {"StartTheMatch", {}},
        {"OnReadyForMatch", {K::Int}},
        {"AllAreReadyForMatch", {}},
        {"ShareQuestionsToParticipants", {K::String}},
        {"ShareAnswersToParticipants", {K::String}},
        {"PickedAQuestion", {K::String}},
        {"PickedAnswer", {K::String, K::Int}},
        {"HostHasToSelectAWinner", {}},
        {"PickedWinner", {K::String, K::Int}},
        {"StartNextRound", {}},
        {"TimeOut", {}},
        {"ShareFakeDetails", {K::String, K::Int, K::Int}},
        {"OnStartedFollowing", {K::String, K::Int}},
        {"SendLatestState", {K::Int, K::Member}},
        {"RecieveLatestState", {K::String, K::Bool}},
        {"OnRejoinedSuccessfully", {K::Member}},
        {"OnFetchLatestTime", {K::Member}},
        {"ReceiveLatestTime", {K::Float}},
        {"AskForDecks", {K::Member}},
    };
    // The loop below only looks up names from this list, so without the count an extra entry in
    // MatchCalls() would go unnoticed.
    ASSERT_EQ(MatchCalls().size(), wire.size());
    for (const Row& row : wire) {
        // The null check has to be an ASSERT, because the lines after it dereference the result.
        const MatchCallSpec* spec = FindMatchCall(row.name);
        ASSERT_NE(spec, nullptr) << row.name;
        // This compares addresses, not contents. The lookup by name and the lookup by enum value
        // must land on the same entry, so an entry filed under the wrong MatchCall fails here.
        EXPECT_EQ(&Spec(spec->call), spec) << row.name;
        EXPECT_EQ(std::vector<K>(spec->Kinds().begin(), spec->Kinds().end()), row.kinds) << row.name;
    }
    // The usual spelling is not an alias for the misspelt name. Unknown and empty names give null
    // rather than some default entry.
    EXPECT_EQ(FindMatchCall("ReceiveLatestState"), nullptr);
    EXPECT_EQ(FindMatchCall(""), nullptr);
}

// The verdict depends on three things: the call's entry in the table, the facts about the sender,
// and the arguments, since some calls name a seat or a member that must be the sender's own.
TEST(MatchCallTable, AuthorityByCall) {
    // The Czar of the round is seat 2; the sender is actor 7 on seat 1 unless a case says else.
    struct Case {
        const char* name;
        MatchCall call;
        ValueList args;
        CallSenderFacts facts;
        bool allowed;
    };
    // The facts are positional: sent by this device itself, sent by the master, the sender's seat,
    // the sender's actor number, and the seat of the round's Czar.
    const CallSenderFacts member{false, false, 1, 7, 2};
    const CallSenderFacts master{false, true, 3, 9, 2};
    const CallSenderFacts self{true, false, 1, 7, 2};
    const CallSenderFacts czar{false, false, 2, 8, 2};
    // Seat 0 is not the Czar here, seat 2 is. Seat 0 may still deal the decks while the Czar of
    // the round is refused, so the deck calls go by seat 0 and not by whose round it is.
    const CallSenderFacts firstCzar{false, false, 0, 5, 2};
    // Seat -1 stands for no seat, so it matches no seat argument. PickedAnswer for seat 1 is
    // refused, while the calls open to anyone still pass.
    const CallSenderFacts unseated{false, false, -1, 6, 2};
    // The same sender can pass or fail on the argument alone. Actor 7 on seat 1 may answer for
    // seat 1 but not for seat 3, and may ask a state for MemberRef 7 but not for 8. Being the
    // master does not lift the member rule: actor 9 is refused when it asks the time for 7.
    const std::vector<Case> cases = {
        {"a member starts the match", MatchCall::StartTheMatch, {}, member, false},
        {"the master starts the match", MatchCall::StartTheMatch, {}, master, true},
        {"this device starts it itself", MatchCall::StartTheMatch, {}, self, true},
        {"a seat answers for itself", MatchCall::PickedAnswer, {std::string("a"), 1}, member, true},
        {"a seat answers for another", MatchCall::PickedAnswer, {std::string("a"), 3}, member, false},
        {"the master answers for a computer seat",
         MatchCall::PickedAnswer,
         {std::string("a"), 3},
         master,
         true},
        {"an unseated member answers", MatchCall::PickedAnswer, {std::string("a"), 1}, unseated, false},
        {"a member that is not the Czar posts the question",
         MatchCall::PickedAQuestion,
         {std::string("Q")},
         member,
         false},
        {"the Czar posts the question", MatchCall::PickedAQuestion, {std::string("Q")}, czar, true},
        {"the Czar gives the verdict", MatchCall::PickedWinner, {std::string("a"), 1}, czar, true},
        {"another seat gives the verdict", MatchCall::PickedWinner, {std::string("a"), 1}, member, false},
        {"the Czar closes the answers", MatchCall::HostHasToSelectAWinner, {}, czar, true},
        {"seat 0 deals the decks",
         MatchCall::ShareAnswersToParticipants,
         {std::string("A")},
         firstCzar,
         true},
        {"another seat deals the decks",
         MatchCall::ShareQuestionsToParticipants,
         {std::string("Q")},
         czar,
         false},
        {"a seat is ready for itself", MatchCall::OnReadyForMatch, {1}, member, true},
        {"a seat is ready for another", MatchCall::OnReadyForMatch, {2}, member, false},
        {"a member times the phase out", MatchCall::TimeOut, {}, czar, false},
        {"the master times the phase out", MatchCall::TimeOut, {}, master, true},
        {"a member fills the seats", MatchCall::ShareFakeDetails, {std::string("n"), 1, 3}, member, false},
        {"a member sends a state", MatchCall::RecieveLatestState, {std::string("s"), false}, member, false},
        {"the master sends a state", MatchCall::RecieveLatestState, {std::string("s"), false}, master, true},
        {"a member asks a state for itself", MatchCall::SendLatestState, {1, MemberRef{7}}, member, true},
        {"a member asks a state for another", MatchCall::SendLatestState, {1, MemberRef{8}}, member, false},
        {"even the master asks only for itself", MatchCall::OnFetchLatestTime, {MemberRef{7}}, master, false},
        {"a member says it is back", MatchCall::OnRejoinedSuccessfully, {MemberRef{7}}, member, true},
        {"anyone follows", MatchCall::OnStartedFollowing, {std::string("t"), 2}, unseated, true},
        {"anyone announces the start", MatchCall::AllAreReadyForMatch, {}, unseated, true},
    };
    for (const Case& c : cases) EXPECT_EQ(MaySend(Spec(c.call), c.facts, c.args), c.allowed) << c.name;
}

// The calls are sorted by what OnArrival returns and the resulting sets are compared. A call added
// to the table later that is held, or dropped with no state coming, therefore shows up by name as
// a difference.
TEST(MatchCallTable, DuringARejoinTheRoundsPlaysAreHeldOthersDroppedOrDelivered) {
    std::set<std::string> held, dropped;
    for (const MatchCallSpec& spec : MatchCalls()) {
        // Outside a rejoin every call is delivered.
        EXPECT_EQ(OnArrival(spec, false, false), CallArrival::Deliver) << spec.name;
        // The last flag, a state on its way, must make no difference while the device is not
        // rejoining.
        EXPECT_EQ(OnArrival(spec, false, true), CallArrival::Deliver) << spec.name;
        // Both results are for a rejoining device; they differ only in whether a state is on its
        // way to it.
        const CallArrival waiting = OnArrival(spec, true, true);
        const CallArrival notWaiting = OnArrival(spec, true, false);
        // Each set is filled from one of the two results only. A call missing from the held set is
        // shown not to be held while waiting, but whether it is then dropped or delivered is not
        // checked.
        if (waiting == CallArrival::Hold) held.insert(std::string(spec.name));
        if (notWaiting == CallArrival::Drop) dropped.insert(std::string(spec.name));
        EXPECT_NE(notWaiting, CallArrival::Hold) << spec.name << ": held with no state on its way";
    }
    EXPECT_EQ(held, (std::set<std::string>{"PickedAQuestion", "PickedAnswer", "HostHasToSelectAWinner",
                                           "PickedWinner"}));
    // These are the four held plays plus StartNextRound and TimeOut, which are held in neither
    // situation.
    EXPECT_EQ(dropped, (std::set<std::string>{"PickedAQuestion", "PickedAnswer", "HostHasToSelectAWinner",
                                              "PickedWinner", "StartNextRound", "TimeOut"}));
}

TEST(MatchCallTable, AHeldPlayIsOfferedAgainOnlyWhileItsPhaseIsOpen) {
    using G = GameState;
    struct Case {
        MatchCall call;
        // An empty list means the call is owed in no state at all.
        std::vector<G> owedIn;
    };
    // An answer and the closing of the answers share two states, because answers are open in both.
    // The last two calls are not among those held during a rejoin, so no state owes them.
    const std::vector<Case> cases = {
        {MatchCall::PickedAQuestion, {G::HostHasToPickAQuestion}},
        {MatchCall::PickedAnswer, {G::PlayersYetToSubmitAnswers, G::WaitingForOthersToAnswer}},
        {MatchCall::HostHasToSelectAWinner, {G::PlayersYetToSubmitAnswers, G::WaitingForOthersToAnswer}},
        {MatchCall::PickedWinner, {G::HostHasToDecideWinner}},
        {MatchCall::StartNextRound, {}},
        {MatchCall::RecieveLatestState, {}},
    };
    // Each call is tried in every state up to WinnerDeclared, so the states left out of owedIn are
    // checked too: PickedWinner must be owed in one state and refused in all the others.
    for (const Case& c : cases)
        for (int n = 0; n <= GameStateNumber(G::WinnerDeclared); ++n) {
            // The result is dereferenced without a check, so the state numbers from 0 to
            // WinnerDeclared must have no gaps.
            const G state = *GameStateFromNumber(n);
            const bool owed = std::find(c.owedIn.begin(), c.owedIn.end(), state) != c.owedIn.end();
            EXPECT_EQ(StillOwed(Spec(c.call), state), owed) << Spec(c.call).name << " in state " << n;
        }
}

}  // namespace
}  // namespace varn
