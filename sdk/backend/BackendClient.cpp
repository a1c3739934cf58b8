/*
 * Turns each backend operation into a JSON request and brings its decoded answer to a callback run
 * from Service. Request wraps decoder and callback in a job, Dispatch sends it, and the
 * transport's answer waits in Shared until Service passes it to Answered. When a ticket is refused
 * and a renewal function is set, jobs are held until the new login has ended, then sent again one
 * at a time. Only Shared is guarded by the mutex; the ticket, the held jobs and the renewal state
 * belong to the thread that makes requests and calls Service.
 */
#include "sdk/backend/BackendClient.h"

#include <algorithm>
#include <chrono>

namespace varn::backend {

using json = nlohmann::json;

// Held by a shared_ptr so that a transport callback can keep a weak reference and find out whether
// the client is gone. A job counts in pending until its callback is due, but in inFlight only
// while the transport has it, so a held job is pending and not in flight.
struct BackendClient::Shared {
    mutable std::mutex mutex;
    std::condition_variable answered;
    std::vector<std::function<void()>> ready;
    std::size_t pending = 0;
    std::size_t inFlight = 0;  // sent, not yet answered by the transport
};

BackendClient::BackendClient(std::unique_ptr<BackendTransport> transport, std::string titleId)
    : _shared(std::make_shared<Shared>()), _transport(std::move(transport)), _titleId(std::move(titleId)) {}

// The transport goes first: its threads are joined before the queue they feed is released.
BackendClient::~BackendClient() {
    // Answers still in the ready list are dropped with it, and their callbacks are never run.
    _transport.reset();
}

void BackendClient::Service() {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(_shared->mutex);
        // The list is taken under the lock but run outside it, because the callbacks make
        // requests, and those lock the same mutex.
        ready.swap(_shared->ready);
    }
    // Answers to requests made by these callbacks wait for the next Service().
    for (auto& fn : ready) fn();
}

std::size_t BackendClient::pending() const {
    std::lock_guard lock(_shared->mutex);
    return _shared->pending;
}

// Waits for the transport only and runs no callbacks: after true the answers still need a
// Service(). Held requests are not waited for, so pending() may be above 0. Returns false when the
// time runs out first.
bool BackendClient::Flush(int timeoutMs) {
    std::unique_lock lock(_shared->mutex);
    return _shared->answered.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return _shared->inFlight == 0; });
}

namespace {
// The service's error form, or a status without one.
Error AnswerError(const TransportAnswer& a) {
    // An error object wins over the status, and its parts are checked one by one: without an
    // integer code it becomes kBackendInvalidRequest, without a string message the text is empty.
    // With no error object a 503 gives kBackendServiceUnavailable and a 404 gives
    // kBackendInvalidRequest.
    if (a.body.is_object() && a.body.contains("error") && a.body["error"].is_object()) {
        const json& e = a.body["error"];
        const int code = e.contains("code") && e["code"].is_number_integer() ? e["code"].get<int>()
                                                                             : kBackendInvalidRequest;
        const std::string message =
            e.contains("message") && e["message"].is_string() ? e["message"].get<std::string>() : "";
        return Error{code, message};
    }
    return Error{a.status >= 500 ? kBackendServiceUnavailable : kBackendInvalidRequest,
                 "the backend answered status " + std::to_string(a.status)};
}
}  // namespace

template <typename T>
void BackendClient::Request(const std::string& operation, json body, Callback<T> cb,
                            std::function<Result<T>(const json&)> decode) {
    {
        std::lock_guard lock(_shared->mutex);
        ++_shared->pending;
    }
    auto job = std::make_shared<Job>();
    // Numbers the requests in the order they were made, which SettleRenewal restores before a
    // replay.
    job->seq = ++_nextSeq;
    job->operation = operation;
    job->body = std::move(body);
    // Three outcomes share one path: a transport failure passes its error on, status 200 goes to
    // the decoder, and any other status becomes an error through AnswerError. The decoder may
    // itself return an error for a 200 whose body does not fit. An empty callback is allowed; the
    // answer is then decoded and dropped.
    job->finish = [cb = std::move(cb), decode = std::move(decode)](Result<TransportAnswer> answer) {
        Result<T> result = !answer                        ? Result<T>(answer.error())
                           : answer.value().status == 200 ? decode(answer.value().body)
                                                          : Result<T>(AnswerError(answer.value()));
        if (cb) cb(std::move(result));
    };
    Dispatch(std::move(job));
}

