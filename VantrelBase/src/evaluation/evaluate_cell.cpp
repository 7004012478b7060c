// Cell evaluation: each formula cell at most once per pass, cycles found on the evaluation
// stack, long dependency chains finished bottom-up instead of by deep recursion.
#include <algorithm>

#include "base/depth_guard.h"
#include "model/column_cells.h"
#include "model/model.h"
#include "model/stored_reading.h"

namespace vantrel {
namespace {

// Gives the position of the current frame, which evaluate_cell measures against stack_base to see
// how much native stack the nested formulas have used.
std::uintptr_t stack_address() { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }

CalcValue circular(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::CIRC, "Circular reference detected", cell);
}

// Reduces a value to what one array element can hold. A range or a lambda has no such form and
// becomes a NIMPL error, so get_range_numbers reports it instead of counting it as 0.
ArrayElement cell_value_element(const CalcValue& value) {
  if (const auto* s = value.get_if<CalcValue::String>()) return ArrayElement::string(s->text);
  if (const auto* n = value.get_if<CalcValue::Number>()) return ArrayElement::number(n->value);
  if (const auto* b = value.get_if<CalcValue::Boolean>()) return ArrayElement::boolean(b->value);
  if (const auto* e = value.get_if<CalcValue::Error>()) return ArrayElement::error(e->kind);
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return ArrayElement::empty();
  return ArrayElement::error(ErrorKind::NIMPL);
}

// Where a read finds a cell: a pointer into its row's entries, or the number of a packed run.
// Every cell an evaluation reads is found this way, without the view a packed number needs.
struct CellLookup {
  // Points into the row itself, so it must not be used after an evaluation that may have changed
  // the row; read_back searches again for that reason.
  const StoredCell* stored = nullptr;
  bool packed = false;
  // Meaningful only when `packed` is set. With `stored` null and `packed` false the cell holds
  // nothing.
  double number = 0;
};

// An unknown sheet, a missing row and a column without an entry all give the default result, which
// both callers read as an empty cell.
CellLookup look_up(const Model& model, CellReferenceIndex cell) {
  CellLookup found;
  if (cell.sheet >= model.worksheets.size()) return found;
  const CellRow* row = model.worksheets[cell.sheet].cells.get_row(cell.row);
  if (row == nullptr) return found;
  if (row->entry_list()) {
    found.stored = row->entry_at(cell.column);
  } else if (const NumberRun* run = row->run()) {
    if (const std::optional<std::size_t> index = run->index_of(cell.column)) {
      found.packed = true;
      found.number = run->values[*index];
    }
  }
  return found;
}

}  // namespace

// Notes which root first read a cell, separately for each slot. In evaluate_cell only reads that
// come out empty are recorded; packed numbers and plain values are not.
void Model::record_cell_access(CellReferenceIndex cell, int slot) {
  if (!spill_tracking || !spill_tracking_active || !current_root) return;
  std::optional<CellReferenceIndex>& root = access_tracking[cell].roots[static_cast<std::size_t>(slot)];
  // The first root stays; later readers of the same cell do not replace it.
  if (!root) root = *current_root;
}

// Logs the rectangle as one entry rather than one per cell. Repeated reads are appended again, and
// a reversed rectangle is not logged.
void Model::record_range_read(std::uint32_t sheet, std::int32_t first_column, std::int32_t first_row,
                              std::int32_t last_column, std::int32_t last_row) {
  if (!spill_tracking || !spill_tracking_active || !current_root) return;
  if (last_row < first_row || last_column < first_column) return;
  range_reads.push_back(RangeRead{*current_root, sheet, first_column, first_row, last_column, last_row});
}

// Returns what the cell holds now without evaluating anything. It looks the cell up afresh because
// storing a result may have changed the row since an earlier lookup.
CalcValue Model::read_back(CellReferenceIndex cell) {
  const CellLookup found = look_up(*this, cell);
  if (found.packed) return CalcValue::number(found.number);
  if (found.stored == nullptr) return CalcValue::empty_cell();
  return value_of_stored_cell(*found.stored, cell);
}

