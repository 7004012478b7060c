/*
 * Turns the answers of the validation form into a changed copy of the workbook, and finds the rule
 * or the list of choices that applies to a cell. The rule under the active cell supplies the
 * form's starting answers and is looked up again when the answers are applied, so both steps need
 * the same active cell. Applying builds the new rule first, then checks its content and its
 * overlap with the sheet's other rules, and only then copies the workbook. A failed check returns
 * a sentence and leaves the given workbook as it was.
 */
#include "conditional/ValidationEditing.h"

#include <algorithm>
#include <utility>

#include "conditional/ValidationRules.h"
#include "model/SheetHelpers.h"
#include "model/Uuid.h"

namespace tarnell {

namespace {

using nlohmann::json;

// This limit and the next count code points and shorten the text silently, whereas the list and
// menu limits below cause a failure.
constexpr std::size_t kValidationHintLimit = 255;
constexpr std::size_t kValidationMessageLimit = 225;
// 255 units of typed list plus the two quotes added around it: 255 typed units give 257 and pass,
// 256 give 258 and fail.
constexpr std::size_t kValidationListTextLimit = 257;  // UTF-16 units, quotes included
constexpr std::size_t kValidationMenuLimit = 256;

// The pointer leads into the given workbook and is valid only as long as that is; null when no
// sheet has the id.
const Sheet* validationEditSheet(const Workbook& book, const std::string& id) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.id == id) return &sheet;
  return nullptr;
}

// Both ends of a range are inclusive.
bool validationEditCovers(const ValidationFields& rule, const Address& cell) {
  for (const MergeRange& range : rule.ranges)
    if (range.start.row <= cell.row && cell.row <= range.end.row && range.start.col <= cell.col && cell.col <= range.end.col)
      return true;
  return false;
}

// A missing or non-string answer reads as empty text, so an incomplete form doesn't throw.
std::string validationEditText(const json& answers, const char* key) {
  const auto found = answers.find(key);
  if (found == answers.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

// The first `limit` characters of a text (whole UTF-8 sequences).
std::string validationEditPrefix(std::string_view text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls just
    // before a new character starts. "aéb" with limit 2 is cut at byte 3 and gives "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters == limit) return std::string(text.substr(0, i));
    ++characters;
  }
  return std::string(text);
}

// Ignores case for A to Z only. The size comparison must come first, since std::equal reads as
// many bytes from b as a has.
bool validationEditSameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool validationEditNamesName(const Workbook& book, std::string_view text) {
  if (!book.names) return false;
  for (const DefinedName& name : *book.names)
    if (validationEditSameText(name.name, text)) return true;
  return false;
}

// Sharing a single cell is enough: A1:B2 and B2:C3 intersect, while A1:A5 and A6:A9 do not.
bool validationEditIntersect(const MergeRange& a, const MergeRange& b) {
  return a.start.row <= b.end.row && b.start.row <= a.end.row && a.start.col <= b.end.col && b.start.col <= a.end.col;
}

// Works on a copy and replaces the sheet's whole rule list, so the caller must pass the rules to
// keep as well.
Workbook validationEditWithRules(const Workbook& book, const std::string& sheetID, std::vector<ValidationRule> rules) {
  Workbook result = book;
  for (Sheet& sheet : result.sheets)
    if (sheet.id == sheetID) sheet.validations = std::move(rules);
  return result;
}

}  // namespace

// List order decides when ranges overlap. The fields are returned by value and don't depend on the
// sheet afterwards.
std::optional<ValidationFields> validationRuleAtCell(const Sheet& sheet, const Address& cell) {
  if (!sheet.validations) return std::nullopt;
  for (const ValidationRule& record : *sheet.validations) {
    ValidationFields rule = validationFields(record);
    if (validationEditCovers(rule, cell)) return rule;
  }
  return std::nullopt;
}

// Without a rule, the form starts as a list that allows blanks, with the default error message.
// Kinds and comparisons are shown by title, which applyValidationAnswers translates back through
// the same tables.
json validationFormAnswers(const std::optional<ValidationFields>& rule) {
  json answers = json::object();
  answers["Allow"] = std::string(formChoiceTitle(validationAllowChoices(), rule ? rule->kind : "list"));
  answers["Condition"] = std::string(formChoiceTitle(validationConditionChoices(), rule ? rule->comparison : "between"));
  answers["List / first bound"] = rule ? rule->first : "";
  answers["Second bound"] = rule ? rule->second : "";
  answers["Input hint"] = rule ? rule->prompt.value_or("") : "";
  answers["Error message"] = rule ? rule->message.value_or(validation_text::kDefaultMessage) : validation_text::kDefaultMessage;
  answers["Allow blank cells"] = rule ? rule->allowBlank : true;
  return answers;
}

