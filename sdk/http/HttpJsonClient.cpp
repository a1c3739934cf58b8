/*
 * Sends JSON requests through one httplib client and turns each outcome into a parsed reply or an
 * error. Post and Get differ only in the request they build; ToReply judges both answers, in the
 * order transport failure, size, JSON. An HTTP status such as 404 with a JSON body is not an error
 * here, so callers must look at reply.status themselves.
 */
#include "sdk/http/HttpJsonClient.h"

#include <httplib.h>

namespace varn::http {

namespace {

Result<HttpJsonReply> ToReply(const httplib::Result& res, std::size_t maxBytes) {
    if (!res) {
        return Error{kHttpTransportError, "HTTP request failed: " + httplib::to_string(res.error())};
    }
    if (res->body.size() > maxBytes) return Error{kHttpTransportError, "HTTP answer is too large"};
    HttpJsonReply reply;
    reply.status = res->status;
    reply.body = nlohmann::json::parse(res->body, nullptr, false);
    // With exceptions switched off, parse marks bad input as discarded instead of throwing. An
    // empty body ends up here too.
    if (reply.body.is_discarded()) {
        return Error{kHttpTransportError,
                     "HTTP answer with status " + std::to_string(res->status) + " is not JSON"};
    }
    return reply;
}

httplib::Headers ToHeaders(const HttpHeaders& headers) {
    httplib::Headers out;
    for (const auto& [k, v] : headers) out.emplace(k, v);
    return out;
}

}  // namespace

HttpJsonClient::HttpJsonClient(HttpClientConfig config)
    : _config(std::move(config)), _client(std::make_unique<httplib::Client>(_config.host, _config.port)) {
    _client->set_tcp_nodelay(true);
    _client->set_keep_alive(true);
    _client->set_connection_timeout(std::chrono::milliseconds(_config.connectTimeoutMs));
    _client->set_read_timeout(std::chrono::milliseconds(_config.readTimeoutMs));
    _client->set_write_timeout(std::chrono::milliseconds(_config.readTimeoutMs));
}

// Defined here because the header only forward-declares httplib::Client, and unique_ptr needs the
// complete type to delete it.
HttpJsonClient::~HttpJsonClient() = default;

Result<HttpJsonReply> HttpJsonClient::Post(const std::string& path, const nlohmann::json& body,
                                           const HttpHeaders& headers) {
    // Invalid UTF-8 in a string is written as the replacement character; the default handler would
    // throw.
    const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return ToReply(_client->Post(path.c_str(), ToHeaders(headers), text, "application/json"),
                   _config.maxAnswerBytes);
}

Result<HttpJsonReply> HttpJsonClient::Get(const std::string& path, const HttpHeaders& headers) {
    return ToReply(_client->Get(path.c_str(), ToHeaders(headers)), _config.maxAnswerBytes);
}

}  // namespace varn::http
