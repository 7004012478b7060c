// Validation rules: the verdicts on typed entries, list sources (literals, ranges, names, table
// columns, limits), reading the rules of a real workbook, and the judge every cell change asks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "commands/CellChanges.h"
#include "commands/CommandRegistry.h"
#include "conditional/ConditionalCommands.h"
#include "conditional/ValidationRules.h"
#include "corpus_folder.h"
#include "model/Queries.h"
#include "model/Workbook.h"
#include "package-reader/ExcelImport.h"

namespace tarnell {
namespace {

// Checks validation rules at three levels: the verdict on one typed entry, the choices a list
// source resolves to, and the answer a whole batch of cell changes gets. Rules are built by ruleOf
// or read from real workbooks, then given to validationAccepts and validationListChoices. The
// batch and workbook tests go through prepareCellChanges or validateCellEntry, which ask the judge
// installed with setValidationJudge. That judge is shared state, so a test that installs one puts
// the previous one back at the end. Tests on real workbooks are skipped when the corpus folder is
// absent.
ValidationFields ruleOf(std::string kind, std::string comparison, std::string first, std::string second = "",
                        bool allowBlank = false) {
  ValidationFields rule;
  rule.id = "rule";
  // Rows 0 to 9 of column 5 are F1:F10, the cells the batch and command tests write to.
  rule.ranges = {MergeRange{{0, 5}, {9, 5}}};
  rule.kind = std::move(kind);
  rule.comparison = std::move(comparison);
  rule.first = std::move(first);
  rule.second = std::move(second);
  rule.allowBlank = allowBlank;
  return rule;
}

// A verdict has three values. Besides accepted and refused there is noVerdict, given for dates and
// for bounds that are not plain constants, such as =A1 or 1e3.
TEST(ValidationRules, VerdictsOnTypedEntries) {
  const Workbook book = newWorkbook();
  const Sheet& sheet = book.sheets.front();
  struct Case {
    ValidationFields rule;
    std::string entry;
    ValidationVerdict verdict;
  };
  using V = ValidationVerdict;
  // Both bounds belong to the allowed span, so 10 passes and 11 does not.
  const ValidationFields whole = ruleOf("whole", "between", "1", "10");
  // The same rule with blanks allowed, which changes the verdict on an empty entry and nothing
  // else in the table.
  const ValidationFields wholeBlank = ruleOf("whole", "between", "1", "10", true);
  // Numbers are judged by value, so 1e1 passes as 10. One leading apostrophe is dropped: '5 is
  // judged as 5, while ''5 leaves '5 and is refused. List items match without regard to case but
  // keep their spaces, so in "Yes, No" the second item is " No" and the entry No misses it. An
  // empty text has length 0 and meets a limit of at most 3 even where blanks are not allowed.
  const std::vector<Case> cases = {
      {whole, "5", V::accepted},        {whole, "10", V::accepted},     {whole, "10.5", V::refused},
      {whole, "11", V::refused},        {whole, "1e1", V::accepted},    {whole, "abc", V::refused},
      {whole, "", V::refused},          {wholeBlank, "", V::accepted},  {whole, "'5", V::accepted},
      {whole, "''5", V::refused},       {whole, " 5", V::refused},
      {ruleOf("decimal", "greaterThan", "0"), "0.001", V::accepted},
      {ruleOf("decimal", "greaterThan", "0"), "0", V::refused},
      {ruleOf("textLength", "lessThanOrEqual", "3"), "abc", V::accepted},
      {ruleOf("textLength", "lessThanOrEqual", "3"), "abcd", V::refused},
      {ruleOf("textLength", "lessThanOrEqual", "3"), "", V::accepted},
      {ruleOf("textLength", "lessThanOrEqual", "1"), "\xF0\x9F\x98\x80", V::refused},  // two UTF-16 units
      {ruleOf("list", "between", "\"Yes,No\""), "yes", V::accepted},
      {ruleOf("list", "between", "\"Yes,No\""), "NO", V::accepted},
      {ruleOf("list", "between", "\"Yes,No\""), "Maybe", V::refused},
      {ruleOf("list", "between", "\"Yes, No\""), "No", V::refused},
      {ruleOf("date", "greaterThan", "36161"), "1", V::noVerdict},
      {ruleOf("whole", "greaterThan", "=A1"), "1", V::noVerdict},
      {ruleOf("whole", "greaterThan", "1e3"), "1", V::noVerdict},
      {ruleOf("whole", "between", "10", "5"), "7", V::refused},
      {ruleOf("whole", "notBetween", "10", "5"), "7", V::accepted},
      {ruleOf("whole", "equal", "3"), "3", V::accepted},
  };
  // Bounds in the wrong order are not swapped: with 10 and 5, the entry 7 is refused by between
  // and accepted by notBetween. The failure text puts the entry in brackets so that blanks and
  // spaces can be seen.
  for (const Case& item : cases)
    EXPECT_EQ(validationAccepts(item.rule, item.entry, book, sheet, nullptr), item.verdict)
        << item.rule.kind << " " << item.rule.comparison << " " << item.rule.first << " [" << item.entry << "]";
}

Workbook listBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  // These fill A1:A3 of the first sheet; the last cell is there but empty, to show how a list
  // treats blanks.
  const std::vector<std::string> inputs = {"1", "2.5", ""};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    Cell cell;
    cell.input = inputs[i];
    sheet.setCell(static_cast<std::int64_t>(i), 0, cell);
  }
  Sheet other = defaultSheet();
  other.name = "Other sheet";
  Cell red;
  red.input = "Red";
  other.setCell(0, 0, red);
  SpreadsheetTable table;
  table.name = "Table1";
  // This is C5:C7. The first row is the header, so the column's values are Alpha in C6 and Beta in
  // C7.
  table.range = MergeRange{{4, 2}, {6, 2}};
  TableColumn column;
  column.name = "List Values";
  table.columns = {column};
  // The header cell is left empty, so the column can be found only through the name in the table's
  // own column record.
  other.setCell(4, 2, Cell{});
  Cell alpha;
  alpha.input = "Alpha";
  other.setCell(5, 2, alpha);
  Cell beta;
  beta.input = "Beta";
  other.setCell(6, 2, beta);
  other.tables = std::vector<SpreadsheetTable>{table};
  // Adding a sheet may move the vector's elements, so the sheet reference taken above must not be
  // used after this line.
  book.sheets.push_back(other);
  const auto named = [](std::string id, std::string name, std::string formula) {
    DefinedName defined;
    defined.id = std::move(id);
    defined.name = std::move(name);
    defined.formula = std::move(formula);
    return defined;
  };
  // ValueTable takes two steps to resolve, from the name to a table column and from there to its
  // cells, while Colours points straight at one cell on the other sheet.
  book.names = std::vector<DefinedName>{named("n1", "ValueTable", "Table1[List Values]"),
                                        named("n2", "Colours", "'Other sheet'!$A$1")};
  return book;
}

