// The checks a conditional rule passes before it is stored, the rules the manager's and the
// editor's answers make (style parts added only where the rule had them or the person changed
// them), and the validation editor's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "conditional/ConditionalRuleEditing.h"
#include "conditional/ValidationEditing.h"
#include "model/ValidationRecord.h"
#include "model/Workbook.h"

namespace tarnell {
namespace {

using nlohmann::json;

// Follows a conditional rule or a validation rule from form answers to a stored workbook, and
// checks the refusals met on the way. The helpers build an in-memory book whose first sheet holds
// the given rules. Tests pass a rule to validateConditionalRule, or JSON answers to
// conditionalRuleFromAnswers or applyValidationAnswers, then look at the returned Outcome: a new
// value, or an error whose message must equal a named constant. Answers start from what the form
// itself proposes and are changed key by key, so the keys must match the form labels exactly.
// Since results are separate workbooks, many cases can share one starting book.
ConditionalStyleRule ruleEditingRule(std::string id, std::string kind, std::int64_t priority) {
  ConditionalStyleRule rule;
  rule.id = std::move(id);
  rule.kind = std::move(kind);
  rule.priority = priority;
  // Rows and columns count from zero and both corners belong to the range, so this is A1:A10.
  rule.ranges = {MergeRange{{0, 0}, {9, 0}}};
  // Only cellIs gets a comparison and an operand here. A caller that needs another kind to pass
  // validation has to add its formulas or thresholds itself, as the expression and colorScale
  // cases do.
  if (rule.kind == "cellIs") {
    rule.comparison = "greaterThan";
    rule.formulas = std::vector<std::string>{"5"};
  }
  return rule;
}

Workbook ruleEditingBook(std::vector<ConditionalStyleRule> rules, std::vector<std::int64_t> reserved = {}) {
  Workbook book = newWorkbook();
  book.sheets[0].conditionalFormats = std::move(rules);
  // With no reserved priorities the member stays as newWorkbook made it, instead of being set to
  // an empty list.
  if (!reserved.empty()) book.sheets[0].conditionalReservedPriorities = std::move(reserved);
  return book;
}

// A pass becomes the empty string and a refusal becomes its message, so one table can compare both
// with the same check. The sheet id comes from the book, which is why the unknown-sheet case calls
// validateConditionalRule directly.
std::string ruleEditingRefusal(const ConditionalStyleRule& rule, const Workbook& book) {
  Outcome<Workbook> result = validateConditionalRule(rule, book.sheets[0].id, book);
  return result ? std::string() : result.error().message;
}

TEST(ConditionalRuleEditing, ValidateRefusesWithTheFirstFailingCheck) {
  // Priorities 2 and 7 are taken and 9 is reserved. New rules below use id n and the free priority
  // 20, so a refusal comes from the one field a case changes.
  const Workbook book = ruleEditingBook({ruleEditingRule("a", "cellIs", 2), ruleEditingRule("b", "cellIs", 7)}, {9});
  struct Case {
    const char* what;
    ConditionalStyleRule rule;
    std::string sentence;
  };
  ConditionalStyleRule expression = ruleEditingRule("n", "expression", 20);
  expression.formulas = std::vector<std::string>{"A1>5"};
  ConditionalStyleRule wide = expression;
  // 50,001 rows by 2 columns make 100,002 cells, just over what a formula rule may cover.
  wide.ranges = {MergeRange{{0, 0}, {50000, 1}}};
  ConditionalStyleRule exact = expression;
  // 100,000 rows by 1 column land exactly on the limit, which still passes.
  exact.ranges = {MergeRange{{0, 0}, {99999, 0}}};
  ConditionalStyleRule scale = ruleEditingRule("n", "colorScale", 20);
  // Both values are at the edge of what passes: a formula whose references are fully absolute, and
  // a percentile of exactly 100.
  scale.thresholds = std::vector<ConditionalThreshold>{{"formula", "$A$1:$B$2", std::nullopt}, {"percentile", "100", std::nullopt}};
  // B2 without dollar signs is enough to refuse the threshold, even though the other end of the
  // range is absolute.
  ConditionalStyleRule relative = scale;
  (*relative.thresholds)[0].value = "SUM($A$1:B2)";
  ConditionalStyleRule percent = scale;
  (*percent.thresholds)[1].value = "100.5";
  // A num threshold has to parse as a number; text is refused with the same sentence as an
  // out-of-range percentile.
  ConditionalStyleRule number = scale;
  (*number.thresholds)[1] = {"num", "abc", std::nullopt};
  // Same id and priority as the stored rule a, with a new operand. The duplicate-priority check
  // must leave out the rule's own earlier version, or no rule could be edited without renumbering
  // it.
  ConditionalStyleRule edit = ruleEditingRule("a", "cellIs", 2);
  edit.formulas = std::vector<std::string>{"8"};
  ConditionalStyleRule emptyRanges = ruleEditingRule("n", "cellIs", 20);
  emptyRanges.ranges.clear();
  // For cellIs the operand must be a numeric constant, so even an absolute cell reference is
  // refused.
  ConditionalStyleRule reference = ruleEditingRule("n", "cellIs", 20);
  reference.formulas = std::vector<std::string>{"$B$2"};
  const std::vector<Case> cases = {
      {"keeps its own priority", edit, ""},
      {"priority of another rule", ruleEditingRule("n", "cellIs", 7), conditional_text::kRangesAndPriority},
      {"reserved priority", ruleEditingRule("n", "cellIs", 9), conditional_text::kRangesAndPriority},
      {"priority 0", ruleEditingRule("n", "cellIs", 0), conditional_text::kRangesAndPriority},
      {"priority 65536", ruleEditingRule("n", "cellIs", 65536), conditional_text::kRangesAndPriority},
      {"no ranges", emptyRanges, conditional_text::kRangesAndPriority},
      {"not a number", reference, conditional_text::kUnsafe},
      {"100,000 cells", exact, ""},
      {"100,002 cells", wide, conditional_text::kFormulaCells},
      {"absolute threshold", scale, ""},
      {"relative threshold", relative, conditional_text::kFormulaThreshold},
      {"percentile 100.5", percent, conditional_text::kFiniteThresholds},
      {"num abc", number, conditional_text::kFiniteThresholds},
  };
  for (const Case& c : cases) EXPECT_EQ(ruleEditingRefusal(c.rule, book), c.sentence) << c.what;

  // Protection is set on a copy, because the unprotected book is still used further down.
  Workbook guarded = book;
  guarded.sheets[0].protection = EditingProtection{{{"sheet", "TRUE"}}};
  EXPECT_EQ(ruleEditingRefusal(ruleEditingRule("n", "cellIs", 20), guarded), conditional_text::kProtected);
  // A sheet id that is not in the book gives the same sentence as a protected sheet.
  EXPECT_EQ(validateConditionalRule(ruleEditingRule("n", "cellIs", 20), "no such sheet", book).error().message,
            conditional_text::kProtected);

  std::vector<ConditionalStyleRule> many;
  // Rule r0 gets priority 1 and r999 gets 1000, so r5 holds priority 6, the one its edit below
  // uses again.
  for (int i = 0; i < 1000; ++i) many.push_back(ruleEditingRule("r" + std::to_string(i), "cellIs", i + 1));
  const Workbook full = ruleEditingBook(many);
  // At 1000 rules an edit still passes because the count does not grow. One more rule is refused,
  // and since its priority 2000 is free and in range, only the count can be the reason.
  EXPECT_EQ(ruleEditingRefusal(ruleEditingRule("r5", "cellIs", 6), full), "");
  EXPECT_EQ(ruleEditingRefusal(ruleEditingRule("extra", "cellIs", 2000), full), conditional_text::kRuleCount);

  // A passing rule replaces its earlier version in place, or is appended.
  Outcome<Workbook> stored = validateConditionalRule(edit, book.sheets[0].id, book);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->sheets[0].conditionalFormats->size(), 2u);
  EXPECT_EQ((*stored->sheets[0].conditionalFormats)[0], edit);
}

TEST(ConditionalRuleEditing, TheManagerListsRulesByPriorityAndProposesTheNextFreePriority) {
  // The rule with priority 7 is stored before the one with priority 2, so a list that merely kept
  // storage order would fail.
  ConditionalStyleRule first = ruleEditingRule("a", "cellIs", 7);
  first.ranges = {MergeRange{{0, 0}, {0, 0}}, MergeRange{{1, 2}, {8, 3}}};
  ConditionalStyleRule second = ruleEditingRule("b", "duplicateValues", 2);
  second.ranges = {MergeRange{{1, 1}, {1, 1}}};
  const Workbook book = ruleEditingBook({first, second}, {9});
  const Sheet& sheet = book.sheets[0];
  // The list holds plain pointers to rules, so the book has to stay alive and unchanged while they
  // are in use.
  const std::vector<const ConditionalStyleRule*> sorted = conditionalRulesByPriority(sheet);
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0]->id, "b");
  // A single cell is still written with both corners, as A1:A1, and several ranges are joined by a
  // space. Rows 1 to 8 and columns 2 to 3 read as C2:D9.
  EXPECT_EQ(conditionalRuleEntry(*sorted[1]), "7 \u00B7 cellIs \u00B7 A1:A1 C2:D9");
  EXPECT_EQ(conditionalRuleEntry(*sorted[0]), "2 \u00B7 duplicateValues \u00B7 B2:B2");
  // The highest priority in use is 7, but 9 is reserved, so the proposal is 10. Free gaps such as
  // 1 or 3 are not filled.
  EXPECT_EQ(proposedConditionalPriority(sheet), 10);
  // Row 1, column 1 is B2, which only rule b covers; F6 lies outside every range and gives a null
  // pointer.
  EXPECT_EQ(conditionalRuleAtCell(sheet, Address{1, 1})->id, "b");
  EXPECT_EQ(conditionalRuleAtCell(sheet, Address{5, 5}), nullptr);
}

