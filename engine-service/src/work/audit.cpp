#include "work/audit.h"

#include "kept/reader_index.h"

#include <functional>
#include <string>
#include <unordered_map>

#include "build/model_build.h"
#include "expressions/parser/displace.h"
#include "formatter/dates.h"
#include "model/cell_iter.h"
#include "model/model.h"

namespace tarnell::service {
namespace {

using Outcome = CallOutcome<nlohmann::json>;

constexpr std::size_t kMaxDependents = 1'000;

nlohmann::json reference_record(const vantrel::InspectedReference& reference) {
  nlohmann::json record = nlohmann::json::object();
  record["sheet"] = reference.sheet;
  record["row"] = reference.row;
  record["column"] = reference.column;
  record["end_row"] = reference.end_row;
  record["end_column"] = reference.end_column;
  return record;
}

bool audit_cell_valid(const AuditCommand& command) {
  return command.row >= 1 && command.row <= vantrel::kMaxRow && command.column >= 1 &&
         command.column <= vantrel::kMaxColumn;
}

// The formula cells that read the cell, found among those the readers index names (every
// formula that may read it); none when they reach the answer's limit, which the walk of every
// formula then decides. The count of formulas whose references cannot be traced is over all.
std::optional<nlohmann::json> audit_dependents_from_readers(vantrel::Model& model, const kept::ReaderIndex& readers,
                                                            const AuditCommand& command,
                                                            const std::function<void()>& evaluate_once) {
  const auto row = static_cast<std::int32_t>(command.row);
  const auto column = static_cast<std::int32_t>(command.column);
  std::uint64_t unavailable = 0;
  std::unordered_map<const vantrel::FormulaNode*, bool> traceable;
  for (std::uint32_t sheet = 0; sheet < model.worksheets.size(); ++sheet) {
    vantrel::CellIter walk(model.worksheets[sheet].cells);
    while (std::optional<vantrel::CellIterItem> item = walk.next()) {
      if (!item->cell->is<vantrel::StoredCell::Formula>() && !item->cell->is<vantrel::StoredCell::ArrayFormula>())
        continue;
      vantrel::Result<std::shared_ptr<const vantrel::FormulaNode>> tree =
          model.formula_tree_at(sheet, item->row, item->column);
      if (!tree || !*tree) {
        ++unavailable;
        continue;
      }
      auto [known, fresh] = traceable.try_emplace(tree->get(), false);
      if (fresh) known->second = vantrel::formula_is_rewritable(**tree);
      if (!known->second) ++unavailable;
    }
  }
  nlohmann::json references = nlohmann::json::array();
  for (const vantrel::CellReferenceIndex& cell : readers.direct_readers({command.sheet, column, row})) {
    vantrel::Result<vantrel::FormulaInspection> inspected =
        model.inspect_formula(cell.sheet, cell.row, cell.column, false, evaluate_once);
    if (!inspected) continue;
    for (const vantrel::InspectedReference& reference : inspected->references) {
      if (reference.sheet == command.sheet && reference.row <= row && row <= reference.end_row &&
          reference.column <= column && column <= reference.end_column) {
        references.push_back(reference_record({cell.sheet, cell.row, cell.column, cell.row, cell.column}));
        break;
      }
    }
    if (references.size() >= kMaxDependents) return std::nullopt;
  }
  nlohmann::json result = nlohmann::json::object();
  result["references"] = std::move(references);
  result["steps"] = nlohmann::json::array();
  result["truncated"] = false;
  result["unavailable"] = unavailable;
  return result;
}

// The audit of a built model; `evaluated` when the model is calculated already, `readers` the
// readers of its formulas when known.
Outcome audit_model(vantrel::Model& model, const AuditCommand& command, bool evaluated,
                    const kept::ReaderIndex* readers) {
  // References are read from the formulas themselves; the workbook is calculated only once a
  // name, a table, a sheet run or a reference function has to be evaluated (or for the steps),
  // so the answer is the one a calculated workbook gives.
  const std::function<void()> evaluate_once = [&model, &evaluated] {
    if (evaluated) return;
    evaluated = true;
    model.evaluate_workbook();
  };
  if (command.kind == "evaluate") evaluate_once();
  if (command.sheet >= model.worksheets.size()) return Outcome::failure("Invalid audit worksheet");
  const auto row = static_cast<std::int32_t>(command.row);
  const auto column = static_cast<std::int32_t>(command.column);

  // Keys are written in byte order whatever the order they are set in.
  nlohmann::json result = nlohmann::json::object();
  nlohmann::json references = nlohmann::json::array();
  nlohmann::json steps = nlohmann::json::array();
  if (command.kind == "dependents" && readers) {
    if (std::optional<nlohmann::json> found = audit_dependents_from_readers(model, *readers, command, evaluate_once))
      return Outcome::of(std::move(*found));
  }
  if (command.kind == "dependents") {
    // Only formula cells can read the target: the scan is truncated when a formula cell is left
    // unread, not when only constants follow.
    std::vector<vantrel::CellReferenceIndex> cells;
    for (std::uint32_t sheet = 0; sheet < model.worksheets.size(); ++sheet) {
      vantrel::CellIter walk(model.worksheets[sheet].cells);
      while (std::optional<vantrel::CellIterItem> item = walk.next())
        if (item->cell->is<vantrel::StoredCell::Formula>() || item->cell->is<vantrel::StoredCell::ArrayFormula>())
          cells.push_back({sheet, item->column, item->row});
    }
    std::uint64_t unavailable = 0;
    bool truncated = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const vantrel::CellReferenceIndex& cell = cells[i];
      vantrel::Result<vantrel::FormulaInspection> inspected =
          model.inspect_formula(cell.sheet, cell.row, cell.column, false, evaluate_once);
      if (!inspected) {
        ++unavailable;
      } else {
        for (const vantrel::InspectedReference& reference : inspected->references) {
          if (reference.sheet == command.sheet && reference.row <= row && row <= reference.end_row &&
              reference.column <= column && column <= reference.end_column) {
            references.push_back(reference_record({cell.sheet, cell.row, cell.column, cell.row, cell.column}));
            break;
          }
        }
      }
      if (references.size() >= kMaxDependents) {
        truncated = i + 1 < cells.size();
        break;
      }
    }
    result["truncated"] = truncated;
    result["unavailable"] = unavailable;
  } else if (command.kind == "precedents" || command.kind == "evaluate") {
    vantrel::Result<vantrel::FormulaInspection> inspected =
        model.inspect_formula(command.sheet, row, column, command.kind == "evaluate", evaluate_once);
    if (!inspected) return Outcome::failure(inspected.error().message);
    for (const vantrel::InspectedReference& reference : inspected->references)
      references.push_back(reference_record(reference));
    for (const vantrel::InspectionStep& step : inspected->steps)
      steps.push_back(nlohmann::json{{"formula", step.formula}, {"kind", step.kind}, {"value", step.value}});
  } else {
    return Outcome::failure("Unknown audit operation");
  }
  result["references"] = std::move(references);
  result["steps"] = std::move(steps);
  return Outcome::of(std::move(result));
}

}  // namespace

Outcome run_audit(const CalcRequest& request, const AuditCommand& command) {
  if (!audit_cell_valid(command)) return Outcome::failure("Invalid audit cell");
  const vantrel::dates::DateSystemScope date_system(request.date1904);
  vantrel::Result<bridge::BuiltModel> built = bridge::build_model_from_request(request);
  if (!built) return Outcome::failure(built.error().message);
  return audit_model(*built->model, command, false, nullptr);
}

Outcome run_audit_on_kept(vantrel::Model& model, const kept::ReaderIndex& readers, bool date1904,
                          const AuditCommand& command) {
  if (!audit_cell_valid(command)) return Outcome::failure("Invalid audit cell");
  const vantrel::dates::DateSystemScope date_system(date1904);
  // Evaluation steps evaluate parts of the formula again, which a kept model allows as a
  // calculated one does; nothing here changes a cell.
  return audit_model(model, command, true, &readers);
}

}  // namespace tarnell::service
