// HeldMessageStore: private messages waiting for a user who is not signed in, kept in a SQLite
// file in the daemon's data directory so that a restart loses none. A message is taken out of
// the store (and the removal committed) before it is handed to the transport, so it is
// delivered at most once, also across a restart. Single-threaded, like the core that owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Result.h"

struct sqlite3;

namespace varn::chat {

struct HeldMessage {
    std::string recipient, sender, text;
    std::int64_t sentAtMs = 0;  // Unix milliseconds
};

class HeldMessageStore {
  public:
    // An empty path keeps the messages in memory only (tests, --chat-hold-in-memory).
    static Result<std::unique_ptr<HeldMessageStore>> Open(const std::string& path);
    ~HeldMessageStore();
    HeldMessageStore(const HeldMessageStore&) = delete;
    HeldMessageStore& operator=(const HeldMessageStore&) = delete;

    Status Add(const HeldMessage& message);
    std::size_t CountFor(const std::string& recipient);
    // Every message for the recipient, oldest first, removed from the store in the same commit.
    Result<std::vector<HeldMessage>> Take(const std::string& recipient);
    // Removes what was sent before `cutoffMs`; returns how many.
    std::size_t DropOlderThan(std::int64_t cutoffMs);
    std::size_t Count();

  private:
    explicit HeldMessageStore(sqlite3* db) : _db(db) {}
    Status Exec(const char* sql);
    sqlite3* _db;
};

}  // namespace varn::chat
