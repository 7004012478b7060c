/*
 * Finds language records by code, and function names, function kinds and error texts within a
 * record. The table is built on the first lookup and shared by all later ones. Building it indexes
 * each record's function names through upper(), and function_kind_by_name folds its input the same
 * way, so the two must stay in step.
 */
#include "language/language.h"

#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <mutex>
#include <unordered_map>

#include "base/values.h"
#include "language/language_data.h"

namespace vantrel {
namespace {

std::string upper(std::string_view text) {
  // Function names are nearly always ASCII, which needs no Unicode case mapping.
  bool ascii = true;
  for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& ch : out)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the mapping independent of the machine; Turkish rules would turn "i"
  // into a dotted capital.
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

struct LanguageTable {
  std::unordered_map<std::string, Language> by_code;
};

const LanguageTable& table() {
  static std::once_flag once;
  static LanguageTable* instance = nullptr;
  std::call_once(once, [] {
    // Never deleted, so pointers from get_language stay valid until the process ends.
    auto* t = new LanguageTable();
    for (Language& record : language_data::decode_all()) {
      if (record.functions.size() != kFunctionKindCount) engine_stop("Failed parsing language file");
      // Walk from the highest kind down so that a name used twice maps to its lower kind.
      for (int k = kFunctionKindCount - 1; k >= 0; --k)
        record.kinds_by_name[upper(record.functions[static_cast<std::size_t>(k)])] = static_cast<FunctionKind>(k);
      // The key is copied out first because the record holding it is moved in the same call.
      std::string code = record.code;
      t->by_code.emplace(std::move(code), std::move(record));
    }
    instance = t;
  });
  return *instance;
}

}  // namespace

std::string Language::error_name(ErrorKind kind) const {
  const auto index = static_cast<std::size_t>(kind);
  // A kind out of range gets the text of ERROR.
  return index < errors.size() ? errors[index] : errors[static_cast<std::size_t>(ErrorKind::ERROR)];
}

std::optional<FunctionKind> Language::function_kind_by_name(std::string_view name) const {
  auto it = kinds_by_name.find(upper(name));
  if (it == kinds_by_name.end()) return std::nullopt;
  return it->second;
}

std::string function_name(FunctionKind kind, const Language& language) {
  const auto index = static_cast<std::size_t>(kind);
  // Every record holds all kinds; a value outside the enumeration names nothing.
  return index < language.functions.size() ? language.functions[index] : std::string();
}

namespace language {

Result<const Language*> get_language(std::string_view code) {
  const LanguageTable& t = table();
  // The match is exact, including case.
  auto it = t.by_code.find(std::string(code));
  if (it == t.by_code.end()) return fail("Language is not supported: '" + std::string(code) + "'");
  return &it->second;
}

const Language& default_language() {
  auto result = get_language("en");
  if (!result) engine_stop("Failed parsing language file");
  return **result;
}

}  // namespace language
}  // namespace vantrel
