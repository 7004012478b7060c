/*
 * Reads A1 addresses and ranges into 0-based positions, and writes column numbers back as letters.
 * Malformed or out-of-range text gives an empty optional, never a partial position.
 */
#include "calculation/FormulaA1.h"

#include <vector>

namespace tarnell::formula_a1 {

std::optional<CellPosition> parseCellAddress(std::string_view text) {
  std::size_t i = 0;
  long column = 0;
  std::size_t letters = 0;
  auto skipDollars = [&] {
    while (i < text.size() && text[i] == '$') ++i;
  };
  skipDollars();
  while (i < text.size()) {
    char c = text[i];
    if (c == '$') {
      skipDollars();
      continue;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + (c - 'A' + 1);
    // Tested at every letter, so text of any length cannot overflow: XFD is 24 * 676 + 6 * 26 + 4
    // = 16384 and passes, XFE does not.
    if (column > kColumnCount) return std::nullopt;
    ++letters;
    ++i;
  }
  if (letters == 0) return std::nullopt;
  if (i < text.size() && text[i] == '+') {
    ++i;
    skipDollars();
  }
  long row = 0;
  std::size_t digits = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '$') {
      skipDollars();
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    row = row * 10 + (c - '0');
    if (row > kRowCount) return std::nullopt;
    ++digits;
    ++i;
  }
  if (digits == 0 || row < 1) return std::nullopt;
  return CellPosition{static_cast<int>(row - 1), static_cast<int>(column - 1)};
}

std::optional<std::pair<CellPosition, CellPosition>> parseCellRange(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (std::size_t at = text.find(':'); at != std::string_view::npos; at = text.find(':', from)) {
    pieces.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  pieces.push_back(text.substr(from));
  // Pieces between the first and last are not parsed: A1:x:C3 is A1 to C3. A lone address is both
  // corners.
  const auto first = parseCellAddress(pieces.front());
  const auto last = parseCellAddress(pieces.back());
  if (!first || !last) return std::nullopt;
  if (last->row < first->row || last->column < first->column) return std::nullopt;
  return std::pair{*first, *last};
}

std::string columnLetters(int column) {
  std::string letters;
  // A negative column is treated as column 0 and gives "A".
  long value = static_cast<long>(column < 0 ? 0 : column) + 1;
  while (value > 0) {
    // There is no zero digit, hence the minus one: column 26 is value 27, giving A, then value 1,
    // giving A again: "AA".
    const long digit = (value - 1) % 26;
    letters.insert(letters.begin(), static_cast<char>('A' + digit));
    value = (value - 1) / 26;
  }
  return letters;
}

}  // namespace tarnell::formula_a1
