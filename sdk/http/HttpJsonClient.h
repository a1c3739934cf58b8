// HttpJsonClient: JSON requests to one HTTP server over a kept-alive connection, with
// TCP_NODELAY (without it every keep-alive request waits tens of milliseconds on delayed ACKs),
// connect and read timeouts, and a cap on the answer size. An answer whose body is not JSON is
// an error, as is any transport failure (code kHttpTransportError). Not thread-safe: use one
// client per thread.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/Result.h"

namespace httplib {
class Client;
}

namespace varn::http {

constexpr int kHttpTransportError = -1;

struct HttpClientConfig {
    std::string host = "127.0.0.1";
    int port = 0;
    int connectTimeoutMs = 3000;
    int readTimeoutMs = 10000;
    std::size_t maxAnswerBytes = 4 * 1024 * 1024;
};

struct HttpJsonReply {
    int status = 0;
    nlohmann::json body;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpJsonClient {
  public:
    explicit HttpJsonClient(HttpClientConfig config);
    ~HttpJsonClient();
    HttpJsonClient(const HttpJsonClient&) = delete;
    HttpJsonClient& operator=(const HttpJsonClient&) = delete;

    Result<HttpJsonReply> Post(const std::string& path, const nlohmann::json& body,
                               const HttpHeaders& headers = {});
    Result<HttpJsonReply> Get(const std::string& path, const HttpHeaders& headers = {});

  private:
    HttpClientConfig _config;
    std::unique_ptr<httplib::Client> _client;
};

}  // namespace varn::http
