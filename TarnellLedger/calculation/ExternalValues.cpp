/*
 * Turns references to other workbooks into constants taken from the cached cells.
 * externalReferencesIn scans the formula and reports byte spans; formulaOverExternalValues copies
 * the text between those spans and writes a value in place of each. A value is found by going from
 * the book to a sheet or name and then to the cells, and a step that finds nothing gives #REF! as
 * text instead of failing the call. The helpers keep no state: those that read text take the
 * position by reference and move it on, and the caller continues from there.
 */
#include "calculation/ExternalValues.h"

#include <algorithm>
#include <variant>

#include "common/number_text.h"

namespace tarnell {

namespace {

// Bytes from 0x80 up count as name bytes, so a UTF-8 name stays in one piece without being
// decoded.
bool externalValuesNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Case is folded for ASCII letters only; other letters must match byte for byte.
bool externalValuesSameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The book a bracketed word names: its 1-based number, or its file name.
const ExternalBook* externalValuesBook(std::string_view word, const std::vector<ExternalBook>& books) {
  if (word.empty()) return nullptr;
  // A word of digits alone is read as a position and never as a file name: "[2]" is the second
  // book, or none when there are fewer.
  if (std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Six digits at most keep std::stoul within range, so it cannot throw here.
    if (word.size() > 6) return nullptr;
    const std::size_t number = static_cast<std::size_t>(std::stoul(std::string(word)));
    return number >= 1 && number <= books.size() ? &books[number - 1] : nullptr;
  }
  for (const ExternalBook& book : books) {
    // The word may match the whole target or just the part after its last slash of either kind;
    // the first book that fits wins.
    const std::size_t slash = book.target.find_last_of("/\\");
    const std::string_view file =
        slash == std::string::npos ? std::string_view(book.target) : std::string_view(book.target).substr(slash + 1);
    if (externalValuesSameText(file, word) || externalValuesSameText(book.target, word)) return &book;
  }
  return nullptr;
}

// One cell address ("$A$1") at `i`; moves `i` past it.
std::optional<Address> externalValuesCell(std::string_view text, std::size_t& i) {
  // Works on a copy, so `i` stays where it was when no address is found.
  std::size_t j = i;
  if (j < text.size() && text[j] == '$') ++j;
  std::int64_t column = 0;
  std::size_t letters = 0;
  while (j < text.size() && ((text[j] >= 'A' && text[j] <= 'Z') || (text[j] >= 'a' && text[j] <= 'z'))) {
    const char upper = text[j] >= 'a' ? static_cast<char>(text[j] - 'a' + 'A') : text[j];
    // Letters count from 1 in base 26: "AB" is 1 * 26 + 2 = 28, which becomes the 0-based column
    // 27.
    column = column * 26 + (upper - 'A' + 1);
    ++j;
    // A fourth letter refuses the address instead of ending the column, which also keeps the
    // number small.
    if (++letters > 3) return std::nullopt;
  }
  if (letters == 0) return std::nullopt;
  if (j < text.size() && text[j] == '$') ++j;
  std::int64_t row = 0;
  std::size_t digits = 0;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
    row = row * 10 + (text[j] - '0');
    ++j;
    if (++digits > 7) return std::nullopt;
  }
  // The last cell accepted is XFD1048576; XFE1 and A0 give nothing.
  if (digits == 0 || row < 1 || column > 16384 || row > 1048576) return std::nullopt;
  i = j;
  return Address{row - 1, column - 1};
}

std::string externalValuesConstant(const Value* value, bool inArray) {
  if (!value) return "0";
  if (const auto* number = std::get_if<Value::Number>(&value->kind)) {
    std::string text = number_text::shortest(number->value);
    // The brackets keep the sign with its number: 5-[1]S!A1 over a cached -3 becomes 5-(-3). An
    // array constant takes plain constants only, so its members go without them.
    if (!inArray && number->value < 0) text = "(" + text + ")";
    return text;
  }
  if (const auto* text = std::get_if<Value::Text>(&value->kind)) {
    std::string quoted = "\"";
    // A quote inside a formula text is written twice: a"b becomes "a""b".
    for (char c : text->value) {
      quoted.push_back(c);
      if (c == '"') quoted.push_back('"');
    }
    return quoted + "\"";
  }
  if (const auto* truth = std::get_if<Value::Bool>(&value->kind)) return truth->value ? "TRUE" : "FALSE";
  if (const auto* error = std::get_if<Value::Error>(&value->kind)) return error->code;
  return "0";
}

// The cached value of a cell or range of `sheet`, as formula text.
std::string externalValuesArea(const ExternalBookSheet& sheet, Address first, Address last) {
  // Tested before the cells, so values still in the map are not used.
  if (sheet.refreshError) return "#REF!";
  const auto find = [&](std::int64_t row, std::int64_t col) -> const Value* {
    const auto found = sheet.cells.find(Address{row, col});
    return found == sheet.cells.end() ? nullptr : &found->second;
  };
  if (first == last) return externalValuesConstant(find(first.row, first.col), false);
  // The corners may come in any order: B3:A1 is read as A1:B3.
  const std::int64_t top = std::min(first.row, last.row), bottom = std::max(first.row, last.row);
  const std::int64_t left = std::min(first.col, last.col), right = std::max(first.col, last.col);
  // Counted before any text is built. A block of 256 by 256 cells is just within the limit; a
  // whole column of 1048576 is not.
  if (static_cast<std::size_t>((bottom - top + 1) * (right - left + 1)) > kMaxExternalRangeCells) return "#REF!";
  std::string text = "{";
  // Commas part columns and semicolons part rows: A1:B2 holding 1, 2, 3 and an empty cell gives
  // {1,2;3,0}.
  for (std::int64_t row = top; row <= bottom; ++row) {
    if (row > top) text += ';';
    for (std::int64_t col = left; col <= right; ++col) {
      if (col > left) text += ',';
      text += externalValuesConstant(find(row, col), true);
    }
  }
  return text + "}";
}

// Takes a null book and answers null, so callers can pass on a failed book lookup untested.
const ExternalBookSheet* externalValuesSheet(const ExternalBook* book, std::string_view name) {
  if (!book) return nullptr;
  for (const ExternalBookSheet& sheet : book->sheets)
    if (externalValuesSameText(sheet.name, name)) return &sheet;
  return nullptr;
}

// The reference after "!" at `i`: a cell or a range, or none for anything else there (a name
// of the sheet); moves `i` past it.
std::optional<std::pair<Address, Address>> externalValuesCells(std::string_view text, std::size_t& i) {
  std::size_t j = i;
  std::optional<Address> first = externalValuesCell(text, j);
  std::optional<Address> last = first;
  if (first && j < text.size() && text[j] == ':') {
    // A trial position: if no address follows the colon, `j` stays before it and the reference is
    // the first cell alone.
    std::size_t k = j + 1;
    if (const std::optional<Address> end = externalValuesCell(text, k)) {
      last = end;
      j = k;
    }
  }
  // Something that starts like an address may be a longer name: LOG10( reads as column LOG, row
  // 10, until the bracket shows otherwise. The whole name is then skipped, so the reference's span
  // covers it.
  if (!first || (j < text.size() && (externalValuesNameByte(text[j]) || text[j] == '('))) {
    while (i < text.size() && externalValuesNameByte(text[i])) ++i;
    return std::nullopt;
  }
  i = j;
  return std::pair{*first, *last};
}

// The reference after "!" at `i` (a cell or a range) read from `sheet`; moves `i` past it.
// Anything else there (a name of the sheet) reads #REF!, as does a missing sheet.
std::string externalValuesReference(std::string_view text, std::size_t& i, const ExternalBookSheet* sheet) {
  // Parsed before the sheet is tested, so `i` moves on even when the sheet is missing.
  const std::optional<std::pair<Address, Address>> cells = externalValuesCells(text, i);
  return cells && sheet ? externalValuesArea(*sheet, cells->first, cells->second) : "#REF!";
}

// A name of `book`: what it refers to when that is one cell or range of one of its sheets.
std::string externalValuesName(const ExternalBook* book, std::string_view name) {
  if (!book) return "#REF!";
  const auto found = std::find_if(book->names.begin(), book->names.end(),
                                  [&](const auto& entry) { return externalValuesSameText(entry.first, name); });
  if (found == book->names.end()) return "#REF!";
  std::string_view refers = found->second;
  if (!refers.empty() && refers.front() == '=') refers.remove_prefix(1);
  std::string sheet;
  std::size_t i = 0;
  // In a quoted sheet name two quotes stand for one: 'It''s'!A1 names the sheet It's.
  if (!refers.empty() && refers.front() == '\'') {
    for (i = 1; i < refers.size(); ++i) {
      if (refers[i] == '\'') {
        if (i + 1 < refers.size() && refers[i + 1] == '\'') {
          sheet.push_back('\'');
          ++i;
          continue;
        }
        break;
      }
      sheet.push_back(refers[i]);
    }
    // Steps over the closing quote. Without one, `i` is now past the end and the next test gives
    // #REF!.
    ++i;
  } else {
    while (i < refers.size() && refers[i] != '!') sheet.push_back(refers[i++]);
  }
  if (i >= refers.size() || refers[i] != '!') return "#REF!";
  ++i;
  const std::string value = externalValuesReference(refers, i, externalValuesSheet(book, sheet));
  // The reference must be all there is: a name defined as Sheet1!A1+1 gives #REF!, not the value
  // of A1.
  return i == refers.size() ? value : "#REF!";
}

}  // namespace

