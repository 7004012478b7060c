/*
 * Turns text, cells and dialog edits into scenarios, and scenarios back into cell values.
 * parseScenarioChangingCells yields the addresses that captureScenario reads into a new scenario,
 * and saveScenario puts that or an edited one into the sheet's list. Saving, deleting and applying
 * each locate the sheet through scenarioSheetIndex, build a changed copy of the workbook, and hand
 * both to scenarioProtected, which may refuse the result. Values are held as number text and read
 * again through scenarioNumber whenever they are checked or applied.
 */
#include "analysis/Scenarios.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include "analysis/Sensitivity.h"
#include "analysis/WhatIf.h"
#include "base/OperationCancellation.h"
#include "common/number_text.h"
#include "data-tools/CellChangeSet.h"
#include "model/Cell.h"
#include "model/Queries.h"
#include "model/Utf16Units.h"
#include "model/Uuid.h"
#include "model/ValueText.h"
#include "protection/ProtectionGate.h"

namespace tarnell {

namespace {

// Parsing, capturing and saving all test the input limit, since each can be handed a list that did
// not come through the others. The item limit matters only when a scenario is added.
constexpr std::size_t kScenarioMaxInputs = 32;
constexpr std::size_t kScenarioMaxItems = 256;

Sheet* scenarioSheet(Workbook& workbook, std::size_t index) { return &workbook.sheets[index]; }

// A protection record alone does not count: its "sheet" attribute must also read as true, with
// false as the fallback.
bool scenarioSheetProtected(const Sheet& sheet) {
  return sheet.protection && boolAttribute(sheet.protection->attributes, "sheet", false);
}

// Used on both sides of a name comparison, so "Best" and "BEST" are the same name.
std::string scenarioFolded(std::string_view text) {
  return unicode::utf8Text(unicode::utf16Units(text).foldCase());
}

// Length in UTF-16 units, not bytes: a character outside the basic plane counts as 2, though it
// takes 4 bytes in UTF-8.
std::int32_t scenarioUnits(std::string_view text) { return unicode::utf16Units(text).length(); }

// Last step of each change. It needs the untouched workbook next to the proposed one, because
// protection is judged by comparing the two; a refusal drops the proposal.
Outcome<Workbook> scenarioProtected(const Workbook& before, Workbook after) {
  if (std::optional<std::string> refusal = checkProtection(before, after, false)) return FileError(*refusal);
  return after;
}

// Infinities and NaN are turned away along with unreadable text, so a caller that gets a number
// can compare and write it without further checks.
std::optional<double> scenarioNumber(std::string_view text) {
  std::optional<double> number = doubleFromString(text);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

}  // namespace

// A workbook with no source record skips both source checks. With one, a missing schema revision
// counts as 0 and a missing loaded flag as false, so both are refused. The returned index is also
// used on copies of the workbook, which keep the sheet order.
Outcome<std::size_t> scenarioSheetIndex(const std::string& sheetID, const Workbook& workbook) {
  if (workbook.source) {
    if (workbook.source->schemaRevision.value_or(0) != 1) return FileError(kScenarioOlderModelSentence);
    if (!workbook.source->scenarioMetadataLoaded.value_or(false)) return FileError(kScenarioNotLoadedSentence);
  }
  for (std::size_t index = 0; index < workbook.sheets.size(); ++index) {
    const Sheet& sheet = workbook.sheets[index];
    if (sheet.id != sheetID) continue;
    // The sheet was found but cannot be edited, so the search stops and ends in the same refusal
    // as an unknown identifier.
    if (sheet.readOnlyReason || sheet.unmodeledScenarios.value_or(false)) break;
    return index;
  }
  return FileError(kScenarioUnsupportedSentence);
}

std::vector<WorkbookScenario> visibleScenarios(const Sheet& sheet) {
  std::vector<WorkbookScenario> shown;
  if (!sheet.scenarios) return shown;
  const bool protectedSheet = scenarioSheetProtected(sheet);
  for (const WorkbookScenario& scenario : sheet.scenarios->items)
    if (!(protectedSheet && scenario.hidden)) shown.push_back(scenario);
  return shown;
}

// Works in two passes: the text is first cut into trimmed pieces, then each piece is resolved and
// expanded into cells. For example, "A1, 'Q1, Q2'!B2" gives the pieces A1 and 'Q1, Q2'!B2, because
// the second comma lies inside quotes.
Outcome<std::vector<Address>> parseScenarioChangingCells(std::string_view text, const std::string& sheetID,
                                                         const Workbook& workbook) {
  std::vector<std::string_view> pieces;
  bool quoted = false;
  std::size_t start = 0;
  // Runs one step past the last character so that the final piece, which has no separator after
  // it, is cut as well. The end is tested before text[at] is read.
  for (std::size_t at = 0; at <= text.size(); ++at) {
    // A doubled quote inside a sheet name flips the state twice and so leaves it unchanged.
    if (at < text.size() && text[at] == '\'') quoted = !quoted;
    if (at == text.size() || (!quoted && (text[at] == ',' || text[at] == ';' || text[at] == '\n'))) {
      const std::string_view piece = trimWhatIfText(text.substr(start, at - start));
      // Blank pieces are dropped, so a trailing comma or an empty line does no harm.
      if (!piece.empty()) pieces.push_back(piece);
      start = at + 1;
    }
  }
  std::vector<Address> cells;
  std::set<Address> seen;
  for (std::string_view piece : pieces) {
    const std::optional<ResolvedSheetRange> range = resolveAnalysisText(piece, sheetID, workbook);
    const std::optional<Sheet> sheet = range ? sheetWithID(workbook.sheets, range->sheetID) : std::nullopt;
    if (!range || !sheet || sheet->readOnlyReason) return FileError(kScenarioRangeSentence);
    const std::int64_t rows = range->last.row - range->first.row + 1;
    const std::int64_t columns = range->last.col - range->first.col + 1;
    // Very large ranges get the general range sentence, smaller ones the scenario sentence below:
    // A1:A33 has 33 rows, passes here and is refused at the next test. Rows and columns are
    // bounded before they are multiplied.
    if (rows > 50'000 || columns > 20 || rows * columns > 50'000) return FileError(kScenarioRangeSentence);
    if (range->sheetID != sheetID || rows * columns > static_cast<std::int64_t>(kScenarioMaxInputs))
      return FileError(kScenarioOwnSheetSentence);
    for (std::int64_t row = range->first.row; row <= range->last.row; ++row) {
      for (std::int64_t col = range->first.col; col <= range->last.col; ++col) {
        // Overlapping ranges give each cell once, at its first appearance: "A1:A3, A2:A4" yields
        // A1, A2, A3, A4.
        if (!seen.insert(Address{row, col}).second) continue;
        cells.push_back(Address{row, col});
        // The test above limits a single range; this one limits the total over all pieces, once
        // repeats are removed.
        if (cells.size() > kScenarioMaxInputs) return FileError(kScenarioUpTo32Sentence);
      }
    }
  }
  if (cells.empty()) return FileError(kScenarioNoCellsSentence);
  return cells;
}

// The name is taken as given; trimming, length and uniqueness are left to saveScenario. The new
// identifier makes a later save add an entry instead of replacing one.
Outcome<WorkbookScenario> captureScenario(const std::string& name, const std::vector<Address>& addresses,
                                          const std::string& sheetID, const Workbook& workbook) {
  Outcome<std::size_t> index = scenarioSheetIndex(sheetID, workbook);
  if (!index) return index.error();
  // A set drops repeats, so a smaller size than the list reveals them: A1, A1 gives 1 against 2
  // and is refused.
  const std::set<Address> distinct(addresses.begin(), addresses.end());
  if (addresses.empty() || addresses.size() > kScenarioMaxInputs || distinct.size() != addresses.size())
    return FileError(kScenarioDistinctSentence);
  const Sheet& sheet = workbook.sheets[*index];
  WorkbookScenario scenario;
  scenario.id = newUUIDText();
  scenario.name = name;
  for (const Address& at : addresses) {
    checkCancellation();
    // A changing cell holds a literal number: its value is its own constant, so no
    // calculation is needed to read it. Formulas, errors, generated cells and spill members
    // are refused.
    const Cell cell = sheet.cellAt(at.row, at.col);
    const Value value = literalInputValue(cell.input);
    const auto* number = std::get_if<Value::Number>(&value.kind);
    if ((!cell.input.empty() && cell.input.front() == '=') || cell.errorCode() || number == nullptr ||
        !std::isfinite(number->value) || isCellInputBlocked(sheet, at.row, at.col) || cell.spillParent()) {
      return FileError(kScenarioLiteralSentence);
    }
    // The address is stored as text too, and is parsed again when the scenario is saved or
    // applied.
    scenario.inputs.push_back(ScenarioInput{cellKey(at), number_text::package_text(number->value), std::nullopt});
  }
  return scenario;
}

Outcome<Workbook> saveScenario(const WorkbookScenario& scenario, const std::string& sheetID, const Workbook& workbook) {
  Outcome<std::size_t> index = scenarioSheetIndex(sheetID, workbook);
  if (!index) return index.error();
  WorkbookScenario saved = scenario;
  saved.name = std::string(trimWhatIfText(scenario.name));
  const std::int32_t nameUnits = scenarioUnits(saved.name);
  // Limits are strict, so 255 units pass and 256 do not. The name is measured after trimming, so
  // one of blanks alone is refused, while an empty comment is allowed.
  bool valid = nameUnits > 0 && nameUnits < 256 && scenarioUnits(saved.comment) < 256 && !saved.inputs.empty() &&
               saved.inputs.size() <= kScenarioMaxInputs;
  std::set<std::string> addresses;
  for (const ScenarioInput& input : saved.inputs) {
    if (!valid) break;
    // The insert fails on a repeated address, which makes the scenario invalid just as an
    // unreadable address or number does.
    valid = addresses.insert(input.address).second && parseAddress(input.address) && scenarioNumber(input.value);
  }
  if (!valid) return FileError(kScenarioInvalidSentence);

  Workbook proposed = workbook;
  Sheet& sheet = *scenarioSheet(proposed, *index);
  WorksheetScenarios scenarios = sheet.scenarios ? *sheet.scenarios : WorksheetScenarios{};
  const std::string folded = scenarioFolded(saved.name);
  for (const WorkbookScenario& other : scenarios.items) {
    // The scenario's own entry is skipped, so saving it again under its old name is no clash.
    // Another entry called "BEST " does clash with "Best", since both are trimmed and folded.
    if (other.id != saved.id && scenarioFolded(trimWhatIfText(other.name)) == folded)
      return FileError(kScenarioUniqueSentence);
  }
  auto existing = std::find_if(scenarios.items.begin(), scenarios.items.end(),
                               [&saved](const WorkbookScenario& item) { return item.id == saved.id; });
  // Replacing keeps the entry's place in the list and does not meet the limit below, so a sheet
  // with 256 scenarios can still have them edited.
  if (existing != scenarios.items.end()) {
    *existing = std::move(saved);
  } else {
    if (scenarios.items.size() >= kScenarioMaxItems) return FileError(kScenarioLimitSentence);
    scenarios.items.push_back(std::move(saved));
  }
  sheet.scenarios = std::move(scenarios);
  return scenarioProtected(workbook, std::move(proposed));
}

// An identifier that matches nothing is no error: the list stays as it was and the copy still goes
// through the protection check.
Outcome<Workbook> deleteScenario(const std::string& scenarioID, const std::string& sheetID, const Workbook& workbook) {
  Outcome<std::size_t> index = scenarioSheetIndex(sheetID, workbook);
  if (!index) return index.error();
  Workbook proposed = workbook;
  Sheet& sheet = *scenarioSheet(proposed, *index);
  if (!sheet.scenarios) return scenarioProtected(workbook, std::move(proposed));
  WorksheetScenarios scenarios = *sheet.scenarios;
  std::erase_if(scenarios.items, [&scenarioID](const WorkbookScenario& item) { return item.id == scenarioID; });
  // The current and shown marks refer to scenarios by identifier, so they are cleared together
  // with the entry they name.
  if (scenarios.currentID == scenarioID) scenarios.currentID.reset();
  if (scenarios.shownID == scenarioID) scenarios.shownID.reset();
  // A sheet without scenarios holds no record at all, rather than an empty list.
  if (scenarios.items.empty()) {
    sheet.scenarios.reset();
  } else {
    sheet.scenarios = std::move(scenarios);
  }
  return scenarioProtected(workbook, std::move(proposed));
}

Outcome<Workbook> applyScenario(const std::string& scenarioID, const std::string& sheetID, const Workbook& workbook,
                                const CalculationSnapshot* current) {
  Outcome<std::size_t> index = scenarioSheetIndex(sheetID, workbook);
  if (!index) return index.error();
  const Sheet& sheet = workbook.sheets[*index];
  const WorkbookScenario* scenario = nullptr;
  if (sheet.scenarios) {
    for (const WorkbookScenario& item : sheet.scenarios->items)
      if (item.id == scenarioID) scenario = &item;
  }
  // A hidden scenario on a protected sheet is refused like a missing one, matching what
  // visibleScenarios leaves out.
  if (scenario == nullptr || (scenario->hidden && scenarioSheetProtected(sheet)))
    return FileError(kScenarioUnavailableSentence);

  // The changes are gathered first and written together afterwards, so a bad third input leaves
  // the first two cells unwritten as well.
  CellChangeSet changes;
  for (const ScenarioInput& input : scenario->inputs) {
    checkCancellation();
    const std::optional<Address> at = parseAddress(input.address);
    const std::optional<double> number = scenarioNumber(input.value);
    if (!at || !number) return FileError(kScenarioChangedCellSentence);
    Cell cell = sheet.cellAt(at->row, at->col);
    // The cell may have been given a formula since the scenario was captured; overwriting it would
    // lose that formula.
    if (!cell.input.empty() && cell.input.front() == '=') return FileError(kScenarioChangedCellSentence);
    cell.input = number_text::package_text(*number);
    // Error code, cached value, cached type and rich text runs belonged to the old input and must
    // not outlive it. The rest of the copied cell, its style included, is kept.
    cell.setErrorCode(std::nullopt);
    cell.cachedValue = std::nullopt;
    cell.setCachedType(std::nullopt);
    cell.setRichRuns(std::nullopt);
    changes[*at] = std::move(cell);
  }
  Outcome<Workbook> applied = applyCellChangeSet(changes, sheetID, workbook, {}, current);
  if (!applied) return applied.error();
  // Relies on the cell write keeping the sheet order and the sheet's scenario record, as both are
  // used again here without a test.
  Sheet& changed = *scenarioSheet(*applied, *index);
  WorksheetScenarios scenarios = *changed.scenarios;
  scenarios.currentID = scenarioID;
  scenarios.shownID = scenarioID;
  changed.scenarios = std::move(scenarios);
  // Compares with the workbook as it was before the cell write, so the new values and the marks
  // are judged together.
  return scenarioProtected(workbook, std::move(*applied));
}

// Looks at addresses only: an input whose number does not read still contributes its cell.
std::vector<CellKey> scenarioChangedCells(const WorkbookScenario& scenario, const std::string& sheetID) {
  std::vector<CellKey> cells;
  cells.reserve(scenario.inputs.size());
  for (const ScenarioInput& input : scenario.inputs)
    if (const std::optional<Address> at = parseAddress(input.address)) cells.push_back(CellKey{sheetID, *at});
  return cells;
}

std::string applyScenarioSentence(const WorkbookScenario& scenario) {
  return "Apply \u201C" + scenario.name + "\u201D to " + std::to_string(scenario.inputs.size()) +
         " changing cells. Other formulas and styling remain in place.";
}

// Values pair with the changing cells by position, hence the exact count. Name and comment are not
// checked here; saveScenario does that when the result is saved.
Outcome<WorkbookScenario> editedScenario(const WorkbookScenario& scenario, const std::string& name,
                                         std::string_view valuesText, const std::string& comment, bool locked,
                                         bool hidden) {
  Outcome<std::vector<double>> values = parseNumberList(valuesText);
  if (!values) return values.error();
  if (values->size() != scenario.inputs.size()) return FileError(kScenarioValueCountSentence);
  WorkbookScenario edited = scenario;
  edited.name = name;
  edited.comment = comment;
  edited.locked = locked;
  edited.hidden = hidden;
  for (std::size_t i = 0; i < values->size(); ++i) {
    // A value that still reads as the saved number keeps its stored text.
    const std::optional<double> saved = scenarioNumber(edited.inputs[i].value);
    // Saved "2.50" against an entered 2.5 stays "2.50"; saved text that gives no finite number is
    // replaced.
    if (!saved || *saved != (*values)[i]) edited.inputs[i].value = number_text::package_text((*values)[i]);
  }
  return edited;
}

}  // namespace tarnell
