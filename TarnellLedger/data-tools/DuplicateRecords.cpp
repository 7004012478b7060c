/*
 * Finds duplicate records among the visible rows and works out the cell changes that close the
 * gaps. The comparison field is parsed into columns, duplicateColumnsAccepted bounds the work, and
 * compactUniqueRecords builds a text key for a record from duplicateKeyPart and keeps the first
 * row with a given key. Nothing is written to the sheet: the result holds the changes, the number
 * of removed records and a map from old to new rows, by which a caller can move other objects.
 */
#include "data-tools/DuplicateRecords.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_set>

#include "base/OperationCancellation.h"
#include "formatting/CellValueText.h"

namespace tarnell {

namespace {

constexpr std::int64_t kDuplicateRecordCellLimit = 100'000;

// Full Unicode case folding can change the length: "Straße" and "STRASSE" both fold to "strasse"
// and so compare as equal.
std::string duplicateFoldedText(const std::string& text) {
  icu::UnicodeString folded =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  folded.foldCase();
  std::string out;
  folded.toUTF8String(out);
  return out;
}

std::string duplicateTrimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

// The kind letter keeps values of different kinds apart: the number 1 gives "n:1" and the text 1
// gives "t:1". A value of none of the four named kinds gives "_:", so such values match one
// another.
std::string duplicateKeyPart(const Value& value, bool caseSensitive) {
  std::string letter;
  std::string text;
  std::visit(
      [&](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, Value::Number>) {
          letter = "n";
          text = exportText(value);
        } else if constexpr (std::is_same_v<Kind, Value::Text>) {
          letter = "t";
          text = kind.value;
        } else if constexpr (std::is_same_v<Kind, Value::Bool>) {
          letter = "b";
          text = kind.value ? "TRUE" : "FALSE";
        } else if constexpr (std::is_same_v<Kind, Value::Error>) {
          letter = "e";
          text = kind.code;
        } else {
          letter = "_";
        }
      },
      value.kind);
  if (!caseSensitive) text = duplicateFoldedText(text);
  return letter + ":" + text;
}

std::vector<std::int64_t> duplicateComparisonColumns(std::string_view text) {
  std::vector<std::int64_t> columns;
  std::size_t start = 0;
  // At the last piece comma becomes the text's size and start moves one past it, which ends the
  // loop; "A,,C" gives columns 0 and 2.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string piece = duplicateTrimmed(text.substr(start, comma - start));
    if (!piece.empty()) {
      // The added 1 turns a column name into an address; "A7" becomes "A71", whose column is still
      // 0.
      if (auto address = parseAddress(piece + "1")) columns.push_back(address->col);
    }
    start = comma + 1;
  }
  return columns;
}

bool duplicateColumnsAccepted(std::size_t visibleRowCount, std::int64_t firstColumn, std::int64_t lastColumn,
                              const std::vector<std::int64_t>& comparisonColumns) {
  const std::int64_t width = lastColumn - firstColumn + 1;
  const bool inside = std::all_of(comparisonColumns.begin(), comparisonColumns.end(), [&](std::int64_t column) {
    return column >= firstColumn && column <= lastColumn;
  });
  // all_of is true for an empty list, so emptiness is tested on its own. 10,000 visible rows of 10
  // columns are exactly the limit and pass.
  return !comparisonColumns.empty() && inside && width > 0 &&
         static_cast<std::int64_t>(visibleRowCount) * width <= kDuplicateRecordCellLimit;
}

std::variant<CompactedRecords, Refusal> compactUniqueRecords(const Sheet& sheet,
                                                             const std::vector<std::int64_t>& visibleRows,
                                                             std::int64_t firstColumn, std::int64_t lastColumn,
                                                             const std::vector<std::int64_t>& comparisonColumns,
                                                             bool header, bool caseSensitive,
                                                             const RecordValueReader& value) {
  if (!duplicateColumnsAccepted(visibleRows.size(), firstColumn, lastColumn, comparisonColumns))
    return Refusal{kDuplicateColumnsMessage};

  CompactedRecords result;
  std::vector<std::int64_t> kept;
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < visibleRows.size(); ++i) {
    checkCancellation();
    const std::int64_t row = visibleRows[i];
    if (i == 0 && header) {
      // The header's key is not recorded, so a record that repeats the header text is still kept
      // the first time.
      kept.push_back(row);
      continue;
    }
    std::string key;
    for (std::int64_t column : comparisonColumns) {
      // Each part carries its length, so no text can imitate a boundary between parts.
      const std::string part = duplicateKeyPart(value(row, column), caseSensitive);
      key += std::to_string(part.size());
      key += '|';
      key += part;
    }
    if (seen.insert(std::move(key)).second)
      kept.push_back(row);
    else
      ++result.removed;
  }
  // Kept rows fill the visible rows from the top. With visible rows 2, 3, 5, 6 and row 3 a
  // duplicate, the map is 2 to 2, 5 to 3 and 6 to 5, and row 6 is emptied below.
  for (std::size_t k = 0; k < kept.size(); ++k) result.rowMapping[kept[k]] = visibleRows[k];

  for (std::size_t p = 0; p < visibleRows.size(); ++p) {
    const std::int64_t target = visibleRows[p];
    for (std::int64_t col = firstColumn; col <= lastColumn; ++col) {
      if (p < kept.size()) {
        const std::int64_t source = kept[p];
        // A record that stays keeps its cells as they are.
        if (source == target) continue;
        if (auto moved = movedRecordChange(sheet, source, target, col)) result.changes.push_back(std::move(*moved));
      } else {
        const Cell* stored = sheet.cells.find(Address{target, col});
        if (!stored) continue;
        // The fresh cell takes over just the style, so a freed row loses its content and keeps its
        // look.
        Cell emptied;
        emptied.styleBox = stored->styleBox;
        result.changes.emplace_back(Address{target, col}, std::move(emptied));
      }
    }
  }
  return result;
}

std::string duplicateRemovalMessage(std::int64_t removed) {
  return std::to_string(removed) +
         " duplicate visible records removed. Remaining cells and record formulas retain their styles.";
}

}  // namespace tarnell
