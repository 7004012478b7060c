/*
 * Runs the importer over a folder of real workbooks and checks that each one either gives a
 * consistent workbook or is refused with a known sentence. The files are handled in parallel, and
 * each fills its own result record, so the totals are summed only after the parallel call has
 * returned. For an imported file the checks go from the workbook to its sheets and cells, and then
 * the archive is reopened from the bytes the workbook kept, to read its shared strings.
 */
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <set>
#include <string>

#include "package/ExcelArchive.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/PackageStrings.h"
#include "package-reader/SheetCells.h"
#include "package-reader/StylesImport.h"
#include "package-reader/WorkbookPart.h"
#include "heavy_test.h"
#include "import_helpers.h"
#include "parallel_work.h"

namespace tarnell {
namespace {

// Searching backwards from position 0 can match only at the start, so a long message is not
// scanned through.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The sentences an import may end with so far.
bool isSystemSentence(const std::string& message) {
  static const std::set<std::string> sentences = {
      kMacroEnabledMessage,       kSheetCountMessage,     kMissingSheetMessage,   kInvalidSheetsMessage,
      kTooManyCellFormatsMessage, kCellCoordinateMessage, kStoredCellLimitMessage};
  // These sentences open with the cell's place, as in "'S1'!A100001 is beyond the 100,000 rows
  // this program holds.", so only their ending can be compared.
  const bool beyondGrid = message.ends_with(" is beyond the 100,000 rows this program holds.") ||
                          message.ends_with(" is beyond the 16,384 columns this program holds.");
  return packagetest::isArchiveSentence(message) || sentences.count(message) != 0 || beyondGrid ||
         startsWith(message, archive_messages::kMissingPart) || startsWith(message, kUnreadableXmlMessage);
}

// Every real package imports (sheets with their cells, styles, shared strings) or is refused with one of the
// system's sentences; never a crash, a hang or a sanitizer report.
TARNELL_HEAVY_TEST(ImportCorpus, EveryPackageImportsOrIsRefusedWithASentence) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  // Both flags stay false when a refusal turns out to be a cancellation, so such a file counts in
  // neither total.
  struct ImportCorpusFound {
    bool imported = false;
    bool refused = false;
    std::size_t cells = 0;
  };
  // The workbooks several at once.
  const std::vector<ImportCorpusFound> found = testparallel::eachInParallel<ImportCorpusFound>(
      testcorpus::workbooks(corpus), [&](const std::filesystem::path& file, ImportCorpusFound& counted) {
        const std::string path = file.string();
        ImportOutcome outcome = importExcelWorkbook(path);
        if (!outcome) {
          // A fatal assertion returns only from this lambda, so the other workbooks are still
          // checked.
          ASSERT_FALSE(outcome.error().cancelled) << path;
          EXPECT_TRUE(isSystemSentence(outcome.error().error.message)) << path << ": " << outcome.error().error.message;
          counted.refused = true;
          return;
        }
        counted.imported = true;
        const Workbook& workbook = *outcome;
        ASSERT_TRUE(workbook.source.has_value()) << path;
        const ExcelSource& source = *workbook.source;
        EXPECT_GE(workbook.sheets.size(), 1u) << path;
        EXPECT_LE(workbook.sheets.size(), kMaxSheets) << path;
        EXPECT_EQ(source.paths.size(), workbook.sheets.size()) << path;
        EXPECT_FALSE(source.styles.empty()) << path;
        // The workbook keeps the package's bytes, and their count must equal the file's size on
        // disk.
        EXPECT_EQ(source.archive.size(), std::filesystem::file_size(file)) << path;
        std::set<std::string> names;
        for (std::size_t position = 0; position < workbook.sheets.size(); ++position) {
          const Sheet& sheet = workbook.sheets[position];
          // Every cell came from its own place in this sheet's part, and the sheet's extent holds it.
          for (const auto& [address, cell] : sheet.cells) {
            // Unpacking gives an empty optional when there is no location, so this must be
            // asserted before the comparisons below dereference it.
            const std::optional<SourceCellLocation> location = SourceCellLocation::unpack(cell.sourceCellLocation);
            ASSERT_TRUE(location.has_value()) << path;
            EXPECT_EQ(location->row, address.row) << path;
            EXPECT_EQ(location->col, address.col) << path;
            EXPECT_EQ(location->sheetPosition, static_cast<std::int64_t>(position)) << path;
            // A member of an array formula's range has no input of its own, since its formula
            // stands in the parent cell.
            if (cell.spillParent()) {
              EXPECT_TRUE(cell.input.empty()) << path;
            }
          }
          const auto [usedRows, usedColumns] = sheet.usedBounds();
          // The extent has a floor and grows with the content: 300 used rows still need 10,000,
          // while 12,000 used rows need at least 12,000.
          EXPECT_GE(sheet.rowCount, std::max<std::int64_t>(usedRows, 10'000)) << path;
          EXPECT_LE(sheet.rowCount, kMaxRows) << path;
          EXPECT_GE(sheet.columnCount, std::max<std::int64_t>(usedColumns, 52)) << path;
          EXPECT_LE(sheet.columnCount, kMaxColumns) << path;
          EXPECT_TRUE(isValidSheetName(sheet.name)) << path << ": " << sheet.name;
          EXPECT_TRUE(source.paths.count(sheet.id)) << path;
          names.insert(sheet.name);
        }
        // The set drops duplicates, so equal sizes mean that no two sheets share a name.
        EXPECT_EQ(names.size(), workbook.sheets.size()) << path;
        EXPECT_LE(workbook.storedCellCount(), kMaxStoredCells) << path;
        counted.cells = workbook.storedCellCount();

        // The shared strings of the package read without failing.
        Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(source.archive.shared());
        ASSERT_TRUE(archive) << path;
        Outcome<SharedStringTable> strings = loadSharedStrings(*archive);
        ASSERT_TRUE(strings) << path << ": " << strings.error().message;
        // The items are discarded, because the point is only that every index can be read.
        for (std::size_t i = 0; i < strings->size(); ++i)
          (void)strings->item(i, source.styles.front(), defaultThemePalette());
      });
  int importedCount = 0;
  int refusedCount = 0;
  std::size_t cellCount = 0;
  for (const ImportCorpusFound& one : found) {
    importedCount += one.imported ? 1 : 0;
    refusedCount += one.refused ? 1 : 0;
    cellCount += one.cells;
  }
  // Without these two checks, a corpus whose files were all refused, or gave no cells, would pass.
  EXPECT_GT(importedCount, 0);
  EXPECT_GT(cellCount, 0u);
  std::cout << importedCount << " imported (" << cellCount << " cells), " << refusedCount << " refused\n";
}

}  // namespace
}  // namespace tarnell
