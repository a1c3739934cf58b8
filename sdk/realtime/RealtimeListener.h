// RealtimeListener: the notifications of a realtime client. Every method is called only from
// inside RealtimeClient::Service(), on the thread that services the client. Several listeners
// may be added; they are called in the order they were added.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/realtime/RealtimeRoom.h"
#include "sdk/wire/ResultCodes.h"

namespace varn::realtime {

class RealtimeListener {
  public:
    virtual ~RealtimeListener() = default;
    // The service accepted the client; also after leaving a room (ready for the next request).
    virtual void OnConnectedToMaster() {}
    virtual void OnJoinedLobby() {}
    virtual void OnLeftLobby() {}
    virtual void OnCreatedRoom() {}
    virtual void OnCreateRoomFailed(int /*code*/, const std::string& /*message*/) {}
    // Also after a successful reconnect-and-rejoin.
    virtual void OnJoinedRoom() {}
    virtual void OnJoinRoomFailed(int /*code*/, const std::string& /*message*/) {}
    virtual void OnJoinRandomFailed(int /*code*/, const std::string& /*message*/) {}
    virtual void OnLeftRoom() {}
    virtual void OnPlayerEnteredRoom(const RealtimeMember& /*member*/) {}
    // The member left for good, or became inactive (member.isInactive tells which).
    virtual void OnPlayerLeftRoom(const RealtimeMember& /*member*/) {}
    virtual void OnMasterClientSwitched(const RealtimeMember& /*newMaster*/) {}
    virtual void OnPlayerPropertiesUpdate(const RealtimeMember& /*member*/,
                                          const wire::PropertyTable& /*changed*/) {}
    virtual void OnRoomPropertiesUpdate(const wire::ValueMap& /*changed*/) {}
    virtual void OnEvent(std::uint8_t /*code*/, const wire::Value& /*content*/, int /*senderActor*/) {}
    // A request the service refused that has no notification of its own (properties, master, ...).
    virtual void OnOperationFailed(const std::string& /*operation*/, int /*code*/,
                                   const std::string& /*message*/) {}
    virtual void OnDisconnected(wire::DisconnectCause /*cause*/) {}
};

}  // namespace varn::realtime
