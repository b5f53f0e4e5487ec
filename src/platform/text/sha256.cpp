/*
 * Hashes a buffer with one OpenSSL call and spells the digest out as two hexadecimal digits per
 * byte, throwing std::runtime_error when that call fails.
 */
#include "platform/text/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace orvane::platform {

std::string sha256_hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits go first: byte 0xAF becomes "af".
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0x0f]);
    }
    return text;
}

}  // namespace orvane::platform
