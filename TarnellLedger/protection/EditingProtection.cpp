/*
 * Checks an editing password against a map of protection attributes, and builds the maps for newly
 * protected sheets and workbooks. An algorithmName attribute selects the salted, iterated digest
 * computed with OpenSSL; without one, a password attribute is compared with 16-bit verifiers
 * computed in three ways. Both paths read through protectionAttribute, so the same code serves
 * sheet and workbook key names. New definitions carry only the 16-bit verifier.
 */
#include "protection/EditingProtection.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "base/OperationCancellation.h"
#include "model/WorkbookJSON.h"

namespace tarnell {
namespace {

// Bounds for iteratedHashMatches: decoded salt bytes, rounds, and UTF-16 units of the password.
// Anything beyond them is reported as unverifiable before hashing starts.
constexpr std::size_t kProtectionSaltLimit = 64;
constexpr long long kProtectionSpinLimit = 1'000'000;
constexpr std::size_t kProtectionPasswordLimit = 255;

// UTF-16 code units of UTF-8 text; a malformed byte reads as U+FFFD.
std::u16string protectionUtf16(const std::string& text) {
  std::u16string units;
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    std::uint32_t point = 0xFFFD;
    std::size_t length = 1;
    // Number of continuation bytes the lead asks for; 9 marks a byte that cannot start a sequence,
    // which keeps U+FFFD and a step of one.
    std::size_t need = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : 9;
    if (need == 0) {
      point = lead;
    } else if (need <= 3) {
      // The mask keeps the lead's payload bits: for C3 A9, C3 & 1F gives 3, and 3 << 6 | 29 gives
      // U+00E9.
      std::uint32_t value = lead & (0x3F >> need);
      bool valid = true;
      for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        value = (value << 6) | (byte(i + k) & 0x3F);
      }
      if (valid) {
        // Smallest code point for each sequence length, which rejects overlong forms: C0 AF would
        // decode to 2F, below 80, so it yields two U+FFFD instead.
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (value >= least[need] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
          point = value;
          length = need + 1;
        }
      }
    }
    // Needs a surrogate pair: U+1F600 less 10000 is F600, giving D83D and DE00.
    if (point >= 0x10000) {
      point -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(point));
    }
    i += length;
  }
  return units;
}

// A decimal integer: an optional sign and ASCII digits only, no overflow.
std::optional<long long> protectionSpinCount(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // Tested before multiplying: the largest value let through is 899999999999999999, and ten
    // times that plus 9 still fits a long long.
    if (value > (9'000'000'000'000'000'000LL - 9) / 10) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

std::string protectionWorkbookName(const std::string& name) {
  std::string prefixed = "workbook" + name;
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') prefixed[8] = static_cast<char>(name[0] - 'a' + 'A');
  return prefixed;
}

// Digests the salt followed by the password as little-endian UTF-16, then rehashes the result with
// a round counter spinCount times. A definition that cannot be checked throws; only a differing
// hash returns false.
bool iteratedHashMatches(const std::string& password, bool workbook, const ProtectionAttributes& attributes,
                         const std::string& algorithm) {
  const std::optional<std::string> saltText = protectionAttribute("saltValue", attributes, workbook);
  const std::optional<std::string> hashText = protectionAttribute("hashValue", attributes, workbook);
  const std::optional<std::string> spinText = protectionAttribute("spinCount", attributes, workbook);
  const auto salt = saltText ? base64Decode(*saltText) : std::nullopt;
  const auto stored = hashText ? base64Decode(*hashText) : std::nullopt;
  const long long spins = spinText ? protectionSpinCount(*spinText).value_or(-1) : -1;
  const std::u16string units = protectionUtf16(password);
  // A missing or unreadable spin count arrives here as -1. This test precedes the algorithm
  // lookup, so bad values are reported first.
  if (!salt || salt->size() > kProtectionSaltLimit || !stored || spins < 0 ||
      spins > kProtectionSpinLimit || units.size() > kProtectionPasswordLimit)
    throw FileError(kProtectionUnverifiableMessage);

  std::string name = algorithm;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Only letter case is forgiven: sha-512 matches, SHA512 without the hyphen is refused.
  const EVP_MD* digest = name == "SHA-512" ? EVP_sha512() : name == "SHA-256" ? EVP_sha256() : name == "SHA-1" ? EVP_sha1() : nullptr;
  if (digest == nullptr) throw FileError(kProtectionAlgorithmMessage);

  std::vector<unsigned char> input(salt->begin(), salt->end());
  for (char16_t unit : units) {
    input.push_back(static_cast<unsigned char>(unit & 0xFF));
    input.push_back(static_cast<unsigned char>(unit >> 8));
  }
  const std::size_t size = static_cast<std::size_t>(EVP_MD_get_size(digest));
  std::vector<unsigned char> hash(size);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  const auto run = [&](const unsigned char* data, std::size_t length) {
    unsigned int written = 0;
    if (!context || EVP_DigestInit_ex(context.get(), digest, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), data, length) != 1 ||
        EVP_DigestFinal_ex(context.get(), hash.data(), &written) != 1 || written != size)
      throw FileError(kProtectionUnverifiableMessage);
  };
  run(input.data(), input.size());
  // From here input is the previous hash plus four counter bytes, 36 in all for SHA-256.
  input.resize(size + 4);
  for (long long round = 0; round < spins; ++round) {
    if (round % 1024 == 0) checkCancellation();
    std::copy(hash.begin(), hash.end(), input.begin());
    // Fits 32 bits because spins is at most 1,000,000. The low byte goes first: round 258 is
    // stored as 02 01 00 00.
    const auto i = static_cast<std::uint32_t>(round);
    input[size] = static_cast<unsigned char>(i & 0xFF);
    input[size + 1] = static_cast<unsigned char>((i >> 8) & 0xFF);
    input[size + 2] = static_cast<unsigned char>((i >> 16) & 0xFF);
    input[size + 3] = static_cast<unsigned char>(i >> 24);
    run(input.data(), input.size());
  }
  // CRYPTO_memcmp reads the same number of bytes from both buffers, so the lengths must agree
  // first.
  if (stored->size() != hash.size()) return false;
  return CRYPTO_memcmp(stored->data(), hash.data(), hash.size()) == 0;
}

