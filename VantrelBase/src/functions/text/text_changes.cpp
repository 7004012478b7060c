// Worksheet functions that rebuild texts: REPT, SUBSTITUTE, EXACT, T, TRIM, CLEAN, UPPER, LOWER,
// PROPER and ASC.
#include <unicode/uchar.h>

#include <cmath>

#include "expressions/text.h"
#include "functions/text/text_common.h"
#include "functions/context.h"
#include "number_format/general.h"
#include "common/utf8.h"

namespace vantrel::functions {
namespace {

using namespace text_support;

// Evaluates the arguments left to right and stops at the first one that fails, so that error is
// the function's result and later arguments are not evaluated. Operand i keeps the position of
// argument i, which is why the steps below can read e[0], e[1] and so on.
Arg<std::vector<Operand>> all_operands(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  std::vector<Operand> operands;
  operands.reserve(arguments.size());
  for (const FormulaNode& argument : arguments) {
    Arg<Operand> operand = text_operand(model, argument, cell);
    if (!operand) return operand.error();
    operands.push_back(std::move(*operand));
  }
  return operands;
}

// text::upper and text::lower return plain strings; these wrappers only give them the signature
// that map_text is handed.
Expected<std::string, ErrorKind> upper_map(std::string_view text) { return text::upper(text); }
Expected<std::string, ErrorKind> lower_map(std::string_view text) { return text::lower(text); }

// Only the space character (byte 32) separates words: tabs, line breaks and no-break spaces are
// kept as part of a word. "  a  b " becomes "a b". Splitting at bytes is sound because byte 32
// never occurs inside a multi-byte UTF-8 character.
Expected<std::string, ErrorKind> trim_map(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    // Trailing spaces leave an empty word here; skipping it keeps a separator from being added at
    // the end.
    if (i > start) {
      if (!out.empty()) out.push_back(' ');
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

// The cast to unsigned matters where char is signed: bytes of multi-byte characters would
// otherwise be negative and be dropped. Byte 127 is kept.
Expected<std::string, ErrorKind> clean_map(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Bytes below 32 only ever stand for the control characters themselves in UTF-8.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 32) out.push_back(c);
  return out;
}

// A letter starts or continues a word; a combining mark belongs to the letter before it and
// leaves the word state alone; anything else ends the word.
Expected<std::string, ErrorKind> proper_map(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // True while the next letter would begin a word. Digits and punctuation set it again, so "o'neil
  // 2ND" becomes "O'Neil 2Nd".
  bool word_start = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      char c = static_cast<char>(byte);
      if (text::is_ascii_letter(byte)) {
        if (word_start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (!word_start && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        word_start = false;
      } else {
        word_start = true;
      }
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t length = utf8::sequence_length(reinterpret_cast<const unsigned char*>(text.data() + i), text.size() - i);
    // A byte that starts no valid sequence is copied unchanged and ends the word; moving on by one
    // byte keeps the loop advancing.
    if (length == 0) {
      out.push_back(text[i]);
      word_start = true;
      ++i;
      continue;
    }
    const auto c = static_cast<UChar32>(first_code_point(text.substr(i, length)));
    const std::int8_t category = u_charType(c);
    const bool mark = category == U_NON_SPACING_MARK || category == U_COMBINING_SPACING_MARK ||
                      category == U_ENCLOSING_MARK;
    // Marks are tested before letters because some combining marks are alphabetic too and would
    // otherwise be taken for a letter. With e, U+0301, a, the state after e survives the mark, so
    // the a is still lowered.
    if (mark) {
      out.append(text.substr(i, length));
    } else if (c >= 0xAA && u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) {
      // The changed letter may take a different number of bytes, so it is appended to out, while i
      // advances by the length read from the input.
      const std::string one(text.substr(i, length));
      out.append(word_start ? text::upper(one) : text::lower(one));
      word_start = false;
    } else {
      out.append(text.substr(i, length));
      word_start = true;
    }
    i += length;
  }
  return out;
}

}  // namespace

CalcValue fn_upper(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return map_text(model, arguments[0], cell, upper_map);
}
CalcValue fn_lower(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return map_text(model, arguments[0], cell, lower_map);
}
CalcValue fn_trim(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return map_text(model, arguments[0], cell, trim_map);
}
CalcValue fn_clean(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return map_text(model, arguments[0], cell, clean_map);
}
CalcValue fn_proper(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return map_text(model, arguments[0], cell, proper_map);
}

// Two numbers are equal when their general formats agree, even if the doubles differ in their last
// bits. Any other pair is compared as text, byte by byte: case counts, and a composed letter
// differs from the same letter written with a combining mark.
CalcValue fn_exact(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::vector<Operand>> operands = all_operands(model, arguments, cell);
  if (!operands) return operands.error();
  return element_wise(*operands, cell, [](Elements e) -> StepResult {
    if (e[0].is_number() && e[1].is_number())
      return ArrayElement::boolean(number_format::format_general_value(std::get<double>(e[0].data), 15) ==
                                   number_format::format_general_value(std::get<double>(e[1].data), 15));
    // A view may point into its scratch string, so each side has its own and both live until the
    // comparison.
    std::string scratch_a, scratch_b;
    Expected<std::string_view, ErrorKind> a = element_text_view(e[0], scratch_a);
    if (!a) return a.error();
    Expected<std::string_view, ErrorKind> b = element_text_view(e[1], scratch_b);
    if (!b) return b.error();
    return ArrayElement::boolean(*a == *b);
  });
}

CalcValue fn_rept(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::vector<Operand>> operands = all_operands(model, arguments, cell);
  if (!operands) return operands.error();
  const Locale& locale = locale_of(model);
  return element_wise(*operands, cell, [&locale](Elements e) -> StepResult {
    std::string scratch;
    Expected<std::string_view, ErrorKind> text = element_text_view(e[0], scratch);
    if (!text) return text.error();
    Expected<double, ErrorKind> count = element_number(locale, e[1]);
    if (!count) return count.error();
    // Rounds down: 2.9 repeats twice, while -0.5 becomes -1 and is refused. The negated test below
    // also refuses NaN.
    const double times = std::floor(*count);
    if (!(times >= 0)) return ErrorKind::VALUE;
    // Refused before anything is built, whatever the count.
    if (times * static_cast<double>(text->size()) > kMaxTextCharacters) return ErrorKind::VALUE;
    // With an empty text the size check above passes for a count as large as 1e300, which cannot
    // be converted to size_t; zero repeats give the same empty result. For other texts that check
    // has already bounded the count.
    const auto n = static_cast<std::size_t>(text->empty() ? 0 : times);
    std::string out;
    out.reserve(n * text->size());
    for (std::size_t i = 0; i < n; ++i) out.append(*text);
    return ArrayElement::string(std::move(out));
  });
}

// With a fourth argument only that occurrence is replaced, otherwise every one. Lengths are kept
// in characters for the limit and in bytes for the buffer.
CalcValue fn_substitute(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::vector<Operand>> operands = all_operands(model, arguments, cell);
  if (!operands) return operands.error();
  const Locale& locale = locale_of(model);
  const bool has_instance = arguments.size() > 3;
  return element_wise(*operands, cell, [&locale, has_instance](Elements e) -> StepResult {
    std::string scratch_text, scratch_old, scratch_new;
    Expected<std::string_view, ErrorKind> text = element_text_view(e[0], scratch_text);
    if (!text) return text.error();
    Expected<std::string_view, ErrorKind> old_text = element_text_view(e[1], scratch_old);
    if (!old_text) return old_text.error();
    Expected<std::string_view, ErrorKind> new_text = element_text_view(e[2], scratch_new);
    if (!new_text) return new_text.error();
    const std::string_view t = *text;
    const std::size_t old_characters = character_count(*old_text);
    const std::size_t new_characters = character_count(*new_text);
    const std::size_t text_characters = character_count(t);
    if (has_instance) {
      Expected<double, ErrorKind> instance = element_number(locale, e[3]);
      if (!instance) return instance.error();
      const double n = std::floor(*instance);
      if (!(n >= 1)) return ErrorKind::VALUE;
      // Tested after the instance number, so an instance below 1 gives an error even when there is
      // nothing to look for.
      if (old_text->empty()) return ArrayElement::string(std::string(t));
      // The cap keeps the conversion to an integer in range for a huge instance number.
      const auto found = nth_occurrence(t, *old_text, static_cast<std::int64_t>(std::min(n, 2147483647.0)));
      if (!found) return ArrayElement::string(std::string(t));
      // Subtracting first cannot wrap below zero, since the old text was found inside t.
      if (text_characters - old_characters + new_characters > kMaxTextCharacters) return ErrorKind::VALUE;
      std::string out;
      out.reserve(t.size() - old_text->size() + new_text->size());
      out.append(t.substr(0, found->first)).append(*new_text).append(t.substr(found->second));
      return ArrayElement::string(std::move(out));
    }
    // An empty search text would be found at the same position again and again, and the counting
    // loop would never end.
    if (old_text->empty()) return ArrayElement::string(std::string(t));
    // Count first, so that an overlong result is refused before it is built.
    std::size_t occurrences = 0;
    // Matches do not overlap: "aa" in "aaa" counts once, as the search resumes at byte 2. The
    // replacing loop below steps the same way, so the count holds for it.
    for (std::size_t at = t.find(*old_text); at != std::string_view::npos; at = t.find(*old_text, at + old_text->size()))
      ++occurrences;
    if (occurrences == 0) return ArrayElement::string(std::string(t));
    if (text_characters - occurrences * old_characters + occurrences * new_characters > kMaxTextCharacters)
      return ErrorKind::VALUE;
    std::string out;
    out.reserve(t.size() - occurrences * old_text->size() + occurrences * new_text->size());
    // Start of the part of t not copied yet; what follows the last match is appended after the
    // loop.
    std::size_t from = 0;
    for (std::size_t at = t.find(*old_text); at != std::string_view::npos; at = t.find(*old_text, from)) {
      out.append(t.substr(from, at - from)).append(*new_text);
      from = at + old_text->size();
    }
    out.append(t.substr(from));
    return ArrayElement::string(std::move(out));
  });
}

// Texts and errors pass through unchanged; any other value, such as a number or a boolean, gives
// an empty text.
CalcValue fn_t(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  CalcValue value = evaluate(model, arguments[0], cell);
  if (value.is<CalcValue::String>() || value.is<CalcValue::Error>()) return value;
  return CalcValue::string(std::string());
}

// Turns full-width forms into ASCII by subtracting 0xFEE0: U+FF21 becomes 0x41, "A". The
// ideographic space U+3000 lies outside that block and has its own case. Other characters,
// full-width katakana included, are copied as they are.
CalcValue fn_asc(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::string> text = string_argument(model, arguments[0], cell);
  if (!text) return text.error();
  if (text::is_ascii(*text)) return CalcValue::string(std::move(*text));
  std::string out;
  out.reserve(text->size());
  std::size_t i = 0;
  const std::string_view t = *text;
  while (i < t.size()) {
    std::size_t length = utf8::sequence_length(reinterpret_cast<const unsigned char*>(t.data() + i), t.size() - i);
    // A malformed byte is handled as a single unit; its value is below 0x100, so it matches
    // neither conversion and is copied unchanged.
    if (length == 0) length = 1;
    const char32_t c = length == 1 ? static_cast<unsigned char>(t[i]) : first_code_point(t.substr(i, length));
    if (c == 0x3000) out.push_back(' ');
    else if (c >= 0xFF01 && c <= 0xFF5E) out.push_back(static_cast<char>(c - 0xFEE0));
    else out.append(t.substr(i, length));
    i += length;
  }
  return CalcValue::string(std::move(out));
}

}  // namespace vantrel::functions
