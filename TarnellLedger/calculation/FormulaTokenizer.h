#pragma once
// The application's formula tokenizer: numbers, quoted texts, words and symbols. It knows
// nothing of functions, references or sheets.
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"

namespace tarnell {

struct FormulaToken {
  enum class Kind { number, string, word, symbol, end };

  Kind kind = Kind::end;
  double number = 0;  // `number` only; always finite
  std::string text;   // `string` (without quotes), `word`, `symbol`
  bool spaceBefore = false;  // white space stands right before it (not compared)

  static FormulaToken makeNumber(double value) { return {Kind::number, value, {}, false}; }
  static FormulaToken makeString(std::string value) { return {Kind::string, 0, std::move(value), false}; }
  static FormulaToken makeWord(std::string value) { return {Kind::word, 0, std::move(value), false}; }
  static FormulaToken makeSymbol(std::string value) { return {Kind::symbol, 0, std::move(value), false}; }
  static FormulaToken makeEnd() { return {Kind::end, 0, {}, false}; }

  bool isSymbol(std::string_view symbol) const { return kind == Kind::symbol && text == symbol; }

  // Same kind and equal payload.
  bool operator==(const FormulaToken& other) const;
};

inline constexpr std::size_t kMaxFormulaTokens = 1024;

// The tokens of a formula (one leading "=" dropped), ending with one `end` token; a bracketed
// run ("[...]", the bracket part of a table reference: nested brackets counted, an apostrophe
// escaping the next character, an unterminated run lasting to the end) is one symbol holding
// the whole run. Fails with "Unclosed quote", "Invalid number" or "Formula has too many tokens".
Outcome<std::vector<FormulaToken>> tokenizeFormula(std::string_view formula);

// A token and the bytes [begin, end) of the formula text it was read from.
struct FormulaTokenSpan {
  FormulaToken token;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The tokens of formula text with their bytes, for rewrites that copy what they leave alone.
// Read as tokenizeFormula reads them, except that nothing is dropped (a leading "=" is a
// symbol), there is no token limit (the work is linear in the text) and no `end` token follows.
// Fails with "Unclosed quote" or "Invalid number".
Outcome<std::vector<FormulaTokenSpan>> tokenizeFormulaSpans(std::string_view formula);

}  // namespace tarnell
