#pragma once
// One worksheet: its cells keyed by address, layout, and the feature records it carries.
//
// A value type. The cell store and every collection that can grow large sit in shared
// copy-on-write storage, so copying a sheet costs a few reference counts. Read a shared
// field through `->`/`*`; write it through `edit()` (or `editOrCreate()` for an absent
// optional one), which clones it first when another copy shares it. Adding a feature list
// is adding a field here and one line in the JSON field list (WorkbookJSON.cpp).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/Address.h"
#include "model/Cell.h"
#include "model/CellStore.h"
#include "model/CellStyle.h"
#include "model/FeatureTypes.h"
#include "model/PrintSettings.h"
#include "model/Shared.h"

namespace tarnell {

template <typename T>
using IndexMap = std::map<std::string, T>;  // keyed by the decimal text of a 0-based row or column

struct Sheet {
  std::string id;
  std::string name = "Sheet 1";
  CellStore cells;
  Shared<IndexMap<double>> widths;
  bool frozenFirstRow = false;
  std::optional<std::int64_t> frozenRowCount;
  std::optional<std::int64_t> frozenColumnCount;
  std::int64_t rowCount = 10'000;
  std::int64_t columnCount = 52;
  SharedOptional<IndexMap<double>> heights;
  SharedOptional<std::vector<std::int64_t>> hiddenRows;
  SharedOptional<std::vector<std::int64_t>> hiddenColumns;
  SharedOptional<std::vector<MergeRange>> merges;
  SharedOptional<std::map<std::string, std::string>> arrayRanges;
  std::optional<bool> rightToLeft;
  std::optional<bool> showGridLines;
  std::optional<bool> hidden;
  std::optional<std::string> readOnlyReason;
  std::optional<CellStyle> defaultStyle;
  SharedOptional<IndexMap<CellStyle>> columnStyles;
  SharedOptional<IndexMap<CellStyle>> rowStyles;
  std::optional<double> defaultRowHeight;
  std::optional<double> defaultColumnWidth;
  SharedOptional<std::vector<ConditionalStyleRule>> conditionalFormats;
  SharedOptional<std::vector<std::int64_t>> conditionalReservedPriorities;
  SharedOptional<std::vector<SpreadsheetTable>> tables;
  SharedOptional<std::vector<ValidationRule>> validations;
  std::optional<RecordFilter> recordFilter;
  SharedOptional<std::vector<StructureEdit>> structureEdits;
  std::optional<std::string> sourceSheetID;
  SharedOptional<std::vector<WorkbookChart>> charts;
  SharedOptional<std::vector<WorkbookImage>> images;
  std::optional<std::int64_t> drawingUnmodeledCount;
  SharedOptional<std::vector<KeptChartFormulas>> keptChartFormulas;
  SharedOptional<std::vector<WorkbookPivot>> pivots;
  std::optional<SheetPrintSettings> printSettings;
  std::optional<EditingProtection> protection;
  std::optional<bool> outlineSummaryBelow;
  SharedOptional<IndexMap<OutlineDimension>> rowOutlines;
  SharedOptional<IndexMap<OutlineDimension>> columnOutlines;
  SharedOptional<std::vector<std::string>> watchedCells;
  std::optional<bool> unmodeledWatches;
  SharedOptional<std::vector<CellNote>> notes;
  SharedOptional<std::vector<CellHyperlink>> hyperlinks;
  std::optional<AnnotationSource> annotationSource;
  std::optional<bool> unmodeledNotes;
  std::optional<bool> unmodeledHyperlinks;
  SharedOptional<WorksheetScenarios> scenarios;
  std::optional<bool> unmodeledScenarios;
  SharedOptional<std::vector<SparklineGroup>> sparklines;
  std::optional<bool> unmodeledSparklines;

  friend bool operator==(const Sheet&, const Sheet&) = default;

  // The stored cell, or an empty cell carrying the style of its row, else of its column,
  // else the sheet's default style, else the default style.
  Cell cellAt(std::int64_t row, std::int64_t col) const;
  // The style an empty cell at this place would have.
  CellStyle inheritedStyle(std::int64_t row, std::int64_t col) const;

  // Stores a cell. A cell with location 0 keeps the location of the cell it replaces; a
  // blank default cell removes the entry instead. False (nothing changed) outside the limits.
  bool setCell(std::int64_t row, std::int64_t col, Cell cell);

  // One past the largest row and column among the stored cells; (0, 0) when none. The
  // package writer's extent: a cell kept for its style alone counts.
  std::pair<std::int64_t, std::int64_t> usedBounds() const;
  // The used range as a person sees it: one past the largest row and column among the cells
  // that hold content (cellHoldsContent); (0, 0) when none. Cells left with a style alone (the
  // rows Remove Duplicates or Clear Contents emptied) do not reach it, so End, the record range
  // and a pivot's default source stop at the last cell that holds something.
  std::pair<std::int64_t, std::int64_t> contentBounds() const;
};

// A new sheet: a fresh upper-case UUID as id, "Sheet 1", 10,000 rows, 52 columns.
Sheet defaultSheet();

}  // namespace tarnell
