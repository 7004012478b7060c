// Fill Down (also the fill handle's release), the Fill submenu's four directions and Fill
// Series.
#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>

#include "commands/CommandRegistry.h"
#include "data-tools/CellChangeSet.h"
#include "data-tools/DataToolJob.h"
#include "fill/FillSeries.h"
#include "fill/TextPatternCommands.h"
#include "formatting/CellValueText.h"
#include "model/ValueText.h"

namespace tarnell {
namespace {

// The anchor may lie below or right of the head, so the corners are sorted: anchor C5 with head A2
// gives A2:C5. The code that walks an area relies on start not being past end.
MergeRange fillArea(const Selection& selection) {
  return MergeRange{Address{std::min(selection.anchor.row, selection.head.row),
                            std::min(selection.anchor.col, selection.head.col)},
                    Address{std::max(selection.anchor.row, selection.head.row),
                            std::max(selection.anchor.col, selection.head.col)}};
}

// Separate areas win over the plain selection, which is used only when there are none, so the
// result holds at least one area.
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

// The reader keeps a reference to the context, so it may only be used while the command is still
// running. Background jobs use fillCapturedSeeds instead.
FillSeedNumber fillSeedReader(const CommandContext& context) {
  return [&context](const Address& at) -> std::optional<double> {
    const Value value = context.shownValue(at.row, at.col);
    if (const auto* number = std::get_if<Value::Number>(&value.kind)) return number->value;
    return std::nullopt;
  };
}

// The numbers of the seeds at the source edge of each area (its first two cells along each
// line) as the window shows them, read on the main thread for a job that runs without it.
FillSeedNumber fillCapturedSeeds(const CommandContext& context, const std::vector<MergeRange>& areas,
                                 FillDirection direction) {
  // The map is shared, so copies of the returned reader use the same numbers and keep them alive
  // after the context is gone.
  auto numbers = std::make_shared<std::map<Address, double>>();
  const Sheet* sheet = context.sheet();
  const auto capture = [&](std::int64_t row, std::int64_t col) {
    // Cells the sheet does not hold are skipped. Those and cells that show something other than a
    // number get no entry, and the reader answers nullopt for them.
    if (!sheet || !sheet->cells.find(Address{row, col})) return;
    const Value value = context.shownValue(row, col);
    if (const auto* number = std::get_if<Value::Number>(&value.kind)) numbers->emplace(Address{row, col}, number->value);
  };
  for (const MergeRange& area : areas) {
    const bool vertical = direction == FillDirection::down || direction == FillDirection::up;
    const bool forward = direction == FillDirection::down || direction == FillDirection::right;
    // Index 0 is the line at the source edge and index 1 the one next to it. Filling B2:B9 up
    // reads B9 and then B8; in an area one row high the second row falls outside and is skipped.
    for (std::int64_t index = 0; index < 2; ++index) {
      if (vertical) {
        const std::int64_t row = forward ? area.start.row + index : area.end.row - index;
        if (row < area.start.row || row > area.end.row) continue;
        for (std::int64_t col = area.start.col; col <= area.end.col; ++col) capture(row, col);
      } else {
        const std::int64_t col = forward ? area.start.col + index : area.end.col - index;
        if (col < area.start.col || col > area.end.col) continue;
        for (std::int64_t row = area.start.row; row <= area.end.row; ++row) capture(row, col);
      }
    }
  }
  return [numbers](const Address& at) -> std::optional<double> {
    const auto found = numbers->find(at);
    if (found == numbers->end()) return std::nullopt;
    return found->second;
  };
}

// The sheet `sheetID` of the job's workbook; null when it is gone.
const Sheet* fillJobSheet(const Workbook& book, const std::string& sheetID) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.id == sheetID) return &sheet;
  return nullptr;
}

