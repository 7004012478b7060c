/*
 * Computes the SHA-256 digest of a byte string and turns a digest into 64 lower-case hexadecimal
 * digits.
 */
#include "protection/PasswordDigest.h"

#include <openssl/evp.h>

namespace tarnell {

std::string sha256Hex(const std::array<std::uint8_t, 32>& digest) {
  static const char* kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (std::uint8_t b : digest) {
    // High half first, keeping leading zeros: 0A becomes "0a".
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

std::array<std::uint8_t, 32> sha256Digest(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

}  // namespace tarnell
