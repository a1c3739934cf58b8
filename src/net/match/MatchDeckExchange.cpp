#include "src/net/match/MatchDeckExchange.h"

#include "engine/core/Log.h"
#include "src/match/MatchCalls.h"
#include "src/net/match/VarnNetworkManager.h"

namespace varn {

using wire::RpcTarget;

void MatchDeckExchange::ShareDecks(int actor) {
    for (MatchCall call : {MatchCall::ShareQuestionsToParticipants, MatchCall::ShareAnswersToParticipants}) {
        const std::string method(Spec(call).name);
        const wire::ValueList args{call == MatchCall::ShareQuestionsToParticipants
                                       ? _net.MatchEngine().GetQuestions()
                                       : _net.MatchEngine().GetAnswers()};
        if (!_net.client().Rpc(_net.MyRoomView, method, actor ? RpcTarget::One : Spec(call).target, args,
                               actor))
            engine::Log::Warning("Could not send " + method + " (not in a room)");
    }
}

void MatchDeckExchange::AskForDecks() {
    _net.SendCall(MatchCall::AskForDecks, {wire::MemberRef{_net.client().localActorNumber()}});
}

void MatchDeckExchange::OnAskedForDecks(int requestingActor) {
    if (_net.Phase() != MatchPhase::Playing || !_net.MatchEngine().HasWholeDecks()) return;
    if (!_net.IsMasterClient() && _net.MatchEngine().MyLocalTurn != 0) return;
    ShareDecks(requestingActor);
}

// The decks are dealt once and only shrink from then on; a copy is sent again only for a device
// that lacks one. A device holding its deck keeps it: a late copy (answering a request of rounds
// ago) would give it other cards than everyone else's.
void MatchDeckExchange::ShareQuestionsToParticipants(const std::string& questions) {
    if (!_net.MatchEngine().Questions.empty()) {
        engine::Log::Warning("A copy of the question deck ignored: this device holds its own");
        return;
    }
    _net.MatchEngine().GenerateQuestions(questions);
}

void MatchDeckExchange::ShareAnswersToParticipants(const std::string& answers) {
    if (_net.MatchEngine().HasWholeAnswerDeck()) {
        engine::Log::Warning("A copy of the answer deck ignored: this device holds its own");
        return;
    }
    _net.MatchEngine().AnswersShared(answers);
    _net.MatchEngine().GenerateAnswerCards();
}

}  // namespace varn
