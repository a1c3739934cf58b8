// Voice access tokens: signing and checking (every refusal in one table), single use, the key
// file, and the backend operation that issues them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "services/backend/BackendService.h"
#include "services/backend/SqliteBackendStore.h"
#include "services/tokens/AccessTokens.h"

namespace varn::tokens {
namespace {

namespace fs = std::filesystem;
// Exercises voice tokens at three levels: the signing and verifying functions called directly, the
// key loader against real files in a temporary folder, and a backend service that signs with the
// same key the checks verify with. The direct tests pass the time as an argument and the backend
// fixture pins its clock to the same instant, so expiry can be checked to the millisecond. The
// backend fixture extends the key file fixture, because its database lives in that folder. Tokens
// the backend issues are judged by passing them to VerifyToken, not by comparing their text.
constexpr char kKey[] = "k3yK3yk3yK3yk3yK3yk3yK3yk3yK3y12";
constexpr char kOtherKey[] = "Zk3yK3yk3yK3yk3yK3yk3yK3yk3yK3y1";
constexpr int64_t kNow = 1'800'000'000'000;

// The nonce goes in empty and signing fills it, so two calls with equal arguments still give
// different tokens.
AccessClaims Join(std::string user, std::string channel) {
    return AccessClaims{
        "varn", std::move(user), std::move(channel), std::string(kActionJoin), kNow + kTokenLifetimeMs, ""};
}

// Takes the token by value, so the caller's good token stays intact for the other rows. The token
// needs at least four characters.
std::string Tamper(std::string token) {
    // Flip one character of the claims: the signature no longer fits.
    token[3] = token[3] == 'A' ? 'B' : 'A';
    return token;
}

TEST(AccessTokens, RefusesEveryTokenThatDoesNotFitExactly) {
    const TokenExpectation expected{"varn", "00000000000000A1", "4711", std::string(kActionJoin)};
    const std::string good = SignToken(Join("00000000000000A1", "4711"), kKey);
    struct Case {
        const char* what;
        std::string token;
        int64_t now;
        int code;  // 0: accepted
    };
    // The expected code pins down which check refuses. The login token differs from the
    // expectation in both action and channel, so WrongAction shows that the action is compared
    // before the channel. A token is good while now is below its expiry: one millisecond earlier
    // passes, the expiry instant itself does not.
    const std::vector<Case> cases = {
        {"a good token", good, kNow, 0},
        {"one millisecond before expiry", good, kNow + kTokenLifetimeMs - 1, 0},
        {"at expiry", good, kNow + kTokenLifetimeMs, int(TokenError::Expired)},
        {"replayed after expiry", good, kNow + 10 * kTokenLifetimeMs, int(TokenError::Expired)},
        {"signed under another key", SignToken(Join("00000000000000A1", "4711"), kOtherKey), kNow,
         int(TokenError::BadSignature)},
        {"claims changed after signing", Tamper(good), kNow, int(TokenError::BadSignature)},
        {"signature cut short", good.substr(0, good.size() - 4), kNow, int(TokenError::BadSignature)},
        {"another user's", SignToken(Join("00000000000000B2", "4711"), kKey), kNow,
         int(TokenError::WrongUser)},
        {"another channel's", SignToken(Join("00000000000000A1", "4712"), kKey), kNow,
         int(TokenError::WrongChannel)},
        {"a login token",
         SignToken({"varn", "00000000000000A1", "", std::string(kActionLogin), kNow + 1000, ""}, kKey), kNow,
         int(TokenError::WrongAction)},
        {"another issuer",
         SignToken({"other", "00000000000000A1", "4711", std::string(kActionJoin), kNow + 1000, ""}, kKey),
         kNow, int(TokenError::WrongIssuer)},
        {"empty", "", kNow, int(TokenError::Malformed)},
        {"no signature part", "abc", kNow, int(TokenError::Malformed)},
        {"three parts", good + ".x", kNow, int(TokenError::Malformed)},
        {"over the size limit", std::string(2000, 'a') + ".b", kNow, int(TokenError::Malformed)},
    };
    for (const auto& c : cases) {
        auto r = VerifyToken(c.token, kKey, expected, c.now);
        // Acceptance maps to 0, so one comparison covers both outcomes; error() is read only when
        // verification failed.
        EXPECT_EQ(r ? 0 : r.error().code, c.code) << c.what << ": " << (r ? "" : r.error().message);
    }
}

TEST(AccessTokens, SignedClaimsReadBackAndNoncesDiffer) {
    const std::string a = SignToken(Join("00000000000000A1", "4711"), kKey);
    const std::string b = SignToken(Join("00000000000000A1", "4711"), kKey);
    EXPECT_NE(a, b);
    auto claims = VerifyToken(a, kKey, {"varn", "00000000000000A1", "4711", "join"}, kNow);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims.value().expiresAtMs, kNow + kTokenLifetimeMs);
    // Join passed no nonce, so these 32 characters were added by SignToken and travelled inside
    // the signed claims.
    EXPECT_EQ(claims.value().nonce.size(), 32u);
}

TEST(NonceLedger, ATokenIsGoodOnceUntilItExpires) {
    NonceLedger ledger;
    EXPECT_TRUE(ledger.Use("n1", kNow + 1000, kNow));
    // n1 is still 500 ms from its expiry here, so the ledger must remember it; a different nonce
    // at the same moment is accepted.
    EXPECT_FALSE(ledger.Use("n1", kNow + 1000, kNow + 500));
    EXPECT_TRUE(ledger.Use("n2", kNow + 1000, kNow + 500));
    // Spent nonces are forgotten once their tokens are expired (the expiry refuses them then).
    EXPECT_TRUE(ledger.Use("n3", kNow + 100'000, kNow + 20'000));
    // n1 and n2 both expired at kNow + 1000, so by kNow + 20,000 they are dropped and n3 alone
    // remains. This keeps the ledger from growing with every token ever used.
    EXPECT_EQ(ledger.size(), 1u);
}

class TokenKeyFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("varn-tokens-" + std::to_string(::getpid()));
        // A crashed run may have left a folder under a reused process id, and an old key file
        // there would make the creation test load instead of create.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    static unsigned Mode(const fs::path& p) {
        // Zeroed first, so a missing file reads as mode 0 and fails the 0600 comparison. The mask
        // drops the file type bits.
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    }
    fs::path dir;
};

