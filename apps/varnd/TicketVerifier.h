// TicketVerifier: tells the daemon's chat, push and voice services whose a session ticket is, by
// asking the backend ("session/verify" over HTTP). Those services sign a client in with the
// ticket the backend gave it at login, never with an account id the client claims. The backend
// may run in this daemon or in another process (--backend-address). Blocking: call it off the
// service's own loop, from any thread (each call uses its own connection).
#pragma once

#include <string>
#include <string_view>

#include "base/Result.h"

namespace varnd {

struct DaemonConfig;

class TicketVerifier {
  public:
    // An address "HOST:PORT"; an empty one means this daemon's own backend, whose port must
    // then be among the ports bound before (the backend starts before the services that use it).
    static varn::Result<TicketVerifier> FromConfig(const DaemonConfig& config);
    TicketVerifier(std::string host, int port) : _host(std::move(host)), _port(port) {}

    // The account id (16 hex digits) of a live ticket. Code 1003 for a missing, forged, expired
    // or retired ticket; 1123 when the backend cannot be reached or answers otherwise.
    varn::Result<std::string> AccountOf(std::string_view ticket) const;

    const std::string& host() const { return _host; }
    int port() const { return _port; }

  private:
    std::string _host;
    int _port;
};

}  // namespace varnd
