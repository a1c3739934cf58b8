// ChatService: hosts the chat service core over ENet. The core runs on the host's thread; the
// session tickets it is handed are checked by the backend on ChatTicketWorker's threads and the
// answers come back to the core on that same thread. Held private messages live in
// chat-held.db in the data directory.
#pragma once

#include "apps/varnd/EnetServiceHost.h"

namespace varnd {

class ChatService : public EnetHostedService {
  public:
    std::string name() const override { return "chat"; }
    std::string description() const override { return "the chat service (ENet)"; }
    void AddFlags(FlagSet& flags) override;
    varn::Result<BoundPorts> Start(const DaemonConfig& config) override;
};

}  // namespace varnd