CalcValue Model::evaluate_cell(CellReferenceIndex cell) {
  if (depth > kMaxDepth) return CalcValue::error(ErrorKind::ERROR, "Tarnell evaluation nesting limit reached", cell);
  DepthGuard guard(depth);
  // The empty value is only a placeholder while evaluation unwinds: with a spill update pending or
  // an abort under way, evaluate_formula_cell does not store what was computed from it.
  if (pending_spill_update.is_pending() || evaluation_aborted || stopped) return CalcValue::empty_cell();
  const CellLookup found = look_up(*this, cell);
  if (found.packed) return CalcValue::number(found.number);
  const StoredCell* stored = found.stored;
  if (stored == nullptr || stored->is<StoredCell::Empty>()) {
    record_cell_access(cell, 0);
    return CalcValue::empty_cell();
  }
  if (const auto* spilled = stored->get_if<StoredCell::SpilledValue>()) {
    const CellReferenceIndex anchor{cell.sheet, spilled->anchor_column, spilled->anchor_row};
    std::optional<CellView> anchor_view = cell_at(anchor.sheet, anchor.row, anchor.column);
    const auto* array = anchor_view ? (*anchor_view)->get_if<StoredCell::ArrayFormula>() : nullptr;
    // A spilled value whose anchor no longer holds an array formula belongs to nothing and reads
    // as empty.
    if (!array) {
      record_cell_access(cell, 0);
      return CalcValue::empty_cell();
    }
    const bool dynamic = array->dynamic != 0;
    // An anchor already met in this pass is either finished, so the spilled value can be read as
    // it stands, or still being evaluated. In the latter case a dynamic array reads its own spill
    // area as empty, while a fixed one is sent on to the anchor, where the read ends as a circular
    // reference.
    if (const CellEvaluationState* state = cell_states.find(anchor)) {
      if (*state == CellEvaluationState::Done) return read_back(cell);
      if (dynamic) {
        record_cell_access(cell, 0);
        return CalcValue::empty_cell();
      }
      return evaluate_cell(anchor);
    }
    // The anchor has not been evaluated yet. Evaluating it may rewrite this very cell, so the
    // result is taken through read_back and not from `stored`.
    if (!dynamic || !spill_tracking) {
      (void)evaluate_cell(anchor);
      if (pending_spill_update.is_pending() || evaluation_aborted) return CalcValue::empty_cell();
      return read_back(cell);
    }
    // With spill tracking on, a dynamic anchor is not evaluated from inside another formula. The
    // request names the anchor and the root that needed it, and the pending check at the top of
    // evaluate_cell then makes the evaluations above unwind.
    pending_spill_update.kind = 0;
    pending_spill_update.cell = anchor;
    pending_spill_update.cells = {current_root.value_or(anchor)};
    return CalcValue::empty_cell();
  }
  std::uint32_t formula_index = 0;
  if (const auto* formula = stored->get_if<StoredCell::Formula>())
    formula_index = formula->formula_index;
  else if (const auto* array = stored->get_if<StoredCell::ArrayFormula>())
    formula_index = array->formula_index;
  else
    return value_of_stored_cell(*stored, cell);
  // A formula outside a partial recalculation keeps the result it holds.
  if (recalculating_only && !recalculated_here(cell)) return value_of_stored_cell(*stored, cell);

  // Marks the cell before its formula runs, in the same step that looks for an earlier mark.
  // Without this, a formula that leads back to itself would recurse instead of being found below.
  auto [state, inserted] = cell_states.try_emplace(cell, CellEvaluationState::Evaluating);
  if (!inserted) {
    // A finished formula holds its result in the cell found above: no second search.
    if (*state == CellEvaluationState::Done) return value_of_stored_cell(*stored, cell);
    // On the evaluation path already: every cell from its last entry up is on the cycle.
    auto it = std::find(evaluation_stack.rbegin(), evaluation_stack.rend(), cell);
    // For a reverse iterator, base() is one past the element found, hence the minus one. With A1,
    // B1, C1 on the stack and C1 reading B1, base() is at C1 and the loop starts at B1: B1 and C1
    // are marked, A1 is not.
    if (it != evaluation_stack.rend())
      for (auto entry = it.base() - 1; entry != evaluation_stack.end(); ++entry) circular_cells.insert(*entry);
    // This error goes to the reader only. The marked cells get their own when
    // evaluate_formula_cell checks is_circular for each.
    return circular(cell);
  }
  // Taken before the push, so resume_aborted finishes this cell and those stacked above it, and
  // leaves entries below alone.
  const std::size_t height = evaluation_stack.size();
  evaluation_stack.push_back(cell);
  if (formula_nesting == 0) {
    stack_base = stack_address();
  } else {
    const std::uintptr_t here = stack_address();
    // The distance is taken in whichever direction is positive, so it does not matter which way
    // the stack grows.
    const std::uintptr_t used = stack_base > here ? stack_base - here : here - stack_base;
    if (formula_nesting >= max_formula_nesting || used >= stack_budget || depth > kFormulaHandOffDepth) {
      // Too deep: unwind to the outermost formula, which finishes the stacked cells bottom-up.
      evaluation_aborted = true;
      // The cell stays on evaluation_stack and stays marked as Evaluating; that entry is what
      // brings resume_aborted back to it.
      return CalcValue::empty_cell();
    }
  }
  CalcValue value = evaluate_formula_cell(cell, formula_index);
  // Only the outermost formula goes on to resume. Nested ones return at once, which frees the
  // native stack first.
  if (formula_nesting != 0 || !evaluation_aborted) return value;
  resume_aborted(height);
  if (pending_spill_update.is_pending()) return CalcValue::empty_cell();
  return read_back(cell);
}