void BackendClient::Dispatch(std::shared_ptr<Job> job) {
    // While a renewal and its replay run, later requests queue behind the held ones.
    if (_holding && !job->replaying && job->operation != "login") {
        _held.push_back(std::move(job));
        return;
    }
    // Remembers which ticket this sending used, so that Answered can tell a refusal of the current
    // ticket from one of an older ticket.
    job->ticket = _ticket;
    // Answered takes this back under the same condition; the two must match, or SettleRenewal
    // would wait for ever or start too early.
    if (!job->replaying && job->operation != "login") ++_unanswered;
    {
        std::lock_guard lock(_shared->mutex);
        // Counted before Send, as the answer may arrive on another thread before Send returns. The
        // lock is released by then, because the callback takes it too.
        ++_shared->inFlight;
    }
    std::weak_ptr<Shared> weak = _shared;
    // The answer is handled in Service(), on the caller's thread, where `this` is alive.
    _transport->Send(
        job->operation, job->body, job->ticket, [this, weak, job](Result<TransportAnswer> answer) mutable {
            auto shared = weak.lock();
            if (!shared) return;
            std::lock_guard lock(shared->mutex);
            shared->ready.push_back([this, job = std::move(job), a = std::move(answer)]() mutable {
                Answered(job, std::move(a));
            });
            // Lowered under the same lock as the push, so when Flush sees 0 every answer is
            // already in the ready list.
            --shared->inFlight;
            shared->answered.notify_all();
        });
}

void BackendClient::Answered(const std::shared_ptr<Job>& job, Result<TransportAnswer> answer) {
    if (!job->replaying && job->operation != "login") --_unanswered;
    // Only an answer from the backend counts as a refused ticket; a transport failure goes
    // straight to the callback.
    const bool refusedTicket = answer && answer.value().status != 200 &&
                               AnswerError(answer.value()).code == kBackendNotAuthenticated;
    // The renewed flag allows a job one retry: a second refusal reaches its callback as an error
    // instead of starting another renewal. A job sent without a ticket has nothing to renew.
    if (!refusedTicket || !_renew || job->ticket.empty() || job->renewed || job->operation == "login") {
        Finish(job, std::move(answer));
        // This answer allows the next replay to go out. For an ordinary job it may have been the
        // last one the renewal was waiting for, hence the call to SettleRenewal.
        if (job->replaying) ReplayNext();
        SettleRenewal();
        return;
    }
    job->renewed = true;
    // Sent before a renewal that has finished: send again with the new ticket.
    if (!_holding && job->ticket != _ticket && !_ticket.empty()) return Dispatch(job);
    _held.push_back(job);
    if (!_holding) return Renew();
    SettleRenewal();
}

void BackendClient::Renew() {
    // Set before _renew is called, so that requests made from here on are held even if the renewal
    // answers at once.
    _holding = true;
    _renew([this](Result<LoginResult> login) {
        // Kept until the requests still under way are back. No ticket is taken from the result
        // here; LoginWithCustomId stores it in its own callback.
        _renewal = std::move(login);
        SettleRenewal();
    });
}

// Once the renewal has ended and every request sent with the old ticket is back (refused ones
// are held by then), the held requests go again in the order they were made, or fail together.
void BackendClient::SettleRenewal() {
    // Called both when the renewal ends and when an answer arrives; whichever comes last gets past
    // this line. The _replaying test keeps a replay from being started twice.
    if (!_holding || !_renewal || _replaying || _unanswered > 0) return;
    // Refusals can come back out of order: if request 5 is refused before 4 and 6 was queued in
    // between, the list 5, 6, 4 becomes 4, 5, 6.
    std::sort(_held.begin(), _held.end(), [](const auto& a, const auto& b) { return a->seq < b->seq; });
    const Result<LoginResult> login = std::move(*_renewal);
    // Emptied so that the next renewal is not settled with this result.
    _renewal.reset();
    if (login) {
        // _holding stays true during the replay, so new requests join the end of the queue instead
        // of overtaking the held ones.
        _replaying = true;
        return ReplayNext();
    }
    // The list is moved out and _holding cleared before any callback runs, because a callback may
    // make new requests; these must go out directly and not change the list being walked. The
    // callbacks get the login's error, not the refusal they were held for.
    auto held = std::move(_held);
    _held.clear();
    _holding = false;
    for (auto& job : held) Finish(job, Result<TransportAnswer>(login.error()));
}

// One at a time, each after the answer to the one before, so that they land in order whatever
// the transport does with requests in flight together.
void BackendClient::ReplayNext() {
    // Requests made by callbacks during the replay were added to _held, so it ends only when those
    // have been sent too.
    if (_held.empty()) {
        _holding = false;
        _replaying = false;
        return;
    }
    auto job = std::move(_held.front());
    _held.pop_front();
    // Lets the job past the hold in Dispatch and keeps it out of _unanswered.
    job->replaying = true;
    Dispatch(std::move(job));
}

void BackendClient::Finish(const std::shared_ptr<Job>& job, Result<TransportAnswer> answer) {
    {
        std::lock_guard lock(_shared->mutex);
        // Lowered before the callback runs, so pending() read inside it no longer counts this
        // request. The lock is released first, since the callback may call the client again.
        --_shared->pending;
    }
    job->finish(std::move(answer));
}

