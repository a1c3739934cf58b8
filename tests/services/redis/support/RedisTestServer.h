// A real redis-server for tests: its own temporary folder, a free loopback port, nothing saved
// to disk, stopped (and the folder removed) when the object goes.
#pragma once

#include <memory>
#include <string>

#include "base/ChildProcess.h"

namespace varn::redis::test {

class RedisTestServer {
  public:
    // Nothing (with the reason in `message`) when redis-server is missing or does not start.
    // A non-empty `password` is required of every client.
    static std::unique_ptr<RedisTestServer> Start(std::string& message, const std::string& password = "");
    ~RedisTestServer();
    RedisTestServer(const RedisTestServer&) = delete;
    RedisTestServer& operator=(const RedisTestServer&) = delete;

    int port() const { return _port; }
    std::string Url(int db = 0) const {
        return "redis://127.0.0.1:" + std::to_string(_port) + (db ? "/" + std::to_string(db) : "");
    }
    const std::string& dir() const { return _dir; }
    // Stops it the hard way (as a crash would) or politely; Restart brings it back on the same
    // port, empty.
    void Kill();
    bool Restart(std::string& message);

  private:
    RedisTestServer() = default;
    bool Launch(std::string& message);

    std::string _dir;
    int _port = 0;
    std::string _password;
    ChildProcess _process;
};

// One server for the whole test process, started at the first call; nothing (with the
// reason) when it cannot start.
RedisTestServer* SharedRedis(std::string& message);

}  // namespace varn::redis::test