TEST_F(TokenKeyFile, CreatedOnceWithOwnerOnlyModeAndKeptAfterwards) {
    const auto path = (dir / "token.key").string();
    auto first = LoadOrCreateTokenKey(path);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(IsTokenKey(first.value()));
    EXPECT_EQ(Mode(path), 0600u);
    auto second = LoadOrCreateTokenKey(path);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.value(), first.value());
    // A second path gets a different key, which shows that keys are generated per file and not
    // built in.
    EXPECT_NE(LoadOrCreateTokenKey((dir / "other.key").string()).value(), first.value());

    ::chmod(path.c_str(), 0644);
    // Loading an existing key also repairs its mode: the file was just opened to 0644 and must be
    // back at 0600.
    ASSERT_TRUE(LoadOrCreateTokenKey(path));
    EXPECT_EQ(Mode(path), 0600u);
}

TEST_F(TokenKeyFile, ABrokenKeyFileStopsTheStart) {
    const auto path = (dir / "token.key").string();
    std::ofstream(path) << "short\n";
    auto key = LoadOrCreateTokenKey(path);
    // A malformed file is reported as an error, not quietly replaced by a new key. The message
    // names the expected form.
    ASSERT_FALSE(key);
    EXPECT_NE(key.error().message.find("32 letters and digits"), std::string::npos);
    EXPECT_EQ(key.error().message.find("short"), std::string::npos);  // the content is not shown
}

