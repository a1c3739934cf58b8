#include "src/player/LKeys.h"

#include <algorithm>
#include <array>
#include <utility>

namespace varn {
namespace {

constexpr std::array<std::string_view, kLKeysCount> kNames = {
#define VARN_LKEYS_NAME(name) std::string_view(#name),
    VARN_LKEYS_LIST(VARN_LKEYS_NAME)
#undef VARN_LKEYS_NAME
};

// Names sorted once, with their members, so a lookup by name is a binary search rather than a
// walk over the 177 names (labels resolve their key by name when a layout loads).
using NameEntry = std::pair<std::string_view, LKeys>;

constexpr std::array<NameEntry, kLKeysCount> MakeSortedNames() {
    std::array<NameEntry, kLKeysCount> entries{};
    for (std::size_t i = 0; i < kLKeysCount; ++i) entries[i] = {kNames[i], static_cast<LKeys>(i)};
    std::sort(entries.begin(), entries.end(),
              [](const NameEntry& a, const NameEntry& b) { return a.first < b.first; });
    return entries;
}

constexpr std::array<NameEntry, kLKeysCount> kSortedNames = MakeSortedNames();

constexpr bool NamesAreUnique() {
    for (std::size_t i = 1; i < kLKeysCount; ++i)
        if (kSortedNames[i - 1].first == kSortedNames[i].first) return false;
    return true;
}
static_assert(NamesAreUnique(), "every LKeys member needs a distinct name: it is the text table's key");

}  // namespace

std::string_view LKeyName(LKeys key) {
    const auto index = static_cast<std::size_t>(key);
    if (index >= kLKeysCount) return {};
    return kNames[index];
}

std::optional<LKeys> LKeyFromName(std::string_view name) {
    const auto it =
        std::lower_bound(kSortedNames.begin(), kSortedNames.end(), name,
                         [](const NameEntry& entry, std::string_view n) { return entry.first < n; });
    if (it == kSortedNames.end() || it->first != name) return std::nullopt;
    return it->second;
}

}  // namespace varn
