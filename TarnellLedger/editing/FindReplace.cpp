#include "editing/FindReplace.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "base/OperationCancellation.h"
#include "calculation/FormulaEngine.h"
#include "calculation/LocalEvaluation.h"
#include "commands/CellChanges.h"
#include "editing/ClosingParentheses.h"
#include "editing/TypedEntry.h"
#include "common/utf8.h"
#include "formatting/CellValueText.h"
#include "formatting/TextRuns.h"
#include "model/CellTextLimit.h"
#include "model/Queries.h"
#include "model/UnicodeText.h"

namespace tarnell {

namespace {

constexpr std::size_t kFindNoFoldStart = std::numeric_limits<std::size_t>::max();

// A text folded code point by code point, with the source offset of every folded byte that
// begins a code point's folding (kFindNoFoldStart inside one), and the source length at the end.
// A match counts only from the start of one code point's folding to the end of another's, so
// it can be mapped back onto the source.
struct FindFoldedText {
  std::string text;
  std::vector<std::size_t> source;
};

FindFoldedText findFoldText(std::string_view text) {
  FindFoldedText folded;
  folded.text.reserve(text.size());
  folded.source.reserve(text.size() + 1);
  std::size_t at = 0;
  while (at < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    // An ill-formed byte stands alone, as it is.
    const std::size_t length = std::max<std::size_t>(
        1, utf8::sequence_length(reinterpret_cast<const unsigned char*>(text.data() + at), text.size() - at));
    if (lead < 0x80) {
      folded.text.push_back(lead >= 'A' && lead <= 'Z' ? static_cast<char>(lead - 'A' + 'a') : static_cast<char>(lead));
    } else {
      folded.text += unicode::foldCase(text.substr(at, length));
    }
    folded.source.push_back(at);
    folded.source.resize(folded.text.size(), kFindNoFoldStart);
    at += length;
  }
  folded.source.push_back(text.size());
  return folded;
}

// The next aligned occurrence of `needle` in the folded text from folded offset `from`.
std::size_t findFoldedOccurrence(const FindFoldedText& folded, const std::string& needle, std::size_t from) {
  for (std::size_t at = folded.text.find(needle, from); at != std::string::npos;
       at = folded.text.find(needle, at + 1)) {
    if (folded.source[at] != kFindNoFoldStart && folded.source[at + needle.size()] != kFindNoFoldStart) return at;
  }
  return std::string::npos;
}

// The calculation a search reads its values from: the document's current results when the
// caller has them (read where they are, not copied), else a private calculation.
struct FindCalculation {
  const CalculationSnapshot* current = nullptr;
  std::optional<FormulaEngine> engine;
  const CalculationSnapshot* snapshot() const {
    if (current) return current;
    return engine && engine->prepared() ? &*engine->prepared() : nullptr;
  }
  // The value a cell shows, as the calculation's reader gives it.
  Value value(const Workbook& book, const std::string& sheetID, Address address, const Cell& cell) const {
    if (current) return finishedDisplayedValue(*current, book, sheetID, address.row, address.col, cell);
    return displayedCellValue(engine ? &*engine : nullptr, book, sheetID, address.row, address.col, cell);
  }
};

void findCalculate(FindCalculation& calculation, const Workbook& book, const CalculationSnapshot* current) {
  if (current) {
    calculation.current = current;
    return;
  }
  calculation.engine.emplace([&book] { return book; });
  calculation.engine->calculateNow();
}

bool findAsciiOnly(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char findAsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first occurrence from `from` of `foldedNeedle` (already folded) in an ASCII text, compared
// as folded: every byte of such a text is a code point of its own, folding to one byte, so the
// folded offsets are the text's own.
std::size_t findAsciiFoldedOccurrence(std::string_view text, std::string_view foldedNeedle, std::size_t from) {
  if (foldedNeedle.empty()) return from <= text.size() ? from : std::string_view::npos;
  if (text.size() < foldedNeedle.size()) return std::string_view::npos;
  const std::size_t last = text.size() - foldedNeedle.size();
  for (std::size_t at = from; at <= last; ++at) {
    std::size_t i = 0;
    while (i < foldedNeedle.size() && findAsciiLower(text[at + i]) == foldedNeedle[i]) ++i;
    if (i == foldedNeedle.size()) return at;
  }
  return std::string_view::npos;
}

bool findAsciiFoldedEqual(std::string_view text, std::string_view foldedNeedle) {
  if (text.size() != foldedNeedle.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (findAsciiLower(text[i]) != foldedNeedle[i]) return false;
  return true;
}

// Whether `text` holds `foldedNeedle` (the query folded), or is it whole, case ignored.
bool findFoldedMatch(std::string_view text, const std::string& foldedNeedle, bool wholeCell) {
  if (findAsciiOnly(text)) {
    return wholeCell ? findAsciiFoldedEqual(text, foldedNeedle)
                     : findAsciiFoldedOccurrence(text, foldedNeedle, 0) != std::string_view::npos;
  }
  const FindFoldedText folded = findFoldText(text);
  return wholeCell ? folded.text == foldedNeedle : findFoldedOccurrence(folded, foldedNeedle, 0) != std::string::npos;
}

std::vector<FindMatch> findMatchesWith(const Workbook& book, const FindQuery& query, const FindCalculation& calculation) {
  std::vector<FindMatch> matches;
  if (query.text.empty()) return matches;
  const CalculationSnapshot* snapshot = calculation.snapshot();
  const std::string foldedNeedle = query.matchCase ? std::string() : findFoldText(query.text).text;
  // Spilled values and other results without stored input, by sheet, read in one pass.
  std::unordered_map<std::string, std::vector<Address>> calculatedOnly;
  if (!query.formulas && snapshot) {
    for (const auto& [key, calculated] : snapshot->cells) calculatedOnly[key.sheet].push_back(key.address);
  }
  for (const Sheet& sheet : book.sheets) {
    if (query.sheetID && sheet.id != *query.sheetID) continue;
    // Each candidate with its stored cell (none for a result without stored input).
    std::vector<std::pair<Address, const Cell*>> candidates;
    candidates.reserve(sheet.cells.size());
    for (const auto& [address, cell] : sheet.cells) candidates.emplace_back(address, &cell);
    if (const auto extra = calculatedOnly.find(sheet.id); extra != calculatedOnly.end()) {
      for (const Address& address : extra->second)
        if (!sheet.cells.find(address)) candidates.emplace_back(address, nullptr);
      std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.first.row != b.first.row ? a.first.row < b.first.row : a.first.col < b.first.col;
      });
    }
    static const Cell kFindNoCell;
    for (const auto& [address, stored] : candidates) {
      checkCancellation();
      const Cell& cell = stored ? *stored : kFindNoCell;
      std::string value;
      if (!query.formulas) value = generalText(calculation.value(book, sheet.id, address, cell));
      const std::string_view text = query.formulas ? std::string_view(cell.input) : std::string_view(value);
      bool found;
      if (query.matchCase) {
        found = query.wholeCell ? text == query.text : text.find(query.text) != std::string_view::npos;
      } else {
        found = findFoldedMatch(text, foldedNeedle, query.wholeCell);
      }
      if (!found) continue;
      const bool computed = cell.input.starts_with("=") || (snapshot && snapshot->find(CellKey{sheet.id, address}));
      matches.push_back(FindMatch{sheet.id, address, query.formulas ? cell.input : std::move(value), computed});
    }
  }
  return matches;
}

// The input that stores a replaced value text as typing it would: a text stays a text, a
// number or truth value is read again from its new text (its style stays), and nothing turns
// into a formula.
std::string findValuesModeInput(const Cell& old, const std::string& newText) {
  const bool wasText = std::holds_alternative<Value::Text>(literalInputValue(old.input).kind);
  if (wasText || newText.starts_with("=")) return inputForText(newText);
  return newText;
}

}  // namespace

bool findTextMatches(std::string_view text, std::string_view needle, bool matchCase, bool wholeCell) {
  if (matchCase) return wholeCell ? text == needle : text.find(needle) != std::string_view::npos;
  return findFoldedMatch(text, findFoldText(needle).text, wholeCell);
}

std::string replaceTextOccurrences(std::string_view text, std::string_view needle, std::string_view replacement,
                                   bool matchCase) {
  if (needle.empty()) return std::string(text);
  std::string out;
  std::size_t copied = 0;
  if (matchCase) {
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, copied)) {
      out.append(text.substr(copied, at - copied));
      out.append(replacement);
      copied = at + needle.size();
    }
  } else if (findAsciiOnly(text)) {
    const std::string foldedNeedle = findFoldText(needle).text;
    if (foldedNeedle.empty()) return std::string(text);
    for (std::size_t at = findAsciiFoldedOccurrence(text, foldedNeedle, 0); at != std::string_view::npos;
         at = findAsciiFoldedOccurrence(text, foldedNeedle, copied)) {
      out.append(text.substr(copied, at - copied));
      out.append(replacement);
      copied = at + foldedNeedle.size();
    }
  } else {
    const FindFoldedText folded = findFoldText(text);
    const std::string foldedNeedle = findFoldText(needle).text;
    if (foldedNeedle.empty()) return std::string(text);
    for (std::size_t at = findFoldedOccurrence(folded, foldedNeedle, 0); at != std::string::npos;
         at = findFoldedOccurrence(folded, foldedNeedle, at + foldedNeedle.size())) {
      const std::size_t begin = folded.source[at];
      out.append(text.substr(copied, begin - copied));
      out.append(replacement);
      copied = folded.source[at + foldedNeedle.size()];
    }
  }
  out.append(text.substr(copied));
  return out;
}

