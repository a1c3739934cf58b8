// VoiceTokenSource: asks the backend ("voice/token" over HTTP, with the player's session
// ticket) for the voice service's access tokens: one for the login, one for each channel join.
// The backend signs them; the client never holds the key. Blocking: call it off the main loop
// or accept a round trip on loopback.
#pragma once

#include <string>

#include "base/Result.h"

namespace varn::voice {

class VoiceTokenSource {
  public:
    VoiceTokenSource(std::string host, int port, std::string ticket)
        : _host(std::move(host)), _port(port), _ticket(std::move(ticket)) {}
    Result<std::string> LoginToken() const { return Request("login", ""); }
    Result<std::string> JoinToken(const std::string& channel) const { return Request("join", channel); }

  private:
    Result<std::string> Request(const std::string& action, const std::string& channel) const;
    std::string _host;
    int _port;
    std::string _ticket;
};

}  // namespace varn::voice