void BackendClient::LoginWithCustomId(const std::string& customId, bool createAccount,
                                      const LoginInfoRequest& info, Callback<LoginResult> cb) {
    json body{{"titleId", _titleId},
              {"customId", customId},
              {"createAccount", createAccount},
              {"info",
               {{"currencyBalances", info.currencyBalances},
                {"playerData", info.playerData},
                {"profile", info.profile},
                {"statistics", info.statistics},
                {"titleData", info.titleData},
                {"accountInfo", info.accountInfo}}}};
    // The ticket is taken in the delivering callback, on the main thread.
    auto ticket = std::make_shared<std::string>();
    // The decoder writes the ticket into the shared string, and the wrapper moves it into _ticket
    // before the caller's callback, so requests made there already carry the new one. A failed
    // login leaves the old ticket in place.
    Request<LoginResult>(
        "login", std::move(body),
        [this, ticket, cb = std::move(cb)](Result<LoginResult> r) {
            if (r) _ticket = *ticket;
            if (cb) cb(std::move(r));
        },
        [ticket](const json& b) { return DecodeLoginResult(b, ticket.get()); });
}

void BackendClient::GetPlayerData(const std::string& accountId, const std::vector<std::string>& keys,
                                  Callback<PlayerDataResult> cb) {
    // Starts as an object because a default json value is null: with no account and no keys the
    // body is then {} and not null. Empty arguments are left out rather than sent as empty values.
    json body = json::object();
    if (!accountId.empty()) body["accountId"] = accountId;
    if (!keys.empty()) body["keys"] = keys;
    Request<PlayerDataResult>("player-data/get", std::move(body), std::move(cb), DecodePlayerData);
}

void BackendClient::UpdatePlayerData(const std::map<std::string, std::string>& data,
                                     DataPermission permission, Callback<Done> cb,
                                     const std::vector<std::string>& keysToRemove) {
    // One permission goes with the whole update and so covers every key in data.
    json body{{"data", data}, {"permission", permission == DataPermission::Public ? "public" : "private"}};
    if (!keysToRemove.empty()) body["keysToRemove"] = keysToRemove;
    Request<Done>("player-data/update", std::move(body), std::move(cb), DecodeDone);
}

void BackendClient::GetAccountInfo(const std::string& accountId, Callback<AccountInfo> cb) {
    json body = json::object();
    if (!accountId.empty()) body["accountId"] = accountId;
    Request<AccountInfo>("account-info/get", std::move(body), std::move(cb), DecodeAccountInfo);
}

void BackendClient::GetTitleData(const std::vector<std::string>& keys,
                                 Callback<std::map<std::string, std::string>> cb) {
    json body = json::object();
    if (!keys.empty()) body["keys"] = keys;
    Request<std::map<std::string, std::string>>("title-data/get", std::move(body), std::move(cb),
                                                DecodeTitleData);
}

void BackendClient::GetTitleNews(int count, Callback<std::vector<NewsItem>> cb) {
    Request<std::vector<NewsItem>>("title-news/get", json{{"count", count}}, std::move(cb), DecodeTitleNews);
}

void BackendClient::SubmitReport(const std::string& subject, const std::string& body, Callback<int64_t> cb) {
    Request<int64_t>("reports/submit", json{{"subject", subject}, {"body", body}}, std::move(cb),
                     [](const json& answer) -> Result<int64_t> {
                         auto it = answer.is_object() ? answer.find("reportId") : answer.end();
                         // A 200 without an integer id is still an error: {"reportId": 7} gives 7,
                         // while {"reportId": "7"} is refused.
                         if (!answer.is_object() || it == answer.end() || !it->is_number_integer())
                             return Error{kBackendInvalidRequest, "the backend's answer has no report id"};
                         return it->get<int64_t>();
                     });
}

void BackendClient::UpdateStatistics(const std::vector<StatisticUpdate>& updates,
                                     Callback<std::vector<StatisticValue>> cb) {
    // An explicit array, so that an empty update is sent as [] and not as null.
    json list = json::array();
    for (const auto& u : updates) list.push_back({{"name", u.name}, {"value", u.value}});
    Request<std::vector<StatisticValue>>("statistics/update", json{{"statistics", std::move(list)}},
                                         std::move(cb), DecodeStatistics);
}

void BackendClient::GetStatistics(const std::vector<std::string>& names,
                                  Callback<std::vector<StatisticValue>> cb) {
    json body = json::object();
    if (!names.empty()) body["names"] = names;
    Request<std::vector<StatisticValue>>("statistics/get", std::move(body), std::move(cb), DecodeStatistics);
}

