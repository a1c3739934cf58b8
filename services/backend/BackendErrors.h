// Error codes of the game backend, shared by the service core, its HTTP face and the client
// library. Every failed request answers one of these with a message; the numbers are part of
// the wire contract (the game reads 1123 to tell "service unavailable" from other failures),
// so existing numbers never change meaning.
#pragma once

#include <string_view>

namespace varn::backend {

enum class BackendError : int {
    InvalidRequest = 1000,           // body is not a JSON object, or a field has the wrong type
    InvalidTitleId = 1001,           // login names a title this service does not host
    AccountNotFound = 1002,          // no account with that id (or that custom id, without create)
    NotAuthenticated = 1003,         // session ticket missing, unknown or expired
    InvalidKeyName = 1004,           // a data key is empty, too long or has characters outside [A-Za-z0-9_.-]
    ValueTooLarge = 1005,            // a text value is over its size limit
    TooManyKeys = 1006,              // a request or an account holds more keys than allowed
    StatisticNotFound = 1007,        // the title defines no statistic of that name
    InvalidCurrency = 1008,          // the title has no virtual currency of that code
    InvalidAmount = 1009,            // a currency amount is not a positive integer within limits
    InvalidNumber = 1010,            // a number is out of range or not an integer
    FriendAlreadyAdded = 1011,       // the account is on the friend list already
    CannotFriendSelf = 1012,         // an account cannot be its own friend
    TooManyFriends = 1013,           // the friend list is full
    InvalidDisplayName = 1014,       // empty, too long, or control characters
    InvalidAccountId = 1015,         // not an account id of this service's form
    RequestTooLarge = 1016,          // the request body is over the size limit
    UnknownOperation = 1017,         // no such endpoint
    MethodNotAllowed = 1018,         // endpoint exists, but not for this HTTP method
    InvalidStatisticVersion = 1019,  // only the current and the previous period are kept readable
    TooManyRequests = 1020,          // over a rate limit of the address or the account; try later
    TooDeeplyNested = 1021,          // the request body nests arrays or objects too deeply
    NotRoomMember = 1022,            // a voice channel token for a room the caller is not in
    RewardNotDue = 1023,             // a daily reward claimed before the backend's clock says it is due
    WrongRewardDay = 1024,           // a daily reward claimed for another day than the one due
    ServiceUnavailable = 1123,       // the store failed or the service could not be reached
};

// The stable name of a code, sent beside the number ("InvalidRequest", ...).
std::string_view BackendErrorName(int code);

// The HTTP status that carries a code: 4xx for every fault of the request, 503 for the store.
int BackendErrorHttpStatus(int code);

constexpr int Code(BackendError e) {
    return static_cast<int>(e);
}

}  // namespace varn::backend