// Turns computed cells into a command effect, moving the cells instead of copying them. With no
// changed cells the effect keeps its undo name and status but carries no change.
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
    const auto corners = parseTypedRange(*range);
    if (!corners) return CommandEffect::refuse("The fill source \"" + *range + "\" is not a cell or a range such as A1:B2.");
    source = fillArea(Selection{corners->first, corners->second});
  }
  const bool vertical = direction == FillDirection::down || direction == FillDirection::up;
  FillRequest request;
  request.area = area;
  request.direction = direction;
  // Only the source's extent along the fill goes into the request, not its position: A1:B3 gives 3
  // seeds when filling down and 2 when filling right.
  request.seedCount = vertical ? source.end.row - source.start.row + 1 : source.end.col - source.start.col + 1;
  request.date1904 = workbookUsesDate1904(*context.book);
  Outcome<CellChangeSet> changes = computeFillSeries(*sheet, request, fillSeedReader(context));
  if (!changes) return CommandEffect::refuse(changes.error().message);
  return fillEffect(std::move(*changes), fillUndoName(direction));
}

CommandEffect runFillAcross(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  // The tag is an index into the direction table, clamped so that -2 picks the first entry and 7
  // the one at index 3.
  const FillDirection direction = kFillDirections[std::clamp(context.tag, 0, 3)];
  std::string message = "Copy cells " + std::string(fillDirectionRawValue(direction)) +
                        ", keeping relative and absolute formula references coherent.";
  return runDataToolJob(fillUndoName(direction), [areas = fillAreas(context), direction, message = std::move(message)](
                                                     const Workbook& book,
                                                     const std::string& sheetID) -> Outcome<WorkflowResult> {
    // The job looks the sheet up again by its identifier in the workbook it is given and does not
    // hold on to the context's sheet pointer. Its areas, direction and message are its own copies.
    const Sheet* source = fillJobSheet(book, sheetID);
    if (!source) return FileError(kChangeSetSheetLocked);
    // Every area is filled from the sheet as it was, never from another area's results.
    CellChangeSet merged;
    for (const MergeRange& area : areas) {
      FillRequest request;
      request.area = area;
      request.direction = direction;
      Outcome<CellChangeSet> changes = computeFillSeries(*source, request);
      if (!changes) return changes.error();
      for (auto& [address, cell] : *changes) {
        // emplace keeps the first area's cell. Two areas may meet at a cell if both give an equal
        // result there; a different one ends the whole job with an error, before anything is
        // applied.
        const auto [at, inserted] = merged.emplace(address, cell);
        if (!inserted && !(at->second == cell)) return FileError(kFillOverlapMessage);
      }
    }
    Outcome<Workbook> filled = applyCellChangeSet(merged, sheetID, book);
    if (!filled) return filled.error();
    return WorkflowResult{std::move(*filled), message};
  });
}