std::vector<FindMatch> findMatches(const Workbook& book, const FindQuery& query, const CalculationSnapshot* current) {
  if (query.text.empty()) return {};
  FindCalculation calculation;
  // The stored input needs no calculation; the values do.
  if (!query.formulas) findCalculate(calculation, book, current);
  return findMatchesWith(book, query, calculation);
}

Outcome<ReplaceResult> replaceMatches(const Workbook& book, const FindQuery& query, const std::string& replacement,
                                      const std::optional<CellKey>& target, const CalculationSnapshot* current) {
  ReplaceResult result{book, 0, {}};
  if (query.text.empty()) return result;
  FindCalculation calculation;
  findCalculate(calculation, book, current);
  const std::vector<FindMatch> matches = findMatchesWith(book, query, calculation);
  for (const FindMatch& match : matches) {
    checkCancellation();
    if (target && (match.sheetID != target->sheet || match.address != target->address)) continue;
    const auto found = std::find_if(result.book.sheets.begin(), result.book.sheets.end(),
                                    [&match](const Sheet& sheet) { return sheet.id == match.sheetID; });
    if (found == result.book.sheets.end()) continue;
    // Values mode never changes formulas or calculated cells.
    if (!query.formulas && match.computed) continue;
    Sheet& sheet = *found;
    const Address at = match.address;
    if (std::optional<std::string> refusal = cellInputRefusal(sheet, at.row, at.col, find_messages::kBlockedCell))
      return FileError(std::move(*refusal));
    const Cell old = sheet.cellAt(at.row, at.col);
    // In values mode the replacement is made in the value text that matched, not in the input
    // it was typed as ("50%" matched as 0.5).
    const std::string& source = query.formulas ? old.input : match.value;
    const std::string newText =
        query.wholeCell ? replacement : replaceTextOccurrences(source, query.text, replacement, query.matchCase);
    // A formula the replacement leaves unclosed is stored as typing it would store it.
    const std::string newInput =
        query.formulas ? formulaEntryToStore(newText, result.book, sheet, at) : findValuesModeInput(old, newText);
    if (newInput != old.input && !cellInputFits(newInput)) return FileError(find_messages::kCellLimit);
    if (std::optional<std::string> refusal =
            validateCellEntry(sheet, newInput, at.row, at.col, result.book, calculation.snapshot())) {
      return FileError(std::move(*refusal));
    }
    Cell cell = old;
    // Stored as typing the new text would store it ("12%" the number with its format).
    const bool number = enterTypedText(cell, newInput, workbookUsesDate1904(book));
    if (!number && old.richRuns() && !newInput.starts_with("=")) {
      const std::string_view shown = newInput.starts_with("'") ? std::string_view(newInput).substr(1) : newInput;
      cell.setRichRuns(remapTextRuns(*old.richRuns(), shown));
    }
    if (cell == old) continue;
    if (!sheet.setCell(at.row, at.col, std::move(cell))) continue;
    ++result.count;
    result.changed.push_back(CellKey{match.sheetID, at});
  }
  if (result.count > 0) result.book.calculationChanged = true;
  return result;
}

std::string findMatchStatus(std::size_t index, std::size_t count, const std::string& sheetName, Address address) {
  return std::to_string(index + 1) + " of " + std::to_string(count) + " \u00B7 " + sheetName + "!" + cellKey(address);
}

std::string replacedStatus(std::int64_t count) {
  return "Replaced " + std::to_string(count) + " cell" + (count == 1 ? "" : "s") +
         ". Values mode keeps formulas intact. Undo with Ctrl+Z.";
}

}  // namespace tarnell
