#include "calculation/CanonicalOutputReader.h"

#include <cstdint>

#include "model/ValueText.h"

namespace tarnell {

namespace {

bool validRow(std::int64_t row) { return row >= 1 && row <= kMaxRows; }
bool validColumn(std::int64_t column) { return column >= 1 && column <= kMaxColumns; }

// An array size: none (0 by 0) or at least one row and column, all of it on the sheet from
// the cell that reports it.
bool validArraySize(const CalculationOutput::ResultCell& cell) {
  if (cell.width == 0 && cell.height == 0) return true;
  if (cell.width < 1 || cell.height < 1) return false;
  std::int64_t area = 0;
  std::int64_t lastRow = 0;
  std::int64_t lastColumn = 0;
  if (__builtin_mul_overflow(cell.width, cell.height, &area)) return false;
  if (__builtin_add_overflow(cell.row, cell.height - 1, &lastRow)) return false;
  if (__builtin_add_overflow(cell.column, cell.width - 1, &lastColumn)) return false;
  return area <= kMaxRows * kMaxColumns && lastRow <= kMaxRows && lastColumn <= kMaxColumns;
}

}  // namespace

// The cells of an answer in the engine's own form: every cell object opens with this text,
// which no text value of that form can hold (it has no escaped quote).
std::size_t canonicalCellCount(std::string_view text) {
  constexpr std::string_view kCellOpening = R"({"sheet":)";
  std::size_t count = 0;
  for (std::size_t at = text.find(kCellOpening); at != std::string_view::npos;
       at = text.find(kCellOpening, at + kCellOpening.size()))
    ++count;
  return count;
}

// The cells of each of the request's sheets in an answer of the engine's own form, by the
// number each cell opens with (one out of range is left out: the reading refuses it).
std::vector<std::size_t> canonicalCellCountsBySheet(std::string_view text, std::size_t sheetCount) {
  constexpr std::string_view kCellOpening = R"({"sheet":)";
  std::vector<std::size_t> counts(sheetCount, 0);
  for (std::size_t at = text.find(kCellOpening); at != std::string_view::npos;
       at = text.find(kCellOpening, at)) {
    at += kCellOpening.size();
    std::size_t sheet = 0;
    std::size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6; ++at, ++digits)
      sheet = sheet * 10 + static_cast<std::size_t>(text[at] - '0');
    if (digits > 0 && sheet < sheetCount) ++counts[sheet];
  }
  return counts;
}

// The sentence of the check an answered cell fails, if any: its sheet among the request's
// `sheetCount`, its place and its anchor's on the sheet, and its array's size.
const char* checkResultCell(const CalculationOutput::ResultCell& cell, std::size_t sheetCount) {
  if (cell.sheet < 0 || static_cast<std::uint64_t>(cell.sheet) >= sheetCount || !validRow(cell.row) ||
      !validColumn(cell.column))
    return kInvalidCoordinateSentence;
  if (cell.anchorRow && cell.anchorColumn && (!validRow(*cell.anchorRow) || !validColumn(*cell.anchorColumn)))
    return kInvalidCoordinateSentence;
  if (!validArraySize(cell)) return kInvalidArraySizeSentence;
  return nullptr;
}

// A checked answered cell as kept; its texts are moved out.
CalculatedCell calculatedFromResult(CalculationOutput::ResultCell& cell) {
  std::optional<Address> anchor;
  if (cell.anchorRow && cell.anchorColumn) anchor = Address{*cell.anchorRow - 1, *cell.anchorColumn - 1};
  // A cause this program does not know tells it nothing.
  const ResultCause cause = cell.cause == kUnknownFunctionCause ? ResultCause::unknownFunction : ResultCause::none;
  return CalculatedCell{resultCellValue(cell.kind, std::move(cell.value)), anchor, static_cast<std::int32_t>(cell.width),
                        static_cast<std::int32_t>(cell.height), cell.dynamic, cause, std::move(cell.message)};
}

}  // namespace tarnell