TEST(ValidationRules, ListSourcesResolveOrRefuse) {
  const Workbook book = listBook();
  const Sheet& sheet = book.sheets.front();
  using V = ValidationVerdict;
  // A range without a sheet name is read on the sheet passed in, here the first one.
  const ValidationFields range = ruleOf("list", "between", "A1:A3");
  EXPECT_EQ(validationListChoices(range, book, sheet, nullptr), (std::vector<std::string>{"1", "2.5", ""}));
  // List entries are compared as text, so 2.50 does not match the item 2.5 although the numbers
  // are equal.
  EXPECT_EQ(validationAccepts(range, "2.50", book, sheet, nullptr), V::refused);
  // The rule does not allow blanks, but the empty cell A3 makes the empty text one of the items,
  // so an empty entry passes.
  EXPECT_EQ(validationAccepts(range, "", book, sheet, nullptr), V::accepted);
  EXPECT_EQ(validationAccepts(ruleOf("list", "between", "ValueTable"), "alpha", book, sheet, nullptr), V::accepted);
  EXPECT_EQ(validationAccepts(ruleOf("list", "between", "=valuetable"), "Gamma", book, sheet, nullptr), V::refused);
  EXPECT_EQ(validationAccepts(ruleOf("list", "between", "Table1[List Values]"), "BETA", book, sheet, nullptr), V::accepted);
  EXPECT_EQ(validationAccepts(ruleOf("list", "between", "Colours"), "red", book, sheet, nullptr), V::accepted);
  EXPECT_EQ(validationAccepts(ruleOf("list", "between", "'Other sheet'!A1"), "red", book, sheet, nullptr), V::accepted);
  // Sources that cannot be read refuse instead of letting every entry through.
  for (const char* source : {"Missing!A1:A3", "NoSuchName", "Table1[Nope]", "A1:A100001"}) {
    const ValidationFields rule = ruleOf("list", "between", source);
    EXPECT_FALSE(validationListChoices(rule, book, sheet, nullptr)) << source;
    // The entry 1 is the content of A1, so the oversized range A1:A100001 would accept it if it
    // were read at all.
    EXPECT_EQ(validationAccepts(rule, "1", book, sheet, nullptr), V::refused) << source;
  }
  // The limit of 100,000 cells is inclusive and counts the size of the range, not the three cells
  // that are filled.
  EXPECT_TRUE(validationListChoices(ruleOf("list", "between", "A1:A100000"), book, sheet, nullptr));
}