// The backend's "voice/token": tokens only for the caller, channels only where it is a member.
class VoiceTokenOperation : public TokenKeyFile {
  protected:
    void SetUp() override {
        // Must run first: it creates the folder in which the database is opened.
        TokenKeyFile::SetUp();
        auto store = backend::SqliteBackendStore::Open((dir / "backend.db").string(),
                                                       backend::SqliteBackendStore::SyncMode::Grouped);
        // A fatal failure in SetUp makes the test framework skip the test body, so tests can use
        // backendService without a null check.
        ASSERT_TRUE(store);
        backend::BackendServiceConfig config;
        config.clock = [] { return kNow; };
        config.tokenKey = kKey;
        // Reads the rooms set at the time of each request, so a test can grant membership after
        // the service exists.
        config.isRoomMember = [this](const std::string& account, const std::string& room) {
            return rooms.count({account, room}) > 0;
        };
        auto service = backend::BackendService::Create(std::move(store).value(), config);
        ASSERT_TRUE(service);
        backendService = std::move(service).value();
    }
    // Returns the account id and session ticket, creating the account on first use. The check is
    // non-fatal because ASSERT macros cannot be used in a function that returns a value.
    std::pair<std::string, std::string> Login(const std::string& customId) {
        auto a = backendService->Handle(
            "login", {{"titleId", "VARN"}, {"customId", customId}, {"createAccount", true}}, "");
        EXPECT_TRUE(a.ok()) << a.Text();
        auto body = a.Json();
        return {body["accountId"], body["sessionTicket"]};
    }
    std::set<std::pair<std::string, std::string>> rooms;
    std::unique_ptr<backend::BackendService> backendService;
};

TEST_F(VoiceTokenOperation, IssuesLoginAndJoinTokensOnlyForTheCallerAndItsRooms) {
    const auto [me, ticket] = Login("device-a");
    const auto [other, otherTicket] = Login("device-b");
    // Only the first account joins the room, so the second one's valid ticket can serve for the
    // 403 row below.
    rooms.insert({me, "4711"});

    auto login = backendService->Handle("voice/token", {{"action", "login"}}, ticket);
    ASSERT_TRUE(login.ok()) << login.Text();
    const std::string token = login.Json()["token"];
    // A login token carries an empty channel, so the expectation has to leave it empty too.
    EXPECT_TRUE(VerifyToken(token, kKey, {"varn", me, "", "login"}, kNow));
    EXPECT_FALSE(VerifyToken(token, kKey, {"varn", other, "", "login"}, kNow));
    EXPECT_EQ(login.Json()["expiresAtMs"], kNow + kTokenLifetimeMs);

    auto join = backendService->Handle("voice/token", {{"action", "join"}, {"channel", "4711"}}, ticket);
    ASSERT_TRUE(join.ok()) << join.Text();
    EXPECT_TRUE(
        VerifyToken(join.Json()["token"].get<std::string>(), kKey, {"varn", me, "4711", "join"}, kNow));

    struct Case {
        const char* what;
        nlohmann::json request;
        std::string ticket;
        int status;
    };
    // The statuses separate the causes: 401 for a ticket that proves no session, 400 for a request
    // whose action and channel do not fit together, 403 for a well-formed request without
    // membership.
    const std::vector<Case> refused = {
        {"a room the caller is not in", {{"action", "join"}, {"channel", "4711"}}, otherTicket, 403},
        {"a join without a channel", {{"action", "join"}}, ticket, 400},
        {"a login naming a channel", {{"action", "login"}, {"channel", "4711"}}, ticket, 400},
        {"an unknown action", {{"action", "admin"}}, ticket, 400},
        {"no ticket", {{"action", "login"}}, "", 401},
        {"a forged ticket", {{"action", "login"}}, "forged", 401},
    };
    for (const auto& c : refused) {
        auto a = backendService->Handle("voice/token", c.request, c.ticket);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.Text();
        // A refusal must not carry a token beside its error status.
        EXPECT_FALSE(a.Json().contains("token")) << c.what;
    }
    // A user id in the body never changes whose token it is.
    auto spoof = backendService->Handle("voice/token", {{"action", "login"}, {"user", other}}, ticket);
    ASSERT_TRUE(spoof.ok());
    EXPECT_TRUE(VerifyToken(spoof.Json()["token"].get<std::string>(), kKey, {"varn", me, "", "login"}, kNow));
}

}  // namespace
}  // namespace varn::tokens
