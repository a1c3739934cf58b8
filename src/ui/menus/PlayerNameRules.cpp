/*
 * Turns typed UTF-8 text into a player name and decides whether it may be used. Cleaning and
 * refusing start from the same folded text and ask the same character test, so a character is
 * either kept or reported, while trimmed blanks are never reported as refused. CheckName judges
 * the cleaned result, so callers clean first. The one thing held between calls is the
 * character-class locale.
 */
#include "src/ui/menus/PlayerNameRules.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

#include "base/Utf8.h"
#include "engine/core/Log.h"
#include "src/match/BadWordFilter.h"

namespace varn {

namespace {
// Includes the no-break space (U+00A0) and the ideographic space (U+3000), so a name padded with
// them is trimmed like one padded with ASCII spaces.
bool IsBlank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x00A0 ||
           c == 0x3000;
}

// The C library's Unicode character classes (the C.UTF-8 locale) tell letters of every script
// from symbols, punctuation and emoji.
locale_t UnicodeClasses() {
    // Created on the first call and kept for the whole run; a failed creation is remembered too,
    // so the warning is logged once.
    static const locale_t classes = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (!made) engine::Log::Warning("names: no C.UTF-8 locale; letters beyond ASCII are kept unchecked");
        return made;
    }();
    return classes;
}

bool IsKept(char32_t c) {
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ';
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    const locale_t classes = UnicodeClasses();
    // Without the classes, anything beyond ASCII that is not a control or a blank is kept.
    if (!classes) return c >= 0xA0 && !IsBlank(c);
    const auto w = static_cast<wint_t>(c);
    // Combining marks (an accent typed apart from its letter) belong to the letter before them.
    const bool mark = (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
                      (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
                      (c >= 0xFE20 && c <= 0xFE2F);
    return mark || iswalpha_l(w, classes) || iswdigit_l(w, classes);
}

// Trimmed, with every run of white space folded into one space.
std::u32string Folded(std::string_view typed) {
    const std::u32string chars = utf8::Decode(typed);
    std::size_t begin = 0;
    std::size_t end = chars.size();
    while (begin < end && IsBlank(chars[begin])) ++begin;
    while (end > begin && IsBlank(chars[end - 1])) --end;
    std::u32string folded;
    bool inBlank = false;
    for (std::size_t i = begin; i < end; ++i) {
        if (IsBlank(chars[i])) {
            // Tabs and no-break spaces come out as a plain space, the one blank IsKept accepts:
            // "Ann", two tabs and "Lee" become "Ann Lee".
            if (!inBlank) folded.push_back(U' ');
            inBlank = true;
            continue;
        }
        inBlank = false;
        folded.push_back(chars[i]);
    }
    return folded;
}
}  // namespace

std::string PlayerNameRules::CleanName(std::string_view typed) {
    std::u32string cleaned;
    for (char32_t c : Folded(typed))
        if (IsKept(c)) cleaned.push_back(c);
    return utf8::Encode(cleaned);
}

std::string PlayerNameRules::RefusedCharacters(std::string_view typed) {
    std::u32string refused;
    for (char32_t c : Folded(typed))
        if (!IsKept(c) && refused.find(c) == std::u32string::npos) refused.push_back(c);
    return utf8::Encode(refused);
}

std::size_t PlayerNameRules::Length(std::string_view name) {
    // An accent typed apart from its letter counts as its own code point: e followed by U+0301
    // gives 2.
    return utf8::Decode(name).size();
}

std::optional<LKeys> PlayerNameRules::CheckName(const std::string& cleaned, bool checkBadWords) {
    // The cheap test comes first: "Al" has 2 characters, below 3, and is refused before the filter
    // is asked.
    if (Length(cleaned) < kMinimumLength) return LKeys::PLAYERNAMEERROR;
    if (!checkBadWords) return std::nullopt;
    auto bad = BadWordFilter::ContainsBadWord(cleaned);
    if (!bad) {
        engine::Log::Warning("name check: the bad-word filter failed: " + bad.error().message);
        return LKeys::BADWORDINNAME;
    }
    if (bad.value()) return LKeys::BADWORDINNAME;
    return std::nullopt;
}

std::optional<std::string> PlayerNameRules::RefusalText(std::string_view typed, const std::string& message) {
    const std::string refused = RefusedCharacters(typed);
    if (refused.empty()) return std::nullopt;
    std::string shown;
    for (char32_t c : utf8::Decode(refused)) {
        if (!shown.empty()) shown += ' ';
        shown += utf8::Encode(std::u32string(1, c));
    }
    std::string text = message;
    // Only the first placeholder is replaced, 7 being the length of "{chars}"; a message without
    // one comes back unchanged. With ! and ? refused, "No {chars}" becomes "No ! ?".
    if (const auto at = text.find("{chars}"); at != std::string::npos) text.replace(at, 7, shown);
    return text;
}

}  // namespace varn
