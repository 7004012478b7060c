// A copied block carries its merged ranges and its conditional and validation rules, through
// the registered Copy and Paste commands and the document's commit as the window runs them: a
// paste that carries formatting gives the pasted cells the block's merges and rules in place of
// the destination's (a protected sheet, which keeps its own, refuses a block that would change
// them), no paste writes into the hidden cells of a merge it keeps, no paste is held to validation
// rules, and a block pasted onto a selection holding it a whole number of times fills the
// selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../package-writer/save_fixture.h"
#include "calculation/FormulaReferences.h"
#include "clipboard_test_scope.h"
#include "commands/CellChanges.h"
#include "commands/CommandRegistry.h"
#include "conditional/ValidationRules.h"
#include "corpus_folder.h"
#include "data-tools/ClipboardCommands.h"
#include "data-tools/ClipboardPayload.h"
#include "data-tools/PasteCells.h"
#include "data-tools/PasteRanges.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "heavy_test.h"
#include "model/ValidationRecord.h"
#include "package-writer/SavePipeline.h"
#include "platform/Alerts.h"
#include "platform/Pasteboard.h"

namespace tarnell {
namespace {

MergeRange blockRange(const char* from, const char* to) { return MergeRange{*parseAddress(from), *parseAddress(to)}; }

Cell blockCell(const std::string& input) {
  Cell cell;
  cell.input = input;
  return cell;
}

ConditionalStyleRule blockExpressionRule(std::vector<MergeRange> ranges, std::string formula, std::int64_t priority) {
  ConditionalStyleRule rule;
  rule.id = "rule-" + formula;
  rule.ranges = std::move(ranges);
  rule.kind = "expression";
  rule.style.bold = true;
  rule.fields = {"bold"};
  rule.priority = priority;
  rule.formulas = std::vector<std::string>{std::move(formula)};
  return rule;
}

ValidationRule blockValidation(std::vector<MergeRange> ranges, std::string kind, std::string first,
                               std::string second = "") {
  ValidationFields fields;
  fields.id = "check-" + first;
  fields.ranges = std::move(ranges);
  fields.kind = std::move(kind);
  fields.first = std::move(first);
  fields.second = std::move(second);
  fields.enforce = true;
  return validationRecord(fields);
}

// The rule's formula as it reads for `cell`, which the rule must cover.
std::string blockFormulaAt(const ConditionalStyleRule& rule, const Address& cell) {
  const Address anchor = rule.ranges.front().start;
  return offsetFormulaReferences("=" + rule.formulas->front(), static_cast<int>(cell.row - anchor.row),
                                 static_cast<int>(cell.col - anchor.col))
      .substr(1);
}

// The rules of a sheet whose ranges hold the cell.
template <typename Rule, typename Ranges>
std::vector<Rule> blockRulesAt(const std::vector<Rule>& rules, const Address& cell, Ranges rangesOf) {
  std::vector<Rule> found;
  for (const Rule& rule : rules) {
    const std::vector<MergeRange> ranges = rangesOf(rule);
    if (std::any_of(ranges.begin(), ranges.end(), [&](const MergeRange& r) { return r.contains(cell.row, cell.col); }))
      found.push_back(rule);
  }
  return found;
}
std::vector<ConditionalStyleRule> conditionalAt(const Sheet& sheet, const char* cell) {
  if (!sheet.conditionalFormats) return {};
  return blockRulesAt(*sheet.conditionalFormats, *parseAddress(cell), [](const ConditionalStyleRule& r) { return r.ranges; });
}
std::vector<ValidationFields> validationAt(const Sheet& sheet, const char* cell) {
  if (!sheet.validations) return {};
  std::vector<ValidationFields> fields;
  for (const ValidationRule& record : *sheet.validations) fields.push_back(validationFields(record));
  return blockRulesAt(fields, *parseAddress(cell), [](const ValidationFields& r) { return r.ranges; });
}

class PasteBlockRanges : public ClipboardTestScope {
 protected:
  static std::shared_ptr<TarnellDocument> blockDocument(Workbook book, const std::string& identity) {
    auto document = std::make_shared<TarnellDocument>();
    document->replaceBook(std::move(book));
    document->clipboardIdentity = identity;
    return document;
  }
  // Runs a registered command on a selection of a sheet (the first one by default) and commits
  // what it proposes as the window does: the refusal's sentence, or empty.
  std::string perform(TarnellDocument& document, const char* id, Selection selection, nlohmann::json args = {},
                      std::size_t sheet = 0) {
    const std::string sheetID = document.book().sheets.at(sheet).id;
    CommandContext context = headlessCommandContext(document, sheetID, {selection},
                                                    args.is_null() ? nlohmann::json::object() : args, false);
    context.styleNamespace = clipboardStyleNamespace(document.clipboardIdentity, document.clipboardStyleEpoch);
    context.editGeneration = document.editGeneration;
    const CommandEffect effect = CommandRegistry::shared().run(id, context);
    lastSelect = effect.select;
    const CommandCommitResult result = commitCommandEffect(document, sheetID, effect);
    return result.ok ? "" : result.message;
  }
  static Selection area(const char* from, const char* to = nullptr) {
    return Selection{*parseAddress(from), *parseAddress(to ? to : from)};
  }
  static nlohmann::json special(const char* mode, bool transpose = false) {
    return {{kPasteSpecialModeField, mode}, {kPasteSpecialTransposeField, transpose}};
  }
  static std::vector<MergeRange> mergesOf(const Sheet& sheet) {
    return sheet.merges ? *sheet.merges : std::vector<MergeRange>{};
  }

