// The Redis client against a real redis-server: addresses, passwords kept out of every message,
// and a server that is down or silent answered with an error, never a hang.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "services/redis/RedisClient.h"
#include "tests/services/redis/support/RedisTestServer.h"

namespace varn::redis {
namespace {

// Checks address parsing on its own, then runs the client against live servers. Tests that only
// need a working Redis borrow the shared server, each with its own database number so their keys
// do not meet; those that need a password or must kill the server start a private one. Where no
// server can be started, the test is skipped with the reason. The last test uses a bare listening
// socket in place of Redis.
TEST(RedisUrl, ParsesWhatOperatorsWriteAndRefusesTheRest) {
    const struct {
        const char* url;
        bool ok;
        const char* host;
        int port, db;
        const char* user;
        const char* password;
    } cases[] = {
        {"redis://127.0.0.1:6380", true, "127.0.0.1", 6380, 0, "", ""},
        {"redis://cache.local", true, "cache.local", 6379, 0, "", ""},
        {"redis://127.0.0.1:6380/3", true, "127.0.0.1", 6380, 3, "", ""},
        {"redis://:s3cret@10.0.0.2:7000/1", true, "10.0.0.2", 7000, 1, "", "s3cret"},
        {"redis://game:p@ss:w0rd@10.0.0.2", true, "10.0.0.2", 6379, 0, "game", "p@ss:w0rd"},
        {"redis://[::1]:6390", true, "::1", 6390, 0, "", ""},
        {"http://127.0.0.1:6379", false, "", 0, 0, "", ""},
        {"redis://", false, "", 0, 0, "", ""},
        {"redis://127.0.0.1:0", false, "", 0, 0, "", ""},
        {"redis://127.0.0.1:70000", false, "", 0, 0, "", ""},
        {"redis://127.0.0.1:63x9", false, "", 0, 0, "", ""},
        {"redis://127.0.0.1/db", false, "", 0, 0, "", ""},
        {"redis://:pw@", false, "", 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        auto a = ParseRedisUrl(c.url);
        // Stops at a mismatch, so the lines below read an error or a value only when there is one.
        ASSERT_EQ(a.ok(), c.ok) << c.url;
        if (!c.ok) {
            // A refused address can hold a password too, as the last row does, and the error must
            // not repeat it.
            EXPECT_EQ(a.error().message.find("pw"), std::string::npos) << c.url;
            continue;
        }
        EXPECT_EQ(a.value().host, c.host) << c.url;
        EXPECT_EQ(a.value().port, c.port) << c.url;
        EXPECT_EQ(a.value().db, c.db) << c.url;
        EXPECT_EQ(a.value().user, c.user) << c.url;
        EXPECT_EQ(a.value().password, c.password) << c.url;
        // Searching for an empty string succeeds at position 0, so rows without a password look
        // for a control byte that the display text does not contain.
        EXPECT_EQ(a.value().Display().find(c.password[0] ? c.password : "\x01"), std::string::npos);
    }
}

// Gives back null after recording a failure, because a fatal assertion cannot be used in a
// function that returns a value. Callers therefore assert on the pointer before using it.
std::unique_ptr<RedisClient> ConnectTo(const std::string& url, RedisOptions options = {}) {
    auto address = ParseRedisUrl(url);
    EXPECT_TRUE(address) << address.error().message;
    auto client = RedisClient::Connect(address.value(), options);
    EXPECT_TRUE(client) << client.error().message;
    return client ? std::move(client).value() : nullptr;
}

TEST(RedisClient, RunsCommandsPipelinesAndScriptsOnARealServer) {
    std::string why;
    auto* server = test::SharedRedis(why);
    if (!server) GTEST_SKIP() << why;
    auto client = ConnectTo(server->Url(2));
    ASSERT_TRUE(client);
    // The length is given because a string built from the bare literal would end at the zero byte.
    ASSERT_TRUE(client->Command({"SET", "k", std::string("a\0b", 3)}));
    auto got = client->Command({"GET", "k"});
    ASSERT_TRUE(got);
    EXPECT_EQ(got.value().text, std::string("a\0b", 3)) << "binary-safe values";
    EXPECT_TRUE(client->Command({"GET", "missing"}).value().nil());

    // Deleting first makes the sum independent of earlier runs: INCR on a missing key gives 1, and
    // adding 41 gives 42.
    auto piped = client->Pipeline({{"DEL", "n"}, {"INCR", "n"}, {"INCRBY", "n", "41"}});
    ASSERT_TRUE(piped);
    ASSERT_EQ(piped.value().size(), 3u);
    EXPECT_EQ(piped.value()[2].integer, 42);

    // Sent whole the first time (the server does not know it), then by digest.
    const Script script("return {KEYS[1], ARGV[1], redis.call('INCR', KEYS[1])}");
    // The counter must read 1 and then 2, so each Eval runs the script exactly once, also when the
    // server has to be sent the whole text.
    for (int i = 1; i <= 2; ++i) {
        auto r = client->Eval(script, {"counter"}, {"x"});
        ASSERT_TRUE(r) << r.error().message;
        ASSERT_EQ(r.value().elements.size(), 3u);
        EXPECT_EQ(r.value().elements[0].text, "counter");
        EXPECT_EQ(r.value().elements[2].integer, i);
    }
    // An error reply fails the call and leaves the connection usable.
    auto wrong = client->Pipeline({{"SET", "s", "1"}, {"LPUSH", "s", "x"}, {"GET", "s"}});
    // One error reply fails the whole pipeline, although the SET before it has taken effect.
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().message.find("WRONGTYPE"), std::string::npos) << wrong.error().message;
    // Reading "1" shows that all three replies were consumed: one left over would have been taken
    // for the answer to this command.
    EXPECT_EQ(client->Command({"GET", "s"}).value().text, "1");
    // The database of the address is the one used.
    auto other = ConnectTo(server->Url(3));
    ASSERT_TRUE(other);
    // The key was set in database 2, so it must be missing in database 3.
    EXPECT_TRUE(other->Command({"GET", "k"}).value().nil());
}

// Calls from many threads share a few connections without mixing up their replies.
TEST(RedisClient, ThreadsShareThePoolAndEachGetsItsOwnReplies) {
    std::string why;
    auto* server = test::SharedRedis(why);
    if (!server) GTEST_SKIP() << why;
    RedisOptions options;
    // Fewer connections than the eight threads, so that threads have to share them.
    options.connections = 3;
    auto client = ConnectTo(server->Url(4), options);
    ASSERT_TRUE(client);
    // The shared server may still hold a count, and the total below is exact.
    ASSERT_TRUE(client->Command({"DEL", "pooled"}));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // With a key of its own, a thread must read back the number it has just written; a
            // reply meant for another call would show as a different value or a wrong count.
            const std::string key = "own" + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                auto r =
                    client->Pipeline({{"INCR", "pooled"}, {"SET", key, std::to_string(i)}, {"GET", key}});
                // Threads only add to an atomic counter, and the main thread checks it after
                // joining them.
                if (!r || r.value().size() != 3 || r.value()[2].text != std::to_string(i)) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    // Eight threads times 200 rounds is 1600, so no pipeline was lost or run twice.
    EXPECT_EQ(client->Command({"GET", "pooled"}).value().text, "1600");
}

TEST(RedisClient, APasswordIsSentButNeverShown) {
    std::string why;
    auto server = test::RedisTestServer::Start(why, "hidden-word-42");
    if (!server) GTEST_SKIP() << why;
    const std::string at = "@127.0.0.1:" + std::to_string(server->port());
    auto good = ConnectTo("redis://:hidden-word-42" + at);
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->Command({"PING"}));

