#include "language/language_data.h"

#include <array>

#include "base/values.h"

namespace vantrel::language_data {
namespace {

// The error texts are stored in field order REF, NAME, VALUE, DIV, NA, NUM, NIMPL, SPILL, CALC,
// CIRC, ERROR, NULL, which differs from the ErrorKind numbering. Indexed by ErrorKind, the
// field that holds each kind's text.
constexpr std::array<std::size_t, kErrorKindCount> kErrorNameField = {
    0,   // REF
    1,   // NAME
    2,   // VALUE
    3,   // DIV
    4,   // NA
    5,   // NUM
    10,  // ERROR
    6,   // NIMPL
    7,   // SPILL
    8,   // CALC
    9,   // CIRC
    11,  // NULL
};

constexpr std::size_t kHeaderLines = 4;  // display name, code, TRUE word, FALSE word

Language english() {
  Language l;
  l.display_name = "English";
  l.code = "en";
  l.true_word = "TRUE";
  l.false_word = "FALSE";
  for (int k = 0; k < kErrorKindCount; ++k) l.errors[static_cast<std::size_t>(k)] = english_error_text(static_cast<ErrorKind>(k));
  l.functions.reserve(kFunctionKindCount);
  for (int k = 0; k < kFunctionKindCount; ++k) l.functions.emplace_back(english_function_name(static_cast<FunctionKind>(k)));
  return l;
}

}  // namespace

std::optional<Language> decode_record(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(kHeaderLines + kErrorKindCount + kFunctionKindCount);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.empty()) return std::nullopt;
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (lines.size() != kHeaderLines + kErrorKindCount + kFunctionKindCount) return std::nullopt;
  if (lines[1].size() != 2) return std::nullopt;

  Language l;
  l.display_name = lines[0];
  l.code = lines[1];
  l.true_word = lines[2];
  l.false_word = lines[3];
  for (std::size_t kind = 0; kind < kErrorNameField.size(); ++kind)
    l.errors[kind] = lines[kHeaderLines + kErrorNameField[kind]];
  l.functions.reserve(kFunctionKindCount);
  for (std::size_t k = 0; k < kFunctionKindCount; ++k) l.functions.emplace_back(lines[kHeaderLines + kErrorKindCount + k]);
  return l;
}

std::vector<Language> decode_all() {
  std::vector<Language> records;
  records.push_back(english());
  for (std::string_view text : {german_text(), spanish_text(), french_text(), italian_text()}) {
    std::optional<Language> record = decode_record(text);
    if (!record) engine_stop("Failed parsing language file");
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace vantrel::language_data
