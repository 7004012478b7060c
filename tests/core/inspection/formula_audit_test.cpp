// Formula inspection through the engine's audit call: the command, the strict reading of the
// reply, the references kept and the text shown, on real formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "inspection/FormulaAudit.h"

namespace tarnell {
namespace {

// Builds the book most tests here share. By hand, A3 is 4+6=10, C1 is 20, and B1 is 9: A1 is above
// 3, so x is 4*2=8 and x+1 is 9. Changing these inputs shifts the expected steps and traced ranges
// further down.
Workbook auditBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  const std::pair<const char*, const char*> cells[] = {
      {"A1", "4"}, {"A2", "6"}, {"A3", "=SUM(A1:A2)"}, {"B1", "=IF(A1>3,LET(x,A1*2,x+1),0)"}, {"C1", "=A3*2"}};
  for (const auto& [at, input] : cells) {
    Cell cell;
    cell.input = input;
    // The optional is dereferenced unchecked, so the addresses in the table must be valid A1 text.
    const Address address = *parseAddress(at);
    sheet.setCell(address.row, address.col, cell);
  }
  // The second sheet has an id distinct from its name, and an apostrophe in the name so that
  // reference text must double it.
  Sheet second = defaultSheet();
  second.id = "second";
  second.name = "Bob's";
  book.sheets.push_back(second);
  return book;
}

// Address counts from zero while the command counts rows and columns from one: row 1, column 0
// becomes "row":2, "column":1. The sheet index goes out unchanged. An action name outside the
// known kinds yields a null pointer, so callers must test before reading kind or title.
TEST(FormulaAudit, TheCommandNamesTheRequestSheetAndTheCellOneBased) {
  EXPECT_EQ(formulaAuditCommand(1, Address{1, 0}, "precedents"), R"({"column":1,"kind":"precedents","row":2,"sheet":1})");
  EXPECT_STREQ(formulaAuditKind("traceDependents:")->kind, "dependents");
  EXPECT_STREQ(formulaAuditKind("evaluateFormula:")->title, "Evaluate Formula");
  EXPECT_EQ(formulaAuditKind("showNames:"), nullptr);
}

TEST(FormulaAudit, RepliesAreReadStrictly) {
  // The empty object is readable, so a reply may leave out references, steps, truncated and
  // unavailable. Once a reference or step is present, though, a missing member or a wrong type
  // refuses the whole reply rather than skipping the entry.
  const struct {
    const char* reply;
    bool readable;
  } cases[] = {
      {R"({})", true},
      {R"({"references":[{"sheet":0,"row":1,"column":1,"end_row":2,"end_column":2}],"truncated":true})", true},
      {R"({"steps":[{"formula":"A1*2","kind":"binary","value":"8"}],"unavailable":2})", true},
      {R"({"references":[{"sheet":0,"row":1,"column":1,"end_row":2}]})", false},        // a member missing
      {R"({"references":[{"sheet":"0","row":1,"column":1,"end_row":2,"end_column":2}]})", false},  // wrong type
      {R"({"steps":[{"formula":"A1","kind":"reference","value":8}]})", false},
      {R"({"truncated":"yes"})", false},
      {R"([1,2])", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeFormulaAuditReply(c.reply).ok(), c.readable) << c.reply;
  }
  // An error reported by the engine still decodes successfully, with the message carried in the
  // result. Turning it into a failed outcome is left to makeAuditRequest, as the refusal test
  // below shows.
  const Outcome<FormulaAuditResult> read = decodeFormulaAuditReply(R"({"error":"Cell has no formula","unavailable":1})");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->error, "Cell has no formula");
}

