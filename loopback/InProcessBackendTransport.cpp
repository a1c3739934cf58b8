/*
 * Carries each request to the backend core as a direct call, so `done` runs with the answer's
 * status and JSON before Send() returns.
 */
#include "loopback/InProcessBackendTransport.h"

#include "services/backend/BackendService.h"

namespace varn::backend {

void InProcessBackendTransport::Send(std::string operation, nlohmann::json body, std::string ticket,
                                     std::function<void(Result<TransportAnswer>)> done) {
    BackendAnswer answer = _service.Handle(operation, body, ticket);
    done(TransportAnswer{answer.status, answer.Json()});
}

}  // namespace varn::backend
