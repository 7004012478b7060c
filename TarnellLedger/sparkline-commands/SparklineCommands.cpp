/*
 * Creates, edits and removes sparkline groups through one command, and supplies the contents of
 * its dialog. sparklineDialogProposal decides from the selection whether a group is being edited
 * or created, and sparklineDialogAnswers turns that proposal into the dialog's first answers.
 * runEditSparklines builds the proposal again, reads the person's answers over its group and
 * passes it to storeSparklineChange, which returns a changed workbook with an undo name, or a
 * refusal. The parts are tied together by the answer keys and menu titles, which must be spelled
 * alike in the defaults, the reader and the registered schema.
 */
#include "sparkline-commands/SparklineCommands.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "calculation/FormulaEngine.h"
#include "common/number_text.h"
#include "calculation/FormulaReferences.h"
#include "model/Queries.h"
#include "sparklines/SparklineEditing.h"
#include "sparklines/SparklineMessages.h"
#include "sparklines/SparklineRendering.h"

namespace tarnell {

namespace {

namespace sp = sparklines;

std::string sparklineCommandsNumberText(double value) { return number_text::shortest(value); }

// Strips spaces, tabs and line ends from both ends only; a text of nothing but blanks becomes
// empty, which the date axis relies on.
std::string sparklineCommandsTrimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The fallback serves only when there is no answer for the key.
std::string sparklineCommandsText(const CommandContext& context, const char* key, const std::string& fallback) {
  return context.textArg(key).value_or(fallback);
}

// Available when there is a sheet and no cell is being edited; it has no check mark and keeps its
// title.
CommandState sparklineCommandState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr && !context.window.editingCell, false, std::nullopt};
}

// The stored value of a pop-up answer; the current value when the answer is missing.
Outcome<std::string> sparklineCommandsMenuAnswer(const CommandContext& context, const char* key,
                                                 const SparklineMenu& menu, const std::string& current) {
  const std::optional<std::string> title = context.textArg(key);
  if (!title) return current;
  if (std::optional<std::string> value = sparklineMenuValue(menu, *title)) return *value;
  // An answer that is present but not in the menu is refused, rather than quietly replaced by the
  // current value.
  return FileError(sp::messages::kSupportedSettings);
}

// Reads the group's settings from the answers over `group`.
Outcome<void> readSparklineAnswers(const CommandContext& context, sp::SparklineGroup& group) {
  // The four menu answers are checked before any is assigned. A number refused further down does
  // leave the group partly changed, so the caller passes a copy and drops it on an error.
  Outcome<std::string> type = sparklineCommandsMenuAnswer(context, "Chart type", sparklineTypeMenu(), group.type);
  if (!type) return type.error();
  Outcome<std::string> empty = sparklineCommandsMenuAnswer(context, "Empty cells", sparklineEmptyCellsMenu(), group.emptyCells);
  if (!empty) return empty.error();
  Outcome<std::string> minType = sparklineCommandsMenuAnswer(context, "Minimum scale", sparklineScaleMenu(), group.minType);
  if (!minType) return minType.error();
  Outcome<std::string> maxType = sparklineCommandsMenuAnswer(context, "Maximum scale", sparklineScaleMenu(), group.maxType);
  if (!maxType) return maxType.error();
  group.type = *type;
  group.emptyCells = *empty;
  group.minType = *minType;
  group.maxType = *maxType;
  if (const std::optional<std::string> dates = context.textArg("Date axis (optional)")) {
    // A blank answer removes the date axis, while a missing answer keeps the one the group has.
    if (sparklineCommandsTrimmed(*dates).empty()) group.dates.reset();
    else group.dates = *dates;
  }
  // Separates three cases: a missing answer keeps the current number, a text that cannot be
  // accepted is an error, and an empty optional means that no number is set.
  const auto number = [&](const char* key, const std::optional<double>& current) -> Outcome<std::optional<double>> {
    const std::optional<std::string> text = context.textArg(key);
    if (!text) return current;
    return sp::optionalSparklineNumber(*text);
  };
  Outcome<std::optional<double>> minimum = number("Custom minimum", group.minimum);
  if (!minimum) return minimum.error();
  Outcome<std::optional<double>> maximum = number("Custom maximum", group.maximum);
  if (!maximum) return maximum.error();
  Outcome<std::optional<double>> weight = number("Line width (points)", group.weight);
  if (!weight) return weight.error();
  group.minimum = *minimum;
  group.maximum = *maximum;
  // Unlike the limits, the width cannot be unset: without a number it becomes 0.75 points.
  group.weight = weight->value_or(0.75);
  if (const std::optional<std::string> series = context.textArg("Series color"))
    group.colors["colorSeries"] = sparklineCommandsTrimmed(*series);
  if (const std::optional<std::string> negative = context.textArg("Negative color"))
    group.colors["colorNegative"] = sparklineCommandsTrimmed(*negative);
  // Ties each check box label to the member it sets, so one loop serves them all. A label without
  // an answer leaves its member as it was.
  const std::pair<const char*, bool sp::SparklineGroup::*> checks[] = {
      {"Markers (line)", &sp::SparklineGroup::markers}, {"Negative", &sp::SparklineGroup::negative},
      {"First", &sp::SparklineGroup::first},            {"Last", &sp::SparklineGroup::last},
      {"High", &sp::SparklineGroup::high},              {"Low", &sp::SparklineGroup::low},
      {"Show zero axis", &sp::SparklineGroup::axis},    {"Right to left", &sp::SparklineGroup::reversed},
      {"Include hidden data", &sp::SparklineGroup::showHidden}};
  for (const auto& [label, field] : checks)
    if (const std::optional<bool> on = context.boolArg(label)) group.*field = *on;
  return {};
}