TEST(FormulaAudit, ReferencesOutsideTheRequestOrTheGridAreDroppedAndSingleCellsKeepTheirColon) {
  const Workbook book = auditBook();
  FormulaAuditResult result;
  // The fields are sheet, row, column, end row and end column, with rows and columns counted from
  // one. The second entry names sheet 5 in a book of two, the fourth lies one row past the 100,000
  // limit, and the last ends before it starts. That leaves the first and third, in their original
  // order.
  result.references = std::vector<FormulaAuditReference>{
      {0, 2, 1, 2, 1}, {5, 1, 1, 1, 1}, {1, 1, 1, 3, 2}, {0, 100'001, 1, 100'001, 1}, {0, 3, 2, 1, 1}};
  const std::vector<AuditedRange> kept = resolveAuditReferences(result, book);
  ASSERT_EQ(kept.size(), 2u);
  // The single cell keeps both ends in the display text, while the absolute reference below
  // collapses it to one address.
  EXPECT_EQ(auditedRangeText(kept[0].range), "A2:A2");
  EXPECT_EQ(auditedRangeReference(kept[0]), "'Sheet 1'!$A$2");
  EXPECT_EQ(kept[1].sheetName, "Bob's");
  EXPECT_EQ(auditedRangeReference(kept[1]), "'Bob''s'!$A$1:$B$3");
  // A read-only sheet is not in the request: index 1 then names the sheet after it.
  Workbook withReadOnly = book;
  // The insertion moves "Bob's" from index 1 to 2 in the book, yet the reply's sheet 1 must still
  // reach it. Using the book's own index here would land on the read-only sheet.
  withReadOnly.sheets.insert(withReadOnly.sheets.begin() + 1, defaultSheet());
  withReadOnly.sheets[1].readOnlyReason = "Preserved";
  EXPECT_EQ(resolveAuditReferences(result, withReadOnly)[1].sheetID, "second");
}

TEST(FormulaAudit, TheTextListsTheStepsAndTheNotes) {
  // With no steps the text opens with the navigation hint, and the count of untraceable formulas
  // follows after a blank line.
  FormulaAuditResult none;
  none.unavailable = 2;
  EXPECT_EQ(formulaAuditText(none),
            "Choose a reference below to navigate to its worksheet range.\n\n2 formulas use reference syntax that could "
            "not be traced safely.");
  FormulaAuditResult steps;
  steps.steps = std::vector<FormulaAuditStep>{{"A1*2", "binary", "8"}, {"x+1", "binary", "9"}};
  steps.truncated = true;
  const std::string text = formulaAuditText(steps);
  EXPECT_EQ(text.find("Subexpressions use the calculation engine"), 0u);
  // Steps are numbered from one, with the value on an indented line after the arrow and a blank
  // line between entries. The truncation note comes after the last step.
  EXPECT_NE(text.find("\n\n1. A1*2\n   \u2192 8\n\n2. x+1\n   \u2192 9\n\nPreview limit reached."), std::string::npos);
  EXPECT_EQ(text.find("binary"), std::string::npos);  // the kind is not shown
}

// Runs B1 (row 0, column 1) through the default engine, since no engine argument is passed, so
// this also covers the exchange of request and reply.
TEST(FormulaAudit, TheEngineEvaluatesAnIfLetFormulaStepByStep) {
  const Workbook book = auditBook();
  const Outcome<FormulaAuditResult> result = makeAuditRequest(book, book.sheets[0].id, Address{0, 1}, "evaluate");
  ASSERT_TRUE(result.ok()) << result.error().message;
  // The steps are optional in the result, so their presence is asserted before the loop
  // dereferences them.
  ASSERT_TRUE(result->steps);
  std::vector<std::pair<std::string, std::string>> shown;
  for (const FormulaAuditStep& step : *result->steps) shown.emplace_back(step.formula, step.value);
  // Both branches of the IF are inspected; the LET's bindings are evaluated together.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"=A1", "4"}, {"=3", "3"}, {"=A1>3", "TRUE"}, {"=LET(x,A1*2,x+1)", "9"}, {"=0", "0"},
      {"=IF(A1>3,LET(x,A1*2,x+1),0)", "9"}};
  // Order matters in this comparison: operands come before the expression that uses them, and the
  // whole formula comes last. The unused branch 0 is listed too, although A1>3 is TRUE.
  EXPECT_EQ(shown, expected);
}

