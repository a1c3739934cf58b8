// MatchDeckExchange: the match's two decks between the devices of a room. The first Czar's device
// deals and sends both decks to everyone; a member that lacks one asks, and the master client
// (or the first Czar's device) holding whole decks sends both to that member alone. A device
// that holds its deck keeps it: a late copy (answering a request of rounds ago) would give it
// other cards than everyone else's.
//
// Limits: a part of VarnNetworkManager, which owns it and carries its calls; main thread only.
// The decks themselves are the match engine's (MatchDecks).
#pragma once

#include <string>

namespace varn {

class VarnNetworkManager;

class MatchDeckExchange {
  public:
    explicit MatchDeckExchange(VarnNetworkManager& net) : _net(net) {}

    // Both decks of this device to every other member (actor 0) or to one.
    void ShareDecks(int actor = 0);
    void AskForDecks();
    void OnAskedForDecks(int requestingActor);
    void ShareQuestionsToParticipants(const std::string& questions);
    void ShareAnswersToParticipants(const std::string& answers);

  private:
    VarnNetworkManager& _net;
};

}  // namespace varn
