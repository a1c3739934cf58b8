// AccessTokens: the signed, short-lived access tokens of the voice service. The backend signs
// one for a login (the caller's own account) or a channel join (a room the caller is in); the
// voice service checks it. A token is base64url(claims JSON) "." base64url(HMAC-SHA-256 of
// the first part under the token key). The key is a secret of 32 letters and digits that lives
// only in the daemon: TokenKeyFile creates it on first start (mode 0600) and it is never logged.
//
// A token is good once: NonceLedger remembers the nonces it has seen until their expiry, so a
// captured token cannot be replayed, neither before nor after it expires.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/Result.h"

namespace varn::tokens {

// Access token actions.
inline constexpr std::string_view kActionLogin = "login";
inline constexpr std::string_view kActionJoin = "join";
// The lifetime of every token, and the most a caller may ask for.
inline constexpr int64_t kTokenLifetimeMs = 90'000;

// Refusal codes, shared by the backend's token operation and the voice service.
enum class TokenError : int {
    Malformed = 4001,     // not a token of this form
    BadSignature = 4002,  // not signed under this service's key
    Expired = 4003,
    WrongIssuer = 4004,
    WrongUser = 4005,
    WrongChannel = 4006,
    WrongAction = 4007,
    Replayed = 4008,  // its nonce was already used
};

struct AccessClaims {
    std::string issuer;
    std::string user;     // the backend account id
    std::string channel;  // empty for a login token
    std::string action;   // kActionLogin or kActionJoin
    int64_t expiresAtMs = 0;
    std::string nonce;  // 32 hex digits, unique per token
};

// What the checking side expects; every field must match the token's claim exactly.
struct TokenExpectation {
    std::string issuer;
    std::string user;
    std::string channel;
    std::string action;
};

// Signs the claims; a missing nonce is drawn from the system's generator.
std::string SignToken(AccessClaims claims, std::string_view key);

// The claims of a token signed under `key`, not expired at `nowMs` and matching `expected`.
// The signature is compared in constant time and checked before anything the token says.
Result<AccessClaims> VerifyToken(std::string_view token, std::string_view key,
                                 const TokenExpectation& expected, int64_t nowMs);

// True for a key of the required form: 32 letters and digits.
bool IsTokenKey(std::string_view key);

// The daemon's token key at `path`: read when the file exists (its mode is narrowed to 0600
// when wider), otherwise drawn from the system's generator and written with mode 0600
// (created exclusively, so two services starting at once end with one key).
Result<std::string> LoadOrCreateTokenKey(const std::string& path);

// Nonces already used, each kept until its token's expiry. Thread-safe.
class NonceLedger {
  public:
    // Records the nonce; false when it was already used (the token is a replay).
    bool Use(const std::string& nonce, int64_t expiresAtMs, int64_t nowMs);
    std::size_t size() const;

  private:
    mutable std::mutex _mutex;
    std::unordered_map<std::string, int64_t> _used;
    int64_t _nextSweepMs = 0;
};

}  // namespace varn::tokens
