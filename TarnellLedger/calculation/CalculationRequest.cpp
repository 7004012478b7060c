#include "calculation/CalculationRequest.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/InteractionMetrics.h"
#include "base/OperationCancellation.h"
#include "common/local_calendar.h"
#include "common/thread_shares.h"
#include "common/number_text.h"
#include "calculation/CalculationRequestFormat.h"
#include "calculation/FormulaRewrite.h"
#include "calculation/ExternalValues.h"
#include "calculation/KeptResults.h"
#include "calculation/LegacyFormula.h"
#include "model/ValueText.h"
#include "model/Queries.h"

namespace tarnell {

namespace {

namespace format = calc_request;

// A request's bytes per stored cell, reserved up front: a number's record takes about 20, a
// filled-down formula's 40 to 50 (w196k: 32.5 on average). Too low a guess doubles the buffer
// once the cells outgrow it, leaving the first buffer freed and a third of the second unused
// while the engine works.
constexpr std::size_t kReservePerCell = 36;
constexpr std::size_t kMaxReserve = 50'000'000;

// A u32 of the request, little endian, at `bytes`.
void putRequestU32(std::uint32_t value, std::uint8_t* bytes) {
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
  bytes[2] = static_cast<std::uint8_t>(value >> 16);
  bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

bool insideSomeTable(std::int64_t row, std::int64_t column, const std::vector<TableArea>& tables) {
  for (const TableArea& table : tables) {
    if (row >= table.first.row && row <= table.last.row && column >= table.first.col &&
        column <= table.last.col)
      return true;
  }
  return false;
}

// The kind of a cell's record and the text it sends, without copying the cell's input unless
// a formula must be rewritten.
struct CellRecordView {
  std::uint32_t kind = format::kText;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string_view text;
  bool formula = false;  // kinds 0 and 5: the text still needs table qualification
  bool legacy = false;   // a formula calculated with implicit intersection
};

// A value whose text is longer than a request carries (a text a file held, or a result it
// cached) goes as #VALUE!, the error of a text too long for a cell: the formulas reading it show
// that, and the rest of the workbook still calculates and saves. The cell keeps its text.
CellRecordView valueWithinRequest(CellRecordView view) {
  if (!view.formula && view.text.size() > format::kMaxTextBytes) {
    view.kind = format::kError;
    view.text = "#VALUE!";
  }
  return view;
}

// A formula that keeps the result its file cached goes as that value; `kept` holds its text.
// A formula over another workbook that does not goes with that workbook's cached values in
// place of its references (`books`), also held in `kept`.
CellRecordView classifyCellAsStored(const Cell& cell, std::string& kept, const std::vector<ExternalBook>* books) {
  const std::string& input = cell.input;
  CellRecordView view;
  view.text = input;
  if (const std::optional<Value> result = keptFormulaResult(cell)) {
    if (const auto* number = std::get_if<Value::Number>(&result->kind)) {
      view.kind = format::kNumber;
      kept = number_text::shortest(number->value);
    } else if (const auto* text = std::get_if<Value::Text>(&result->kind)) {
      view.kind = format::kText;
      kept = text->value;
    } else if (const auto* truth = std::get_if<Value::Bool>(&result->kind)) {
      view.kind = format::kLogical;
      kept = truth->value ? "TRUE" : "FALSE";
    } else if (const auto* error = std::get_if<Value::Error>(&result->kind)) {
      view.kind = format::kError;
      kept = error->code;
    }
    if (!std::holds_alternative<Value::Blank>(result->kind)) {
      view.text = kept;
      return view;
    }
  }
  if (books && !books->empty() && input.size() > 1 && input.front() == '=') {
    if (std::optional<std::string> over = formulaOverExternalValues(input, *books)) {
      kept = std::move(*over);
      view.text = kept;
    }
  }
  // A legacy array whose range does not read has no size to send: it goes as a formula.
  if (cell.formulaKind() == "array" && cell.dynamicArray != true && cell.arrayRef()) {
    if (const auto range = parseRange(*cell.arrayRef())) {
      view.kind = format::kLegacyArray;
      view.width = static_cast<std::uint32_t>(range->second.col - range->first.col + 1);
      view.height = static_cast<std::uint32_t>(range->second.row - range->first.row + 1);
      view.formula = true;
      return view;
    }
  }
  if (!input.empty() && input.front() == '=') {
    view.kind = format::kFormula;
    view.formula = true;
    view.legacy = isLegacyFormula(cell);
  } else if (cell.errorCode()) {
    view.kind = format::kError;
    view.text = *cell.errorCode();
  } else if (!input.empty() && input.front() == '\'') {
    view.kind = format::kText;
    view.text = std::string_view(input).substr(1);
  } else if (numberInputText(input)) {
    view.kind = format::kNumber;
  } else if (isLogicalInput(input)) {
    view.kind = format::kLogical;
  } else {
    view.kind = format::kText;
  }
  return view;
}

CellRecordView classifyCell(const Cell& cell, std::string& kept, const std::vector<ExternalBook>* books = nullptr) {
  return valueWithinRequest(classifyCellAsStored(cell, kept, books));
}

// A formula as the engine reads it: LET and LAMBDA names in their file form, so that a defined
// name or table of the same name cannot take their place, and structured references inside a
// table qualified with its name; a legacy formula with its implicit intersections written out.
std::string requestFormulaText(std::string_view formula, std::int64_t row, std::int64_t column,
                               const std::vector<TableArea>& tables, bool legacy) {
  std::string named = addParameterNamePrefixes(formula);
  if (insideSomeTable(row, column, tables))
    named = qualifyTableReferences(named, static_cast<int>(row), static_cast<int>(column), tables);
  return legacy ? legacyIntersectionForm(named) : named;
}

bool validMerge(const MergeRange& merge) {
  auto onSheet = [](const Address& a) { return a.row >= 0 && a.row < kMaxRows && a.col >= 0 && a.col < kMaxColumns; };
  return onSheet(merge.start) && onSheet(merge.end) && merge.end.row >= merge.start.row &&
         merge.end.col >= merge.start.col;
}

bool overLimit(const RequestBytes& buffer) { return buffer.size() > format::kMaxRequestBytes; }

// A formula too long for a request text is still sent, cut just past the engine's formula limit
// at a character boundary: the engine answers that one cell with the limit's sentence instead
// of the whole request failing. The workbook keeps the whole formula.
std::string_view formulaWithinRequest(std::string_view formula) {
  if (formula.size() <= format::kMaxTextBytes) return formula;
  std::size_t end = format::kMaxFormulaBytes + 1;
  while (end < formula.size() && (static_cast<unsigned char>(formula[end]) & 0xC0) == 0x80) ++end;
  return formula.substr(0, end);
}

// One cell's record as the full request writes it: address, kind, [array size], text.
Outcome<void> writeCellRecord(const Address& address, const Cell& cell, const std::vector<TableArea>& tables,
                              std::string& kept, RequestBytes& buffer, const std::vector<ExternalBook>* books) {
  if (address.row < 0 || address.row >= kMaxRows || address.col < 0 || address.col >= kMaxColumns)
    return FileError(kInvalidCalculationAddressSentence);
  appendRequestU32(static_cast<std::uint32_t>(address.row + 1), buffer);
  appendRequestU32(static_cast<std::uint32_t>(address.col + 1), buffer);
  const CellRecordView view = classifyCell(cell, kept, books);
  appendRequestU32(view.kind, buffer);
  if (view.kind == format::kLegacyArray) {
    appendRequestU32(view.width, buffer);
    appendRequestU32(view.height, buffer);
  }
  Outcome<void> written;
  // Most legacy formulas read only single values: they go as written, without copies of their text.
  if (view.formula && (mayBindParameterNames(view.text) || insideSomeTable(address.row, address.col, tables) ||
                       (view.legacy && !legacyFormKeepsText(view.text)))) {
    const std::string rewritten = requestFormulaText(view.text, address.row, address.col, tables, view.legacy);
    written = appendRequestText(formulaWithinRequest(rewritten), buffer);
  } else {
    written = appendRequestText(view.formula ? formulaWithinRequest(view.text) : view.text, buffer);
  }
  if (!written) return written;
  if (overLimit(buffer)) return FileError(kRequestTooLargeSentence);
  return {};
}

Outcome<void> writeSheetLayout(const Sheet& sheet, RequestBytes& buffer);

// A sheet of this many stored cells or more has its records written in shares of rows on up to
// four threads, then put together in order: a record is worked out from its cell alone, and
// w196k's 196,000 took 26 ms on one thread.
constexpr std::size_t kCalculationRequestSharedCells = 50'000;
constexpr unsigned kCalculationRequestMostThreads = 4;
constexpr std::int64_t kCalculationRequestBandRows = 16;  // the store's bands: shares start on one

// The records of the cells in rows top..bottom in address order (the store's order), counting
// every cell met in `visited` and every record in `records`; stops at the first failure.
Outcome<void> calculationRequestRows(const Sheet& sheet, std::int64_t top, std::int64_t bottom,
                                     const std::vector<TableArea>& tables, const std::vector<ExternalBook>* books,
                                     RequestBytes& buffer, std::size_t& visited, std::size_t& records) {
  std::string kept;  // the text of a kept formula result, reused
  Outcome<void> result;
  bool failed = false;
  sheet.cells.forEachInArea(top, 0, bottom, kMaxColumns - 1, [&](const Address& address, const Cell& cell) {
    ++visited;
    if (failed || cell.input.empty()) return;
    ++records;
    if (Outcome<void> written = writeCellRecord(address, cell, tables, kept, buffer, books); !written) {
      result = std::move(written);
      failed = true;
    }
  });
  return result;
}

// The records of a large sheet written in shares, and their number. False, with `buffer` as it
// was, when a share failed or did not meet every cell: the caller then writes them in one pass,
// which stops where the first fault lies, as it always has.
bool calculationRequestShared(const Sheet& sheet, const std::vector<TableArea>& tables,
                              const std::vector<ExternalBook>* books, RequestBytes& buffer, std::size_t& records) {
  const unsigned threads =
      threadShareCount(sheet.cells.size(), kCalculationRequestSharedCells, kCalculationRequestMostThreads);
  if (threads < 2) return false;
  const std::int64_t bands = (sheet.cells.rowEnd() + kCalculationRequestBandRows - 1) / kCalculationRequestBandRows;
  const std::int64_t shareRows = (bands + threads - 1) / threads * kCalculationRequestBandRows;
  std::vector<RequestBytes> pieces(threads);
  std::vector<std::size_t> visited(threads, 0);
  std::vector<std::size_t> written(threads, 0);
  std::vector<char> failed(threads, 0);
  // Each share writes into a buffer and a count of its own, moved to its place once done: the
  // four vectors' ends lie side by side in `pieces`, and a share that grew its own there at every
  // record would have the threads fight over those cache lines.
  runInThreadShares(threads, [&](unsigned index, bool) noexcept {
    try {
      RequestBytes piece;
      piece.reserve(std::min(kMaxReserve, kReservePerCell * (sheet.cells.size() / threads + 1)));
      std::size_t met = 0;
      std::size_t made = 0;
      const std::int64_t top = shareRows * index;
      failed[index] = !calculationRequestRows(sheet, top, top + shareRows - 1, tables, books, piece, met, made);
      pieces[index] = std::move(piece);
      visited[index] = met;
      written[index] = made;
    } catch (...) {
      failed[index] = 1;
    }
  });
  std::size_t met = 0;
  for (const std::size_t count : visited) met += count;
  if (std::any_of(failed.begin(), failed.end(), [](char one) { return one != 0; }) || met != sheet.cells.size())
    return false;
  std::size_t size = buffer.size();
  for (const RequestBytes& piece : pieces) size += piece.size();
  buffer.reserve(size);
  for (RequestBytes& piece : pieces) {
    buffer.insert(buffer.end(), piece.begin(), piece.end());
    RequestBytes().swap(piece);
  }
  records = 0;
  for (const std::size_t count : written) records += count;
  return true;
}

Outcome<void> writeSheet(const Sheet& sheet, RequestBytes& buffer, const std::vector<ExternalBook>* books) {
  checkCancellation();
  if (auto written = appendRequestText(sheet.name, buffer); !written) return written;
  std::string kept;  // the text of a kept formula result, reused

  // The number of records goes before them, filled in once they are written: counting the cells
  // with an input first would walk a large sheet twice.
  const std::size_t countAt = buffer.size();
  appendRequestU32(0, buffer);
  const std::vector<TableArea> tables = sheetTableAreas(sheet);
  std::size_t count = 0;
  if (calculationRequestShared(sheet, tables, books, buffer, count)) {
    if (overLimit(buffer)) return FileError(kRequestTooLargeSentence);
  } else {
    for (const auto& [address, cell] : sheet.cells) {
      if (cell.input.empty()) continue;
      ++count;
      if (auto written = writeCellRecord(address, cell, tables, kept, buffer, books); !written) return written;
    }
  }
  putRequestU32(static_cast<std::uint32_t>(count), buffer.data() + countAt);
  return writeSheetLayout(sheet, buffer);
}

Outcome<void> writeSheetLayout(const Sheet& sheet, RequestBytes& buffer) {
  const std::vector<MergeRange> noMerges;
  const std::vector<MergeRange>& merges = sheet.merges ? *sheet.merges : noMerges;
  appendRequestU32(static_cast<std::uint32_t>(merges.size()), buffer);
  for (const MergeRange& merge : merges) {
    if (!validMerge(merge)) return FileError(kInvalidCalculationAddressSentence);
    appendRequestU32(static_cast<std::uint32_t>(merge.start.row + 1), buffer);
    appendRequestU32(static_cast<std::uint32_t>(merge.start.col + 1), buffer);
    appendRequestU32(static_cast<std::uint32_t>(merge.end.col - merge.start.col + 1), buffer);
    appendRequestU32(static_cast<std::uint32_t>(merge.end.row - merge.start.row + 1), buffer);
  }

  const std::vector<std::int64_t> hidden = calculationHiddenRows(sheet);
  appendRequestU32(static_cast<std::uint32_t>(hidden.size()), buffer);
  for (std::int64_t row : hidden) appendRequestU32(static_cast<std::uint32_t>(row + 1), buffer);
  if (overLimit(buffer)) return FileError(kRequestTooLargeSentence);
  return {};
}

}  // namespace

std::vector<const Sheet*> calculationSheets(const Workbook& workbook) {
  std::vector<const Sheet*> sheets;
  sheets.reserve(workbook.sheets.size());
  for (const Sheet& sheet : workbook.sheets) {
    if (!sheet.readOnlyReason) sheets.push_back(&sheet);
  }
  return sheets;
}

std::vector<const DefinedName*> calculationNames(const Workbook& workbook, const std::vector<const Sheet*>& sheets) {
  std::vector<const DefinedName*> names;
  if (!workbook.names) return names;
  for (const DefinedName& name : *workbook.names) {
    if (const auto parts = printReferenceParts(name); parts && parts->size() > 1) continue;
    if (name.sheetID) {
      const bool written = std::any_of(sheets.begin(), sheets.end(),
                                       [&](const Sheet* sheet) { return sheet->id == *name.sheetID; });
      if (!written) continue;
    }
    names.push_back(&name);
  }
  return names;
}

bool hasCalculableFormulas(const Workbook& workbook) {
  for (const Sheet& sheet : workbook.sheets) {
    if (sheet.readOnlyReason) continue;
    for (const auto& entry : sheet.cells) {
      if (!entry.second.input.empty() && entry.second.input.front() == '=') return true;
    }
  }
  return false;
}

namespace {

bool calculationRequestMentionsTimeOrChance(std::string_view text) {
  static constexpr std::string_view kNames[] = {"RAND", "NOW", "TODAY", "CELL", "INFO"};
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char first = static_cast<char>(text[at] & ~0x20);
    if (first != 'R' && first != 'N' && first != 'T' && first != 'C' && first != 'I') continue;
    for (const std::string_view name : kNames) {
      if (name.front() != first || text.size() - at < name.size()) continue;
      std::size_t matched = 1;
      while (matched < name.size() && static_cast<char>(text[at + matched] & ~0x20) == name[matched]) ++matched;
      if (matched == name.size()) return true;
    }
  }
  return false;
}

}  // namespace

bool callsTimeOrChanceFunctions(const Workbook& workbook) {
  if (workbook.names)
    for (const DefinedName& name : *workbook.names)
      if (calculationRequestMentionsTimeOrChance(name.formula)) return true;
  for (const Sheet& sheet : workbook.sheets) {
    if (sheet.readOnlyReason) continue;
    for (const auto& entry : sheet.cells) {
      const std::string& input = entry.second.input;
      if (!input.empty() && input.front() == '=' && calculationRequestMentionsTimeOrChance(input)) return true;
    }
  }
  return false;
}

// Grown and copied into rather than inserted: a request is millions of these small appends, and
// the vector's general range insertion costs several times the copy.
void appendRequestU32(std::uint32_t value, RequestBytes& buffer) {
  const std::size_t at = buffer.size();
  buffer.resize(at + 4);
  putRequestU32(value, buffer.data() + at);
}

void appendUTF8Bytes(std::string_view text, RequestBytes& buffer) {
  if (text.empty()) return;
  const std::size_t at = buffer.size();
  buffer.resize(at + text.size());
  std::memcpy(buffer.data() + at, text.data(), text.size());
}

Outcome<void> appendRequestText(std::string_view text, RequestBytes& buffer) {
  if (text.size() > format::kMaxTextBytes) return FileError(kCellTextTooLongSentence);
  appendRequestU32(static_cast<std::uint32_t>(text.size()), buffer);
  appendUTF8Bytes(text, buffer);
  return {};
}

RequestCellRecord requestCellRecord(const Cell& cell, std::int64_t row, std::int64_t column,
                                    const std::vector<TableArea>& tables) {
  std::string kept;
  const CellRecordView view = classifyCell(cell, kept);
  RequestCellRecord record;
  record.kind = view.kind;
  record.width = view.width;
  record.height = view.height;
  record.text =
      view.formula ? requestFormulaText(view.text, row, column, tables, view.legacy) : std::string(view.text);
  return record;
}

Outcome<RequestBytes> writeCalculationRequest(const Workbook& workbook, const std::vector<const Sheet*>& sheets,
                                              const std::vector<const DefinedName*>& names,
                                              std::string_view timeZone) {
  RequestBytes buffer;
  buffer.reserve(std::min(kMaxReserve, kReservePerCell * workbook.storedCellCount()));

  appendRequestU32(format::kProtocol, buffer);
  if (auto written = appendRequestText(timeZone, buffer); !written) return written.error();
  const bool date1904 = workbook.source && workbook.source->date1904 == true;
  appendRequestU32(date1904 ? format::kDateSystem1904 : format::kDateSystem1900, buffer);

  const std::vector<ExternalBook>* books = workbook.source ? &workbook.source->externalBooks : nullptr;
  appendRequestU32(static_cast<std::uint32_t>(sheets.size()), buffer);
  for (const Sheet* sheet : sheets) {
    if (auto written = writeSheet(*sheet, buffer, books); !written) return written.error();
  }

  appendRequestU32(static_cast<std::uint32_t>(names.size()), buffer);
  for (const DefinedName* name : names) {
    if (auto written = appendRequestText(name->name, buffer); !written) return written.error();
    // A name over another workbook refers to the values cached of it.
    std::optional<std::string> over;
    if (books && !books->empty()) over = formulaOverExternalValues(name->formula, *books);
    // A name's formula too long for the engine leaves that name out (with the engine's warning).
    if (auto written =
            appendRequestText(formulaWithinRequest(addParameterNamePrefixes(over ? *over : name->formula)), buffer);
        !written)
      return written.error();
    std::uint32_t scope = format::kWorkbookScope;
    if (name->sheetID) {
      for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (sheets[i]->id == *name->sheetID) {
          scope = static_cast<std::uint32_t>(i);
          break;
        }
      }
    }
    appendRequestU32(scope, buffer);
    appendRequestU32(name->hidden == true ? 1 : 0, buffer);
    if (auto written = appendRequestText(name->comment.value_or(""), buffer); !written) return written.error();
    if (overLimit(buffer)) return FileError(kRequestTooLargeSentence);
  }

