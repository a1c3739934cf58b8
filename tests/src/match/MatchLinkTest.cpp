// The match engine's link to the room: the offline link stands in whenever no link is attached,
// including once an attached link is gone.
#include "src/match/MatchLink.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace varn {
namespace {

// A link that is an engine object, as the network manager is, and records what it was sent.
struct RoomLink final : engine::Object, MatchLink {
    RoomLink() : engine::Object("link") {}
    engine::Host* host() const override { return nullptr; }
    bool IsMasterClient() const override { return true; }
    bool IsInRoom() const override { return true; }
    void Send(MatchCall call, const wire::ValueList& /*args*/) override { sent.push_back(call); }
    int GetNumberOfFakePlayers() const override { return 2; }
    std::vector<MatchCall> sent;
};

TEST(MatchLinkRef, WithNoLinkTheOfflineLinkAnswersAndSendsNothing) {
    for (MatchLinkRef ref : {MatchLinkRef(), MatchLinkRef(nullptr)}) {
        EXPECT_FALSE(ref.attached());
        EXPECT_FALSE(ref->IsMasterClient());
        EXPECT_FALSE(ref->IsInRoom());
        EXPECT_EQ(ref->GetNumberOfFakePlayers(), 0);
        ref->Send(MatchCall::PickedAnswer, {std::string("a"), 1});  // goes nowhere
        ref->Connect();
        ref->Disconnect();
        EXPECT_EQ(ref.get(), &OfflineMatchLink::instance());
    }
}

TEST(MatchLinkRef, AnAttachedLinkCarriesTheCallsUntilItIsGone) {
    auto link = std::make_unique<RoomLink>();
    MatchLinkRef ref = link.get();
    EXPECT_TRUE(ref.attached());
    EXPECT_TRUE(ref->IsMasterClient());
    ref->Send(MatchCall::TimeOut, {});
    EXPECT_EQ(link->sent, std::vector<MatchCall>{MatchCall::TimeOut});
    link.reset();
    // The reference never dangles: the offline link stands in again.
    EXPECT_FALSE(ref.attached());
    EXPECT_FALSE(ref->IsMasterClient());
    ref->Send(MatchCall::TimeOut, {});
    ref = nullptr;
    EXPECT_FALSE(ref.attached());
}

}  // namespace
}  // namespace varn