// Ignores ASCII letter case but not length, so a verifier lacking its leading zero does not match.
bool protectionHexEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The format's legacy 16-bit hash of a byte string: each byte is taken as a signed character,
// so a byte from 0x80 up enters as 0xFF80 and up, as the programs that write these verifiers
// compute it over a password's UTF-8 bytes.
std::string legacyBytesVerifier(std::string_view bytes) {
  // Rotates left within 15 bits; bit 15, which a sign-extended byte can set, is dropped.
  const auto rotate = [](std::uint32_t h) { return ((h << 1) & 0x7FFF) | ((h >> 14) & 1); };
  std::uint32_t h = 0;
  for (auto byte = bytes.rbegin(); byte != bytes.rend(); ++byte)
    h = (rotate(h) ^ static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*byte)))) & 0xFFFF;
  // For "A", h is 0041 and rotates to 0082; with length 1 and CE4B this gives CEC8.
  const std::uint32_t verifier = (static_cast<std::uint32_t>(bytes.size()) ^ rotate(h) ^ 0xCE4B) & 0xFFFF;
  char text[8];
  std::snprintf(text, sizeof text, "%04X", verifier);
  return text;
}

// The verifier as this program computed it before, over UTF-16 units: a definition saved then
// with a password beyond ASCII still unlocks with it.
std::string legacyUnitsVerifier(const std::string& password) {
  std::u16string units = protectionUtf16(password);
  // Cuts by unit, so a surrogate pair may be split here, unlike in legacyPasswordVerifier;
  // changing that would alter the verifiers this function has to reproduce.
  if (units.size() > 15) units.resize(15);
  const auto rotate = [](std::uint32_t h) { return ((h << 1) & 0x7FFF) | ((h >> 14) & 1); };
  std::uint32_t h = 0;
  for (auto unit = units.rbegin(); unit != units.rend(); ++unit) h = rotate(h) ^ *unit;
  const std::uint32_t verifier = (static_cast<std::uint32_t>(units.size()) ^ rotate(h) ^ 0xCE4B) & 0xFFFF;
  char text[8];
  std::snprintf(text, sizeof text, "%04X", verifier);
  return text;
}

}  // namespace

std::optional<std::string> protectionAttribute(const std::string& name, const ProtectionAttributes& attributes,
                                               bool workbook) {
  const auto found = attributes.find(workbook ? protectionWorkbookName(name) : name);
  if (found == attributes.end()) return std::nullopt;
  return found->second;
}

bool verifyProtectionPassword(const std::string& password, bool workbook, const ProtectionAttributes& attributes) {
  // The iterated scheme wins when both are present, and its failure never falls back to the 16-bit
  // verifier.
  if (const std::optional<std::string> algorithm = protectionAttribute("algorithmName", attributes, workbook))
    return iteratedHashMatches(password, workbook, attributes, *algorithm);
  if (const std::optional<std::string> stored = protectionAttribute("password", attributes, workbook)) {
    // Other programs hash the whole password, not its first 15 characters; both unlock.
    return protectionHexEqual(legacyPasswordVerifier(password), *stored) ||
           protectionHexEqual(legacyBytesVerifier(password), *stored) ||
           protectionHexEqual(legacyUnitsVerifier(password), *stored);
  }
  // Neither attribute means no password was set, so whatever was typed unlocks.
  return true;
}

std::string legacyPasswordVerifier(const std::string& password) {
  // At most 15 characters count (UTF-16 units; a pair is never split), hashed as their UTF-8
  // bytes.
  std::size_t end = 0, units = 0;
  while (end < password.size() && units < 15) {
    const auto lead = static_cast<unsigned char>(password[end]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    const std::size_t width = length == 4 ? 2 : 1;
    // With 14 units taken, a four-byte character would make 16, so it is left out whole and 14
    // units are hashed.
    if (units + width > 15) break;
    // A sequence cut off by the end of the string is clamped to the bytes that exist.
    end = std::min(password.size(), end + length);
    units += width;
  }
  return legacyBytesVerifier(std::string_view(password).substr(0, end));
}

// The format flags state what is locked, so allowing an action writes "0" and forbidding it writes
// "1".
ProtectionAttributes setSheetProtection(const std::string& password, bool allowCellFormatting,
                                        bool allowRowColumnFormatting) {
  ProtectionAttributes attributes{{"sheet", "1"},
                                  {"objects", "1"},
                                  {"scenarios", "1"},
                                  {"formatCells", allowCellFormatting ? "0" : "1"},
                                  {"formatRows", allowRowColumnFormatting ? "0" : "1"},
                                  {"formatColumns", allowRowColumnFormatting ? "0" : "1"},
                                  {"selectLockedCells", "0"},
                                  {"selectUnlockedCells", "0"}};
  if (!password.empty()) attributes["password"] = legacyPasswordVerifier(password);
  return attributes;
}

ProtectionAttributes setWorkbookProtection(const std::string& password) {
  ProtectionAttributes attributes{{"lockStructure", "1"}};
  // This is the key protectionAttribute forms from "password" for a workbook, so
  // verifyProtectionPassword finds it again.
  if (!password.empty()) attributes["workbookPassword"] = legacyPasswordVerifier(password);
  return attributes;
}

}  // namespace tarnell
