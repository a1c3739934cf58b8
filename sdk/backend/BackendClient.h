// BackendClient: the game's asynchronous client of the backend, the library that
// BackendManager calls. Every call ends in exactly one callback, with the result or an error
// (code and message), and callbacks run only inside Service(), which the game calls once per
// frame on its main thread: never on another thread, never inside the call that made the
// request. Answers are delivered in completion order. Login keeps the session ticket for the
// calls that follow; the ticket is never logged or handed out.
//
// Limits: no request queue while offline and no retries (BackendManager decides both); a call
// made before a successful login reaches the service without a ticket and fails with 1003.
#pragma once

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

    // Runs the callbacks of every answer that arrived before this call.
    void Service();
    // Requests whose callback has not run yet.
    std::size_t pending() const;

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

  private:
    template <typename T>
    void Request(const std::string& operation, nlohmann::json body, Callback<T> cb,
                 std::function<Result<T>(const nlohmann::json&)> decode);
    void Deliver(std::function<void()> fn);

    struct Shared;  // the answer queue, shared with transport threads
    std::shared_ptr<Shared> _shared;
    std::unique_ptr<BackendTransport> _transport;
    std::string _titleId;
    std::string _ticket;
};

}  // namespace varn::backend
