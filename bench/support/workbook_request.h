#pragma once
// Generated workbooks and their calculation requests, shared by the calculation benchmarks.
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <utility>

#include "calculation/CalculationRequest.h"
#include "model/Workbook.h"

namespace tarnell::bench {

// A one-sheet workbook of `rows` x `columns` cells, each typed as `input(row, column)` gives
// (zero-based); an empty input leaves the cell out.
template <typename Input>
Workbook gridWorkbook(std::int64_t rows, std::int64_t columns, Input input) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  sheet.rowCount = rows;
  sheet.columnCount = columns;
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t c = 0; c < columns; ++c) {
      Cell cell;
      cell.input = input(r, c);
      if (!cell.input.empty()) sheet.setCell(r, c, std::move(cell));
    }
  }
  return book;
}

// The request the application would send for the workbook; empty when it cannot be encoded,
// which the benchmark then reports as an error.
inline RequestBytes requestFor(const Workbook& book) {
  Outcome<RequestBytes> encoded = encodeCalculationRequest(book);
  return encoded ? std::move(*encoded) : RequestBytes{};
}

// The process's peak resident memory so far, in megabytes.
inline double peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes
}

}  // namespace tarnell::bench
