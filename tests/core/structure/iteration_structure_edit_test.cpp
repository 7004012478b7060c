// A workbook that allows iterative calculation keeps the values its file cached for the cells of
// a loop. Rows inserted above the loop move its cells: they must show the same values at their
// new places, and the save must write those values and keep the formulas' mark that they are
// calculated every time, as it does when nothing moved.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "../package-writer/save_fixture.h"
#include "calculation/FormulaEngine.h"
#include "calculation/KeptResults.h"
#include "commands/CommandRegistry.h"
#include "common/number_text.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "package-writer/SavePipeline.h"
#include "platform/Alerts.h"

namespace fs = std::filesystem;

namespace tarnell {
namespace {

constexpr double kLoopShare = 2.2222222222222223;
constexpr double kLoopTotal = 12.222222222222221;

// The value the calculation shows for a cell of the first sheet (-1 when it is not a number).
double iterationMovedShown(const Workbook& book, const char* key) {
  FormulaEngine engine([book] { return book; });
  engine.calculateNow();
  if (!engine.prepared()) return -1;
  const CalculatedCell* cell = engine.prepared()->find(CellKey{book.sheets[0].id, *parseAddress(key)});
  const auto* number = cell ? std::get_if<Value::Number>(&cell->value.kind) : nullptr;
  return number ? number->value : -1;
}

// The element of cell `key` in a worksheet part, start tag to end tag ("" without one).
std::string iterationMovedCellElement(const std::string& worksheet, const std::string& key) {
  std::smatch found;
  if (!std::regex_search(worksheet, found, std::regex("<c r=\"" + key + "\"[^>]*>.*?</c>"))) return "";
  return found.str();
}

// Runs a registered command on the first sheet with `area` selected and commits it as the
// window commits it; the document's workbook afterwards.
Workbook iterationMovedEdit(const Workbook& opened, const char* command, Selection area, const nlohmann::json& args) {
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(opened);
  document->setSavedSnapshot(opened);
  CommandContext context;
  context.book = std::make_shared<const Workbook>(document->book());
  context.sheetID = document->book().sheets[0].id;
  context.selection = area;
  context.args = args;
  const CommandEffect effect =
      settleCommandJob(CommandRegistry::shared().run(command, context), *context.book, context.sheetID);
  const Workbook* proposed = std::get_if<Workbook>(&effect.change);
  EXPECT_NE(proposed, nullptr) << command;
  if (!proposed) return opened;
  EXPECT_TRUE(document->commitWorkbookEdit(*proposed, CommandRegistry::shared().find(command)->undoName));
  return document->book();
}

// Rows inserted above the loop, and cells inserted above it in its column (which moves the
// loop's cells by another road): both move the loop two rows down.
TEST(IterationStructureEdit, TheLoopsValuesMoveWithItsCellsAndAreSaved) {
  std::vector<std::string> alerts;
  const AlertPresenter previous = setAlertPresenter([&](const std::string& message) { alerts.push_back(message); });
  const fs::path fixture = fs::path(TARNELL_FIXTURES_DIR) / "iteration-loop-moved.xlsx";
  Outcome<Workbook> opened = openWorkbook(fixture.string());
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  ASSERT_TRUE(workbookAllowsIteration(*opened));
  EXPECT_DOUBLE_EQ(iterationMovedShown(*opened, "E5"), kLoopShare);
  EXPECT_DOUBLE_EQ(iterationMovedShown(*opened, "E6"), kLoopTotal);

  const struct {
    const char* command;
    Selection area;
    nlohmann::json args;
  } edits[] = {
      {"insertRows:", Selection{{0, 0}, {1, 0}}, nlohmann::json::object()},
      {"insertSelectedCells:", Selection{{0, 4}, {1, 4}}, nlohmann::json{{"button", "Apply"}}},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.command);
    const Workbook edited = iterationMovedEdit(*opened, edit.command, edit.area, edit.args);
    ASSERT_EQ(edited.sheets[0].cellAt(6, 4).input, "=0.1*(E6+E8)");
    ASSERT_EQ(edited.sheets[0].cellAt(7, 4).input, "=E6+E7");

    // The loop shows what it showed before, two rows lower.
    EXPECT_DOUBLE_EQ(iterationMovedShown(edited, "E7"), kLoopShare);
    EXPECT_DOUBLE_EQ(iterationMovedShown(edited, "E8"), kLoopTotal);

    savetest::ScratchFolder folder;
    const fs::path saved = folder.path() / "moved.xlsx";
    const Outcome<void> written = saveWorkbook(edited, saved);
    ASSERT_TRUE(written.ok()) << written.error().message;

    // Both cells keep their mark and their value, however the writer writes them (after Insert
    // Rows E7 is a copy of its bytes and E8, a plain cell in a row with a style of its own, a
    // tree).
    const std::string worksheet = savetest::readPackage(saved)["xl/worksheets/sheet1.xml"];
    for (const auto& [key, formula] : {std::pair{"E7", "0.1*(E6+E8)"}, std::pair{"E8", "E6+E7"}}) {
      const std::string element = iterationMovedCellElement(worksheet, key);
      EXPECT_NE(element.find(std::string("<f ca=\"1\">") + formula + "</f>"), std::string::npos) << key << ": " << element;
      EXPECT_NE(element.find("<v>"), std::string::npos) << key << ": " << element;
    }

    const Outcome<Workbook> reopened = openWorkbook(saved.string());
    ASSERT_TRUE(reopened.ok()) << reopened.error().message;
    EXPECT_TRUE(workbookAllowsIteration(*reopened));
    for (const auto& [key, value] : {std::pair{"E7", kLoopShare}, std::pair{"E8", kLoopTotal}}) {
      const Cell* cell = reopened->sheets[0].cells.find(*parseAddress(key));
      ASSERT_TRUE(cell && cell->cachedValue) << key;
      EXPECT_DOUBLE_EQ(number_text::parse_decimal(std::string(*cell->cachedValue)).value_or(-1), value) << key;
      EXPECT_DOUBLE_EQ(iterationMovedShown(*reopened, key), value) << key;
    }
  }
  EXPECT_TRUE(alerts.empty());
  setAlertPresenter(previous);
}

}  // namespace
}  // namespace tarnell
