// InProcessBackendTransport: BackendTransport straight into a BackendService core of the same
// process, for offline play and tests. The core answers at once; BackendClient still delivers
// the answer in a later Service() call, as it would over the network. The core must outlive
// the transport.
#pragma once

#include "sdk/backend/BackendTransport.h"

namespace varn::backend {

class BackendService;

class InProcessBackendTransport final : public BackendTransport {
  public:
    explicit InProcessBackendTransport(BackendService& service) : _service(service) {}

    void Send(std::string operation, nlohmann::json body, std::string ticket,
              std::function<void(Result<TransportAnswer>)> done) override;

  private:
    BackendService& _service;
};

}  // namespace varn::backend