// Stores the change and checks that the stored group can be drawn from the calculated values.
CommandEffect storeSparklineChange(const CommandContext& context, const std::optional<sp::SparklineGroup>& group,
                                   const std::optional<std::string>& replacing, const char* action) {
  // The two optionals choose the change: a group alone is added, a group with an id takes the
  // place of that one, and an id alone removes it. The result is a separate workbook, so a refusal
  // below leaves the open one unchanged.
  Outcome<Workbook> changed = sp::replaceSparklineGroups(group, replacing, context.sheetID, *context.book);
  if (!changed) return CommandEffect::refuse(changed.error().message);
  // A removal leaves nothing to draw, so it skips the check.
  if (group) {
    const std::optional<std::size_t> position = sheetIndexWithID(changed->sheets, context.sheetID);
    // Sparklines change no value: the last calculation serves when there is one.
    FormulaEngine engine([book = &*changed] { return *book; });
    if (context.snapshot) engine.adoptPrepared(*context.snapshot);
    else engine.calculateNow();
    // The series is thrown away; what matters is whether it can be built, so that a group which
    // cannot be drawn is refused before it is stored.
    Outcome<sp::SharedSparklineDataset> preview =
        sp::sparklinePreviewSeries(*group, changed->sheets[*position], *changed, engine);
    if (!preview) return CommandEffect::refuse(preview.error().message);
  }
  CommandEffect effect;
  // The engine reads the workbook through a pointer to changed, so the move has to wait until the
  // engine's block has ended.
  effect.change = std::move(*changed);
  effect.undoName = action;
  return effect;
}

CommandEffect runEditSparklines(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  const std::optional<std::string> button = context.textArg("button");
  // A missing button counts as Apply, so the command can run from answers alone; another button,
  // such as Cancel, changes nothing.
  if (button && *button != "Apply" && *button != kRemoveSparklineGroupButton) return CommandEffect::nothing();
  // Built from the present selection, so the group being edited is the one under the active cell
  // now.
  SparklineDialogProposal proposal = sparklineDialogProposal(*sheet, context.selection);
  if (button == std::string(kRemoveSparklineGroupButton)) {
    // With no group under the active cell there is nothing to remove, and that is not an error.
    if (!proposal.existing) return CommandEffect::nothing();
    return storeSparklineChange(context, std::nullopt, proposal.group.id, kRemoveSparklinesAction);
  }
  sp::SparklineGroup group = proposal.group;
  if (Outcome<void> read = readSparklineAnswers(context, group); !read) return CommandEffect::refuse(read.error().message);
  if (proposal.existing) {
    // Only a group with one line takes its source from the answer. For more lines the dialog shows
    // a summary such as "3 source ranges", which is no formula and must not be stored as one.
    if (group.lines.size() == 1)
      group.lines.front().formula = sparklineCommandsTrimmed(sparklineCommandsText(context, "Source range", group.lines.front().formula));
    // Passing the group's own id makes this a replacement instead of a second group.
    return storeSparklineChange(context, group, group.id, kEditSparklinesAction);
  }
  const Workbook& book = *context.book;
  const std::size_t position = sheetIndexWithID(book.sheets, context.sheetID).value_or(book.sheets.size());
  // The reference is resolved from the current sheet, but the result carries its own sheet index,
  // and the cells are read from that sheet below.
  const auto source = resolveRangeReference(sparklineCommandsText(context, "Source range", proposal.source), position, book);
  const std::optional<Address> destination =
      parseAddress(sparklineCommandsTrimmed(sparklineCommandsText(context, "First destination", proposal.destination)));
  if (!source || !destination) return CommandEffect::refuse(sp::messages::kSourceAndDestination);
  // Without an answer the first entry applies, which is one sparkline for each source row.
  const std::string createFrom = sparklineCommandsText(context, "Create from", sparklineCreateFromMenu().front().first);
  if (!sparklineMenuValue(sparklineCreateFromMenu(), createFrom)) return CommandEffect::refuse(sp::messages::kSupportedSettings);
  // The third argument is true for rows: "Each source row" gives "row", which differs from
  // "column", while "Each source column" gives false.
  Outcome<sp::SparklineGroup> created = sp::createSparklines(
      source->second, *destination, sparklineMenuValue(sparklineCreateFromMenu(), createFrom) != std::optional<std::string>("column"),
      group.type, book.sheets[source->first]);
  if (!created) return CommandEffect::refuse(created.error().message);
  // Only the lines come from the created group; the settings just read from the answers stay in
  // place.
  group.lines = std::move(created->lines);
  return storeSparklineChange(context, group, std::nullopt, kCreateSparklinesAction);
}

}  // namespace

