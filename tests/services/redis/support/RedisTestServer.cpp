/*
 * Runs a redis-server child process for tests and hands it out only once it answers a command.
 * Start sets the folder and password once, then tries ports until Launch succeeds; Launch builds
 * the command line, spawns the process and polls it. Restart goes through Launch too, with port,
 * folder and password unchanged. SharedRedis keeps one instance per process behind a mutex.
 */
#include "tests/services/redis/support/RedisTestServer.h"

#include <hiredis/hiredis.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "tests/support/FreePort.h"

namespace varn::redis::test {

namespace {

using varn::testing::FreeLoopbackPort;

std::string RedisServerPath() {
    for (const char* p : {"/usr/bin/redis-server", "/usr/local/bin/redis-server"}) {
        if (::access(p, X_OK) == 0) return p;
    }
    return "";
}

// The probe with a password is AUTH, since a server that requires one answers a bare PING with an
// error, and an error reply counts as not ready.
bool Answers(int port, const std::string& password) {
    redisContext* c = redisConnectWithTimeout("127.0.0.1", port, timeval{0, 200000});
    bool ok = false;
    if (c && !c->err) {
        auto* r = static_cast<redisReply*>(password.empty() ? redisCommand(c, "PING")
                                                            : redisCommand(c, "AUTH %s", password.c_str()));
        ok = r && r->type != REDIS_REPLY_ERROR;
        if (r) freeReplyObject(r);
    }
    if (c) redisFree(c);
    return ok;
}

}  // namespace

std::unique_ptr<RedisTestServer> RedisTestServer::Start(std::string& message, const std::string& password) {
    if (RedisServerPath().empty()) {
        message = "redis-server is not installed (the Debian package redis-server)";
        return nullptr;
    }
    std::unique_ptr<RedisTestServer> server(new RedisTestServer());
    server->_dir = MakeTempDir("varn-redis").string();
    server->_password = password;
    // Another process can take the port between the pick and the server's bind, so each attempt
    // picks a new one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        server->_port = FreeLoopbackPort();
        if (server->Launch(message)) return server;
    }
    return nullptr;
}

bool RedisTestServer::Launch(std::string& message) {
    std::vector<std::string> args{
        RedisServerPath(), "--port", std::to_string(_port), "--bind", "127.0.0.1",   "--dir", _dir,
        "--save",          "",       "--appendonly",        "no",     "--daemonize", "no"};
    if (!_password.empty()) {
        args.push_back("--requirepass");
        args.push_back(_password);
    }
    // Appending keeps the output of earlier attempts and of the run before a Restart, which share
    // this log.
    _process = ChildProcess(args, _dir + "/redis.log", {}, /*append=*/true);
    // 500 rounds with 10 ms pauses give the server at least 5 s, unless it exits first.
    for (int i = 0; i < 500; ++i) {
        if (_process.Exited()) break;
        if (Answers(_port, _password)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _process.Stop(SIGKILL);
    message = "redis-server did not start on port " + std::to_string(_port) + ", see " + _dir + "/redis.log";
    return false;
}

void RedisTestServer::Kill() {
    _process.Stop(SIGKILL);
}

bool RedisTestServer::Restart(std::string& message) {
    _process.Stop(SIGKILL);
    return Launch(message);
}

RedisTestServer::~RedisTestServer() {
    _process.Stop(SIGTERM);
    // With an error code, a failed removal cannot throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(_dir, ec);
}

RedisTestServer* SharedRedis(std::string& message) {
    static std::mutex mutex;
    static std::unique_ptr<RedisTestServer> server;
    static std::string failure;
    static bool tried = false;
    std::lock_guard lock(mutex);
    if (!tried) {
        // Set before Start, so a failure is final: later calls return null with the same message
        // and launch nothing.
        tried = true;
        server = RedisTestServer::Start(failure);
    }
    message = failure;
    return server.get();
}

}  // namespace varn::redis::test
