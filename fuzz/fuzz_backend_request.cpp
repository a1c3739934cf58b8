// The backend's request decoding and handling: raw bytes as the body of each operation, with and
// without a live session ticket, plus the title seed file reader. Built from the core's sources
// so the fuzzer sees their branches; the store is an in-memory SQLite database.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/backend/BackendService.h"
#include "services/backend/SqliteBackendStore.h"
#include "services/backend/TitleSeed.h"

namespace {

using varn::backend::BackendService;

const char* const kOperations[] = {
    "login",
    "time",
    "player-data/get",
    "player-data/update",
    "account-info/get",
    "title-data/get",
    "title-news/get",
    "statistics/update",
    "statistics/get",
    "leaderboard/top",
    "leaderboard/around",
    "leaderboard/friends-around",
    "friends/list",
    "friends/add",
    "friends/remove",
    "profile/display-name",
    "profile/avatar-url",
    "currency/add",
    "currency/subtract",
    "daily-reward/claim",
    "ads/placements",
    "ads/impression",
    "no/such/operation",
};

struct Fixture {
    std::unique_ptr<BackendService> service;
    std::string ticket;
    Fixture() {
        auto store = varn::backend::SqliteBackendStore::Open(":memory:");
        if (!store) __builtin_trap();
        varn::backend::BackendServiceConfig config;
        config.clock = [] { return int64_t{1'797'811'200'000}; };
        auto created = BackendService::Create(std::move(store).value(), config);
        if (!created) __builtin_trap();
        service = std::move(created).value();
        auto login = service->HandleText(
            "login", R"({"titleId":"VARN","customId":"fuzzer","createAccount":true})", "");
        ticket = login.body["sessionTicket"].get<std::string>();
        // A second account with public data and a score, so reads of another account have
        // something to find.
        auto other =
            service->HandleText("login", R"({"titleId":"VARN","customId":"other","createAccount":true})", "");
        const std::string t = other.body["sessionTicket"];
        (void)service->HandleText("player-data/update", R"({"data":{"PushID":"p"},"permission":"public"})",
                                  t);
        (void)service->HandleText("statistics/update",
                                  R"({"statistics":[{"name":"HighScoreLeaderboard","value":5}]})", t);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    if (selector == 0xFF) {
        (void)varn::backend::ParseTitleSeed(body);
        return 0;
    }
    const char* operation = kOperations[(selector & 0x7F) % (sizeof kOperations / sizeof kOperations[0])];
    const std::string ticket = (selector & 0x80) ? fixture.ticket : std::string(body.substr(0, 64));
    const auto answer = fixture.service->HandleText(operation, body, ticket);
    // Every answer is a JSON object with a status the HTTP layer can send.
    if (!answer.Json().is_object() || answer.status < 200 || answer.status > 503) __builtin_trap();
    if (answer.status >= 500 && answer.status != 503) __builtin_trap();
    (void)answer.Text();
    return 0;
}
