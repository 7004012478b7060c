// Remove Duplicates: key parts and comparison columns as tables, and the command run through
// the registry and committed by the document.
#include <gtest/gtest.h>

#include "commands/CommandRegistry.h"
#include "data-tools/DuplicateCommands.h"
#include "data-tools/DuplicateRecords.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

TEST(DuplicateKeys, KindsAndCase) {
  struct Case {
    Value left, right;
    bool caseSensitive;
    bool duplicate;
  };
  const std::vector<Case> cases = {
      {Value::text("Apple"), Value::text("apple"), false, true},
      {Value::text("Apple"), Value::text("apple"), true, false},
      {Value::number(1), Value::text("1"), false, false},
      {Value::number(1), Value::number(1.0), false, true},
      {Value::blank(), Value::text(""), false, false},
      {Value::boolean(true), Value::text("TRUE"), false, false},
      {Value::error("#N/A"), Value::error("#N/A"), false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(duplicateKeyPart(c.left, c.caseSensitive) == duplicateKeyPart(c.right, c.caseSensitive), c.duplicate)
        << duplicateKeyPart(c.left, c.caseSensitive) << " / " << duplicateKeyPart(c.right, c.caseSensitive);
}

TEST(DuplicateKeys, ComparisonColumnsField) {
  const std::vector<std::pair<std::string, std::vector<std::int64_t>>> cases = {
      {"A,B,C", {0, 1, 2}}, {"a, c", {0, 2}}, {" b ,\t$C", {1, 2}}, {"A7", {0}}, {"1,2", {}}, {",,", {}}, {"C,A", {2, 0}},
  };
  for (const auto& [text, columns] : cases) EXPECT_EQ(duplicateComparisonColumns(text), columns) << text;
}

class RemoveDuplicatesCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
  }
  void TearDown() override { setAlertPresenter(previous_); }

  // Column A from row 1, column B beside it when given.
  void load(const std::vector<std::string>& a, const std::vector<std::string>& b = {}) {
    Workbook book = newWorkbook();
    for (std::size_t r = 0; r < a.size(); ++r) {
      Cell cell;
      cell.input = a[r];
      cell.setStyle(styled);
      if (!a[r].empty()) book.sheets[0].setCell(std::int64_t(r), 0, cell);
    }
    for (std::size_t r = 0; r < b.size(); ++r) {
      Cell cell;
      cell.input = b[r];
      if (!b[r].empty()) book.sheets[0].setCell(std::int64_t(r), 1, cell);
    }
    document = std::make_shared<TarnellDocument>();
    document->replaceBook(book);
  }

  CommandCommitResult run(nlohmann::json args) {
    CommandContext made;
    made.book = std::make_shared<const Workbook>(document->book());
    made.sheetID = document->book().sheets[0].id;
    made.args = std::move(args);
    const CommandEffect effect = CommandRegistry::shared().run("removeDuplicateRecords:", made);
    return commitCommandEffect(*document, made.sheetID, effect);
  }

  std::vector<std::string> column(char letter, int rows) const {
    std::vector<std::string> texts;
    for (int row = 0; row < rows; ++row) {
      const Cell* cell = document->book().sheets[0].cells.find(Address{row, letter - 'A'});
      texts.push_back(cell ? cell->input : std::string());
    }
    return texts;
  }

  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;
  CellStyle styled = [] {
    CellStyle style;
    style.bold = true;
    return style;
  }();

 private:
  AlertPresenter previous_;
};

TEST_F(RemoveDuplicatesCommand, KeepsTheFirstAndCompactsTheRest) {
  ASSERT_NE(CommandRegistry::shared().find("removeDuplicateRecords:"), nullptr);
  EXPECT_TRUE(CommandRegistry::shared().find("removeDuplicateRecords:")->run);
  load({"Name", "x", "y", "x", "z"});
  const CommandCommitResult result = run({{"button", "Apply"}});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(column('A', 5), (std::vector<std::string>{"Name", "x", "y", "z", ""}));
  EXPECT_EQ(result.message.rfind("1 duplicate visible records removed.", 0), 0u) << result.message;
  // The emptied row keeps its style.
  const Cell* emptied = document->book().sheets[0].cells.find(Address{4, 0});
  ASSERT_NE(emptied, nullptr);
  EXPECT_TRUE(emptied->style().bold);
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Remove Duplicates");
  document->undoManager().undo();
  EXPECT_EQ(column('A', 5), (std::vector<std::string>{"Name", "x", "y", "x", "z"}));
}