TEST(ValidationRules, TheJudgeChecksEveryCellOfABatch) {
  Workbook book = listBook();
  ValidationFields rule = ruleOf("list", "between", "ValueTable");
  rule.enforce = true;
  rule.message = "Pick a value from the list.";
  book.sheets.front().validations = std::vector<ValidationRule>{validationRecord(rule)};
  // The call returns the judge that was installed before; it is kept so that later tests in the
  // same process get it back.
  const ValidationJudge previous = setValidationJudge(validationRuleJudge());
  CellChangeBatch batch;
  // The batch covers all of F1:F10 and only F8 holds a wrong value. Since one bad cell refuses the
  // whole batch, a judge that looked only at the first cell would be caught.
  for (std::int64_t row = 0; row < 10; ++row) {
    Cell cell;
    cell.input = row == 7 ? "Gamma" : "alpha";
    batch.emplace_back(Address{row, 5}, cell);
  }
  auto outcome = prepareCellChanges(book, nullptr, book.sheets.front().id, batch);
  ASSERT_TRUE(std::holds_alternative<Refusal>(outcome));
  // The refusal carries the rule's own message.
  EXPECT_EQ(std::get<Refusal>(outcome).message, "Pick a value from the list.");
  batch[7].second.input = "Beta";
  outcome = prepareCellChanges(book, nullptr, book.sheets.front().id, batch);
  EXPECT_TRUE(std::holds_alternative<PreparedChange>(outcome));
  // The list changed: the next check reads it again.
  Workbook edited = book;
  Cell gamma;
  gamma.input = "Gamma";
  // This overwrites Beta in C7, so Gamma becomes an item. The rule itself is unchanged, and a list
  // remembered from the earlier check would still refuse it.
  edited.sheets[1].setCell(6, 2, gamma);
  batch[7].second.input = "Gamma";
  outcome = prepareCellChanges(edited, nullptr, edited.sheets.front().id, batch);
  EXPECT_TRUE(std::holds_alternative<PreparedChange>(outcome));
  setValidationJudge(previous);
}

TEST(ValidationRules, RealWorkbookRulesAreReadAndEnforced) {
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / "DataValidationEvaluations.xlsx";
  // The skip has to come before the import, which needs the workbook on disk.
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  ImportOutcome imported = importExcelWorkbook(file.string());
  ASSERT_TRUE(imported);
  const Workbook& book = *imported;
  const Sheet& sheet = book.sheets.front();
  ASSERT_TRUE(sheet.validations);
  ASSERT_EQ(sheet.validations->size(), 17u);
  const ValidationFields third = validationFields((*sheet.validations)[2]);
  EXPECT_EQ(third.kind, "whole");
  EXPECT_EQ(third.comparison, "greaterThan");
  EXPECT_EQ(third.first, "0");
  EXPECT_TRUE(third.allowBlank);
  EXPECT_TRUE(third.enforce);
  // The index counts from zero in file order, so the third rule has 2.
  EXPECT_EQ(third.sourceIndex, 2);
  EXPECT_EQ(third.ranges, (std::vector<MergeRange>{MergeRange{{4, 1}, {6, 1}}}));

  const ValidationJudge previous = setValidationJudge(validationRuleJudge());
  // Returns the message for a refused entry, or nothing when the entry may stand. The parsed
  // address is used without a check, so callers must pass a well-formed one.
  const auto entry = [&](const char* address, const char* text) {
    const std::optional<Address> at = parseAddress(address);
    return validateCellEntry(sheet, text, at->row, at->col, book, nullptr);
  };
  EXPECT_EQ(entry("B5", "0"), "The value in B5 does not meet this cell\u2019s validation rule.");
  EXPECT_EQ(entry("B5", "3"), std::nullopt);
  EXPECT_TRUE(entry("B8", "-0.5"));       // decimal greater than 0
  // Text length greater than 0 without blanks allowed (an unchanged empty cell is no entry).
  EXPECT_EQ(validationAccepts(validationFields((*sheet.validations)[1]), "", book, sheet, nullptr), ValidationVerdict::refused);
  EXPECT_TRUE(entry("B22", "short"));     // text longer than 25
  EXPECT_EQ(entry("B17", "1"), std::nullopt);   // dates are kept, never refused
  EXPECT_EQ(entry("B20", "0"), std::nullopt);   // times likewise
  EXPECT_EQ(entry("B25", "x"), std::nullopt);   // custom formulas likewise
  EXPECT_EQ(entry("B30", "-1"), std::nullopt);  // a bound such as E1 is not evaluated
  // The list through the name ValueTable, a table column.
  const ValidationFields list = validationFields((*sheet.validations)[5]);
  const std::optional<std::vector<std::string>> choices = validationListChoices(list, book, sheet, nullptr);
  ASSERT_TRUE(choices);
  ASSERT_FALSE(choices->empty());
  const std::string item = choices->front();
  std::string shouted = item;
  // Only the letters a to z are changed, so other bytes of a UTF-8 item stay intact. The shouted
  // item must still match, because list matching ignores case.
  for (char& c : shouted)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  EXPECT_EQ(entry("B10", shouted.c_str()), std::nullopt) << item;
  EXPECT_TRUE(entry("B10", "certainly not an item of the list"));
  setValidationJudge(previous);
}