// Finishes the cells an abort left stacked, deepest first. If A1 reads A2 and so on down to A900,
// where the limit is hit, A900 is evaluated from here, then A899 finds it Done, and so on back to
// A1. Should A900 lead to another long chain, that chain is stacked on top, the abort is raised
// again and the outer loop starts over from the new top.
void Model::resume_aborted(std::size_t height) {
  do {
    evaluation_aborted = false;
    while (evaluation_stack.size() > height && !pending_spill_update.is_pending() && !evaluation_aborted) {
      // A copy, because evaluating the cell pushes to and pops from the stack.
      const CellReferenceIndex top = evaluation_stack.back();
      std::optional<CellView> view = cell_at(top.sheet, top.row, top.column);
      const auto* formula = view ? (*view)->get_if<StoredCell::Formula>() : nullptr;
      const auto* array = view ? (*view)->get_if<StoredCell::ArrayFormula>() : nullptr;
      if (formula || array) {
        // Calls evaluate_formula_cell directly: the cell is still marked Evaluating, so
        // evaluate_cell would take it for a cycle. The base is reset because the nesting now
        // starts from this frame.
        stack_base = stack_address();
        (void)evaluate_formula_cell(top, formula ? formula->formula_index : array->formula_index);
      } else {
        // A stacked cell without a formula has nothing to evaluate; removing it here keeps the
        // loop moving.
        evaluation_stack.pop_back();
        cell_states.set(top, CellEvaluationState::Done);
      }
    }
  } while (evaluation_aborted && !pending_spill_update.is_pending());
  evaluation_aborted = false;
}

