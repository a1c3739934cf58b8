/*
 * Checks URIs by hand against the generic syntax, cuts text and decimals, and hands out random
 * generators. The URL check strips scheme, fragment, query and authority in turn and tests each
 * part with the character predicates. Rng picks the current App's generator, or a per-thread one
 * when there is no App, and seeds a device's generator on its first draw. SeedRng called without
 * an App leaves a base seed in shared state that later first draws use up in order, so a
 * repeatable run needs that call before its devices draw.
 */
#include "src/util/ExtensionUtils.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "base/Utf8.h"
#include "engine/app/App.h"

namespace varn {

namespace {

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsUnreserved(char c) {
    return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool IsSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Whether every character of text is unreserved, a sub-delimiter, one of `extra`, or a
// well-formed percent-encoding.
bool AllOf(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both hex digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 refuses it,
            // while "%41" passes and the skip lands past its last digit.
            if (i + 2 >= text.size()) return false;
            if (!IsHex(text[i + 1]) || !IsHex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (!IsUnreserved(c) && !IsSubDelim(c) && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool IsIpLiteral(std::string_view inside) {
    if (inside.empty()) return false;
    if (inside[0] == 'v' ||
        inside[0] == 'V') {  // IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
        const std::size_t dot = inside.find('.');
        // The dot must leave at least one hex digit after the v and one character behind itself:
        // "v1.a" has its dot at 2 and passes, "v.a" has it at 1 and fails.
        if (dot == std::string_view::npos || dot < 2 || dot + 1 >= inside.size()) return false;
        for (char c : inside.substr(1, dot - 1)) {
            if (!IsHex(c)) return false;
        }
        for (char c : inside.substr(dot + 1)) {
            if (!IsUnreserved(c) && !IsSubDelim(c) && c != ':') return false;
        }
        return true;
    }
    std::array<unsigned char, 16> address{};
    // inet_pton reads up to a terminating zero, which a string_view does not promise, hence the
    // copy.
    const std::string text(inside);
    return inet_pton(AF_INET6, text.c_str(), address.data()) == 1;
}

// authority = [ userinfo "@" ] host [ ":" port ]
bool IsAuthority(std::string_view authority, bool needHost) {
    // Splits at the first '@'. A second one stays in the host or port part and is refused there,
    // as neither allows that character.
    const std::size_t at = authority.find('@');
    if (at != std::string_view::npos) {
        if (!AllOf(authority.substr(0, at), ":")) return false;
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // Brackets are handled first because an IPv6 address contains colons, which the plain branch
    // would take for the start of the port.
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || !IsIpLiteral(authority.substr(1, close - 1))) return false;
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return false;
            port = after.substr(1);
        }
    } else {
        const std::size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (!AllOf(host, "")) return false;
    }
    // An empty port passes, as in "host:", and the number's range is not checked. In "host:80:90"
    // the port text is "80:90", which fails on its colon.
    for (char c : port) {
        if (!IsDigit(c)) return false;
    }
    return !needHost || !host.empty();
}

// Folds only ASCII letters, so the result does not depend on the locale.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

namespace {

// Each device draws from its own generator, so that one device's draws never shift another's.
struct DeviceRandom {
    std::mt19937 rng;
    bool seeded = false;
};

// Seeds for the generators of devices that start drawing after SeedRng() was called with no
// device current (a test or a bench about to create its devices): the k-th such generator gets
// base + k * 7919, so a run with several devices repeats exactly. Only seeding is shared.
struct PendingSeeds {
    std::optional<std::uint32_t> base;
    std::uint32_t handedOut = 0;
};
PendingSeeds& Pending() {
    static PendingSeeds pending;
    return pending;
}

std::uint32_t NextSeed() {
    PendingSeeds& p = Pending();
    if (!p.base) return std::random_device{}();
    // With base 10 the first three generators get 10, 7929 and 15848. The arithmetic is unsigned,
    // so a large base wraps around without harm.
    return *p.base + 7919u * p.handedOut++;
}

// Code outside any device (tools, tests of the helpers) draws from its own thread's generator.
std::mt19937& Outside() {
    thread_local std::mt19937 outside{std::random_device{}()};
    return outside;
}

}  // namespace

std::mt19937& ExtensionUtils::Rng() {
    engine::App* app = engine::App::CurrentOrNull();
    if (!app) return Outside();
    DeviceRandom& r = app->Slot<DeviceRandom>();
    // Seeding waits for the first draw, so the order of first draws, not of creation, decides
    // which pending seed a device gets. A device already reseeded through SeedRng is marked and
    // uses up none.
    if (!r.seeded) {
        r.rng.seed(NextSeed());
        r.seeded = true;
    }
    return r.rng;
}

void ExtensionUtils::SeedRng(std::uint32_t seed) {
    if (engine::App* app = engine::App::CurrentOrNull()) {
        DeviceRandom& r = app->Slot<DeviceRandom>();
        r.rng.seed(seed);
        r.seeded = true;
        return;
    }
    // Replacing the whole struct also sets the count back to 0, so the same seed gives the same
    // series again. Devices already seeded keep their state, and only the calling thread's outside
    // generator is reseeded.
    Pending() = PendingSeeds{seed, 0};
    Outside().seed(seed);
}

std::string ExtensionUtils::ConvertStringArrayToString(const std::vector<std::string>& array) {
    std::string text;
    for (const std::string& element : array) {
        text += element;
        text += ' ';
    }
    return text;
}

bool ExtensionUtils::IsValidURL(std::string_view url) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":"
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !IsAlpha(url[0])) return false;
    const std::string_view scheme = url.substr(0, colon);
    for (char c : scheme) {
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    std::string_view rest = url.substr(colon + 1);
    // The fragment goes before the query because it may itself contain '?': in "a:b#c?d" there is
    // no query. A second '#' fails the character test.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        if (!AllOf(rest.substr(hash + 1), ":@/?")) return false;
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        if (!AllOf(rest.substr(question + 1), ":@/?")) return false;
        rest = rest.substr(0, question);
    }
    const bool web = EqualsIgnoreCase(scheme, "http") || EqualsIgnoreCase(scheme, "https");
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view authority = rest.substr(0, slash);
        if (!IsAuthority(authority, web)) return false;
        // The slash stays with the path. Without one, the authority took all that was left and the
        // path is empty.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    } else if (web) {
        return false;  // an http address without a host names nothing
    }
    // What remains is a path: segments of path characters separated by "/".
    return AllOf(rest, ":@/");
}

std::string ExtensionUtils::Truncate(std::string_view value, int maxLength) {
    // A negative length must stop here, since the cast below would turn it into a huge one.
    if (maxLength <= 0) return {};
    return std::string(utf8::Truncate(value, static_cast<std::size_t>(maxLength)));
}

float ExtensionUtils::TruncateDecimal(float value, int places) {
    // NaN and the infinities have no digits to cut.
    if (!std::isfinite(value)) return value;
    // The shortest fixed-point text that reads back as this float: the digits the player sees.
    std::array<char, 64> buffer{};
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (written.ec != std::errc()) return value;
    std::string text(buffer.data(), written.ptr);
    const std::size_t firstDigit = text[0] == '-' ? 1 : 0;
    const std::size_t point = text.find('.');
    const std::size_t integerEnd = point == std::string::npos ? text.size() : point;
    if (places >= 0) {
        if (point == std::string::npos) return value;
        const std::size_t fraction = text.size() - point - 1;
        // Nothing to cut, so the float is returned untouched: 0.29 at two places has two fraction
        // digits and ends here, while 0.299 is shortened to "0.29". Zero places drop the point as
        // well.
        if (static_cast<std::size_t>(places) >= fraction) return value;
        text.resize(places == 0 ? point : point + 1 + static_cast<std::size_t>(places));
    } else {
        text.resize(integerEnd);
        const std::size_t integerDigits = integerEnd - firstDigit;
        // Widened to 64 bits so that negating the smallest int cannot overflow, and capped at the
        // integer digits so the loop never reaches the sign. -1234.5 at -2 places becomes "-1234",
        // then "-1200"; at -9 all four digits turn to zero, giving negative zero.
        const auto cut = static_cast<std::size_t>(std::min<std::int64_t>(
            -static_cast<std::int64_t>(places), static_cast<std::int64_t>(integerDigits)));
        for (std::size_t i = integerEnd - cut; i < integerEnd; ++i) text[i] = '0';
    }
    float result = 0.0f;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), result);
    return parsed.ec == std::errc() ? result : value;
}

}  // namespace varn
