#include "src/ui/menus/PlayerNameRules.h"

#include "engine/core/Log.h"
#include "src/match/BadWordFilter.h"

namespace varn {

namespace {
bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsKept(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ';
}
}  // namespace

std::string PlayerNameRules::CleanName(std::string_view typed) {
    std::size_t begin = 0;
    std::size_t end = typed.size();
    while (begin < end && IsBlank(static_cast<unsigned char>(typed[begin]))) ++begin;
    while (end > begin && IsBlank(static_cast<unsigned char>(typed[end - 1]))) --end;
    std::string folded;
    folded.reserve(end - begin);
    bool inBlank = false;
    for (std::size_t i = begin; i < end; ++i) {
        const auto c = static_cast<unsigned char>(typed[i]);
        if (IsBlank(c)) {
            if (!inBlank) folded.push_back(' ');
            inBlank = true;
            continue;
        }
        inBlank = false;
        folded.push_back(static_cast<char>(c));
    }
    std::string cleaned;
    cleaned.reserve(folded.size());
    for (char c : folded)
        if (IsKept(static_cast<unsigned char>(c))) cleaned.push_back(c);
    return cleaned;
}

std::optional<LKeys> PlayerNameRules::CheckName(const std::string& cleaned, bool checkBadWords) {
    if (cleaned.size() < kMinimumLength) return LKeys::PLAYERNAMEERROR;
    if (!checkBadWords) return std::nullopt;
    auto bad = BadWordFilter::ContainsBadWord(cleaned);
    if (!bad) {
        engine::Log::Warning("name check: the bad-word filter failed: " + bad.error().message);
        return LKeys::BADWORDINNAME;
    }
    if (bad.value()) return LKeys::BADWORDINNAME;
    return std::nullopt;
}

}  // namespace varn
