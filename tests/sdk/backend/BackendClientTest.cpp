/*
 * Runs the backend client against a real backend core on a temporary database and checks when
 * callbacks fire, how sessions are renewed and which errors come back. The fixture's tests run
 * twice, calling the core directly and through a local HTTP server. Callbacks are delivered from
 * Service(), so most tests go through a helper that issues one request, services the client until
 * nothing is pending and returns the result. A separate test puts a gate in front of the core to
 * control the order of answers, and the last one dials a port nobody listens on.
 */
#include "sdk/backend/BackendClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "base/ChildProcess.h"
#include "loopback/InProcessBackendTransport.h"
#include "sdk/backend/HttpBackendTransport.h"
#include "services/backend/BackendService.h"
#include "services/backend/HttpBackendServer.h"
#include "services/backend/SqliteBackendStore.h"
#include "services/backend/TitleSeed.h"

namespace varn::backend {
namespace {

// The test parameter: which transport MakeClient builds. The HTTP server is started for both
// values, so the set-up stays the same.
enum class Via { InProcess, Http };

// A backend core on a fresh database in `dir`, seeded with the shipped title; null when any step
// fails (the caller asserts).
std::unique_ptr<BackendService> SeededService(const std::filesystem::path& dir) {
    auto store = SqliteBackendStore::Open((dir / "backend.db").string());
    if (!store) return nullptr;
    auto seed = LoadTitleSeedFile(std::string(VARN_SOURCE_DIR) + "/assets/backend/title-seed.json");
    // Seeding comes before the service is created, because the store is moved into the service on
    // the next step and can't be reached here afterwards.
    if (!seed || !SeedTitleOnce(*store.value(), "VARN", seed.value(), 0)) return nullptr;
    auto service = BackendService::Create(std::move(store).value(), BackendServiceConfig{});
    return service ? std::move(service).value() : nullptr;
}

// One backend core on a temporary database; the client reaches it in-process or over HTTP.
class BackendClientTest : public ::testing::TestWithParam<Via> {
  protected:
    // The server is built on a reference to the service, so the service must exist first. The
    // ASSERTs stop the set-up at the first failure, before a null service is dereferenced.
    void SetUp() override {
        _service = SeededService(_dir.path());
        ASSERT_TRUE(_service);
        _server = std::make_unique<HttpBackendServer>(*_service, HttpBackendServerConfig{});
        ASSERT_TRUE(_server->Start());
    }
    // Reverse order of SetUp: the server still refers to the service, so it has to go first.
    void TearDown() override {
        _server.reset();
        _service.reset();
    }

    // Each call gives a new client with its own transport and session, all on the same core, so
    // what one client writes another can read. A negative port means the fixture's own server; the
    // port has no effect in-process.
    std::unique_ptr<BackendClient> MakeClient(int port = -1) {
        std::unique_ptr<BackendTransport> transport;
        if (GetParam() == Via::InProcess) {
            transport = std::make_unique<InProcessBackendTransport>(*_service);
        } else {
            http::HttpClientConfig cfg;
            cfg.port = port < 0 ? _server->port() : port;
            cfg.connectTimeoutMs = 500;
            transport = std::make_unique<HttpBackendTransport>(cfg);
        }
        return std::make_unique<BackendClient>(std::move(transport), "VARN");
    }

