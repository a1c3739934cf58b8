// InProcessVoiceService: a voice core in this process, for clients in the same process (tests,
// tools, a single-machine match) without sockets. Each transport it makes is one client: its
// control lines and datagrams go straight into the core, under one lock, and the core's answers
// and forwarded frames come back to the receivers on the sender's thread.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "sdk/voice/VoiceTransport.h"
#include "services/voice/VoiceCore.h"

namespace varn::voice {

class InProcessVoiceService : public VoiceSink {
  public:
    explicit InProcessVoiceService(VoiceConfig config);
    ~InProcessVoiceService() override;
    // A transport to this service; it must go before the service does.
    std::unique_ptr<VoiceTransport> NewTransport();
    VoiceStats stats() const;

    void SendControl(ControlId to, std::string line) override;
    void CloseControl(ControlId id) override;

  private:
    class Transport;
    friend class Transport;
    void Attach(ControlId id, VoiceTransportReceiver* receiver);
    void Detach(ControlId id);
    void Line(ControlId id, const std::string& line);
    void Datagram(ControlId id, std::span<const uint8_t> datagram);

    mutable std::recursive_mutex _mutex;
    VoiceCore _core;
    std::unordered_map<ControlId, VoiceTransportReceiver*> _receivers;
    ControlId _next = 0;
    ForwardBatch _batch;
};

}  // namespace varn::voice