// Computes one formula, stores the result and takes the cell off the stack. The cell must already
// be on top of evaluation_stack and marked Evaluating. After an abort it returns with both left as
// they were, so that the formula can be run again from the start.
CalcValue Model::evaluate_formula_cell(CellReferenceIndex cell, std::uint32_t formula_index) {
  if (!formula_hyperlinks.empty()) formula_hyperlinks.erase(cell);
  ++formula_nesting;
  CalcValue value;
  // The formula's own operators count their elements; the caller's count goes on after it.
  const ElementWorkScope work(element_work);
  // A cycle found in an earlier, aborted attempt already settles the result, so the formula is not
  // run again.
  if (is_circular(cell)) {
    value = circular(cell);
  } else {
    // Held for the whole evaluation, so the tree stays alive whatever its cells cause to change.
    const std::shared_ptr<const FormulaNode> tree = parsed_formula(cell.sheet, formula_index);
    if (!tree) {
      value = CalcValue::error(ErrorKind::ERROR, "missing formula", cell);
    } else if (!operand_clip.active) {
      value = evaluate_node(*tree, cell);
    } else {
      // Another cell's formula met while an aggregate cuts its argument's ranges: its own.
      OperandClipPause pause(operand_clip);
      value = evaluate_node(*tree, cell);
    }
    if (const auto* range = value.get_if<CalcValue::Range>()) {
      // Copied because `range` points into `value`, which the branches below overwrite.
      const CalcValue::Range r = *range;
      if (r.left == r.right) {
        value = evaluate_cell(r.left);
      } else if (r.left.sheet != r.right.sheet) {
        value = CalcValue::error(ErrorKind::ERROR, "3D ranges are not allowed", cell);
      } else if (std::int64_t{cell.row} + (r.right.row - r.left.row) > kMaxRow ||
                 std::int64_t{cell.column} + (r.right.column - r.left.column) > kMaxColumn) {
        // The result would fill cells down and right from the formula's own. A formula in row 5
        // returning A1:A3 reaches row 5 + (3 - 1) = 7, which must not exceed kMaxRow.
        value = CalcValue::error(ErrorKind::SPILL, "Spill would exceed worksheet bounds", cell);
      } else if (!values::array_size_allowed(static_cast<std::size_t>(r.right.row - r.left.row + 1),
                                             static_cast<std::size_t>(r.right.column - r.left.column + 1))) {
        value = values::array_limit_error(cell);
      } else {
        value = CalcValue::array(get_range_values(r.left, r.right, cell));
      }
    } else if (value.is<CalcValue::Lambda>()) {
      value = CalcValue::error(ErrorKind::CALC, "A LAMBDA was returned but not called", cell);
    }
  }
  // Lowered only after a range result has been read, so formulas in that range still count as
  // nested and hand long chains to the outermost formula.
  --formula_nesting;
  if (evaluation_aborted) return CalcValue::empty_cell();
  // Checked again because the cycle may have been found while the formula's operands were
  // evaluated; the error then replaces whatever was computed.
  if (is_circular(cell)) value = circular(cell);
  Status stored;
  if (!pending_spill_update.is_pending()) stored = store_formula_result(cell, std::move(value));
  // Formulas evaluated on the way have removed their own entries, so the last one is this cell.
  if (!evaluation_stack.empty()) evaluation_stack.pop_back();
  if (!stored) {
    // Marked Done even though storing failed, so that later readers do not run the formula again
    // in this pass.
    cell_states.set(cell, CellEvaluationState::Done);
    return CalcValue::error(ErrorKind::ERROR, stored.error().message, cell);
  }
  // No result is settled while a spill update is pending, so the cell is not marked Done.
  if (pending_spill_update.is_pending()) return CalcValue::empty_cell();
  cell_states.set(cell, CellEvaluationState::Done);
  // `value` has been moved into the store, and readers should get what this one cell holds, which
  // for an array result is not the whole array.
  return read_back(cell);
}

