#include "chart-editing/ChartEditingCommands.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "calculation/FormulaEngine.h"
#include "charts/ChartPreviewData.h"
#include "data-tools/SortRecords.h"
#include "model/SheetHelpers.h"

namespace tarnell {
CommandEffect storeChartEffect(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::refuse(charts::chart_data_messages::kSheetRemoved);
  charts::WorkbookChart chart;
  if (context.args.contains("chart")) {
    if (const auto revision = context.args.find("revision");
        revision != context.args.end() && revision->is_number_unsigned() &&
        revision->get<std::uint64_t>() != context.editGeneration)
      return CommandEffect::refuse(kChartEditorStaleMessage);
    Outcome<charts::WorkbookChart> decoded = charts::decodeChartJSON<charts::WorkbookChart>(context.args["chart"]);
    if (!decoded) return CommandEffect::refuse(decoded.error().message);
    chart = std::move(*decoded);
    // A chart the sheet does not hold yet is one more drawing object.
    bool stored = false;
    if (sheet->charts)
      for (const PreservedRecord& record : *sheet->charts)
        stored = stored || (record.json().is_object() && record.json().value("id", std::string()) == chart.id);
    if (!stored && charts::sheetDrawingCount(*sheet) >= charts::kMaxSheetDrawings)
      return CommandEffect::refuse(charts::chart_creation_messages::kDrawingLimit);
  } else {
    Outcome<charts::WorkbookChart> built = newChartForContext(context, chartKindAtPosition(context.tag));
    if (!built) return CommandEffect::refuse(built.error().message);
    chart = std::move(*built);
  }
  // Storing reads every series cell (and calculates a private copy when the document's
  // calculation is not current): the window runs it as its record job, committed only while
  // the workbook is still the one the calculation taken along belongs to.
  std::shared_ptr<const CalculationSnapshot> values;
  if (context.snapshot) values = std::make_shared<const CalculationSnapshot>(*context.snapshot);
  CommandEffect effect;
  effect.job = CommandJob{kEditChartUndoName, [chart = std::move(chart), sheetID = context.sheetID, values](
                                                  const Workbook& book, const std::string&) -> Outcome<Workbook> {
                            std::optional<FormulaEngine> calculated;
                            if (values) {
                              calculated.emplace([&book] { return book; });
                              calculated->adoptPrepared(*values);
                            }
                            Outcome<Workbook> stored =
                                charts::storeChart(chart, sheetID, book, calculated ? &*calculated : nullptr);
                            // A sheet kept as read (a chart sheet) is saved as its file holds it,
                            // so an edit of its drawings is refused as any other edit of it is.
                            if (stored)
                              if (const Sheet* readOnly = changedReadOnlySheet(book.sheets, *stored))
                                return FileError(*readOnly->readOnlyReason);
                            return stored;
                          }};
  return effect;
}

charts::ChartKind chartKindAtPosition(int position) {
  return charts::kAllChartKinds[std::clamp(position, 0, 4)];
}

std::optional<charts::ChartSourceRange> chartSourceRange(const Sheet& sheet, const Selection& selection) {
  if (selection.anchor == selection.head) {
    const RecordBlock block = recordBlock(sheet, selection);
    if (block.outside) return std::nullopt;
    return charts::ChartSourceRange{block.rows.r1, block.rows.c1, block.rows.r2, block.rows.c2};
  }
  const MergeRange bounds = selection.bounds();
  return charts::ChartSourceRange{bounds.start.row, bounds.start.col, bounds.end.row, bounds.end.col};
}

Outcome<charts::WorkbookChart> newChartForContext(const CommandContext& context, charts::ChartKind kind) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return FileError(charts::chart_data_messages::kSheetRemoved);
  if (charts::sheetDrawingCount(*sheet) >= charts::kMaxSheetDrawings)
    return FileError(charts::chart_creation_messages::kDrawingLimit);
  // A cell away from the data has no data to chart.
  const std::optional<charts::ChartSourceRange> range = chartSourceRange(*sheet, context.selection);
  if (!range) return FileError(charts::chart_creation_messages::kShape);
  return charts::newChartFromRange(*sheet, *range, kind);
}

nlohmann::json chartEditorAnswers(const charts::WorkbookChart& chart, std::uint64_t revision) {
  return {{"chart", charts::chartJSON(chart)}, {"revision", revision}, {"button", "Apply"}};
}

void registerChartEditingCommands(CommandRegistry& registry) {
  const CommandRule rule = [](const CommandContext& context) {
    CommandState state;
    state.enabled = !context.window.editingCell && context.sheet() != nullptr;
    return state;
  };
  registry.add(Command{"insertChart:", kEditChartUndoName, storeChartEffect, rule});
  registry.add(Command{"showChartMenu:", kEditChartUndoName, storeChartEffect, rule});
  registry.setAsksFirst("insertChart:");
  registry.setAsksFirst("showChartMenu:");
  // The editor's Apply answers with the chart; without one, the menu's tag picks the new chart's kind.
  for (const char* id : {"insertChart:", "showChartMenu:"})
    registry.setAnswers(id, {{AnswerField::chart("chart"), AnswerField::button({"Apply"}),
                              AnswerField::tag(0, static_cast<double>(std::size(charts::kAllChartKinds)) - 1)}});
}

}  // namespace tarnell
