/*
 * Sends reads and writes of player records through the backend client, and answers the local
 * player's reads from completeUserData, the manager's copy, with no request at all. The methods
 * that reach the client ask CanSend first and return without calling back when it refuses. Answers
 * arrive later in lambdas: a failed read of another player's record gives the callback false and
 * is logged as a GameError event, while the outcome of a coin change is ignored.
 */
#include "src/backend/PlayerDataRequests.h"

#include "sdk/backend/BackendClient.h"
#include "src/backend/BackendManager.h"
#include "src/backend/UpdateUserData.h"
#include "src/player/Game.h"

namespace varn {

void PlayerDataRequests::UpdateUserData(const std::string& key, const std::string& value,
                                        bool isPrivateUserData) {
    if (!_backend.CanSend()) return;  // no offline queue: the value goes up when it is written again
    // The network test goes along as a function, so it is asked again at each failure instead of
    // being fixed now. The returned pointer can be dropped because the pending request keeps the
    // write alive.
    varn::UpdateUserData::Start(
        _backend.client(), [] { return Game::isConnectedToInternet(); }, key, value, isPrivateUserData);
}

// Calls back before it returns. UpdateUserData does not touch the copy read here, so a key written
// through it can still read as its older value.
void PlayerDataRequests::GetLocalPlayerTitleData(const std::string& key, const DataCallback& callback) const {
    if (!callback) return;
    auto it = _backend.completeUserData.find(key);
    if (it != _backend.completeUserData.end())
        callback(true, it->second.value);
    else
        callback(false, "");
}

// Returns the whole record by value, so the caller's result does not depend on the map afterwards;
// nullopt means the key is absent, which differs from a record holding an empty text.
std::optional<backend::PlayerDataValue> PlayerDataRequests::GetLocalPlayerTitleDataValue(
    const std::string& key) const {
    auto it = _backend.completeUserData.find(key);
    if (it == _backend.completeUserData.end()) return std::nullopt;
    return it->second;
}

void PlayerDataRequests::GetPlayerTitleData(const std::string& backendId, const std::string& key,
                                            DataCallback callback) {
    if (!_backend.CanSend()) return;
    _backend.client().GetPlayerData(
        backendId, {key}, [this, key, callback](Result<backend::PlayerDataResult> answer) {
            if (!answer) {
                if (callback) callback(false, "");
                _backend.LogEvent(GameEvents::GameError, {"GetPlayerTitleDataError", answer.error().message});
                return;
            }
            // A successful answer may still lack the key. The caller then gets the same false and
            // empty text as after a failure, but no event is logged.
            auto it = answer.value().data.find(key);
            if (!callback) return;
            if (it != answer.value().data.end())
                callback(true, it->second.value);
            else
                callback(false, "");
        });
}

void PlayerDataRequests::GetPlayerTitleData(const std::string& backendId,
                                            const backend::FriendInfo& friendRecord, const std::string& key,
                                            FriendDataCallback callback) {
    // Built on the plain read, so its rules for dropping and logging hold here too. The friend
    // record is captured by copy because the answer comes after the caller's reference may have
    // ended.
    GetPlayerTitleData(backendId, key, [friendRecord, callback](bool found, const std::string& value) {
        if (!callback) return;
        if (found)
            callback(true, value, friendRecord);
        else
            callback(false, "", std::nullopt);
    });
}

void PlayerDataRequests::GetPlayerAccountInfo(const std::string& backendId, AccountInfoCallback callback) {
    if (!_backend.CanSend()) return;
    _backend.client().GetAccountInfo(backendId, [this, callback](Result<backend::AccountInfo> answer) {
        if (answer) {
            if (callback) callback(true, answer.value());
            return;
        }
        if (callback) callback(false, std::nullopt);
        _backend.LogEvent(GameEvents::GameError, {"GetPlayerAccountInfoError", answer.error().message});
    });
}

void PlayerDataRequests::AddVirtualCurrency(int amount) {
    if (!_backend.CanSend()) return;
    // The empty handler discards the answer: a failed change is neither retried nor logged here.
    _backend.client().AddVirtualCurrency(std::string(Game::CURRENCY_COINS), amount,
                                         [](Result<backend::CurrencyResult>) {});
}

void PlayerDataRequests::SubtractVirtualCurrency(int amount) {
    if (!_backend.CanSend()) return;
    _backend.client().SubtractVirtualCurrency(std::string(Game::CURRENCY_COINS), amount,
                                              [](Result<backend::CurrencyResult>) {});
}

}  // namespace varn