    // Services the client frame by frame until every answer has been delivered.
    static void Drain(BackendClient& client) {
        // Gives up after 5000 frames, which is at least 5 s of sleeping when answers don't come.
        // The sleep is skipped once the last answer is in.
        for (int frame = 0; frame < 5000 && client.pending() > 0; ++frame) {
            client.Service();
            if (client.pending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A failed ASSERT leaves only this helper, not the test that called it, so Await still has
        // to check whether its callback ran.
        ASSERT_EQ(client.pending(), 0u);
    }

    // Turns one callback request into a returned Result. The callback writes to a local by
    // reference, so it must have run before this returns, which is why the client is drained
    // first. Draining also waits for any other request still pending on that client. T can't be
    // deduced from a lambda, so callers name it.
    template <typename T>
    static Result<T> Await(BackendClient& client,
                           const std::function<void(BackendClient::Callback<T>)>& call) {
        std::optional<Result<T>> out;
        call([&](Result<T> r) { out.emplace(std::move(r)); });
        Drain(client);
        // A missing callback becomes an ordinary failed Result, so the test stops at its own
        // assertion instead of reading an empty optional.
        if (!out) return Error{-2, "no callback"};
        return std::move(*out);
    }

    // Creates the account on first use and finds it again later with the same id. All login
    // information is requested because the tests read balances, title data and player data from
    // the payload.
    Result<LoginResult> Login(BackendClient& c, const std::string& id) {
        return Await<LoginResult>(
            c, [&](auto cb) { c.LoginWithCustomId(id, true, LoginInfoRequest::All(), cb); });
    }

    // Declared first and so destroyed last: the database file lies in this folder and the service
    // must be gone before it is removed.
    TempFolder _dir{"varn-backend-client"};
    std::unique_ptr<BackendService> _service;
    std::unique_ptr<HttpBackendServer> _server;
};

// The counter goes 0 after the call, 1 after the Service() that delivers the answer, 2 once the
// nested request is answered, and stays 2 when Service() runs again with nothing pending.
TEST_P(BackendClientTest, CallbacksRunOnlyInsideServiceAndOnlyOnce) {
    auto client = MakeClient();
    int calls = 0;
    client->GetServerTime([&](Result<ServerTime> r) {
        ++calls;
        EXPECT_TRUE(r);
        // A request made from a callback is answered in a later Service(), not this one.
        client->GetServerTime([&](Result<ServerTime>) { ++calls; });
    });
    EXPECT_EQ(calls, 0);  // not inside the call, even when the core answered at once
    // Stops at the first callback. If the nested request were answered in the same Service(), the
    // count would already be 2 at the check that follows.
    for (int frame = 0; frame < 5000 && calls == 0; ++frame) {
        client->Service();
        if (calls == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(calls, 1);
    Drain(*client);
    EXPECT_EQ(calls, 2);
    client->Service();
    EXPECT_EQ(calls, 2);
}

TEST_P(BackendClientTest, LoginThenPlayerDataStatisticsAndCoins) {
    auto client = MakeClient();
    // Before login the service refuses with "not authenticated".
    auto early = Await<PlayerDataResult>(*client, [&](auto cb) { client->GetPlayerData("", {}, cb); });
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().code, kBackendNotAuthenticated);

    auto login = Login(*client, "client-device");
    ASSERT_TRUE(login) << login.error().message;
    EXPECT_TRUE(login.value().newlyCreated);
    EXPECT_TRUE(client->isLoggedIn());
    EXPECT_EQ(login.value().payload.currencyBalances->at("CN"), 0);
    EXPECT_TRUE(login.value().payload.titleData->count("adconfig"));
    EXPECT_TRUE(login.value().payload.playerData->empty());

    ASSERT_TRUE(Await<Done>(*client, [&](auto cb) {
        client->UpdatePlayerData({{"playerXP", "120"}}, DataPermission::Private, cb);
    }));
    auto stats = Await<std::vector<StatisticValue>>(*client, [&](auto cb) {
        client->UpdateStatistics({{"WeeklyLeaderboard", 420}}, cb);
    });
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats.value().at(0).value, 420);
    auto board = Await<LeaderboardResult>(
        *client, [&](auto cb) { client->GetLeaderboardAroundPlayer("WeeklyLeaderboard", 100, cb); });
    ASSERT_TRUE(board);
    ASSERT_EQ(board.value().entries.size(), 1u);
    EXPECT_EQ(board.value().entries[0].accountId, login.value().accountId);
    EXPECT_FALSE(board.value().nextReset.empty());

    // Taking 5 from a balance of 0 is not an error: the call succeeds, the balance stays at 0 and
    // `clamped` reports that less was taken than asked.
    auto coins =
        Await<CurrencyResult>(*client, [&](auto cb) { client->SubtractVirtualCurrency("CN", 5, cb); });
    ASSERT_TRUE(coins);
    EXPECT_EQ(coins.value().balance, 0);
    EXPECT_TRUE(coins.value().clamped);

    // The second login finds the same account, so it is not new, and its payload already carries
    // the "120" written above.
    auto again = Login(*client, "client-device");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again.value().newlyCreated);
    EXPECT_EQ(again.value().payload.playerData->at("playerXP").value, "120");
}

// A ticket the service no longer knows: with a renewal the held requests go out again with the
// new ticket in the order made; a failed renewal fails them with its error; without one they
// fail with 1003 as before.
TEST_P(BackendClientTest, ARefusedTicketIsRenewedOnceAndTheHeldRequestsFollowInOrder) {
    auto client = MakeClient();
    ASSERT_TRUE(Login(*client, "renew-device"));
    // Logs the same account in four more times from another client, which is enough for the
    // service to drop the first client's ticket. It has to be another client: logging in on
    // `client` would give it a fresh ticket and nothing would be refused.
    auto retire = [&] {
        auto other = MakeClient();
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(Login(*other, "renew-device"));
    };
    retire();
    int renewals = 0;
    bool renewalFails = false;
    // Answers either with an error at once or by logging in through the same client, so that login
    // has to get through while the refused requests are held.
    client->SetSessionRenewal([&](BackendClient::Callback<LoginResult> done) {
        ++renewals;
        if (renewalFails) return done(Error{kBackendServiceUnavailable, "offline"});
        client->LoginWithCustomId("renew-device", false, LoginInfoRequest{}, std::move(done));
    });
    std::vector<std::string> answered;
    // All three write the same key, so the order they are applied in shows in the stored value:
    // only "3" written last leaves "3". They also go out before any refusal arrives, yet must
    // cause a single renewal.
    for (const char* value : {"1", "2", "3"}) {
        client->UpdatePlayerData({{"step", value}}, DataPermission::Private, [&, value](Result<Done> r) {
            EXPECT_TRUE(r) << r.error().message;
            answered.push_back(value);
        });
    }
    Drain(*client);
    EXPECT_EQ(renewals, 1);
    EXPECT_EQ(answered, (std::vector<std::string>{"1", "2", "3"}));
    auto read = Await<PlayerDataResult>(*client, [&](auto cb) { client->GetPlayerData("", {"step"}, cb); });
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value().data.at("step").value, "3");

