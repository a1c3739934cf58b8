/*
 * Puts one shared ProfanityFilter behind static calls, so callers never build or hold a filter
 * themselves. The word list feeds the filter on the first call that needs it, and both then live
 * until the program ends. Checks and cleaning go through that same instance, and failures come
 * back as the filter's own error in the Result.
 */
#include "src/match/BadWordFilter.h"

#include <cassert>
#include <cstdlib>
#include <utility>

namespace varn {

const std::vector<std::string>& BadWordFilter::GetBlackList() {
    // The order matters: cleaning runs word by word, so "ass" is starred before "dumb ass".
    static const std::vector<std::string> kWords = {
        "anal",     "anus",    "arse",     "ass",      "dumbass", "dumb ass", "ballsack",    "balls",
        "bastard",  "bitch",   "biatch",   "bloody",   "blowjob", "blow job", "bollock",     "bollok",
        "boner",    "boob",    "bugger",   "bum",      "butt",    "buttplug", "clitoris",    "cock",
        "coon",     "crap",    "cunt",     "damn",     "dick",    "dildo",    "dyke",        "fag",
        "feck",     "fellate", "fellatio", "felching", "fuck",    "f u c k",  "fudgepacker", "fudge packer",
        "flange",   "Goddamn", "God damn", "hell",     "homo",    "jerk",     "jizz",        "knobend",
        "knob end", "labia",   "lmao",     "lmfao",    "muff",    "nigger",   "nigga",       "omg",
        "penis",    "piss",    "poop",     "prick",    "pube",    "pussy",    "queer",       "scrotum",
        "sex",      "shit",    "s hit",    "sh1t",     "slut",    "smegma",   "spunk",       "tit",
        "tosser",   "turd",    "twat",     "vagina",   "wank",    "whore",    "wtf",
    };
    return kWords;
}

const ProfanityFilter& BadWordFilter::profanityFilter() {
    // A function-local static is initialised once even when several threads arrive together, so
    // the lambda runs a single time and later calls only return the reference.
    static const ProfanityFilter kFilter = [] {
        Result<ProfanityFilter> made = ProfanityFilter::Create(GetBlackList());
        // The assert vanishes in builds with NDEBUG, so the abort below it is what stops such a
        // build before value() is taken from a failed result.
        assert(made.ok() && "the built-in word list must compile");
        if (!made.ok()) std::abort();  // no filter at all is worse than stopping here
        return std::move(made).value();
    }();
    return kFilter;
}

Result<bool> BadWordFilter::ContainsBadWord(std::string_view text) {
    return profanityFilter().ValidateTextContainsProfanity(text);
}

Result<BadWordFilter::Evaluation> BadWordFilter::EvaluateText(std::string_view text) {
    const ProfanityFilter& filter = profanityFilter();
    Result<bool> contains = filter.ValidateTextContainsProfanity(text);
    // An error from the check ends the evaluation before any cleaning is tried, so an Evaluation
    // carries both a verdict and a cleaned text.
    if (!contains) return contains.error();
    Result<std::string> cleaned = filter.CleanTextProfanity(text);
    if (!cleaned) return cleaned.error();
    return Evaluation{contains.value(), std::move(cleaned).value()};
}

}  // namespace varn