TEST(ValidationRules, ANamedListOffersItsChoices) {
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / "64750.xlsx";
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  ImportOutcome imported = importExcelWorkbook(file.string());
  ASSERT_TRUE(imported);
  const Sheet& sheet = imported->sheets.front();
  ASSERT_TRUE(sheet.validations);
  ASSERT_EQ(sheet.validations->size(), 1u);
  const ValidationFields rule = validationFields(sheet.validations->front());
  // The source is a bare defined name, so the choices below exist only if that name resolves to
  // its cells.
  EXPECT_EQ(rule.first, "validations");
  const std::optional<std::vector<std::string>> choices = validationListChoices(rule, *imported, sheet, nullptr);
  ASSERT_TRUE(choices);
  ASSERT_EQ(choices->size(), 7u);
  std::size_t filled = 0;
  // Blank cells count as choices, so the size alone would also be right for a list whose cells
  // were all read as empty. At least one item must hold text.
  for (const std::string& item : *choices) filled += item.empty() ? 0 : 1;
  EXPECT_GT(filled, 0u);
}

TEST(ValidationRules, AChosenValueIsStoredAsTyped) {
  // A leading apostrophe is added only where typing the value would change it: 007 would turn into
  // the number 7, =A1 into a formula, and 'x would lose its own apostrophe. Values such as 5, TRUE
  // or the empty text go in as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"5", "5"}, {"2.5", "2.5"}, {"Red", "Red"}, {"TRUE", "TRUE"}, {"", ""},
      {"007", "'007"}, {"1.0", "'1.0"}, {"=A1", "'=A1"}, {"'x", "''x"}, {" 5", "' 5"},
  };
  for (const auto& [value, input] : cases) EXPECT_EQ(choiceInput(value), input) << value;

  Workbook book = listBook();
  ValidationFields rule = ruleOf("list", "between", "A1:A3");
  rule.enforce = true;
  book.sheets.front().validations = std::vector<ValidationRule>{validationRecord(rule)};
  CommandContext context;
  // The context gets its own read-only copy of the book, so the command cannot change the one
  // above.
  context.book = std::make_shared<const Workbook>(book);
  context.sheetID = book.sheets.front().id;
  // F3 lies inside the rule's F1:F10, so the command finds a list at the active cell.
  context.selection = Selection{{2, 5}, {2, 5}};
  context.args = {{"value", "2.5"}};
  const CommandEffect effect = CommandRegistry::shared().run("chooseCellValue:", context);
  // The command describes its change instead of applying it. The pointer is null if the effect
  // holds another kind of change, so it is checked before use.
  const auto* batch = std::get_if<CellChangeBatch>(&effect.change);
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(batch->size(), 1u);
  EXPECT_EQ(batch->front().first, (Address{2, 5}));
  EXPECT_EQ(batch->front().second.input, "2.5");  // a number, not the text '2.5
}

}  // namespace
}  // namespace tarnell
