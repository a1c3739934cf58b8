// The daemon's ticket check (what chat, push and voice sign their clients in with) against a
// real backend in another varnd process.
#include <gtest/gtest.h>

#include "apps/varnd/FlagSet.h"
#include "apps/varnd/HostedService.h"
#include "apps/varnd/TicketVerifier.h"
#include "sdk/http/HttpJsonClient.h"
#include "tests/support/VarndProcess.h"

namespace {

using varn::testing::VarndProcess;
using varnd::TicketVerifier;

// The first test logs in to a live daemon over HTTP and puts the ticket it gets, then spoiled
// ones, to a verifier in this process. The second needs no network and checks which address a
// verifier takes from the flag and the bound ports. Failures are told apart by their code: 1003
// for a refused ticket, 1123 for a backend that does not answer, 2 for an unusable address.
TEST(TicketVerifier, AsksAnotherProcessesBackendWhoseTheTicketIs) {
    VarndProcess daemon(varn::testing::MakeTempDir("varnd-verify"), {"--no-rooms", "--http-port", "0"});
    ASSERT_TRUE(daemon.ready()) << daemon.failure();
    varn::http::HttpClientConfig cfg;
    cfg.port = daemon.port("http");
    varn::http::HttpJsonClient http(cfg);
    auto login =
        http.Post("/v1/login", {{"titleId", "VARN"}, {"customId", "verify-me"}, {"createAccount", true}});
    ASSERT_TRUE(login.ok() && login.value().status == 200);
    const std::string ticket = login.value().body["sessionTicket"];

    TicketVerifier verifier("127.0.0.1", cfg.port);
    auto account = verifier.AccountOf(ticket);
    ASSERT_TRUE(account.ok()) << account.error().message;
    EXPECT_EQ(account.value(), login.value().body["accountId"].get<std::string>());
    // A real ticket with one character added must fail like the rest, so a matching beginning is
    // not enough.
    for (const std::string& bad : {std::string(), std::string(64, '0'), ticket + "x", std::string(300, 'a')})
        EXPECT_EQ(verifier.AccountOf(bad).error().code, 1003) << bad.size();

    // Has to come last: the ticket is still the good one, so 1123 can only mean that nobody
    // answered.
    daemon.Stop();
    EXPECT_EQ(verifier.AccountOf(ticket).error().code, 1123);
}

TEST(TicketVerifier, AddressComesFromTheFlagOrTheCoHostedBackend) {
    struct Case {
        const char* flag;
        bool backendStarted;
        bool ok;
        const char* host;
        int port;
    };
    // The flag wins over the co-hosted port, as example:65535 does over 4242. A port of 0 or with
    // a trailing letter is refused, and so is 70000, which cut to 16 bits would pass as 4464.
    const Case cases[] = {
        {"", true, true, "127.0.0.1", 4242},
        {"", false, false, "", 0},
        {"10.1.2.3:81", false, true, "10.1.2.3", 81},
        {"example:65535", true, true, "example", 65535},
        {"nohost", true, false, "", 0},
        {":80", true, false, "", 0},
        {"h:0", true, false, "", 0},
        {"h:80x", true, false, "", 0},
        {"h:70000", true, false, "", 0},
    };
    for (const auto& c : cases) {
        varnd::FlagSet flags;
        flags.AddString("backend-address", "", "");
        ASSERT_TRUE(flags.Parse({std::string("--backend-address=") + c.flag}).ok());
        varnd::BoundPorts ports;
        // A backend that was not started shows as a missing entry, not as port 0.
        if (c.backendStarted) ports["http"] = 4242;
        varnd::DaemonConfig config;
        config.flags = &flags;
        config.ports = &ports;
        auto v = TicketVerifier::FromConfig(config);
        ASSERT_EQ(v.ok(), c.ok) << c.flag;
        if (!c.ok) {
            EXPECT_EQ(v.error().code, 2) << c.flag;
            continue;
        }
        EXPECT_EQ(v.value().host(), c.host) << c.flag;
        EXPECT_EQ(v.value().port(), c.port) << c.flag;
    }
}

}  // namespace
