// BackendClient: the game's asynchronous client of the backend, the library that
// BackendManager calls. Every call ends in exactly one callback, with the result or an error
// (code and message), and callbacks run only inside Service(), which the game calls once per
// frame on its main thread: never on another thread, never inside the call that made the
// request. Answers are delivered in completion order. Login keeps the session ticket for the
// calls that follow; the ticket is never logged or handed out.
//
// Limits: no request queue while offline and no retries (BackendManager decides both); a call
// made before a successful login reaches the service without a ticket and fails with 1003.
//
// Session renewal: a ticket expires, is retired by later logins elsewhere, or is unknown to a
// service that lost it. With a renewer set (SetSessionRenewal), a request refused with 1003
// after a login is held instead of failed, the renewer logs in again (once for everything held
// meanwhile), and the held requests go out again with the new ticket in the order they were
// first made, each after the answer to the one before; requests made meanwhile wait behind. A request is
// renewed once at most; when the renewal fails, every held request fails with its error.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/backend/BackendTransport.h"
#include "sdk/backend/BackendTypes.h"

namespace varn::backend {

class BackendClient {
  public:
    template <typename T>
    using Callback = std::function<void(Result<T>)>;

    BackendClient(std::unique_ptr<BackendTransport> transport, std::string titleId);
    ~BackendClient();
    BackendClient(const BackendClient&) = delete;
    BackendClient& operator=(const BackendClient&) = delete;

    const std::string& titleId() const { return _titleId; }
    void SetTitleId(std::string titleId) { _titleId = std::move(titleId); }
    bool isLoggedIn() const { return !_ticket.empty(); }
    // The session ticket of the login, for the services that sign in with it; never log it.
    const std::string& sessionTicket() const { return _ticket; }
    // Forgets the session; later calls fail until the next login.
    void Logout() { _ticket.clear(); }

    // Logs in again for the held requests: calls `done` exactly once, from Service(), with the
    // login's result (typically through LoginWithCustomId).
    using SessionRenewal = std::function<void(Callback<LoginResult> done)>;
    void SetSessionRenewal(SessionRenewal renew) { _renew = std::move(renew); }
    bool isRenewing() const { return _holding; }

    // Runs the callbacks of every answer that arrived before this call.
    void Service();
    // Requests whose callback has not run yet.
    std::size_t pending() const;
    // Waits until every request sent has been answered by the transport (their callbacks still
    // wait for Service()), at most `timeoutMs`; true when none is left in flight. For the last
    // writes before the process quits.
    bool Flush(int timeoutMs);

    void LoginWithCustomId(const std::string& customId, bool createAccount, const LoginInfoRequest& info,
                           Callback<LoginResult> cb);

    // Own data when `accountId` is empty; another account's shows only its public keys.
    void GetPlayerData(const std::string& accountId, const std::vector<std::string>& keys,
                       Callback<PlayerDataResult> cb);
    void UpdatePlayerData(const std::map<std::string, std::string>& data, DataPermission permission,
                          Callback<Done> cb, const std::vector<std::string>& keysToRemove = {});
    void GetAccountInfo(const std::string& accountId, Callback<AccountInfo> cb);

    void GetTitleData(const std::vector<std::string>& keys, Callback<std::map<std::string, std::string>> cb);
    void GetTitleNews(int count, Callback<std::vector<NewsItem>> cb);
    // Stores the player's feedback for the operators; answers the report's id.
    void SubmitReport(const std::string& subject, const std::string& body, Callback<int64_t> cb);

    void UpdateStatistics(const std::vector<StatisticUpdate>& updates,
                          Callback<std::vector<StatisticValue>> cb);
    void GetStatistics(const std::vector<std::string>& names, Callback<std::vector<StatisticValue>> cb);
    void GetLeaderboard(const std::string& statistic, int start, int maxResults,
                        Callback<LeaderboardResult> cb, std::optional<int64_t> version = std::nullopt);
    void GetLeaderboardAroundPlayer(const std::string& statistic, int maxResults,
                                    Callback<LeaderboardResult> cb,
                                    std::optional<int64_t> version = std::nullopt);
    void GetFriendLeaderboardAroundPlayer(const std::string& statistic, int maxResults,
                                          Callback<LeaderboardResult> cb,
                                          std::optional<int64_t> version = std::nullopt);

    void GetFriendsList(Callback<std::vector<FriendInfo>> cb);
    void AddFriend(const std::string& accountId, Callback<FriendInfo> cb);
    void RemoveFriend(const std::string& accountId, Callback<bool> cb);

    void UpdateDisplayName(const std::string& name, Callback<std::string> cb);
    void UpdateAvatarUrl(const std::string& url, Callback<std::string> cb);

    void AddVirtualCurrency(const std::string& currency, int64_t amount, Callback<CurrencyResult> cb);
    void SubtractVirtualCurrency(const std::string& currency, int64_t amount, Callback<CurrencyResult> cb);

    void GetServerTime(Callback<ServerTime> cb);
    // Claims the given day of the daily reward cycle; the backend refuses a day that its own
    // clock says is not due (1023) or is not the one due (1024).
    void ClaimDailyReward(int day, Callback<DailyRewardClaim> cb);
    // The house adverts: what each placement shows next ({"banner": {"ready", ...}, ...}), and
    // one show of a placement's creative with its result ("shown", "finished", "skipped",
    // "failed"), recorded for this account.
    void GetAdPlacements(Callback<nlohmann::json> cb);
    void RecordAdImpression(const std::string& placement, const std::string& creative, const std::string& result,
                            Callback<Done> cb);

    // An access token of the voice service, signed by the backend: "login" (no channel) for this
    // account, or "join" for a room the account is a member of.
    void GetVoiceToken(const std::string& action, const std::string& channel, Callback<std::string> cb);

  private:
    // One request from its first sending to its callback, kept for a resend.
    struct Job {
        uint64_t seq = 0;
        std::string operation;
        nlohmann::json body;
        std::string ticket;  // the ticket it was last sent with
        bool renewed = false;
        bool replaying = false;
        std::function<void(Result<TransportAnswer>)> finish;  // decodes and calls back
    };
    template <typename T>
    void Request(const std::string& operation, nlohmann::json body, Callback<T> cb,
                 std::function<Result<T>(const nlohmann::json&)> decode);
    void Dispatch(std::shared_ptr<Job> job);
    void Answered(const std::shared_ptr<Job>& job, Result<TransportAnswer> answer);
    void Renew();
    void SettleRenewal();
    void ReplayNext();
    void Finish(const std::shared_ptr<Job>& job, Result<TransportAnswer> answer);

    struct Shared;  // the answer queue, shared with transport threads
    std::shared_ptr<Shared> _shared;
    std::unique_ptr<BackendTransport> _transport;
    std::string _titleId;
    std::string _ticket;
    SessionRenewal _renew;
    bool _holding = false;  // renewing, or sending the held requests again
    // Requests sent with the ticket before a renewal and not yet answered: the held ones are sent
    // again only once these are back, so that a late refusal is replayed in its place.
    int _unanswered = 0;
    std::optional<Result<LoginResult>> _renewal;  // how the renewal ended, until it is settled
    bool _replaying = false;
    uint64_t _nextSeq = 0;
    std::deque<std::shared_ptr<Job>> _held;
};

}  // namespace varn::backend
