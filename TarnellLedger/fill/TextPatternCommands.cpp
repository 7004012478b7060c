/*
 * Fills a column with text by a rule that reproduces the examples already in it. The command
 * checks the selection, adds the dialog's answers, reads calculated texts for the candidate rules
 * and turns the chosen rule's values into cell changes. The request carries one row list through
 * all these steps, and both examples and results are matched to it by position, so its order must
 * not change in between.
 */
#include "fill/TextPatternCommands.h"

#include <algorithm>
#include <set>

#include "calculation/CalculationRequest.h"
#include "data-tools/SortRecords.h"
#include "commands/PreparedWorkbooks.h"
#include "formatting/CellValueText.h"

namespace tarnell {
namespace {

CommandEffect runExampleTextFill(const CommandContext& context) {
  // Checked before the button, so a selection that is too large is refused even when no answer has
  // been given yet. A missing sheet is refused here too, which the later use of context.sheet()
  // depends on.
  Outcome<TextPatternRequest> selection = textPatternSelection(context);
  if (!selection) return CommandEffect::refuse(selection.error().message);
  if (context.textArg("button") != std::optional<std::string>("Apply")) return CommandEffect::nothing();
  // The window's dialog found the rule in the background and hands the filled workbook over.
  if (std::optional<CommandEffect> handed = preparedWorkbookEffect(context)) return std::move(*handed);
  const std::optional<TextPatternRequest> request = textPatternRequest(context, std::move(*selection));
  if (!request) return CommandEffect::nothing();
  Outcome<std::vector<FlashFillCandidate>> candidates = textPatternCandidates(context, *request);
  if (!candidates) return CommandEffect::refuse(candidates.error().message);
  if (candidates->empty()) return CommandEffect::refuse(kTextPatternNoneFound);
  // The first candidate is used unless the answers name a rule by its description.
  const FlashFillCandidate* chosen = &candidates->front();
  if (const std::optional<std::string> pattern = context.textArg("Pattern")) {
    const auto found = std::find_if(candidates->begin(), candidates->end(),
                                    [&](const FlashFillCandidate& candidate) { return candidate.description == *pattern; });
    // The rule previewed no longer reproduces the examples: the workbook changed meanwhile.
    if (found == candidates->end())
      return CommandEffect::refuse("The workbook changed during the preview. No changes were applied.");
    chosen = &*found;
  }
  CellChangeBatch batch = textPatternChanges(*context.sheet(), *request, *chosen);
  CommandEffect effect;
  if (!batch.empty()) effect.change = std::move(batch);
  return effect;
}

}  // namespace

Outcome<TextPatternRequest> textPatternSelection(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return FileError(kTextPatternSourceLimits);
  const Selection& s = context.selection;
  TextPatternRequest request;
  request.firstColumn = std::min(s.anchor.col, s.head.col);
  request.lastColumn = std::max(s.anchor.col, s.head.col);
  const std::int64_t top = std::min(s.anchor.row, s.head.row), bottom = std::max(s.anchor.row, s.head.row);
  // One row beyond the limit is allowed to leave space for a header. Hidden rows count here, as
  // the check comes before they are dropped.
  if (request.lastColumn - request.firstColumn + 1 > static_cast<std::int64_t>(kTextPatternMaxColumns) ||
      bottom - top + 1 > static_cast<std::int64_t>(kTextPatternMaxRows + 1))
    return FileError(kTextPatternSourceLimits);
  // When a row search is active its list alone decides the rows, and the hidden-row test below is
  // not reached.
  if (context.filteredRows) {
    // The row search shows its rows in its own order.
    for (std::int64_t row : *context.filteredRows)
      if (row >= top && row <= bottom) request.rows.push_back(row);
    return request;
  }
  // Rows to leave out, hidden or excluded by a filter. It stays empty unless the window works on
  // visible cells only, so otherwise the whole span is taken.
  std::set<std::int64_t> left;
  if (context.window.visibleCellsOnly) {
    if (sheet->hiddenRows) left.insert(sheet->hiddenRows->begin(), sheet->hiddenRows->end());
    for (std::int64_t row : filterExcludedRows(*sheet)) left.insert(row);
  }
  for (std::int64_t row = top; row <= bottom; ++row)
    if (!left.count(row)) request.rows.push_back(row);
  return request;
}

std::optional<TextPatternRequest> textPatternRequest(const CommandContext& context, TextPatternRequest request) {
  // Without an answer the results go just right of the selection. A selection that ends in the
  // sheet's last column then has no room, and the check below gives none.
  request.outputColumn = request.lastColumn + 1;
  if (const std::optional<std::string> output = context.textArg("Output column")) {
    // A column is typed as letters alone, so a row number is added to make an address that can be
    // parsed: C is read as C1.
    const std::optional<Address> address = parseAddress(*output + "1");
    if (!address) return std::nullopt;
    request.outputColumn = address->col;
  }
  if (request.outputColumn >= kMaxColumns) return std::nullopt;
  // The header counts as present unless the answer says no. It must go before the candidates are
  // sought, or its title would be taken for an example.
  if (context.boolArg("Header").value_or(true) && !request.rows.empty()) request.rows.erase(request.rows.begin());
  request.firstExample = context.textArg("First example (optional)").value_or(std::string());
  return request;
}

Outcome<std::vector<FlashFillCandidate>> textPatternCandidates(const CommandContext& context,
                                                               const TextPatternRequest& request) {
  return textPatternCandidates(*context.book, context.sheetID, request);
}

CellChangeBatch textPatternChanges(const Sheet& sheet, const TextPatternRequest& request,
                                   const FlashFillCandidate& chosen) {
  CellChangeBatch batch;
  // Value k belongs to row k of the request. The loop stops at the shorter list.
  for (std::size_t k = 0; k < request.rows.size() && k < chosen.values.size(); ++k) {
    // Starting from the cell already there keeps its style. The apostrophe stores the result as
    // text, so 007 does not turn into the number 7.
    Cell cell = sheet.cellAt(request.rows[k], request.outputColumn);
    cell.retype("'" + chosen.values[k]);
    batch.emplace_back(Address{request.rows[k], request.outputColumn}, std::move(cell));
  }
  return batch;
}

Outcome<std::vector<FlashFillCandidate>> textPatternCandidates(const Workbook& book, const std::string& sheetID,
                                                               const TextPatternRequest& request) {
  auto values = calculatedRecordValues(book, sheetID);
  // Sheet values may be refused instead of delivered; the message is passed on to the command.
  if (const Refusal* refused = std::get_if<Refusal>(&values)) return FileError(refused->message);
  const RecordValueReader& value = std::get<RecordValueReader>(values);
  std::vector<std::vector<std::string>> sources;
  std::map<std::int64_t, std::string> examples;
  sources.reserve(request.rows.size());
  for (std::size_t k = 0; k < request.rows.size(); ++k) {
    const std::int64_t row = request.rows[k];
    std::vector<std::string> texts;
    // A number reads as it shows in the general format (42, not 42.0).
    for (std::int64_t col = request.firstColumn; col <= request.lastColumn; ++col)
      texts.push_back(generalText(value(row, col)));
    sources.push_back(std::move(texts));
    std::string output = generalText(value(row, request.outputColumn));
    // Examples are keyed by position in the row list, not by sheet row. With rows 5, 8 and 9, a
    // text in row 8 has key 1. Empty output cells are the ones still to be filled and give no
    // example.
    if (!output.empty()) examples[static_cast<std::int64_t>(k)] = std::move(output);
  }
  // The typed example replaces whatever the sheet holds for the first data row.
  if (!request.firstExample.empty()) examples[0] = request.firstExample;
  return findTextPatterns(sources, examples);
}

void registerTextPatternCommands(CommandRegistry& registry) {
  registry.add(Command{"exampleTextFill:", kTextPatternTitle, runExampleTextFill, [](const CommandContext& context) {
                         return CommandState{context.sheet() != nullptr, false, std::nullopt};
                       }});
  registry.setAsksFirst("exampleTextFill:");
  // These names are the keys that the code above looks up in the answers, so a name changed here
  // must change there as well.
  registry.setAnswers("exampleTextFill:", {{AnswerField::button({"Apply", "Cancel"}), AnswerField::text("Pattern"),
                                            AnswerField::column("Output column"), AnswerField::flag("Header"),
                                            AnswerField::text("First example (optional)")}});
}

}  // namespace tarnell