// The active cell selects the rule to edit; the selected area matters only when there is none. An
// unknown sheet id returns the workbook unchanged.
Outcome<Workbook> applyValidationAnswers(const json& answers, const Workbook& book, const std::string& sheetID,
                                         const Selection& selection, const CalculationSnapshot* snapshot) {
  const Sheet* sheet = validationEditSheet(book, sheetID);
  if (!sheet) return book;
  if (sheet->readOnlyReason) return FileError(*sheet->readOnlyReason);
  const std::optional<ValidationFields> edited = validationRuleAtCell(*sheet, selection.active());
  // Comes before the button is looked at, so an unsupported rule can be neither changed nor
  // removed here.
  if (edited && !validationIsSupported(*edited)) return FileError(validation_text::kPreserved);

  // The sheet's rules without the edited one. Removal stores this list as it is, and the overlap
  // check uses it so that a rule doesn't collide with its own old ranges.
  std::vector<ValidationRule> rules;
  if (sheet->validations)
    for (const ValidationRule& record : *sheet->validations)
      if (!edited || validationFields(record).id != edited->id) rules.push_back(record);

  if (validationEditText(answers, "button") == "Remove Rule") {
    if (!edited) return book;
    return validationEditWithRules(book, sheetID, std::move(rules));
  }

  ValidationFields rule;
  if (edited) {
    rule.id = edited->id;
    // An edited rule keeps its ranges even if the selection is larger or smaller.
    rule.ranges = edited->ranges;
    rule.sourceIndex = edited->sourceIndex;
  } else {
    rule.id = newUUIDText();
    // The anchor may lie below or to the right of the head, so the corners are put in order first:
    // from C5 to A2 becomes A2:C5.
    const auto corners = parseRange(normalizedRangeText(selection.anchor.row, selection.anchor.col, selection.head.row,
                                                        selection.head.col));
    if (corners) rule.ranges = {MergeRange{corners->first, corners->second}};
  }
  rule.kind = std::string(formChoiceValue(validationAllowChoices(), validationEditText(answers, "Allow")));
  rule.comparison = std::string(formChoiceValue(validationConditionChoices(), validationEditText(answers, "Condition")));
  rule.first = validationEditText(answers, "List / first bound");
  rule.second = validationEditText(answers, "Second bound");
  const auto blank = answers.find("Allow blank cells");
  // A missing answer counts as false here, although the form starts with true.
  rule.allowBlank = blank != answers.end() && blank->is_boolean() && blank->get<bool>();
  rule.prompt = validationEditPrefix(validationEditText(answers, "Input hint"), kValidationHintLimit);
  rule.message = validationEditPrefix(validationEditText(answers, "Error message"), kValidationMessageLimit);
  rule.enforce = true;
  if (rule.kind == "list") {
    const std::string& first = rule.first;
    // Decides whether the text is typed choices or a source. Yes,No is stored in quotes; text that
    // is already quoted, starts with "=", contains "!", parses as a range or matches a defined
    // name stays as typed.
    const bool literal = (first.empty() || first.front() != '"') && first.find('!') == std::string::npos &&
                         (first.empty() || first.front() != '=') && !parseRange(first) &&
                         !validationEditNamesName(book, first);
    if (literal) rule.first = "\"" + first + "\"";
  }

  // Runs after the quoting, because the check must see the list in its stored form.
  if (!validationIsSupported(rule)) return FileError(validation_text::kInvalid);
  if (rule.kind == "list") {
    if (validationTextUnits(rule.first) > kValidationListTextLimit) return FileError(validation_text::kInvalid);
    // The list must yield its choices now, with the current snapshot; otherwise the rule is
    // refused.
    if (!validationListChoices(rule, book, *sheet, snapshot)) return FileError(validation_text::kInvalid);
  }
  for (const ValidationRule& record : rules)
    for (const MergeRange& other : validationFields(record).ranges)
      for (const MergeRange& mine : rule.ranges)
        if (validationEditIntersect(mine, other)) return FileError(validation_text::kOverlap);
  // An edited rule moves to the end of the list. As it shares no cell with the others by now, its
  // place doesn't change which rule a cell finds.
  rules.push_back(validationRecord(rule));
  return validationEditWithRules(book, sheetID, std::move(rules));
}

// Skips rules of other kinds, so a cell whose first rule is not a list can still get choices from
// a later one. The first covering list rule settles the result, even when it fails.
Outcome<std::vector<std::string>> cellValueChoices(const Workbook& book, const std::string& sheetID, const Address& cell,
                                                   const CalculationSnapshot* snapshot) {
  const Sheet* sheet = validationEditSheet(book, sheetID);
  if (!sheet || !sheet->validations) return FileError(validation_text::kNoList);
  for (const ValidationRule& record : *sheet->validations) {
    const ValidationFields rule = validationFields(record);
    if (rule.kind != "list" || !validationEditCovers(rule, cell)) continue;
    std::optional<std::vector<std::string>> choices = validationListChoices(rule, book, *sheet, snapshot);
    if (!choices) return FileError(validation_text::kNoList);
    // A longer list is refused as a whole, not cut, so the menu doesn't pass off part of the
    // choices as all of them.
    if (choices->size() > kValidationMenuLimit) return FileError(validation_text::kTooMany);
    return std::move(*choices);
  }
  return FileError(validation_text::kNoList);
}

// The second text of each pair is what a rule stores and what the code above compares with, such
// as "list", so it must not change with the wording of the title.
const std::vector<FormChoice>& validationAllowChoices() {
  static const std::vector<FormChoice> choices = {
      {"List", "list"}, {"Whole number", "whole"}, {"Decimal", "decimal"}, {"Text length", "textLength"}};
  return choices;
}

// The stored names differ from the titles, for example "At least" for greaterThanOrEqual.
const std::vector<FormChoice>& validationConditionChoices() {
  static const std::vector<FormChoice> choices = {
      {"Between", "between"},     {"Not between", "notBetween"}, {"Equal to", "equal"},
      {"Not equal to", "notEqual"}, {"Greater than", "greaterThan"}, {"Less than", "lessThan"},
      {"At least", "greaterThanOrEqual"}, {"At most", "lessThanOrEqual"},
  };
  return choices;
}

}  // namespace tarnell
