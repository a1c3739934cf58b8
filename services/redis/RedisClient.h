// RedisClient: connections to a Redis server (hiredis), for the state that several daemons
// share. Every call has a deadline, so a server that is down or stuck answers an error instead of
// a hang; a broken connection is dropped and made again at the next call, no sooner than
// `retryAfterMs` after the last failure so that a dead server does not cost every request a
// connect time-out. Thread-safe: a call takes a connection that no other call is using (up to
// `connections` of them, made as needed) and waits for one only when all are busy.
//
// A password in the address is sent with AUTH and appears in no message or log line: errors name
// the server by host, port and database only.
#pragma once

#include <hiredis/hiredis.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"

namespace varn::redis {

// redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]
struct RedisAddress {
    std::string host;
    int port = 6379;
    int db = 0;
    std::string user;
    std::string password;
    // host:port/db, what errors and logs may show.
    std::string Display() const;
};
Result<RedisAddress> ParseRedisUrl(std::string_view url);

// A reply copied out of hiredis. An error reply is never a Reply: calls return it as an Error.
struct Reply {
    enum class Kind { Nil, Integer, String, Status, Array };
    Kind kind = Kind::Nil;
    long long integer = 0;
    std::string text;
    std::vector<Reply> elements;

    bool nil() const { return kind == Kind::Nil; }
};

// A Lua script, run by its SHA-1 and sent whole only when the server does not know it yet.
class Script {
  public:
    explicit Script(std::string body);
    const std::string& body() const { return _body; }
    const std::string& sha1() const { return _sha1; }

  private:
    std::string _body;
    std::string _sha1;
};

struct RedisOptions {
    int connectTimeoutMs = 1000;
    int commandTimeoutMs = 2000;
    int retryAfterMs = 500;
    int connections = 1;
};

class RedisClient {
  public:
    // The error code of every failure (the caller maps it to its own "unavailable").
    static constexpr int kUnavailable = 1;

    // Connects now, so that a wrong address or password fails at start.
    static Result<std::unique_ptr<RedisClient>> Connect(RedisAddress address, RedisOptions options = {});
    ~RedisClient();
    RedisClient(const RedisClient&) = delete;
    RedisClient& operator=(const RedisClient&) = delete;

    Result<Reply> Command(const std::vector<std::string>& args);
    // Several commands in one round trip; the first error reply fails the whole call.
    Result<std::vector<Reply>> Pipeline(const std::vector<std::vector<std::string>>& commands);
    Result<Reply> Eval(const Script& script, const std::vector<std::string>& keys,
                       const std::vector<std::string>& args);

    const RedisAddress& address() const { return _address; }

  private:
    struct Link {
        std::mutex mutex;
        redisContext* c = nullptr;
        std::chrono::steady_clock::time_point failedAt{};
        std::string lastFailure;
    };
    RedisClient(RedisAddress address, RedisOptions options);
    Link& Take(std::unique_lock<std::mutex>& lock);
    Status EnsureConnected(Link& link);
    Status Open(Link& link);
    Error Lost(Link& link, const std::string& what);
    Result<std::vector<Reply>> Run(Link& link, const std::vector<std::vector<std::string>>& commands);

    RedisAddress _address;
    RedisOptions _options;
    std::vector<std::unique_ptr<Link>> _links;
    std::atomic<unsigned> _next{0};
};

}  // namespace varn::redis
