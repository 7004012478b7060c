/*
 * Constructs models, checks sheet names, and looks up sheets, cells and error texts for the rest
 * of the engine. Lookups by index test the bound first and answer with a failure or nothing, while
 * lookups by name give back an index, which stays right only while the order of sheets does. The
 * one operation here that changes stored cells is the reset of dynamic spills, which collects its
 * anchors before it touches the grid.
 */
#include "model/model.h"

#include "expressions/lexer/ranges.h"
#include "expressions/parser/parser.h"
#include "expressions/parser/stringify.h"

#include "language/language.h"
#include "locale/locale.h"

#include <algorithm>
#include <limits>
#include "base/text_case.h"

namespace vantrel {

Model::Model() : Model(locale::default_locale(), language::default_language(), std::string()) {}

// Keeps the addresses of the locale and language, not copies, so both must outlive the model.
Model::Model(const Locale& locale, const Language& language, std::string timezone)
    : locale(&locale), language(&language), timezone(std::move(timezone)) {}

bool is_valid_sheet_name(std::string_view name) {
  if (name.empty()) return false;
  std::size_t characters = 0;
  for (char c : name) {
    // Count code points: every byte that does not continue a UTF-8 sequence starts one.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    switch (c) {
      case '\\': case '/': case '*': case '?': case ':': case '[': case ']': return false;
      default: break;
    }
  }
  // The limit is on code points, not bytes: 31 letters "é" take 62 bytes and still pass.
  return characters <= 31;
}

bool is_writable_sheet_name(std::string_view name) {
  if (!is_valid_sheet_name(name)) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    const std::string_view rest = name.substr(i);
    // U+0080 to U+009F are written in UTF-8 as C2 followed by 80 to 9F, so the byte tests above
    // miss them.
    if (byte == 0xC2 && rest.size() > 1 && static_cast<unsigned char>(rest[1]) <= 0x9F) return false;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return false;
  }
  return true;
}

DefinedNameContext defined_name_context(const std::vector<Worksheet>& worksheets) {
  return DefinedNameContext{worksheets.empty() ? std::string("Sheet1") : worksheets.front().name, 1, 1};
}

// The pointer goes into the worksheets vector: adding or removing a sheet can leave it dangling.
Result<Worksheet*> Model::worksheet(std::uint32_t sheet) {
  if (sheet >= worksheets.size()) return fail("Invalid sheet index");
  return &worksheets[sheet];
}

Result<const Worksheet*> Model::worksheet(std::uint32_t sheet) const {
  if (sheet >= worksheets.size()) return fail("Invalid sheet index");
  return &worksheets[sheet];
}

std::string Model::cell_reference_text(CellReferenceIndex cell) const {
  std::string text;
  // An index past the last sheet leaves the prefix out, so the text is then the bare cell name.
  if (cell.sheet < worksheets.size()) text = quote_sheet_name_if_needed(worksheets[cell.sheet].name) + "!";
  return text + column_letters(cell.column) + std::to_string(cell.row);
}

std::optional<CellView> Model::cell_at(const CellStore& cells, std::int32_t row, std::int32_t column) {
  const CellRow* slot = cells.get_row(row);
  if (!slot) return std::nullopt;
  return slot->find_column(column);
}

std::optional<CellView> Model::cell_at(std::uint32_t sheet, std::int32_t row, std::int32_t column) const {
  if (sheet >= worksheets.size()) return std::nullopt;
  return cell_at(worksheets[sheet].cells, row, column);
}

