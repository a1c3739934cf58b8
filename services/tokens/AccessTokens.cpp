/*
 * Issues and checks access tokens of the form claims.signature, where both halves are base64url
 * and the signature is an HMAC-SHA-256 under a shared key. LoadOrCreateTokenKey makes that key on
 * first use of a path and reads it back afterwards, so processes given the same path sign and
 * verify alike. VerifyToken keeps no state, so by itself it accepts a token repeatedly until
 * expiry. NonceLedger holds the state for single use: it takes the nonce and expiry found in the
 * claims and accepts a nonce once while it remembers it.
 */
#include "services/tokens/AccessTokens.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace varn::tokens {

namespace {

// Checked before any hashing or decoding, which bounds the work an oversized token can cause.
constexpr std::size_t kMaxTokenBytes = 1024;
constexpr std::size_t kKeyChars = 32;

Error Refuse(TokenError e, std::string message) {
    return Error{static_cast<int>(e), std::move(message)};
}

// The order must match the value lambda in FromBase64Url, or signed tokens no longer decode.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Writes no padding, so the length alone tells how many bytes the tail holds. A 32-byte MAC makes
// 10 full groups (40 characters) and a 2-byte tail (3 more), 43 in all.
std::string Base64Url(std::string_view in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = (uint32_t(uint8_t(in[i])) << 16) | (uint32_t(uint8_t(in[i + 1])) << 8) |
                           uint32_t(uint8_t(in[i + 2]));
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    if (i < in.size()) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        if (i + 1 < in.size()) out += kB64[(v >> 6) & 63];
    }
    return out;
}

// On a bad character, out is left with the bytes decoded so far; use it only when the result is
// true.
bool FromBase64Url(std::string_view in, std::string& out) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    // A lone last character would carry 6 bits, less than a byte, so no input encodes to such a
    // length.
    if (in.size() % 4 == 1) return false;
    out.clear();
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        const int v = value(c);
        if (v < 0) return false;
        // Old bits fall off the top of the unsigned accumulator harmlessly: at most 12 are still
        // pending at this point.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return true;
}

// Returns the raw 32 bytes, which may include zeros, so the string is built with an explicit
// length.
std::string Hmac(std::string_view key, std::string_view data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const auto* done = HMAC(EVP_sha256(), key.data(), int(key.size()),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &len);
    assert(done && "HMAC-SHA-256 failed");
    (void)done;
    return std::string(reinterpret_cast<const char*>(mac), len);
}

std::string RandomBytes(std::size_t n) {
    std::string bytes(n, '\0');
    const int ok = RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(n));
    assert(ok == 1 && "the system's random generator failed");
    (void)ok;
    return bytes;
}

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        // char may be signed; without the cast a byte such as 0xF0 would give a negative index.
        out += kDigits[uint8_t(c) >> 4];
        out += kDigits[uint8_t(c) & 15];
    }
    return out;
}

