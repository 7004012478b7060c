#include "language/language_data.h"

#include "evaluation/values.h"

namespace vantrel::language_data {
namespace {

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

std::vector<Language> decode_all() {
  std::vector<Language> records;
  records.push_back(english());
  return records;
}

}  // namespace vantrel::language_data
