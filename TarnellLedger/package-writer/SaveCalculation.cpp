#include "package-writer/SaveCalculation.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "calculation/EngineCalls.h"
#include "calculation/FormulaEngine.h"
#include "model/Queries.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SavePipeline.h"

namespace tarnell {

SaveCalculation::SaveCalculation(const Workbook& book, bool keepSnapshot, std::shared_ptr<const CalculationSnapshot> calculated,
                                 const std::function<void()>& answered) {
  if (!hasCalculableFormulas(book)) return;
  if (calculated) {
    given_ = std::move(calculated);
    results_ = OrderedResults::pointingInto(*given_);
    if (answered) answered();
  } else if (keepSnapshot) {
    {
      FormulaEngine engine([book] { return book; });
      engine.calculateNow();
      snapshot_ = engine.takePrepared();
    }
    // Without the calculation every formula would be written without its result, and other
    // programs would show them empty: the save stops instead of reporting success.
    if (!snapshot_) throw PackageWriteError(kCalculationFailedMessage);
    results_ = OrderedResults::pointingInto(*snapshot_);
  } else {
    std::optional<OrderedResults> results;
    try {
      Outcome<OrderedResults> run = runOrderedCalculation(book, nativeCalcEngine(), answered);
      if (run) results = std::move(run).value();
    } catch (...) {
      // Stopped or out of memory: no calculation, as any failure of the engine.
    }
    if (!results) throw PackageWriteError(kCalculationFailedMessage);
    results_ = std::move(*results);
  }
  calculated_ = true;
}

CellValueSource SaveCalculation::source() const {
  return [this](const Sheet& sheet, std::int64_t row, std::int64_t col) -> Value {
    const Cell* cell = sheet.cells.find(Address{row, col});
    if (calculated_) {
      if (const CalculatedCell* calculated = find(sheet.id, Address{row, col})) {
        // The engine may see a long text shortened; the file gets the cell's own text whole.
        if (cell && std::holds_alternative<Value::Text>(calculated->value.kind) && !cell->errorCode() &&
            (cell->input.empty() || cell->input.front() != '=')) {
          Value literal = literalCellValue(*cell);
          if (std::holds_alternative<Value::Text>(literal.kind)) return literal;
        }
        return calculated->value;
      }
    }
    if (!cell) return Value::blank();
    // A formula the calculation did not reach has no value to keep.
    if (!cell->input.empty() && cell->input.front() == '=') return Value::blank();
    return literalCellValue(*cell);
  };
}

const CalculatedCell* SaveCalculation::find(const std::string& sheet, const Address& address) const {
  if (!cursor_ || cursor_->sheet != sheet) cursor_ = SheetCursor{sheet, sheetCells(sheet), 0};
  SheetCursor& cursor = *cursor_;
  const std::span<const CalculatedAt> cells = cursor.cells;
  std::size_t at = cursor.next;
  const bool fromHere = (at == cells.size() || !(cells[at].first < address)) && (at == 0 || cells[at - 1].first < address);
  if (!fromHere) {
    const auto before = [](const CalculatedAt& entry, const Address& where) { return entry.first < where; };
    at = static_cast<std::size_t>(std::lower_bound(cells.begin(), cells.end(), address, before) - cells.begin());
  }
  cursor.next = at;
  if (at == cells.size() || cells[at].first != address) return nullptr;
  cursor.next = at + 1;
  return cells[at].second;
}

}  // namespace tarnell
