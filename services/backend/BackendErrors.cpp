/*
 * Maps the backend's numeric error codes to a stable name and to an HTTP status. Both functions
 * take a plain int, so they also have to cope with numbers outside the enum: the name is then
 * "Unknown" and the status 400. BackendService::ErrorAnswer calls both to build the body and the
 * status of a failed request.
 */
#include "services/backend/BackendErrors.h"

namespace varn::backend {

std::string_view BackendErrorName(int code) {
    // BackendError has int as its underlying type, so converting an arbitrary int is well defined
    // and an unlisted number simply matches no case. Since there is no default label, a compiler
    // that checks enum switches can point out a new code that has no name here.
    switch (static_cast<BackendError>(code)) {
        case BackendError::InvalidRequest:
            return "InvalidRequest";
        case BackendError::InvalidTitleId:
            return "InvalidTitleId";
        case BackendError::AccountNotFound:
            return "AccountNotFound";
        case BackendError::NotAuthenticated:
            return "NotAuthenticated";
        case BackendError::InvalidKeyName:
            return "InvalidKeyName";
        case BackendError::ValueTooLarge:
            return "ValueTooLarge";
        case BackendError::TooManyKeys:
            return "TooManyKeys";
        case BackendError::StatisticNotFound:
            return "StatisticNotFound";
        case BackendError::InvalidCurrency:
            return "InvalidCurrency";
        case BackendError::InvalidAmount:
            return "InvalidAmount";
        case BackendError::InvalidNumber:
            return "InvalidNumber";
        case BackendError::FriendAlreadyAdded:
            return "FriendAlreadyAdded";
        case BackendError::CannotFriendSelf:
            return "CannotFriendSelf";
        case BackendError::TooManyFriends:
            return "TooManyFriends";
        case BackendError::InvalidDisplayName:
            return "InvalidDisplayName";
        case BackendError::InvalidAccountId:
            return "InvalidAccountId";
        case BackendError::RequestTooLarge:
            return "RequestTooLarge";
        case BackendError::UnknownOperation:
            return "UnknownOperation";
        case BackendError::MethodNotAllowed:
            return "MethodNotAllowed";
        case BackendError::InvalidStatisticVersion:
            return "InvalidStatisticVersion";
        case BackendError::TooManyRequests:
            return "TooManyRequests";
        case BackendError::TooDeeplyNested:
            return "TooDeeplyNested";
        case BackendError::NotRoomMember:
            return "NotRoomMember";
        case BackendError::RewardNotDue:
            return "RewardNotDue";
        case BackendError::WrongRewardDay:
            return "WrongRewardDay";
        case BackendError::ServiceUnavailable:
            return "ServiceUnavailable";
    }
    return "Unknown";
}

// Several codes share a status, so the status alone does not identify the error; the code in the
// body does. RewardNotDue and WrongRewardDay, for example, both give 409.
int BackendErrorHttpStatus(int code) {
    switch (static_cast<BackendError>(code)) {
        case BackendError::NotAuthenticated:
            return 401;
        case BackendError::AccountNotFound:
        case BackendError::StatisticNotFound:
        case BackendError::UnknownOperation:
            return 404;
        case BackendError::NotRoomMember:
            return 403;
        case BackendError::MethodNotAllowed:
            return 405;
        case BackendError::FriendAlreadyAdded:
        case BackendError::RewardNotDue:
        case BackendError::WrongRewardDay:
            return 409;
        case BackendError::RequestTooLarge:
            return 413;
        case BackendError::TooManyRequests:
            return 429;
        case BackendError::ServiceUnavailable:
            return 503;
        // The remaining codes, such as InvalidKeyName or TooManyKeys, share 400. A code added to
        // the enum lands here too unless it gets a case above.
        default:
            return 400;
    }
}

}  // namespace varn::backend
