// HttpBackendTransport: BackendTransport over HTTP to the daemon's backend endpoint
// (POST /v1/<operation>, ticket in X-Session-Ticket). Requests run on a few worker threads, each
// with its own kept-alive connection, so several may be in flight and finish in any order.
// A transport failure answers error 1123 (service unavailable). Destruction waits for requests
// in flight and drops the ones not yet sent, without calling them back.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/backend/BackendTransport.h"
#include "sdk/http/HttpJsonClient.h"

namespace varn::backend {

class HttpBackendTransport final : public BackendTransport {
  public:
    explicit HttpBackendTransport(http::HttpClientConfig config, std::size_t workers = 2);
    ~HttpBackendTransport() override;

    void Send(std::string operation, nlohmann::json body, std::string ticket,
              std::function<void(Result<TransportAnswer>)> done) override;

  private:
    struct Job {
        std::string operation;
        nlohmann::json body;
        std::string ticket;
        std::function<void(Result<TransportAnswer>)> done;
    };
    void Work();

    http::HttpClientConfig _config;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Job> _jobs;
    bool _stopping = false;
    std::vector<std::thread> _workers;
};

}  // namespace varn::backend
