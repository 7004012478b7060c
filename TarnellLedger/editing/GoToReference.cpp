/*
 * Turns typed text into a place in the workbook to select. resolveNavigation splits the text at
 * its commas and hands each piece to resolveGoTo, which reads it as a reference and, failing that,
 * as a defined name. The areas found are then gathered into one target, which must lie on a single
 * visible sheet. The first failure ends the work and comes back as a Refusal with a sentence for
 * the user, never as a partial target.
 */
#include "editing/GoToReference.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "model/UnicodeText.h"

namespace tarnell {

namespace {

// Horizontal white space: spaces and tabs of every script (U+3000 among them), not line breaks.
bool goToHorizontalSpace(char32_t c) {
  const bool lineBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
  return !lineBreak && unicode::isWhitespace(c);
}

// Returns a view into the caller's text, which must outlive it. Each code point is encoded again
// to learn its length in bytes, so begin and end are byte offsets although the test is made on
// whole characters.
std::string_view trimmedGoToText(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  std::size_t offset = 0;
  for (const char32_t c : unicode::codePoints(text)) {
    std::string encoded;
    unicode::appendUtf8(encoded, c);
    if (!goToHorizontalSpace(c)) {
      if (!seen) begin = offset;
      seen = true;
      end = offset + encoded.size();
    }
    offset += encoded.size();
  }
  // Text that is not valid UTF-8 keeps its bytes: only its ASCII spaces and tabs are trimmed.
  if (offset != text.size()) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  }
  // Text made up of blanks alone gives an empty view.
  return seen ? text.substr(begin, end - begin) : std::string_view();
}

// Letter case is ignored and the first match in workbook order wins. The pointer refers into the
// book's own sheet list.
const Sheet* goToSheetNamed(const Workbook& book, std::string_view name) {
  const std::string wanted = unicode::foldCase(name);
  for (const Sheet& sheet : book.sheets)
    if (unicode::foldCase(sheet.name) == wanted) return &sheet;
  return nullptr;
}

// A reference with an optional sheet part, without a name lookup.
std::optional<GoToTarget> goToReference(const Workbook& book, const std::string& currentSheetID, std::string_view text) {
  std::string sheetID = currentSheetID;
  // The last "!" separates the parts, because a quoted sheet name may contain one itself: 'A!B'!C3
  // splits before C3.
  const std::size_t bang = text.rfind('!');
  if (bang != std::string_view::npos) {
    std::string_view name = text.substr(0, bang);
    std::string unquoted;
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
      for (std::size_t i = 1; i + 1 < name.size(); ++i) {
        unquoted += name[i];
        // Keeps one of two doubled quotes, so 'It''s' gives It's. The bound of i + 2 keeps the
        // closing quote from being taken as half of a pair.
        if (name[i] == '\'' && i + 2 < name.size() && name[i + 1] == '\'') ++i;
      }
    } else {
      unquoted = std::string(name);
    }
    const Sheet* sheet = goToSheetNamed(book, unquoted);
    if (!sheet) return std::nullopt;
    sheetID = sheet->id;
    text = text.substr(bang + 1);
  }
  const std::optional<std::pair<Address, Address>> range = parseTypedRange(text);
  if (!range) return std::nullopt;
  return GoToTarget{sheetID, Selection{range->first, range->second}};
}

}  // namespace

std::variant<GoToTarget, Refusal> resolveGoTo(const Workbook& book, const std::string& currentSheetID,
                                              std::string_view text) {
  const std::string_view wanted = trimmedGoToText(text);
  // References are tried before names, so a defined name that also reads as an address cannot be
  // reached here.
  if (std::optional<GoToTarget> target = goToReference(book, currentSheetID, wanted)) return *target;
  if (book.names && !wanted.empty()) {
    const std::string folded = unicode::foldCase(wanted);
    const DefinedName* found = nullptr;
    for (const DefinedName& name : *book.names) {
      if (unicode::foldCase(name.name) != folded) continue;
      // Names that belong to another sheet are passed over.
      if (name.sheetID && *name.sheetID != currentSheetID) continue;
      // A name of the sheet shown wins over the workbook's.
      if (!found || (name.sheetID && !found->sheetID)) found = &name;
    }
    if (found) {
      std::string_view formula = found->formula;
      if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
      // A range without a sheet part is taken on the name's own sheet, or on the current one for a
      // workbook name. Calling goToReference rather than this function means that a name defined
      // as another name is not followed.
      if (std::optional<GoToTarget> target = goToReference(book, found->sheetID.value_or(currentSheetID), formula)) {
        return *target;
      }
    }
  }
  return Refusal{"\u201C" + std::string(wanted) + "\u201D is not a supported address or defined range."};
}

std::variant<std::vector<std::string>, Refusal> splitReferenceList(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  bool quoted = false;
  const auto close = [&] {
    pieces.emplace_back(trimmedGoToText(current));
    current.clear();
  };
  for (const char c : text) {
    // A doubled quote toggles twice and leaves the state as it was, so 'It''s, me'!A1,B2 splits
    // into two pieces, at the second comma.
    if (c == '\'') quoted = !quoted;
    if (c == ',' && !quoted) {
      close();
      continue;
    }
    current += c;
  }
  close();
  // An unclosed quote would have swallowed the commas after it, so the whole list is refused.
  if (quoted || pieces.size() > 32) return Refusal{kReferenceListSentence};
  // The final close() adds a piece even for empty text, so that is refused here too, as is a list
  // such as A1,,B2.
  for (const std::string& piece : pieces)
    if (piece.empty()) return Refusal{kReferenceListSentence};
  return pieces;
}

std::variant<NavigationTarget, Refusal> resolveNavigation(const Workbook& book, const std::string& currentSheetID,
                                                          std::string_view text) {
  std::variant<std::vector<std::string>, Refusal> pieces = splitReferenceList(text);
  if (const Refusal* refusal = std::get_if<Refusal>(&pieces)) return *refusal;
  NavigationTarget target;
  std::int64_t cells = 0;
  for (const std::string& piece : std::get<std::vector<std::string>>(pieces)) {
    std::variant<GoToTarget, Refusal> one = resolveGoTo(book, currentSheetID, piece);
    if (const Refusal* refusal = std::get_if<Refusal>(&one)) return *refusal;
    const GoToTarget& found = std::get<GoToTarget>(one);
    // The first area decides the sheet; the others are compared with it below.
    if (target.areas.empty()) target.sheetID = found.sheetID;
    const Selection& area = found.selection;
    // Overlapping areas are counted again each time: A1:B2,A1 makes 5 cells.
    cells += (area.head.row - area.anchor.row + 1) * (area.head.col - area.anchor.col + 1);
    // Tested before the area is added; a total of exactly 100,000 still passes.
    if (found.sheetID != target.sheetID || cells > 100'000) return Refusal{kNavigationLimitSentence};
    target.areas.push_back(area);
  }
  // One check is enough because all areas share the sheet. It also catches a current sheet id that
  // is not in the book, which a reference without a sheet part takes over unchecked.
  const auto sheet = std::find_if(book.sheets.begin(), book.sheets.end(),
                                  [&](const Sheet& candidate) { return candidate.id == target.sheetID; });
  if (sheet == book.sheets.end() || sheet->hidden.value_or(false)) return Refusal{kNavigationHiddenSentence};
  return target;
}

}  // namespace tarnell