TEST(FormulaAudit, TheEngineTracesPrecedentsAndDependents) {
  const Workbook book = auditBook();
  const Outcome<FormulaAuditResult> precedents =
      makeAuditRequest(book, book.sheets[0].id, Address{2, 0}, "precedents");
  ASSERT_TRUE(precedents.ok()) << precedents.error().message;
  // A3 sums A1:A2, and that argument comes back as one range rather than two cells.
  const std::vector<AuditedRange> ranges = resolveAuditReferences(*precedents, book);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(auditedRangeText(ranges[0].range), "A1:A2");
  const Outcome<FormulaAuditResult> dependents =
      makeAuditRequest(book, book.sheets[0].id, Address{0, 0}, "dependents");
  ASSERT_TRUE(dependents.ok()) << dependents.error().message;
  std::vector<std::string> texts;
  for (const AuditedRange& range : resolveAuditReferences(*dependents, book)) texts.push_back(auditedRangeText(range.range));
  // Sorting keeps the comparison independent of the order in which the engine lists dependents.
  std::sort(texts.begin(), texts.end());
  // The formulas that read A1 directly; C1 reads it only through A3.
  EXPECT_EQ(texts, (std::vector<std::string>{"A3:A3", "B1:B1"}));
}

TEST(FormulaAudit, RefusalsOfTheRequestAndTheEngine) {
  Workbook book = auditBook();
  book.sheets[1].readOnlyReason = "Preserved";
  // The sheet id exists, but its read-only reason alone leads to the same sentence that asks the
  // user to choose a cell.
  const Outcome<FormulaAuditResult> readOnly = makeAuditRequest(book, "second", Address{0, 0}, "evaluate");
  ASSERT_FALSE(readOnly.ok());
  EXPECT_EQ(readOnly.error().message, kAuditChooseCellSentence);

  const AuditEngine silent{[](const std::uint8_t*, std::size_t, const char*) -> char* { return nullptr; },
                           [](char*) {}};
  const Outcome<FormulaAuditResult> none = makeAuditRequest(book, book.sheets[0].id, Address{0, 1}, "evaluate", silent);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, kAuditNoResultSentence);

  // Static storage lets the lambda name the array without a capture and keeps it valid after the
  // call returns. The engine's second function is empty because this array must not be freed.
  static char refused[] = R"({"error":"The cell has no formula."})";
  const AuditEngine refusing{[](const std::uint8_t*, std::size_t, const char*) { return refused; }, [](char*) {}};
  // The reply decodes well, but its error member turns the outcome into a failure carrying the
  // engine's text unchanged.
  const Outcome<FormulaAuditResult> error = makeAuditRequest(book, book.sheets[0].id, Address{0, 0}, "evaluate", refusing);
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error().message, "The cell has no formula.");
}

TEST(FormulaAudit, AHiddenFormulaOnAProtectedSheetIsNotInspected) {
  Workbook book = auditBook();
  Sheet& sheet = book.sheets[0];
  // Both the cell and its style are local copies, so the flag takes effect once the style is set
  // on the cell and the cell is stored back in the sheet.
  Cell cell = sheet.cellAt(0, 1);
  CellStyle style = cell.style();
  style.hiddenFormula = true;
  cell.setStyle(style);
  sheet.setCell(0, 1, cell);
  // Refusal needs two conditions together. The hidden flag without sheet protection refuses
  // nothing; once protection is on, B1 is refused while A1, which lacks the flag, stays open to
  // inspection.
  EXPECT_FALSE(hiddenFormulaRefusal(sheet, Address{0, 1}));
  sheet.protection = EditingProtection{{{"sheet", "TRUE"}}};
  EXPECT_EQ(hiddenFormulaRefusal(sheet, Address{0, 1}), kAuditHiddenFormulaSentence);
  EXPECT_FALSE(hiddenFormulaRefusal(sheet, Address{0, 0}));
}

}  // namespace
}  // namespace tarnell
