// A login to the backend of a daemon the test started (over its HTTP port), creating the account
// at the first one, as the game's device login does. Header only; the target links varn_http.
#pragma once

#include <string>

#include "sdk/http/HttpJsonClient.h"

namespace varn::testing {

struct DaemonLogin {
    std::string accountId;
    std::string ticket;  // empty when the login failed
};

inline DaemonLogin LogInToDaemon(int httpPort, const std::string& customId) {
    http::HttpClientConfig cfg;
    cfg.port = httpPort;
    http::HttpJsonClient client(cfg);
    auto r = client.Post("/v1/login", {{"titleId", "VARN"}, {"customId", customId}, {"createAccount", true}});
    if (!r || r.value().status != 200) return {};
    return {r.value().body.value("accountId", ""), r.value().body.value("sessionTicket", "")};
}

}  // namespace varn::testing