    // A wrong password and none at all: both must make Connect itself fail.
    for (const std::string& url :
         {"redis://:not-the-word-77" + at, "redis://127.0.0.1:" + std::to_string(server->port())}) {
        auto address = ParseRedisUrl(url);
        ASSERT_TRUE(address);
        auto refused = RedisClient::Connect(address.value());
        ASSERT_FALSE(refused) << url;
        EXPECT_EQ(refused.error().message.find("not-the-word-77"), std::string::npos)
            << refused.error().message;
        // The message still has to name the host and port, so an operator can tell which server
        // refused.
        EXPECT_NE(refused.error().message.find("127.0.0.1:" + std::to_string(server->port())),
                  std::string::npos)
            << refused.error().message;
    }
}

TEST(RedisClient, AServerThatGoesDownAnswersErrorsAndIsUsedAgainOnceBack) {
    std::string why;
    auto server = test::RedisTestServer::Start(why);
    if (!server) GTEST_SKIP() << why;
    RedisOptions options;
    // No wait between attempts, because the test calls again straight after the server is back.
    options.retryAfterMs = 0;
    auto client = ConnectTo(server->Url(), options);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->Command({"SET", "a", "1"}));

    server->Kill();
    // The first call finds its connection broken, while later ones start out without a server; all
    // must give the same code and name the address.
    for (int i = 0; i < 3; ++i) {
        auto r = client->Command({"GET", "a"});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, RedisClient::kUnavailable);
        EXPECT_NE(r.error().message.find("Redis at 127.0.0.1:" + std::to_string(server->port())),
                  std::string::npos)
            << r.error().message;
    }
    ASSERT_TRUE(server->Restart(why)) << why;
    // The same client object is used, so it must reconnect by itself. It writes instead of
    // reading, so the result does not depend on whether the old value outlived the kill.
    auto back = client->Command({"SET", "a", "2"});
    EXPECT_TRUE(back) << back.error().message;
}

// A peer that accepts the connection and never answers: the call ends at its deadline.
TEST(RedisClient, ASilentServerTimesOutInsteadOfHanging) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port was left at zero, so the system picks a free one, and getsockname below reads back
    // which.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening is enough: the system completes the connection without an accept, so the client
    // connects and then waits for a reply that never comes.
    ASSERT_EQ(::listen(fd, 8), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    auto address = ParseRedisUrl("redis://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
    ASSERT_TRUE(address);
    RedisOptions options;
    // Short, so the test ends quickly.
    options.commandTimeoutMs = 200;
    auto client = RedisClient::Connect(address.value(), options);
    // Connect fails here although the TCP connection succeeds, so it waits for an answer from the
    // server before it hands out a client.
    ASSERT_FALSE(client);
    EXPECT_NE(client.error().message.find("did not answer"), std::string::npos) << client.error().message;
    ::close(fd);
}

}  // namespace
}  // namespace varn::redis