    // The renewal above gave the client a valid ticket, so it has to be retired again before the
    // failing case can be tried.
    retire();
    renewalFails = true;
    auto failed = Await<Done>(*client, [&](auto cb) {
        client->UpdatePlayerData({{"step", "4"}}, DataPermission::Private, cb);
    });
    ASSERT_FALSE(failed);
    // The caller gets the renewal's own error here, not the 1003 that started it.
    EXPECT_EQ(failed.error().code, kBackendServiceUnavailable);
    EXPECT_EQ(renewals, 2);

    // No further retire() is needed: the failed renewal left the client with its refused ticket.
    client->SetSessionRenewal(nullptr);
    auto refused = Await<Done>(*client, [&](auto cb) {
        client->UpdatePlayerData({{"step", "5"}}, DataPermission::Private, cb);
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, kBackendNotAuthenticated);
}

// The codes pass through both transports unchanged: 1015 for a friend id that matches no account,
// 1007 for an unknown statistic.
TEST_P(BackendClientTest, ErrorsCarryTheServiceCodeAndMessage) {
    auto client = MakeClient();
    ASSERT_TRUE(Login(*client, "errors-device"));
    auto bad = Await<FriendInfo>(*client, [&](auto cb) { client->AddFriend("nobody", cb); });
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, 1015);
    EXPECT_FALSE(bad.error().message.empty());
    auto none = Await<std::vector<StatisticValue>>(
        *client, [&](auto cb) { client->GetStatistics({"NoSuchStat"}, cb); });
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, 1007);
}

TEST_P(BackendClientTest, FriendsAndProfileBetweenTwoClients) {
    auto a = MakeClient();
    auto b = MakeClient();
    auto la = Login(*a, "friend-a");
    auto lb = Login(*b, "friend-b");
    ASSERT_TRUE(la && lb);
    // The name and avatar are set through b and then read through a, so the values must have
    // travelled through the core.
    ASSERT_TRUE(Await<std::string>(*b, [&](auto cb) { b->UpdateDisplayName("Bea", cb); }));
    ASSERT_TRUE(Await<std::string>(*b, [&](auto cb) { b->UpdateAvatarUrl("2", cb); }));
    auto added = Await<FriendInfo>(*a, [&](auto cb) { a->AddFriend(lb.value().accountId, cb); });
    ASSERT_TRUE(added);
    EXPECT_EQ(added.value().displayName, "Bea");
    auto list = Await<std::vector<FriendInfo>>(*a, [&](auto cb) { a->GetFriendsList(cb); });
    ASSERT_TRUE(list);
    ASSERT_EQ(list.value().size(), 1u);
    EXPECT_EQ(list.value()[0].avatarUrl, "2");
    auto info = Await<AccountInfo>(*a, [&](auto cb) { a->GetAccountInfo(lb.value().accountId, cb); });
    ASSERT_TRUE(info);
    EXPECT_EQ(info.value().displayName, "Bea");
    auto removed = Await<bool>(*a, [&](auto cb) { a->RemoveFriend(lb.value().accountId, cb); });
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed.value());
    // Asks for one item at most; getting exactly one also shows that the shipped seed has news.
    auto news = Await<std::vector<NewsItem>>(*a, [&](auto cb) { a->GetTitleNews(1, cb); });
    ASSERT_TRUE(news);
    ASSERT_EQ(news.value().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Transports, BackendClientTest, ::testing::Values(Via::InProcess, Via::Http),
                         [](const auto& p) { return p.param == Via::Http ? "Http" : "InProcess"; });

// A backend that cannot be reached answers "service unavailable", the code the game acts on.
// Holds every request but logins until the test lets it through, so that requests made together
// reach the core and come back in another order than they were made, as they may over several
// connections at once.
class GatedTransport final : public BackendTransport {
  public:
    explicit GatedTransport(BackendService& service) : _core(service) {}
    void Send(std::string operation, nlohmann::json body, std::string ticket,
              std::function<void(Result<TransportAnswer>)> done) override {
        // Logins skip the gate and get no arrival number. Otherwise the sign-ins of the test,
        // which never release anything, and the renewal itself would wait forever.
        if (operation == "login")
            return _core.Send(std::move(operation), std::move(body), std::move(ticket), std::move(done));
        // Arrivals count from 1, so a keepBack of 0 matches no request and releases strictly
        // oldest first.
        _held.push_back(
            {++_arrivals, std::move(operation), std::move(body), std::move(ticket), std::move(done)});
    }
    // Lets the oldest held request through, keeping the one that arrived `keepBack`-th until it
    // is the only one left. False when nothing is held.
    bool ReleaseOne(int keepBack) {
        if (_held.empty()) return false;
        // With 1, 2 and 3 held and keepBack 2, successive calls let through 1, then 3, then 2.
        auto it =
            std::find_if(_held.begin(), _held.end(), [&](const Held& h) { return h.arrival != keepBack; });
        if (it == _held.end()) it = _held.begin();
        // Taken out of the list before it is sent: the answer may come inside Send, and a callback
        // that sends again would add to the list and invalidate the iterator.
        Held h = std::move(*it);
        _held.erase(it);
        _core.Send(std::move(h.operation), std::move(h.body), std::move(h.ticket), std::move(h.done));
        return true;
    }