// An imported rule that only sets the font colour, applied through either form without touching
// its style, keeps exactly its own style parts: no dark fill, no forced bold.
TEST(ConditionalRuleEditing, ApplyAddsOnlyStylePartsTheRuleHadOrThePersonChanged) {
  ConditionalStyleRule colored = ruleEditingRule("c", "cellIs", 3);
  colored.style.foreground = "#9C0006";
  // The fields list names the style parts a rule sets, while style holds their values. A value in
  // style does not count as set until its name is in fields, so the checks below look at both.
  colored.fields = {"foreground"};
  ConditionalStyleRule formula = ruleEditingRule("e", "expression", 4);
  formula.formulas = std::vector<std::string>{"A1>5"};
  formula.style.foreground = "#9C0006";
  formula.fields = {"foreground"};
  const Workbook book = ruleEditingBook({colored, formula});
  const Sheet& sheet = book.sheets[0];
  const std::vector<Selection> areas = {Selection{{0, 0}, {0, 0}}};

  // One rule of each kind goes through the same steps, with the form chosen by kind. The loop
  // takes pointers, so the rules are not copied.
  for (const ConditionalStyleRule* rule : {&colored, &formula}) {
    const ConditionalForm form = conditionalFormFor(rule->kind);
    // The form's own proposal is handed straight back, which is what pressing Apply without
    // touching anything amounts to.
    const json initial = conditionalFormAnswers(form, sheet, rule, rule->kind, areas);
    Outcome<ConditionalStyleRule> same = conditionalRuleFromAnswers(form, initial, sheet, rule, rule->kind, areas);
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_EQ(same->fields, std::vector<std::string>{"foreground"}) << rule->kind;
    EXPECT_EQ(same->style, rule->style) << rule->kind;

    json changed = initial;
    // The two forms label the fill colour differently, so the key depends on the form. Lower-case
    // hex digits are accepted and stored in upper case.
    changed[form == ConditionalForm::basic ? "Fill / low / bar color" : "Fill"] = "#00ff00";
    changed["Bold"] = true;
    Outcome<ConditionalStyleRule> styled = conditionalRuleFromAnswers(form, changed, sheet, rule, rule->kind, areas);
    ASSERT_TRUE(styled);
    std::vector<std::string> fields = styled->fields;
    // Sorted first, so the check does not depend on the order in which changed parts are added.
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(fields, (std::vector<std::string>{"bold", "fill", "foreground"})) << rule->kind;
    EXPECT_EQ(styled->style.fill, "#00FF00");
    EXPECT_TRUE(styled->style.bold);

    json bad = initial;
    // A three-digit colour is refused, not expanded to six digits.
    bad[form == ConditionalForm::basic ? "Fill / low / bar color" : "Fill"] = "#abc";
    Outcome<ConditionalStyleRule> refused = conditionalRuleFromAnswers(form, bad, sheet, rule, rule->kind, areas);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, conditional_text::kColorText);
  }
}

