#pragma once
// What a command's dialog answers: each field of its `args` object by key, with the kind of value
// the command reads there (a button, one of a list, a check box, a number within bounds, a cell
// or range reference, a sheet's name…). A command that takes answers declares its schema beside
// its registration (`CommandRegistry::setAnswers`), from what its answer reader reads, so tests
// and the command fuzzer can make answers of every shape the command meets: valid ones, values
// at the bounds, and values the command must refuse without changing the workbook.
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tarnell {

enum class AnswerKind {
  button,     // "button": the button pressed; the first choice is the one that does the work
  choice,     // one of `choices` (a pop-up menu's titles)
  flag,       // a check box: true or false
  text,       // free text
  integer,    // a whole number within [low, high], typed as text
  number,     // a number within [low, high], typed as text
  cell,       // a cell reference, typed ("B2", "'Sheet 1'!B2")
  range,      // a range reference, typed ("A1:C9")
  sheet,      // the name of one of the workbook's sheets, or one of `choices`
  color,      // a colour as "#RRGGBB"
  formula,    // a formula or a constant, typed
  tag,        // "tag": a menu item's tag, a JSON integer within [low, high]
  jsonNumber, // a JSON number within [low, high] (not text)
  column,     // a column's letters ("B"), or one of `choices` (as "No condition")
  textList,   // a JSON array of texts (checked values)
  cellText,   // a text found in a cell of the shown sheet (a header, a field's name), or one of `choices`
  drawing,    // the id of a chart or picture on the shown sheet
  conditionalRule,  // the id of a conditional rule of the shown sheet, or "" for a new one
  anchor,     // a drawing's anchor as a JSON object (the model's DrawingAnchor)
  chart,      // a chart as the chart editor answers it (a chart of the sheet, edited, or a new one)
  definedName,  // the name of one of the workbook's defined names, or a new one
  sortLevel   // a sort level: a column's letters, or [letters, "Ascending" / "Descending"], or one of `choices`
};

struct AnswerField {
  std::string key;
  AnswerKind kind = AnswerKind::text;
  std::vector<std::string> choices;  // button, choice: the titles; the first is the usual one
  double low = std::numeric_limits<double>::lowest();
  double high = std::numeric_limits<double>::max();
  // A value outside the field's kind or bounds is refused by the command (and so must leave
  // the workbook as it was). Off where the command reads such a value as its default.
  bool refusesInvalid = false;

  static AnswerField button(std::vector<std::string> titles) {
    return {"button", AnswerKind::button, std::move(titles)};  // NOLINT
  }
  static AnswerField choice(std::string key, std::vector<std::string> titles) {
    return {std::move(key), AnswerKind::choice, std::move(titles)};
  }
  static AnswerField flag(std::string key) { return {std::move(key), AnswerKind::flag, {}}; }
  static AnswerField text(std::string key) { return {std::move(key), AnswerKind::text, {}}; }
  static AnswerField integer(std::string key, double low, double high, bool refusesInvalid = true) {
    return {std::move(key), AnswerKind::integer, {}, low, high, refusesInvalid};
  }
  static AnswerField number(std::string key, double low, double high, bool refusesInvalid = true) {
    return {std::move(key), AnswerKind::number, {}, low, high, refusesInvalid};
  }
  static AnswerField cell(std::string key, bool refusesInvalid = true) {
    return {std::move(key), AnswerKind::cell, {}, 0, 0, refusesInvalid};
  }
  static AnswerField range(std::string key, bool refusesInvalid = true) {
    return {std::move(key), AnswerKind::range, {}, 0, 0, refusesInvalid};
  }
  static AnswerField sheet(std::string key, std::vector<std::string> others = {}) {
    return {std::move(key), AnswerKind::sheet, std::move(others)};
  }
  static AnswerField definedName(std::string key) { return {std::move(key), AnswerKind::definedName, {}}; }
  static AnswerField color(std::string key) { return {std::move(key), AnswerKind::color, {}}; }
  static AnswerField formula(std::string key) { return {std::move(key), AnswerKind::formula, {}}; }
  static AnswerField column(std::string key, std::vector<std::string> others = {}) {
    return {std::move(key), AnswerKind::column, std::move(others)};
  }
  static AnswerField cellText(std::string key, std::vector<std::string> others = {}) {
    return {std::move(key), AnswerKind::cellText, std::move(others)};
  }
  static AnswerField drawing(std::string key) { return {std::move(key), AnswerKind::drawing, {}}; }
  static AnswerField conditionalRule(std::string key) { return {std::move(key), AnswerKind::conditionalRule, {}}; }
  static AnswerField chart(std::string key) { return {std::move(key), AnswerKind::chart, {}, 0, 0, true}; }
  static AnswerField sortLevel(std::string key, std::vector<std::string> others = {}) {
    return {std::move(key), AnswerKind::sortLevel, std::move(others)};
  }
  static AnswerField anchor(std::string key) { return {std::move(key), AnswerKind::anchor, {}}; }
  static AnswerField textList(std::string key) { return {std::move(key), AnswerKind::textList, {}}; }
  static AnswerField tag(double low, double high) { return {"tag", AnswerKind::tag, {}, low, high, false}; }
  static AnswerField jsonNumber(std::string key, double low, double high) {
    return {std::move(key), AnswerKind::jsonNumber, {}, low, high, false};
  }
};

struct AnswerSchema {
  std::vector<AnswerField> fields;
  const AnswerField* find(const std::string& key) const {
    for (const AnswerField& field : fields)
      if (field.key == key) return &field;
    return nullptr;
  }
};

}  // namespace tarnell
