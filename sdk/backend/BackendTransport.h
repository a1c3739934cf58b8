// BackendTransport: how BackendClient's requests reach the backend. A request is an operation
// name, a JSON object and the session ticket; its answer is the service's status and JSON body,
// or a transport error. `done` runs exactly once, on any thread (the client queues it for its
// Service()); it may run inside Send() itself.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "base/Result.h"

namespace varn::backend {

struct TransportAnswer {
    int status = 0;
    nlohmann::json body;
};

class BackendTransport {
  public:
    virtual ~BackendTransport() = default;
    virtual void Send(std::string operation, nlohmann::json body, std::string ticket,
                      std::function<void(Result<TransportAnswer>)> done) = 0;
};

}  // namespace varn::backend
