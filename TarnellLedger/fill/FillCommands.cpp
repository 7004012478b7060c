// Fill Down (also the fill handle's release), the Fill submenu's four directions and Fill
// Series.
#include <algorithm>
#include <array>

#include "commands/CommandRegistry.h"
#include "fill/FillSeries.h"
#include "fill/TextPatternCommands.h"
#include "formatting/CellValueText.h"
#include "model/ValueText.h"

namespace tarnell {
namespace {

MergeRange fillArea(const Selection& selection) {
  return MergeRange{Address{std::min(selection.anchor.row, selection.head.row),
                            std::min(selection.anchor.col, selection.head.col)},
                    Address{std::max(selection.anchor.row, selection.head.row),
                            std::max(selection.anchor.col, selection.head.col)}};
}

std::vector<MergeRange> fillAreas(const CommandContext& context) {
  std::vector<MergeRange> areas;
  if (context.areas.empty()) {
    areas.push_back(fillArea(context.selection));
  } else {
    for (const Selection& area : context.areas) areas.push_back(fillArea(area));
  }
  return areas;
}

std::string fillUndoName(FillDirection direction) { return "Fill " + fillTitle(fillDirectionRawValue(direction)); }

FillSeedNumber fillSeedReader(const CommandContext& context) {
  return [&context](const Address& at) -> std::optional<double> {
    const Value value = context.shownValue(at.row, at.col);
    if (const auto* number = std::get_if<Value::Number>(&value.kind)) return number->value;
    return std::nullopt;
  };
}

CommandEffect fillEffect(CellChangeSet changes, std::string undoName, std::string status = {}) {
  CommandEffect effect;
  effect.undoName = std::move(undoName);
  effect.status = std::move(status);
  if (changes.empty()) return effect;
  CellChangeBatch batch(std::make_move_iterator(changes.begin()), std::make_move_iterator(changes.end()));
  effect.change = std::move(batch);
  return effect;
}

// Fill Down, or the fill handle's release when the answers name the source and direction.
CommandEffect runFillDown(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  const MergeRange area = fillArea(context.selection);
  FillDirection direction = FillDirection::down;
  MergeRange source{area.start, Address{area.start.row, area.end.col}};
  if (const std::optional<std::string> named = context.textArg("direction")) {
    const std::optional<FillDirection> parsed = fillDirectionFromRawValue(*named);
    if (!parsed) return CommandEffect::nothing();
    direction = *parsed;
  }
  if (const std::optional<std::string> range = context.textArg("source")) {
    const auto corners = parseRange(*range);
    if (!corners) return CommandEffect::nothing();
    source = fillArea(Selection{corners->first, corners->second});
  }
  const bool vertical = direction == FillDirection::down || direction == FillDirection::up;
  FillRequest request;
  request.area = area;
  request.direction = direction;
  request.seedCount = vertical ? source.end.row - source.start.row + 1 : source.end.col - source.start.col + 1;
  request.date1904 = workbookUsesDate1904(*context.book);
  Outcome<CellChangeSet> changes = computeFillSeries(*sheet, request, fillSeedReader(context));
  if (!changes) return CommandEffect::refuse(changes.error().message);
  return fillEffect(std::move(*changes), fillUndoName(direction));
}

CommandEffect runFillAcross(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  const FillDirection direction = kFillDirections[std::clamp(context.tag, 0, 3)];
  CellChangeSet merged;
  for (const MergeRange& area : fillAreas(context)) {
    FillRequest request;
    request.area = area;
    request.direction = direction;
    Outcome<CellChangeSet> changes = computeFillSeries(*sheet, request);
    if (!changes) return CommandEffect::refuse(changes.error().message);
    for (auto& [address, cell] : *changes) {
      const auto [at, inserted] = merged.emplace(address, cell);
      if (!inserted && !(at->second == cell)) return CommandEffect::refuse(kFillOverlapMessage);
    }
  }
  return fillEffect(std::move(merged), fillUndoName(direction),
                    "Copy cells " + std::string(fillDirectionRawValue(direction)) +
                        ", keeping relative and absolute formula references coherent.");
}

CommandEffect runFillSeries(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet || context.textArg("button") != std::optional<std::string>("Apply")) return CommandEffect::nothing();
  FillRequest request;
  const std::string directionTitle = context.textArg("Direction").value_or("Down");
  bool directionFound = false;
  for (FillDirection direction : kFillDirections) {
    if (fillTitle(fillDirectionRawValue(direction)) == directionTitle) {
      request.direction = direction;
      directionFound = true;
    }
  }
  const std::string seriesTitle = context.textArg("Series").value_or(kFillSeriesChoices[0].title);
  const auto choice = std::find_if(std::begin(kFillSeriesChoices), std::end(kFillSeriesChoices),
                                   [&](const FillSeriesChoice& c) { return seriesTitle == c.title; });
  if (!directionFound || choice == std::end(kFillSeriesChoices)) return CommandEffect::nothing();
  request.kind = choice->kind;
  // An empty or unreadable seed count ends the command without a word.
  std::string seedText = context.textArg("Seed cells per row/column").value_or("1");
  if (seedText.starts_with("+")) seedText.erase(0, 1);
  const std::optional<double> seeds = doubleFromString(seedText);
  if (!seeds || std::trunc(*seeds) != *seeds || seedText.find_first_of(".eE") != std::string::npos)
    return CommandEffect::nothing();
  request.seedCount = static_cast<std::int64_t>(std::clamp(*seeds, -1e9, 1e9));
  const std::string stepText = context.textArg("Step (blank = inferred)").value_or("");
  if (!stepText.empty()) {
    const std::optional<double> step = doubleFromString(stepText);
    if (!step) return CommandEffect::refuse(kFillStepTextMessage);
    request.step = *step;
    request.stepInferred = false;
  }
  request.date1904 = workbookUsesDate1904(*context.book);
  CellChangeSet merged;
  for (const MergeRange& area : fillAreas(context)) {
    request.area = area;
    Outcome<CellChangeSet> changes = computeFillSeries(*sheet, request, fillSeedReader(context));
    if (!changes) return CommandEffect::refuse(changes.error().message);
    for (auto& [address, cell] : *changes) merged.insert_or_assign(address, std::move(cell));
  }
  return fillEffect(std::move(merged), "Fill Series",
                    fillTitle(fillSeriesKindRawValue(request.kind)) + " series " +
                        std::string(fillDirectionRawValue(request.direction)) + "; existing styles are retained.");
}

CommandState fillState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr, false, std::nullopt};
}

}  // namespace

void registerFillCommands(CommandRegistry& registry) {
  registerTextPatternCommands(registry);
  registry.add(Command{"fillDown:", "Fill Down", runFillDown, fillState});
  registry.add(Command{"fillAcross:", "Fill Down", runFillAcross, fillState});
  registry.add(Command{"showFillSeries:", "Fill Series", runFillSeries, fillState});
}

}  // namespace tarnell
