// LeaderboardIndex: the in-memory rank order of one statistic for one period, so that top-N,
// around-player and rank lookups never touch the store. Rebuilt from the store at start.
//
// Order: higher value first; equal values by `seq` ascending, that is the account that reached
// the value first ranks first (the store assigns `seq` when a stored value changes, so the
// order is the same after a restart); the account row id breaks any remaining tie.
//
// Layout: sorted blocks of at most 2 * kBlock entries plus a map from account to its key.
// Rank is the sum of the sizes of the blocks before the entry's block plus its place in it,
// so a lookup at a million entries costs a few microseconds. Not thread-safe: the owner locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace varn::backend {

class LeaderboardIndex {
  public:
    struct Entry {
        int64_t account = 0;
        int64_t value = 0;
    };

    // Adds the account or moves it to its new value.
    void Set(int64_t account, int64_t value, int64_t seq);
    bool Remove(int64_t account);

    // Replaces everything; the entries need not be sorted.
    struct LoadEntry {
        int64_t account = 0;
        int64_t value = 0;
        int64_t seq = 0;
    };
    void Load(std::vector<LoadEntry> entries);

    std::size_t size() const { return _accounts.size(); }
    std::optional<int64_t> ValueOf(int64_t account) const;
    std::optional<std::size_t> RankOf(int64_t account) const;

    // Up to `count` entries from 0-based position `start`, in rank order.
    std::vector<Entry> Range(std::size_t start, std::size_t count) const;

  private:
    struct Key {
        int64_t value;
        int64_t seq;
        int64_t account;
        // "Less" means "ranks before".
        bool operator<(const Key& o) const {
            if (value != o.value) return value > o.value;
            if (seq != o.seq) return seq < o.seq;
            return account < o.account;
        }
        bool operator==(const Key& o) const = default;
    };
    static constexpr std::size_t kBlock = 512;

    std::size_t BlockFor(const Key& key) const;
    void Insert(const Key& key);
    void Erase(const Key& key);

    std::vector<std::vector<Key>> _blocks;
    std::unordered_map<int64_t, Key> _accounts;
};

}  // namespace varn::backend
