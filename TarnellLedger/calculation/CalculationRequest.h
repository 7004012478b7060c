#pragma once
// The binary calculation request: a snapshot of a workbook's editable sheets (cell inputs,
// merges, hidden rows), its defined names and its tables, as every engine call that works on
// a workbook takes it. Pure functions of the workbook passed in; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "calculation/FormulaRewrite.h"
#include "model/Cell.h"
#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell {

using RequestBytes = std::vector<std::uint8_t>;

inline constexpr const char* kInvalidCalculationAddressSentence = "Invalid calculation address.";
inline constexpr const char* kCellTextTooLongSentence = "Cell text exceeds 1 MB.";
inline constexpr const char* kRequestTooLargeSentence = "Calculation request exceeds 100 MB.";

// Metric under which the time of writing a request is recorded, in milliseconds.
inline constexpr const char* kRequestEncodingMetric = "calc.request_encoding";

// One table as the request describes it (the JSON object keys are the field names).
struct CalculationTable {
  std::string name;
  std::string sheet;      // the name of the sheet that holds the table
  std::string reference;  // "B2:D10", always with the colon
  std::int64_t headers = 0;
  std::int64_t totals = 0;  // 1 with a totals row, else 0
  std::vector<std::string> columns;
  bool filtered = false;  // a filter with at least one column criterion

  friend bool operator==(const CalculationTable&, const CalculationTable&) = default;
};

// The sheets a request carries: those without a read-only reason, in workbook order. Every
// sheet index of a request and of the engine's answer counts in this list.
std::vector<const Sheet*> calculationSheets(const Workbook& workbook);

// The defined names a request carries, in workbook order: print areas and titles with more
// than one area are left out, and so are names scoped to a sheet the request does not carry.
std::vector<const DefinedName*> calculationNames(const Workbook& workbook, const std::vector<const Sheet*>& sheets);

// True when a sheet the request would carry holds a formula (an input that begins with "=").
// Without one there is nothing for the engine to calculate.
bool hasCalculableFormulas(const Workbook& workbook);

// True when a formula a request would carry (a cell's or a defined name's) may call a function
// whose value is not fixed by the workbook: the clock (NOW, TODAY), chance (RAND,
// RANDBETWEEN, RANDARRAY), or what the program and its file report (CELL, INFO). Judged on
// the names anywhere in the text, case ignored, so it may answer true for a mere mention.
bool callsTimeOrChanceFunctions(const Workbook& workbook);

// The whole request of a workbook: filtered sheets and names, timed, size-limited. Fails with
// one of the sentences above; throws UserCancelledError when the running job's token stops.
Outcome<RequestBytes> encodeCalculationRequest(const Workbook& workbook);

// The request layout for the given (already filtered) sheets and names. The time zone is the
// machine's unless one is given. Writing stops as soon as the request passes 100,000,000
// bytes, so a huge workbook never builds a huge buffer.
Outcome<RequestBytes> writeCalculationRequest(const Workbook& workbook, const std::vector<const Sheet*>& sheets,
                                              const std::vector<const DefinedName*>& names,
                                              std::string_view timeZone);
Outcome<RequestBytes> writeCalculationRequest(const Workbook& workbook, const std::vector<const Sheet*>& sheets,
                                              const std::vector<const DefinedName*>& names);

// Appends a u32 byte count and the text's UTF-8 bytes, or fails with "Cell text exceeds
// 1 MB." (more than 1,000,000 bytes) without appending anything.
Outcome<void> appendRequestText(std::string_view text, RequestBytes& buffer);
void appendUTF8Bytes(std::string_view text, RequestBytes& buffer);
void appendRequestU32(std::uint32_t value, RequestBytes& buffer);

// One cell record's kind, array size and text.
struct RequestCellRecord {
  std::uint32_t kind = 0;
  std::uint32_t width = 0;   // legacy arrays only
  std::uint32_t height = 0;  // legacy arrays only
  std::string text;

  friend bool operator==(const RequestCellRecord&, const RequestCellRecord&) = default;
};

// A cell of a request that carries only some cells: the workbook's own cell written as the
// full request writes it, or, with `value`, that record (a constant, never an array) instead.
struct PartialRequestCell {
  Address address;
  std::optional<RequestCellRecord> value;
};
// A request of the given sheets (as calculationSheets lists them) with only the listed cells
// of each (`cells[i]` for `sheets[i]`, each address once, row by row), every sheet's merges and
// hidden rows, and no names or tables. Fails with the writer's sentences.
Outcome<RequestBytes> writePartialCalculationRequest(const Workbook& workbook, const std::vector<const Sheet*>& sheets,
                                                     const std::vector<std::vector<PartialRequestCell>>& cells,
                                                     std::string_view timeZone);
// The record of a cell with non-empty input at a 0-based address; formulas get the table
// names of unqualified structured references (`tables`: the tables of the cell's sheet).
RequestCellRecord requestCellRecord(const Cell& cell, std::int64_t row, std::int64_t column,
                                    const std::vector<TableArea>& tables);

// The tables of a sheet as formula rewriting sees them (tables without a readable name and
// range are left out).
std::vector<TableArea> sheetTableAreas(const Sheet& sheet);
// The tables of the given sheets, sheet by sheet, each in its sheet's order.
std::vector<CalculationTable> calculationTables(const std::vector<const Sheet*>& sheets);
// The JSON array text of the tables: compact, keys in field order ("[]" for none).
std::string encodeCalculationTables(const std::vector<CalculationTable>& tables);

// The 0-based rows a sheet's filters hide: its record filter's and its tables' filters'
// excluded rows, sorted, each once.
std::vector<std::int64_t> filterExcludedRows(const Sheet& sheet);
// The rows a request lists as hidden: the sheet's hidden rows joined with the rows its
// filters hide, sorted, each once; rows outside the sheet (0 to 99,999) cannot be hidden and
// are left out.
std::vector<std::int64_t> calculationHiddenRows(const Sheet& sheet);

}  // namespace tarnell
