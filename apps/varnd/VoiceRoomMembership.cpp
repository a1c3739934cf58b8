/*
 * Keeps one process-wide answerer behind a mutex; callers copy the shared pointer under the lock
 * and run the function after releasing it.
 */
#include "apps/varnd/VoiceRoomMembership.h"

#include <memory>
#include <mutex>

namespace varnd {

namespace {
std::mutex gMutex;
std::shared_ptr<RoomMembershipQuery> gQuery;
}  // namespace

void SetRoomMembershipQuery(RoomMembershipQuery query) {
    std::lock_guard lock(gMutex);
    gQuery = query ? std::make_shared<RoomMembershipQuery>(std::move(query)) : nullptr;
}

bool IsActiveRoomMember(const std::string& accountId, const std::string& room) {
    std::shared_ptr<RoomMembershipQuery> query;
    {
        std::lock_guard lock(gMutex);
        // This copy keeps the function alive if another thread replaces it mid-call.
        query = gQuery;
    }
    return query && (*query)(accountId, room);
}

}  // namespace varnd
