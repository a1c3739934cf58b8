// Helpers for secrets (session tickets, custom ids): random tokens from the operating system's
// generator, and one-way digests used to store, look up and log them without keeping the
// secret itself. Digests are SHA-256; the short form is for logs only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varn::backend {

// `bytes` random bytes from a cryptographic generator, as lower-case hex. Asserts on failure of
// the generator: there is no safe fallback.
std::string RandomHex(std::size_t bytes);

// SHA-256 of the text, as lower-case hex (64 characters).
std::string Sha256Hex(std::string_view text);

// The first 8 hex digits of the SHA-256: enough to tell two tickets apart in a log, useless for
// recovering one.
std::string ShortDigest(std::string_view secret);

}  // namespace varn::backend