namespace {
// Shared by the three leaderboard requests. The version is sent only when the caller gives one, so
// leaving it out stays distinct from asking for version 0.
json BoardBody(const std::string& statistic, int maxResults, std::optional<int64_t> version) {
    json body{{"statistic", statistic}, {"maxResults", maxResults}};
    if (version) body["version"] = *version;
    return body;
}
}  // namespace

void BackendClient::GetLeaderboard(const std::string& statistic, int start, int maxResults,
                                   Callback<LeaderboardResult> cb, std::optional<int64_t> version) {
    json body = BoardBody(statistic, maxResults, version);
    // Only this request has a start; the two around a player send none.
    body["start"] = start;
    Request<LeaderboardResult>("leaderboard/top", std::move(body), std::move(cb), DecodeLeaderboard);
}

void BackendClient::GetLeaderboardAroundPlayer(const std::string& statistic, int maxResults,
                                               Callback<LeaderboardResult> cb,
                                               std::optional<int64_t> version) {
    Request<LeaderboardResult>("leaderboard/around", BoardBody(statistic, maxResults, version), std::move(cb),
                               DecodeLeaderboard);
}

void BackendClient::GetFriendLeaderboardAroundPlayer(const std::string& statistic, int maxResults,
                                                     Callback<LeaderboardResult> cb,
                                                     std::optional<int64_t> version) {
    Request<LeaderboardResult>("leaderboard/friends-around", BoardBody(statistic, maxResults, version),
                               std::move(cb), DecodeLeaderboard);
}

void BackendClient::GetFriendsList(Callback<std::vector<FriendInfo>> cb) {
    Request<std::vector<FriendInfo>>("friends/list", json::object(), std::move(cb), DecodeFriends);
}

void BackendClient::AddFriend(const std::string& accountId, Callback<FriendInfo> cb) {
    Request<FriendInfo>("friends/add", json{{"accountId", accountId}}, std::move(cb), DecodeAddedFriend);
}

void BackendClient::RemoveFriend(const std::string& accountId, Callback<bool> cb) {
    Request<bool>("friends/remove", json{{"accountId", accountId}}, std::move(cb), DecodeRemoved);
}

void BackendClient::UpdateDisplayName(const std::string& name, Callback<std::string> cb) {
    Request<std::string>("profile/display-name", json{{"displayName", name}}, std::move(cb),
                         DecodeDisplayName);
}

void BackendClient::UpdateAvatarUrl(const std::string& url, Callback<std::string> cb) {
    Request<std::string>("profile/avatar-url", json{{"avatarUrl", url}}, std::move(cb), DecodeAvatarUrl);
}

void BackendClient::AddVirtualCurrency(const std::string& currency, int64_t amount,
                                       Callback<CurrencyResult> cb) {
    // The amount goes out as given; the operation name alone tells adding from subtracting.
    Request<CurrencyResult>("currency/add", json{{"currency", currency}, {"amount", amount}}, std::move(cb),
                            DecodeCurrency);
}

void BackendClient::SubtractVirtualCurrency(const std::string& currency, int64_t amount,
                                            Callback<CurrencyResult> cb) {
    Request<CurrencyResult>("currency/subtract", json{{"currency", currency}, {"amount", amount}},
                            std::move(cb), DecodeCurrency);
}

void BackendClient::GetServerTime(Callback<ServerTime> cb) {
    Request<ServerTime>("time", json::object(), std::move(cb), DecodeServerTime);
}

void BackendClient::GetAdPlacements(Callback<json> cb) {
    Request<json>("ads/placements", json::object(), std::move(cb), [](const json& body) -> Result<json> {
        // On a body that is not an object find returns end(), so that case ends in the same error
        // as a missing field. The placements are handed over as raw JSON, checked only for being
        // an object.
        auto it = body.find("placements");
        if (it == body.end() || !it->is_object()) return Error{1123, "the answer has no placements"};
        return *it;
    });
}

void BackendClient::RecordAdImpression(const std::string& placement, const std::string& creative,
                                       const std::string& result, Callback<Done> cb) {
    Request<Done>("ads/impression", json{{"placement", placement}, {"creative", creative}, {"result", result}},
                  std::move(cb), DecodeDone);
}

void BackendClient::ClaimDailyReward(int day, Callback<DailyRewardClaim> cb) {
    Request<DailyRewardClaim>("daily-reward/claim", json{{"day", day}}, std::move(cb), DecodeDailyRewardClaim);
}

void BackendClient::GetVoiceToken(const std::string& action, const std::string& channel,
                                  Callback<std::string> cb) {
    json body = {{"action", action}};
    // The channel is left out when empty, so an action without one sends only its name.
    if (!channel.empty()) body["channel"] = channel;
    Request<std::string>("voice/token", std::move(body), std::move(cb), DecodeVoiceToken);
}

}  // namespace varn::backend