// Goes left to right and consumes each reference whole, so the spans ascend and never overlap;
// formulaOverExternalValues relies on that when it copies the text between them.
std::vector<ExternalReference> externalReferencesIn(std::string_view formula) {
  std::vector<ExternalReference> found;
  std::size_t i = 0;
  const std::size_t size = formula.size();
  while (i < size) {
    const char c = formula[i];
    if (c == '"') {
      for (++i; i < size; ++i) {
        if (formula[i] == '"') {
          if (i + 1 < size && formula[i + 1] == '"') ++i;
          else break;
        }
      }
      // The bound keeps `i` within the formula when the text is never closed.
      i = std::min(i + 1, size);
      continue;
    }
    if (c == '\'') {
      const std::size_t start = i;
      std::string name;
      for (++i; i < size; ++i) {
        if (formula[i] == '\'') {
          if (i + 1 < size && formula[i + 1] == '\'') {
            name.push_back('\'');
            ++i;
            continue;
          }
          break;
        }
        name.push_back(formula[i]);
      }
      // The quotes enclose both book and sheet: '[other.xlsx]Sheet 2'!A1 gives the book other.xlsx
      // and the sheet Sheet 2.
      const std::size_t close = name.find(']');
      if (i + 1 < size && formula[i + 1] == '!' && !name.empty() && name.front() == '[' && close != std::string::npos) {
        ExternalReference reference;
        reference.start = start;
        reference.book = name.substr(1, close - 1);
        reference.sheet = name.substr(close + 1);
        // From the closing quote, past it and the "!", to where the cells begin.
        i += 2;
        reference.cells = externalValuesCells(formula, i);
        reference.end = i;
        found.push_back(std::move(reference));
        continue;
      }
      i = std::min(i + 1, size);
      continue;
    }
    // A bracket right after a name byte belongs to that name, as in the table column
    // Table1[Amount], and opens no book.
    if (c == '[' && !(i > 0 && externalValuesNameByte(formula[i - 1]))) {
      const std::size_t close = formula.find(']', i);
      if (close != std::string_view::npos && close > i + 1) {
        const std::string_view word = formula.substr(i + 1, close - i - 1);
        std::size_t j = close + 1;
        if (j < size && formula[j] == '!') {
          // A name of the other workbook, or a function of it (an add-in's) when "(" follows.
          std::size_t end = j + 1;
          while (end < size && externalValuesNameByte(formula[end])) ++end;
          if (end > j + 1) {
            ExternalReference reference;
            reference.start = i;
            reference.end = end;
            reference.book = std::string(word);
            reference.name = std::string(formula.substr(j + 1, end - j - 1));
            reference.function = end < size && formula[end] == '(';
            found.push_back(std::move(reference));
            i = end;
            continue;
          }
        }
        while (j < size && externalValuesNameByte(formula[j])) ++j;
        // An unquoted sheet name needs at least one name byte between "]" and "!".
        if (j > close + 1 && j < size && formula[j] == '!') {
          ExternalReference reference;
          reference.start = i;
          reference.book = std::string(word);
          reference.sheet = std::string(formula.substr(close + 1, j - close - 1));
          i = j + 1;
          reference.cells = externalValuesCells(formula, i);
          reference.end = i;
          found.push_back(std::move(reference));
          continue;
        }
      }
    }
    ++i;
  }
  return found;
}

