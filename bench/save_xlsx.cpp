// Saving a 200,000-cell workbook after a one-cell edit: the round trip rewrites one worksheet
// part, packs the folder with the zip tool and reads the result back. The time is reported as
// a whole and split into rewrite (unpacking and patching), pack and check.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "model/Workbook.h"
#include "package-writer/FreshPackage.h"
#include "package-writer/SavePipeline.h"
#include "package-writer/SheetChanges.h"
#include "platform/FileAccess.h"
#include "platform/TemporaryFolder.h"

namespace {

using namespace tarnell;

// Two sheets of 100,000 cells each (numbers and texts), saved once as the source package.
Workbook sourceBook(const std::filesystem::path& folder) {
  Workbook book;
  for (int s = 0; s < 2; ++s) {
    Sheet sheet;
    sheet.id = "S" + std::to_string(s + 1);
    sheet.name = "Sheet" + std::to_string(s + 1);
    for (std::int64_t row = 0; row < 10'000; ++row) {
      for (std::int64_t col = 0; col < 10; ++col) {
        Cell cell;
        // Even columns hold numbers and odd columns texts: row 3 has "34" in column 4 and "text 3"
        // in column 5. The five texts of a row are equal.
        cell.input = col % 2 == 0 ? std::to_string(row * 10 + col) : "text " + std::to_string(row);
        // Packs sheet, row and column into one number that starts at 1. Row 2, column 3 of the
        // second sheet gives 1 + 3 + 32,768 + 2,147,483,648 = 2,147,516,420. Columns stay below
        // 16,384 and the row part below 2^31, so no two cells share a number.
        cell.sourceCellLocation = 1 + static_cast<std::uint64_t>(col) + 16384 * static_cast<std::uint64_t>(row) +
                                  (std::uint64_t{1} << 31) * static_cast<std::uint64_t>(s);
        sheet.cells.set({row, col}, cell);
      }
    }
    book.sheets.push_back(std::move(sheet));
  }
  const std::filesystem::path file = folder / "source.xlsx";
  // The writer asks this callback for the value of a cell; a position without a stored cell gives
  // a blank.
  writeFreshPackage(book, [](const Sheet& sheet, std::int64_t row, std::int64_t col) {
    const Cell* cell = sheet.cells.find({row, col});
    return cell ? literalCellValue(*cell) : Value::blank();
  }, file);
  const Outcome<std::string> bytes = readFileBytes(file, 64'000'000);
  // The function returns a plain Workbook with no room for an error, so a failed read is thrown.
  if (!bytes) throw std::runtime_error(bytes.error().message);
  ExcelSource source;
  source.archive = PackageBytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
  // The source keeps the sheets as they were written to the archive. The benchmark edits
  // book.sheets afterwards, which leaves that cell as the difference between the two.
  source.sheets = book.sheets;
  // The keys must equal the sheet ids assigned above, since they tie each sheet to its part in the
  // archive.
  source.paths = {{"S1", "xl/worksheets/sheet1.xml"}, {"S2", "xl/worksheets/sheet2.xml"}};
  source.styles = {CellStyle{}};
  book.source = SharedOptional<ExcelSource>(std::move(source));
  return book;
}

void BM_SaveAfterOneCellEdit(benchmark::State& state) {
  Outcome<TemporaryFolder> folder = TemporaryFolder::create("tarnell-bench-");
  if (!folder) {
    state.SkipWithError(folder.error().message.c_str());
    return;
  }
  Workbook book = sourceBook(folder->path());
  // The cell exists, as rows 0 to 9,999 and columns 0 to 9 are filled. Its input changes from
  // "50004" to "42", a number in both cases, and the copy keeps its sourceCellLocation.
  Cell edited = *book.sheets[0].cells.find({5000, 4});
  edited.input = "42";
  book.sheets[0].cells.set({5000, 4}, edited);
  const std::filesystem::path destination = folder->path() / "saved.xlsx";
  double rewrite = 0, pack = 0, check = 0;
  for (auto _ : state) {
    SaveReport report;
    SaveOptions options;
    // The options hold only the address of the report, so it must outlive the call. A new one per
    // round keeps the figures of separate saves apart.
    options.report = &report;
    const Outcome<void> saved = writeWorkbookPackage(book, destination, options);
    if (!saved) {
      state.SkipWithError(saved.error().message.c_str());
      return;
    }
    rewrite += std::chrono::duration<double, std::milli>(report.rewrite).count();
    pack += std::chrono::duration<double, std::milli>(report.pack).count();
    check += std::chrono::duration<double, std::milli>(report.check).count();
  }
  // The sums are divided by the number of saves, so each counter is a mean in milliseconds per
  // save. A failed save returns earlier and sets no counters.
  const double runs = static_cast<double>(state.iterations());
  state.counters["rewrite_ms"] = rewrite / runs;
  state.counters["pack_ms"] = pack / runs;
  state.counters["check_ms"] = check / runs;
  state.counters["cells"] = static_cast<double>(book.storedCellCount());
}
BENCHMARK(BM_SaveAfterOneCellEdit)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
