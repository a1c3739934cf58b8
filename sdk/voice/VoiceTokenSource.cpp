/*
 * Fetches one voice token per call with a blocking POST, using a new HTTP client each time so that
 * calls share no connection state.
 */
#include "sdk/voice/VoiceTokenSource.h"

#include "sdk/http/HttpJsonClient.h"

namespace varn::voice {

Result<std::string> VoiceTokenSource::Request(const std::string& action, const std::string& channel) const {
    http::HttpClientConfig c;
    c.host = _host;
    c.port = _port;
    c.readTimeoutMs = 5000;
    c.maxAnswerBytes = 16 * 1024;
    http::HttpJsonClient client(c);
    nlohmann::json body = {{"action", action}};
    // A login request has no channel, so the key is left out rather than sent empty.
    if (!channel.empty()) body["channel"] = channel;
    auto reply = client.Post("/v1/voice/token", body, {{"X-Session-Ticket", _ticket}});
    if (!reply) return reply.error();
    const auto& b = reply.value().body;
    if (reply.value().status != 200 || !b.is_object() || !b.contains("token") || !b["token"].is_string()) {
        // Without an error object the defaults apply: status 503 with body {} gives code 1123 and
        // "no voice token: status 503".
        const auto error = b.is_object() && b.contains("error") ? b["error"] : nlohmann::json::object();
        return Error{error.value("code", 1123),
                     "no voice token: " + error.value("message", std::string("status ") +
                                                                     std::to_string(reply.value().status))};
    }
    return b["token"].get<std::string>();
}

}  // namespace varn::voice