TEST(ConditionalRuleEditing, EditorMixedBoldAndNoTextColorLeaveOnlyTheFill) {
  ConditionalStyleRule rule = ruleEditingRule("e", "expression", 4);
  rule.formulas = std::vector<std::string>{"A1>5"};
  rule.style.fill = "#FFD8D8";
  rule.style.bold = true;
  rule.style.foreground = "#990000";
  rule.fields = {"bold", "fill", "foreground"};
  const Workbook book = ruleEditingBook({rule});
  // No areas are passed, so the ranges can come only from the rule being edited.
  json answers = conditionalFormAnswers(ConditionalForm::editor, book.sheets[0], &rule, rule.kind, {});
  // Null is the mixed state of the check box. It takes bold out of fields but leaves style.bold as
  // it was, which is why the value is still true below.
  answers["Bold"] = nullptr;
  // Switching the text colour off works the same way: foreground leaves fields while its colour
  // value stays in style.
  answers["Set text color"] = false;
  // Surrounding white space and the leading equals sign are dropped, so B1>5 is what gets stored.
  answers["Formula"] = "  =B1>5 \n";
  Outcome<ConditionalStyleRule> result =
      conditionalRuleFromAnswers(ConditionalForm::editor, answers, book.sheets[0], &rule, rule.kind, {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->fields, std::vector<std::string>{"fill"});
  EXPECT_TRUE(result->style.bold);
  EXPECT_EQ(result->style.foreground, "#990000");
  EXPECT_EQ(result->formulas, std::vector<std::string>{"B1>5"});
  EXPECT_EQ(result->stopIfTrue, false);
}

TEST(ConditionalRuleEditing, NewRulesFromTheFormsCarryTheirKindsOwnFields) {
  const Workbook book = ruleEditingBook({ruleEditingRule("a", "cellIs", 2)});
  const Sheet& sheet = book.sheets[0];
  // E5 comes first and B2:C3 second, which shows how each form treats a selection of several
  // areas.
  const std::vector<Selection> areas = {Selection{{4, 4}, {4, 4}}, Selection{{1, 1}, {2, 2}}};

  json text = conditionalFormAnswers(ConditionalForm::basic, sheet, nullptr, "", areas);
  // The basic form proposes the first area alone.
  EXPECT_EQ(text["Range(s)"], "E5");
  // Priorities travel as text in the answers; the one stored rule has 2, so 3 is proposed.
  EXPECT_EQ(text["Priority"], "3");
  // Two spaces between ranges still count as one separator, giving two ranges and no empty one.
  text["Range(s)"] = "C3:C9  D1";
  text["Rule"] = "Text contains";
  text["Text / number"] = "say \"hi\"";
  Outcome<ConditionalStyleRule> contains = conditionalRuleFromAnswers(ConditionalForm::basic, text, sheet, nullptr, "", areas);
  ASSERT_TRUE(contains) << contains.error().message;
  EXPECT_EQ(contains->ranges.size(), 2u);
  // Each quote in the typed text is doubled to fit inside a formula string, so say "hi" becomes
  // "say ""hi""". The search looks at C3, the top left cell of the first range.
  EXPECT_EQ(contains->formulas, std::vector<std::string>{"NOT(ISERROR(SEARCH(\"say \"\"hi\"\"\",C3)))"});
  EXPECT_EQ(contains->fields, std::vector<std::string>{"fill"});  // a new rule's fill, no bold unless ticked
  EXPECT_EQ(contains->style.fill, "#F8696B");

  json comma = text;
  // Ranges are separated by spaces only; a comma refuses the whole answer.
  comma["Range(s)"] = "A1,B2";
  EXPECT_EQ(conditionalRuleFromAnswers(ConditionalForm::basic, comma, sheet, nullptr, "", areas).error().message,
            conditional_text::kBasicRanges);
  json clash = text;
  // Priority 2 already belongs to rule a. The form catches the clash itself, with its own sentence
  // instead of the one validateConditionalRule uses.
  clash["Priority"] = "2";
  EXPECT_EQ(conditionalRuleFromAnswers(ConditionalForm::basic, clash, sheet, nullptr, "", areas).error().message,
            conditional_text::kBasicPriority);
  json bound = text;
  bound["Rule"] = "Number";
  bound["Text / number"] = "abc";
  EXPECT_EQ(conditionalRuleFromAnswers(ConditionalForm::basic, bound, sheet, nullptr, "", areas).error().message,
            conditional_text::kBasicBounds);

  json top = conditionalFormAnswers(ConditionalForm::editor, sheet, nullptr, "top10", areas);
  // The editor takes both areas and puts B2:C3 ahead of E5, although the selection held them the
  // other way round.
  EXPECT_EQ(top["Range(s)"], "B2:C3 E5");
  EXPECT_EQ(top["Ranking"], "10");
  // A rank has to be a whole number, so 2.5 is refused.
  top["Ranking"] = "2.5";
  EXPECT_EQ(conditionalRuleFromAnswers(ConditionalForm::editor, top, sheet, nullptr, "top10", areas).error().message,
            conditional_text::kEditorRank);

  json icons = conditionalFormAnswers(ConditionalForm::editor, sheet, nullptr, "iconSet", areas);
  icons["Icons"] = "4Arrows";
  // Four icons need four thresholds, and the rows are numbered from 1, so the values become 0, 25,
  // 50 and 75.
  for (int row = 1; row <= 4; ++row) icons["Threshold " + std::to_string(row) + " value"] = std::to_string((row - 1) * 25);
  Outcome<ConditionalStyleRule> iconRule =
      conditionalRuleFromAnswers(ConditionalForm::editor, icons, sheet, nullptr, "iconSet", areas);
  ASSERT_TRUE(iconRule);
  EXPECT_EQ(iconRule->thresholds->size(), 4u);
  // An icon set draws icons and sets no style parts, so fields has to stay empty.
  EXPECT_TRUE(iconRule->fields.empty());
  EXPECT_FALSE(iconRule->stopIfTrue);
  EXPECT_TRUE(validateConditionalRule(*iconRule, sheet.id, book));

  // A formula rule is previewed through the engine before it is stored.
  json formula = conditionalFormAnswers(ConditionalForm::editor, sheet, nullptr, "expression", areas);
  formula["Formula"] = "=B2>0";
  Outcome<ConditionalStyleRule> expression =
      conditionalRuleFromAnswers(ConditionalForm::editor, formula, sheet, nullptr, "expression", areas);
  ASSERT_TRUE(expression);
  Outcome<Workbook> stored = validateConditionalRule(*expression, sheet.id, book);
  ASSERT_TRUE(stored);
  // The preview finds the rule by id in the workbook it is given, so it needs the validated copy
  // that already contains the rule, not the original book.
  const Outcome<void> preview = checkConditionalRulePreview(*stored, sheet.id, expression->id, nullptr);
  EXPECT_TRUE(preview) << preview.error().message;
}

Workbook validationEditingBook() {
  Workbook book = newWorkbook();
  ValidationFields rule;
  rule.id = "v";
  rule.ranges = {MergeRange{{4, 1}, {8, 2}}};  // B5:C9
  rule.kind = "list";
  // The inner quotes are part of the value: they mark a literal list, where text without them
  // would name a range, a table column or a defined name.
  rule.first = "\"Red,Green\"";
  book.sheets[0].validations = std::vector<ValidationRule>{validationRecord(rule)};
  return book;
}

TEST(ValidationEditing, ApplyStoresTheRuleOrSaysWhyNot) {
  const Workbook book = validationEditingBook();
  const std::string& id = book.sheets[0].id;
  // Without an existing rule the form starts from its defaults for a new one.
  json answers = validationFormAnswers(std::nullopt);
  EXPECT_EQ(answers["Error message"], validation_text::kDefaultMessage);
  EXPECT_EQ(answers["Allow blank cells"], true);
  answers["button"] = "Apply";
  answers["List / first bound"] = "Red,Green,Blue";
  // A message of 300 characters is cut to 225 instead of being refused.
  answers["Error message"] = std::string(300, 'x');
  // A1:A2 is clear of B5:C9, so the rule is added at the end, where back() finds it.
  Outcome<Workbook> added = applyValidationAnswers(answers, book, id, Selection{{0, 0}, {1, 0}}, nullptr);
  ASSERT_TRUE(added) << added.error().message;
  const ValidationFields stored = validationFields(added->sheets[0].validations->back());
  // The list is typed without quotes and stored with them.
  EXPECT_EQ(stored.first, "\"Red,Green,Blue\"");
  EXPECT_EQ(stored.ranges, (std::vector<MergeRange>{MergeRange{{0, 0}, {1, 0}}}));
  EXPECT_EQ(stored.message->size(), 225u);

  // Over B2:B5 (active cell B2) while the rule covers B5:C9.
  Outcome<Workbook> overlapping = applyValidationAnswers(answers, book, id, Selection{{1, 1}, {4, 1}}, nullptr);
  ASSERT_FALSE(overlapping);
  // B2 carries no rule, so this counts as a new one, and sharing the single cell B5 is enough to
  // refuse it.
  EXPECT_EQ(overlapping.error().message, validation_text::kOverlap);
  json whole = answers;
  whole["Allow"] = "Whole number";
  // The value is a whole number, 1500, but a bound written with an exponent is not accepted as a
  // constant.
  whole["List / first bound"] = "1.5e3";
  Outcome<Workbook> notConstant = applyValidationAnswers(whole, book, id, Selection{{0, 0}, {0, 0}}, nullptr);
  ASSERT_FALSE(notConstant);
  EXPECT_EQ(notConstant.error().message, validation_text::kInvalid);
  json longList = answers;
  // The limit counts the typed characters without the added quotes: 256 are refused and 255 pass.
  longList["List / first bound"] = std::string(256, 'a');
  Outcome<Workbook> tooLong = applyValidationAnswers(longList, book, id, Selection{{0, 0}, {0, 0}}, nullptr);
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().message, validation_text::kInvalid);
  longList["List / first bound"] = std::string(255, 'a');
  EXPECT_TRUE(applyValidationAnswers(longList, book, id, Selection{{0, 0}, {0, 0}}, nullptr));

  // Editing the rule at the active cell keeps its id and moves it to the end; removing it leaves
  // none; removing where there is none changes nothing.
  json edit = validationFormAnswers(validationRuleAtCell(book.sheets[0], Address{5, 1}));
  edit["button"] = "Apply";
  edit["List / first bound"] = "Red,Blue";
  Outcome<Workbook> edited = applyValidationAnswers(edit, book, id, Selection{{5, 1}, {5, 1}}, nullptr);
  ASSERT_TRUE(edited) << edited.error().message;
  EXPECT_EQ(validationFields(edited->sheets[0].validations->back()).id, "v");
  json remove = edit;
  remove["button"] = "Remove Rule";
  // Only B6 is selected, yet the whole rule goes, along with its other cells.
  EXPECT_TRUE(applyValidationAnswers(remove, book, id, Selection{{5, 1}, {5, 1}}, nullptr)->sheets[0].validations->empty());
  // A1 has no rule, so removing succeeds and returns an equal workbook instead of an error.
  EXPECT_EQ(*applyValidationAnswers(remove, book, id, Selection{{0, 0}, {0, 0}}, nullptr), book);
}

