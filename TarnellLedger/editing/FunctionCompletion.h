#pragma once
// Help while a formula is typed: function names that complete the word at the caret, and the
// hint that names the call the caret stands in and the argument being typed. Positions are
// UTF-16 units of the formula text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/FormulaPattern.h"

namespace tarnell {

inline constexpr std::size_t kMaxFunctionCompletions = 30;

// The argument list of the functions the hint spells out, by upper-case name.
const std::string* functionArgumentSignature(std::string_view upperName);

// Names from `catalogNames` that begin with the partial word (any letter case), sorted, at
// most 30, each with "(" appended. Empty unless the text begins with "=" and the word lies
// inside it.
std::vector<std::string> functionCompletions(std::string_view formula, Utf16Span partialWord,
                                             const std::vector<std::string>& catalogNames);
// The same against the engine's function catalog.
std::vector<std::string> functionCompletions(std::string_view formula, Utf16Span partialWord);

// The span of the function-name word that ends at the caret (letters, digits, "_" and "."),
// for a completion list; empty at the caret when none.
Utf16Span partialFunctionWord(std::string_view formula, int32_t caret);

// "SUM(number1, [number2], …)  ·  Argument 2" for the innermost named call around the caret;
// nothing outside a call or for a formula over 16,384 bytes.
std::optional<std::string> argumentHint(std::string_view formula, int32_t caret);

}  // namespace tarnell
