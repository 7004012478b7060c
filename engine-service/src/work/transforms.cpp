/*
 * Rewrites a workbook's formulas, and the caller's own probe formulas, for an edit of rows,
 * columns or sheets or for an operation on a block of cells, and returns the new texts. The run_
 * functions build a model and refuse one the builder could not take in whole; the transform_
 * functions work on the model they are given. A structure edit is applied to that model in place,
 * with the probes rewritten ahead of each edit, and the texts are read back at the end. A cell
 * operation instead rewrites each formula tree straight into the result. Both first refuse
 * unreadable formulas the edit could reach.
 */
#include "work/transforms.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "build/model_build.h"
#include "expressions/parser/displace.h"
#include "expressions/parser/stringify.h"
#include "formatter/dates.h"
#include "language/language.h"
#include "locale/locale.h"
#include "model/model.h"
#include "tarnell_geometry/cell_geometry.h"
#include "work/command_checks.h"

namespace tarnell::service {
namespace {

using vantrel::Model;

constexpr std::size_t kMaxTransformProbes = 20'000;
// Compared with height times width, and quoted in the refusal text of transform_cells_model.
constexpr std::int64_t kMaxTransformCells = 100'000;
// Line edits one structure call may carry after its first.
constexpr std::size_t kMaxTransformSteps = 1'000;

bool has_warning(const bridge::BuiltModel& built, const char* warning) {
  return std::find(built.warnings.begin(), built.warnings.end(), warning) != built.warnings.end();
}

// These are the actions whose position and count are range-checked and which may be followed by
// further steps.
bool is_line_action(const std::string& action) {
  return action == "insert_rows" || action == "delete_rows" || action == "insert_columns" ||
         action == "delete_columns";
}

// A name without a comment comes back with an empty one, so the result does not tell the two
// apart.
std::vector<TransformName> rendered_names(Model& model) {
  std::vector<TransformName> names;
  for (vantrel::DefinedNameRecord& record : model.rendered_defined_names())
    names.push_back(TransformName{std::move(record.name), std::move(record.formula), record.scope, record.hidden != 0,
                                  record.comment.value_or(std::string())});
  return names;
}

std::vector<std::string> sheet_names(const Model& model) {
  std::vector<std::string> names;
  for (const vantrel::Worksheet& ws : model.worksheets) names.push_back(ws.name);
  return names;
}

// Calls f(sheet, row, column) for every formula cell, sheet by sheet in the store's order.
template <typename F>
vantrel::Status for_each_formula_cell(const Model& model, F f) {
  vantrel::Status status;
  for (std::uint32_t sheet = 0; sheet < model.worksheets.size() && status; ++sheet) {
    model.worksheets[sheet].cells.for_each_row([&](std::int32_t row, const vantrel::CellRow& slot) {
      const vantrel::CellRow::Entries* entries = slot.entry_list();
      // A failure does not stop the walk over the rows: the later rows still arrive here, see the
      // failed status and return at once, so the first error is the one reported.
      if (!entries || !status) return;
      for (const vantrel::CellEntry& entry : *entries) {
        if (!entry.cell.is<vantrel::StoredCell::Formula>() && !entry.cell.is<vantrel::StoredCell::ArrayFormula>())
          continue;
        status = f(sheet, row, entry.column);
        if (!status) return;
      }
    });
  }
  return status;
}

// Every formula cell with its text, as Model::get_cell_formula_text gives it, sheet by sheet in
// the store's order; a formula filled down a column is printed once and filled in per cell.
vantrel::Status gather_formula_texts(const Model& model, std::vector<TransformCell>& cells) {
  // Printed in the model's own locale and language, and shared by all sheets so that its reuse of
  // printed formulas spans the whole pass.
  vantrel::FormulaCellTexts texts(*model.locale, *model.language);
  vantrel::Status status;
  for (std::uint32_t sheet = 0; sheet < model.worksheets.size() && status; ++sheet) {
    const vantrel::Worksheet& ws = model.worksheets[sheet];
    model.worksheets[sheet].cells.for_each_row([&](std::int32_t row, const vantrel::CellRow& slot) {
      const vantrel::CellRow::Entries* entries = slot.entry_list();
      if (!entries || !status) return;
      for (const vantrel::CellEntry& entry : *entries) {
        std::uint32_t index = 0;
        // Both kinds of formula cell hold an index into the parsed formulas of their own sheet;
        // cells of other kinds are skipped.
        if (const auto* formula = entry.cell.get_if<vantrel::StoredCell::Formula>()) index = formula->formula_index;
        else if (const auto* array = entry.cell.get_if<vantrel::StoredCell::ArrayFormula>()) index = array->formula_index;
        else continue;
        if (sheet >= model.parsed_formulas.size()) {
          status = vantrel::fail("missing sheet");
          return;
        }
        const std::vector<vantrel::ParsedFormula>& parsed = model.parsed_formulas[sheet];
        // A formula without a tree fails the whole pass. Leaving the cell out would let the caller
        // keep its text from before the edit.
        if (index >= parsed.size() || !parsed[index].tree) {
          status = vantrel::fail("missing formula");
          return;
        }
        // The input starts as "=" and the printer appends the formula's body to it.
        TransformCell cell{sheet, static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(entry.column), "="};
        texts.append(*parsed[index].tree, ws.name, row, entry.column, cell.input);
        cells.push_back(std::move(cell));
      }
    });
  }
  return status;
}

// Probe keys name the caller's formulas: each must be present and used once.
template <typename Probe>
bool probe_keys_unique(const std::vector<Probe>& probes) {
  return keys_unique(probes, [](const Probe& probe) -> std::string_view { return probe.key; });
}

// The model every transform starts from, or the refusal: the model build's own failure, or a
// workbook whose names or cells the builder could not take in as they are (their formulas
// could not be rewritten, and the application would keep them stale).
vantrel::Result<bridge::BuiltModel> build_for_transform(const CalcRequest& request, const char* unsupported_names,
                                                        const char* unsupported_cells) {
  vantrel::Result<bridge::BuiltModel> built = bridge::build_model_from_request(request);
  if (!built) return built;
  // Names are looked at before cells, so a workbook with both problems is refused for its names.
  if (has_warning(*built, bridge::kUnresolvedNamesWarning)) return vantrel::fail(unsupported_names);
  if (has_warning(*built, bridge::kRefusedCellsWarning)) return vantrel::fail(unsupported_cells);
  // A formula the build left out could not follow the edit: its own sentence says why.
  if (!built->refused_formulas.empty()) return vantrel::fail(built->refused_formulas.front().message);
  return built;
}

}  // namespace

namespace {

// The general sentence for cells the builder refused; unsupported_references_refusal is used where
// the cells can be named.
constexpr const char* kUnsupportedStructureReferences = "Unsupported formula references prevent a safe structure change.";
// Cells a refusal names one by one; the rest are counted.
constexpr std::size_t kNamedUnreadCells = 5;

// The refusal of formulas the program cannot read whose references an edit could change, naming
// the cells that hold them ("Codes!C7, Codes!C8 and 4 more") so that they can be corrected or
// cleared; `what` says what they prevent.
std::string unsupported_references_refusal(const vantrel::Model& model,
                                           const std::vector<vantrel::CellReferenceIndex>& cells, const char* what) {
  std::string named;
  // The list must not be empty, which both callers check before they ask for the text.
  const std::size_t shown = std::min(cells.size(), kNamedUnreadCells);
  for (std::size_t i = 0; i < shown; ++i) {
    // The word "and" goes before the last cell only when every cell is shown. Three cells read "X,
    // Y and Z"; nine read as five names joined by commas, then "and 4 more".
    if (i > 0) named += i + 1 == shown && shown == cells.size() ? " and " : ", ";
    named += model.cell_reference_text(cells[i]);
  }
  if (cells.size() > shown) named += " and " + std::to_string(cells.size() - shown) + " more";
  return "Unsupported formula references in " + named + " prevent " + what + ". Correct or clear " +
         (cells.size() == 1 ? "that formula" : "those formulas") + " first.";
}

// The cells, sheet by sheet and row by row, whose formulas the program cannot read and for which
// `reached(sheet, text)` holds: an edit could change what they refer to. Every other formula
// that cannot be read keeps its text through the edit.
template <typename Reached>
std::vector<vantrel::CellReferenceIndex> unread_formula_cells(const vantrel::Model& model, Reached reached) {
  std::vector<vantrel::CellReferenceIndex> cells;
  for (std::uint32_t sheet = 0; sheet < model.worksheets.size() && sheet < model.parsed_formulas.size(); ++sheet) {
    const std::vector<vantrel::ParsedFormula>& parsed = model.parsed_formulas[sheet];
    const vantrel::Worksheet& ws = model.worksheets[sheet];
    // One flag for each parsed formula of the sheet, so `reached` is asked once for a formula
    // however many cells share it.
    std::vector<bool> stops(parsed.size(), false);
    bool any = false;
    for (std::size_t index = 0; index < parsed.size(); ++index)
      if (parsed[index].tree && !vantrel::formula_is_readable(*parsed[index].tree)) {
        // When the tree's root is not the parse error, the unread part lies deeper and there is no
        // whole text to test, so the formula stops the edit without asking `reached`.
        const auto* unread = parsed[index].tree->get_if<vantrel::node::ParseError>();
        stops[index] = !unread || reached(sheet, std::string_view(unread->formula));
        any = any || stops[index];
      }
    // The cells are walked only on a sheet where some formula was flagged.
    if (!any) continue;
    ws.cells.for_each_row([&](std::int32_t row, const vantrel::CellRow& slot) {
      for (vantrel::RowCellIterator it = slot.iter_from();;) {
        const std::optional<vantrel::RowCell> cell = it.next();
        if (!cell) break;
        std::optional<std::uint32_t> index;
        if (const auto* formula = cell->view->get_if<vantrel::StoredCell::Formula>()) index = formula->formula_index;
        else if (const auto* array = cell->view->get_if<vantrel::StoredCell::ArrayFormula>()) index = array->formula_index;
        // Cells that share a flagged formula are each listed, since each of them has to be
        // corrected or cleared.
        if (index && *index < stops.size() && stops[*index])
          cells.push_back(vantrel::CellReferenceIndex{sheet, cell->column, row});
      }
    });
  }
  return cells;
}

// Whether a row, column or sheet edit could change what a formula that cannot be read refers
// to: rows or columns of its own sheet or of a sheet its text names, a sheet renamed that its
// text names, a sheet deleted that its text names from another sheet (its own cells go with
// it), or a sheet copied whose cells name it (the copy would read the source).
bool structure_edit_reaches_unread_formula(const vantrel::Model& model, const ReferenceOperation& operation,
                                           std::uint32_t sheet, std::string_view text) {
  // operation.sheet is used as an index here, so the caller must have checked it against the
  // worksheets first.
  const bool names = vantrel::formula_text_names_sheet(text, model.worksheets[operation.sheet].name);
  const bool own = sheet == operation.sheet;
  if (is_line_action(operation.action)) return own || names;
  // Unlike a line edit, a rename leaves a formula on the renamed sheet alone unless its text
  // spells out the name.
  if (operation.action == "rename_sheet") return names;
  if (operation.action == "delete_sheet") return !own && names;
  if (operation.action == "duplicate_sheet") return own && names;
  // An action not listed counts as reaching the formula, so a new action refuses unread formulas
  // until it gets a case of its own.
  return true;
}

}  // namespace

// The keys are checked before the build, so that a bad call does not cost one;
// transform_structure_model checks them again because it can be called without this function.
TransformOutcome run_structure_transform(const CalcRequest& request, const ReferenceOperation& operation) {
  if (!probe_keys_unique(operation.probes)) return TransformOutcome::failure("Invalid structure operation");
  // Declared before the build and alive until the return, so building, parsing and printing all
  // run under the request's date system.
  const vantrel::dates::DateSystemScope date_system(request.date1904);
  vantrel::Result<bridge::BuiltModel> built =
      build_for_transform(request, "Some defined names cannot be safely rewritten; no structure was changed.",
                          kUnsupportedStructureReferences);
  if (!built) return TransformOutcome::failure(built.error().message);
  return transform_structure_model(*built->model, operation);
}

// Every check that needs no edit runs first, because the edits change the given model in place and
// nothing here undoes them. After that the edits run in order, `live` follows the probes through
// them, and the result is read from the edited model.
TransformOutcome transform_structure_model(vantrel::Model& model, const ReferenceOperation& operation) {
  if (!probe_keys_unique(operation.probes)) return TransformOutcome::failure("Invalid structure operation");
  // A definition naming a sheet the workbook does not have could not follow the edit either.
  for (const vantrel::DefinedNameRecord& record : model.defined_names) {
    // A name scoped to a sheet that does not exist has no sheet to be parsed against and is passed
    // over. A name without a scope is parsed as if it stood in A1 of the first sheet.
    if (record.scope && *record.scope >= model.worksheets.size()) continue;
    const vantrel::FormulaCellContext context{model.worksheets[record.scope.value_or(0)].name, 1, 1};
    if (!vantrel::formula_is_readable(model.formula_parser().parse(vantrel::definition_body(record.formula).body, context)))
      return TransformOutcome::failure("Some defined names cannot be safely rewritten, \u201c" + record.name +
                                       "\u201d among them; no structure was changed. Correct or delete that name\u2019s "
                                       "definition first.");
  }
  // Must come before the search for unread formulas, which looks up this sheet's name by index.
  if (operation.sheet >= model.worksheets.size()) return TransformOutcome::failure("Invalid worksheet");
  // Lines are counted from 1, and sheet actions are not held to these bounds.
  if (is_line_action(operation.action) && (operation.count < 1 || operation.count > 1'000 || operation.at < 1))
    return TransformOutcome::failure("Select from 1 to 1,000 rows or columns.");
  // One search covers the later steps as well: they must be line actions and work on the same
  // sheet, and for line actions the answer depends on the sheet alone, not on the position or
  // count.
  const std::vector<vantrel::CellReferenceIndex> unread =
      unread_formula_cells(model, [&](std::uint32_t sheet, std::string_view text) {
        return structure_edit_reaches_unread_formula(model, operation, sheet, text);
      });
  if (!unread.empty())
    return TransformOutcome::failure(unsupported_references_refusal(model, unread, "a safe structure change"));
  if (operation.probes.size() > kMaxTransformProbes)
    return TransformOutcome::failure("Too many related references to rewrite safely.");

  // A sheet edit has to stand alone. The steps are applied to operation.sheet, which must still
  // mean the same sheet when they run.
  if (!operation.then.empty() && !is_line_action(operation.action))
    return TransformOutcome::failure("Invalid structure operation");
  if (operation.then.size() > kMaxTransformSteps) return TransformOutcome::failure("Invalid structure operation");
  // All steps are checked before the first edit, so that a bad count in the last step is found
  // while the model is still unchanged.
  for (const ReferenceStep& step : operation.then) {
    if (!is_line_action(step.action) || step.count < 1 || step.count > 1'000 || step.at < 1)
      return TransformOutcome::failure("Select from 1 to 1,000 rows or columns.");
    // Keys are unique among the probes, so a step has no need to list more moved or dropped probes
    // than there are probes.
    if (step.probes.size() > operation.probes.size() || step.dropped.size() > operation.probes.size())
      return TransformOutcome::failure("Too many related references to rewrite safely.");
  }

  // Each probe's formula and cell as the edits go by; a dropped probe keeps its last text.
  struct LiveProbe {
    // The text as rewritten so far. The row and column below are the cell the last edit left the
    // probe in, from which step_probe_cells starts the next step.
    std::string formula;
    std::int32_t row = 1;
    std::int32_t column = 1;
    bool dropped = false;
  };
  // Shares its indexes with operation.probes, `from` and `to`; an entry is marked as dropped and
  // not erased, so that the four stay aligned.
  std::vector<LiveProbe> live;
  live.reserve(operation.probes.size());
  // The keys are views into operation.probes, which outlives the map.
  std::unordered_map<std::string_view, std::size_t> by_key;
  for (const FormulaProbe& probe : operation.probes) {
    // Done for all probes before the edits begin, as is the sheet check below, because
    // rewrite_probes uses the sheet as an index without testing it again.
    if (vantrel::Status limits = bridge::check_formula_limits(probe.formula); !limits)
      return TransformOutcome::failure(limits.error().message);
    if (probe.sheet >= model.worksheets.size()) return TransformOutcome::failure("Invalid sheet index");
    by_key.emplace(probe.key, live.size());
    live.push_back(LiveProbe{probe.formula, static_cast<std::int32_t>(probe.row),
                             static_cast<std::int32_t>(probe.column)});
  }

  // Every probe still followed is rewritten from its old cell to its new one for one edit.
  // The reader keeps positions to 32 bits; lines outside the grid are refused by the actions.
  const auto rewrite_probes = [&](const std::string& action, std::int64_t at64, std::int64_t count64,
                                  const std::vector<std::pair<std::int32_t, std::int32_t>>& from,
                                  const std::vector<std::pair<std::int32_t, std::int32_t>>& to) -> vantrel::Status {
    const auto at = static_cast<std::int32_t>(at64);
    const auto count = static_cast<std::int32_t>(count64);
    for (std::size_t i = 0; i < live.size(); ++i) {
      LiveProbe& probe = live[i];
      // A dropped probe keeps its place in the list along with its last text and cell.
      if (probe.dropped) continue;
      const FormulaProbe& sent = operation.probes[i];
      // The pairs hold row then column, while the context takes column then row, hence second
      // before first.
      const vantrel::FormulaCellContext cell{model.worksheets[sent.sheet].name, from[i].second, from[i].first};
      vantrel::Result<std::string> rewritten = vantrel::rewrite_formula_for_structure_change(
          model.formula_parser(), probe.formula, cell, to[i].first, to[i].second, operation.sheet, action, at, count,
          operation.name, sent.relative_fixed);
      // The probes before this one are already rewritten, so a failure here has to end the whole
      // call, as it does in the callers.
      if (!rewritten) return rewritten.error();
      probe.formula = std::move(*rewritten);
      probe.row = to[i].first;
      probe.column = to[i].second;
    }
    return {};
  };
  // One edit: the probes, then the model's cells follow.
  const auto apply_edit = [&](const std::string& action, std::int64_t at64, std::int64_t count64,
                              const std::vector<std::pair<std::int32_t, std::int32_t>>& from,
                              const std::vector<std::pair<std::int32_t, std::int32_t>>& to) -> vantrel::Status {
    // The probes go first because they are read against the sheet names of the model as it was
    // before the edit; a rename would already have changed the name they are looked up by.
    if (vantrel::Status rewritten = rewrite_probes(action, at64, count64, from, to); !rewritten) return rewritten;
    const auto at = static_cast<std::int32_t>(at64);
    const auto count = static_cast<std::int32_t>(count64);
    if (action == "insert_rows") return model.insert_rows(operation.sheet, at, count);
    if (action == "delete_rows") return model.delete_rows(operation.sheet, at, count);
    if (action == "insert_columns") return model.insert_columns(operation.sheet, at, count);
    if (action == "delete_columns") return model.delete_columns(operation.sheet, at, count);
    // The name is checked only for a rename, the one action here that hands operation.name to the
    // model.
    if (action == "rename_sheet")
      return vantrel::is_writable_sheet_name(operation.name)
                 ? model.rename_sheet(operation.sheet, operation.name)
                 : vantrel::fail("Invalid name for a sheet: '" + operation.name + "'.");
    if (action == "delete_sheet") return model.delete_sheet(operation.sheet);
    if (action == "duplicate_sheet") return model.duplicate_sheet(operation.sheet);
    return vantrel::fail("Unknown structure operation");
  };

  // Filled here for the first edit from the probes as sent; step_probe_cells overwrites both for
  // each later one.
  std::vector<std::pair<std::int32_t, std::int32_t>> from(live.size()), to(live.size());
  for (std::size_t i = 0; i < live.size(); ++i) {
    const FormulaProbe& probe = operation.probes[i];
    from[i] = {static_cast<std::int32_t>(probe.row), static_cast<std::int32_t>(probe.column)};
    to[i] = {static_cast<std::int32_t>(probe.new_row), static_cast<std::int32_t>(probe.new_column)};
  }
  // The probes' cells for a later edit: each keeps the cell the edit before left it, unless
  // the step moves it or drops it.
  const auto step_probe_cells = [&](const ReferenceStep& step) -> vantrel::Status {
    // Resets every probe to standing still, so it has to run before the moves below. A probe the
    // first edit took from row 5 to row 7 is read from row 7 and stays there unless this step
    // lists it.
    for (std::size_t i = 0; i < live.size(); ++i) from[i] = to[i] = {live[i].row, live[i].column};
    for (const std::string& key : step.dropped) {
      // A key that was never sent fails the call, since the step would otherwise be followed for
      // fewer probes than the caller expects.
      const auto found = by_key.find(key);
      if (found == by_key.end()) return vantrel::fail("Invalid structure operation");
      // Nothing clears this mark, so a dropped probe stays out of all later steps.
      live[found->second].dropped = true;
    }
    // For a key that is both dropped and moved, the drop wins: its cells are set here, but
    // rewrite_probes skips it.
    for (const StepProbe& moved : step.probes) {
      const auto found = by_key.find(moved.key);
      if (found == by_key.end()) return vantrel::fail("Invalid structure operation");
      from[found->second] = {static_cast<std::int32_t>(moved.row), static_cast<std::int32_t>(moved.column)};
      to[found->second] = {static_cast<std::int32_t>(moved.new_row), static_cast<std::int32_t>(moved.new_column)};
    }
    return {};
  };
  const auto row_action = [](const std::string& action) {
    return action == "insert_rows" || action == "delete_rows";
  };
  const auto column_action = [](const std::string& action) {
    return action == "insert_columns" || action == "delete_columns";
  };
  // False without further steps, so a single edit goes through apply_edit. Inserting and then
  // deleting rows counts as one axis; inserting rows and then columns does not, and those edits
  // are applied one by one.
  const auto all_steps = [&](const auto& on_axis) {
    return !operation.then.empty() && on_axis(operation.action) &&
           std::all_of(operation.then.begin(), operation.then.end(),
                       [&](const ReferenceStep& step) { return on_axis(step.action); });
  };
  const bool rows_only = all_steps(row_action);
  if (rows_only || all_steps(column_action)) {
    // Row (or column) edits together: the probes follow each edit in turn, the workbook's
    // formulas are rewritten once for all of them.
    const auto line_edit = [](const std::string& action, std::int64_t at, std::int64_t count) {
      // The same type serves both axes: for column edits the position and count are columns.
      return vantrel::RowEdit{static_cast<std::int32_t>(at), static_cast<std::int32_t>(count),
                              action == "delete_rows" || action == "delete_columns"};
    };
    std::vector<vantrel::RowEdit> edits;
    edits.reserve(operation.then.size() + 1);
    edits.push_back(line_edit(operation.action, operation.at, operation.count));
    for (const ReferenceStep& step : operation.then) edits.push_back(line_edit(step.action, step.at, step.count));
    // Step 0 is the operation itself and step k is operation.then[k - 1], matching the order of
    // `edits`. The steps must come in rising order, because each starts from the cells the one
    // before it left.
    const auto before_step = [&](std::size_t k) -> vantrel::Status {
      if (k == 0) return rewrite_probes(operation.action, operation.at, operation.count, from, to);
      const ReferenceStep& step = operation.then[k - 1];
      if (vantrel::Status moved = step_probe_cells(step); !moved) return moved;
      return rewrite_probes(step.action, step.at, step.count, from, to);
    };
    const vantrel::Status applied = rows_only ? model.edit_rows(operation.sheet, edits, before_step)
                                              : model.edit_columns(operation.sheet, edits, before_step);
    if (!applied) return TransformOutcome::failure(applied.error().message);
  } else {
    // Sheet edits, single line edits and mixed axes come here. The first edit uses the cells
    // filled in above; each later one needs step_probe_cells to refill them before apply_edit.
    if (vantrel::Status applied = apply_edit(operation.action, operation.at, operation.count, from, to); !applied)
      return TransformOutcome::failure(applied.error().message);
    for (const ReferenceStep& step : operation.then) {
      if (vantrel::Status moved = step_probe_cells(step); !moved) return TransformOutcome::failure(moved.error().message);
      if (vantrel::Status applied = apply_edit(step.action, step.at, step.count, from, to); !applied)
        return TransformOutcome::failure(applied.error().message);
    }
  }
  TransformResult result;
  // One result for each probe in the order sent, dropped ones included with the text they had when
  // they were dropped.
  for (std::size_t i = 0; i < live.size(); ++i)
    result.probes.push_back(TransformProbe{operation.probes[i].key, std::move(live[i].formula)});

  // Read after the last edit, so cells, sheets and names all describe the workbook as edited, with
  // each formula at its new position.
  vantrel::Status gathered = gather_formula_texts(model, result.cells);
  if (!gathered) return TransformOutcome::failure(gathered.error().message);
  result.sheets = sheet_names(model);
  result.names = rendered_names(model);
  return TransformOutcome::of(std::move(result));
}

TransformOutcome run_cell_transform(const CalcRequest& request, const GeometryOperation& operation) {
  if (!probe_keys_unique(operation.probes)) return TransformOutcome::failure("Invalid cell operation metadata");
  const vantrel::dates::DateSystemScope date_system(request.date1904);
  vantrel::Result<bridge::BuiltModel> built =
      build_for_transform(request, "Unsupported defined names prevent safely moving cells",
                          "Unsupported reference syntax prevents moving these cells safely");
  if (!built) return TransformOutcome::failure(built.error().message);
  // The model was only built, not calculated, which the last argument says.
  return transform_cells_model(*built->model, operation, false);
}

// `calculated` says that spilled results are already in the model; when it is false the model may
// be evaluated here. The new texts go into the result, and the formulas are not moved within the
// model.
TransformOutcome transform_cells_model(vantrel::Model& model, const GeometryOperation& operation, bool calculated) {
  if (!probe_keys_unique(operation.probes)) return TransformOutcome::failure("Invalid cell operation metadata");
  const std::optional<vantrel::GeometryKind> kind = vantrel::geometry_kind_from_action(operation.action);
  if (!kind) return TransformOutcome::failure("Unknown cell operation");

  constexpr const char* kInvalidRange = "Choose a valid range of up to 100,000 cells";
  vantrel::CellGeometry geometry;
  geometry.sheet = operation.sheet;
  geometry.row = narrow(operation.row);
  geometry.column = narrow(operation.column);
  geometry.height = narrow(operation.height);
  geometry.width = narrow(operation.width);
  // Without a target sheet the operation stays on its own sheet.
  geometry.target_sheet = operation.target_sheet.value_or(operation.sheet);
  geometry.target_row = narrow(operation.target_row);
  geometry.target_column = narrow(operation.target_column);
  geometry.kind = *kind;
  // The size is multiplied in 64 bits. A block of 1,000 rows by 100 columns is exactly 100,000
  // cells and passes; 1,001 by 100 is refused. Too many probes get the same refusal.
  if (!geometry.is_valid(model.worksheets.size()) ||
      static_cast<std::int64_t>(geometry.height) * geometry.width > kMaxTransformCells ||
      operation.probes.size() > kMaxTransformProbes)
    return TransformOutcome::failure(kInvalidRange);
  // Spilled results exist only once calculated; a workbook without dynamic arrays has none.
  bool dynamic_arrays = false;
  // The scan only looks for a dynamic array, so that a workbook without one is spared a full
  // calculation.
  if (!calculated)
    for (const vantrel::Worksheet& ws : model.worksheets)
      ws.cells.for_each_row([&](std::int32_t, const vantrel::CellRow& slot) {
        if (const vantrel::CellRow::Entries* entries = slot.entry_list())
          for (const vantrel::CellEntry& entry : *entries)
            if (const auto* array = entry.cell.get_if<vantrel::StoredCell::ArrayFormula>(); array && array->dynamic)
              dynamic_arrays = true;
      });
  // Has to run before the array check below, which needs to see the cells the arrays spill into.
  if (dynamic_arrays) model.evaluate_workbook();
  if (vantrel::Status safe = vantrel::tarnell_geometry::check_arrays_for_geometry(model, geometry); !safe)
    return TransformOutcome::failure(safe.error().message);
  if (vantrel::Status kept = vantrel::tarnell_geometry::check_cells_stay_on_sheet(model, geometry); !kept)
    return TransformOutcome::failure(kept.error().message);
  // Collected once for the search of unread texts, the rewriting and the result.
  const std::vector<std::string> names = sheet_names(model);
  const std::vector<vantrel::CellReferenceIndex> unread =
      unread_formula_cells(model, [&](std::uint32_t sheet, std::string_view text) {
        return vantrel::tarnell_geometry::geometry_reaches_unread_formula(geometry, sheet, text, names);
      });
  if (!unread.empty())
    return TransformOutcome::failure(unsupported_references_refusal(model, unread, "moving these cells safely"));

  TransformResult result;
  // The old and new cells of a probe are taken from the caller and not worked out from the
  // geometry; without a new sheet the probe stays on its own.
  for (const FormulaProbe& probe : operation.probes) {
    if (vantrel::Status limits = bridge::check_formula_limits(probe.formula); !limits)
      return TransformOutcome::failure(limits.error().message);
    const vantrel::CellAddress from{probe.sheet, narrow(probe.row), narrow(probe.column)};
    const vantrel::CellAddress to{probe.new_sheet.value_or(probe.sheet), narrow(probe.new_row), narrow(probe.new_column)};
    vantrel::Result<std::string> rewritten =
        vantrel::tarnell_geometry::rewrite_formula_for_geometry(model, probe.formula, from, to, geometry,
                                                                probe.relative_fixed);
    if (!rewritten) return TransformOutcome::failure(rewritten.error().message);
    result.probes.push_back(TransformProbe{probe.key, std::move(*rewritten)});
  }

  vantrel::FormulaCellTexts texts(vantrel::locale::default_locale(), vantrel::language::default_language());
  // The last lines of the target block, inclusive and in 64 bits: a target row of 5 with a height
  // of 3 ends at row 7.
  const std::int64_t target_last_row = static_cast<std::int64_t>(geometry.target_row) + geometry.height - 1;
  const std::int64_t target_last_column = static_cast<std::int64_t>(geometry.target_column) + geometry.width - 1;
  vantrel::Status gathered = for_each_formula_cell(model, [&](std::uint32_t sheet, std::int32_t row,
                                                              std::int32_t column) -> vantrel::Status {
    vantrel::Result<std::shared_ptr<const vantrel::FormulaNode>> tree = model.formula_tree_at(sheet, row, column);
    if (!tree) return tree.error();
    if (!*tree) return {};
    // A target cell that is itself part of the source is not lost but moves along. When A1:A3
    // moves to A2, the formulas in A2 and A3 go to A3 and A4, and only one that stood in A4 is
    // left out.
    if (geometry.kind == vantrel::GeometryKind::MoveCells && sheet == geometry.target_sheet &&
        row >= geometry.target_row && row <= target_last_row && column >= geometry.target_column &&
        column <= target_last_column && !geometry.source_contains(sheet, row, column))
      return {};  // the move overwrites it
    // A cell for which the geometry gives no new place is left out of the result.
    const std::optional<vantrel::CellAddress> to = geometry.apply_to_cell(sheet, row, column);
    if (!to) return {};
    const vantrel::CellAddress from{sheet, row, column};
    // A formula that stays in its cell can still refer to cells that move, so it is rewritten too,
    // by the variant that takes the shared printer.
    vantrel::Result<std::string> rewritten =
        *to == from
            ? vantrel::tarnell_geometry::rewrite_staying_formula_for_geometry(model, **tree, from, geometry, names, &texts)
                    : vantrel::tarnell_geometry::rewrite_tree_for_geometry(model, **tree, from, *to, geometry, names);
    if (!rewritten) return rewritten.error();
    // Listed under its new cell, not the one it was read from.
    result.cells.push_back(TransformCell{to->sheet, static_cast<std::uint32_t>(to->row),
                                         static_cast<std::uint32_t>(to->column), std::move(*rewritten)});
    return {};
  });
  if (!gathered) return TransformOutcome::failure(gathered.error().message);
  result.sheets = names;
  result.names = rendered_names(model);
  return TransformOutcome::of(std::move(result));
}

}  // namespace tarnell::service
