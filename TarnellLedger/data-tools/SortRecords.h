#pragma once
// Sorting whole records (rows) of a range by up to three keys, and the record range the
// record tools work on. Functions on values: the keys are calculated once before anything
// moves, and the result is the complete new cell of every address of the range.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/FileError.h"
#include "calculation/CalculationResults.h"
#include "commands/CellChanges.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/Workbook.h"

namespace tarnell {

class FormulaEngine;

inline constexpr const char* kSortFiltersActiveMessage = "Clear filters before sorting complete records.";
inline constexpr const char* kSortSheetMissingMessage = "The sorted worksheet is unavailable.";
inline constexpr const char* kSortLevelsMessage = "Choose sort columns inside a range of up to 100,000 cells.";
inline constexpr const char* kSortBlockedMessage =
    "Unmerge cells and remove shared or array formulas before sorting these rows.";
inline constexpr const char* kSortPivotMessage =
    "Sort the pivot source data or rearrange its fields. Generated pivot results cannot be sorted as ordinary cells.";

struct SortLevel {
  std::int64_t column = 0;  // 0-based absolute column
  bool ascending = true;
};

// A rectangle of records, no header row.
struct RecordRange {
  std::int64_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  friend bool operator==(const RecordRange&, const RecordRange&) = default;
};

// One record's key for one level, ready to compare: its kind rank (number, text, boolean,
// error; blank apart), its number, and its text's collation key.
struct SortKeyValue {
  enum Kind { number = 0, text = 1, boolean = 2, error = 3, blank = 4 };
  Kind kind = blank;
  double amount = 0;
  std::string collation;
};
SortKeyValue sortKeyValue(const Value& value);

// Key table: for every record (index from the range's first row), one key per level.
using SortKeyTable = std::vector<std::vector<SortKeyValue>>;

// True when record `left` sorts before record `right` (indices into the key table): blanks
// last in both directions, kinds ranked number, text, boolean, error, texts by the user's
// locale with digit runs by value and case ignored, ties by position.
bool compareSortRecords(std::size_t left, std::size_t right, const std::vector<SortLevel>& levels,
                        const SortKeyTable& keys);

// Whether the first row of `rows` heads the rows below it: its cells are texts (at least one,
// and no number, truth value or error), and a column under one of those texts holds numbers
// (dates are numbers) and nothing else. Formulas count by the result their file cached.
bool firstRecordRowIsHeader(const Sheet& sheet, const RecordRange& rows);

// The rows the record tools work on for the selection, with the header row above them.
struct RecordBlock {
  RecordRange rows;             // the records with their header rows
  std::int64_t headerRows = 0;  // how many of the first rows are the header
  bool table = false;           // a table's rows: its header rows are its own, whatever is asked
  // The selection neither holds data nor stands beside it: there are no records to work on
  // (`rows` is then the selection's own cell or rows).
  bool outside = false;

  // The records below the header; `header`, when given, says whether the first row is one
  // (a table keeps its own header rows).
  RecordRange records(std::optional<bool> header = std::nullopt) const;
};

// The records around the selection on a sheet. Inside a table: its rows, header rows first,
// never its totals row. For a single cell holding content: the data around it, up to the
// nearest wholly blank rows and columns (a list beside it past a blank column is another one).
// A blank cell beside such data (corners included) takes it; a blank cell beside no data, or
// between two lists, is outside the data.
// Otherwise the selected rows, across the selected columns and the columns beside them up to
// the nearest column blank in those rows; outside the data when they hold none. The first row
// is the header when it reads as one (firstRecordRowIsHeader), in row 1 as anywhere.
RecordBlock recordBlock(const Sheet& sheet, const Selection& selection);

// The record range of the record tools: the records of recordBlock, with their header rows
// when `includeHeader`.
RecordRange defaultRecordRange(const Sheet& sheet, const Selection& selection, bool includeHeader);

// The value each cell of the sheet holds after calculating the workbook: `value(row, col)`.
using RecordValueReader = std::function<Value(std::int64_t row, std::int64_t col)>;

// The new cells of a sorted range, and where each record went (old row to new row).
struct SortedRecords {
  CellChangeBatch changes;
  std::map<std::int64_t, std::int64_t> rowMapping;
};

// The sentence that refuses sorting the range by these levels (levels, size, merges, legacy
// array formulas, pivot output, a protection that does not allow sorting), checked before
// anything is calculated; none when it may.
std::optional<std::string> sortRangeRefusal(const Sheet& sheet, const RecordRange& range,
                                            const std::vector<SortLevel>& levels);
// The same but for merges and arrays, which refuse only a sort that moves their rows: what
// can be refused before the keys are read (sortWorksheetRows checks the rest once they are).
std::optional<std::string> sortRangeRefusalBeforeKeys(const Sheet& sheet, const RecordRange& range,
                                                      const std::vector<SortLevel>& levels);

// Checks the range and the levels, reads the keys and builds the moved cells. Formulas that
// move shift their relative row references by the distance moved.
std::variant<SortedRecords, Refusal> sortRecords(const Sheet& sheet, const RecordRange& range,
                                                 const std::vector<SortLevel>& levels,
                                                 const RecordValueReader& value);

// The cell of `source` as it reads at a row `rowDistance` further down: relative row references
// of a formula shifted, cached results cleared, a member of a shared formula made an ordinary
// formula of the file, everything else kept.
Cell movedRecordCell(const Cell& source, std::int64_t rowDistance);

// The change that moves the cell of (sourceRow, column) to (targetRow, column); none when both
// are empty.
std::optional<std::pair<Address, Cell>> movedRecordChange(const Sheet& sheet, std::int64_t sourceRow,
                                                         std::int64_t targetRow, std::int64_t column);

// Calculates the workbook on a private engine and reads the sheet's values; the
// calculation's own sentence when it fails.
std::variant<RecordValueReader, Refusal> calculatedRecordValues(const Workbook& book, const std::string& sheetID);

// Values of a sheet's columns over a band of rows, read from the document's finished
// calculation when a command starts its record job: the job reads them instead of calculating
// its copy of the workbook again, as long as that copy calculates as the workbook they were
// read from (`calculatesAlike`).
struct KnownRecordValues {
  Workbook book;  // the workbook they were read from (a copy sharing its storage)
  std::string sheetID;
  std::int64_t firstRow = 0;
  std::int64_t lastRow = -1;
  std::map<std::int64_t, std::vector<Value>> columns;  // by column, rows firstRow..lastRow

