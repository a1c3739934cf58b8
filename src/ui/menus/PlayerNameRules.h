// PlayerNameRules: how a typed player name is cleaned and when it is accepted, shared by the
// guest login window and the update-profile window. Cleaning keeps ASCII letters, digits and
// single spaces only (so accented letters are dropped, not transliterated); the checks are the
// avatar choice, a minimum length after cleaning and the bad-word filter, in the order the two
// windows ask for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/player/LKeys.h"

namespace varn {

class PlayerNameRules {
  public:
    static constexpr std::size_t kMinimumLength = 3;

    // Trims, folds every run of white space into one space, then drops every character that is
    // not an ASCII letter, a digit or a space. Bytes of multi-byte UTF-8 characters are dropped
    // whole, so the result is always plain ASCII.
    static std::string CleanName(std::string_view typed);

    // The error key for a cleaned name, or none when it is accepted. checkBadWords is off in an
    // offline build. A filter that cannot answer refuses the name rather than letting it by.
    static std::optional<LKeys> CheckName(const std::string& cleaned, bool checkBadWords);
};

}  // namespace varn