// Each pair holds the title shown and then the value stored. The first entry is also the default
// for new sparklines, so the order matters.
const SparklineMenu& sparklineCreateFromMenu() {
  static const SparklineMenu menu = {{"Each source row", "row"}, {"Each source column", "column"}};
  return menu;
}
// The stored value can differ from the title in more than case: "Win / loss" is kept as "stacked".
const SparklineMenu& sparklineTypeMenu() {
  static const SparklineMenu menu = {{"Line", "line"}, {"Column", "column"}, {"Win / loss", "stacked"}};
  return menu;
}
const SparklineMenu& sparklineEmptyCellsMenu() {
  static const SparklineMenu menu = {{"Gaps", "gap"}, {"Zero", "zero"}, {"Connect", "span"}};
  return menu;
}
const SparklineMenu& sparklineScaleMenu() {
  static const SparklineMenu menu = {{"Per sparkline", "individual"}, {"Shared group", "group"}, {"Custom", "custom"}};
  return menu;
}

// A stored value the menu does not know shows as the first title: a type of "area" would appear as
// "Line", and applying the dialog would then store "line". The menu must not be empty.
std::string sparklineMenuTitle(const SparklineMenu& menu, std::string_view value) {
  for (const auto& [title, stored] : menu)
    if (stored == value) return title;
  return menu.front().first;
}

// Titles must match exactly, case included: "Line" gives "line", but "line" as a title gives
// nothing.
std::optional<std::string> sparklineMenuValue(const SparklineMenu& menu, std::string_view title) {
  for (const auto& [shown, stored] : menu)
    if (shown == title) return stored;
  return std::nullopt;
}

// Leaves the sheet unchanged; the same proposal serves both to fill the dialog and to carry out
// the command.
SparklineDialogProposal sparklineDialogProposal(const Sheet& sheet, const Selection& selection) {
  SparklineDialogProposal proposal;
  const std::vector<sp::SparklineGroup> groups = sp::sheetSparklineGroups(sheet);
  // Only the active cell counts, so a group elsewhere in the selection is not picked up.
  if (const std::optional<std::size_t> found = sp::sparklineGroupAtCell(groups, selection.active())) {
    proposal.existing = true;
    proposal.group = groups[*found];
  } else {
    proposal.group = sp::newSparklineGroup();
  }
  // The anchor can lie on any side of the head, so the corners are worked out for rows and columns
  // separately: from anchor C5 to head A1 the source is A1:C5.
  const Address top{std::min(selection.anchor.row, selection.head.row), std::min(selection.anchor.col, selection.head.col)};
  const Address bottom{std::max(selection.anchor.row, selection.head.row), std::max(selection.anchor.col, selection.head.col)};
  const std::size_t count = proposal.group.lines.size();
  proposal.source = cellKey(top) + ":" + cellKey(bottom);
  if (proposal.existing && count == 1) proposal.source = proposal.group.lines.front().formula;
  // Several sources do not fit in one field, so it shows their count and is locked.
  if (proposal.existing && count > 1) {
    proposal.source = std::to_string(count) + " source ranges";
    proposal.sourceEditable = false;
  }
  // New sparklines start in the selection's top row, one column to its right: A1:C5 proposes D1.
  // The cap keeps the cell on the sheet, so a selection that reaches the last column proposes a
  // cell in that column.
  proposal.destination = proposal.existing && count > 0 ? proposal.group.lines.front().location
                                                        : cellKey(top.row, std::min(bottom.col + 1, kMaxColumns - 1));
  if (proposal.existing) {
    proposal.title = "Sparkline Group";
    proposal.explanation = "Settings apply to all " + std::to_string(count) +
                           " sparkline cells in this group. Source values, cell contents and formatting remain editable.";
  } else {
    proposal.title = "Create Sparklines";
    proposal.explanation =
        "Create small Excel charts in worksheet cells. Each source row or column becomes one sparkline. Choose its first "
        "destination cell; source values and cell formatting are retained.";
  }
  return proposal;
}

