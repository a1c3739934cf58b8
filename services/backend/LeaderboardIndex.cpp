/*
 * Keeps the same keys in two structures that change together: a hash map from account to its
 * current key, and a list of sorted blocks. A change first takes the old key from the map, because
 * the blocks can be searched only by full key. Rank and range queries skip whole blocks by their
 * size, which relies on the blocks being in order among themselves.
 */
#include "services/backend/LeaderboardIndex.h"

#include <algorithm>
#include <cassert>

namespace varn::backend {

// Binary search over the blocks' last keys, so there must be at least one block and none may be
// empty. With last keys at ranks 10, 20 and 30, a key for rank 15 gives block 1; one ranking after
// them all gives block 2, where Insert appends it.
std::size_t LeaderboardIndex::BlockFor(const Key& key) const {
    // First block whose last key does not rank before `key`; the last block when all do.
    std::size_t lo = 0;
    std::size_t hi = _blocks.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (_blocks[mid].back() < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo == _blocks.size() ? _blocks.size() - 1 : lo;
}

void LeaderboardIndex::Insert(const Key& key) {
    if (_blocks.empty()) {
        _blocks.push_back({key});
        return;
    }
    const std::size_t b = BlockFor(key);
    auto& block = _blocks[b];
    block.insert(std::lower_bound(block.begin(), block.end(), key), key);
    // At 1025 keys the block keeps its first 512 and the other 513 become the next block, which
    // preserves the order across blocks. Inserting into `_blocks` may move its elements, so
    // `block` must not be used afterwards.
    if (block.size() > 2 * kBlock) {
        std::vector<Key> tail(block.begin() + static_cast<std::ptrdiff_t>(kBlock), block.end());
        block.resize(kBlock);
        _blocks.insert(_blocks.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(tail));
    }
}

void LeaderboardIndex::Erase(const Key& key) {
    assert(!_blocks.empty() && "erase from an empty index");
    const std::size_t b = BlockFor(key);
    auto& block = _blocks[b];
    auto it = std::lower_bound(block.begin(), block.end(), key);
    assert(it != block.end() && *it == key && "index and account map disagree");
    block.erase(it);
    // BlockFor calls `back()` on the blocks it probes, so an emptied one cannot stay.
    if (block.empty()) _blocks.erase(_blocks.begin() + static_cast<std::ptrdiff_t>(b));
}

void LeaderboardIndex::Set(int64_t account, int64_t value, int64_t seq) {
    const Key key{value, seq, account};
    auto [it, inserted] = _accounts.try_emplace(account, key);
    if (!inserted) {
        if (it->second == key) return;
        // Erase needs the old key, so it runs before the map entry is overwritten.
        Erase(it->second);
        it->second = key;
    }
    Insert(key);
}

bool LeaderboardIndex::Remove(int64_t account) {
    auto it = _accounts.find(account);
    if (it == _accounts.end()) return false;
    Erase(it->second);
    _accounts.erase(it);
    return true;
}

void LeaderboardIndex::Load(std::vector<LoadEntry> entries) {
    _blocks.clear();
    _accounts.clear();
    std::vector<Key> keys;
    keys.reserve(entries.size());
    _accounts.reserve(entries.size());
    for (const auto& e : entries) {
        const Key key{e.value, e.seq, e.account};
        auto [it, inserted] = _accounts.try_emplace(e.account, key);
        if (!inserted) continue;  // one entry per account; the store guarantees it
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    // 1300 keys give blocks of 512, 512 and 276. Starting at half the split limit leaves room for
    // later inserts.
    for (std::size_t i = 0; i < keys.size(); i += kBlock) {
        const std::size_t end = std::min(keys.size(), i + kBlock);
        _blocks.emplace_back(keys.begin() + static_cast<std::ptrdiff_t>(i),
                             keys.begin() + static_cast<std::ptrdiff_t>(end));
    }
}

std::optional<int64_t> LeaderboardIndex::ValueOf(int64_t account) const {
    auto it = _accounts.find(account);
    if (it == _accounts.end()) return std::nullopt;
    return it->second.value;
}

// The rank is 0-based: the best account gets 0, an unknown one nothing.
std::optional<std::size_t> LeaderboardIndex::RankOf(int64_t account) const {
    auto it = _accounts.find(account);
    if (it == _accounts.end()) return std::nullopt;
    const std::size_t b = BlockFor(it->second);
    std::size_t rank = 0;
    for (std::size_t i = 0; i < b; ++i) rank += _blocks[i].size();
    const auto& block = _blocks[b];
    return rank +
           static_cast<std::size_t>(std::lower_bound(block.begin(), block.end(), it->second) - block.begin());
}

std::vector<LeaderboardIndex::Entry> LeaderboardIndex::Range(std::size_t start, std::size_t count) const {
    std::vector<Entry> out;
    if (count == 0 || start >= _accounts.size()) return out;
    out.reserve(std::min(count, _accounts.size() - start));
    std::size_t b = 0;
    // With two blocks of 512, start 600 skips the first and becomes offset 88 in the second; later
    // blocks are read from offset 0.
    while (b < _blocks.size() && start >= _blocks[b].size()) {
        start -= _blocks[b].size();
        ++b;
    }
    for (; b < _blocks.size() && out.size() < count; ++b, start = 0) {
        const auto& block = _blocks[b];
        for (std::size_t i = start; i < block.size() && out.size() < count; ++i) {
            out.push_back({block[i].account, block[i].value});
        }
    }
    return out;
}

}  // namespace varn::backend