  // True when the rows and columns lie within the values read.
  bool covers(std::int64_t top, std::int64_t bottom, const std::vector<std::int64_t>& wanted) const;
};

// The values of `columns` over rows top..bottom of the sheet `sheetID` of `book`, read from
// `results`, the finished calculation of exactly that workbook; none without results.
std::shared_ptr<const KnownRecordValues> readKnownRecordValues(const Workbook& book, const std::string& sheetID,
                                                               const CalculationSnapshot* results, std::int64_t top,
                                                               std::int64_t bottom, std::vector<std::int64_t> columns);

// calculatedRecordValues for a job that reads rows top..bottom of `columns`: the known values when they cover them and belong to a workbook
// calculating as `book`, else the calculation of `book`.
std::variant<RecordValueReader, Refusal> recordValuesFor(const Workbook& book, const std::string& sheetID,
                                                         const std::shared_ptr<const KnownRecordValues>& known,
                                                         std::int64_t top, std::int64_t bottom,
                                                         const std::vector<std::int64_t>& columns);

// The same calculation with its results at hand, so that the change a tool makes from the
// values is checked against them (`applyCellChangeSet`) without calculating the workbook again.
struct RecordCalculation {
  RecordValueReader value;
  std::shared_ptr<const FormulaEngine> engine;
  // The results; null when the calculation gave none.
  const CalculationSnapshot* results() const;
};
std::variant<RecordCalculation, Refusal> calculateRecords(const Workbook& book, const std::string& sheetID);

// What a sort reads of the document's finished calculation when the command starts, so that
// its job sorts its copy of the workbook without calculating it again: the key columns' values
// over the range, and the range's cells that belong to another cell's array (what the check of
// the moved cells asks of the results).
struct KnownSortResults {
  std::shared_ptr<const KnownRecordValues> keys;
  CalculationSnapshot members;
};

// The known results of sorting `range` of the sheet `sheetID` of `book` by `levels`, read from
// `results`, the finished calculation of exactly that workbook; none without results.
// `noArrays`: the results are known to hold no array beyond single cells (the engine keeps a
// model of them, which it does only then), so none is looked for.
std::shared_ptr<const KnownSortResults> readKnownSortResults(const Workbook& book, const std::string& sheetID,
                                                             const CalculationSnapshot* results,
                                                             const RecordRange& range,
                                                             const std::vector<SortLevel>& levels,
                                                             bool noArrays = false);

// Sorts the records of `range` on the sheet `sheetID` by `levels`, as one change of the
// workbook: the moved cells (checked as every data tool's changes are, but for the entry rules:
// a sort types nothing), with the notes, hyperlinks and sparklines of the records moved along.
// Records already in order give back `book` itself. The new workbook, or the sentence refusing
// the sort with nothing changed. `known`: what the command read of the document's
// calculation; it stands for the calculation of `book` when read from a workbook that
// calculates alike, else `book` is calculated.
// `sources`, when given, receives for each row of the range the row its record came from.
Outcome<Workbook> sortWorksheetRows(const std::string& sheetID, const RecordRange& range,
                                    const std::vector<SortLevel>& levels, const Workbook& book,
                                    const std::shared_ptr<const KnownSortResults>& known = nullptr,
                                    std::vector<std::int64_t>* sources = nullptr);

// The cells of the sorted range whose content (input or error code) differs between the
// workbook before the sort and after it: what the commit recalculates from. A formula that
// moved to a row whose formula read alike keeps its text, and is left out.
std::vector<CellKey> sortedContentChanges(const Workbook& before, const Workbook& after, const std::string& sheetID,
                                          const RecordRange& range);

}  // namespace tarnell