TEST(ValidationEditing, CellChoicesComeFromTheListAtTheActiveCell) {
  Workbook book = validationEditingBook();
  // This reference points into the first sheet. It stays valid below because only that sheet's
  // validations are replaced, not the sheet itself.
  const std::string& id = book.sheets[0].id;
  Outcome<std::vector<std::string>> choices = cellValueChoices(book, id, Address{4, 1}, nullptr);
  ASSERT_TRUE(choices);
  EXPECT_EQ(*choices, (std::vector<std::string>{"Red", "Green"}));
  EXPECT_EQ(cellValueChoices(book, id, Address{0, 0}, nullptr).error().message, validation_text::kNoList);

  std::string many = "\"";
  // Joins 0 to 256 with commas, which makes 257 items. The text is far longer than the form would
  // accept, so the rule is written straight into the sheet.
  for (int i = 0; i < 257; ++i) many += (i ? "," : "") + std::to_string(i);
  many += "\"";
  ValidationFields rule = validationFields((*book.sheets[0].validations)[0]);
  rule.first = many;
  book.sheets[0].validations = std::vector<ValidationRule>{validationRecord(rule)};
  EXPECT_EQ(cellValueChoices(book, id, Address{4, 1}, nullptr).error().message, validation_text::kTooMany);
}

}  // namespace
}  // namespace tarnell
