// Add Subtotals and Remove Subtotals. Both ask first: Add Subtotals takes the form's answers
// ("At each change in": "B · Region" or the column letters, "Function": "Sum", "Value
// columns": "C, D", and the three check boxes), Remove Subtotals the confirmation's button
// "Remove Subtotals". Each is one undo step. The window's dialogs do the work in the background
// and hand the result over (PreparedWorkbooks), which is committed only when the document has
// not changed since the work began; without one (the command-line runner) it is done here.
#include "outline/SubtotalCommands.h"

#include <optional>
#include <string>

#include "commands/PreparedWorkbooks.h"
#include "outline/Subtotals.h"
#include "structure/StructureCommands.h"

namespace tarnell {
namespace {

// The grouping column of the answer: the letters before " · " (or the whole answer).
std::optional<std::int64_t> subtotalCommandGroupColumn(const std::string& answer) {
  const std::size_t dot = answer.find(" \u00B7 ");
  const std::optional<Address> address = parseAddress(answer.substr(0, dot) + "1");
  if (!address) return std::nullopt;
  return address->col;
}

CommandEffect subtotalEffect(Outcome<Workbook> result) {
  if (!result) return CommandEffect::refuse(result.error().message);
  CommandEffect effect;
  effect.change = std::move(*result);
  return effect;
}

CommandEffect runAddSubtotals(const CommandContext& context) {
  Outcome<MergeRange> range = singleSelectedRectangle(context);
  if (!range) return CommandEffect::refuse(range.error().message);
  if (range->start.row == range->end.row) return CommandEffect::refuse(kSubtotalSingleRow);
  if (context.textArg("button") != std::optional<std::string>("Apply")) return CommandEffect::nothing();
  if (std::optional<CommandEffect> handed = preparedWorkbookEffect(context)) return std::move(*handed);
  Outcome<SubtotalOptions> options = subtotalOptionsFromAnswers(context, *range);
  if (!options) return CommandEffect::refuse(options.error().message);
  return subtotalEffect(insertSubtotals(*options, context.sheetID, *context.book));
}

CommandEffect runRemoveSubtotals(const CommandContext& context) {
  Outcome<MergeRange> range = singleSelectedRectangle(context);
  if (!range) return CommandEffect::refuse(range.error().message);
  if (removableSubtotalRows(*range, *context.sheet()).empty()) return CommandEffect::refuse(kSubtotalNoneSelected);
  if (context.textArg("button") != std::optional<std::string>("Remove Subtotals")) return CommandEffect::nothing();
  if (std::optional<CommandEffect> handed = preparedWorkbookEffect(context)) return std::move(*handed);
  return subtotalEffect(removeSubtotalRows(*range, context.sheetID, *context.book));
}

CommandState subtotalCommandState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr, false, std::nullopt};
}

}  // namespace

Outcome<SubtotalOptions> subtotalOptionsFromAnswers(const CommandContext& context, const MergeRange& range) {
  SubtotalOptions options;
  options.range = range;
  options.groupColumn = range.start.col;
  if (std::optional<std::string> group = context.textArg("At each change in")) {
    const std::optional<std::int64_t> column = subtotalCommandGroupColumn(*group);
    if (!column) return FileError(kSubtotalBadRange);
    options.groupColumn = *column;
  }
  if (std::optional<std::string> title = context.textArg("Function")) {
    const std::optional<SubtotalFunction> function = subtotalFunctionFromTitle(*title);
    if (!function) return FileError(kSubtotalBadRange);
    options.function = *function;
  }
  const std::string columnsText = context.textArg("Value columns").value_or(defaultSubtotalValueColumns(
      range, [&](std::int64_t row, std::int64_t col) { return context.shownValue(row, col); }));
  Outcome<std::set<std::int64_t>> columns = readSubtotalValueColumns(columnsText);
  if (!columns) return columns.error();
  options.valueColumns = std::move(*columns);
  options.sortGroups = context.boolArg("Sort complete records by group first").value_or(true);
  options.grandTotal = context.boolArg("Include grand total and outer group").value_or(true);
  options.ignoreHidden = context.boolArg("Exclude manually hidden rows from totals").value_or(false);
  return options;
}

void registerSubtotalCommands(CommandRegistry& registry) {
  registry.add(Command{"addSubtotals:", "Add Subtotals", runAddSubtotals, subtotalCommandState});
  registry.add(Command{"removeSubtotals:", "Remove Subtotals", runRemoveSubtotals, subtotalCommandState});
  for (const char* id : {"addSubtotals:", "removeSubtotals:"}) registry.setAsksFirst(id);
  std::vector<std::string> functions;
  for (const SubtotalFunctionTitle& function : kSubtotalFunctions) functions.emplace_back(function.title);
  registry.setAnswers("addSubtotals:",
                      {{AnswerField::button({"Apply", "Cancel"}), AnswerField::column("At each change in"),
                        AnswerField::choice("Function", std::move(functions)), AnswerField::column("Value columns"),
                        AnswerField::flag("Sort complete records by group first"),
                        AnswerField::flag("Include grand total and outer group"),
                        AnswerField::flag("Exclude manually hidden rows from totals")}});
  registry.setAnswers("removeSubtotals:", {{AnswerField::button({"Remove Subtotals", "Cancel"})}});
}

}  // namespace tarnell