// Writes the keys that runEditSparklines and readSparklineAnswers look up, with menu values as
// titles and numbers as text, so that answers sent back unchanged keep the settings the menus
// know.
nlohmann::json sparklineDialogAnswers(const SparklineDialogProposal& proposal) {
  const sp::SparklineGroup& group = proposal.group;
  // The fallback colour is shown when the group has none of its own under that key.
  const auto color = [&](const char* key, const char* fallback) {
    const auto found = group.colors.find(key);
    return found == group.colors.end() ? std::string(fallback) : found->second;
  };
  nlohmann::json answers = nlohmann::json::object();
  answers["Source range"] = proposal.source;
  answers["First destination"] = proposal.destination;
  // A group does not record how it was created, so this starts at the first choice each time.
  answers["Create from"] = sparklineCreateFromMenu().front().first;
  answers["Chart type"] = sparklineMenuTitle(sparklineTypeMenu(), group.type);
  answers["Date axis (optional)"] = group.dates.value_or("");
  answers["Empty cells"] = sparklineMenuTitle(sparklineEmptyCellsMenu(), group.emptyCells);
  answers["Series color"] = color("colorSeries", "#176B57");
  answers["Negative color"] = color("colorNegative", "#C0504D");
  answers["Minimum scale"] = sparklineMenuTitle(sparklineScaleMenu(), group.minType);
  // Tests whether a limit is set, not its value, so a minimum of 0 is still shown and only an
  // unset one is left blank.
  answers["Custom minimum"] = group.minimum ? sparklineCommandsNumberText(*group.minimum) : std::string();
  answers["Maximum scale"] = sparklineMenuTitle(sparklineScaleMenu(), group.maxType);
  answers["Custom maximum"] = group.maximum ? sparklineCommandsNumberText(*group.maximum) : std::string();
  answers["Line width (points)"] = sparklineCommandsNumberText(group.weight);
  answers["Markers (line)"] = group.markers;
  answers["Negative"] = group.negative;
  answers["First"] = group.first;
  answers["Last"] = group.last;
  answers["High"] = group.high;
  answers["Low"] = group.low;
  answers["Show zero axis"] = group.axis;
  answers["Right to left"] = group.reversed;
  answers["Include hidden data"] = group.showHidden;
  return answers;
}

void registerSparklineCommands(CommandRegistry& registry) {
  registry.add(Command{kEditSparklinesCommand, kEditSparklinesAction, runEditSparklines, sparklineCommandState});
  // Offers the titles, not the stored values, because answers are looked up by title.
  const auto menu = [](const char* key, const SparklineMenu& items) {
    std::vector<std::string> titles;
    for (const auto& [title, stored] : items) titles.push_back(title);
    AnswerField field = AnswerField::choice(key, std::move(titles));
    field.refusesInvalid = true;  // a title the menu does not have is refused
    return field;
  };
  // The limits belong to the schema, not to the reader: custom limits span -1e9 to 1e9 and the
  // line width 0.25 to 20, which includes the default of 0.75.
  AnswerSchema answers{{AnswerField::button({"Apply", kRemoveSparklineGroupButton, "Cancel"}),
                        menu("Chart type", sparklineTypeMenu()), menu("Empty cells", sparklineEmptyCellsMenu()),
                        menu("Minimum scale", sparklineScaleMenu()), menu("Maximum scale", sparklineScaleMenu()),
                        menu("Create from", sparklineCreateFromMenu()), AnswerField::range("Date axis (optional)", false),
                        AnswerField::number("Custom minimum", -1e9, 1e9, false),
                        AnswerField::number("Custom maximum", -1e9, 1e9, false),
                        AnswerField::number("Line width (points)", 0.25, 20, false), AnswerField::color("Series color"),
                        AnswerField::color("Negative color"), AnswerField::range("Source range", false),
                        AnswerField::cell("First destination", false)}};
  // These labels must equal those in the table of readSparklineAnswers, or a ticked box would have
  // no effect on the group.
  for (const char* check : {"Markers (line)", "Negative", "First", "Last", "High", "Low", "Show zero axis", "Right to left",
                            "Include hidden data"})
    answers.fields.push_back(AnswerField::flag(check));
  registry.setAnswers(kEditSparklinesCommand, std::move(answers));
}

}  // namespace tarnell