  if (auto written = appendRequestText(encodeCalculationTables(calculationTables(sheets)), buffer); !written)
    return written.error();
  if (overLimit(buffer)) return FileError(kRequestTooLargeSentence);
  return buffer;
}

Outcome<RequestBytes> writeCalculationRequest(const Workbook& workbook, const std::vector<const Sheet*>& sheets,
                                              const std::vector<const DefinedName*>& names) {
  return writeCalculationRequest(workbook, sheets, names, local_calendar::host_zone());
}

Outcome<RequestBytes> writePartialCalculationRequest(const Workbook& workbook, const std::vector<const Sheet*>& sheets,
                                                     const std::vector<std::vector<PartialRequestCell>>& cells,
                                                     std::string_view timeZone) {
  if (cells.size() != sheets.size()) return FileError(kInvalidCalculationAddressSentence);
  std::size_t total = 0;
  for (const auto& list : cells) total += list.size();
  RequestBytes buffer;
  buffer.reserve(std::min(kMaxReserve, 64 + kReservePerCell * total));
  appendRequestU32(format::kProtocol, buffer);
  if (auto written = appendRequestText(timeZone, buffer); !written) return written.error();
  const bool date1904 = workbook.source && workbook.source->date1904 == true;
  appendRequestU32(date1904 ? format::kDateSystem1904 : format::kDateSystem1900, buffer);
  appendRequestU32(static_cast<std::uint32_t>(sheets.size()), buffer);
  std::string kept;
  for (std::size_t s = 0; s < sheets.size(); ++s) {
    const Sheet& sheet = *sheets[s];
    if (auto written = appendRequestText(sheet.name, buffer); !written) return written.error();
    appendRequestU32(static_cast<std::uint32_t>(cells[s].size()), buffer);
    const std::vector<TableArea> tables = sheetTableAreas(sheet);
    for (const PartialRequestCell& cell : cells[s]) {
      if (cell.value) {
        const Address& at = cell.address;
        if (at.row < 0 || at.row >= kMaxRows || at.col < 0 || at.col >= kMaxColumns)
          return FileError(kInvalidCalculationAddressSentence);
        appendRequestU32(static_cast<std::uint32_t>(at.row + 1), buffer);
        appendRequestU32(static_cast<std::uint32_t>(at.col + 1), buffer);
        appendRequestU32(cell.value->kind, buffer);
        if (auto written = appendRequestText(cell.value->text, buffer); !written) return written.error();
        continue;
      }
      const Cell* stored = sheet.cells.find(cell.address);
      if (stored == nullptr || stored->input.empty()) return FileError(kInvalidCalculationAddressSentence);
      if (auto written = writeCellRecord(cell.address, *stored, tables, kept, buffer,
                                              workbook.source ? &workbook.source->externalBooks : nullptr); !written)
        return written.error();
    }
    if (auto written = writeSheetLayout(sheet, buffer); !written) return written.error();
  }
  appendRequestU32(0, buffer);  // no names
  if (auto written = appendRequestText("[]", buffer); !written) return written.error();
  if (overLimit(buffer)) return FileError(kRequestTooLargeSentence);
  return buffer;
}

Outcome<RequestBytes> encodeCalculationRequest(const Workbook& workbook) {
  const std::vector<const Sheet*> sheets = calculationSheets(workbook);
  const std::vector<const DefinedName*> names = calculationNames(workbook, sheets);
  const std::string timeZone = local_calendar::host_zone();

  const auto started = std::chrono::steady_clock::now();
  struct RecordTime {
    std::chrono::steady_clock::time_point started;
    ~RecordTime() {  // also when the writer throws (cancellation)
      const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
      InteractionMetrics::shared().record(kRequestEncodingMetric, elapsed.count());
    }
  } recordTime{started};
  Outcome<RequestBytes> request = writeCalculationRequest(workbook, sheets, names, timeZone);
  if (!request) return request;
  if (request->size() > calc_request::kMaxRequestBytes) return FileError(kRequestTooLargeSentence);
  return request;
}

}  // namespace tarnell
