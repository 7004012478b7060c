// Clean Data and Text to Columns: the rewrites on their own, and the commands through the
// registry committed as one undo step.
#include <gtest/gtest.h>

#include "commands/CommandRegistry.h"
#include "data-tools/CleanData.h"
#include "delimited/QuotedFields.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

// Builds one sheet from A1-style keys and raw inputs, starting from the first sheet of a new
// workbook. Each key must parse, because the address is dereferenced unchecked. Inputs are stored
// as given and nothing is calculated, so a leading apostrophe is what marks a text here.
Sheet cleanSheet(const std::vector<std::pair<std::string, std::string>>& cells) {
  Sheet sheet = newWorkbook().sheets[0];
  for (const auto& [key, input] : cells) {
    const Address at = *parseAddress(key);
    Cell cell;
    cell.input = input;
    sheet.setCell(at.row, at.col, cell);
  }
  return sheet;
}

TEST(CleanData, EachOperationRewritesOnlyWhatItShould) {
  using O = CleanOperation;
  struct Case {
    const char* name;
    std::string input;
    O operation;
    // An empty change set still counts as success; failure is a separate outcome.
    std::optional<std::string> expected;  // none: left out of the change set
  };
  // Rewritten texts come back with an apostrophe, so a result that looks like a number stays text.
  // "'007" shows that a text already trimmed is still reported, while the plain number 42 is left
  // out altogether.
  const std::vector<Case> cases = {
      {"trim keeps inner spaces", "  hello   world  ", O::trim, "'hello   world"},
      {"collapse", "  hello \t\n world  ", O::collapse, "'hello world"},
      {"spaces only", "   ", O::trim, "'"},
      {"unicode spaces", "\u00A0x\u3000", O::trim, "'x"},
      {"a number is not trimmed", "42", O::trim, std::nullopt},
      {"nor collapsed", "42", O::collapse, std::nullopt},
      {"literal zeros stay", "'007", O::trim, "'007"},
      {"to text is the general text", "42", O::toText, "'42"},
      {"to text of a fraction", "0.5", O::toText, "'0.5"},
      {"to number", "'007", O::toNumber, "007"},
      {"to number drops grouping", "'1,234.5", O::toNumber, "1234.5"},
      {"formulas never", "=1+1", O::trim, std::nullopt},
      {"an apostrophe alone", "'", O::toText, std::nullopt},
  };
  for (const Case& c : cases) {
    const Sheet sheet = cleanSheet({{"A1", c.input}});
    // The empty last argument supplies no value lookup, so the operation has only the stored input
    // to go by.
    const Outcome<CellChangeSet> changes = cleanCells(sheet, {Address{0, 0}}, c.operation, {});
    ASSERT_TRUE(changes) << c.name << ": " << changes.error().message;
    if (!c.expected) {
      EXPECT_TRUE(changes->empty()) << c.name;
    } else {
      ASSERT_EQ(changes->size(), 1u) << c.name;
      EXPECT_EQ(changes->begin()->second.input, *c.expected) << c.name;
    }
  }
  // One word among numbers fails the whole run.
  const Sheet mixed = cleanSheet({{"A1", "'12"}, {"A2", "'twelve"}});
  // A1 alone would convert to 12, but the failure at A2 replaces the whole result with an error,
  // so a caller never receives half a conversion.
  const Outcome<CellChangeSet> failed = cleanCells(mixed, {Address{0, 0}, Address{1, 0}}, O::toNumber, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "\u201Ctwelve\u201D is not a number for this decimal separator.");
  // A typed date reads as a number: trimming leaves it alone.
  const Outcome<CellChangeSet> date = cleanCells(cleanSheet({{"A1", "31/01/2024"}}), {Address{0, 0}}, O::trim,
                                                 [](const Address&) { return Value::number(45322); });
  // The lookup reports 45322, the serial number of 31 January 2024, for an input that is not
  // written as a plain number. The cell is left out instead of being turned into the text
  // "'31/01/2024".
  ASSERT_TRUE(date);
  EXPECT_TRUE(date->empty());
}

