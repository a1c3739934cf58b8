// ClientTransport: the link between one realtime client and the room service. Two kinds exist:
// EnetTransport (reliable UDP to the daemon) and the in-process link of InProcessRoomService.
// A transport never calls back: the client polls it from its Service() call, so every
// notification is delivered on the thread and in the frame that services the client.
// Messages are reliable and ordered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/realtime/ServiceSettings.h"
#include "sdk/wire/ResultCodes.h"
#include "sdk/wire/Value.h"

namespace varn::realtime {

struct TransportEvent {
    enum class Kind { Connected, Message, Disconnected };
    Kind kind = Kind::Message;
    wire::Bytes bytes;                                          // Message
    wire::DisconnectCause cause = wire::DisconnectCause::None;  // Disconnected
};

class ClientTransport {
  public:
    virtual ~ClientTransport() = default;
    // Starts connecting; the outcome arrives through Poll (Connected, or Disconnected with
    // ExceptionOnConnect). Opening again after a Disconnected starts a new link.
    virtual void Open() = 0;
    virtual void Send(wire::Bytes bytes) = 0;
    // Pushes queued outgoing messages onto the network now rather than at the next Poll.
    virtual void Flush() = 0;
    // Ends the link after what was queued has gone; nothing more is reported for it.
    virtual void Close() = 0;
    virtual void Poll(std::int64_t nowMs, std::vector<TransportEvent>& out) = 0;
    // Link settings: the resend budget and how long the link is kept alive while Poll is not
    // called (the app is in the background). Applied to the current link and the next ones.
    virtual void ApplySettings(const ServiceSettings& settings) = 0;
    // The next Open goes to the game server a master named instead of the address the
    // transport was made for; false when this kind of link cannot go elsewhere.
    virtual bool Retarget(const std::string& host, std::uint16_t port) {
        (void)host;
        (void)port;
        return false;
    }
    // The next Open goes to the address the transport was made for again.
    virtual void RetargetToEntry() {}
};

}  // namespace varn::realtime