  private:
    struct Held {
        int arrival;
        std::string operation;
        nlohmann::json body;
        std::string ticket;
        std::function<void(Result<TransportAnswer>)> done;
    };
    InProcessBackendTransport _core;
    std::vector<Held> _held;
    int _arrivals = 0;
};

// Three writes made together with a ticket that the service has retired, whose refusals come
// back 1, 3 and, after the renewal, 2: they are still written again in the order made, so the
// last write is the one kept.
TEST(BackendClientRenewal, ARefusalThatComesBackLateIsReplayedInItsPlace) {
    TempFolder dir("varn-backend-client");
    auto service = SeededService(dir.path());
    ASSERT_TRUE(service);
    auto gate = std::make_unique<GatedTransport>(*service);
    // The client takes ownership of the gate, but the object itself stays where it is, so this
    // reference is good for as long as the client lives.
    GatedTransport& gated = *gate;
    BackendClient client(std::move(gate), "VARN");
    BackendClient other(std::make_unique<InProcessBackendTransport>(*service), "VARN");
    // Services without sleeping and for 10 turns at most, which is enough as logins pass the gate
    // straight to the in-process core.
    auto login = [](BackendClient& c) {
        std::optional<Result<LoginResult>> out;
        c.LoginWithCustomId("late-device", true, LoginInfoRequest{}, [&](Result<LoginResult> r) { out = r; });
        for (int i = 0; i < 10 && !out; ++i) c.Service();
        return out && *out;
    };
    ASSERT_TRUE(login(client));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(login(other));  // retires the first client's ticket
    int renewals = 0;
    client.SetSessionRenewal([&](BackendClient::Callback<LoginResult> done) {
        ++renewals;
        client.LoginWithCustomId("late-device", false, LoginInfoRequest{}, std::move(done));
    });
    std::vector<std::string> answered;
    for (const char* value : {"1", "2", "3"})
        client.UpdatePlayerData({{"step", value}}, DataPermission::Private, [&, value](Result<Done> r) {
            EXPECT_TRUE(r) << r.error().message;
            answered.push_back(value);
        });
    // One release after each Service() keeps the refusals apart, so the client handles them in
    // separate turns instead of as one batch.
    for (int turn = 0; turn < 100 && client.pending() > 0; ++turn) {
        client.Service();
        gated.ReleaseOne(/*keepBack=*/2);
    }
    EXPECT_EQ(client.pending(), 0u);
    // The late refusal was for the old ticket, so it must be repeated with the renewed one and not
    // start a second renewal.
    EXPECT_EQ(renewals, 1);
    EXPECT_EQ(answered, (std::vector<std::string>{"1", "2", "3"}));
    std::optional<Result<PlayerDataResult>> read;
    client.GetPlayerData("", {"step"}, [&](Result<PlayerDataResult> r) { read = r; });
    // The read is held by the gate like any other request, so it must be released before Service()
    // can deliver its answer.
    for (int turn = 0; turn < 10 && !read; ++turn) {
        gated.ReleaseOne(0);
        client.Service();
    }
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(read->value().data.at("step").value, "3");
}

TEST(BackendClientHttp, UnreachableBackendAnswersServiceUnavailable) {
    // A port that was free a moment ago and has no listener.
    int port = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The address has port 0, which makes the system choose a free one; getsockname then tells
        // which. The socket never listens and is closed, so a connection to that port is refused.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        ::close(fd);
    }
    http::HttpClientConfig cfg;
    cfg.port = port;
    cfg.connectTimeoutMs = 300;
    BackendClient client(std::make_unique<HttpBackendTransport>(cfg), "VARN");
    std::optional<Result<LoginResult>> out;
    client.LoginWithCustomId("x", true, {}, [&](Result<LoginResult> r) { out.emplace(std::move(r)); });
    // The failure also arrives through Service(), so the client is serviced here as for a real
    // answer.
    for (int frame = 0; frame < 5000 && !out; ++frame) {
        client.Service();
        if (!out) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(out.has_value());
    ASSERT_FALSE(*out);
    EXPECT_EQ(out->error().code, kBackendServiceUnavailable);
    EXPECT_FALSE(client.isLoggedIn());
}

}  // namespace
}  // namespace varn::backend