TEST(TextToColumns, FieldsTypesAndRefusals) {
  const auto split = [](const std::vector<std::pair<std::string, std::string>>& cells, const std::string& delimiter,
                        ImportColumnType type) {
    // Gives 256 result columns the same type, more than any split here produces, so every field
    // has an entry.
    std::map<std::size_t, ImportColumnType> types;
    for (std::size_t i = 0; i < 256; ++i) types[i] = type;
    std::vector<Address> addresses;
    for (const auto& [key, input] : cells) addresses.push_back(*parseAddress(key));
    return splitCellsToColumns(cleanSheet(cells), addresses, delimiter, types, false);
  };
  // Flattens a change set to "key=input" strings in iteration order, so the comparisons below
  // check the order of the cells too.
  const auto inputs = [](const CellChangeSet& changes) {
    std::vector<std::string> texts;
    for (const auto& [address, cell] : changes) texts.push_back(cellKey(address) + "=" + cell.input);
    return texts;
  };
  // The comma inside the quotes belongs to the field, and the quotes themselves are dropped: three
  // fields, not four.
  Outcome<CellChangeSet> done = split({{"A1", "a,\"b,c\",d"}}, ",", ImportColumnType::text);
  ASSERT_TRUE(done);
  EXPECT_EQ(inputs(*done), (std::vector<std::string>{"A1=a", "B1=b,c", "C1=d"}));
  // Automatic typing keeps 007 as text, since a number would lose its zeros, while 12.5 stays a
  // number.
  done = split({{"A1", "007\t12.5"}}, "\t", ImportColumnType::automatic);
  ASSERT_TRUE(done);
  EXPECT_EQ(inputs(*done), (std::vector<std::string>{"A1='007", "B1=12.5"}));
  // The empty A1 adds no change, and A2 is still split on its own row.
  done = split({{"A1", ""}, {"A2", "x;y"}}, ";", ImportColumnType::text);
  ASSERT_TRUE(done);
  EXPECT_EQ(inputs(*done), (std::vector<std::string>{"A2=x", "B2=y"}));

  struct Refusal {
    const char* name;
    std::vector<std::pair<std::string, std::string>> cells;
    ImportColumnType type;
    std::string sentence;
  };
  // All four are split at commas. XFD is the last column, so the second field of "a,b" has nowhere
  // to go; a line break outside quotes starts a second record.
  const std::vector<Refusal> refusals = {
      {"formula", {{"A1", "=1"}}, ImportColumnType::text, kSplitFormulaMessage},
      {"two records", {{"A1", "a\nb"}}, ImportColumnType::text, kSplitOneRecordMessage},
      {"past XFD", {{"XFD1", "a,b"}}, ImportColumnType::text, kSplitLastColumnMessage},
      {"open quote", {{"A1", "\"a,b"}}, ImportColumnType::text, kUnclosedQuoteMessage},
  };
  for (const Refusal& r : refusals) {
    const Outcome<CellChangeSet> refused = split(r.cells, ",", r.type);
    ASSERT_FALSE(refused) << r.name;
    EXPECT_EQ(refused.error().message, r.sentence) << r.name;
  }
  // The month and day lack the two digits of an ISO date, and the split fails instead of keeping
  // the field as text.
  EXPECT_FALSE(split({{"A1", "2024-1-5"}}, ",", ImportColumnType::dateISO));
}

class CleanCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The presenter captures this fixture, so TearDown must put the previous one back before the
    // fixture is destroyed.
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    Workbook book = newWorkbook();
    book.sheets[0] = cleanSheet({{"A1", " a "}, {"A2", "42"}, {"A3", "=A2"}, {"B1", "1,2"}});
    document = std::make_shared<TarnellDocument>();
    document->replaceBook(book);
    document->setSavedSnapshot(book);
  }
  void TearDown() override { setAlertPresenter(previous_); }

  // Runs a command on a copy of the document's current book and commits the effect, so each call
  // sees what earlier calls stored. A refusal comes back in the result's message.
  CommandCommitResult run(const char* id, Selection selection, nlohmann::json args, int tag = 0) {
    CommandContext made;
    made.book = std::make_shared<const Workbook>(document->book());
    made.sheetID = document->book().sheets[0].id;
    made.selection = selection;
    made.areas = {selection};
    made.args = std::move(args);
    made.tag = tag;
    return commitCommandEffect(*document, made.sheetID, CommandRegistry::shared().run(id, made));
  }
  // Row and column count from zero: (0, 1) is B1. Reading the live book shows commits and undos
  // alike.
  std::string input(int row, int col) const { return document->book().sheets[0].cellAt(row, col).input; }

  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

TEST_F(CleanCommands, TrimIsOneStepNamedAfterItsMenuItem) {
  // Tag 0 selects trimming for this command; the undo name checked below depends on it.
  const CommandCommitResult result = run("cleanData:", Selection{{0, 0}, {2, 0}}, nlohmann::json::object(), 0);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Trim Whitespace\u2026");
  EXPECT_EQ(input(0, 0), "'a");
  EXPECT_EQ(input(1, 0), "42");
  EXPECT_EQ(input(2, 0), "=A2");
  // A single undo brings back the spaces around A1's text.
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(input(0, 0), " a ");
}

TEST_F(CleanCommands, TextToColumnsReadsTheDialogsAnswers) {
  // A1:B1 is two columns wide and is refused even though no delimiter was given.
  EXPECT_EQ(run("textToColumns:", Selection{{0, 0}, {0, 1}}, {{"button", "Apply"}}).message, kSplitOneColumnMessage);
  EXPECT_EQ(run("textToColumns:", Selection{{0, 1}, {0, 1}}, {{"button", "Apply"}, {"Delimiter (or \\t)", ";;"}}).message,
            kSplitDelimiterMessage);
  // The argument keys must match the dialog's field labels exactly, including the literal
  // backslash and t. The two refused runs left B1 as "1,2".
  const CommandCommitResult result =
      run("textToColumns:", Selection{{0, 1}, {0, 1}},
          {{"button", "Apply"}, {"Delimiter (or \\t)", ","}, {"Result columns", "Number"}});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Text to Columns");
  // The first field replaces the source cell and the second goes into C1. Neither has an
  // apostrophe, so both are numbers.
  EXPECT_EQ(input(0, 1), "1");
  EXPECT_EQ(input(0, 2), "2");
}

}  // namespace
}  // namespace tarnell
