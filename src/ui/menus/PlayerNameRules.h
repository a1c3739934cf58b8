// PlayerNameRules: how a typed player name is cleaned and when it is accepted, shared by the
// guest login window and the update-profile window. Cleaning keeps letters of every script
// (with their accents), digits and single spaces; what it drops (symbols, punctuation, emoji)
// is named back to the player instead of vanishing. The checks are the avatar choice, the
// refused characters, a minimum length in characters and the bad-word filter, in the order the
// two windows ask for them.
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
    // not a letter (any script, combining accents included), a digit or a space.
    static std::string CleanName(std::string_view typed);
    // The characters CleanName() drops from `typed`, each once, in the order typed.
    static std::string RefusedCharacters(std::string_view typed);
    // `message` (a text with "{chars}") naming the refused characters, or none when nothing was
    // refused.
    static std::optional<std::string> RefusalText(std::string_view typed, const std::string& message);
    // In characters (code points), not bytes.
    static std::size_t Length(std::string_view name);

    // The error key for a cleaned name, or none when it is accepted. checkBadWords is off in an
    // offline build. A filter that cannot answer refuses the name rather than letting it by.
    static std::optional<LKeys> CheckName(const std::string& cleaned, bool checkBadWords);
};

}  // namespace varn
