// HttpBackendServer: the game backend over HTTP with JSON, hosted by the daemon. Every operation
// of BackendService is `POST /v1/<operation>` with a JSON object body and the session ticket in
// the `X-Session-Ticket` header; `GET /v1/time` works too. Every answer is JSON: the result with
// 200, or {"error": {"code", "name", "message"}} with a 4xx status for any fault of the request
// (malformed, oversized, unknown path or method) and 503 only when the store fails.
//
// Event-driven (Boost.Beast on asio): a few I/O threads serve every connection, so an open or
// slow connection costs a socket and a few kilobytes, never a thread. Handlers that wait on a
// server (PostgreSQL commits, Redis) run on a separate pool of workers; on SQLite a request is
// handled on its event loop and only the wait for its writes' sync runs on a worker. Against slow clients: a
// request's header must be complete within `headerTimeoutMs` of its first byte and its body within
// `bodyTimeoutMs` after that; a kept-alive connection idle for `idleTimeoutMs` is closed. TCP_NODELAY is on
// (keep-alive requests would otherwise wait on delayed ACKs), bodies are capped. Listens on
// loopback by default.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/Result.h"

namespace varn::backend {

class BackendService;

struct HttpBackendServerConfig {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port, see port()
    // Workers that run the handlers (and wait on the store's syncs); concurrent writes share
    // one sync, so more workers mean larger groups.
    std::size_t threads = 32;
    std::size_t ioThreads = 4;
    int headerTimeoutMs = 10'000;
    int bodyTimeoutMs = 10'000;
    int idleTimeoutMs = 60'000;
    int writeTimeoutMs = 10'000;
};

class HttpBackendServer {
  public:
    HttpBackendServer(BackendService& service, HttpBackendServerConfig config);
    ~HttpBackendServer();
    HttpBackendServer(const HttpBackendServer&) = delete;
    HttpBackendServer& operator=(const HttpBackendServer&) = delete;

    // Binds and starts serving on threads of its own.
    Status Start();
    // Closes every connection; requests being handled finish first.
    void Stop();
    int port() const { return _port; }

    struct Impl;  // the connections' shared state, inside the implementation

  private:
    std::unique_ptr<Impl> _impl;
    int _port = 0;
};

}  // namespace varn::backend
