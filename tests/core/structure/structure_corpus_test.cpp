// Insert Rows at A2 of the first sheet of every workbook of the corpus that opens, as a user
// would try it on files from other programs: each refusal is one this list expects for that
// file, word for word, so a new refusal fails; every edit that runs is saved, and the save
// opens again with the first sheet's formulas as the edit left them.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "corpus_folder.h"
#include "../package-writer/save_fixture.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "structure/StructureEdits.h"
#include "structure/StructureFormulaLimits.h"
#include "structure/StructureGuards.h"

namespace tarnell {
namespace {

namespace msg = structure_messages;

// The refusals that protect data: drawings and pivots the model does not hold (the two notes
// refusals are embedded objects drawn by a legacy drawing), protection, external links and
// other linked definitions (custom views, an unknown workbook extension), legacy arrays, and
// chartsheets whose charts read the edited sheet. Every other file of the corpus edits.
const std::map<std::string, std::string>& expectedCorpusRefusals() {
  static const std::map<std::string, std::string> refusals = {
      {"45540_classic_Header.xlsx", msg::kUnsupportedDrawings},
      {"45544.xlsx", msg::kUnsupportedDrawings},
      {"47504.xlsx", msg::kUnsupportedDrawings},
      {"51850.xlsx", msg::kUnsupportedDrawings},
      {"52348.xlsx", msg::kUnsupportedDrawings},
      {"54399.xlsx", msg::kWorkbookExtensions},
      {"57798.xlsx", msg::kSharedArrays},
      {"58325_db.xlsx", msg::kAnnotations},
      {"60255_extra_drawingparts.xlsx", msg::kUnmodeledSheet},
      {"64450.xlsx", msg::kPivots},
      {"64750.xlsx", msg::kWorkbookExtensions},
      {"66365.xlsx", msg::kSharedArrays},
      {"ConditionalFormattingSamples.xlsx", msg::kUnsupportedDrawings},
      {"ExcelPivotTableSample.xlsx", msg::kPivots},
      {"HsGetVal.xlsx", msg::kWorkbookExtensions},
      {"SimpleScatterChart.xlsx", msg::kUnmodeledSheet},
      {"WithChartSheet.xlsx", msg::kPivots},
      {"WithEmbeded.xlsx", msg::kAnnotations},
      {"WithTextBox.xlsx", msg::kUnsupportedDrawings},
      {"chart_sheet.xlsx", msg::kUnmodeledSheet},
      // Its chart sheet's drawing, read now, holds what the model does not.
      {"clusterfuzz-testcase-minimized-POIXSSFFuzzer-5265527465181184.xlsx", msg::kUnsupportedDrawings},
      {"workbookProtection-workbook_password-2013.xlsx", msg::kProtected},
      {"workbookProtection_workbook_revision_protected.xlsx", msg::kWorkbookExtensions},
      {"workbookProtection_worksheet_protected.xlsx", msg::kProtected},
  };
  return refusals;
}

std::map<std::string, std::string> corpusFormulas(const Sheet& sheet) {
  std::map<std::string, std::string> formulas;
  for (const auto& [at, cell] : sheet.cells)
    if (!cell.input.empty() && cell.input.front() == '=') formulas[cellKey(at)] = cell.input;
  return formulas;
}

TEST(StructureCorpus, InsertRowAtA2RefusesOnlyWhatItMust) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  std::map<std::string, int> counts;
  int opened = 0;
  int refused = 0;
  savetest::ScratchFolder folder;
  for (const std::filesystem::path& file : testcorpus::workbooks(TARNELL_CORPUS_DIR, ".xlsx")) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    ImportOutcome read = importExcelWorkbook(file.string());
    if (!read || read->sheets.empty()) continue;
    ++opened;
    const Workbook book = std::move(read).value();
    const Outcome<Workbook> edited = applyRowColumnEdit(book, book.sheets[0].id, true, 1, 1, false);
    const auto expected = expectedCorpusRefusals().find(name);
    if (!edited) {
      ++refused;
      ++counts[edited.error().message];
      if (expected == expectedCorpusRefusals().end()) {
        ADD_FAILURE() << "newly refused: " << edited.error().message;
      } else {
        EXPECT_EQ(edited.error().message, expected->second);
      }
      continue;
    }
    if (expected != expectedCorpusRefusals().end())
      ADD_FAILURE() << "expected the refusal \"" << expected->second << "\", but the edit ran";
    const std::filesystem::path saved = folder.path() / "edited.xlsx";
    const Outcome<void> written = saveWorkbook(*edited, saved);
    ASSERT_TRUE(written) << written.error().message;
    ImportOutcome back = importExcelWorkbook(saved.string());
    ASSERT_TRUE(back) << back.error().error.message;
    ASSERT_FALSE(back->sheets.empty());
    EXPECT_EQ(corpusFormulas(back->sheets[0]), corpusFormulas(edited->sheets[0]));
  }
  std::cout << opened << " workbooks opened, " << refused << " refused Insert Rows at A2\n";
  for (const auto& [message, count] : counts) std::cout << "  " << count << "  " << message << "\n";
}

}  // namespace
}  // namespace tarnell
