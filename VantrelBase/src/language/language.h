#pragma once
// The engine's fixed table of five languages ("de", "en", "es", "fr", "it"): function names,
// the words for TRUE and FALSE, and the error texts.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "base/function_kind.h"

namespace vantrel {

enum class ErrorKind : std::uint8_t;  // evaluation/values.h

struct Language {
  std::string display_name;
  std::string code;
  std::string true_word;
  std::string false_word;
  // Indexed by ErrorKind (REF, NAME, VALUE, DIV, NA, NUM, ERROR, NIMPL, SPILL, CALC, CIRC, NULL).
  std::array<std::string, 12> errors;
  // Indexed by FunctionKind.
  std::vector<std::string> functions;

  std::string error_name(ErrorKind kind) const;
  // Upper-cases the name and finds its kind; for a name used twice, the lower kind.
  std::optional<FunctionKind> function_kind_by_name(std::string_view name) const;

  // Upper-cased name to kind, filled when the table is decoded.
  std::unordered_map<std::string, FunctionKind> kinds_by_name;
};

namespace language {
// The record of that two-letter code, or "Language is not supported: '<code>'".
Result<const Language*> get_language(std::string_view code);
// The "en" record.
const Language& default_language();
}  // namespace language

// The kind's name in the language.
std::string function_name(FunctionKind kind, const Language& language);

}  // namespace vantrel
