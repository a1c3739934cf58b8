// Requests of a hostile client: bodies that nest deeply, floods of accounts and writes, names
// that spoof another's, and the counts that a refusal or a removal reports.
#include <pthread.h>

#include <functional>

#include "tests/services/backend/BackendFixture.h"

namespace varn::backend::test {
namespace {

using HostileRequests = BackendFixture;

// Runs `fn` on a thread with a small stack, as the daemon's may be: a handler that recurses
// once per level of a request would overflow it and kill the process.
void OnSmallStack(const std::function<void()>& fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);  // room for a sanitizer build's larger frames
    pthread_t thread;
    auto* task = new std::function<void()>(fn);
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
                      (*f)();
                      return nullptr;
                  },
                  task),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

std::string Nested(std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
}

VARN_ON_EVERY_STORE(HostileRequests);

TEST_P(HostileRequests, DeeplyNestedBodiesAreRefusedWithoutHarm) {
    auto p = Login("deep-device");
    struct Case {
        const char* what;
        std::string operation;
        std::string body;
        int code;
    } cases[] = {
        {"login info 32,000 arrays deep", "login",
         R"({"titleId":"VARN","customId":"deep","createAccount":true,"info":)" + Nested(32000, '[', ']') +
             "}",
         1021},
        {"player data 30,000 deep", "player-data/update", R"({"data":)" + Nested(30000, '[', ']') + "}",
         1021},
        {"objects deep", "player-data/update",
         R"({"data":)" +
             [] {
                 std::string s;
                 for (int i = 0; i < 10000; ++i) s += "{\"a\":";
                 return s + "1" + std::string(10000, '}');
             }() +
             "}",
         1021},
        {"brackets inside a string do not count", "player-data/update",
         R"({"data":{"note":")" + std::string(1000, '[') + R"("}})", 0},
        {"just within the limit", "player-data/update",
         R"({"data":{"x":)" + Nested(BackendService::kMaxNestingDepth - 2, '[', ']') + "}}", 1000},
    };
    for (const auto& c : cases) {
        ASSERT_LT(c.body.size(), BackendService::kMaxRequestBytes) << c.what;
        BackendAnswer answer;
        OnSmallStack([&] { answer = _service->HandleText(c.operation, c.body, p.ticket); });
        const json body = answer.Json();
        EXPECT_EQ(body.contains("error") ? body["error"]["code"].get<int>() : 0, c.code) << c.what;
        if (c.code == 1021) {
            EXPECT_EQ(answer.status, 400) << c.what;
        }
        // The same over HTTP, and the service goes on.
        EXPECT_EQ(Raw(c.operation, c.body, p.ticket).code(), c.code) << c.what;
    }
    EXPECT_EQ(Call("player-data/get", {}, p.ticket).body["data"]["note"]["value"], std::string(1000, '['));
}

TEST_P(HostileRequests, OneAddressCannotCreateAccountsWithoutBound) {
    accountsPerAddress = {1, 3};
    Restart();
    for (int i = 0; i < 3; ++i) Login("flood-" + std::to_string(i));
    auto refused = Call("login", {{"titleId", "VARN"}, {"customId", "flood-x"}, {"createAccount", true}});
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.code(), 1020);
    // Existing accounts still log in; the bucket refills with time.
    EXPECT_EQ(Call("login", {{"titleId", "VARN"}, {"customId", "flood-0"}}).status, 200);
    now += 1000;
    Login("flood-x");
    EXPECT_NE(logged.find("account creation refused"), std::string::npos);
}

TEST_P(HostileRequests, RequestsOfOneAddressAndOfOneAccountAreLimited) {
    requestsPerAccount = {10, 5};
    Restart();
    auto a = Login("busy-a");
    auto b = Login("busy-b");
    const json write = {{"data", {{"k", "v"}}}};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Call("player-data/update", write, a.ticket).status, 200) << i;
    auto refused = Call("player-data/update", write, a.ticket);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.code(), 1020);
    EXPECT_EQ(Call("player-data/update", write, b.ticket).status, 200);  // another account is not held
    now += 100;
    EXPECT_EQ(Call("player-data/update", write, a.ticket).status, 200);
    // The in-process core (the game's offline mode) has no address and no limits.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(_service->Handle("player-data/update", write, a.ticket).ok());

    requestsPerAccount = {};
    requestsPerAddress = {1, 4};
    Restart();
    int answered = 0, limited = 0;
    for (int i = 0; i < 8; ++i) {
        const int status = Call("time", {}).status;
        answered += status == 200;
        limited += status == 429;
    }
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(limited, 4);
    // The sibling services verify every client's ticket from one address: not held by it.
    auto c =
        _service->Handle("login", {{"titleId", "VARN"}, {"customId", "busy-c"}, {"createAccount", true}}, "");
    ASSERT_TRUE(c.ok());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Call("session/verify", {}, c.body["sessionTicket"]).status, 200) << i;
}

TEST_P(HostileRequests, DisplayNamesRefuseFormatCharacters) {
    auto p = Login("names");
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"Zo\u00eb", true},          {"\u540d\u524d", true}, {"\u202eevil", false},  // right-to-left override
        {"a\u2066b\u2069", false},                                                   // isolates
        {"a\u200bb", false},                                                         // zero-width space
        {"a\u200db", false},                                                         // zero-width joiner
        {"\ufeffname", false},                                                       // byte order mark
        {"soft\u00adhyphen", false},                                                 // soft hyphen
        {"tag\U000E0041", false},                                                    // tag character
        {"arabic\u061cmark", false},                                                 // letter mark
    };
    for (const auto& c : cases) {
        auto r = Call("profile/display-name", {{"displayName", c.name}}, p.ticket);
        EXPECT_EQ(r.status == 200, c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(r.code(), 1014) << c.name;
        }
    }
}

TEST_P(HostileRequests, RemovedCountsTheKeysThatExisted) {
    auto p = Login("removals");
    ASSERT_EQ(Call("player-data/update", {{"data", {{"a", "1"}, {"b", "2"}}}}, p.ticket).status, 200);
    struct Case {
        std::vector<std::string> remove;
        int removed;
    } cases[] = {{{"a", "missing"}, 1}, {{"a"}, 0}, {{"never", "b", "b"}, 1}};
    for (const auto& c : cases) {
        auto r = Call("player-data/update", {{"keysToRemove", c.remove}}, p.ticket);
        ASSERT_EQ(r.status, 200) << r.body.dump();
        EXPECT_EQ(r.body["removed"], c.removed) << json(c.remove).dump();
        EXPECT_EQ(r.body["updated"], 0);
    }
}

}  // namespace
}  // namespace varn::backend::test
