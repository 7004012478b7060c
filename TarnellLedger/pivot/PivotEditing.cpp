/*
 * Turns what a person enters for a pivot into a checked definition and passes it on to placePivot.
 * A new pivot goes through newPivotDefinition, then readNewPivotFields, which reads the source
 * into a snapshot and adds the first layout. applyPivotEditorAnswers lays the editor's answers
 * over a definition, and placeEditedPivot adds the new worksheet, if there is one, before placing.
 * Fields travel as indices into the snapshot's field list, so a definition makes sense only beside
 * the snapshot it was made for. Changes are made on copies, so a refusal leaves the caller's
 * workbook and definition as they were.
 */
#include "pivot/PivotEditing.h"

#include <set>

#include "calculation/FormulaEngine.h"
#include "model/PivotChecks.h"
#include "model/Queries.h"
#include "model/UnicodeText.h"
#include "model/Uuid.h"
#include "package-reader/PivotImport.h"
#include "pivot/PivotPlacement.h"
#include "pivot/PivotSource.h"

namespace tarnell {
namespace {

// A field named by the editor: its index, none for "None", or a refusal for an unknown name.
Outcome<std::optional<std::int64_t>> pivotEditingField(const nlohmann::json& value, const PivotCacheSnapshot& cache) {
  if (!value.is_string()) return FileError(kPivotUnknownFieldMessage);
  const std::string& name = value.get_ref<const std::string&>();
  // Tested before the field names, so "None" means no field even where the source has a field of
  // that name.
  if (name == "None") return std::optional<std::int64_t>();
  // The match is exact, case included, and the first of several fields with the same name is
  // taken.
  for (std::size_t f = 0; f < cache.fields.size(); ++f) {
    if (cache.fields[f].name == name) return std::optional<std::int64_t>(static_cast<std::int64_t>(f));
  }
  return FileError(kPivotUnknownFieldMessage);
}

// Turns one entry of a filter's "allowed" list into an item. An array or object gives none, and
// the caller leaves that entry out.
std::optional<PivotAtom> pivotEditingAtom(const nlohmann::json& value, const std::vector<PivotAtom>& items) {
  // A text names the item shown with that text; a number or truth value the item of that value.
  if (value.is_string()) {
    // Items of different kinds may show the same text; the first in cache order is taken.
    for (const PivotAtom& item : items) {
      if (pivotAtomText(item) == value.get_ref<const std::string&>()) return item;
    }
    // A text that no item shows is not refused here: it becomes a text item of its own.
    return PivotAtom::textItem(value.get<std::string>());
  }
  if (value.is_number()) return PivotAtom::numberItem(value.get<double>());
  if (value.is_boolean()) return PivotAtom::boolItem(value.get<bool>());
  if (value.is_null()) return PivotAtom::blankItem();
  return std::nullopt;
}

}  // namespace

std::string nextPivotName(const Workbook& workbook) {
  std::set<std::string> taken;
  for (const Sheet& sheet : workbook.sheets) {
    if (!sheet.pivots) continue;
    for (const WorkbookPivot& pivot : *sheet.pivots) taken.insert(unicode::toLower(pivot.name));
  }
  // With "PivotTable1" and "pivottable3" taken, n = 1 is passed over and n = 2 gives
  // "PivotTable2". The loop ends at the latest one past the number of taken names.
  for (int n = 1;; ++n) {
    std::string name = "PivotTable" + std::to_string(n);
    if (!taken.count(unicode::toLower(name))) return name;
  }
}

Sheet newPivotSheet(const Workbook& workbook) {
  std::set<std::string> taken;
  for (const Sheet& sheet : workbook.sheets) taken.insert(unicode::foldCase(sheet.name));
  // One default sheet is made and only its name changes from try to try. It is not added to the
  // workbook, so the name can still be taken before placing; placeEditedPivot tests it again.
  Sheet sheet = defaultSheet();
  for (int n = 1;; ++n) {
    sheet.name = "Pivot " + std::to_string(n);
    if (!taken.count(unicode::foldCase(sheet.name))) return sheet;
  }
}

// The source is only trimmed, not read: whether it names anything shows in readNewPivotFields.
WorkbookPivot newPivotDefinition(const Workbook& workbook, std::string source, Address start) {
  WorkbookPivot pivot;
  pivot.id = newUUIDText();
  pivot.name = nextPivotName(workbook);
  pivot.source = trimPivotText(source);
  pivot.start = start;
  return pivot;
}

std::string pivotSourceText(const std::string& sheetName, const MergeRange& range) {
  return quotedPivotSheetName(sheetName) + "!" + cellKey(range.start.row, range.start.col) + ":" +
         cellKey(range.end.row, range.end.col);
}

WorkbookPivot firstPivotLayout(WorkbookPivot pivot, const PivotCacheSnapshot& cache) {
  // The row field is index 0 whatever it holds, so a first field with numbers becomes both the row
  // field and the summed one.
  pivot.rows = {0};
  pivot.measures.clear();
  for (std::size_t f = 0; f < cache.fields.size(); ++f) {
    // One number among a field's items is enough. With the fields Region (texts), Year (2023,
    // 2024) and Sales, the sum goes to Year, because the search stops at the first such field.
    for (const PivotAtom& item : cache.fields[f].items) {
      if (item.kind != PivotAtom::Kind::number) continue;
      pivot.measures.push_back({static_cast<std::int64_t>(f), PivotAggregation::sum,
                                pivotMeasureCaption(PivotAggregation::sum, cache.fields[f].name), std::nullopt});
      return pivot;
    }
  }
  // Reached only when no field has a number among its items.
  const std::string name = cache.fields.empty() ? std::string("Field") : cache.fields[0].name;
  pivot.measures.push_back({0, PivotAggregation::count, pivotMeasureCaption(PivotAggregation::count, name), std::nullopt});
  return pivot;
}

Outcome<PivotFieldsRead> readNewPivotFields(const Workbook& workbook, const std::string& currentSheetID,
                                            WorkbookPivot pivot, const PivotSourceResults* results) {
  // The sheet count stands for "not found"; the index must be tested against it before use, as is
  // done below for the bare range.
  std::size_t current = workbook.sheets.size();
  for (std::size_t s = 0; s < workbook.sheets.size(); ++s) {
    if (workbook.sheets[s].id == currentSheetID) current = s;
  }
  // The null test has to come first, because results->destinationSheetID is read just to make the
  // call.
  const bool fromResults = results != nullptr && pivotSourceResultsStand(results, pivot.source, current,
                                                                         results->destinationSheetID, workbook);
  Outcome<PivotCacheSnapshot> cache = FileError(kPivotSourceMissingMessage);
  if (fromResults) {
    cache = readPivotSource(pivot.source, current, workbook, *results);
  } else {
    // Without usable results the workbook is calculated here, and that has to happen before
    // readPivotSource asks the engine for values.
    FormulaEngine engine([&workbook] { return workbook; });
    engine.calculateNow();
    cache = readPivotSource(pivot.source, current, workbook, engine);
  }
  if (!cache) return cache.error();
  // This view points into pivot.source and must not be used once that string is assigned below; by
  // then the parsed corners are all that is needed.
  std::string_view bare = pivot.source;
  if (bare.starts_with('=')) bare.remove_prefix(1);
  // On the sheet Bob's Data, "=A1:D20" becomes 'Bob''s Data'!A1:D20. Text that parseRange does not
  // accept stays as it was given.
  if (const auto range = parseRange(bare); range && current < workbook.sheets.size()) {
    pivot.source = pivotSourceText(workbook.sheets[current].name, MergeRange{range->first, range->second});
  }
  pivot = firstPivotLayout(std::move(pivot), *cache);
  return PivotFieldsRead{std::move(pivot), std::move(*cache), fromResults};
}

// The pointer leads into the sheet's own pivot list, so it must not be kept across a change to
// that list.
const WorkbookPivot* pivotForCommand(const Sheet& sheet, Address active) {
  if (const WorkbookPivot* at = pivotAtCell(sheet, active.row, active.col)) return at;
  // With two pivots and an active cell outside both, the command gets none instead of a guess.
  if (sheet.pivots && sheet.pivots->size() == 1) return &sheet.pivots->front();
  return nullptr;
}

// Edits a copy and returns at the first refusal, so a half-applied definition does not get out. A
// name, caption, aggregation or total of the wrong type counts as missing, while a wrong type for
// the top-left cell, a field or the filter list refuses. An answer that is no object returns the
// definition unchecked.
Outcome<WorkbookPivot> applyPivotEditorAnswers(const WorkbookPivot& pivot, const PivotCacheSnapshot& cache,
                                               const nlohmann::json& answers) {
  WorkbookPivot edited = pivot;
  if (!answers.is_object()) return edited;
  if (auto name = answers.find("Pivot name"); name != answers.end() && name->is_string()) {
    edited.name = trimPivotText(name->get_ref<const std::string&>());
  }
  if (auto cell = answers.find("Top-left cell"); cell != answers.end()) {
    if (!cell->is_string()) return FileError(kPivotTopLeftMessage);
    const std::optional<Address> start = parseAddress(trimPivotText(cell->get_ref<const std::string&>()));
    if (!start) return FileError(kPivotTopLeftMessage);
    edited.start = *start;
  }
  // Reads the numbered slots of one axis and closes the gaps: with the fields Region, Sales, Year,
  // the answers Region, None, Year give {0, 2}. One answered slot replaces the whole axis, so a
  // caller changing one slot has to send the others too; "None" in every slot empties the axis.
  auto readAxis = [&](const char* label, int count, std::vector<std::int64_t>& axis) -> Outcome<void> {
    bool any = false;
    std::vector<std::int64_t> chosen;
    for (int i = 1; i <= count; ++i) {
      auto found = answers.find(std::string(label) + std::to_string(i));
      if (found == answers.end()) continue;
      any = true;
      Outcome<std::optional<std::int64_t>> field = pivotEditingField(*found, cache);
      if (!field) return field.error();
      if (*field) chosen.push_back(**field);
    }
    if (any) axis = std::move(chosen);
    return {};
  };
  if (Outcome<void> rows = readAxis("Row field ", 4, edited.rows); !rows) return rows.error();
  if (Outcome<void> columns = readAxis("Column field ", 3, edited.columns); !columns) return columns.error();

  bool anyValue = false;
  std::vector<PivotMeasure> measures;
  for (int i = 1; i <= 4; ++i) {
    auto found = answers.find("Value field " + std::to_string(i));
    if (found == answers.end()) continue;
    anyValue = true;
    Outcome<std::optional<std::int64_t>> field = pivotEditingField(*found, cache);
    if (!field) return field.error();
    if (!*field) continue;
    // A row without an aggregation answer is summed, whatever the old measure used.
    PivotAggregation aggregation = PivotAggregation::sum;
    if (auto title = answers.find("Aggregation " + std::to_string(i)); title != answers.end() && title->is_string()) {
      bool known = false;
      for (PivotAggregation candidate : {PivotAggregation::sum, PivotAggregation::count, PivotAggregation::average,
                                         PivotAggregation::min, PivotAggregation::max, PivotAggregation::countNums}) {
        if (pivotAggregationCaption(candidate) == title->get_ref<const std::string&>()) {
          aggregation = candidate;
          known = true;
        }
      }
      if (!known) return FileError(kPivotDefinitionMessage);
    }
    std::string caption;
    if (auto text = answers.find("Value caption " + std::to_string(i)); text != answers.end() && text->is_string()) {
      caption = trimPivotText(text->get_ref<const std::string&>());
    }
    // A missing or blank caption gets the made one, such as "Sum of Sales". The index is in range
    // because pivotEditingField only gives positions it found in this cache.
    if (caption.empty()) {
      caption = pivotMeasureCaption(aggregation, cache.fields[static_cast<std::size_t>(**field)].name);
    }
    PivotMeasure measure{**field, aggregation, caption, std::nullopt};
    // A measure keeps its number format while its field and aggregation stay.
    const std::size_t row = static_cast<std::size_t>(i - 1);
    // Compared by the editor's row number, not by the place in the new list: when row 1 becomes
    // "None", row 2 is still held against the old second measure and keeps its format, though it
    // now comes first.
    if (row < pivot.measures.size() && pivot.measures[row].field == measure.field &&
        pivot.measures[row].aggregation == measure.aggregation) {
      measure.format = pivot.measures[row].format;
    }
    measures.push_back(std::move(measure));
  }
  // As with the axes, one answered row replaces all measures. All rows set to "None" leave an
  // empty list for the validation below to judge.
  if (anyValue) edited.measures = std::move(measures);

  // The answered list replaces the stored filters as a whole, so an empty list removes them. An
  // entry for "None" is skipped.
  if (auto filters = answers.find("Filters"); filters != answers.end()) {
    if (!filters->is_array()) return FileError(kPivotCacheInvalidMessage);
    edited.filters.clear();
    for (const nlohmann::json& entry : *filters) {
      if (!entry.is_object() || !entry.contains("field")) return FileError(kPivotCacheInvalidMessage);
      Outcome<std::optional<std::int64_t>> field = pivotEditingField(entry.at("field"), cache);
      if (!field) return field.error();
      if (!*field) continue;
      PivotFilter filter;
      filter.field = **field;
      if (auto all = entry.find("all"); all != entry.end() && all->is_boolean()) filter.all = all->get<bool>();
      if (auto allowed = entry.find("allowed"); allowed != entry.end() && allowed->is_array()) {
        for (const nlohmann::json& value : *allowed) {
          if (std::optional<PivotAtom> atom =
                  pivotEditingAtom(value, cache.fields[static_cast<std::size_t>(filter.field)].items)) {
            filter.allowed.push_back(std::move(*atom));
          }
        }
      }
      edited.filters.push_back(std::move(filter));
    }
  }
  // The names cross: the total row is the line that holds each column's total, so it belongs to
  // columnGrandTotals, and the total column to rowGrandTotals.
  if (auto total = answers.find("Grand total row"); total != answers.end() && total->is_boolean()) {
    edited.columnGrandTotals = total->get<bool>();
  }
  if (auto total = answers.find("Grand total column"); total != answers.end() && total->is_boolean()) {
    edited.rowGrandTotals = total->get<bool>();
  }
  // Checked last, because the parts can each be read correctly and still not fit together.
  if (Outcome<void> valid = validatePivotDefinition(edited, cache.fields, cache.records); !valid) return valid.error();
  return edited;
}

std::string followedPivotCaption(const std::string& caption, const PivotValueChoice& before,
                                 const PivotValueChoice& after, const PivotCacheSnapshot& cache) {
  // The caption the editor would make for a choice, or an empty text when the choice has no field
  // in this cache.
  const auto made = [&cache](const PivotValueChoice& choice) {
    if (!choice.field || *choice.field < 0 || *choice.field >= static_cast<std::int64_t>(cache.fields.size()))
      return std::string();
    return pivotMeasureCaption(choice.aggregation, cache.fields[static_cast<std::size_t>(*choice.field)].name);
  };
  const std::string previous = made(before);
  // Spaces around the caption do not count as typing. A caption "Revenue" differs from "Sum of
  // Sales" and stays; an empty one differs too. Without a field before, no caption had been made,
  // so there is nothing to follow.
  if (previous.empty() || trimPivotText(caption) != previous) return caption;
  return made(after);
}

std::string pivotFilterSummary(const std::vector<PivotFilter>& filters, const PivotCacheSnapshot& cache) {
  if (filters.empty()) return "No filters";
  std::string summary;
  for (const PivotFilter& filter : filters) {
    if (!summary.empty()) summary += " \u00B7 ";
    // A negative index turns into a huge unsigned one, so it also falls to the plain "Field" name
    // instead of reading outside the list.
    const std::size_t field = static_cast<std::size_t>(filter.field);
    summary += (field < cache.fields.size() ? cache.fields[field].name : std::string("Field")) + ": ";
    // Two filters read, for example, "Region: 2 selected · Year: All". The number counts stored
    // items, whether or not the source still has them.
    summary += filter.allowsAll() ? std::string("All") : std::to_string(filter.allowed.size()) + " selected";
  }
  return summary;
}

Outcome<Workbook> placeEditedPivot(const Workbook& workbook, const std::optional<Sheet>& newSheet,
                                   const WorkbookPivot& pivot, const std::string& sheetID,
                                   const PivotSourceResults* results, std::optional<PivotCacheSnapshot> read) {
  Workbook book = workbook;
  if (newSheet) {
    const std::string& name = newSheet->name;
    // The 31 characters and the forbidden signs are Excel's rules for worksheet names. Any broken
    // rule, a full workbook included, gives the same message.
    bool free = book.sheets.size() < kMaxSheets && !name.empty() && unicode::characterCount(name) <= 31 &&
                !name.starts_with('\'') && !name.ends_with('\'') && name.find_first_of("[]:*?/\\") == std::string::npos;
    for (const Sheet& sheet : book.sheets) free = free && unicode::foldCase(sheet.name) != unicode::foldCase(name);
    if (!free) return FileError(kPivotSheetNameTakenMessage);
    book.sheets.push_back(*newSheet);
    // The workbook's results stand for it with the sheet added only where nothing reads that.
    if (results && formulasMayReadNewSheet(workbook, name)) results = nullptr;
  }
  // `read` came from the results, so it goes when they go; placePivot then calculates the workbook
  // and reads the source afresh.
  if (results == nullptr) read.reset();
  return placePivot(pivot, sheetID, book, results, std::move(read));
}

Workbook convertPivotToValues(const Workbook& workbook, const std::string& sheetID, const std::string& pivotID) {
  Workbook book = workbook;
  for (Sheet& sheet : book.sheets) {
    // An unknown sheet or pivot is no error: the copy comes back unchanged.
    if (sheet.id != sheetID || !sheet.pivots) continue;
    bool found = false;
    // Looked up first, so that edit() is called only on a list that really loses a pivot.
    for (const WorkbookPivot& pivot : *sheet.pivots) found = found || pivot.id == pivotID;
    if (!found) continue;
    std::vector<WorkbookPivot>& list = sheet.pivots.edit();
    std::erase_if(list, [&pivotID](const WorkbookPivot& pivot) { return pivot.id == pivotID; });
    // A sheet without pivots has no list rather than an empty one. `list` refers into the value
    // reset here and must not be used afterwards.
    if (list.empty()) sheet.pivots = std::nullopt;
  }
  return book;
}

}  // namespace tarnell