namespace {

// Reads the rectangle left..right for get_range_values and get_range_numbers: `row_start(row)`
// before each row, then for each cell that holds something either `put_stored(row, column,
// stored)` with the cell as stored or `put(row, column, value)` with its evaluated value. Plain
// cells, and formulas a partial recalculation leaves alone, are read as stored; other formula
// and spilled cells are evaluated after the row's walk, since evaluating them may change the
// row. A stop at a row's safe point ends the read there.
template <typename RowStart, typename PutStored, typename Put>
void read_range_cells(Model& model, CellReferenceIndex left, CellReferenceIndex right, RowStart&& row_start,
                      PutStored&& put_stored, Put&& put) {
  model.record_range_read(left.sheet, left.column, left.row, right.column, right.row);
  const Worksheet* sheet = left.sheet < model.worksheets.size() ? &model.worksheets[left.sheet] : nullptr;
  if (sheet && ColumnCells::suits(model, std::int64_t{right.row} - left.row + 1,
                                  std::int64_t{right.column} - left.column + 1)) {
    // Each column from its kept copy: every cell as its value, which the callers read as they
    // read the stored cell.
    std::vector<ColumnCells> columns;
    columns.reserve(static_cast<std::size_t>(right.column - left.column + 1));
    for (std::int32_t column = left.column; column <= right.column; ++column)
      columns.emplace_back(model, left.sheet, column, left.row, right.row);
    // Rows must go upwards: each ColumnCells moves its place in the list of recalculated rows
    // forward only.
    for (std::int32_t row = left.row; row <= right.row; ++row) {
      if (model.stop_at_safe_point()) break;
      row_start(row);
      for (std::int32_t column = left.column; column <= right.column; ++column)
        put(row, column, columns[static_cast<std::size_t>(column - left.column)].value(row));
    }
    return;
  }
  std::vector<std::int32_t> to_evaluate;
  for (std::int32_t row = left.row; row <= right.row; ++row) {
    if (model.stop_at_safe_point()) break;
    // Called even for rows that turn out to hold nothing, so get_range_values still gets a blank
    // row and the rows below keep their places.
    row_start(row);
    to_evaluate.clear();
    // Checked for each row, as evaluating the previous one may have raised the abort. Without a
    // sheet or after an abort, every column goes to evaluate_cell, which answers with an empty
    // value.
    if (sheet && !model.evaluation_aborted) {
      const CellRow* cells = sheet->cells.get_row(row);
      if (cells == nullptr) continue;
      if (const NumberRun* run = cells->run()) {
        // Cuts the run to the rectangle. A run of 4 values from column 3 covers 3 to 6; for
        // columns 5 to 9 this gives first 5 and last 6, which are values[2] and values[3]. Without
        // overlap, first exceeds last and nothing is put.
        const std::int64_t first = std::max<std::int64_t>(left.column, run->first_column);
        const std::int64_t last =
            std::min<std::int64_t>(right.column, run->first_column + static_cast<std::int64_t>(run->values.size()) - 1);
        for (std::int64_t column = first; column <= last; ++column)
          put(row, static_cast<std::int32_t>(column),
              CalcValue::number(run->values[static_cast<std::size_t>(column - run->first_column)]));
        continue;
      }
      const CellRow::Entries* list = cells->entry_list();
      if (list == nullptr) continue;
      // Starts at the left edge and stops at the first entry past the right one, which relies on
      // entries being in ascending column order.
      for (std::size_t at = CellRow::search_column(*list, left.column).index;
           at < list->size() && (*list)[at].column <= right.column; ++at) {
        const CellEntry& entry = (*list)[at];
        switch (entry.cell.kind()) {
          case StoredCellKind::Empty: break;
          case StoredCellKind::Formula:
          case StoredCellKind::ArrayFormula:
            if (model.recalculating_only && !model.recalculated_here({left.sheet, entry.column, row})) {
              put_stored(row, entry.column, entry.cell);
              break;
            }
            to_evaluate.push_back(entry.column);
            break;
          case StoredCellKind::SpilledValue: to_evaluate.push_back(entry.column); break;
          default: put_stored(row, entry.column, entry.cell); break;
        }
      }
    } else {
      for (std::int32_t column = left.column; column <= right.column; ++column) to_evaluate.push_back(column);
    }
    // These cells arrive after the stored ones of the same row, so callers cannot rely on column
    // order and must place each value by its column.
    for (std::int32_t column : to_evaluate) put(row, column, model.evaluate_cell({left.sheet, column, row}));
  }
}

}  // namespace

