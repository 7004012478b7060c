// Typing over cells of a shared formula in a real workbook, and filling from a legacy array: the
// save succeeds, the edited cells hold what was typed, and every other member keeps its formula
// and its value, as this program and LibreOffice read the saved file back.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data-tools/CellChangeSet.h"
#include "fill/FillSeries.h"
#include "model/Address.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "platform/ChildProcess.h"
#include "save_fixture.h"
#include "heavy_test.h"
#include "libreoffice_heap.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// LibreOffice's own .xlsx of a file (it reads, recalculates where the file asks, and writes);
// nothing when it is not installed or fails.
std::optional<fs::path> sharedFormulaOfficeCopy(const fs::path& file, const fs::path& folder) {
  // The program is looked for at this one path. When nothing is there the function returns before
  // it makes any folder, and the caller gets the same empty result as for a conversion that
  // failed.
  const fs::path office = "/usr/bin/soffice";
  if (!fs::exists(office)) return std::nullopt;
  const fs::path out = folder / "office";
  // The converted file keeps the input's name, so it needs a folder of its own: shared.xlsx in the
  // test folder becomes office/shared.xlsx and the saved file stays as it was.
  fs::create_directories(out);
  ChildProcessRequest request;
  request.executable = office.string();
  request.arguments = {"-env:UserInstallation=file://" + (folder / "profile").string(), "--headless", "--norestore",
                       "--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir", out.string(), file.string()};
  request.environment = {"HOME=" + folder.string(), "PATH=/usr/bin:/bin",
                         std::string(testlibreoffice::kHeapVariable) + "=" + testlibreoffice::kHeapTunables};
  request.outputCap = 1'000'000;
  request.timeout = std::chrono::minutes(7);  // only a LibreOffice that hangs takes this long
  const Outcome<ChildProcessResult> run = runChildProcess(request);
  // A successful exit alone is not proof, because soffice can end normally without having written
  // anything, so the output must exist as well. Only an input named .xlsx can be found here, as
  // the converter gives its output that extension.
  if (!run || !run->succeeded() || !fs::exists(out / file.filename())) return std::nullopt;
  return out / file.filename();
}