std::optional<std::uint32_t> Model::sheet_index_by_name(const std::vector<Worksheet>& worksheets,
                                                        std::string_view name) {
  // Most names asked for are spelt as the sheet's own (an error's origin, a reference the
  // engine printed): an exact match is also a match in any case, so it needs no case folding.
  std::optional<std::string> wanted;
  for (std::size_t i = 0; i < worksheets.size(); ++i) {
    if (worksheets[i].name == name) return static_cast<std::uint32_t>(i);
    // Folded at the first sheet that is not an exact match and kept for the remaining ones.
    if (!wanted) wanted = upper_case(name);
    if (upper_case(worksheets[i].name) == *wanted) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

std::uint32_t Model::next_sheet_id() const {
  std::uint32_t largest = 0;
  for (const Worksheet& sheet : worksheets) largest = std::max(largest, sheet.sheet_id);
  // Ids 1 and 5 give 6; a workbook without sheets gives 2. The test keeps the addition from
  // wrapping round to 0.
  if (largest < std::numeric_limits<std::uint32_t>::max()) return std::max<std::uint32_t>(largest + 1, 2);
  // Every larger id is taken: the smallest free id from 2 keeps ids unique.
  for (std::uint32_t id = 2;; ++id) {
    // The search ends: n sheets can take at most n of the first n + 1 candidates.
    const bool taken = std::any_of(worksheets.begin(), worksheets.end(),
                                   [id](const Worksheet& sheet) { return sheet.sheet_id == id; });
    if (!taken) return id;
  }
}

Status Model::reset_dynamic_spills(std::uint32_t sheet) {
  Result<Worksheet*> found = worksheet(sheet);
  if (!found) return found.error();
  Worksheet& ws = **found;

  // The extent is copied because the reset below overwrites the anchor's own rows and columns with
  // 1 before the old area is cleared.
  struct Anchor {
    std::int32_t row;
    std::int32_t column;
    std::uint32_t rows;
    std::uint32_t columns;
  };
  std::vector<Anchor> anchors;
  // A packed run holds only numbers: the entry rows are all there is to look at.
  ws.cells.for_each_row([&](std::int32_t row, const CellRow& slot) {
    const CellRow::Entries* entries = slot.entry_list();
    if (!entries) return;
    for (const CellEntry& entry : *entries) {
      const auto* array = entry.cell.get_if<StoredCell::ArrayFormula>();
      // Array formulas that are not dynamic keep their result and extent.
      if (array && array->dynamic) anchors.push_back({row, entry.column, array->rows, array->columns});
    }
  });

  for (const Anchor& anchor : anchors) {
    // Looked up again, as clearing an earlier anchor's extent may have changed this cell since it
    // was collected.
    if (StoredCell* cell = ws.cells.cell_mut(anchor.row, anchor.column)) {
      if (auto* array = cell->get_if<StoredCell::ArrayFormula>()) {
        array->result = FormulaResult::pending();
        array->rows = 1;
        array->columns = 1;
      }
    }
    // Only the grid is walked, and only cells that are still stored are cleared: the extent
    // comes from stored data and may be far larger than the cells it really covers.
    const std::int64_t last_row =
        std::min<std::int64_t>(static_cast<std::int64_t>(anchor.row) + anchor.rows - 1, kMaxRow);
    // Worked out in 64 bits so that a huge stored extent cannot overflow before it is cut to the
    // grid. Column 3 with 4 columns ends at 6; an extent of 0 ends before the anchor and clears
    // nothing.
    const std::int64_t last_column =
        std::min<std::int64_t>(static_cast<std::int64_t>(anchor.column) + anchor.columns - 1, kMaxColumn);
    for (std::int64_t row = anchor.row; row <= last_row; ++row) {
      // Gathered first and cleared afterwards, so that the row is not changed while it is being
      // iterated. The anchor itself is left out, since it must keep its formula.
      std::vector<std::int32_t> columns;
      CellsInColumnRange cells = ws.cells.cells_in_column_range(static_cast<std::int32_t>(row), anchor.column,
                                                                static_cast<std::int32_t>(last_column));
      while (std::optional<RowCell> cell = cells.next())
        if (row != anchor.row || cell->column != anchor.column) columns.push_back(cell->column);
      for (std::int32_t column : columns) (void)ws.clear_cell_keep_style(static_cast<std::int32_t>(row), column);
    }
  }
  return {};
}

std::string Model::error_text(ErrorKind kind) const {
  // Without a language the English text stands in.
  return language ? language->error_name(kind) : std::string(english_error_text(kind));
}

}  // namespace vantrel
