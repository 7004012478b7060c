// A block with formulas pasted into a real workbook survives a save and a reopen, and another
// program reads its calculated values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <variant>

#include "commands/CellChanges.h"
#include "corpus_folder.h"
#include "data-tools/PasteCells.h"
#include "model/Sheet.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "libreoffice_heap.h"

namespace tarnell {
namespace {

TEST(PasteRoundTrip, PastedFormulasComeBackAfterSaveAndOtherProgramsReadTheirValues) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  ImportOutcome opened = importExcelWorkbook((corpus / "ConditionalFormattingSamples.xlsx").string());
  ASSERT_TRUE(opened);
  const Workbook book = std::move(opened).value();
  // This reference points into book, so book must outlive it; book is const and serves below as
  // the untouched original to compare with.
  const Sheet& sheet = book.sheets.front();

  // A block copied from K201:L201 pasted in place: 5 and a formula doubling it.
  ClipboardCells payload;
  // Addresses count from zero, row first: row 200 and column 10 are K201, so the second cell of
  // the block is L201.
  payload.grid.origin = Address{200, 10};
  Cell five, twice;
  five.input = "5";
  twice.input = "=K201*2";
  five.styleBox = twice.styleBox = internStyle(CellStyle{});
  payload.grid.cells = {{five, twice}};
  // The target equals the payload's origin, so the paste moves by zero rows and columns and the
  // formula must still read =K201*2.
  Outcome<PastedCells> pasted = pasteCopiedAreas(payload, sheet, 200, 10, PasteMode::cellsAndFormatting, false);
  ASSERT_TRUE(pasted);
  CellChangeBatch batch(pasted->cells.begin(), pasted->cells.end());
  auto prepared = prepareCellChanges(book, nullptr, sheet.id, batch);
  ASSERT_TRUE(std::holds_alternative<PreparedChange>(prepared));
  const Workbook edited = std::get<PreparedChange>(prepared).book;

  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tarnell-paste-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path saved = folder / "pasted.xlsx";
  Outcome<void> written = saveWorkbook(edited, saved);
  ASSERT_TRUE(written) << written.error().message;
  ImportOutcome reopened = importExcelWorkbook(saved.string());
  ASSERT_TRUE(reopened);
  const Sheet& back = std::move(reopened).value().sheets.front();
  EXPECT_EQ(back.cellAt(200, 10).input, "5");
  EXPECT_EQ(back.cellAt(200, 11).input, "=K201*2");
  // A1 lies outside the pasted block, so it must match the workbook as first opened.
  EXPECT_EQ(back.cellAt(0, 0).input, sheet.cellAt(0, 0).input);

  // The round trip has been checked by now, so a missing soffice skips only the last part.
  // GTEST_SKIP returns at once, hence the removal before it.
  if (std::system("command -v soffice > /dev/null 2>&1") != 0) {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "LibreOffice is not installed; the saved file was not read by another program.";
  }
  // The cd makes pasted.csv land in the test folder, and HOME keeps the LibreOffice profile there
  // too. After 420 seconds timeout asks soffice to stop, and 10 seconds later kills it.
  const std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() +
                              "' " + testlibreoffice::kHeapSetting +
                              "timeout -k 10 420 soffice --headless --convert-to csv pasted.xlsx > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream csv(folder / "pasted.csv");
  std::stringstream text;
  // If the CSV could not be opened, text stays empty and the search below fails.
  text << csv.rdbuf();
  // The pasted row ends with the two values; quoted fields may span lines, so the text is searched.
  EXPECT_NE(text.str().find(",5,10\n"), std::string::npos) << text.str().substr(0, 400);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tarnell
