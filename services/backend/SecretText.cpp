/*
 * Turns random bytes and SHA-256 digests into lower-case hex through one shared encoder, so the
 * text has two characters per byte and can be compared as a plain string.
 */
#include "services/backend/SecretText.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cassert>
#include <cstdlib>
#include <vector>

namespace varn::backend {

namespace {
std::string ToHex(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        // The high four bits come first: byte 0xAF becomes "af".
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 0xF];
    }
    return out;
}
}  // namespace

// The result is twice `bytes` long, so 32 bytes give 64 characters.
std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
        // Without a working generator no ticket is safe to issue.
        std::abort();
    }
    return ToHex(buffer.data(), buffer.size());
}

std::string Sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const int ok = EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    assert(ok == 1 && "SHA-256 is always available");
    (void)ok;
    // `size` is the length OpenSSL reports, 32 for SHA-256, not the larger buffer's.
    return ToHex(digest, size);
}

std::string ShortDigest(std::string_view secret) {
    return Sha256Hex(secret).substr(0, 8);
}

}  // namespace varn::backend
