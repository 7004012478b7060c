/*
 * Turns part names into two comparison forms with ICU: one that is composed and keeps case, and
 * one that is also case-folded and has its path segments tidied. Both go through the same
 * composing step, which copies pure ASCII names unchanged and so spares them the ICU conversion.
 */
#include "package/PartNames.h"

#include "base/AsciiText.h"
#include "common/utf8.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace tarnell::part_names {

namespace {

bool isAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

std::string normalizeNfc(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // Without a normalizer the name comes back as given, so callers still get a usable key.
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString normalized = nfc->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

std::string foldCase(std::string_view text) {
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out)
      c = ascii::toLower(c);
    return out;
  }
  icu::UnicodeString folded = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  std::string out;
  folded.toUTF8String(out);
  // Folding can leave a decomposed sequence; compare in composed form.
  return normalizeNfc(out);
}

}  // namespace

bool isValidUtf8(std::string_view text) { return utf8::is_valid(text); }

std::string lookupKey(std::string_view text) { return normalizeNfc(text); }

std::string collisionKey(std::string_view text) {
  const std::string folded = foldCase(normalizeNfc(text));
  std::string out;
  out.reserve(folded.size());
  std::size_t start = 0;
  // The bound is inclusive, so a trailing slash yields one last empty segment, which is dropped:
  // for "xl/" the second pass has start 3, equal to the size, and adds nothing.
  while (start <= folded.size()) {
    std::size_t end = folded.find('/', start);
    if (end == std::string::npos) end = folded.size();
    const std::string_view segment(folded.data() + start, end - start);
    if (!segment.empty() && segment != ".") {
      if (!out.empty()) out += '/';
      out += segment;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace tarnell::part_names