// A claim of the wrong type counts as missing, so get never throws on a token's content.
bool ClaimString(const nlohmann::json& claims, const char* field, std::string& out) {
    auto it = claims.find(field);
    if (it == claims.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

// Takes the claims by value: a nonce filled in here (16 random bytes, 32 hex digits) ends up in
// the token but not in the caller's copy.
std::string SignToken(AccessClaims claims, std::string_view key) {
    if (claims.nonce.empty()) claims.nonce = Hex(RandomBytes(16));
    const nlohmann::json body = {{"iss", claims.issuer},      {"sub", claims.user},
                                 {"chn", claims.channel},     {"act", claims.action},
                                 {"exp", claims.expiresAtMs}, {"nonce", claims.nonce}};
    const std::string payload = Base64Url(body.dump());
    // The MAC covers the encoded text, not the JSON, so the verifier never has to reproduce the
    // same serialization.
    return payload + "." + Base64Url(Hmac(key, payload));
}

// The signature is checked before the claims are decoded, so the JSON parser only sees text signed
// with this key. After that the first mismatch decides the error.
Result<AccessClaims> VerifyToken(std::string_view token, std::string_view key,
                                 const TokenExpectation& expected, int64_t nowMs) {
    if (token.empty() || token.size() > kMaxTokenBytes)
        return Refuse(TokenError::Malformed, "no access token");
    const auto dot = token.find('.');
    if (dot == std::string_view::npos || token.find('.', dot + 1) != std::string_view::npos)
        return Refuse(TokenError::Malformed, "the access token is not of the form claims.signature");
    const std::string_view payload = token.substr(0, dot);
    std::string signature;
    if (!FromBase64Url(token.substr(dot + 1), signature))
        return Refuse(TokenError::Malformed, "the access token's signature is not base64url");
    const std::string mac = Hmac(key, payload);
    // The sizes must be compared first, because CRYPTO_memcmp reads mac.size() bytes from both
    // sides. Its running time does not reveal how many leading bytes matched.
    if (signature.size() != mac.size() || CRYPTO_memcmp(signature.data(), mac.data(), mac.size()) != 0)
        return Refuse(TokenError::BadSignature, "the access token is not signed by this service");

    std::string text;
    if (!FromBase64Url(payload, text))
        return Refuse(TokenError::Malformed, "the access token's claims are not base64url");
    // With exceptions off, bad JSON yields a discarded value, which fails the is_object test
    // below.
    const auto body = nlohmann::json::parse(text, nullptr, false);
    AccessClaims claims;
    if (!body.is_object() || !ClaimString(body, "iss", claims.issuer) ||
        !ClaimString(body, "sub", claims.user) || !ClaimString(body, "chn", claims.channel) ||
        !ClaimString(body, "act", claims.action) || !ClaimString(body, "nonce", claims.nonce) ||
        !body.contains("exp") || !body["exp"].is_number_integer())
        return Refuse(TokenError::Malformed, "the access token lacks a claim");
    claims.expiresAtMs = body["exp"].get<int64_t>();

    // The expiry moment itself is too late: a token expiring at 5000 passes at 4999 and is refused
    // at 5000.
    if (claims.expiresAtMs <= nowMs) return Refuse(TokenError::Expired, "the access token has expired");
    if (claims.issuer != expected.issuer)
        return Refuse(TokenError::WrongIssuer, "the access token has another issuer");
    if (claims.action != expected.action)
        return Refuse(TokenError::WrongAction,
                      "the access token is for \"" + claims.action + "\", not \"" + expected.action + "\"");
    if (claims.user != expected.user)
        return Refuse(TokenError::WrongUser, "the access token is for another user");
    if (claims.channel != expected.channel)
        return Refuse(TokenError::WrongChannel, "the access token is for another channel");
    return claims;
}

bool IsTokenKey(std::string_view key) {
    if (key.size() != kKeyChars) return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

Result<std::string> LoadOrCreateTokenKey(const std::string& path) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // O_EXCL lets exactly one process create the file; others get EEXIST and go on to read the
    // winner's key.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // 62 letters and digits; bytes of 248 and over are drawn again so each is equally likely.
        std::string key;
        while (key.size() < kKeyChars) {
            for (char c : RandomBytes(kKeyChars)) {
                // The size is tested again here because every redraw brings 32 bytes, even when
                // only one character is missing.
                if (uint8_t(c) < 248 && key.size() < kKeyChars) key += kAlphabet[uint8_t(c) % 62];
            }
        }
        const std::string line = key + "\n";
        // The key is returned only once it is flushed to disk, so tokens are not signed with a key
        // that a crash could lose.
        const bool written =
            ::write(fd, line.data(), line.size()) == ssize_t(line.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!written) {
            ::unlink(path.c_str());
            return Error{2, "cannot write the token key " + path + ": " + std::strerror(errno)};
        }
        return key;
    }
    if (errno != EEXIST) return Error{2, "cannot create the token key " + path + ": " + std::strerror(errno)};

    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error{2, "cannot read the token key " + path + ": " + std::strerror(errno)};
    struct stat st {};
    // Takes access away from group and others on an existing file: mode 0644 & 077 leaves 044, so
    // it becomes 0600.
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    char buffer[128];
    std::string text;
    // A file created a moment ago by a sibling service may still be empty: wait for its line.
    for (int attempt = 0; attempt < 50; ++attempt) {
        ::lseek(fd, 0, SEEK_SET);
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        text.assign(buffer, n > 0 ? std::size_t(n) : 0);
        // Waits for more than 32 bytes, meaning the key and its newline. A file holding a key
        // without a newline is still accepted, but only after all 50 rounds, about half a second.
        if (text.size() > kKeyChars) break;
        ::usleep(10'000);
    }
    ::close(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!IsTokenKey(text)) return Error{2, "the token key " + path + " is not 32 letters and digits"};
    return text;
}

// Returns false for a nonce already held. Expired entries are swept at most every 10 seconds:
// after a sweep at 20000, one expiring at 21000 stays until the first call at 30000 or later.
// Forgetting it then is harmless if the caller uses the same clock for VerifyToken, which already
// refuses that token.
bool NonceLedger::Use(const std::string& nonce, int64_t expiresAtMs, int64_t nowMs) {
    std::lock_guard lock(_mutex);
    if (nowMs >= _nextSweepMs) {
        std::erase_if(_used, [nowMs](const auto& entry) { return entry.second <= nowMs; });
        _nextSweepMs = nowMs + 10'000;
    }
    return _used.emplace(nonce, expiresAtMs).second;
}

// Includes expired nonces that no sweep has removed yet.
std::size_t NonceLedger::size() const {
    std::lock_guard lock(_mutex);
    return _used.size();
}

}  // namespace varn::tokens