std::optional<std::string> formulaOverExternalValues(std::string_view formula, const std::vector<ExternalBook>& books) {
  std::string out;
  bool replaced = false;
  // Everything before `copied` is already in `out` or replaced. A skipped function leaves it
  // alone, so its text goes out with the next piece or the tail.
  std::size_t copied = 0;
  for (const ExternalReference& reference : externalReferencesIn(formula)) {
    // A function of the other book is left as written.
    if (reference.function) continue;
    // With 4 cached, =[1]S!A1+1 has its reference at bytes 1 to 8: "=" is copied, "4" written, and
    // "+1" follows as the tail.
    out.append(formula.substr(copied, reference.start - copied));
    const ExternalBook* book = externalValuesBook(reference.book, books);
    if (!reference.sheet) {
      out += externalValuesName(book, reference.name);
    } else {
      const ExternalBookSheet* sheet = externalValuesSheet(book, *reference.sheet);
      out += reference.cells && sheet ? externalValuesArea(*sheet, reference.cells->first, reference.cells->second)
                                      : "#REF!";
    }
    copied = reference.end;
    replaced = true;
  }
  // Also the answer when the formula holds only functions of other books.
  if (!replaced) return std::nullopt;
  out.append(formula.substr(copied));
  return out;
}

}  // namespace tarnell
