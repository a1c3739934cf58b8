// MatchLink: what the match engine asks of the room it plays in. The network manager is the
// link of a networked match; without one (a scene driven directly by tests) the offline link
// stands in: it is always present, sends nothing, is in no room and is never the master
// client. The match engine talks to its link and never checks whether there is one.
//
// MatchLinkRef holds the link without owning it. A link that is an engine object (the network
// manager) is held by a handle, so a destroyed link turns back into the offline link instead of
// dangling.
//
// Limits: main thread only, like the match engine.
#pragma once

#include <cstddef>
#include <string>

#include "engine/core/Object.h"
#include "sdk/wire/Value.h"
#include "src/match/MatchCalls.h"

namespace varn {

class MatchLink {
  public:
    virtual ~MatchLink() = default;
    virtual bool IsMasterClient() const { return false; }
    virtual bool IsInRoom() const { return false; }
    // Sends a call of the match to the receivers its row names.
    virtual void Send(MatchCall /*call*/, const wire::ValueList& /*args*/) {}
    virtual void Connect() {}
    virtual void Disconnect() {}
    // The empty seats of the room, which computer players take.
    virtual int GetNumberOfFakePlayers() const { return 0; }
    virtual void LoadFakePlayers(int /*count*/) {}
    // This device lacks a deck: the master client (or the first Czar's device) sends it again.
    virtual void AskForDecks() {}
    // The person on the seat is in the background: the master's time-outs play for it.
    virtual bool IsSeatAway(int /*seat*/) const { return false; }
    // A round began (or the match ended): a state asked for meanwhile can be answered now.
    virtual void OnInvokeNewRound() {}
    // The language of the room's cards ("de"); empty when the room names none, and then the
    // device deals in its own language.
    virtual std::string CardLanguage() const { return {}; }
};

// The link of a match with no room: everything is a no-op. Stateless, so one serves all.
class OfflineMatchLink final : public MatchLink {
  public:
    static OfflineMatchLink& instance() {
        static OfflineMatchLink link;
        return link;
    }
};

class MatchLinkRef {
  public:
    MatchLinkRef() = default;
    MatchLinkRef(std::nullptr_t) {}  // NOLINT: implicit, `Network = nullptr` goes offline
    MatchLinkRef(MatchLink* link)    // NOLINT: implicit, a reference stands for the link
        : _object(dynamic_cast<engine::Object*>(link)), _link(link), _isObject(_object.get() != nullptr) {}

    MatchLink* get() const {
        if (!_link) return &OfflineMatchLink::instance();
        // A link that is an engine object counts only while it lives.
        if (_isObject && !_object) return &OfflineMatchLink::instance();
        return _link;
    }
    MatchLink* operator->() const { return get(); }
    MatchLink& operator*() const { return *get(); }
    // A link other than the offline one is attached.
    bool attached() const { return get() != &OfflineMatchLink::instance(); }

  private:
    engine::Handle<engine::Object> _object;
    MatchLink* _link = nullptr;
    bool _isObject = false;
};

}  // namespace varn