TEST(SharedFormulaSave, TypingOverMembersAndTheAnchorKeepsTheRestOfTheGroup) {
  const fs::path source = fs::path(TARNELL_CORPUS_DIR) / "shared_formulas.xlsx";
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  ImportOutcome opened = importExcelWorkbook(source.string());
  ASSERT_TRUE(opened) << opened.error().error.message;
  // This workbook stays unedited for the whole test: each case starts from a copy of it, and the
  // formulas and values read back are compared with its cells.
  const Workbook original = std::move(opened).value();
  const Sheet& sheet = original.sheets.front();
  // A2:A41 share "=B2" from A2.
  for (std::int64_t row = 1; row <= 40; ++row) {
    // Rows and columns count from zero, so {1, 0} is A2 and {40, 0} is A41. Each member must
    // already carry its own shifted formula: row 19 is A20 and holds "=B20".
    const Cell* cell = sheet.cells.find({row, 0});
    ASSERT_TRUE(cell && cell->formulaKind() == "shared") << row;
    ASSERT_EQ(cell->input, "=B" + std::to_string(row + 1));
  }
  // The three cells stand at the start, inside and at the end of the group. A2 is the anchor the
  // others take their formula from, so typing over it is the case where the remaining members
  // could lose theirs.
  const std::map<std::string, std::string> typed = {{"A2", "=B2&\"!\""}, {"A20", "typed over"}, {"A41", "=LEN(B41)"}};
  const std::vector<std::vector<std::string>> cases = {{"A20"}, {"A41"}, {"A2"}, {"A2", "A20", "A41"}};
  for (const std::vector<std::string>& edited : cases) {
    const std::string label = edited.size() == 1 ? edited.front() : "all three";
    // A fresh copy for each case keeps the edits of one case out of the next.
    Workbook book = original;
    for (const std::string& key : edited) {
      // The result of find is used without a check, which holds because the loop above has shown
      // that every cell from A2 to A41 exists.
      Cell cell = *book.sheets.front().cells.find(*parseAddress(key));
      cell.retype(typed.at(key));
      book.sheets.front().setCell(parseAddress(key)->row, parseAddress(key)->col, cell);
    }
    savetest::ScratchFolder folder;
    const fs::path destination = folder.path() / "shared.xlsx";
    // The test itself asks for no recalculation between typing and saving, yet the checks below
    // expect the new formulas in A2 and A41 to come back with values.
    const Outcome<void> saved = saveWorkbook(book, destination);
    ASSERT_TRUE(saved.ok()) << label << ": " << saved.error().message;
    ImportOutcome reopened = importExcelWorkbook(destination.string());
    ASSERT_TRUE(reopened) << label;
    // Declared outside the block below because the list of reads keeps a pointer to the workbook
    // inside it.
    std::optional<ImportOutcome> office;
    // Only the case with all three edits goes through LibreOffice, so one slow conversion covers
    // every kind of edit.
    if (edited.size() == 3) {
      if (const std::optional<fs::path> copy = sharedFormulaOfficeCopy(destination, folder.path())) {
        office.emplace(importExcelWorkbook(copy->string()));
        ASSERT_TRUE(*office) << "LibreOffice's copy does not open";
      } else {
        std::cout << "LibreOffice is not installed: its reading of the saved file is not checked\n";
      }
    }
    // Both readings go through the same checks. The list holds plain pointers into the two import
    // results, which must therefore outlive the loop.
    std::vector<std::pair<std::string, const Workbook*>> reads = {{"saved", &*reopened}};
    if (office) reads.emplace_back("LibreOffice", &**office);
    for (const auto& [reader, read] : reads) {
      const Sheet& back = read->sheets.front();
      for (std::int64_t row = 1; row <= 40; ++row) {
        const std::string key = "A" + std::to_string(row + 1);
        const Cell was = *sheet.cells.find({row, 0});
        const Cell now = back.cellAt(row, 0);
        // A cell counts as typed over only in the cases that list it: when only A20 is edited, A2
        // and A41 must still show their old formula and value.
        if (typed.count(key) && std::find(edited.begin(), edited.end(), key) != edited.end()) {
          EXPECT_EQ(now.input, typed.at(key)) << label << " " << reader << " " << key;
          continue;
        }
        EXPECT_EQ(now.input, was.input) << label << " " << reader << " " << key;
        ASSERT_TRUE(now.cachedValue) << label << " " << reader << " " << key;
        EXPECT_EQ(std::string(*now.cachedValue), std::string(*was.cachedValue)) << label << " " << reader << " " << key;
      }
      if (std::find(edited.begin(), edited.end(), "A2") != edited.end()) {
        ASSERT_TRUE(back.cellAt(1, 0).cachedValue) << reader;
        // A2 was "=B2", so its old value is the text of B2, and the new formula must give that
        // same text with "!" after it.
        EXPECT_EQ(std::string(*back.cellAt(1, 0).cachedValue), std::string(*sheet.cells.find({1, 0})->cachedValue) + "!")
            << label << " " << reader;
      }
      if (std::find(edited.begin(), edited.end(), "A41") != edited.end()) {
        const Cell last = back.cellAt(40, 0);
        ASSERT_TRUE(last.cachedValue) << reader;
        const std::string text = *sheet.cells.find({40, 0})->cachedValue;
        // A41 was "=B41", so its old value stands in for the text LEN measures. Comparing as
        // numbers lets "5" and "5.0" agree. The size counts bytes while LEN counts characters, so
        // the check relies on text of single-byte characters.
        EXPECT_EQ(std::stod(std::string(*last.cachedValue)), static_cast<double>(text.size())) << label << " " << reader;
      }
    }
  }
}

