// MatchRoomFlow: the room's life for a match: connect, lobby, a random, offline or private room
// (with a fresh code when one is taken), seating and the seats' details from the members'
// properties, closing a full room and starting the match, filling empty seats with computer
// players, the master client's hand-over and a member's departure.
//
// A room's cards have one language, the creator's, kept as a room property that random joins
// filter on. A player of another language left alone after the wait for opponents tries one
// English random room; when there is none, computers fill a room of the player's own language.
//
// Limits: a part of VarnNetworkManager, which owns it and keeps the state it works on; main
// thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sdk/realtime/RealtimeClient.h"
#include "src/match/MatchTexts.h"

namespace varn {

class VarnNetworkManager;

class MatchRoomFlow {
  public:
    explicit MatchRoomFlow(VarnNetworkManager& net) : _net(net) {}

    // A friend's join refused because the room's match has started.
    static constexpr match_texts::LocText kRoomClosedText{LKeys::ROOMMATCHSTARTED};
    static constexpr match_texts::LocText kJoinFailedText{LKeys::ROOMJOINFAILED};
    static constexpr match_texts::LocText kJoinThrottledText{LKeys::TOOMANYWRONGCODES};

    void AssignTurns();
    void LoadFakePlayers(int count);
    void Connect();
    // A match's connection probe is tried this often, this long apart, before the player is told
    // that the service cannot be reached.
    static constexpr int kConnectProbes = 3;
    static constexpr double kConnectProbeRetrySeconds = 2.0;
    void StopMatchmaking();
    void Disconnect();
    void OnConnectedToMaster();
    void OnJoinedLobby();
    void OnJoinARandomRoom();
    void CreateARoom();
    void CreateRoom(const std::string& roomCode);
    void JoinRoom(const std::string& roomCode);
    void OnJoinRandomFailed(int code, const std::string& message);
    void OnCreatedRoom();
    void OnCreateRoomFailed(int code, const std::string& message);
    void OnJoinedRoom();
    void OnJoinRoomFailed(int code, const std::string& message);
    void OnPlayerEnteredRoom(const realtime::RealtimeMember& member);
    void OnCloseRoom();
    // The names of the private room's members on the room screen.
    void ShowRoomMembers();
    void TryRoomSetup(const realtime::RealtimeMember& member);
    void OnPlayerPropertiesUpdate(const realtime::RealtimeMember& member, const wire::PropertyTable& changed);
    void SwitchMasterClient();
    // Asks the service to make the next active member after `startAfterActor` that is not in
    // the background the master; false when there is none.
    bool HandOverTo(int startAfterActor);
    bool InBackground(const realtime::RealtimeMember& member) const;
    // The devices at the table move the role on from a master in the background.
    void PassOnFromAwayMaster();
    // The role reached this device while it catches up (its round may be stale): it goes on to
    // an up-to-date member, if there is one. Also true while that hand-over is on its way.
    bool PassOnWhileCatchingUp();
    bool PassingOn() const;
    void CheckPassOn(int tries);
    void OnMasterClientSwitched(const realtime::RealtimeMember& newMaster);
    void OnPlayerLeftRoom(const realtime::RealtimeMember& member);

    static constexpr const char* kCardLanguageKey = "CardLanguage";
    // The card language of the room this device is in; empty outside a room or when it names none.
    std::string RoomCardLanguage() const;

  private:
    // Where the fall back to English stands for this match request.
    enum class Fallback { None, SeekingEnglish, OwnWithComputers, Done };

    // Probes the service and, once it answers, goes on with request `request` (Connect's count).
    void ProbeAndConnect(int request, int attempt);
    std::string DeviceCardLanguage() const;
    bool FallBackToEnglish();

    VarnNetworkManager& _net;
    // When this device last passed the role on while catching up; the role coming back soon
    // after (every other member is catching up too) is kept, so it cannot go round for ever.
    double _passedOnAt = -1;
    Fallback _fallback = Fallback::None;
};

}  // namespace varn
