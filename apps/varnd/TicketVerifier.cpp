/*
 * Turns a session ticket into an account id by posting it to the backend and sorting the answer
 * into an id, a refusal or a backend failure. FromConfig settles the backend's host and port once
 * and fails with code 2 if it cannot; AccountOf then reads only those two members, so concurrent
 * calls share no changing state.
 */
#include "apps/varnd/TicketVerifier.h"

#include <charconv>

#include "apps/varnd/HostedService.h"
#include "sdk/http/HttpJsonClient.h"

namespace varnd {

namespace {
constexpr int kNotAuthenticated = 1003;
constexpr int kServiceUnavailable = 1123;
constexpr std::size_t kMaxTicketBytes = 256;
}  // namespace

varn::Result<TicketVerifier> TicketVerifier::FromConfig(const DaemonConfig& config) {
    const std::string address = config.flags ? config.flags->GetString("backend-address") : "";
    if (address.empty()) {
        if (!config.ports || !config.ports->count("http"))
            return varn::Error{2,
                               "no backend to check session tickets: start the backend in this daemon "
                               "or name one with --backend-address HOST:PORT"};
        return TicketVerifier(config.bind == "0.0.0.0" ? "127.0.0.1" : config.bind, config.ports->at("http"));
    }
    const auto colon = address.rfind(':');
    int port = 0;
    // For "db:8080" the colon is at index 2, so parsing starts at index 3 and yields 8080.
    const char* first = address.data() + (colon == std::string::npos ? 0 : colon + 1);
    const char* last = address.data() + address.size();
    const auto parsed = std::from_chars(first, last, port);
    // from_chars stops at the first non-digit without an error, so "db:80x" is caught only because
    // parsed.ptr falls short of last.
    if (colon == std::string::npos || colon == 0 || parsed.ec != std::errc() || parsed.ptr != last ||
        port <= 0 || port > 65535)
        return varn::Error{2, "--backend-address expects HOST:PORT, got \"" + address + "\""};
    return TicketVerifier(address.substr(0, colon), port);
}

varn::Result<std::string> TicketVerifier::AccountOf(std::string_view ticket) const {
    // Refused here without a round trip: the backend would refuse them the same way.
    if (ticket.empty() || ticket.size() > kMaxTicketBytes)
        return varn::Error{kNotAuthenticated, "no valid session ticket"};
    varn::http::HttpClientConfig c;
    c.host = _host;
    c.port = _port;
    c.connectTimeoutMs = 2000;
    c.readTimeoutMs = 5000;
    c.maxAnswerBytes = 16 * 1024;
    varn::http::HttpJsonClient client(c);
    auto reply = client.Post("/v1/session/verify", nlohmann::json::object(),
                             {{"X-Session-Ticket", std::string(ticket)}});
    if (!reply.ok())
        return varn::Error{kServiceUnavailable, "the backend cannot be reached: " + reply.error().message};
    const auto& body = reply.value().body;
    // Tested before the body's shape, so a 401 counts as a refused ticket whatever its body holds,
    // and is not mistaken for an outage.
    if (reply.value().status == 401) return varn::Error{kNotAuthenticated, "the session ticket is not live"};
    if (reply.value().status != 200 || !body.is_object() || !body.contains("accountId") ||
        !body["accountId"].is_string())
        return varn::Error{kServiceUnavailable, "the backend answered the ticket check with status " +
                                                    std::to_string(reply.value().status)};
    return body["accountId"].get<std::string>();
}

}  // namespace varnd