  std::optional<Selection> lastSelect;
};

// A title merged over A1:C1 with a row of figures under it.
Workbook titledBlockBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  sheet.setCell(0, 0, blockCell("Budget"));
  sheet.setCell(1, 0, blockCell("1"));
  sheet.setCell(1, 1, blockCell("2"));
  sheet.setCell(1, 2, blockCell("=A2+B2"));
  sheet.merges = std::vector<MergeRange>{blockRange("A1", "C1")};
  return book;
}

TEST_F(PasteBlockRanges, MergesOfTheCopiedBlockLandWithItAndUndoTakesThemBack) {
  Workbook book = titledBlockBook();
  book.sheets[0].setCell(2, 0, blockCell("Notes"));
  book.sheets[0].merges.edit().push_back(blockRange("A3", "B3"));
  auto document = blockDocument(book, "one");
  ASSERT_EQ(perform(*document, "copyCells:", area("A1", "C3")), "");
  ASSERT_EQ(perform(*document, "pasteCells:", area("E5")), "");
  const Sheet& pasted = document->book().sheets[0];
  EXPECT_EQ(mergesOf(pasted), (std::vector<MergeRange>{blockRange("A1", "C1"), blockRange("A3", "B3"),
                                                        blockRange("E5", "G5"), blockRange("E7", "F7")}));
  EXPECT_EQ(pasted.cellAt(4, 4).input, "Budget");
  EXPECT_EQ(pasted.cellAt(5, 6).input, "=E6+F6");
  EXPECT_EQ(document->undoManager().undoActionName(), "Paste Cells");
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(mergesOf(document->book().sheets[0]),
            (std::vector<MergeRange>{blockRange("A1", "C1"), blockRange("A3", "B3")}));
  EXPECT_EQ(document->book().sheets[0].cellAt(4, 4).input, "");

  // Paste Formatting carries the merge; Values and Formulas leave the destination's merges be.
  ASSERT_EQ(perform(*document, "showPasteSpecial:", area("E10"), special("Formatting")), "");
  ASSERT_EQ(perform(*document, "showPasteSpecial:", area("E15"), special("Values")), "");
  ASSERT_EQ(perform(*document, "showPasteSpecial:", area("E20"), special("Formulas and values")), "");
  EXPECT_EQ(mergesOf(document->book().sheets[0]),
            (std::vector<MergeRange>{blockRange("A1", "C1"), blockRange("A3", "B3"), blockRange("E10", "G10"),
                                     blockRange("E12", "F12")}));
  EXPECT_EQ(document->book().sheets[0].cellAt(14, 4).input, "Budget");

  // Transposed, the merge turns with the block: A1:C1 becomes a column.
  ASSERT_EQ(perform(*document, "showPasteSpecial:", area("J1"), special("Cells and formatting", true)), "");
  const std::vector<MergeRange> merges = mergesOf(document->book().sheets[0]);
  EXPECT_NE(std::find(merges.begin(), merges.end(), blockRange("J1", "J3")), merges.end());
  EXPECT_NE(std::find(merges.begin(), merges.end(), blockRange("L1", "L2")), merges.end());
  EXPECT_EQ(document->book().sheets[0].cellAt(2, 10).input, "=I3+J3");
}

// The destination's merges: one the pasted cells cover whole is replaced; one they cover only
// in part refuses the paste with its range, unless they write its visible cell alone; Values
// keeps every merge and refuses to hide a value under one.
TEST_F(PasteBlockRanges, ADestinationMergeIsReplacedWholeOrTheRefusalNamesIt) {
  const std::string partial =
      "The paste would change part of the merged cells 'My Sheet'!B2:D2. Unmerge them or select the whole merged "
      "area first.";
  const std::string hidden = "The paste would hide values under the merged cells 'My Sheet'!B2:D2. Unmerge them first.";
  struct Case {
    const char* name;
    Selection copied;  // from row 10 of the sheet
    const char* target;
    const char* mode;  // Paste Special's mode; null: an ordinary paste
    std::string refusal;
    bool mergeKept;
  };
  const std::vector<Case> cases = {
      {"three cells over part of it", area("A10", "C10"), "A2", nullptr, partial, true},
      {"three cells over all of it", area("A10", "C10"), "B2", nullptr, "", false},
      {"one cell on its visible cell", area("A10"), "B2", nullptr, "", true},
      {"a merged block over part of it", area("E10", "F10"), "C2", nullptr, partial, true},
      {"formatting over part of it", area("A10", "C10"), "C2", "Formatting", partial, true},
      {"values over all of it", area("A10", "C10"), "B2", "Values", hidden, true},
      {"values with empty hidden cells", area("E10", "G10"), "B2", "Values", "", true},
      {"formulas over part of it", area("A10", "C10"), "A2", "Formulas and values", hidden, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workbook book = newWorkbook();
    Sheet& sheet = book.sheets[0];
    sheet.name = "My Sheet";
    sheet.setCell(1, 1, blockCell("Heading"));
    for (int col = 0; col < 3; ++col) sheet.setCell(9, col, blockCell(std::to_string(col + 1)));
    sheet.setCell(9, 4, blockCell("Title"));  // E10:F10 merged, G10 empty
    sheet.merges = std::vector<MergeRange>{blockRange("B2", "D2"), blockRange("E10", "F10")};
    auto document = blockDocument(book, "one");
    ASSERT_EQ(perform(*document, "copyCells:", c.copied), "");
    const Workbook before = document->book();
    const nlohmann::json args = c.mode ? special(c.mode) : nlohmann::json();
    EXPECT_EQ(perform(*document, c.mode ? "showPasteSpecial:" : "pasteCells:", area(c.target), args), c.refusal);
    if (!c.refusal.empty()) {
      EXPECT_EQ(document->book(), before);
      continue;
    }
    const std::vector<MergeRange> merges = mergesOf(document->book().sheets[0]);
    EXPECT_EQ(std::find(merges.begin(), merges.end(), blockRange("B2", "D2")) != merges.end(), c.mergeKept);
  }
}

// A sheet with figures in B2:B5 under a formula rule and a whole-number check.
Workbook ruledBlockBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  for (int row = 1; row <= 4; ++row) sheet.setCell(row, 1, blockCell(std::to_string(row)));
  sheet.setCell(0, 3, blockCell("2"));
  sheet.conditionalFormats = std::vector<ConditionalStyleRule>{blockExpressionRule({blockRange("B2", "B5")}, "B2>$D$1", 1)};
  sheet.validations = std::vector<ValidationRule>{blockValidation({blockRange("B2", "B5")}, "whole", "0", "10")};
  Sheet other = newWorkbook().sheets[0];
  other.id = "other";
  other.name = "Other";
  book.sheets.push_back(std::move(other));
  return book;
}

TEST_F(PasteBlockRanges, RulesOfTheCopiedCellsLandWithTheirReferencesMoved) {
  auto document = blockDocument(ruledBlockBook(), "one");
  ASSERT_EQ(perform(*document, "copyCells:", area("B3", "B4")), "");
  // Onto another sheet without rules: a rule of its own over the pasted cells.
  ASSERT_EQ(perform(*document, "pasteCells:", area("F10"), {}, 1), "");
  const Sheet& other = document->book().sheets[1];
  ASSERT_TRUE(other.conditionalFormats);
  ASSERT_EQ(other.conditionalFormats->size(), 1u);
  const ConditionalStyleRule& rule = other.conditionalFormats->front();
  EXPECT_EQ(rule.ranges, std::vector<MergeRange>{blockRange("F10", "F11")});
  EXPECT_EQ(rule.formulas, std::optional<std::vector<std::string>>({"F10>$D$1"}));
  EXPECT_EQ(rule.priority, 1);
  EXPECT_NE(rule.id, document->book().sheets[0].conditionalFormats->front().id);
  EXPECT_TRUE(rule.style.bold);
  ASSERT_EQ(validationAt(other, "F11").size(), 1u);
  const ValidationFields check = validationAt(other, "F11").front();
  EXPECT_EQ(check.ranges, std::vector<MergeRange>{blockRange("F10", "F11")});
  EXPECT_EQ(check.kind, "whole");
  EXPECT_EQ(check.first, "0");
  EXPECT_EQ(check.second, "10");

  // On its own sheet the copies join the rule they came from, which then reads the same from its
  // first cell.
  ASSERT_EQ(perform(*document, "pasteCells:", area("F10")), "");
  const Sheet& own = document->book().sheets[0];
  ASSERT_EQ(own.conditionalFormats->size(), 1u);
  EXPECT_EQ(own.conditionalFormats->front().ranges,
            (std::vector<MergeRange>{blockRange("B2", "B5"), blockRange("F10", "F11")}));
  EXPECT_EQ(blockFormulaAt(own.conditionalFormats->front(), *parseAddress("F11")), "F11>$D$1");
  ASSERT_EQ(own.validations->size(), 1u);
  EXPECT_EQ(validationFields(own.validations->front()).ranges,
            (std::vector<MergeRange>{blockRange("B2", "B5"), blockRange("F10", "F11")}));

  // Undo takes the rules back with the cells.
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(document->book().sheets[0].conditionalFormats->front().ranges, std::vector<MergeRange>{blockRange("B2", "B5")});

  // Transposed, the rule turns with the cells (joining its earlier copy on that sheet); its
  // formula moves as the formula of its first cell would (references are not turned).
  ASSERT_EQ(perform(*document, "showPasteSpecial:", area("A20"), special("Cells and formatting", true), 1), "");
  const std::vector<ConditionalStyleRule> turned = conditionalAt(document->book().sheets[1], "B20");
  ASSERT_EQ(turned.size(), 1u);
  EXPECT_EQ(turned.front().ranges, (std::vector<MergeRange>{blockRange("F10", "F11"), blockRange("A20", "B20")}));
  EXPECT_EQ(blockFormulaAt(turned.front(), *parseAddress("A20")), "A20>$D$1");
  EXPECT_EQ(validationAt(document->book().sheets[1], "B20").front().ranges,
            (std::vector<MergeRange>{blockRange("F10", "F11"), blockRange("A20", "B20")}));
}

// An ordinary paste and Paste Formatting give the pasted cells the copied cells' rules (none,
// for cells without any) in place of the destination's; Values and Formulas leave every rule.
TEST_F(PasteBlockRanges, FormattingPastesReplaceTheDestinationsRulesAndValuesLeaveThem) {
  struct Case {
    const char* mode;  // null: an ordinary paste
    bool replaces;
  };
  for (const Case& c : {Case{nullptr, true}, Case{"Formatting", true}, Case{"Values", false},
                        Case{"Formulas and values", false}}) {
    SCOPED_TRACE(c.mode ? c.mode : "Paste");
    auto document = blockDocument(ruledBlockBook(), "one");
    // H1 holds a plain 3, with no rule.
    Workbook book = document->book();
    book.sheets[0].setCell(0, 7, blockCell("3"));
    document->replaceBook(book);
    ASSERT_EQ(perform(*document, "copyCells:", area("H1")), "");
    const nlohmann::json args = c.mode ? special(c.mode) : nlohmann::json();
    ASSERT_EQ(perform(*document, c.mode ? "showPasteSpecial:" : "pasteCells:", area("B3"), args), "");
    const Sheet& sheet = document->book().sheets[0];
    EXPECT_EQ(conditionalAt(sheet, "B3").empty(), c.replaces);
    EXPECT_EQ(validationAt(sheet, "B3").empty(), c.replaces);
    if (!c.replaces) continue;
    // The rest of the rule stays, its formula still reading the cell beside each.
    const ConditionalStyleRule rule = conditionalAt(sheet, "B5").front();
    EXPECT_EQ(rule.ranges, (std::vector<MergeRange>{blockRange("B2", "B2"), blockRange("B4", "B5")}));
    EXPECT_EQ(blockFormulaAt(rule, *parseAddress("B5")), "B5>$D$1");
    EXPECT_EQ(validationAt(sheet, "B4").front().ranges,
              (std::vector<MergeRange>{blockRange("B2", "B2"), blockRange("B4", "B5")}));
  }
}

// A protected sheet keeps its rules, which its protection holds: a block that would bring others
// is refused, saying what to do, and nothing changes; Formulas and values pastes its cells alone,
// and a block without rules pastes with formatting, the sheet's rules staying over its cells.
TEST_F(PasteBlockRanges, AProtectedSheetRefusesABlockWhoseRulesItWouldLeaveBehind) {
  Workbook book = ruledBlockBook();
  CellStyle unlocked;
  unlocked.locked = false;
  Cell seven = blockCell("7");
  seven.setStyle(unlocked);
  book.sheets[0].setCell(2, 1, seven);  // B3, under the copied sheet's rules
  Cell eight = blockCell("8");
  eight.setStyle(unlocked);
  book.sheets[0].setCell(0, 7, eight);  // H1, under none
  Sheet& other = book.sheets[1];
  other.protection = EditingProtection{{{"sheet", "1"}, {"formatCells", "0"}}};
  for (int row = 0; row < 3; ++row) {
    Cell open;
    open.setStyle(unlocked);
    other.setCell(row, 0, open);
  }
  other.conditionalFormats = std::vector<ConditionalStyleRule>{blockExpressionRule({blockRange("A1", "A3")}, "A1>5", 1)};
  auto document = blockDocument(book, "one");
  const Sheet before = document->book().sheets[1];
  ASSERT_EQ(perform(*document, "copyCells:", area("B3")), "");
  const Workbook unchanged = document->book();
  EXPECT_EQ(perform(*document, "pasteCells:", area("A2"), {}, 1), kPasteProtectedRanges);
  EXPECT_EQ(perform(*document, "showPasteSpecial:", area("A2"), special("Formatting"), 1), kPasteProtectedRanges);
  EXPECT_EQ(document->book(), unchanged);
  ASSERT_EQ(perform(*document, "showPasteSpecial:", area("A2"), special("Formulas and values"), 1), "");
  EXPECT_EQ(document->book().sheets[1].cellAt(1, 0).input, "7");
  ASSERT_EQ(perform(*document, "copyCells:", area("H1")), "");
  ASSERT_EQ(perform(*document, "pasteCells:", area("A3"), {}, 1), "");
  const Sheet& pasted = document->book().sheets[1];
  EXPECT_EQ(pasted.cellAt(2, 0).input, "8");
  EXPECT_EQ(pasted.conditionalFormats, before.conditionalFormats);
  EXPECT_FALSE(pasted.validations);
}

// A paste brings its cells as they are, as other spreadsheets paste them: a text pasted as a
// value lands where a whole-number check is, and a word its own list refuses (as a file may hold
// it) pastes with that list. Typing stays held to the rules.
TEST_F(PasteBlockRanges, PastedCellsAreNotHeldToValidationRules) {
  const ValidationJudge previous = setValidationJudge(validationRuleJudge());
  auto document = blockDocument(ruledBlockBook(), "one");
  Workbook book = document->book();
  book.sheets[0].setCell(0, 7, blockCell("text"));
  book.sheets[0].setCell(2, 9, blockCell("z"));  // outside its list
  book.sheets[0].validations.edit().push_back(blockValidation({blockRange("J2", "J3")}, "list", "\"x,y\""));
  document->replaceBook(book);
  ASSERT_EQ(perform(*document, "copyCells:", area("H1")), "");
  EXPECT_EQ(perform(*document, "showPasteSpecial:", area("B3"), special("Values")), "");
  EXPECT_EQ(document->book().sheets[0].cellAt(2, 1).input, "text");
  EXPECT_EQ(validationAt(document->book().sheets[0], "B3").front().kind, "whole");

  ASSERT_EQ(perform(*document, "copyCells:", area("J3")), "");
  EXPECT_EQ(perform(*document, "pasteCells:", area("B5")), "");
  EXPECT_EQ(document->book().sheets[0].cellAt(4, 1).input, "z");
  ASSERT_EQ(validationAt(document->book().sheets[0], "B5").size(), 1u);
  EXPECT_EQ(validationAt(document->book().sheets[0], "B5").front().kind, "list");
  const Workbook& now = document->book();
  EXPECT_EQ(validateCellEntry(now.sheets[0], "w", 4, 1, now, nullptr),
            std::optional<std::string>("The value in B5 does not meet this cell\u2019s validation rule."));
  setValidationJudge(previous);
}

// One cell, a row or a block pasted onto a selection that holds it a whole number of times in
// both directions fills the selection, each copy's relative references moved to its place; any
// other selection takes the block once at its top-left cell.
TEST_F(PasteBlockRanges, ABlockFillsASelectionHoldingItAWholeNumberOfTimes) {
  struct Case {
    const char* name;
    Selection copied;
    Selection target;
    bool transpose;
    std::vector<std::pair<const char*, const char*>> inputs;  // cell, input ("" for none)
    Selection selected;
  };
  const std::vector<Case> cases = {
      {"one cell down a column", area("G2"), area("G3", "G7"), false,
       {{"G3", "=B3/$B$8"}, {"G7", "=B7/$B$8"}, {"G8", ""}},
       area("G3", "G7")},
      {"one cell dragged up", area("G2"), area("G7", "G3"), false, {{"G3", "=B3/$B$8"}, {"G7", "=B7/$B$8"}},
       area("G3", "G7")},
      {"a row onto rows", area("A1", "B1"), area("D3", "E5"), false,
       {{"D3", "=D22+1"}, {"E3", "=E22+1"}, {"D5", "=D24+1"}, {"E5", "=E24+1"}, {"F3", ""}, {"D6", ""}},
       area("D3", "E5")},
      {"a row twice across", area("A1", "B1"), area("D3", "G3"), false,
       {{"D3", "=D22+1"}, {"E3", "=E22+1"}, {"F3", "=F22+1"}, {"G3", "=G22+1"}},
       area("D3", "G3")},
      {"not a multiple", area("A1", "B1"), area("D3", "F3"), false, {{"D3", "=D22+1"}, {"E3", "=E22+1"}, {"F3", ""}},
       area("D3", "E3")},
      {"a row transposed across two columns", area("A1", "B1"), area("J1", "K2"), true,
       {{"J1", "=J20+1"}, {"J2", "=J21+1"}, {"K1", "=K20+1"}, {"K2", "=K21+1"}},
       area("J1", "K2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workbook book = newWorkbook();
    Sheet& sheet = book.sheets[0];
    for (int row = 1; row <= 6; ++row) sheet.setCell(row, 1, blockCell(std::to_string(row * 10)));
    sheet.setCell(7, 1, blockCell("=SUM(B2:B7)"));
    sheet.setCell(1, 6, blockCell("=B2/$B$8"));
    sheet.setCell(0, 0, blockCell("=A20+1"));
    sheet.setCell(0, 1, blockCell("=B20+1"));
    auto document = blockDocument(book, "one");
    ASSERT_EQ(perform(*document, "copyCells:", c.copied), "");
    const nlohmann::json args = c.transpose ? special("Cells and formatting", true) : nlohmann::json();
    const std::size_t steps = document->undoManager().undoCount();
    ASSERT_EQ(perform(*document, c.transpose ? "showPasteSpecial:" : "pasteCells:", c.target, args), "");
    EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
    for (const auto& [cell, input] : c.inputs) {
      const Address at = *parseAddress(cell);
      EXPECT_EQ(document->book().sheets[0].cellAt(at.row, at.col).input, input) << cell;
    }
    ASSERT_TRUE(lastSelect);
    EXPECT_EQ(lastSelect->bounds(), c.selected.bounds());
  }
}

// Repeated copies of a cell under a rule make one rule over them; a merged area selected whole
// takes one cell once, into its visible cell.
TEST_F(PasteBlockRanges, RepeatedCopiesJoinTheirRuleAndAMergedSelectionTakesOneCell) {
  auto document = blockDocument(ruledBlockBook(), "one");
  ASSERT_EQ(perform(*document, "copyCells:", area("B5")), "");
  ASSERT_EQ(perform(*document, "pasteCells:", area("B6", "B9")), "");
  const Sheet& sheet = document->book().sheets[0];
  ASSERT_EQ(sheet.conditionalFormats->size(), 1u);
  EXPECT_EQ(sheet.conditionalFormats->front().ranges, std::vector<MergeRange>{blockRange("B2", "B9")});
  EXPECT_EQ(sheet.conditionalFormats->front().formulas, std::optional<std::vector<std::string>>({"B2>$D$1"}));
  EXPECT_EQ(validationFields(sheet.validations->front()).ranges, std::vector<MergeRange>{blockRange("B2", "B9")});

  Workbook merged = document->book();
  merged.sheets[0].merges = std::vector<MergeRange>{blockRange("F2", "H3")};
  document->replaceBook(merged);
  ASSERT_EQ(perform(*document, "pasteCells:", area("F2", "H3")), "");
  EXPECT_EQ(document->book().sheets[0].cellAt(1, 5).input, "4");
  EXPECT_EQ(document->book().sheets[0].cellAt(1, 6).input, "");
  EXPECT_EQ(mergesOf(document->book().sheets[0]), std::vector<MergeRange>{blockRange("F2", "H3")});
}

// The payload keeps merges and rules as positions in the copied grid, survives its JSON, and a
// payload written before them still pastes.
TEST_F(PasteBlockRanges, MergesAndRulesTravelInThePayloadAndOlderPayloadsStillPaste) {
  auto document = blockDocument(titledBlockBook(), "one");
  Workbook book = document->book();
  book.sheets[0].conditionalFormats =
      std::vector<ConditionalStyleRule>{blockExpressionRule({blockRange("B1", "C4")}, "B1>0", 1)};
  document->replaceBook(book);
  ASSERT_EQ(perform(*document, "copyCells:", area("A2", "C2")), "");
  const std::optional<std::string> data = generalPasteboard().read(kClipboardCellsMimeType, kClipboardByteLimit);
  ASSERT_TRUE(data);
  const std::optional<ClipboardCells> payload = decodeClipboardCells(*data);
  ASSERT_TRUE(payload);
  EXPECT_FALSE(payload->grid.merges);  // the title's merge starts outside the copied row
  ASSERT_TRUE(payload->grid.conditionalFormats);
  ASSERT_EQ(payload->grid.conditionalFormats->size(), 1u);
  EXPECT_EQ(payload->grid.conditionalFormats->front().ranges, std::vector<MergeRange>{blockRange("B1", "C1")});
  EXPECT_EQ(payload->grid.conditionalFormats->front().formulas, std::optional<std::vector<std::string>>({"B2>0"}));
  Outcome<std::string> encoded = encodeClipboardCells(*payload);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(decodeClipboardCells(*encoded), payload);

  ASSERT_EQ(perform(*document, "copyCells:", area("A1", "C1")), "");
  nlohmann::json older = nlohmann::json::parse(*generalPasteboard().read(kClipboardCellsMimeType, kClipboardByteLimit));
  ASSERT_TRUE(older.contains("merges"));
  EXPECT_EQ(older["merges"], nlohmann::json::parse(R"([{"start":{"row":0,"col":0},"end":{"row":0,"col":2}}])"));
  older.erase("merges");
  older.erase("conditionalFormats");
  generalPasteboard().write({{kClipboardCellsMimeType, older.dump()}, {kPlainTextMimeType, "Budget"}});
  ASSERT_EQ(perform(*document, "pasteCells:", area("A10")), "");
  EXPECT_EQ(document->book().sheets[0].cellAt(9, 0).input, "Budget");
  EXPECT_EQ(mergesOf(document->book().sheets[0]), std::vector<MergeRange>{blockRange("A1", "C1")});

  // A merge outside its area's grid (a damaged clipboard) is refused with what to do instead,
  // which works.
  older["merges"] = nlohmann::json::parse(R"([{"start":{"row":0,"col":0},"end":{"row":0,"col":7}}])");
  generalPasteboard().write({{kClipboardCellsMimeType, older.dump()}, {kPlainTextMimeType, "Budget"}});
  const Workbook before = document->book();
  EXPECT_EQ(perform(*document, "pasteCells:", area("A12")),
            "The clipboard\u2019s merged cells or rules do not fit its cells. Copy the cells again, or use Paste "
            "Special with Values or Formulas and values to paste them without their merged cells and rules.");
  EXPECT_EQ(document->book(), before);
  EXPECT_EQ(perform(*document, "showPasteSpecial:", area("A12"), special("Formulas and values")), "");
  EXPECT_EQ(document->book().sheets[0].cellAt(11, 0).input, "Budget");
}

// Under the visible-cells rule a pasted rule spreads over the visible rows; a pasted merge that
// would stretch over a hidden row is refused with its range.
TEST_F(PasteBlockRanges, HiddenRowsSplitRulesAndRefuseAStretchedMerge) {
  Workbook book = titledBlockBook();
  book.sheets[0].conditionalFormats =
      std::vector<ConditionalStyleRule>{blockExpressionRule({blockRange("A2", "A3")}, "A2>0", 1)};
  book.sheets[0].setCell(2, 0, blockCell("5"));
  book.sheets[0].hiddenRows = std::vector<std::int64_t>{10};
  auto document = blockDocument(book, "one");
  const std::string sheetID = document->book().sheets[0].id;
  const auto visiblePaste = [&](const char* at) {
    CommandContext context = headlessCommandContext(*document, sheetID, {area(at)}, nlohmann::json::object(), true);
    context.styleNamespace = clipboardStyleNamespace(document->clipboardIdentity, document->clipboardStyleEpoch);
    const CommandCommitResult result =
        commitCommandEffect(*document, sheetID, CommandRegistry::shared().run("pasteCells:", context));
    return result.ok ? std::string() : result.message;
  };
  ASSERT_EQ(perform(*document, "copyCells:", area("A2", "A3")), "");
  ASSERT_EQ(visiblePaste("C10"), "");
  const std::vector<ConditionalStyleRule> rules = *document->book().sheets[0].conditionalFormats;
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules.front().ranges,
            (std::vector<MergeRange>{blockRange("A2", "A3"), blockRange("C10", "C10"), blockRange("C12", "C12")}));
  EXPECT_EQ(document->book().sheets[0].cellAt(11, 2).input, "5");

  Workbook tall = document->book();
  tall.sheets[0].merges = std::vector<MergeRange>{blockRange("E1", "E2")};
  tall.sheets[0].setCell(0, 4, blockCell("Side"));
  document->replaceBook(tall);
  ASSERT_EQ(perform(*document, "copyCells:", area("E1", "E2")), "");
  const Workbook before = document->book();
  EXPECT_EQ(visiblePaste("F10"),
            "The pasted merged cells 'Sheet 1'!F10:F12 would cover hidden rows or columns. Show them first, or paste "
            "Values.");
  EXPECT_EQ(document->book(), before);
}

// Rules past what a worksheet holds are refused and nothing changes.
TEST_F(PasteBlockRanges, RulesPastTheWorksheetsLimitAreRefused) {
  Workbook book = ruledBlockBook();
  std::vector<ConditionalStyleRule> many;
  for (int i = 0; i < 1'000; ++i)
    many.push_back(blockExpressionRule({blockRange("Z1", "Z1")}, "Z1>" + std::to_string(i), i + 1));
  book.sheets[1].conditionalFormats = std::move(many);
  auto document = blockDocument(book, "one");
  ASSERT_EQ(perform(*document, "copyCells:", area("B2")), "");
  const Workbook before = document->book();
  EXPECT_EQ(perform(*document, "pasteCells:", area("A1"), {}, 1), kPasteRuleLimits);
  EXPECT_EQ(document->book(), before);
  // Within the sheet that holds the rule the copy joins it.
  EXPECT_EQ(perform(*document, "pasteCells:", area("B9")), "");
}

// Copied from a real workbook into a new one: the rules land as this workbook's own (no
// definition from the other package), are saved, read back, and another program reads them.
TARNELL_HEAVY_TEST_F(PasteBlockRanges, RulesPastedIntoAnotherWorkbookAreSavedAndReadByAnotherProgram) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  Outcome<Workbook> opened = openWorkbook((corpus / "ConditionalFormattingSamples.xlsx").string());
  ASSERT_TRUE(opened) << opened.error().message;
  std::size_t compare = 0;
  while (compare < opened->sheets.size() && opened->sheets[compare].name != "Compare to totals") ++compare;
  ASSERT_LT(compare, opened->sheets.size());
  auto source = blockDocument(std::move(*opened), "source");
  auto target = blockDocument(newWorkbook(), "target");

  // B4:F5 of the sheet: figures, their totals in F, two formula rules over B4:E17 reading them.
  ASSERT_EQ(perform(*source, "copyCells:", area("B4", "F5"), {}, compare), "");
  ASSERT_EQ(perform(*target, "pasteCells:", area("C10")), "");
  const Sheet& pasted = target->book().sheets[0];
  ASSERT_TRUE(pasted.conditionalFormats);
  ASSERT_EQ(pasted.conditionalFormats->size(), 2u);
  for (const ConditionalStyleRule& rule : *pasted.conditionalFormats) {
    EXPECT_EQ(rule.ranges, std::vector<MergeRange>{blockRange("C10", "F11")});
    EXPECT_FALSE(rule.portableRuleXML);
    EXPECT_FALSE(rule.sourceGroup);
  }
  EXPECT_EQ(pasted.conditionalFormats->at(0).formulas, std::optional<std::vector<std::string>>({"C10<=$F10*0.2"}));
  EXPECT_EQ(pasted.conditionalFormats->at(1).formulas, std::optional<std::vector<std::string>>({"C10>=$F10*0.3"}));

  savetest::ScratchFolder folder;
  const std::filesystem::path file = folder.path() / "pasted-rules.xlsx";
  const Outcome<void> saved = saveWorkbook(target->book(), file, target->currentCalculation());
  ASSERT_TRUE(saved) << saved.error().message;
  const Outcome<Workbook> reopened = openWorkbook(file.string());
  ASSERT_TRUE(reopened) << reopened.error().message;
  const auto expectRules = [](const Sheet& sheet, const std::string& trace) {
    SCOPED_TRACE(trace);
    for (const char* cell : {"C10", "F11"}) {
      const std::vector<ConditionalStyleRule> rules = conditionalAt(sheet, cell);
      ASSERT_EQ(rules.size(), 2u) << cell;
      std::vector<std::string> formulas;
      for (const ConditionalStyleRule& rule : rules) formulas.push_back(blockFormulaAt(rule, *parseAddress(cell)));
      std::sort(formulas.begin(), formulas.end());
      const std::string row = std::string(cell).substr(1);
      const std::string column = std::string(cell).substr(0, 1);
      EXPECT_EQ(formulas, (std::vector<std::string>{column + row + "<=$F" + row + "*0.2",
                                                    column + row + ">=$F" + row + "*0.3"}));
    }
    EXPECT_TRUE(conditionalAt(sheet, "C12").empty());
  };
  expectRules(reopened->sheets[0], "read back");
  if (!savetest::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice is not installed; the saved file was read back only.";
  const std::optional<Workbook> theirs = savetest::libreOfficeWorkbook(file);
  ASSERT_TRUE(theirs);
  expectRules(theirs->sheets[0], "LibreOffice");
}

}  // namespace
}  // namespace tarnell