// Gives one full-width row per row read, with empty elements where no cell holds anything. A
// reversed rectangle gives no rows, and a stop during the read gives fewer.
ArrayRows Model::get_range_values(CellReferenceIndex left, CellReferenceIndex right, CellReferenceIndex cell) {
  (void)cell;
  ArrayRows rows;
  if (right.row < left.row || right.column < left.column) return rows;
  const auto width = static_cast<std::size_t>(right.column - left.column + 1);
  rows.reserve(static_cast<std::size_t>(right.row - left.row + 1));
  auto put = [&](std::int32_t, std::int32_t column, const CalcValue& value) {
    rows.back()[static_cast<std::size_t>(column - left.column)] = cell_value_element(value);
  };
  read_range_cells(
      *this, left, right, [&](std::int32_t) { rows.emplace_back(width, ArrayElement::empty()); },
      [&](std::int32_t row, std::int32_t column, const StoredCell& stored) {
        put(row, column, value_of_stored_cell(stored, {left.sheet, column, row}));
      },
      put);
  return rows;
}

// Fills `numbers` row by row with one entry per cell; whatever is neither a number nor an error
// stays 0. Returns the position and kind of the first error in that order, or nothing if there was
// none.
std::optional<std::pair<std::size_t, ErrorKind>> Model::get_range_numbers(CellReferenceIndex left, CellReferenceIndex right,
                                                                           std::vector<double>& numbers) {
  numbers.clear();
  if (right.row < left.row || right.column < left.column) return std::nullopt;
  const auto width = static_cast<std::size_t>(right.column - left.column + 1);
  numbers.assign(width * static_cast<std::size_t>(right.row - left.row + 1), 0.0);
  std::optional<std::pair<std::size_t, ErrorKind>> first_error;
  auto position = [&](std::int32_t row, std::int32_t column) {
    // For B2:D5 the width is 3, so C4 is at (4 - 2) * 3 + (3 - 2) = 7.
    return static_cast<std::size_t>(row - left.row) * width + static_cast<std::size_t>(column - left.column);
  };
  auto error_at = [&](std::size_t at, ErrorKind kind) {
    // Errors do not arrive in order. In a row starting at column 1, a stored error in column 4
    // (position 3) comes before an evaluated one in column 2 (position 1); the lower position
    // wins.
    if (!first_error || at < first_error->first) first_error = {at, kind};
  };
  read_range_cells(
      *this, left, right, [](std::int32_t) {},
      // Read as stored without making a value: only a number or an error counts.
      [&](std::int32_t row, std::int32_t column, const StoredCell& stored) {
        const StoredReading reading = read_stored_cell(stored, shared_strings);
        switch (reading.kind) {
          case StoredReading::Kind::Number: numbers[position(row, column)] = reading.number; break;
          case StoredReading::Kind::Error: error_at(position(row, column), reading.error); break;
          // These count as errors, since leaving them at 0 would pass them off as cells without a
          // number.
          case StoredReading::Kind::Pending:
          case StoredReading::Kind::MissingText: error_at(position(row, column), ErrorKind::ERROR); break;
          default: break;
        }
      },
      [&](std::int32_t row, std::int32_t column, const CalcValue& value) {
        const ArrayElement element = cell_value_element(value);
        if (element.is_number()) numbers[position(row, column)] = std::get<double>(element.data);
        else if (element.is_error()) error_at(position(row, column), std::get<ErrorKind>(element.data));
      });
  return first_error;
}

}  // namespace vantrel