// Fill Right from a legacy array's cells (B1 {=A1:A2} over B1:B2 in 66365.xlsx) copies each
// formula alone: the copy is no part of the array, the array stays as it was, and the save
// writes the copy without the source's array formula (it refused the workbook).
TARNELL_HEAVY_TEST(SharedFormulaSave, AFillFromALegacyArrayCopiesItsFormulaAlone) {
  const fs::path source = fs::path(TARNELL_CORPUS_DIR) / "66365.xlsx";
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  ImportOutcome opened = importExcelWorkbook(source.string());
  ASSERT_TRUE(opened) << opened.error().error.message;
  Workbook book = std::move(opened).value();
  const Sheet& sheet = book.sheets.front();
  // These two checks pin down the starting point: B1 must be the anchor of an array over B1:B2, or
  // the fill below would test something else.
  ASSERT_EQ(sheet.cellAt(0, 1).input, "=A1:A2");
  ASSERT_EQ(sheet.cellAt(0, 1).arrayRef(), std::optional<std::string>("B1:B2"));
  FillRequest request;
  // The area is B1:C2, source and target together: filling right takes column B as the source and
  // writes column C.
  request.area = MergeRange{{0, 1}, {1, 2}};
  request.direction = FillDirection::right;
  Outcome<CellChangeSet> fill = computeFillSeries(sheet, request);
  ASSERT_TRUE(fill) << fill.error().message;
  Outcome<Workbook> filled = applyCellChangeSet(*fill, sheet.id, book);
  ASSERT_TRUE(filled) << filled.error().message;
  // One column to the right, the relative reference A1:A2 becomes B1:B2. The result is read from
  // the workbook the change set returned.
  EXPECT_EQ(filled->sheets.front().cellAt(0, 2).input, "=B1:B2");

  savetest::ScratchFolder folder;
  const fs::path destination = folder.path() / "filled.xlsx";
  const Outcome<void> saved = saveWorkbook(*filled, destination);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  const std::string sheetXML = savetest::readPackage(destination).at("xl/worksheets/sheet1.xml");
  // The first and last match being at the same place means the range is not written twice, as it
  // would be if C1 had taken the array's range along. Two failed searches would also be equal, so
  // the check on B1 after reopening is what shows the array is still there.
  EXPECT_EQ(sheetXML.find("ref=\"B1:B2\""), sheetXML.rfind("ref=\"B1:B2\"")) << sheetXML;
  ImportOutcome reopened = importExcelWorkbook(destination.string());
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  const Sheet& back = reopened->sheets.front();
  EXPECT_EQ(back.cellAt(0, 1).input, "=A1:A2");
  EXPECT_EQ(back.cellAt(0, 1).arrayRef(), std::optional<std::string>("B1:B2"));
  // B2 holds no formula of its own: it must still point to B1 as the cell it gets its value from.
  EXPECT_EQ(back.cellAt(1, 1).spillParent(), std::optional<std::string>("B1"));
  EXPECT_EQ(back.cellAt(0, 2).input, "=B1:B2");
  // The copy spills over C1:C2 as a dynamic array of its own, if it is an array at all.
  EXPECT_NE(back.cellAt(0, 2).arrayRef(), std::optional<std::string>("B1:B2"));
  EXPECT_TRUE(back.cellAt(0, 2).formulaKind() != "array" || back.cellAt(0, 2).dynamicArray == true);

  const std::optional<fs::path> copy = sharedFormulaOfficeCopy(destination, folder.path());
  // The checks on this program's own reading have already run by now, so a missing LibreOffice
  // skips only what follows.
  if (!copy) GTEST_SKIP() << "LibreOffice is not installed: its reading of the saved file is not checked";
  ImportOutcome office = importExcelWorkbook(copy->string());
  ASSERT_TRUE(office) << "LibreOffice's copy does not open";
  const Sheet& read = office->sheets.front();
  EXPECT_EQ(read.cellAt(0, 1).arrayRef(), std::optional<std::string>("B1:B2"));
  ASSERT_TRUE(read.cellAt(1, 1).cachedValue);
  // B2 is the second cell of the array and shows the value of A2, so a value here proves the array
  // still covers both rows. C1 shows the first item of B1:B2, which is the value of A1.
  EXPECT_EQ(std::string(*read.cellAt(1, 1).cachedValue), "Bob");
  ASSERT_TRUE(read.cellAt(0, 2).cachedValue);
  EXPECT_EQ(std::string(*read.cellAt(0, 2).cachedValue), "Alice");
}

}  // namespace
}  // namespace tarnell
