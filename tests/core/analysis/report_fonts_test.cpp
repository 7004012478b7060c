// The report sheets of the analysis tools name no font: their cells show the workbook's default
// font, as new cells do, so a desktop without the fonts of other systems shows no font
// substitution for them, and the saved file read back asks for no other font either.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../package-writer/save_fixture.h"
#include "analysis/Sensitivity.h"
#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/TarnellDocument.h"
#include "model/SheetHelpers.h"
#include "model/StandardCellLook.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"

namespace tarnell {
namespace {

// Only the font the application ships, as on a desktop that has no other.
bool reportFontShipped(const std::string& name) { return name == kStandardFontName; }

TEST(ReportFonts, ReportsTakeTheWorkbooksDefaultFont) {
  Workbook book = newWorkbook();
  Sheet& data = book.sheets[0];
  for (int row = 0; row < 6; ++row) {
    Cell y;
    y.input = std::to_string(3 + 2 * row + row % 2);
    data.setCell(row, 0, y);
    Cell x;
    x.input = std::to_string(row + 1);
    data.setCell(row, 1, x);
  }
  Cell formula;
  formula.input = "=A1*2";
  data.setCell(0, 3, formula);
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(book);
  document->setSavedSnapshot(book);
  const std::string sheetID = data.id;

  const struct {
    const char* command;
    nlohmann::json args;
  } reports[] = {
      {"descriptiveStatistics:", {{"button", "Add Report"}, {"Input range", "A1:B6"}}},
      {"regressionReport:",
       {{"button", "Add Report"}, {"Response (Y) range", "A1:A6"}, {"Predictor (X) range", "B1:B6"}}},
      {"sensitivityReport:",
       {{"button", kSensitivityAddButton},
        {"Formula cell", "D1"},
        {"Column input cell", "A1"},
        {"Column input values", "1, 2, 3"}}},
  };
  for (const auto& report : reports) {
    SCOPED_TRACE(report.command);
    const CommandContext context =
        headlessCommandContext(*document, sheetID, {Selection{{0, 0}, {0, 0}}}, report.args, false);
    const CommandCommitResult result =
        commitCommandEffect(*document, sheetID, CommandRegistry::shared().run(report.command, context));
    ASSERT_TRUE(result.ok) << result.message;
  }
  ASSERT_EQ(document->book().sheets.size(), 4U);
  EXPECT_EQ(missingWorkbookFonts(document->book(), reportFontShipped), std::vector<std::string>{});

  savetest::ScratchFolder folder;
  const std::filesystem::path saved = folder.path() / "reports.xlsx";
  const Outcome<void> written = saveWorkbook(document->book(), saved);
  ASSERT_TRUE(written) << written.error().message;
  ImportOutcome back = importExcelWorkbook(saved.string());
  ASSERT_TRUE(back) << back.error().error.message;
  ASSERT_EQ(back->sheets.size(), 4U);
  EXPECT_EQ(missingWorkbookFonts(*back, reportFontShipped), std::vector<std::string>{});
  // The headings keep their bold text on a fill.
  for (std::size_t sheet = 1; sheet < 4; ++sheet) {
    const CellStyle heading = back->sheets[sheet].cellAt(0, 0).style();
    EXPECT_TRUE(heading.bold) << back->sheets[sheet].name;
    EXPECT_NE(heading.fill, "none") << back->sheets[sheet].name;
  }
}

}  // namespace
}  // namespace tarnell
