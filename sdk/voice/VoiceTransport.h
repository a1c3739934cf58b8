// VoiceTransport: how a voice client reaches the voice service: a control stream of JSON lines
// (reliable, ordered) and datagrams for media. The network transport speaks TCP and UDP to
// varnd; the in-process one hands both to a voice core in the same process. Receivers are
// called on the transport's own thread (or, in process, on the sender's).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/Result.h"

namespace varn::voice {

class VoiceTransportReceiver {
  public:
    virtual ~VoiceTransportReceiver() = default;
    virtual void OnControlLine(std::string line) = 0;
    virtual void OnDatagram(std::span<const uint8_t> datagram) = 0;
    // The control stream ended (the service went away, or the link broke).
    virtual void OnTransportClosed(std::string why) = 0;
};

class VoiceTransport {
  public:
    virtual ~VoiceTransport() = default;
    // Starts connecting; the receiver hears of lines, datagrams and the end from now on.
    virtual Status Open(VoiceTransportReceiver* receiver) = 0;
    // Both may be called from any thread.
    virtual void SendLine(const std::string& line) = 0;
    virtual void SendDatagram(std::span<const uint8_t> datagram) = 0;
    // Closes both; no receiver call after it returns. Idempotent.
    virtual void Close() = 0;
};

}  // namespace varn::voice
