#include "src/match/ProfanityFilter.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <utility>

#include "base/Utf8.h"

namespace varn {

namespace {

// UTF-8 everywhere; Unicode word characters and case folding so that \b and caseless matching
// do not depend on locale tables; invalid UTF-8 in a text simply never matches.
constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS | PCRE2_MATCH_INVALID_UTF;

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

std::string ErrorText(int errorCode) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(errorCode, buffer, sizeof buffer) < 0) return "unknown pattern error";
    return std::string(reinterpret_cast<const char*>(buffer));
}

Error TextRequired() {
    return Error{ProfanityFilter::kTextRequired, "Text is required"};
}

// Only a resource limit can make a match fail; saying so beats answering "no bad word".
Error MatchFailed(int errorCode) {
    return Error{ProfanityFilter::kMatchFailed, "The word check could not finish: " + ErrorText(errorCode)};
}

}  // namespace

struct ProfanityFilter::Pattern {
    std::unique_ptr<pcre2_code, CodeDeleter> code;
};

ProfanityFilter::ProfanityFilter(std::vector<std::string> blackListWords, std::vector<Pattern> patterns)
    : _blackListWords(std::move(blackListWords)), _patterns(std::move(patterns)) {}

ProfanityFilter::ProfanityFilter(ProfanityFilter&&) noexcept = default;
ProfanityFilter& ProfanityFilter::operator=(ProfanityFilter&&) noexcept = default;
ProfanityFilter::~ProfanityFilter() = default;

Result<ProfanityFilter> ProfanityFilter::Create(std::vector<std::string> blackListWords) {
    std::vector<Pattern> patterns;
    patterns.reserve(blackListWords.size());
    for (size_t i = 0; i < blackListWords.size(); ++i) {
        const std::string& word = blackListWords[i];
        if (word.empty()) {
            return Error{kBadWordList,
                         "Word " + std::to_string(i) + " of the word list is empty; remove it."};
        }
        const std::string pattern = ToRegexPattern(word);
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                         kCompileOptions, &errorCode, &errorOffset, nullptr);
        if (code == nullptr) {
            return Error{kBadWordList, "Word " + std::to_string(i) + " of the word list cannot be matched (" +
                                           ErrorText(errorCode) + "); it must be valid UTF-8."};
        }
        // Without a JIT on this machine the interpreter runs the same pattern; only speed differs.
        (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        patterns.push_back(Pattern{std::unique_ptr<pcre2_code, CodeDeleter>(code)});
    }
    return ProfanityFilter(std::move(blackListWords), std::move(patterns));
}

Result<bool> ProfanityFilter::ValidateTextContainsProfanity(std::string_view text) const {
    if (text.empty()) return TextRequired();
    // Every pattern has at most one group; one match block serves them all.
    MatchDataPtr matchData(pcre2_match_data_create(2, nullptr));
    for (const Pattern& pattern : _patterns) {
        const int rc = pcre2_match(pattern.code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                   0, 0, matchData.get(), nullptr);
        if (rc >= 0) return true;
        if (rc != PCRE2_ERROR_NOMATCH) return MatchFailed(rc);
    }
    return false;
}

Result<std::string> ProfanityFilter::CleanTextProfanity(std::string_view text) const {
    if (text.empty()) return TextRequired();
    MatchDataPtr matchData(pcre2_match_data_create(2, nullptr));
    std::string current(text);
    std::string next;
    for (const Pattern& pattern : _patterns) {
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(current.data());
        size_t offset = 0;
        size_t copiedUpTo = 0;
        bool replaced = false;
        next.clear();
        while (offset <= current.size()) {
            const int rc =
                pcre2_match(pattern.code.get(), subject, current.size(), offset, 0, matchData.get(), nullptr);
            if (rc == PCRE2_ERROR_NOMATCH) break;
            if (rc < 0) return MatchFailed(rc);
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData.get());
            const size_t start = ovector[0];
            const size_t end = ovector[1];
            next.append(current, copiedUpTo, start - copiedUpTo);
            next += StarCensoredMatch(std::string_view(current).substr(start, end - start));
            copiedUpTo = end;
            replaced = true;
            if (end > start) {
                offset = end;
            } else {
                // An empty match (possible only with wildcard words): step over one character so
                // the search moves on, keeping that character.
                if (end >= current.size()) break;
                // A whole character (stepping one byte would split it; ill-formed bytes go by
                // their subparts, where no match can start anyway).
                const size_t step = utf8::Next(current, end).length;
                next.append(current, end, step);
                copiedUpTo = end + step;
                offset = end + step;
            }
        }
        if (replaced) {
            next.append(current, copiedUpTo, std::string::npos);
            std::swap(current, next);
        }
    }
    return current;
}

std::string ProfanityFilter::ToRegexPattern(std::string_view wildcardSearch) {
    // Escaping first and turning the escaped wildcards into patterns afterwards is the same as
    // mapping each character once, which is what this does.
    std::string body;
    body.reserve(wildcardSearch.size() * 2 + 8);
    for (const char c : wildcardSearch) {
        switch (c) {
            case '*':
                body += ".*?";
                break;
            case '?':
                body += '.';
                break;
            case '\\':
            case '+':
            case '|':
            case '{':
            case '[':
            case '(':
            case ')':
            case '^':
            case '$':
            case '.':
            case '#':
            case ' ':
                body += '\\';
                body += c;
                break;
            case '\t':
                body += "\\t";
                break;
            case '\n':
                body += "\\n";
                break;
            case '\r':
                body += "\\r";
                break;
            case '\f':
                body += "\\f";
                break;
            // "\v" would be a class of vertical spaces here, not the one character.
            case '\v':
                body += "\\x0B";
                break;
            default:
                body += c;
                break;
        }
    }
    constexpr std::string_view kAnyRun = ".*?";
    if (body.starts_with(kAnyRun)) body.replace(0, kAnyRun.size(), "(^\\b)*?");
    return "\\b" + body + "\\b";
}

std::string ProfanityFilter::StarCensoredMatch(std::string_view match) {
    return std::string(utf8::Count(match), '*');
}

}  // namespace varn