CommandEffect runFillSeries(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  // A missing button answer counts like Cancel: only an explicit Apply goes on.
  if (!sheet || context.textArg("button") != std::optional<std::string>("Apply")) return CommandEffect::nothing();
  FillRequest request;
  const std::string directionTitle = context.textArg("Direction").value_or("Down");
  bool directionFound = false;
  // The answer is a display title, so it is compared with titles built by the same fillTitle call
  // that registerFillCommands uses for the choices. The two must stay in step, or a listed choice
  // would match nothing.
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
  // The count must be written as a whole number: "3" passes, while "3.5", "3.0" and "3e0" do not.
  // NaN fails too, since it is unequal to itself.
  if (!seeds || std::trunc(*seeds) != *seeds || seedText.find_first_of(".eE") != std::string::npos)
    return CommandEffect::nothing();
  // Clamping comes before the cast because converting a double too large for the integer type is
  // undefined. Zero and negative counts are passed on in the request.
  request.seedCount = static_cast<std::int64_t>(std::clamp(*seeds, -1e9, 1e9));
  const std::string stepText = context.textArg("Step (blank = inferred)").value_or("");
  // A blank step leaves the request's own step settings alone; a typed one must also switch
  // inference off. The workbook's date system is needed to read the text.
  if (!stepText.empty()) {
    const std::optional<double> step = fillStepFromText(stepText, workbookUsesDate1904(*context.book));
    if (!step) return CommandEffect::refuse(kFillStepTextMessage);
    request.step = *step;
    request.stepInferred = false;
  }
  request.date1904 = workbookUsesDate1904(*context.book);
  std::vector<MergeRange> areas = fillAreas(context);
  // The seeds are read here, before the job starts and before areas is moved into it, and only
  // after the direction is known, since that decides which edge holds them.
  FillSeedNumber seedNumbers = fillCapturedSeeds(context, areas, request.direction);
  std::string message = fillTitle(fillSeriesKindRawValue(request.kind)) + " series " +
                        std::string(fillDirectionRawValue(request.direction)) + "; existing styles are retained.";
  return runDataToolJob("Fill Series", [areas = std::move(areas), request, seedNumbers = std::move(seedNumbers),
                                        message = std::move(message)](
                                           const Workbook& book, const std::string& sheetID) -> Outcome<WorkflowResult> {
    const Sheet* source = fillJobSheet(book, sheetID);
    if (!source) return FileError(kChangeSetSheetLocked);
    // A later area's result replaces an earlier one's at the same cell.
    CellChangeSet merged;
    for (const MergeRange& area : areas) {
      // Each area gets its own copy of the request with the same kind, step and seed count. It is
      // computed from the unchanged source sheet, so overlapping areas do not build on each other.
      FillRequest one = request;
      one.area = area;
      Outcome<CellChangeSet> changes = computeFillSeries(*source, one, seedNumbers);
      if (!changes) return changes.error();
      for (auto& [address, cell] : *changes) merged.insert_or_assign(address, std::move(cell));
    }
    // The merged cells are applied once, after every area has succeeded, so a failing area leaves
    // no partly filled workbook.
    Outcome<Workbook> filled = applyCellChangeSet(merged, sheetID, book);
    if (!filled) return filled.error();
    return WorkflowResult{std::move(*filled), message};
  });
}

// Depends only on there being a sheet, the condition the three run functions also check first.
CommandState fillState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr, false, std::nullopt};
}

}  // namespace

void registerFillCommands(CommandRegistry& registry) {
  registerTextPatternCommands(registry);
  registry.add(Command{"fillDown:", "Fill Down", runFillDown, fillState});
  registry.add(Command{"fillAcross:", "Fill Down", runFillAcross, fillState});
  registry.add(Command{"showFillSeries:", "Fill Series", runFillSeries, fillState});
  // Directions are listed in two forms because runFillDown parses raw values while runFillSeries
  // compares titles.
  std::vector<std::string> rawDirections, directions, series;
  for (FillDirection direction : kFillDirections) {
    rawDirections.emplace_back(fillDirectionRawValue(direction));
    directions.push_back(fillTitle(fillDirectionRawValue(direction)));
  }
  for (const FillSeriesChoice& choice : kFillSeriesChoices) series.emplace_back(choice.title);
  // The fill handle's release names its direction and source.
  registry.setAnswers("fillDown:", {{AnswerField::choice("direction", std::move(rawDirections)), AnswerField::range("source")}});
  // The range 0 to 3 matches the clamp in runFillAcross.
  registry.setAnswers("fillAcross:", {{AnswerField::tag(0, 3)}});
  // The field labels are also the keys runFillSeries looks up, so a label changed here must change
  // there as well, or the command falls back to its default for that field.
  registry.setAnswers("showFillSeries:",
                      {{AnswerField::button({"Apply", "Cancel"}), AnswerField::choice("Direction", std::move(directions)),
                        AnswerField::choice("Series", std::move(series)),
                        AnswerField::integer("Seed cells per row/column", 1, 100, false),
                        AnswerField::number("Step (blank = inferred)", -std::numeric_limits<double>::max(),
                                            std::numeric_limits<double>::max())}});
}

}  // namespace tarnell
