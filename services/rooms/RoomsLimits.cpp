// The room core's limits that are not about one message: the bytes held for rooms (per room and
// for the whole service), the rooms one connection keeps alive, and the back-off on failed joins
// by name.
#include <algorithm>

#include "services/rooms/RoomsCore.h"

namespace varn::rooms {
namespace {

// What a room or a member costs besides its properties: the objects, their map nodes, names
// and tokens. Rough on purpose; it only has to make empty rooms and members count.
constexpr std::size_t kRoomOverheadBytes = 1024;
constexpr std::size_t kMemberOverheadBytes = 384;  // a nickname (at most 128 bytes) included

std::size_t ValueBytes(const wire::Value& v) {
    std::size_t n = sizeof(wire::Value);
    if (v.type() == wire::ValueType::String) n += v.asString().size();
    if (v.type() == wire::ValueType::Binary) n += v.asBytes().size();
    return n;
}

std::string Mebibytes(std::size_t bytes) {
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

}  // namespace

int RoomsCore::RefuseNewRoom(const Connection& c, std::string& why) {
    if (_config.maxRoomsPerConnection > 0 && c.liveRoomsCreated >= _config.maxRoomsPerConnection) {
        why = "this connection created " + std::to_string(c.liveRoomsCreated) +
              " rooms that still live; the limit is " + std::to_string(_config.maxRoomsPerConnection);
        return wire::ResultCode::TooManyRooms;
    }
    // A new room may grow to its own limit: refuse it while that could pass the budget.
    if (_roomBytes + kRoomOverheadBytes + _config.maxRoomBytes > _config.memoryBudgetBytes) {
        why = "the service is near its memory budget of " + Mebibytes(_config.memoryBudgetBytes) +
              "; no new rooms for now";
        if (!_budgetWarned) {
            _budgetWarned = true;
            Log(wire::LogLevel::Warn, "rooms hold " + std::to_string(_roomBytes) +
                                          " bytes, near the budget of " +
                                          std::to_string(_config.memoryBudgetBytes) +
                                          " (--rooms-memory-budget-mb): new rooms are refused");
        }
        return wire::ResultCode::ServiceFull;
    }
    if (_budgetWarned) {
        _budgetWarned = false;
        Log(wire::LogLevel::Info,
            "rooms hold " + std::to_string(_roomBytes) + " bytes: new rooms are accepted again");
    }
    return 0;
}

bool RoomsCore::Fits(const Room& room, std::size_t more) const {
    return room.bytes() + more <= _config.maxRoomBytes && _roomBytes + more <= _config.memoryBudgetBytes;
}

void RoomsCore::ChangeBytes(Room& room, std::ptrdiff_t delta) {
    room.AddBytes(delta);
    _roomBytes = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(_roomBytes) + delta);
}

std::size_t RoomsCore::MemberBytes(const RoomMember& member) {
    return kMemberOverheadBytes + member.userId.size() + member.propertyBytes;
}

std::size_t RoomsCore::JoinerBytes(const Connection& c) {
    return kMemberOverheadBytes + c.userId.size();
}

std::size_t RoomsCore::RoomBytesAtCreation(const Room& room) {
    return kRoomOverheadBytes + room.name().size() + room.propertyBytes();
}

std::size_t RoomsCore::CachedEventBytes(const CachedEvent& event) {
    return sizeof(CachedEvent) + ValueBytes(event.content) - sizeof(wire::Value);
}

void RoomsCore::CacheEvent(Room& room, CachedEvent event) {
    ChangeBytes(room, static_cast<std::ptrdiff_t>(CachedEventBytes(event)));
    room.eventCache().push_back(std::move(event));
}

void RoomsCore::DropCachedEventsOf(Room& room, int actor) {
    auto& cache = room.eventCache();
    std::ptrdiff_t freed = 0;
    std::erase_if(cache, [&](const CachedEvent& e) {
        if (e.sender != actor) return false;
        freed += static_cast<std::ptrdiff_t>(CachedEventBytes(e));
        return true;
    });
    ChangeBytes(room, -freed);
}

void RoomsCore::EraseMember(Room& room, int actor) {
    if (RoomMember* m = room.Find(actor)) {
        ChangeBytes(room, -static_cast<std::ptrdiff_t>(MemberBytes(*m)));
        room.members().erase(actor);
    }
}

void RoomsCore::RoomRemoved(Room& room) {
    ChangeBytes(room, -static_cast<std::ptrdiff_t>(room.bytes()));
    if (auto it = _connections.find(room.creator()); it != _connections.end()) --it->second.liveRoomsCreated;
}

std::int64_t RoomsCore::JoinWaitMs(const Connection& c) const {
    const std::int64_t now = _clock();
    std::int64_t wait = _connectionJoins.WaitMs(std::to_string(c.id), now);
    if (!c.source.empty()) wait = std::max(wait, _addressJoins.WaitMs(c.source, now));
    return wait;
}

void RoomsCore::JoinFailed(const Connection& c) {
    const std::int64_t now = _clock();
    const std::int64_t connectionWait = _connectionJoins.Failed(std::to_string(c.id), now);
    const std::int64_t addressWait = c.source.empty() ? 0 : _addressJoins.Failed(c.source, now);
    // One line per back-off step: a scan shows as a short run of lines with growing waits.
    if (connectionWait > 0 || addressWait > 0)
        Log(wire::LogLevel::Warn,
            "possible room code scan: connection " + std::to_string(c.id) + " failed " +
                std::to_string(_connectionJoins.Failures(std::to_string(c.id))) + " joins by name" +
                (c.source.empty()
                     ? std::string()
                     : ", its address " + c.source + " " + std::to_string(_addressJoins.Failures(c.source))) +
                "; its joins by name wait " + std::to_string(std::max(connectionWait, addressWait)) + " ms");
}

}  // namespace varn::rooms
