// HttpBackendServer: the game backend over HTTP with JSON, hosted by the daemon. Every operation
// of BackendService is `POST /v1/<operation>` with a JSON object body and the session ticket in
// the `X-Session-Ticket` header; `GET /v1/time` works too. Every answer is JSON: the result with
// 200, or {"error": {"code", "name", "message"}} with a 4xx status for any fault of the request
// (malformed, oversized, unknown path or method) and 503 only when the store fails.
// TCP_NODELAY is on (keep-alive requests would otherwise wait on delayed ACKs), bodies are
// capped, requests run on a fixed pool of threads. Listens on loopback by default.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "base/Result.h"

namespace httplib {
class Server;
}

namespace varn::backend {

class BackendService;

struct HttpBackendServerConfig {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port, see port()
    // Each kept-alive connection holds a thread while it is open, so this is also the number
    // of clients served at once; idle ones are let go after 3 seconds.
    std::size_t threads = 64;
};

class HttpBackendServer {
  public:
    HttpBackendServer(BackendService& service, HttpBackendServerConfig config);
    ~HttpBackendServer();
    HttpBackendServer(const HttpBackendServer&) = delete;
    HttpBackendServer& operator=(const HttpBackendServer&) = delete;

    // Binds and starts serving on a thread of its own.
    Status Start();
    void Stop();
    int port() const { return _port; }

  private:
    BackendService& _service;
    HttpBackendServerConfig _config;
    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = 0;
};

}  // namespace varn::backend