TEST_F(RemoveDuplicatesCommand, HeaderFlagCaseAndKinds) {
  struct Case {
    const char* name;
    std::vector<std::string> a;
    nlohmann::json args;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"header compared without the flag", {"x", "x", "y"}, {{"First record is a header", false}}, {"x", "y", ""}},
      {"header kept with the flag", {"x", "x", "y"}, nlohmann::json::object(), {"x", "x", "y"}},
      {"case ignored", {"H", "Apple", "apple"}, nlohmann::json::object(), {"H", "Apple", ""}},
      {"case sensitive", {"H", "Apple", "apple"}, {{"Case-sensitive text", true}}, {"H", "Apple", "apple"}},
      {"number and text differ", {"H", "1", "'1", "1.0"}, nlohmann::json::object(), {"H", "1", "'1", ""}},
      {"formulas by their result", {"H", "2", "=1+1", "3"}, nlohmann::json::object(), {"H", "2", "3", ""}},
  };
  for (const Case& c : cases) {
    load(c.a);
    nlohmann::json args = c.args;
    args["button"] = "Apply";
    const CommandCommitResult result = run(args);
    EXPECT_TRUE(result.ok) << c.name << ": " << result.message;
    EXPECT_EQ(column('A', int(c.expected.size())), c.expected) << c.name;
  }
}

TEST_F(RemoveDuplicatesCommand, HiddenRowsStayAndFormulasMoveWithTheirRecords) {
  // Rows 1-6: header, a, a, (hidden) a, b, b with formulas beside them.
  load({"K", "a", "a", "a", "b", "c"}, {"", "=A2", "", "", "=A5&$A$5", "=A6"});
  Workbook book = document->book();
  book.sheets[0].hiddenRows = std::vector<std::int64_t>{3};
  document->replaceBook(book);
  ASSERT_TRUE(run({{"button", "Apply"}, {"Comparison columns", "A"}}).ok);
  EXPECT_EQ(column('A', 6), (std::vector<std::string>{"K", "a", "b", "a", "c", ""}));
  EXPECT_EQ(column('B', 6), (std::vector<std::string>{"", "=A2", "=A3&$A$5", "", "=A5", ""}));
}

TEST_F(RemoveDuplicatesCommand, RefusesColumnsThatNameNothingOrLieOutside) {
  load({"H", "x", "x"});
  const Workbook before = document->book();
  for (const char* text : {"1,2", "", "D"}) {
    const CommandCommitResult result = run({{"button", "Apply"}, {"Comparison columns", text}});
    EXPECT_FALSE(result.ok) << text;
    EXPECT_EQ(result.message, kDuplicateColumnsMessage) << text;
    EXPECT_EQ(document->book(), before) << text;
  }
  EXPECT_FALSE(run({{"button", "Cancel"}}).changed);
  EXPECT_EQ(document->book(), before);
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

TEST_F(RemoveDuplicatesCommand, TheNotesOfRemovedRecordsGoAndTheRestMoveUp) {
  load({"Name", "x", "y", "x", "z"});
  Workbook book = document->book();
  CellNote removed;
  removed.id = "dup";
  removed.address = "A4";  // the second x
  CellNote kept = removed;
  kept.id = "z";
  kept.address = "A5";
  book.sheets[0].notes = std::vector<CellNote>{removed, kept};
  document->replaceBook(book);
  const CommandCommitResult result = run({{"button", "Apply"}});
  ASSERT_TRUE(result.ok) << result.message;
  const Sheet& after = document->book().sheets[0];
  ASSERT_TRUE(after.notes);
  ASSERT_EQ(after.notes->size(), 1u);
  EXPECT_EQ(after.notes->front().id, "z");
  EXPECT_EQ(after.notes->front().address, "A4");
}

}  // namespace
}  // namespace tarnell
