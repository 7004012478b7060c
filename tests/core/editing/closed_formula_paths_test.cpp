// Every way text becomes a formula stores it as typing it would: a formula lacking only its
// closing parentheses gets them, and white space left after it goes. Each path runs by its
// registered command, committed as the window commits it (a paste of text, Replace All, the
// calculated column), and the workbook is saved: the file holds closed formulas, which
// LibreOffice calculates and Gnumeric reads without a complaint about parentheses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../package-writer/save_fixture.h"
#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "gnumeric_reading.h"
#include "libreoffice_recalculated.h"
#include "package-writer/SavePipeline.h"
#include "platform/Alerts.h"
#include "platform/Pasteboard.h"

namespace tarnell {
namespace {

struct ClosedFormulaPath {
  std::string label;
  std::string command;
  Address head;  // the active cell the command runs at
  nlohmann::json args;
  std::string pasted;  // the text on the pasteboard, for a paste
  std::vector<std::pair<Address, std::string>> stored;  // what the cells hold afterwards
};

// On the sheet Stock of table-totals.xlsx: the records of Table1 are rows 4 to 6 (Quantity in
// C, Price in D, the calculated column Amount in E), and G4 sums the quantities.
const std::vector<ClosedFormulaPath>& closedFormulaPaths() {
  static const std::vector<ClosedFormulaPath> paths = {
      {"paste", "pasteCells:", {5, 6}, nlohmann::json::object(), "=SUM(C4:C6", {{{5, 6}, "=SUM(C4:C6)"}}},
      {"replace all",
       "showFind:",
       {0, 0},
       {{"Find", "C4:C6)"},
        {"Replace with", "C4:C5"},
        {"Search scope", "Current sheet"},
        {"Look in", "Formulas and values"},
        {"Match case", false},
        {"Whole cell", false},
        {"button", "Replace All"}},
       "",
       {{{5, 6}, "=SUM(C4:C5)"}}},
      {"calculated column",
       "calculatedTableColumn:",
       {3, 4},
       {{"Formula", "=ROUND([@Quantity]*[@Price],1"}, {"button", "Apply"}},
       "",
       {{{3, 4}, "=ROUND([@Quantity]*[@Price],1)"},
        {{4, 4}, "=ROUND([@Quantity]*[@Price],1)"},
        {{5, 4}, "=ROUND([@Quantity]*[@Price],1)"}}},
  };
  return paths;
}

class ClosedFormulaAlerts {
 public:
  ClosedFormulaAlerts() : previous_(setAlertPresenter([this](const std::string& message) { shown.push_back(message); })) {}
  ~ClosedFormulaAlerts() { setAlertPresenter(previous_); }
  std::vector<std::string> shown;

 private:
  AlertPresenter previous_;
};

TEST(ClosedFormulaPaths, EveryPathStoresAndSavesTheFormulaClosed) {
  ClosedFormulaAlerts alerts;
  Outcome<Workbook> opened = openWorkbook((std::filesystem::path(TARNELL_FIXTURES_DIR) / "table-totals.xlsx").string());
  ASSERT_TRUE(opened) << opened.error().message;
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(std::move(*opened));
  const std::string sheetID = document->book().sheets[0].id;

  for (const ClosedFormulaPath& path : closedFormulaPaths()) {
    if (!path.pasted.empty()) generalPasteboard().write({{kPlainTextMimeType, path.pasted}});
    const CommandContext context =
        headlessCommandContext(*document, sheetID, {Selection{path.head, path.head}}, path.args, false);
    const CommandCommitResult result =
        commitCommandEffect(*document, sheetID, CommandRegistry::shared().run(path.command, context));
    ASSERT_TRUE(result.ok) << path.label << ": " << result.message;
    ASSERT_TRUE(result.changed) << path.label;
    for (const auto& [at, input] : path.stored)
      EXPECT_EQ(document->book().sheets[0].cellAt(at.row, at.col).input, input) << path.label << " " << cellKey(at);
  }
  const SpreadsheetTable& table = document->book().sheets[0].tables->front();
  EXPECT_EQ(table.columns[3].formula, std::optional<std::string>("ROUND([@Quantity]*[@Price],1)"));
  EXPECT_TRUE(alerts.shown.empty()) << alerts.shown.front();

  savetest::ScratchFolder folder;
  const std::filesystem::path file = folder.path() / "closed.xlsx";
  const Outcome<void> saved = saveWorkbook(document->book(), file, document->currentCalculation());
  ASSERT_TRUE(saved) << saved.error().message;
  const std::string part = savetest::readPackage(file)["xl/worksheets/sheet1.xml"];
  EXPECT_NE(part.find("<f>SUM(C4:C5)</f>"), std::string::npos) << part;
  Outcome<Workbook> reopened = openWorkbook(file.string());
  ASSERT_TRUE(reopened) << reopened.error().message;
  EXPECT_EQ(reopened->sheets[0].cellAt(5, 6).input, "=SUM(C4:C5)");
  // The file spells the record's own row out, as other programs write it.
  EXPECT_EQ(reopened->sheets[0].cellAt(4, 4).input, "=ROUND(Table1[[#This Row],[Quantity]]*Table1[[#This Row],[Price]],1)");

  // Quantities 3, 5, 7 at prices 1.5, 2 and 0.5.
  const std::vector<std::pair<Address, std::string>> values = {
      {{5, 6}, "8"}, {{3, 4}, "4.5"}, {{4, 4}, "10"}, {{5, 4}, "3.5"}};
  if (testlibreoffice::libreOfficeInstalled()) {
    const auto sheets = testlibreoffice::recalculatedSheets(file, folder.path(), {"Stock"});
    ASSERT_EQ(sheets.count("Stock"), 1u);
    for (const auto& [at, value] : values)
      EXPECT_EQ(testlibreoffice::sheetField(sheets.at("Stock"), static_cast<std::size_t>(at.row),
                                            static_cast<std::size_t>(at.col)),
                value)
          << cellKey(at);
  }
  if (testgnumeric::gnumericInstalled()) {
    const testgnumeric::GnumericReading read = testgnumeric::gnumericReading(file, folder.path());
    ASSERT_TRUE(read.converted) << read.messages;
    EXPECT_EQ(read.messages.find("parenthesis"), std::string::npos) << read.messages;
    EXPECT_EQ(testgnumeric::gnumericField(read, 5, 6), "8") << read.messages;
  }
}

}  // namespace
}  // namespace tarnell
