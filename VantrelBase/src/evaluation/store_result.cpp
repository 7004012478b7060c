// Storing a formula's result: scalars into the cell, arrays over a legacy area or spilled
// from a dynamic anchor.
#include <charconv>
#include <cmath>
#include <string>

#include "model/model.h"

namespace vantrel {
namespace {

// Gives a cell's address as text, such as Data!C7 for column C, row 7 of sheet Data, with the
// sheet name unquoted. A sheet, column or row out of range gives an empty string, not a failure.
std::string origin_text(const Model& model, CellReferenceIndex origin) {
  // This check must come before the sheet is indexed: store_scalar_result asks for the text of its
  // own cell before it has checked that cell's sheet.
  if (origin.sheet >= model.worksheets.size()) return std::string();
  std::optional<std::string> letters = column_number_to_letters(origin.column);
  if (!letters || !is_valid_row(origin.row)) return std::string();
  // Built in one buffer: a column deleted under a sheet's formulas stores one per cell.
  char digits[16];
  // A 32-bit row needs at most 11 characters, sign included, so the 16 in the buffer suffice and
  // the error code is left unread.
  const std::to_chars_result row = std::to_chars(digits, digits + sizeof digits, origin.row);
  const std::string& sheet = model.worksheets[origin.sheet].name;
  std::string text;
  text.reserve(sheet.size() + 1 + letters->size() + static_cast<std::size_t>(row.ptr - digits));
  text.append(sheet);
  text.push_back('!');
  text.append(*letters);
  text.append(digits, row.ptr);
  return text;
}

// A formula's error with these texts, sharing the texts of the cell the error arose in when
// that cell holds the same ones: the formulas that pass on another cell's error (a column of
// them reading a deleted column, say) then keep one box of texts between them, not one each.
FormulaResult store_result_error(const Model& model, ErrorKind kind, CellReferenceIndex origin, const std::string& message,
                                 ErrorCause cause) {
  std::string origin_name = origin_text(model, origin);
  // The origin may be the very cell being stored. Its old result is still in place then, as the
  // new one is written later, so a formula that fails again in the same way can keep its texts.
  if (origin.sheet < model.worksheets.size()) {
    if (const CellRow* row = model.worksheets[origin.sheet].cells.get_row(origin.row)) {
      if (const StoredCell* stored = row->entry_at(origin.column)) {
        const FormulaResult* held = nullptr;
        // Only the two kinds of formula cell hold a FormulaResult; with anything else `held` stays
        // null and new texts are made below.
        if (const auto* formula = stored->get_if<StoredCell::Formula>()) held = &formula->result;
        if (const auto* anchor = stored->get_if<StoredCell::ArrayFormula>()) held = &anchor->result;
        const auto* error = held ? std::get_if<FormulaResult::Error>(&held->data) : nullptr;
        // Kind, origin, message and cause must all agree, since the origin cell may hold a
        // different error by now. The copy returned shares the texts, so no strings are built for
        // it.
        if (error && error->texts && !error->is_bare() && error->kind() == kind && error->origin() == origin_name &&
            error->message() == message && error->cause() == cause)
          return {FormulaResult::Error{error->texts}};
      }
    }
  }
  return FormulaResult::error(kind, std::move(origin_name), message, cause);
}

// Turns one array element into the result an anchor holds. An element's error is just a kind, so
// origin and message stay empty, and an infinite or NaN number becomes #NUM!.
FormulaResult element_result(const ArrayElement& element) {
  if (element.is_number()) {
    const double x = std::get<double>(element.data);
    return std::isfinite(x) ? FormulaResult::number(x) : FormulaResult::error(ErrorKind::NUM, "", "");
  }
  if (element.is_string()) return FormulaResult::text(std::get<std::string>(element.data));
  if (element.is_boolean()) return FormulaResult::boolean(std::get<bool>(element.data));
  if (element.is_error()) return FormulaResult::error(std::get<ErrorKind>(element.data), "", "");
  // What is left is an empty element, which an anchor stores as the number 0.
  return FormulaResult::number(0);
}

struct Shape {
  bool legacy = false;
  bool dynamic = false;
  std::uint32_t formula_index = 0;
  std::uint32_t style = 0;
  std::int32_t rows = 1;
  std::int32_t columns = 1;
};

}  // namespace

// Chooses the way to store by value and by cell. An array goes to store_spill for a dynamic
// anchor, fills the fixed area of a legacy one, and in a plain formula cell is stored only if it
// is a single element. All other values go straight to store_scalar_result.
Status Model::store_formula_result(CellReferenceIndex cell, CalcValue value) {
  if (auto* array = std::get_if<CalcValue::Array>(&value.data)) {
    ArrayRows& rows = array->rows;
    // This has to come first: the code below and store_spill read the first row and its first
    // element without checking that they exist.
    if (rows.empty() || rows.front().empty())
      return store_scalar_result(cell, CalcValue::error(ErrorKind::CALC, "Formula produced a zero-size array", cell));
    std::optional<CellView> view = cell_at(cell.sheet, cell.row, cell.column);
    if (!view) return fail("expected a cell");
    if (const auto* anchor = (*view)->get_if<StoredCell::ArrayFormula>()) {
      if (anchor->dynamic) return store_spill(cell, rows);
      // Legacy array formula: its fixed area takes the elements, whatever the cells held, as
      // the files' own programs fill it (their cached values rely on it): a result of one row
      // repeats down the area's rows, one of one column across its columns (so one element
      // fills the whole area), and a cell past the result shows #N/A.
      const StoredCell::ArrayFormula kept = *anchor;
      // The loop goes by the copy of the anchor made above, because its first pass already
      // rewrites the anchor's cell and the pointer into it may not outlive that.
      Worksheet& sheet = worksheet_at(cell.sheet);
      const bool one_row = rows.size() == 1;
      const bool one_column = rows.front().size() == 1;
      for (std::uint32_t r = 0; r < kept.rows; ++r) {
        for (std::uint32_t c = 0; c < kept.columns; ++c) {
          // Widened to 64 bits so that adding the offset cannot overflow; the part of an area that
          // runs off the sheet is skipped.
          const std::int64_t row = std::int64_t{cell.row} + r;
          const std::int64_t column = std::int64_t{cell.column} + c;
          if (!is_valid_row(row) || !is_valid_column(column)) continue;
          const std::size_t from_row = one_row ? 0 : r;
          const std::size_t from_column = one_column ? 0 : c;
          // A result of 2 rows and 1 column in an area of 3 rows and 2 columns shows each value in
          // both columns. In the third row from_row is 2, not below the 2 rows there are, so both
          // cells get #N/A. Checking the row's own length also covers rows of unequal length.
          const bool inside = from_row < rows.size() && from_column < rows[from_row].size();
          const ArrayElement element = inside ? rows[from_row][from_column] : ArrayElement::error(ErrorKind::NA);
          // The top left cell stays the array formula and takes a full result. The other cells
          // become spilled values that point back to it and keep their own style.
          if (r == 0 && c == 0) {
            StoredCell::ArrayFormula next = kept;
            next.result = element_result(element);
            (void)sheet.update_cell(cell.row, cell.column, StoredCell{next});
          } else {
            const auto rr = static_cast<std::int32_t>(row);
            const auto cc = static_cast<std::int32_t>(column);
            (void)sheet.update_cell(rr, cc, StoredCell::spilled_value(CachedValue::from_array_element(element), cell.row,
                                                                      cell.column, sheet.style_index_at(rr, cc)));
          }
        }
      }
      return {};
    }
    // A plain formula cell accepts an array of one element as if it were that scalar, with this
    // cell as the origin should the element be an error.
    if (rows.size() == 1 && rows.front().size() == 1)
      return store_scalar_result(cell, CalcValue::from_array_element(rows.front().front(), cell));
    // Larger arrays become #VALUE! here, because store_scalar_result fails on an array and would
    // leave the cell's old result standing.
    return store_scalar_result(cell, CalcValue::error(ErrorKind::VALUE, "Array result in scalar context", cell));
  }
  return store_scalar_result(cell, std::move(value));
}

// Works in two steps: the value is first turned into a FormulaResult, then stored according to the
// kind of cell. The failures for ranges, lambdas and arrays return before any write, so the cell
// is left as it was.
Status Model::store_scalar_result(CellReferenceIndex cell, CalcValue value) {
  // A value that none of the branches below takes, such as an empty one, is stored as this 0.
  FormulaResult result = FormulaResult::number(0);
  if (auto* s = std::get_if<CalcValue::String>(&value.data)) {
    result = FormulaResult::text(std::move(s->text));
  } else if (const auto* n = value.get_if<CalcValue::Number>()) {
    result = std::isfinite(n->value) ? FormulaResult::number(n->value)
                                     : FormulaResult::error(ErrorKind::NUM, origin_text(*this, cell), "");
  } else if (const auto* b = value.get_if<CalcValue::Boolean>()) {
    result = FormulaResult::boolean(b->value);
  } else if (const auto* e = value.get_if<CalcValue::Error>()) {
    result = store_result_error(*this, e->kind, e->origin, e->message, e->cause);
  } else if (value.is<CalcValue::Range>()) {
    return fail("Cannot set a range as cell value");
  } else if (value.is<CalcValue::Lambda>() || value.is<CalcValue::Array>()) {
    return fail("Unexpected array result in non-array formula");
  }
  if (cell.sheet >= worksheets.size()) return fail("expected a cell");
  Worksheet& sheet = worksheet_at(cell.sheet);
  // A formula cell sits in a row of entries; a packed run holds only numbers.
  StoredCell* stored = sheet.cells.entry_mut(cell.row, cell.column);
  if (!stored) return fail("expected a cell");
  // A plain formula keeps its index and style and takes the result where it stands.
  if (auto* formula = stored->get_if<StoredCell::Formula>()) {
    formula->result = std::move(result);
    return {};
  }
  const auto* anchor = stored->get_if<StoredCell::ArrayFormula>();
  if (!anchor) return fail("expected a cell");
  // Copied because the calls below change the sheet's cells, and `anchor` points into them.
  const StoredCell::ArrayFormula kept = *anchor;
  if (!kept.dynamic) {
    // A legacy area shows the one value everywhere.
    for (std::uint32_t r = 0; r < kept.rows; ++r) {
      for (std::uint32_t c = 0; c < kept.columns; ++c) {
        if (r == 0 && c == 0) continue;
        const std::int64_t row = std::int64_t{cell.row} + r;
        const std::int64_t column = std::int64_t{cell.column} + c;
        if (!is_valid_row(row) || !is_valid_column(column)) continue;
        const auto rr = static_cast<std::int32_t>(row);
        const auto cc = static_cast<std::int32_t>(column);
        // The cells around the anchor cache just the plain value; of an error they keep the kind,
        // while its origin and message stay with the anchor.
        CachedValue cached = CachedValue::number(0);
        if (const auto* t = std::get_if<FormulaResult::Text>(&result.data)) cached = CachedValue::text(t->text);
        else if (const auto* nn = std::get_if<FormulaResult::Number>(&result.data)) cached = CachedValue::number(nn->value);
        else if (const auto* bb = std::get_if<FormulaResult::Boolean>(&result.data)) cached = CachedValue::boolean(bb->value != 0);
        else if (const auto* ee = std::get_if<FormulaResult::Error>(&result.data)) cached = CachedValue::error(ee->kind());
        (void)sheet.update_cell(rr, cc, StoredCell::spilled_value(cached, cell.row, cell.column, sheet.style_index_at(rr, cc)));
      }
    }
    // The anchor is written last, since the loop above still reads `result`, which is moved away
    // here.
    StoredCell::ArrayFormula next = kept;
    next.result = std::move(result);
    return sheet.update_cell(cell.row, cell.column, StoredCell{next});
  }
  // A dynamic anchor holding one value gives up its former spill.
  std::vector<CellReferenceIndex> former;
  (void)clear_dynamic_extent(cell, 1, 1, former);
  // The 1 by 1 area passed above leaves just the anchor inside, so `former` lists every cell that
  // still holds its spill. When this check returns true, the call ends with success and writes
  // nothing itself.
  if (check_spill_area(cell, {}, former)) return {};
  for (const CellReferenceIndex& c : former) (void)sheet.clear_cell_keep_style(c.row, c.column);
  StoredCell::ArrayFormula next = kept;
  next.result = std::move(result);
  // With the extent back to one cell, the next store finds no former spill to give up.
  next.rows = 1;
  next.columns = 1;
  return sheet.update_cell(cell.row, cell.column, StoredCell{next});
}

// The former spill cells of the anchor (its stored extent) outside the new area that still
// point at it.
Status Model::clear_dynamic_extent(CellReferenceIndex cell, std::int32_t new_rows, std::int32_t new_columns,
                                   std::vector<CellReferenceIndex>& former) {
  // Nothing is cleared here: the cells are appended to `former` and the caller clears them. It
  // must run before the anchor is rewritten, since the old extent is read from the anchor itself.
  std::optional<CellView> view = cell_at(cell.sheet, cell.row, cell.column);
  const auto* anchor = view ? (*view)->get_if<StoredCell::ArrayFormula>() : nullptr;
  if (!anchor) return {};
  const std::int64_t last_row = std::min<std::int64_t>(std::int64_t{cell.row} + anchor->rows - 1, kMaxRow);
  const std::int64_t last_column = std::min<std::int64_t>(std::int64_t{cell.column} + anchor->columns - 1, kMaxColumn);
  const Worksheet& sheet = worksheet_at(cell.sheet);
  for (std::int64_t row = cell.row; row <= last_row; ++row) {
    CellsInColumnRange cells = sheet.cells.cells_in_column_range(static_cast<std::int32_t>(row), cell.column,
                                                                 static_cast<std::int32_t>(last_column));
    while (std::optional<RowCell> item = cells.next()) {
      // For an anchor in B2 whose spill shrinks from 4 rows to 2, rows 2 and 3 are below 2 + 2 and
      // count as inside, while B4 and B5 go on the list.
      const bool inside = row < std::int64_t{cell.row} + new_rows && item->column < cell.column + new_columns;
      if (inside) continue;
      const auto* spilled = item->view->get_if<StoredCell::SpilledValue>();
      // A cell that has since been given other content, or belongs to another anchor, is not this
      // anchor's to clear.
      if (spilled && spilled->anchor_row == cell.row && spilled->anchor_column == cell.column)
        former.push_back({cell.sheet, item->column, static_cast<std::int32_t>(row)});
    }
  }
  return {};
}

// Needs a non-empty first row, which store_formula_result ensures, and takes the width from it.
// The whole target area is examined before the first write, so a blocked array leaves no partial
// spill, only #SPILL! in the anchor.
Status Model::store_spill(CellReferenceIndex cell, const ArrayRows& rows) {
  const auto height = static_cast<std::int64_t>(rows.size());
  const auto width = static_cast<std::int64_t>(rows.front().size());
  // The anchor's own row and column count as the first, hence the minus 1: from the last row a
  // height of 1 still fits, a height of 2 does not.
  if (cell.row + height - 1 > kMaxRow || cell.column + width - 1 > kMaxColumn)
    return store_scalar_result(cell, CalcValue::error(ErrorKind::SPILL, "Spill would exceed worksheet bounds", cell));
  Worksheet& sheet = worksheet_at(cell.sheet);
  bool blocked = false;
  for (std::int64_t r = 0; r < height; ++r) {
    for (std::int64_t c = 0; c < width; ++c) {
      if (r == 0 && c == 0) continue;
      const auto row = static_cast<std::int32_t>(cell.row + r);
      const auto column = static_cast<std::int32_t>(cell.column + c);
      // A merged range blocks the spill even where its cells are empty. The scan goes on after a
      // blocker, so cells spilled from other anchors further along are still recorded.
      if (sheet.merged_ranges.find_containing(row, column)) {
        blocked = true;
        continue;
      }
      std::optional<CellView> view = cell_at(cell.sheet, row, column);
      if (!view || (*view)->is<StoredCell::Empty>()) continue;
      if (const auto* spilled = (*view)->get_if<StoredCell::SpilledValue>()) {
        // The anchor's own earlier spill must not count as an obstacle, or a second calculation
        // would block itself.
        if (spilled->anchor_row == cell.row && spilled->anchor_column == cell.column) continue;
        // This cell is filled by another anchor, so it is recorded as accessed as well as
        // blocking; other content blocks without a record.
        record_cell_access({cell.sheet, column, row}, 1);
      }
      blocked = true;
    }
  }
  if (blocked) return store_scalar_result(cell, CalcValue::error(ErrorKind::SPILL, "Cannot spill array result", cell));
  std::vector<CellReferenceIndex> former;
  (void)clear_dynamic_extent(cell, static_cast<std::int32_t>(height), static_cast<std::int32_t>(width), former);
  std::vector<CellReferenceIndex> covered;
  // The anchor is not among the covered cells: 3 rows by 2 columns give 5 entries.
  covered.reserve(static_cast<std::size_t>(height * width - 1));
  for (std::int64_t r = 0; r < height; ++r)
    for (std::int64_t c = 0; c < width; ++c)
      if (r != 0 || c != 0)
        covered.push_back({cell.sheet, static_cast<std::int32_t>(cell.column + c), static_cast<std::int32_t>(cell.row + r)});
  if (check_spill_area(cell, covered, former)) return {};
  // The anchor is looked up afresh after the calls above and copied, so its other fields survive
  // while result and extent change.
  std::optional<CellView> view = cell_at(cell.sheet, cell.row, cell.column);
  if (!view || !(*view)->is<StoredCell::ArrayFormula>()) return fail("expected a cell");
  StoredCell::ArrayFormula next = *(*view)->get_if<StoredCell::ArrayFormula>();
  next.result = element_result(rows[0][0]);
  next.rows = static_cast<std::uint32_t>(height);
  next.columns = StoredCell::array_formula_width(static_cast<std::uint64_t>(width));
  (void)sheet.update_cell(cell.row, cell.column, StoredCell{next});
  for (std::int64_t r = 0; r < height; ++r) {
    for (std::int64_t c = 0; c < width; ++c) {
      if (r == 0 && c == 0) continue;
      const auto row = static_cast<std::int32_t>(cell.row + r);
      const auto column = static_cast<std::int32_t>(cell.column + c);
      // Rows shorter than the first read as empty.
      const ArrayElement element = c < static_cast<std::int64_t>(rows[static_cast<std::size_t>(r)].size())
                                       ? rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]
                                       : ArrayElement::empty();
      (void)sheet.update_cell(row, column, StoredCell::spilled_value(CachedValue::from_array_element(element), cell.row,
                                                                     cell.column, sheet.style_index_at(row, column)));
    }
  }
  // Clearing after the writes cannot remove a new value, because `former` holds only cells outside
  // the new area.
  for (const CellReferenceIndex& c : former) (void)sheet.clear_cell_keep_style(c.row, c.column);
  return {};
}

}  // namespace vantrel
