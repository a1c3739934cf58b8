// VoiceService (daemon side): hosts the voice service, its TCP control port and UDP media port
// on one number (--voice-port, 0 picks a free one; "voice" in ports.json). Tokens are checked
// under the daemon's token key (token.key in the data directory, shared with the backend that
// signs them) and must name the issuer --voice-issuer. --no-voice switches it off.
#pragma once

#include <memory>

#include "apps/varnd/HostedService.h"

namespace varn::voice {
class VoiceServer;
}

namespace varnd {

class VoiceService : public HostedService {
  public:
    VoiceService();
    ~VoiceService() override;
    std::string name() const override { return "voice"; }
    std::string description() const override { return "the voice service (channels and a UDP relay)"; }
    void AddFlags(FlagSet& flags) override;
    varn::Result<BoundPorts> Start(const DaemonConfig& config) override;
    void Stop() override;

  private:
    std::unique_ptr<varn::voice::VoiceServer> _server;
};

}  // namespace varnd
