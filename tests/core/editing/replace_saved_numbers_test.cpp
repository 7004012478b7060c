// Replace All on a real workbook, run by identifier and committed as the window commits it, then
// saved as the window saves and opened again: a number whose value text the replacement cut
// down to a bare fraction (-3.75 with "-3" removed is ".75") is the number 0.75 in the cell, in
// the saved file opened again, and in another program, and every other cell reopens as it was.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "../package-writer/save_fixture.h"
#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "model/Workbook.h"
#include "package-writer/SavePipeline.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

const Sheet* replaceSavedSheet(const Workbook& book, const std::string& name) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.name == name) return &sheet;
  return nullptr;
}

// The first cell whose input differs between two workbooks, or a cell only one of them holds.
std::optional<std::string> replaceSavedFirstDifference(const Workbook& saved, const Workbook& read) {
  if (saved.sheets.size() != read.sheets.size()) return "the sheet count";
  for (std::size_t s = 0; s < saved.sheets.size(); ++s) {
    const Sheet& a = saved.sheets[s];
    const Sheet& b = read.sheets[s];
    for (const auto& [at, cell] : a.cells) {
      const Cell* other = b.cells.find(at);
      const std::string input = other ? other->input : std::string();
      if (cell.input != input) return a.name + "!" + cellKey(at) + " held \"" + cell.input + "\", reads \"" + input + "\"";
    }
    for (const auto& [at, cell] : b.cells)
      if (!cell.input.empty() && !a.cells.find(at)) return a.name + "!" + cellKey(at) + " appeared";
  }
  return std::nullopt;
}

// Alerts are collected for the test's length, and the previous presenter comes back after it.
class ReplaceSavedAlerts {
 public:
  ReplaceSavedAlerts() : previous_(setAlertPresenter([this](const std::string& message) { shown.push_back(message); })) {}
  ~ReplaceSavedAlerts() { setAlertPresenter(previous_); }
  std::vector<std::string> shown;

 private:
  AlertPresenter previous_;
};

double replaceSavedNumber(const Cell& cell) {
  const Value value = literalInputValue(cell.input);
  const auto* number = std::get_if<Value::Number>(&value.kind);
  EXPECT_NE(number, nullptr) << cell.input;
  return number ? number->value : 0;
}

TEST(ReplaceSavedNumbers, ANumberCutToABareFractionReopensAsTheNumberItHolds) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  ReplaceSavedAlerts alerts;
  Outcome<Workbook> opened = openWorkbook((corpus / "NumberFormatTests.xlsx").string());
  ASSERT_TRUE(opened) << opened.error().message;
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(std::move(*opened));
  const Sheet* tests = replaceSavedSheet(document->book(), "Tests");
  ASSERT_NE(tests, nullptr);
  const std::string sheetID = tests->id;
  const Address c166{165, 2};
  ASSERT_EQ(tests->cellAt(c166.row, c166.col).input, "-3.75");

  const nlohmann::json args = {{"Find", "-3"},          {"Replace with", ""},   {"Search scope", "Current sheet"},
                               {"Look in", "Values"},   {"Match case", true},   {"Whole cell", false},
                               {"button", "Replace All"}};
  const CommandContext context =
      headlessCommandContext(*document, sheetID, {Selection{Address{0, 0}, Address{0, 0}}}, args, false);
  const CommandCommitResult result = commitCommandEffect(*document, sheetID, CommandRegistry::shared().run("showFind:", context));
  ASSERT_TRUE(result.ok) << result.message;
  ASSERT_TRUE(result.changed) << result.message;
  const Cell replaced = replaceSavedSheet(document->book(), "Tests")->cellAt(c166.row, c166.col);
  EXPECT_EQ(replaceSavedNumber(replaced), 0.75);

  // Saved as the window saves, with the document's own calculation, and opened again.
  savetest::ScratchFolder folder;
  const std::filesystem::path file = folder.path() / "replaced.xlsx";
  const Outcome<void> saved = saveWorkbook(document->book(), file, document->currentCalculation());
  ASSERT_TRUE(saved) << saved.error().message;
  Outcome<Workbook> reopened = openWorkbook(file.string());
  ASSERT_TRUE(reopened) << reopened.error().message;
  const std::optional<std::string> difference = replaceSavedFirstDifference(document->book(), *reopened);
  EXPECT_FALSE(difference.has_value()) << *difference;
  EXPECT_EQ(replaceSavedNumber(replaceSavedSheet(*reopened, "Tests")->cellAt(c166.row, c166.col)), 0.75);

  // One undo step gives the number back as it was.
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(replaceSavedSheet(document->book(), "Tests")->cellAt(c166.row, c166.col).input, "-3.75");
  EXPECT_TRUE(alerts.shown.empty()) << alerts.shown.front();

  // Another program reads the saved cell as the same number.
  if (!savetest::libreOfficeInstalled()) return;
  const std::optional<Workbook> libreOffice = savetest::libreOfficeWorkbook(file);
  ASSERT_TRUE(libreOffice.has_value());
  const Sheet* read = replaceSavedSheet(*libreOffice, "Tests");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(replaceSavedNumber(read->cellAt(c166.row, c166.col)), 0.75);
}

}  // namespace
}  // namespace tarnell
